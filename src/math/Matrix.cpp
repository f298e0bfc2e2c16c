/*
 * Implements a row-major matrix whose copies share one element vector through a shared_ptr. Reads
 * go straight to the shared data, while the non-const element access calls Detach so only the
 * written copy gets its own vector. Products and inverses build fresh matrices, and Inverse works
 * on a private copy of the elements, leaving the source unchanged.
 */
#include "math/Matrix.h"

#include <cmath>
#include <utility>

namespace math {

Matrix::Matrix(std::size_t rows, std::size_t cols)
    : m_rows(rows), m_cols(cols), m_data(std::make_shared<std::vector<double>>(rows * cols, 0.0)) {}

Matrix::Matrix(std::initializer_list<std::initializer_list<double>> rows)
    : Matrix(rows.size(), rows.size() ? rows.begin()->size() : 0) {
    std::size_t r = 0;
    for (const auto& row : rows) {
        // A row whose length differs from the first row's throws with the index-out-of-range text.
        if (row.size() != m_cols)
            throw matrix_error(kIndexOutOfRange);
        std::size_t c = 0;
        for (double v : row)
            (*m_data)[r * m_cols + c++] = v;
        ++r;
    }
}

Matrix Matrix::Identity(std::size_t n) {
    Matrix m(n, n);
    for (std::size_t i = 0; i < n; ++i)
        (*m.m_data)[i * n + i] = 1.0;
    return m;
}

std::size_t Matrix::Index(std::size_t row, std::size_t col) const {
    if (row >= m_rows || col >= m_cols)
        throw matrix_error(kIndexOutOfRange);
    return row * m_cols + col;
}

void Matrix::Detach() {
    // Copies the vector only while another matrix still holds it, so a sole owner writes in place.
    if (m_data.use_count() > 1)
        m_data = std::make_shared<std::vector<double>>(*m_data);
}

double Matrix::operator()(std::size_t row, std::size_t col) const {
    return (*m_data)[Index(row, col)];
}

double& Matrix::operator()(std::size_t row, std::size_t col) {
    // The index is checked before Detach, so a bad index throws without copying the storage.
    const std::size_t i = Index(row, col);
    Detach();
    return (*m_data)[i];
}

Matrix Matrix::operator*(const Matrix& rhs) const {
    if (m_cols != rhs.m_rows)
        throw matrix_error(kInconsistentSizes);
    Matrix product(m_rows, rhs.m_cols);
    const auto& a = *m_data;
    const auto& b = *rhs.m_data;
    auto& p = *product.m_data;
    for (std::size_t r = 0; r < m_rows; ++r)
        for (std::size_t c = 0; c < rhs.m_cols; ++c) {
            double sum = 0.0;
            for (std::size_t k = 0; k < m_cols; ++k)
                sum += a[r * m_cols + k] * b[k * rhs.m_cols + c];
            p[r * rhs.m_cols + c] = sum;
        }
    return product;
}

Matrix& Matrix::operator*=(const Matrix& rhs) {
    *this = *this * rhs;
    return *this;
}

Matrix Matrix::Inverse() const {
    if (m_rows != m_cols)
        throw matrix_error(kNonSquareInversion);
    const std::size_t n = m_rows;
    std::vector<double> a = *m_data;
    Matrix inverse = Identity(n);
    auto& inv = *inverse.m_data;
    for (std::size_t col = 0; col < n; ++col) {
        // Partial pivoting takes the row at or below col with the largest magnitude in this
        // column: for {{0, 1}, {1, 0}}, column 0 picks row 1 and swaps. Only an exact zero column
        // counts as singular.
        std::size_t pivot = col;
        double largest = 0.0;
        for (std::size_t r = col; r < n; ++r) {
            const double magnitude = std::fabs(a[r * n + col]);
            if (magnitude > largest) {
                largest = magnitude;
                pivot = r;
            }
        }
        if (largest == 0.0)
            throw matrix_error(kSingularInversion);
        if (pivot != col)
            for (std::size_t c = 0; c < n; ++c) {
                std::swap(a[pivot * n + c], a[col * n + c]);
                std::swap(inv[pivot * n + c], inv[col * n + c]);
            }
        const double scale = 1.0 / a[col * n + col];
        for (std::size_t c = 0; c < n; ++c) {
            a[col * n + c] *= scale;
            inv[col * n + c] *= scale;
        }
        // Clears this column in every other row, applying the same row operation to inv so it
        // accumulates the inverse.
        for (std::size_t r = 0; r < n; ++r) {
            if (r == col)
                continue;
            const double factor = a[r * n + col];
            if (factor == 0.0)
                continue;
            for (std::size_t c = 0; c < n; ++c) {
                a[r * n + c] -= factor * a[col * n + c];
                inv[r * n + c] -= factor * inv[col * n + c];
            }
        }
    }
    return inverse;
}

} // namespace math
