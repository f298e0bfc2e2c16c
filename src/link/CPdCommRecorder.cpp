// The instrument's recorder: its file table (FAT) and the counting walk, free
// space, each file's stored configuration, the file list with display names
// and first-record times, block reads with and without CRC, downloads into
// raw data files (whole or in parts).

#include "config/RecordFrame.h"
#include "data/RecordFormat.h"
#include "link/CPdComm.h"
#include "link/CTickCount.h"
#include "platform/ByteOrder.h"
#include "platform/PartialFile.h"
#include "platform/TickCount.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

namespace rec = rd::recorder;

// Texts that begin with a carriage return lose it in StripLeadingReturn when DownloadFile folds a
// read failure into the recorder-read-failed message.
constexpr const char* kAckNotReceived = "\rAcknowledge not received.";
constexpr const char* kNotInCommandMode = "\rInstrument not in command mode.";
constexpr const char* kInvalidDataHeader = "\rInvalid data header.";
constexpr const char* kChecksumError = "\rChecksum error. ";
constexpr const char* kInvalidFatIndex = "Invalid FAT index.";
constexpr const char* kUnableToWriteBuffer = "Unable to write buffer!";
constexpr const char* kUnableToReadBuffer = "Unable to read buffer!";
constexpr const char* kDataReadFailed = "Data read failed.";
constexpr const char* kCrcDiffers = "CRC checksum differs!";
constexpr const char* kCancelled = "Data retrieval cancelled by user.";
constexpr const char* kRecorderReadFailed = "Recorder data read failed!";
constexpr const char* kUnableToWriteFile = "Unable to write the data file.";
constexpr const char* kProgressTitle = "Data retrieval";
constexpr const char* kProgressText = "Reading data...";

// The retry pause separates failed block attempts in ReadRangeCrc; the probe pause is waited in
// ProbeCrcRead before the input is purged, whether or not the probe worked.
constexpr std::uint32_t kRetryPauseMs = 1000;
constexpr std::uint32_t kProbePauseMs = 2000;

// The FC reply: hardware, head and user records back to back, then ACK ACK
// or the production + discharge extension.
constexpr std::size_t kFileConfigBaseBytes = rec::kHeaderBytes;
// The extension is taken only when the two bytes after the base records are the sync byte and the
// VyrProd id; those two bytes become the first two of the extension buffer.
constexpr std::size_t kFileConfigExtensionBytes =
    rd::kVyrProdConfigBytes + rd::kDischargeConfigBytes; // 124

// Reads of the FAT, file configurations and recorder ranges are refused in any other state.
bool CommandOrRetrieval(int state) {
    return state == CPdComm::kStateCommand || state == CPdComm::kStateDataRetrieval;
}

// Gives the case-insensitive grouping key in BuildFileList; tolower gets an unsigned char so bytes
// above 127 are valid arguments.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Text of a fixed-size character field, cut at the first NUL.
std::string FieldText(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
    std::string text;
    // Stops at the field end, the buffer end or a NUL, whichever comes first, so an empty or short
    // buffer, such as an unread user record, yields an empty or shorter string instead of a read
    // past the end.
    for (std::size_t i = offset; i < offset + size && i < bytes.size() && bytes[i] != 0; ++i)
        text += static_cast<char>(bytes[i]);
    return text;
}

void AppendU32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    std::uint8_t word[4];
    rd::StoreU32(word, value);
    bytes.insert(bytes.end(), word, word + 4);
}

// Builds a ten-byte command: the two command letters, then the start and end addresses as four
// bytes each in StoreU32's byte order.
std::vector<std::uint8_t> RangeCommand(char first, char second, std::uint32_t start,
                                       std::uint32_t end) {
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(first),
                                       static_cast<std::uint8_t>(second)};
    AppendU32(bytes, start);
    AppendU32(bytes, end);
    return bytes;
}

// One or two passes over the ring: a range whose end is not above its start
// runs to the recorder's end and on from the data start.
struct Pass {
    std::uint32_t start;
    std::uint32_t end;
};
// For example, with the recorder ending at 1000 and the data starting at 100, start 900 and end
// 300 give [900,1000) and [100,300). End equal to start gives the whole ring in two passes. A
// start at or past the recorder end drops the first pass, and an end at or below the data start
// drops the second.
std::vector<Pass> RangePasses(std::uint32_t start, std::uint32_t end, std::uint32_t recorderBytes) {
    if (end > start)
        return {{start, end}};
    std::vector<Pass> passes;
    if (recorderBytes > start)
        passes.push_back({start, recorderBytes});
    if (end > rec::kDataStart)
        passes.push_back({rec::kDataStart, end});
    return passes;
}

// Rounds up: CeilDiv(10, 4) is 3, CeilDiv(8, 4) is 2 and a zero value gives 0; step must not be
// zero.
std::uint32_t CeilDiv(std::uint32_t value, std::uint32_t step) {
    return value / step + (value % step != 0 ? 1 : 0);
}

std::string StripLeadingReturn(const std::string& text) {
    return !text.empty() && text.front() == '\r' ? text.substr(1) : text;
}

} // namespace

// ---- Free helpers ------------------------------------------------------------

