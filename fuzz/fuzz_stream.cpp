// The on-line stream reader's framing and decoding on arbitrary bytes from
// the line. Input layout: byte 0 = beam count for the decoders (low 3 bits),
// byte 1 = how many of the following bytes form the chunk (scaled to the
// rest); the remaining bytes are what a direct read of missing bytes returns.

#include "link/CPdComm.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const int beams = data[0] & 0x07;
    const std::span<const std::uint8_t> rest(data + 2, size - 2);
    const auto chunk = rest.first(rest.size() * data[1] / 255);
    const auto more = rest.subspan(chunk.size());

    static CPdComm link;
    link.ConfigureDecoders(beams, 128, 0.001, data[0] >> 6, (data[0] >> 4) & 3, 35.0);
    std::size_t offered = 0;
    const CPdComm::ReadMoreFn readMore = [&](std::uint8_t* out, std::uint32_t count) {
        const std::size_t n = std::min<std::size_t>(count, more.size() - offered);
        std::copy_n(more.begin() + static_cast<std::ptrdiff_t>(offered), n, out);
        offered += n;
        return static_cast<std::uint32_t>(n);
    };
    link.ProcessStreamChunk(chunk, rd::CalendarTime{}, readMore);
    return 0;
}
