#pragma once

// The instrument's recorder: a flash image with a file table (FAT) of up to
// 31 entries, file data from 0x7000 to the end of the flash as a ring, and
// the recorder commands: RF (the FAT), FC (a file's stored configuration),
// DC (a block with its CRC), RD (plain blocks) and FO (erase).
//
// This is the frame the recorder grows in: the FAT, its checksum, reads and
// the erase work; recording measurements into files (Record) and the
// pre-filled files of --files are still to come.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CSimRecorder {
public:
    static constexpr std::uint32_t kDataStart = 0x7000;
    static constexpr std::size_t kFatEntries = 31;
    static constexpr std::size_t kFatEntryBytes = 16;
    static constexpr std::size_t kFatBytes = 512;
    static constexpr std::size_t kFatChecksumOffset = 510;
    static constexpr std::uint16_t kFatChecksumXor = 0x21B7;
    // The FO command must carry this code, or nothing is erased.
    static constexpr char kFormatConfirmCode[] = "ERAZ";

    explicit CSimRecorder(int files);

    // Sizes the flash (bytes) and erases it.
    void SetGeometry(std::uint64_t recorderBytes);
    std::uint64_t RecorderBytes() const { return m_flash.size(); }

    // Answers a recorder command. The reply excludes the closing ACK ACK; a
    // false result means the command is refused (NAK NAK).
    bool Handle(const std::string& command, std::span<const std::uint8_t> payload,
                std::vector<std::uint8_t>& reply);

    // Stores a measurement record of a running deployment (not yet kept).
    void Record(std::span<const std::uint8_t> record);

    // The n-th CRC block read from now on (1-based) goes out with a wrong CRC.
    void CorruptCrcOnce(int blockNumber);

    // The FAT as RF sends it, checksum included.
    std::vector<std::uint8_t> FatImage() const;
    unsigned CrcBlocksSent() const { return m_crcBlocksSent; }
    // Files asked for with --files (filled in once files are kept).
    int RequestedFiles() const { return m_requestedFiles; }

private:
    bool ReadRange(std::uint32_t start, std::uint32_t end, std::vector<std::uint8_t>& out) const;
    void Erase();

    int m_requestedFiles = 0;
    std::vector<std::uint8_t> m_flash;
    std::vector<std::uint8_t> m_fat;
    unsigned m_crcBlocksSent = 0;
    int m_corruptBlock = 0; // 0: none pending
};

namespace rd::sim {
// CRC-16, polynomial 0x1021, initial value 0, no reflection, no final XOR.
std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> bytes);
} // namespace rd::sim
