#pragma once

// The companion ".pcf" file written beside a saved document when the c switch
// names configuration blocks: the chosen blocks of the instrument
// configuration, hardware (48 bytes), head (224) and user (512), in that
// order, byte for byte and with nothing between them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rd {

inline constexpr std::size_t kCompanionHardwareBytes = 48;
inline constexpr std::size_t kCompanionHeadBytes = 224;
inline constexpr std::size_t kCompanionUserBytes = 512;

// The document path with everything from the first "." of its file name
// replaced by ".pcf" (".pcf" appended when the name has no "."): "a.b.dep"
// gives "a.pcf". Only the file name is looked at, so a "." in a folder name
// never sends the file elsewhere.
std::string CompanionFilePath(const std::string& documentPath);

// The file's bytes for the chosen blocks (rd::kCompanion* bits of
// CCmdLineInfo.h). A block image shorter than its size is padded with zeros.
std::vector<std::uint8_t> CompanionFileImage(int blocks, std::span<const std::uint8_t> hardware,
                                             std::span<const std::uint8_t> head,
                                             std::span<const std::uint8_t> user);

// Writes the image; false when the file cannot be created or written (the
// caller skips it without a message).
bool WriteCompanionFile(const std::string& path, const std::vector<std::uint8_t>& image);

} // namespace rd
