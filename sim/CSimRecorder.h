#pragma once

// The instrument's recorder: a flash image with a file table (FAT) of up to
// 31 entries, file data from 0x7000 to the end of the flash as a ring, and
// the recorder commands: RF (the FAT), FC (a file's stored configuration),
// DC (a block with its CRC), RD (plain blocks) and FO (erase).
//
// Files are written along the ring from a write position: a recorder
// deployment begins a file (BeginFile) and its measurements are appended
// (Record); test set-up adds whole files (AddFile). A file that runs past the
// end of the flash goes on from 0x7000 and is flagged as wrapped; older files
// it runs over lose their beginning, as on the instrument.
//
// Not guarded: the instrument calls it under its own lock; tests set it up
// before the instrument starts.

#include "config/CPdConf.h"
#include "platform/CalendarTime.h"

#include <cstddef>
#include <cstdint>
#include <set>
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
    // FAT entry layout.
    static constexpr std::size_t kEntryNameOffset = 0; // char[6]
    static constexpr std::size_t kEntryNameBytes = 6;
    static constexpr std::size_t kEntryFlagsOffset = 7;
    static constexpr std::size_t kEntryStartOffset = 8;
    static constexpr std::size_t kEntryEndOffset = 12; // 0 marks a free entry
    static constexpr std::uint8_t kFlagWrapped = 0x01;
    // The file has run over its own beginning.
    static constexpr std::uint8_t kFlagOverwritten = 0x02;
    // The FO command must carry this code, or nothing is erased.
    static constexpr char kFormatConfirmCode[] = "ERAZ";

    // The configuration records a file keeps from its deployment start.
    struct FileConfig {
        std::vector<std::uint8_t> hardware, head, user;
        std::vector<std::uint8_t> vyrProd, discharge; // empty when the instrument has none
    };
    // The records of an instrument configuration, sealed.
    static FileConfig ConfigOf(CPdConf config);

    // files: how many files FillFiles writes (riverdesk-sim --files N).
    explicit CSimRecorder(int files);

    // Sizes the flash (bytes) and erases it.
    void SetGeometry(std::uint64_t recorderBytes);
    std::uint64_t RecorderBytes() const { return m_flash.size(); }

    // ---- Writing files -------------------------------------------------------
    // Begins a file at the write position; the FAT index, or -1 when the FAT
    // is full.
    int BeginFile(const std::string& name, FileConfig config);
    // Appends a measurement record to the open file (nothing without one).
    void Record(std::span<const std::uint8_t> record);
    // Later records go nowhere until the next BeginFile.
    void EndFile() { m_openFile = -1; }
    // A whole file at once; the FAT index or -1.
    int AddFile(const std::string& name, const FileConfig& config,
                std::span<const std::uint8_t> data);
    // Where the next file begins (clamped to the data area).
    void SetWriteAddress(std::uint32_t address);
    std::uint32_t WriteAddress() const { return m_writeAddress; }
    // Writes the files asked for in the constructor, with measurements of
    // this configuration, ending about now.
    void FillFiles(const CPdConf& config);
    // Measurement records (sensor + velocity profile) every intervalSeconds
    // from firstTime, for the configuration's beams and cells.
    static std::vector<std::uint8_t> MeasurementRecords(const CPdConf& config,
                                                        const rd::CalendarTime& firstTime,
                                                        int measurements, int intervalSeconds);

    // ---- Reading back (tests) -------------------------------------------------
    // The FAT as RF sends it, checksum included.
    std::vector<std::uint8_t> FatImage() const;
    // The bytes a file holds now, following the ring from its start to its end.
    std::vector<std::uint8_t> FileBytes(int index) const;
    std::span<const std::uint8_t> Flash() const { return m_flash; }
    bool IsErased() const;

    // ---- Commands ---------------------------------------------------------------
    // Answers a recorder command. The reply excludes the closing ACK ACK; a
    // false result means the command is refused (NAK NAK).
    bool Handle(const std::string& command, std::span<const std::uint8_t> payload,
                std::vector<std::uint8_t>& reply);

    // ---- Faults ---------------------------------------------------------------
    // The n-th CRC block read from now on (1-based) goes out with a wrong CRC.
    // Several may be pending. The two-byte read that asks whether the
    // firmware knows the CRC command does not count as a block.
    void CorruptCrcOnce(int blockNumber);
    // The n-th CRC block read from now on goes out without its leading ACK ACK.
    void DropBlockAckOnce(int blockNumber);
    // Older firmware: no CRC block command (DC is refused).
    void SetCrcReadAvailable(bool available) { m_crcReadAvailable = available; }
    // RF sends a FAT whose checksum word is wrong.
    void SetFatChecksumBroken(bool broken) { m_fatChecksumBroken = broken; }

    unsigned CrcBlocksSent() const { return m_crcBlocksSent; }
    unsigned PlainReads() const { return m_plainReads; }
    int RequestedFiles() const { return m_requestedFiles; }

private:
    bool ReadRange(std::uint32_t start, std::uint32_t end, std::vector<std::uint8_t>& out) const;
    void Erase();
    void Append(std::span<const std::uint8_t> bytes);
    std::uint32_t EntryU32(std::size_t index, std::size_t offset) const;
    void SetEntryU32(std::size_t index, std::size_t offset, std::uint32_t value);
    std::uint32_t RingBytes() const;

    int m_requestedFiles = 0;
    std::vector<std::uint8_t> m_flash;
    std::vector<std::uint8_t> m_fat;
    std::vector<FileConfig> m_configs; // per FAT entry
    std::uint32_t m_writeAddress = kDataStart;
    int m_openFile = -1;
    std::uint64_t m_openFileBytes = 0;
    unsigned m_crcBlocksSent = 0;
    unsigned m_plainReads = 0;
    std::set<unsigned> m_corruptBlocks; // block numbers (counted from the start)
    std::set<unsigned> m_dropAckBlocks;
    bool m_crcReadAvailable = true;
    bool m_fatChecksumBroken = false;
};

namespace rd::sim {
// CRC-16, polynomial 0x1021, initial value 0, no reflection, no final XOR.
std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> bytes);
} // namespace rd::sim