namespace rd {

// Adds the 16-bit words from offset 0 up to, but not including, the checksum field, wrapping
// modulo 65536, then applies the fixed XOR value.
std::uint16_t FatChecksum(std::span<const std::uint8_t> fat) {
    std::uint16_t sum = 0;
    for (std::size_t offset = 0; offset < recorder::kFatChecksumOffset; offset += 2)
        sum = static_cast<std::uint16_t>(sum + U16At(fat, offset));
    return static_cast<std::uint16_t>(sum ^ recorder::kFatChecksumXor);
}

bool FatChecksumMatches(std::span<const std::uint8_t> fat) {
    // A table shorter than kFatBytes fails here rather than being summed past its end.
    return fat.size() >= recorder::kFatBytes &&
           FatChecksum(fat) == U16At(fat, recorder::kFatChecksumOffset);
}

// An index past the table or a truncated buffer yields a default-constructed entry.
FatEntry FatEntryAt(std::span<const std::uint8_t> fat, std::size_t index) {
    FatEntry entry;
    const std::size_t base = index * recorder::kFatEntryBytes;
    if (index >= recorder::kFatEntries || base + recorder::kFatEntryBytes > fat.size())
        return entry;
    entry.name = FieldText(fat, base + recorder::kEntryNameOffset, recorder::kEntryNameBytes);
    entry.flags = U8At(fat, base + recorder::kEntryFlagsOffset);
    entry.start = U32At(fat, base + recorder::kEntryStartOffset);
    entry.end = U32At(fat, base + recorder::kEntryEndOffset);
    return entry;
}

// Walks from the highest FAT slot down to 0, newest file first. It stops at the first file whose
// data the ring has partly overwritten, moving that file's start to where the newest data ends.
// Entries below the stop stay default in walk.entries and are not counted.
FatWalk WalkFat(std::span<const std::uint8_t> fat, bool includeUnchanged,
                std::uint32_t recorderBytes) {
    FatWalk walk;
    bool haveMark = false;
    std::uint32_t ringMark = 0; // end of the newest data written
    // Set once a newer wrapped file's start lies above the mark; from then on an older file
    // starting at or below the mark has been reached by newer data.
    bool ringWrapped = false;
    for (int index = recorder::kLastFatIndex; index >= 0; --index) {
        FatEntry entry = FatEntryAt(fat, static_cast<std::size_t>(index));
        if (!entry.InUse())
            continue;
        // The first in-use entry met is the highest-numbered one, so filesInUse becomes its index
        // plus one.
        if (walk.filesInUse == 0) {
            walk.filesInUse = index + 1;
            walk.lastUsedFlags = entry.flags;
        }
        // End at start is a file that stored nothing, unless it has wrapped:
        // then it holds the whole ring.
        if (!includeUnchanged && entry.end == entry.start && !entry.Wrapped())
            continue;
        // The newest counted entry's end sets the mark; with includeUnchanged that can be an entry
        // that stored nothing.
        if (!haveMark) {
            ringMark = entry.end;
            haveMark = true;
        }
        // The oldest surviving file starts where the newest data ends.
        const std::uint32_t survivingStart =
            ringMark >= recorderBytes ? recorder::kDataStart : ringMark;
        const bool wrapped = (entry.flags & recorder::kFlagWrapped) != 0;
        const bool overwritten = (entry.flags & recorder::kFlagOverwritten) != 0;
        bool stop = false;
        // Wrapped and overwritten always ends the walk. Wrapped alone ends it when the mark has
        // reached the file's start, and otherwise records that the ring wrapped behind it. An
        // unwrapped file ends it only after such a wrap. Example: mark 500, a newer wrapped file
        // starting at 800 sets ringWrapped; an older file starting at 300 stops the walk and gets
        // start 500.
        if (wrapped && overwritten) {
            stop = true;
        } else if (wrapped) {
            if (ringMark >= entry.start)
                stop = true;
            else
                ringWrapped = true;
        } else if (ringWrapped && ringMark >= entry.start) {
            stop = true;
        }
        // The stopping entry is still stored and counted, with its start moved to the surviving
        // part.
        if (stop)
            entry.start = survivingStart;
        walk.entries[static_cast<std::size_t>(index)] = entry;
        ++walk.counted;
        if (stop)
            break;
    }
    return walk;
}

std::uint32_t RecorderFileBytes(const FatEntry& entry, std::uint32_t recorderBytes) {
    // The ring is the data area, recorderBytes minus kDataStart. Example: recorder end 1000, data
    // start 100, start 900, end 300 gives 300 - 900 = -600, plus 900 = 300 bytes. Equal ends count
    // as the whole ring only when the entry is wrapped, and the result is clamped to 32 bits.
    const std::int64_t ring =
        static_cast<std::int64_t>(recorderBytes) - static_cast<std::int64_t>(recorder::kDataStart);
    std::int64_t bytes = static_cast<std::int64_t>(entry.end) - entry.start;
    if (bytes < 0 || (bytes == 0 && entry.Wrapped()))
        bytes += ring;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(bytes, 0, UINT32_MAX));
}

std::uint32_t RecorderAddressAt(const FatEntry& entry, std::uint32_t offset,
                                std::uint32_t recorderBytes, bool endOfRange) {
    // Maps a byte offset within the file to a recorder address, wrapping once from the recorder
    // end to the data start. With start 900, recorder end 1000 and data start 100, offset 150 maps
    // to 150. Offset 100 maps to 100 as a start but to 1000 as an end, so a range ending at the
    // recorder end keeps end above start and RangePasses does not treat it as a wrap.
    const std::uint64_t address = static_cast<std::uint64_t>(entry.start) + offset;
    if (address < recorderBytes || (endOfRange && address == recorderBytes))
        return static_cast<std::uint32_t>(address);
    return static_cast<std::uint32_t>(recorder::kDataStart + (address - recorderBytes));
}

std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> bytes) {
    // CRC-16 with polynomial 0x1021, initial value zero, most significant bit first and no final
    // XOR; empty input gives 0.
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::uint32_t DownloadPartBytes(std::uint64_t requestedBytes) {
    // Caps the request at 32 bits, rounds it down to a multiple of kPartAlignBytes and never goes
    // below one alignment unit, so zero or any smaller request gives exactly one unit.
    const std::uint64_t capped = std::min<std::uint64_t>(requestedBytes, UINT32_MAX);
    const std::uint64_t aligned = capped - capped % recorder::kPartAlignBytes;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(aligned, recorder::kPartAlignBytes));
}

int DownloadPartCount(std::uint32_t fileBytes, std::uint32_t partBytes) {
    // A zero-byte file or a zero part size still counts as one part; a 2500-byte file in 1000-byte
    // parts gives 3.
    if (partBytes == 0 || fileBytes == 0)
        return 1;
    return static_cast<int>(CeilDiv(fileBytes, partBytes));
}

