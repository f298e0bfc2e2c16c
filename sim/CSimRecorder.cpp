#include "CSimRecorder.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::uint8_t kErased = 0xFF;
constexpr std::size_t kFatEndOffset = 12; // within an entry; 0 marks a free entry
constexpr std::uint8_t kAck = 0x06;
// Largest range one DC or RD command may ask for.
constexpr std::uint32_t kMaxReadBytes = 0xC000;
} // namespace

namespace rd::sim {
std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}
} // namespace rd::sim

CSimRecorder::CSimRecorder(int files) : m_requestedFiles(files), m_fat(kFatBytes, 0) {}

void CSimRecorder::SetGeometry(std::uint64_t recorderBytes) {
    m_flash.assign(static_cast<std::size_t>(std::max<std::uint64_t>(recorderBytes, kDataStart)),
                   kErased);
    Erase();
}

void CSimRecorder::Erase() {
    std::fill(m_flash.begin(), m_flash.end(), kErased);
    std::fill(m_fat.begin(), m_fat.end(), 0);
}

std::vector<std::uint8_t> CSimRecorder::FatImage() const {
    std::vector<std::uint8_t> image = m_fat;
    std::uint16_t sum = 0;
    for (std::size_t offset = 0; offset < kFatChecksumOffset; offset += 2)
        sum = static_cast<std::uint16_t>(sum + rd::LoadU16(image.data() + offset));
    rd::StoreU16(image.data() + kFatChecksumOffset,
                 static_cast<std::uint16_t>(sum ^ kFatChecksumXor));
    return image;
}

void CSimRecorder::CorruptCrcOnce(int blockNumber) {
    m_corruptBlock = static_cast<int>(m_crcBlocksSent) + std::max(1, blockNumber);
}

void CSimRecorder::Record(std::span<const std::uint8_t>) {
    // Deployment recording comes with the recorder's files.
}

bool CSimRecorder::ReadRange(std::uint32_t start, std::uint32_t end,
                             std::vector<std::uint8_t>& out) const {
    if (end <= start || end > m_flash.size() || end - start > kMaxReadBytes)
        return false;
    out.assign(m_flash.begin() + start, m_flash.begin() + end);
    return true;
}

bool CSimRecorder::Handle(const std::string& command, std::span<const std::uint8_t> payload,
                          std::vector<std::uint8_t>& reply) {
    reply.clear();
    if (command == "RF") {
        reply = FatImage();
        return true;
    }
    if (command == "FO") {
        if (payload.size() != 4 || std::memcmp(payload.data(), kFormatConfirmCode, 4) != 0)
            return false;
        Erase();
        return true;
    }
    if (command == "FC") {
        // Only entries in use have a stored configuration, and no file is
        // kept yet.
        const std::uint16_t index = rd::U16At(payload, 0);
        const bool inUse =
            index < kFatEntries && rd::U32At(m_fat, index * kFatEntryBytes + kFatEndOffset) != 0;
        return inUse && false;
    }
    if (command == "DC" || command == "RD") {
        const std::uint32_t start = rd::U32At(payload, 0);
        const std::uint32_t end = rd::U32At(payload, 4);
        std::vector<std::uint8_t> data;
        if (!ReadRange(start, end, data))
            return false;
        reply = {kAck, kAck};
        reply.insert(reply.end(), data.begin(), data.end());
        if (command == "DC") {
            ++m_crcBlocksSent;
            std::uint16_t crc = rd::sim::Crc16Xmodem(data);
            if (m_corruptBlock != 0 && static_cast<int>(m_crcBlocksSent) == m_corruptBlock) {
                crc = static_cast<std::uint16_t>(crc ^ 0x5A5A);
                m_corruptBlock = 0;
            }
            std::uint8_t crcBytes[2];
            rd::StoreU16(crcBytes, crc);
            reply.insert(reply.end(), crcBytes, crcBytes + 2);
        }
        return true;
    }
    return false;
}
