#pragma once

#include "math/matrix_error.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace math {

// Dense matrix of doubles, row-major, indices from 0. Copies share their
// elements until one of them is written (copy-on-write).
class Matrix {
public:
    Matrix() : Matrix(0, 0) {}
    Matrix(std::size_t rows, std::size_t cols);
    // Rows given as lists: Matrix{{1, 2}, {3, 4}}. Ragged rows throw.
    Matrix(std::initializer_list<std::initializer_list<double>> rows);

    static Matrix Identity(std::size_t n);

    std::size_t Rows() const { return m_rows; }
    std::size_t Cols() const { return m_cols; }

    // Bounds-checked element access; throws matrix_error("Matrix index out of range!").
    double operator()(std::size_t row, std::size_t col) const;
    double& operator()(std::size_t row, std::size_t col);

    // Product; throws on inconsistent sizes.
    Matrix operator*(const Matrix& rhs) const;
    // In-place product: *this := *this * rhs.
    Matrix& operator*=(const Matrix& rhs);

    // Gauss-Jordan inverse with row exchange (largest absolute pivot).
    // Throws on a non-square or singular matrix.
    Matrix Inverse() const;

    bool SharesStorageWith(const Matrix& other) const { return m_data == other.m_data; }

private:
    void Detach();
    std::size_t Index(std::size_t row, std::size_t col) const;

    std::size_t m_rows;
    std::size_t m_cols;
    std::shared_ptr<std::vector<double>> m_data;
};

} // namespace math