std::string DownloadPartPath(const std::string& path, int part) {
    // Puts "_N" before the extension of the last path component, with '/' as the only separator.
    // Examples: "dir/data.bin" and 2 give "dir/data_2.bin"; "dir.v1/data" gives "dir.v1/data_2";
    // ".bin" gives ".bin_2", since a dot that starts the name is not taken as an extension.
    const std::string suffix = "_" + std::to_string(part);
    const std::size_t nameStart =
        path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1;
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= nameStart)
        return path + suffix;
    return path.substr(0, dot) + suffix + path.substr(dot);
}

void SetDownloadMarks(std::span<std::uint8_t> userConfig, bool crcChecked) {
    const std::size_t offset = user_offset::kDownloadMarkWord;
    // A record shorter than kUserConfigBytes, such as the empty user record of a file whose
    // configuration was never read, is left untouched.
    if (userConfig.size() < kUserConfigBytes)
        return;
    std::uint16_t marks = LoadU16(userConfig.data() + offset);
    marks |= recorder::kMarkDownloaded;
    if (crcChecked)
        marks |= recorder::kMarkCrcChecked;
    StoreU16(userConfig.data() + offset, marks);
    // SealFrame runs after the mark word changes, so the record the download carries includes the
    // new marks.
    SealFrame(userConfig);
}

} // namespace rd

// ---- File table ----------------------------------------------------------------

std::uint32_t CPdComm::RecorderBytes() const {
    // Capped at 32 bits because every recorder address in this code is a uint32_t.
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(m_conf.GetRecorderSizeBytes(), UINT32_MAX));
}

// Failures return one less than FailCommand's value; FreeSpace treats a negative result as
// failure.
int CPdComm::ReadFAT(bool includeUnchanged, int& filesInUse) {
    TransactionScope scope(*this);
    ClearLastMessage();
    constexpr const char* kLabel = " (ReadFAT)";
    if (!CommandOrRetrieval(m_state))
        return FailCommand(kLabel, kNotInCommandMode, rd::msg::kNotInCommandMode) - 1;
    ReaderPause pause(*this);
    if (!SendCommand(false, 0, {rd::CommandWord('R', 'F')}))
        return FailCommand(kLabel, "", rd::msg::kCommandFailed) - 1;
    std::vector<std::uint8_t> fat(rec::kFatBytes);
    // The FAT is followed by an acknowledge. The input is purged whether or not the read worked,
    // so stray bytes are not taken as the next reply.
    const bool received = ReadExact(fat.data(), rec::kFatBytes) && ReadAck();
    PurgeInput();
    if (!received)
        return FailCommand(kLabel, kAckNotReceived, rd::msg::kAcknowledgeNotReceived) - 1;
    if (!rd::FatChecksumMatches(fat))
        return FailCommand(kLabel, kChecksumError, rd::msg::kChecksumError) - 1;

    const rd::FatWalk walk = rd::WalkFat(fat, includeUnchanged, RecorderBytes());
    // What was read of a file stays valid while its entry is unchanged.
    for (std::size_t i = 0; i < rec::kFatEntries; ++i) {
        const rd::FatEntry& was = m_fatEntries[i];
        const rd::FatEntry& now = walk.entries[i];
        // Clearing the cached file drops its configuration, display name and first-record time, so
        // BuildFileList and DownloadFile read them again for the changed entry.
        if (was.name != now.name || was.flags != now.flags || was.start != now.start ||
            was.end != now.end)
            m_files[i] = {};
    }
    m_fatEntries = walk.entries;
    m_filesInUse = walk.filesInUse;
    filesInUse = walk.filesInUse;
    m_lastUsedFlags = walk.lastUsedFlags;
    // Returns the number of entries the walk kept, not the number of slots in use.
    return walk.counted;
}

// Returns -1 when the FAT read fails. Returns 0 when the last FAT slot is taken or the newest used
// file has wrapped. Otherwise it returns the bytes from the highest end in use to the recorder
// end; with a recorder of 1000 bytes and a highest end of 700, that is 300.
std::int64_t CPdComm::FreeSpace(int& filesInUse) {
    TransactionScope scope(*this);
    const int counted = ReadFAT(false, filesInUse);
    if (counted < 0)
        return -1;
    if (filesInUse > rec::kLastFatIndex || (m_lastUsedFlags & rec::kFlagWrapped) != 0)
        return 0;
    const std::int64_t recorderBytes = RecorderBytes();
    // An empty recorder offers its whole data area: the bytes before the
    // data start hold the FAT and never take files.
    if (counted == 0)
        return std::max<std::int64_t>(0, recorderBytes - rec::kDataStart);
    std::uint32_t largestEnd = rec::kDataStart;
    for (const auto& entry : m_fatEntries)
        if (entry.InUse())
            largestEnd = std::max(largestEnd, entry.end);
    return std::max<std::int64_t>(0, recorderBytes - largestEnd);
}

// ---- File configurations and the list ------------------------------------------

