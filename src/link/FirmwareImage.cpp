/*
 * Checks and sizes firmware image files. A file whose length is not a multiple of
 * kTrailerFreeMultiple ends in a trailer word, which is compared with rd::Crc16Xmodem over the
 * bytes before it. Lengths are split into full blocks plus one short block, and a read-back copy
 * is compared with the image.
 */
#include "link/FirmwareImage.h"

#include "link/CPdComm.h"

#include <algorithm>

namespace rd::firmware {

bool TrailerIsChecked(std::size_t fileBytes) {
    return fileBytes % kTrailerFreeMultiple != 0;
}

std::uint16_t TrailerWord(std::span<const std::uint8_t> file) {
    if (file.size() < kTrailerBytes)
        return 0;
    const std::size_t at = file.size() - kTrailerBytes;
    // The trailer word is little-endian: the low byte comes first.
    return static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8));
}

TrailerCheck CheckTrailer(std::span<const std::uint8_t> file) {
    if (!TrailerIsChecked(file.size()))
        return TrailerCheck::Skipped;
    // A checked file too short to hold a trailer counts as Differs, not Skipped.
    if (file.size() < kTrailerBytes)
        return TrailerCheck::Differs;
    const auto image = file.first(file.size() - kTrailerBytes);
    return rd::Crc16Xmodem(image) == TrailerWord(file) ? TrailerCheck::Matches
                                                       : TrailerCheck::Differs;
}

std::vector<std::size_t> TransferBlockSizes(std::size_t fileBytes) {
    // For example, 2*kBlockBytes+5 bytes gives {kBlockBytes, kBlockBytes, 5}, and zero bytes gives
    // an empty list.
    std::vector<std::size_t> sizes(fileBytes / kBlockBytes, kBlockBytes);
    if (fileBytes % kBlockBytes != 0)
        sizes.push_back(fileBytes % kBlockBytes);
    return sizes;
}

int ProgressSteps(std::size_t fileBytes) {
    // Files under two full blocks report one step, never zero.
    if (fileBytes < 2 * kBlockBytes)
        return 1;
    return static_cast<int>(fileBytes / kBlockBytes);
}

bool ReadBackMatches(std::span<const std::uint8_t> image, std::span<const std::uint8_t> readBack) {
    // The read-back may be the whole image, or the image without its trailer.
    if (readBack.size() != image.size() && readBack.size() + kTrailerBytes != image.size())
        return false;
    const std::size_t fullBytes = (image.size() / kBlockBytes) * kBlockBytes;
    const std::size_t remainder = image.size() % kBlockBytes;
    std::size_t compared = std::min(fullBytes, readBack.size());
    // A short last block of at most kIgnoredRemainderBytes is left uncompared. Either way,
    // compared never exceeds readBack.size(), so std::equal stays inside the read-back.
    if (remainder > kIgnoredRemainderBytes)
        compared = std::min(image.size(), readBack.size());
    return std::equal(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(compared),
                      readBack.begin());
}

} // namespace rd::firmware
