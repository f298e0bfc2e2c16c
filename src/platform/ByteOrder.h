#pragma once

// Little-endian field access on byte images. The instrument's records and
// files are little-endian throughout; these helpers keep the layouts visible
// at the call site (offset and width) and never read past a span.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace rd {

inline std::uint16_t LoadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::int16_t LoadS16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(LoadU16(p));
}
inline std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t LoadS32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(LoadU32(p));
}

inline void StoreU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreS16(std::uint8_t* p, std::int16_t v) {
    StoreU16(p, static_cast<std::uint16_t>(v));
}
inline void StoreU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reals: IEEE 754 single and double precision, little-endian.
inline float LoadF32(const std::uint8_t* p) {
    const std::uint32_t bits = LoadU32(p);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
inline double LoadF64(const std::uint8_t* p) {
    const std::uint64_t bits =
        static_cast<std::uint64_t>(LoadU32(p)) | (static_cast<std::uint64_t>(LoadU32(p + 4)) << 32);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
inline void StoreS32(std::uint8_t* p, std::int32_t v) {
    StoreU32(p, static_cast<std::uint32_t>(v));
}
inline void StoreF32(std::uint8_t* p, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    StoreU32(p, bits);
}
inline void StoreF64(std::uint8_t* p, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    StoreU32(p, static_cast<std::uint32_t>(bits));
    StoreU32(p + 4, static_cast<std::uint32_t>(bits >> 32));
}

// Bounds-checked forms: a field that does not fit in the span reads as 0 and
// reports false, so an oversized size word can never read past a buffer.
inline bool ReadU16(std::span<const std::uint8_t> bytes, std::size_t offset, std::uint16_t& out) {
    if (offset > bytes.size() || bytes.size() - offset < 2) {
        out = 0;
        return false;
    }
    out = LoadU16(bytes.data() + offset);
    return true;
}
inline std::uint16_t U16At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint16_t v = 0;
    ReadU16(bytes, offset, v);
    return v;
}
inline std::int16_t S16At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::int16_t>(U16At(bytes, offset));
}
inline std::uint32_t U32At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4)
        return 0;
    return LoadU32(bytes.data() + offset);
}
inline std::uint8_t U8At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return offset < bytes.size() ? bytes[offset] : 0;
}

inline std::int32_t S32At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::int32_t>(U32At(bytes, offset));
}
inline float F32At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4)
        return 0.0f;
    return LoadF32(bytes.data() + offset);
}
inline double F64At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 8)
        return 0.0;
    return LoadF64(bytes.data() + offset);
}

} // namespace rd