int CPdComm::ReadFileConfig(int index) {
    // Returns 1 on success and 0 for a bad index; otherwise it returns FailCommand's value.
    TransactionScope scope(*this);
    ClearLastMessage();
    if (index < 0 || index > rec::kLastFatIndex) {
        SetLastMessage(kInvalidFatIndex, rd::msg::kInvalidFatIndex);
        ShowLastMessage();
        return 0;
    }
    if (!CommandOrRetrieval(m_state))
        return FailCommand(" (ReadFileConfig-Start)", kNotInCommandMode,
                           rd::msg::kNotInCommandMode);
    ReaderPause pause(*this);
    // Purges the input before reporting a failure during the reply, so the rest of a broken reply
    // is not read as the next answer. The checksum failures below come after the purge and call
    // FailCommand directly.
    auto fail = [&](const char* label, const char* reason, int id) {
        PurgeInput();
        return FailCommand(label, reason, id);
    };
    if (!SendCommand(false, 0, {rd::CommandWord('F', 'C'), static_cast<std::uint16_t>(index)}))
        return fail(" (ReadFileConfig-Start)", "", rd::msg::kCommandFailed);

    std::vector<std::uint8_t> base(kFileConfigBaseBytes);
    // The first record's header is checked before the rest is read: sync byte, hardware
    // configuration id, and a size word equal to that record's length in 16-bit words.
    const bool headerOk =
        ReadExact(base.data(), rd::kFrameHeaderBytes) &&
        base[rd::kFrameSyncOffset] == rd::kRecordSync &&
        base[rd::kFrameIdOffset] == rd::kHardwareConfigId &&
        rd::LoadU16(&base[rd::kFrameSizeWordsOffset]) == rd::kHardwareConfigBytes / 2;
    if (!headerOk)
        return fail(" (ReadFileConfig-Sync/Id)", kInvalidDataHeader, rd::msg::kInvalidDataHeader);
    if (!ReadExact(base.data() + rd::kFrameHeaderBytes,
                   static_cast<std::uint32_t>(base.size() - rd::kFrameHeaderBytes)))
        return fail(" (ReadFileConfig-Prod/Head/User)", "", rd::msg::kCommandFailed);

    std::uint8_t next[2] = {};
    // The two bytes after the base records choose the format. A sync byte plus the VyrProd id
    // starts the extension, which is followed by its own acknowledge; two ACK bytes end a plain
    // reply; anything else fails.
    if (!ReadExact(next, 2))
        return fail(" (ReadFileConfig-End)", kAckNotReceived, rd::msg::kAcknowledgeNotReceived);
    std::vector<std::uint8_t> extension;
    if (next[0] == rd::kRecordSync && next[1] == rd::kVyrProdConfigId) {
        extension.resize(kFileConfigExtensionBytes);
        extension[0] = next[0];
        extension[1] = next[1];
        if (!ReadExact(extension.data() + 2, static_cast<std::uint32_t>(extension.size() - 2)))
            return fail(" (ReadFileConfig-VyrProd/Discharge-1)", "", rd::msg::kCommandFailed);
        if (!ReadAck())
            return fail(" (ReadFileConfig-VyrProd/Discharge-2)", "",
                        rd::msg::kAcknowledgeNotReceived);
    } else if (next[0] != kAck || next[1] != kAck) {
        return fail(" (ReadFileConfig-End)", kAckNotReceived, rd::msg::kAcknowledgeNotReceived);
    }
    PurgeInput();

    const std::span<const std::uint8_t> all(base);
    const auto hardware = all.subspan(0, rd::kHardwareConfigBytes);
    const auto head = all.subspan(rd::kHardwareConfigBytes, rd::kHeadConfigBytes);
    const auto user =
        all.subspan(rd::kHardwareConfigBytes + rd::kHeadConfigBytes, rd::kUserConfigBytes);
    // Each of the three base records carries its own checksum and is checked in order, so the
    // label names the first bad one.
    if (!rd::FrameChecksumMatches(hardware))
        return FailCommand(" (ReadFileConfig-Prod)", kChecksumError, rd::msg::kChecksumError);
    if (!rd::FrameChecksumMatches(head))
        return FailCommand(" (ReadFileConfig-Head)", kChecksumError, rd::msg::kChecksumError);
    if (!rd::FrameChecksumMatches(user))
        return FailCommand(" (ReadFileConfig-User)", kChecksumError, rd::msg::kChecksumError);
    std::span<const std::uint8_t> vyrProd;
    std::span<const std::uint8_t> discharge;
    // The VyrProd checksum is always checked. The discharge record is checked only when the user
    // record's mode flags have the discharge bit; otherwise its bytes are kept unchecked.
    if (!extension.empty()) {
        vyrProd = std::span<const std::uint8_t>(extension).subspan(0, rd::kVyrProdConfigBytes);
        discharge = std::span<const std::uint8_t>(extension).subspan(rd::kVyrProdConfigBytes);
        if (!rd::FrameChecksumMatches(vyrProd))
            return FailCommand(" (ReadFileConfig-VyrProd)", kChecksumError,
                               rd::msg::kChecksumError);
        const bool dischargeOn =
            (rd::U16At(user, rd::user_offset::kModeFlags) & rd::kModeDischargeBit) != 0;
        if (dischargeOn && !rd::FrameChecksumMatches(discharge))
            return FailCommand(" (ReadFileConfig-Discharge)", kChecksumError,
                               rd::msg::kChecksumError);
    }

    // The cache is overwritten only after every check passes, so a failed read leaves what was
    // there. Without an extension, vyrProd and discharge become empty.
    RecorderFile& file = m_files[static_cast<std::size_t>(index)];
    file.hardware.assign(hardware.begin(), hardware.end());
    file.head.assign(head.begin(), head.end());
    file.user.assign(user.begin(), user.end());
    file.vyrProd.assign(vyrProd.begin(), vyrProd.end());
    file.discharge.assign(discharge.begin(), discharge.end());
    file.configRead = true;
    return 1;
}

int CPdComm::FileInfo(int index, std::string& name, std::uint32_t& sizeBytes, std::string& comment,
                      rd::BcdClock& firstRecordTime) {
    // Reads only cached state. The name and first-record time come from the last BuildFileList,
    // the comment from the cached user record (empty when unread), and the size from the FAT entry
    // of the last ReadFAT. No message is cleared on success.
    if (index < 0 || index > rec::kLastFatIndex) {
        SetLastMessage(kInvalidFatIndex, rd::msg::kInvalidFatIndex);
        return 0;
    }
    const RecorderFile& file = m_files[static_cast<std::size_t>(index)];
    name = file.displayName;
    sizeBytes =
        rd::RecorderFileBytes(m_fatEntries[static_cast<std::size_t>(index)], RecorderBytes());
    comment = FieldText(file.user, rd::user_offset::kComment, rec::kCommentChars);
    firstRecordTime = file.firstRecordTime;
    return 1;
}

