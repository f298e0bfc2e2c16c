/*
 * Builds and writes the ".pcf" companion file. CompanionFilePath derives its name from the
 * document path, CompanionFileImage joins the selected configuration blocks in a fixed hardware,
 * head, user order, each forced to its fixed size, and WriteCompanionFile puts the resulting bytes
 * on disk.
 */
#include "app/CompanionFile.h"

#include "app/CCmdLineInfo.h"

#include <algorithm>
#include <fstream>

namespace rd {
namespace {

void AppendBlock(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> block,
                 std::size_t size) {
    // Each block is cut or zero-padded to its exact size: a 40-byte hardware image gets 8 zero
    // bytes, and a 60-byte one keeps only its first 48.
    const std::size_t copied = std::min(block.size(), size);
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(copied));
    out.insert(out.end(), size - copied, 0);
}

} // namespace

std::string CompanionFilePath(const std::string& documentPath) {
    // The search for "." starts after the last "/": "/data/run.1/a.b.dep" gives
    // "/data/run.1/a.pcf". With no "." in the name, substr keeps the whole path.
    const auto slash = documentPath.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = documentPath.find('.', nameStart);
    return documentPath.substr(0, dot) + ".pcf";
}

std::vector<std::uint8_t> CompanionFileImage(int blocks, std::span<const std::uint8_t> hardware,
                                             std::span<const std::uint8_t> head,
                                             std::span<const std::uint8_t> user) {
    std::vector<std::uint8_t> image;
    // All three bits give 48 + 224 + 512 = 784 bytes; no bits give an empty image, which is
    // written as an empty file.
    if (blocks & kCompanionHardwareBlock)
        AppendBlock(image, hardware, kCompanionHardwareBytes);
    if (blocks & kCompanionHeadBlock)
        AppendBlock(image, head, kCompanionHeadBytes);
    if (blocks & kCompanionUserBlock)
        AppendBlock(image, user, kCompanionUserBytes);
    return image;
}

bool WriteCompanionFile(const std::string& path, const std::vector<std::uint8_t>& image) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    // The stream state after the flush also catches a failed write, not just a failed open.
    out.flush();
    return static_cast<bool>(out);
}

} // namespace rd
