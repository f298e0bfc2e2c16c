#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace math {

// Vector of doubles with element-wise arithmetic. Operands of different
// lengths combine over the shorter length.
class Vector {
public:
    Vector() = default;
    explicit Vector(std::size_t size, double value = 0.0) : m_values(size, value) {}
    Vector(std::initializer_list<double> values) : m_values(values) {}

    std::size_t Size() const { return m_values.size(); }
    double operator[](std::size_t i) const { return m_values[i]; }
    double& operator[](std::size_t i) { return m_values[i]; }
    const std::vector<double>& Values() const { return m_values; }

    Vector operator+(const Vector& rhs) const;
    Vector operator-(const Vector& rhs) const;
    Vector operator*(const Vector& rhs) const; // element-wise
    Vector operator*(double factor) const;

    // Smallest and largest element; 0 for an empty vector.
    double Min() const;
    double Max() const;

private:
    template <typename Op> Vector Combine(const Vector& rhs, Op op) const;
    std::vector<double> m_values;
};

} // namespace math