int CPdComm::BuildFileList(bool readFirstRecords, bool includeUnchanged) {
    TransactionScope scope(*this);
    // A new listing asks the firmware again whether it has the CRC read.
    m_crcReadAvailable = -1;
    int filesInUse = 0;
    const int counted = ReadFAT(includeUnchanged, filesInUse);
    // A failed FAT read or zero counted files returns before any configuration is read.
    if (counted <= 0)
        return counted;

    // Files of one deployment name (any case) are numbered in FAT order.
    struct NameGroup {
        std::string key;
        std::string shownName;
        int count = 0;
    };
    std::vector<NameGroup> groups;
    int listed = 0;
    // Goes upward in FAT order so group numbers follow it. The skip rule matches WalkFat's for
    // files that stored nothing. ReadFileConfig's result is not checked, so a file whose
    // configuration fails is still named and listed.
    for (int index = 0; index <= rec::kLastFatIndex; ++index) {
        const rd::FatEntry& entry = m_fatEntries[static_cast<std::size_t>(index)];
        if (!entry.InUse() || (!includeUnchanged && !entry.Wrapped() && entry.end == entry.start))
            continue;
        ReadFileConfig(index);
        const std::string key = Lower(entry.name);
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const NameGroup& g) { return g.key == key; });
        if (group == groups.end())
            group = groups.insert(groups.end(), NameGroup{key, entry.name, 0});
        ++group->count;
        char shown[32];
        // %2.2d pads the count to at least two digits; snprintf cuts the name to 31 characters.
        std::snprintf(shown, sizeof shown, "%s%2.2d", group->shownName.c_str(), group->count);
        RecorderFile& file = m_files[static_cast<std::size_t>(index)];
        file.displayName = shown;
        // A failed first-record read ends the listing early. That file already has its display
        // name but is not included in the returned count.
        if (readFirstRecords && !FindFirstRecordTime(index))
            return listed;
        ++listed;
    }
    return listed;
}

bool CPdComm::FindFirstRecordTime(int index) {
    RecorderFile& file = m_files[static_cast<std::size_t>(index)];
    const rd::FatEntry& entry = m_fatEntries[static_cast<std::size_t>(index)];
    // Reads at most kFirstRecordSearchBytes from the file start, limited to the file length and to
    // the bytes before the recorder end so the read never wraps. Returns false only when that read
    // fails; finding no record leaves firstRecordTime as it was.
    const std::uint32_t recorderBytes = RecorderBytes();
    std::uint32_t bytes =
        std::min(rec::kFirstRecordSearchBytes, rd::RecorderFileBytes(entry, recorderBytes));
    if (entry.start < recorderBytes)
        bytes = std::min(bytes, recorderBytes - entry.start);
    else
        bytes = 0;
    // No data, or no user record to supply beam and cell counts, counts as success with no time
    // found.
    if (bytes == 0 || file.user.empty())
        return true;

    std::vector<std::uint8_t> head;
    std::uint32_t next = 0;
    const rd::RangeSink keep = [&](std::span<const std::uint8_t> data) {
        head.insert(head.end(), data.begin(), data.end());
        return true;
    };
    // CRC checking is requested. The progress window is left open because BuildFileList calls this
    // once per file.
    if (!ReadRange(entry.start, entry.start + bytes, next, keep, true, false))
        return false;

    // The beam count is capped at kMaxBeams; the cell count is taken as stored.
    const int beams =
        std::min<int>(rd::U16At(file.user, rd::user_offset::kBeamCount), rd::kMaxBeams);
    const int cells = rd::U16At(file.user, rd::user_offset::kCellCount);
    const std::uint8_t ids[] = {rd::record_id::kVelocityProfile, rd::record_id::kDiagnostics};
    const std::span<const std::uint8_t> data(head);
    constexpr std::size_t kLastHeaderOffset = rec::kFirstRecordSearchBytes - 5; // 1019
    for (std::size_t offset = 0; offset <= kLastHeaderOffset; ++offset) {
        // Stops once this offset's clock would run past the bytes read, so short files are scanned
        // only as far as they have data.
        if (offset + rd::kRecordClockOffset + rd::kRecordClockBytes > data.size())
            break;
        if (data[offset] != rd::kRecordSync)
            continue;
        const std::uint8_t id = data[offset + rd::kRecordIdOffset];
        if (std::find(std::begin(ids), std::end(ids), id) == std::end(ids))
            continue;
        // The size-word check skips sync and id bytes that merely occur inside data; only a header
        // whose size matches the length expected from the stored beam and cell counts is accepted.
        const int words = rd::RecordLengthBytes(id, beams, cells) / 2;
        if (rd::U16At(data, offset + rd::kRecordSizeWordsOffset) != words)
            continue;
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset + rd::kRecordClockOffset),
                    rd::kRecordClockBytes, file.firstRecordTime.begin());
        break;
    }
    return true;
}

// ---- Block reads -------------------------------------------------------------------

int CPdComm::ProbeCrcRead() {
    // Sends a DC read of the first two data bytes. The reply it accepts is an acknowledge, two
    // data bytes, two CRC bytes and another acknowledge. Returns 1 or 0; the pause and purge
    // happen either way.
    TransactionScope scope(*this);
    ReaderPause pause(*this);
    PurgeInput();
    const auto command = RangeCommand('D', 'C', rec::kDataStart, rec::kDataStart + 2);
    std::uint32_t written = 0;
    bool ok = Write(command.data(), static_cast<std::uint32_t>(command.size()), written) &&
              written == command.size();
    std::uint8_t dataAndCrc[4] = {};
    ok = ok && ReadAck() && ReadExact(dataAndCrc, sizeof dataAndCrc) && ReadAck();
    // Let a firmware that did not know the command finish whatever it sends.
    rd::SleepMs(kProbePauseMs);
    PurgeInput();
    return ok ? 1 : 0;
}

void CPdComm::OpenRetrievalProgress(int steps) {
    // Without an owner, nothing is shown. An existing window is reused, with its title, text,
    // range and position reset.
    if (!m_owner)
        return;
    if (!m_progress)
        m_progress = m_owner->OpenProgress(kProgressTitle, steps, true);
    m_progress->SetTitle(kProgressTitle);
    m_progress->SetText(kProgressText);
    m_progress->SetRange(steps);
    m_progress->SetPos(0);
}

