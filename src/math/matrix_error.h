#pragma once

#include <stdexcept>
#include <string>

namespace math {

// The only exception type of the program: every caller of the matrix library
// catches it and turns its text into a failure message.
class matrix_error : public std::runtime_error {
public:
    explicit matrix_error(const std::string& text) : std::runtime_error(text) {}
};

inline constexpr const char* kIndexOutOfRange = "Matrix index out of range!";
inline constexpr const char* kInconsistentSizes = "Inconsistent matrix sizes in multiplication!";
inline constexpr const char* kSingularInversion = "Inversion of a singular matrix";
inline constexpr const char* kNonSquareInversion = "Inversion of a non-square matrix";

} // namespace math
