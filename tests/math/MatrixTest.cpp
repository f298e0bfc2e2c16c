/*
 * Checks that copies of a Matrix share storage until one of them is written, that products and
 * inverses come out right, and that each failure throws a matrix_error with a fixed text.
 * Inversion is tested with a zero first pivot and a tiny first pivot, so it relies on row exchange
 * and choice of the largest pivot. The Vector tests cover element-wise arithmetic and Min/Max,
 * including Max of an empty vector.
 */
#include "math/Matrix.h"
#include "math/Vector.h"

#include <gtest/gtest.h>

using math::Matrix;
using math::matrix_error;

namespace {

// Sizes are asserted first because a mismatch makes the element loop meaningless; an ASSERT
// failure returns from this helper only, not from the calling test.
void ExpectNear(const Matrix& a, const Matrix& b, double tolerance = 1e-12) {
    ASSERT_EQ(a.Rows(), b.Rows());
    ASSERT_EQ(a.Cols(), b.Cols());
    for (std::size_t r = 0; r < a.Rows(); ++r)
        for (std::size_t c = 0; c < a.Cols(); ++c)
            EXPECT_NEAR(a(r, c), b(r, c), tolerance) << "at " << r << "," << c;
}

// Returns the text of a thrown matrix_error, or an empty string when the action throws nothing, so
// a missing error fails the comparison; other exception types pass through.
std::string ErrorText(auto&& action) {
    try {
        action();
    } catch (const matrix_error& e) {
        return e.what();
    }
    return "";
}

} // namespace

// Writing through the non-const operator() on b must give b its own storage while a keeps its old
// value.
TEST(Matrix, CopiesShareUntilWritten) {
    Matrix a{{1, 2}, {3, 4}};
    Matrix b = a;
    EXPECT_TRUE(a.SharesStorageWith(b));
    b(0, 0) = 9;
    EXPECT_FALSE(a.SharesStorageWith(b));
    EXPECT_EQ(a(0, 0), 1);
    EXPECT_EQ(b(0, 0), 9);
}

TEST(Matrix, ProductAndInPlaceProduct) {
    const Matrix a{{1, 2, 3}, {4, 5, 6}};
    const Matrix b{{7, 8}, {9, 10}, {11, 12}};
    // Each entry is a row of a times a column of b, for example 1*7 + 2*9 + 3*11 = 58.
    ExpectNear(a * b, Matrix{{58, 64}, {139, 154}});
    Matrix c{{1, 2}, {3, 4}};
    // Multiplying on the right by the exchange matrix swaps the columns of c.
    c *= Matrix{{0, 1}, {1, 0}};
    ExpectNear(c, Matrix{{2, 1}, {4, 3}});
}

TEST(Matrix, InverseNeedsRowExchange) {
    // A zero on the first pivot only works with row exchange.
    const Matrix a{{0, 2, 1}, {1, 0, 0}, {3, 0, 1}};
    ExpectNear(a * a.Inverse(), Matrix::Identity(3));
    ExpectNear(a.Inverse() * a, Matrix::Identity(3));
    // Choosing the largest pivot keeps a tiny leading element from ruining the result.
    const Matrix b{{1e-17, 1}, {1, 1}};
    // The looser 1e-9 tolerance allows for rounding around the 1e-17 element.
    ExpectNear(b * b.Inverse(), Matrix::Identity(2), 1e-9);
}

TEST(Matrix, ErrorsCarryTheirTexts) {
    // A 2x3 matrix: row 2 and column 3 are both past the end, and a*a fails because 3 columns do
    // not match 2 rows.
    const Matrix a(2, 3);
    EXPECT_EQ(ErrorText([&] { (void)a(2, 0); }), "Matrix index out of range!");
    EXPECT_EQ(ErrorText([&] { (void)a(0, 3); }), "Matrix index out of range!");
    EXPECT_EQ(ErrorText([&] { (void)(a * a); }), "Inconsistent matrix sizes in multiplication!");
    EXPECT_EQ(ErrorText([&] { (void)a.Inverse(); }), "Inversion of a non-square matrix");
    EXPECT_EQ(ErrorText([] {
                  (void)Matrix{{1, 2}, {2, 4}}.Inverse();
              }),
              "Inversion of a singular matrix");
    // An all-zero 3x3 matrix must also be reported as singular.
    EXPECT_EQ(ErrorText([] { (void)Matrix(3, 3).Inverse(); }), "Inversion of a singular matrix");
}

TEST(Vector, ElementWiseArithmetic) {
    const math::Vector a{1, -2, 3};
    const math::Vector b{4, 5, 6};
    EXPECT_EQ((a + b).Values(), (std::vector<double>{5, 3, 9}));
    EXPECT_EQ((a - b).Values(), (std::vector<double>{-3, -7, -3}));
    EXPECT_EQ((a * b).Values(), (std::vector<double>{4, -10, 18}));
    EXPECT_EQ((a * 2.0).Values(), (std::vector<double>{2, -4, 6}));
    EXPECT_EQ(a.Min(), -2);
    EXPECT_EQ(a.Max(), 3);
    // Max of an empty vector is 0 and does not throw.
    EXPECT_EQ(math::Vector().Max(), 0);
}