bool CPdComm::RetrievalCancelRequested() {
    // Asks the owner only while a progress window exists; a yes is kept in m_retrievalCancelled.
    if (!m_progress || !m_owner || !m_owner->ConfirmCancel(*m_progress))
        return false;
    m_retrievalCancelled = true;
    return true;
}

int CPdComm::ReadRange(std::uint32_t start, std::uint32_t end, std::uint32_t& nextAddress,
                       const rd::RangeSink& destination, bool checkCrc, bool closeProgressAtEnd,
                       std::uint32_t blockBytes) {
    // Probes once for CRC support while m_crcReadAvailable is -1, then uses the CRC or the plain
    // read. nextAddress starts at start and follows the end of the data delivered so far. The
    // block size is raised to at least 2.
    TransactionScope scope(*this);
    ClearLastMessage();
    nextAddress = start;
    if (!CommandOrRetrieval(m_state)) {
        CloseProgress();
        return FailCommand(" (ReadRange)", kNotInCommandMode, rd::msg::kNotInCommandMode);
    }
    ReaderPause pause(*this);
    if (m_crcReadAvailable < 0)
        m_crcReadAvailable = ProbeCrcRead();
    const int result = m_crcReadAvailable
                           ? ReadRangeCrc(start, end, nextAddress, destination, checkCrc,
                                          std::max<std::uint32_t>(blockBytes, 2))
                           : ReadRangePlain(start, end, nextAddress, destination);
    // Failure always closes the progress window; success closes it only when asked, so the parts
    // of a split download share one window.
    if (closeProgressAtEnd || !result)
        CloseProgress();
    return result;
}

bool CPdComm::ReadBlockAttempt(std::uint32_t address, std::uint32_t blockEnd, bool checkCrc,
                               std::vector<std::uint8_t>& data, std::string& reason, int& reasonId,
                               bool& writeFailed) {
    // One DC round: command, acknowledge, the block followed by its two CRC bytes, then an
    // acknowledge. The CRC bytes are always read and removed; they are compared only when checkCrc
    // is set. A write failure is flagged so the caller does not retry it.
    PurgeInput();
    const auto command = RangeCommand('D', 'C', address, blockEnd);
    std::uint32_t written = 0;
    if (!Write(command.data(), static_cast<std::uint32_t>(command.size()), written) ||
        written != command.size()) {
        reason = kUnableToWriteBuffer;
        reasonId = rd::msg::kUnableToWriteBuffer;
        writeFailed = true;
        return false;
    }
    auto readError = [&](const char* text, int id) {
        reason = text;
        reasonId = id;
        ++m_downloadReadErrors;
        return false;
    };
    if (!ReadAck())
        return readError(kAckNotReceived, rd::msg::kAcknowledgeNotReceived);
    // Example: address 1000 and blockEnd 1512 ask for 512 data bytes plus 2 CRC bytes, 514 in all.
    const std::uint32_t length = blockEnd - address;
    data.resize(length + 2);
    std::uint32_t got = 0;
    if (!Read(data.data(), length + 2, got)) {
        ++m_readErrors;
        return readError(kUnableToReadBuffer, rd::msg::kUnableToReadBuffer);
    }
    if (got != length + 2)
        return readError(kDataReadFailed, rd::msg::kDataReadFailed);
    if (!ReadAck())
        return readError(kAckNotReceived, rd::msg::kAcknowledgeNotReceived);
    const std::uint16_t sentCrc = rd::LoadU16(data.data() + length);
    data.resize(length);
    if (checkCrc && rd::Crc16Xmodem(data) != sentCrc) {
        reason = kCrcDiffers;
        reasonId = rd::msg::kCrcChecksumDiffers;
        ++m_downloadCrcErrors;
        ++m_crcErrors;
        return false;
    }
    return true;
}

int CPdComm::ReadRangeCrc(std::uint32_t start, std::uint32_t end, std::uint32_t& nextAddress,
                          const rd::RangeSink& destination, bool checkCrc,
                          std::uint32_t blockBytes) {
    // Blocks are counted over all passes to size the progress bar, which opens only for more than
    // one block. Each block gets up to kBlockAttempts tries with a pause between them. The
    // destination receives a block only after it passes.
    m_downloadReadErrors = 0;
    m_downloadCrcErrors = 0;
    m_retrievalCancelled = false;
    const std::vector<Pass> passes = RangePasses(start, end, RecorderBytes());
    std::uint32_t blocks = 0;
    for (const Pass& pass : passes)
        blocks += CeilDiv(pass.end - pass.start, blockBytes);
    if (blocks > 1)
        OpenRetrievalProgress(static_cast<int>(blocks));

    auto fail = [&](const std::string& text, int id) {
        SetLastMessage(text, id);
        return 0;
    };
    std::vector<std::uint8_t> data;
    for (std::size_t p = 0; p < passes.size(); ++p) {
        // The second pass starts at the data start, so nextAddress moves there before that pass
        // delivers anything.
        if (p > 0)
            nextAddress = passes[p].start;
        for (std::uint32_t address = passes[p].start; address < passes[p].end;) {
            if (RetrievalCancelRequested()) {
                SendBreak();
                return fail(kCancelled, rd::msg::kRetrievalCancelled);
            }
            // The sum is formed in 64 bits so an address near the top of 32 bits does not wrap.
            // Example: address 1000, block 4096 and pass end 3000 give blockEnd 3000.
            const std::uint32_t blockEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                static_cast<std::uint64_t>(address) + blockBytes, passes[p].end));
            std::string reason;
            int reasonId = 0;
            bool ok = false;
            for (int attempt = 0; attempt < rec::kBlockAttempts && !ok; ++attempt) {
                bool writeFailed = false;
                ok = ReadBlockAttempt(address, blockEnd, checkCrc, data, reason, reasonId,
                                      writeFailed);
                if (ok)
                    break;
                if (writeFailed)
                    return fail(reason, reasonId);
                char text[48];
                // The attempt number shown counts from 0, followed by the reason the attempt
                // failed.
                std::snprintf(text, sizeof text, "Reading data... (%d)\rWarning: ", attempt);
                ProgressText(text + reason);
                CountRetry();
                rd::SleepMs(kRetryPauseMs);
            }
            if (!ok)
                return fail(reason, reasonId);
            if (!destination(data))
                return fail(kUnableToWriteFile, rd::msg::kUnableToWriteDataFile);
            address = blockEnd;
            nextAddress = blockEnd;
            if (m_progress)
                m_progress->Step();
        }
    }
    return 1;
}

