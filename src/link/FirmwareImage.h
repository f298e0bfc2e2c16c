#pragma once

// The rules of a firmware image file (".bin"): the image bytes followed by a
// two-byte trailer, the CRC-16 (XMODEM parameters) of everything before it,
// little-endian. Pure functions, so the rules are tested without a line.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rd::firmware {

inline constexpr std::size_t kBlockBytes = 4096;
// Files whose length is a multiple of this carry no trailer worth checking.
inline constexpr std::size_t kTrailerFreeMultiple = 1024;
inline constexpr std::size_t kTrailerBytes = 2;
// A read-back remainder this short is not read (it is the trailer).
inline constexpr std::size_t kIgnoredRemainderBytes = 2;

enum class TrailerCheck { Skipped, Matches, Differs };

// Whether the file's trailer is checked at all (length not a multiple of 1024).
bool TrailerIsChecked(std::size_t fileBytes);
// The trailer word (last two bytes, little-endian); 0 for a file shorter than 2.
std::uint16_t TrailerWord(std::span<const std::uint8_t> file);
TrailerCheck CheckTrailer(std::span<const std::uint8_t> file);
// The sizes of the transfer blocks: full blocks of 4096, then the rest.
std::vector<std::size_t> TransferBlockSizes(std::size_t fileBytes);
// Steps of the progress window: the number of full blocks, but 1 for a file
// shorter than two blocks.
int ProgressSteps(std::size_t fileBytes);
// The read-back matches the image when the lengths are equal or the image is
// exactly two bytes longer (its trailer was not read back), and the bytes
// agree in full blocks and in a remainder of more than two bytes.
bool ReadBackMatches(std::span<const std::uint8_t> image, std::span<const std::uint8_t> readBack);

} // namespace rd::firmware
