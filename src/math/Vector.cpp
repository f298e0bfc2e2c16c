/*
 * The element-wise operators share Combine, which sizes the result to the shorter operand: {1, 2,
 * 3} + {10, 20} gives {11, 22}.
 */
#include "math/Vector.h"

#include <algorithm>

namespace math {

template <typename Op> Vector Vector::Combine(const Vector& rhs, Op op) const {
    const std::size_t n = std::min(Size(), rhs.Size());
    Vector result(n);
    for (std::size_t i = 0; i < n; ++i)
        result.m_values[i] = op(m_values[i], rhs.m_values[i]);
    return result;
}

Vector Vector::operator+(const Vector& rhs) const {
    return Combine(rhs, [](double a, double b) { return a + b; });
}
Vector Vector::operator-(const Vector& rhs) const {
    return Combine(rhs, [](double a, double b) { return a - b; });
}
Vector Vector::operator*(const Vector& rhs) const {
    return Combine(rhs, [](double a, double b) { return a * b; });
}

Vector Vector::operator*(double factor) const {
    // Scaling copies the whole vector, so the result keeps this vector's length.
    Vector result(*this);
    for (double& v : result.m_values)
        v *= factor;
    return result;
}

double Vector::Min() const {
    // An empty vector gives 0 instead of dereferencing an end iterator.
    return m_values.empty() ? 0.0 : *std::min_element(m_values.begin(), m_values.end());
}
double Vector::Max() const {
    return m_values.empty() ? 0.0 : *std::max_element(m_values.begin(), m_values.end());
}

} // namespace math