int CPdComm::ReadRangePlain(std::uint32_t start, std::uint32_t end, std::uint32_t& nextAddress,
                            const rd::RangeSink& destination) {
    // The RD read has no CRC and no retry. Each command covers up to kPlainCommandBytes between
    // two acknowledges, and its data is read in pieces of up to kPlainPieceBytes.
    m_downloadReadErrors = 0;
    m_downloadCrcErrors = 0;
    m_retrievalCancelled = false;
    // The plain read starts on a 1 KB boundary; what comes before the
    // requested start is dropped.
    const std::uint32_t alignedStart = start - start % rec::kPlainAlignBytes;
    // Example: start 3000 rounds down to 2048 on a 1024-byte boundary, and 952 leading bytes are
    // dropped.
    std::uint32_t dropBytes = start - alignedStart;
    const std::vector<Pass> passes = RangePasses(alignedStart, end, RecorderBytes());
    std::uint32_t pieces = 0;
    for (const Pass& pass : passes)
        pieces += CeilDiv(pass.end - pass.start, rec::kPlainPieceBytes);
    if (pieces > 1)
        OpenRetrievalProgress(static_cast<int>(pieces));

    auto fail = [&](const std::string& text, int id) {
        SetLastMessage(text, id);
        return 0;
    };
    std::vector<std::uint8_t> piece(rec::kPlainPieceBytes);
    for (std::size_t p = 0; p < passes.size(); ++p) {
        if (p > 0)
            nextAddress = passes[p].start;
        for (std::uint32_t address = passes[p].start; address < passes[p].end;) {
            const std::uint32_t commandEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                static_cast<std::uint64_t>(address) + rec::kPlainCommandBytes, passes[p].end));
            PurgeInput();
            const auto command = RangeCommand('R', 'D', address, commandEnd);
            std::uint32_t written = 0;
            if (!Write(command.data(), static_cast<std::uint32_t>(command.size()), written) ||
                written != command.size())
                return fail(kUnableToWriteBuffer, rd::msg::kUnableToWriteBuffer);
            if (!ReadAck()) {
                ++m_downloadReadErrors;
                return fail(kAckNotReceived, rd::msg::kAcknowledgeNotReceived);
            }
            while (address < commandEnd) {
                const std::uint32_t pieceBytes =
                    std::min(rec::kPlainPieceBytes, commandEnd - address);
                std::uint32_t have = 0;
                // A read may return fewer bytes than asked, so the loop fills the piece. A read of
                // zero bytes fails instead of looping forever.
                while (have < pieceBytes) {
                    std::uint32_t got = 0;
                    if (!Read(piece.data() + have, pieceBytes - have, got)) {
                        ++m_readErrors;
                        ++m_downloadReadErrors;
                        return fail(kUnableToReadBuffer, rd::msg::kUnableToReadBuffer);
                    }
                    if (got == 0) {
                        ++m_downloadReadErrors;
                        return fail(kDataReadFailed, rd::msg::kDataReadFailed);
                    }
                    have += got;
                }
                // Dropped bytes come only from the first pieces; a piece that is dropped entirely
                // delivers nothing.
                const std::uint32_t skip = std::min(dropBytes, pieceBytes);
                dropBytes -= skip;
                if (skip < pieceBytes && !destination(std::span<const std::uint8_t>(piece).subspan(
                                             skip, pieceBytes - skip)))
                    return fail(kUnableToWriteFile, rd::msg::kUnableToWriteDataFile);
                address += pieceBytes;
                // nextAddress is never reported below the requested start while the aligned
                // lead-in is skipped.
                nextAddress = std::max(address, start);
                if (m_progress)
                    m_progress->Step();
                // Cancellation is checked after each piece, while the CRC path checks before each
                // block.
                if (RetrievalCancelRequested()) {
                    SendBreak();
                    return fail(kCancelled, rd::msg::kRetrievalCancelled);
                }
            }
            if (!ReadAck()) {
                ++m_downloadReadErrors;
                return fail(kAckNotReceived, rd::msg::kAcknowledgeNotReceived);
            }
        }
    }
    return 1;
}

// ---- Download --------------------------------------------------------------------

std::vector<std::uint8_t> CPdComm::DownloadHeader(int index, bool checkCrc) const {
    // Joins the hardware, head and user records. The marks go into a copy of the user record, so
    // the cached one stays unmarked. An unread record contributes no bytes.
    const RecorderFile& file = m_files[static_cast<std::size_t>(index)];
    std::vector<std::uint8_t> header;
    header.reserve(rec::kHeaderBytes);
    header.insert(header.end(), file.hardware.begin(), file.hardware.end());
    header.insert(header.end(), file.head.begin(), file.head.end());
    std::vector<std::uint8_t> user = file.user;
    rd::SetDownloadMarks(user, checkCrc);
    header.insert(header.end(), user.begin(), user.end());
    return header;
}

