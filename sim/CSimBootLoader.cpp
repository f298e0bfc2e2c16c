// The instrument's boot loader. BL with its unlock code arms it and the next
// wake (the break) hands the instrument over: state 0, at the same rate. It
// answers CR with the CRC of the image it holds (the bytes before the image's
// two-byte trailer), takes a new image after UG at the line's pace (the
// image ends when the line has been quiet for a moment, then ACK ACK), sends
// the image back after FW (ACK ACK, the image, ACK ACK) and boots it on BU
// with its code: command mode again, at the rate the instrument had before BL.

#include "CSimInstrument.h"

#include "CSimRecorder.h"
#include "link/InstrumentCodes.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace rd::sim;

namespace {

// The image is complete when nothing has arrived for this long; the PC's
// line buffers keep the receiver fed far longer than this between blocks.
constexpr auto kImageQuiet = std::chrono::milliseconds(300);
constexpr std::size_t kImageReadSlice = 256;

std::vector<std::uint8_t> DefaultImage() {
    // 20 KB of "firmware" and its trailer.
    std::vector<std::uint8_t> image(20 * 1024 - 2);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    const std::uint16_t crc = rd::sim::Crc16Xmodem(image);
    image.push_back(static_cast<std::uint8_t>(crc));
    image.push_back(static_cast<std::uint8_t>(crc >> 8));
    return image;
}

bool CodeMatches(std::span<const std::uint8_t> payload, const std::array<std::uint8_t, 4>& code) {
    return payload.size() == code.size() && std::equal(code.begin(), code.end(), payload.begin());
}

} // namespace

std::vector<std::uint8_t> CSimInstrument::FirmwareImage() const {
    std::lock_guard lock(m_mutex);
    if (m_boot.image.empty())
        return DefaultImage();
    return m_boot.image;
}

void CSimInstrument::SetFirmwareImage(std::vector<std::uint8_t> image) {
    std::lock_guard lock(m_mutex);
    m_boot.image = std::move(image);
}

unsigned CSimInstrument::FirmwareUploads() const {
    std::lock_guard lock(m_mutex);
    return m_boot.uploads;
}

void CSimInstrument::OnBootLower(std::span<const std::uint8_t> payload) {
    if (!CodeMatches(payload, rd::InstrumentCodes::kDefaultBootLower)) {
        ReplyNak();
        return;
    }
    m_boot.armed = true;
    m_boot.returnBaud = m_baudRate;
    ReplyAck();
}

bool CSimInstrument::WakeIntoBootLoader() {
    if (!m_boot.armed)
        return false;
    m_boot.armed = false;
    if (m_boot.image.empty())
        m_boot.image = DefaultImage();
    EnterState(kStateBootLoader);
    return true;
}

void CSimInstrument::OnBootCrc(std::span<const std::uint8_t>) {
    if (m_boot.image.empty())
        m_boot.image = DefaultImage();
    const std::size_t bytes = m_boot.image.size() >= 2 ? m_boot.image.size() - 2 : 0;
    ReplyWord(rd::sim::Crc16Xmodem(std::span(m_boot.image).first(bytes)));
}

void CSimInstrument::OnUpgrade(std::span<const std::uint8_t>) {
    // No reply now: the acknowledgement closes the image.
    m_boot.receiving = true;
    m_boot.incoming.clear();
    m_boot.lastInputAt = Clock::now();
    m_boot.inputFreeAt = m_boot.lastInputAt;
}

void CSimInstrument::OnReadFirmware(std::span<const std::uint8_t>) {
    if (m_boot.image.empty())
        m_boot.image = DefaultImage();
    std::vector<std::uint8_t> reply = {kAck, kAck};
    reply.insert(reply.end(), m_boot.image.begin(), m_boot.image.end());
    Reply(std::move(reply));
}

void CSimInstrument::OnBootUpper(std::span<const std::uint8_t> payload) {
    if (!CodeMatches(payload, rd::InstrumentCodes::kDefaultBootUpper)) {
        ReplyNak();
        return;
    }
    const bool dead = std::any_of(m_faults.begin(), m_faults.end(), [](const Fault& fault) {
        return fault.kind == FaultKind::DeadAfterBoot;
    });
    ReplyAck([this, dead] {
        // The new image starts at the rate the instrument had before BL.
        if (dead) {
            m_silenced = true;
            return;
        }
        m_baudRate = m_boot.returnBaud;
        EnterState(kStateCommand);
    });
}

bool CSimInstrument::ImageInputPaused(Clock::time_point now) const {
    return m_boot.receiving && now < m_boot.inputFreeAt;
}

CSimInstrument::Clock::time_point CSimInstrument::ImageDeadline() const {
    if (!m_boot.receiving)
        return Clock::time_point::max();
    return std::max(m_boot.lastInputAt, m_boot.inputFreeAt) + kImageQuiet;
}

void CSimInstrument::ReadImageInput(Clock::time_point now) {
    // The instrument's receiver takes the bytes as fast as the wire brings
    // them, and no faster: the PC's writes wait on a full line.
    const double bytesPerSecond = WireBytesPerSecond();
    std::array<std::uint8_t, kImageReadSlice> buffer{};
    const auto wanted = static_cast<std::size_t>(
        std::clamp(bytesPerSecond * 0.005, 1.0, static_cast<double>(buffer.size())));
    const long n = m_pty.Read(std::span(buffer.data(), wanted));
    if (n <= 0)
        return;
    if (m_pty.LineBaudRate() != m_baudRate) {
        m_stats.bytesAtWrongRate += static_cast<unsigned>(n);
        return;
    }
    m_boot.incoming.insert(m_boot.incoming.end(), buffer.begin(), buffer.begin() + n);
    const auto lineTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(n) / bytesPerSecond));
    const bool lineWasIdle = now - m_boot.inputFreeAt > std::chrono::milliseconds(20);
    m_boot.inputFreeAt = (lineWasIdle ? now : m_boot.inputFreeAt) + lineTime;
    m_boot.lastInputAt = now;
}

void CSimInstrument::EndImageIfQuiet(Clock::time_point now) {
    if (!m_boot.receiving || now < ImageDeadline())
        return;
    m_boot.receiving = false;
    if (m_boot.incoming.empty())
        return; // nothing came: the loader waits for a command again
    for (const Fault& fault : m_faults) {
        if (fault.kind != FaultKind::UpgradeCorrupt)
            continue;
        const std::size_t at = fault.blockNumber > 0
                                   ? static_cast<std::size_t>(fault.blockNumber - 1)
                                   : m_boot.incoming.size() / 2;
        if (at < m_boot.incoming.size())
            m_boot.incoming[at] ^= 0x10;
    }
    m_faults.erase(
        std::remove_if(m_faults.begin(), m_faults.end(),
                       [](const Fault& f) { return f.kind == FaultKind::UpgradeCorrupt; }),
        m_faults.end());
    m_boot.image = std::move(m_boot.incoming);
    m_boot.incoming.clear();
    ++m_boot.uploads;
    m_currentCommand = "UG";
    ReplyAck();
    m_changed.notify_all();
}