int CPdComm::DownloadFile(int index, bool split, bool headerInEveryPart, std::uint32_t partBytes,
                          const std::string& path, bool checkCrc) {
    // Returns -1 for a bad index or any failure, 0 when the user declines to replace the first
    // part file, and otherwise the number of files written.
    TransactionScope scope(*this);
    ClearLastMessage();
    if (index < 0 || index > rec::kLastFatIndex ||
        !m_fatEntries[static_cast<std::size_t>(index)].InUse()) {
        SetLastMessage(kInvalidFatIndex, rd::msg::kInvalidFatIndex);
        return -1;
    }
    std::unique_ptr<CUiHost::WaitCursor> cursor;
    if (m_owner)
        cursor = std::make_unique<CUiHost::WaitCursor>(*m_owner);
    // The configuration is read only when it is not cached; ReadFAT clears the cache when the
    // entry changes.
    if (!m_files[static_cast<std::size_t>(index)].configRead && !ReadFileConfig(index))
        return -1;

    const rd::FatEntry& entry = m_fatEntries[static_cast<std::size_t>(index)];
    const std::uint32_t recorderBytes = RecorderBytes();
    const std::uint32_t fileBytes = rd::RecorderFileBytes(entry, recorderBytes);
    const std::uint32_t part = rd::DownloadPartBytes(partBytes);
    // Example: 2500 bytes with 1000-byte parts give 3 parts of 1000, 1000 and 500 bytes.
    const int parts = split ? rd::DownloadPartCount(fileBytes, part) : 1;
    // The header claims CRC-checked data only when the blocks really carry
    // CRCs: a firmware without the CRC read is asked before it is written.
    if (m_crcReadAvailable < 0 && fileBytes > 0) {
        ReaderPause pause(*this);
        m_crcReadAvailable = ProbeCrcRead();
    }
    const std::vector<std::uint8_t> header =
        DownloadHeader(index, checkCrc && m_crcReadAvailable == 1);
    const RecorderFile& file = m_files[static_cast<std::size_t>(index)];
    m_downloadReadErrors = 0;
    m_downloadCrcErrors = 0;
    m_retrievalCancelled = false;

    // A write failure keeps its own message. Other failures are wrapped under the
    // recorder-read-failed text, with their leading return removed.
    auto failRead = [&]() {
        CloseProgress();
        // A file that cannot be written is the disk's fault, not the line's.
        if (m_lastMessageId == rd::msg::kUnableToWriteDataFile)
            return -1;
        const std::string reason = StripLeadingReturn(m_lastMessage);
        SetLastMessage(reason.empty() ? kRecorderReadFailed
                                      : std::string(kRecorderReadFailed) + "\r" + reason,
                       rd::msg::kRecorderDataReadFailed);
        CloseProgress();
        return -1;
    };
    // Writes [offset, offset + bytes) of the file after `prefix` into path,
    // by way of path.partial: only a complete part takes the name, and a
    // failed or cancelled one leaves its bytes under the name that says so.
    auto writePart = [&](const std::string& partPath, std::span<const std::uint8_t> prefix,
                         std::uint32_t offset, std::uint32_t bytes, bool lastPart) {
        const std::string partialPath = rd::PartialPath(partPath);
        auto unableToWrite = [&](const std::string& where) {
            SetLastMessage(std::string(kUnableToWriteFile) + "\r" + where,
                           rd::msg::kUnableToWriteDataFile);
            return false;
        };
        std::ofstream out(partialPath, std::ios::binary | std::ios::trunc);
        if (!out)
            return unableToWrite(partialPath);
        out.write(reinterpret_cast<const char*>(prefix.data()),
                  static_cast<std::streamsize>(prefix.size()));
        const rd::RangeSink sink = [&](std::span<const std::uint8_t> data) {
            out.write(reinterpret_cast<const char*>(data.data()),
                      static_cast<std::streamsize>(data.size()));
            return static_cast<bool>(out);
        };
        // A failed prefix write shows in the stream state before any transfer starts, so no
        // recorder read is made.
        bool ok = static_cast<bool>(out);
        if (ok && bytes > 0) {
            // Offsets become ring addresses. The end uses endOfRange so a part ending exactly at
            // the recorder end is not taken as a wrap. A part of zero bytes gets only its prefix.
            const std::uint32_t from = rd::RecorderAddressAt(entry, offset, recorderBytes, false);
            const std::uint32_t to =
                rd::RecorderAddressAt(entry, offset + bytes, recorderBytes, true);
            std::uint32_t next = 0;
            // Only the last part closes the progress window.
            ok = ReadRange(from, to, next, sink, checkCrc, lastPart) != 0;
            // The sink failure reported by ReadRange names no file, so it is replaced with one
            // naming the part path.
            if (!ok && m_lastMessageId == rd::msg::kUnableToWriteDataFile)
                SetLastMessage(std::string(kUnableToWriteFile) + "\r" + partPath,
                               rd::msg::kUnableToWriteDataFile);
        }
        out.close();
        // close flushes buffered bytes and can fail, so the stream is checked again after it.
        if (ok && !out)
            return unableToWrite(partialPath);
        if (ok && !rd::CommitPartial(partPath))
            return unableToWrite(partPath);
        return ok;
    };

    if (parts > 1) {
        const std::string firstPath = rd::DownloadPartPath(path, 1);
        // Only the first part's name is checked for an existing file; a refusal returns 0 before
        // any transfer.
        if (m_showMessages && m_owner && std::filesystem::exists(firstPath) &&
            !m_owner->AskYesNo(firstPath + " already exists.\rDo you want to replace it?"))
            return 0;
        for (int k = 1; k <= parts; ++k) {
            const std::uint32_t offset = static_cast<std::uint32_t>(k - 1) * part;
            // Example: 1000-byte parts of a 2500-byte file give part 3 offset 2000 and min(1000,
            // 500) = 500 bytes.
            const std::uint32_t bytes = std::min(part, fileBytes - offset);
            const bool withHeader = k == 1 || headerInEveryPart;
            if (!writePart(rd::DownloadPartPath(path, k),
                           withHeader ? std::span<const std::uint8_t>(header)
                                      : std::span<const std::uint8_t>(),
                           offset, bytes, k == parts))
                return failRead();
        }
        CloseProgress();
        return parts;
    }

    // An unsplit download adds the VyrProd and discharge records after the header; split parts
    // carry only the header.
    std::vector<std::uint8_t> prefix = header;
    if (!file.vyrProd.empty()) {
        prefix.insert(prefix.end(), file.vyrProd.begin(), file.vyrProd.end());
        prefix.insert(prefix.end(), file.discharge.begin(), file.discharge.end());
    }
    // An empty file still gives a file holding just the prefix.
    if (!writePart(path, prefix, 0, fileBytes, true))
        return failRead();
    CloseProgress();
    return 1;
}
