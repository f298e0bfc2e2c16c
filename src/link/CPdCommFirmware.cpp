// Firmware upgrade through the instrument's boot loader: the image file's
// own check, entering the boot loader (BL + code and a break), the transfer
// in blocks of 4096 at the upgrade rate, the check of what arrived (the boot
// loader's CRC, else a read-back), the boot of the new image (BU + code), the
// reconnection at the configuration rate and the recorder format.

#include "link/CPdComm.h"
#include "link/CTickCount.h"
#include "link/FirmwareImage.h"
#include "platform/TickCount.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

constexpr const char* kCommandFailed = "Command failed!";
constexpr const char* kAckNotReceived = "\rAcknowledge not received.";
constexpr const char* kNotInCommandOrUpgradeMode =
    "\rInstrument not in command or firmware upgrade mode.";
constexpr const char* kUpgradeLabel = " (UpgradeFirmware)";
constexpr const char* kReadLabel = " (ReadFirmware)";
constexpr const char* kCrcDiffers = "CRC checksum differs!";
constexpr const char* kCancelled = "Firmware upgrade cancelled by user.";
constexpr const char* kConnectionAdvice =
    "\r\rPlease check the serial port connection.\rReducing the configuration baud rate and/or\r"
    "reducing the serial cable length may solve this problem.\rAlso, avoid reading from a slow "
    "storage medium,\rsuch as a floppy drive.";
constexpr const char* kInvalidFileAdvice = "\rInvalid or corrupted file.";

constexpr std::uint32_t kBootLowerExtraWaitMs = 4000;
constexpr std::uint32_t kBootBreakAckWaitMs = 10000;
constexpr std::uint32_t kFallbackBreakBaud = 300;
constexpr std::uint32_t kSettleMs = 1000;
// The line's own buffers hold this much of a block that Write has already
// handed over; the closing acknowledgement comes after it is on the wire.
constexpr std::size_t kBytesInFlightLimit = 32768;

// Milliseconds a serial line needs for a byte count, at 10 bit times per byte, rounded down and
// plus 1. A zero rate counts as 9600. Example: 4096 bytes at 115200 gives 40960000 / 115200 = 355,
// so the result is 356.
std::uint32_t LineTimeMs(std::size_t bytes, std::uint32_t baud) {
    const std::uint32_t rate = baud == 0 ? 9600 : baud;
    return static_cast<std::uint32_t>(bytes * 10000ull / rate) + 1;
}

} // namespace

// Returns false only when Read itself fails, and counts that error. When the budget runs out
// first, it still returns true with got below count, so callers must compare got with count. The
// clock is checked only after a read that leaves the buffer short, so a full read is never
// reported as late.
bool CPdComm::ReadWithin(std::uint8_t* out, std::uint32_t count, std::uint32_t budgetMs,
                         std::uint32_t& got) {
    got = 0;
    CTickCount stopwatch;
    while (got < count) {
        std::uint32_t n = 0;
        if (!Read(out + got, count - got, n)) {
            ++m_readErrors;
            return false;
        }
        got += n;
        if (got < count && stopwatch.Elapsed() > budgetMs)
            break;
    }
    return true;
}

// Reports a cancel only when there is a progress window and an owner, and the user confirms.
// Setting m_upgradeCancelled makes UpgradeFirmware's fail path skip the advice text and the
// message box.
bool CPdComm::UpgradeCancelRequested(CUiHost::Progress* progress) {
    if (!progress || !m_owner || !m_owner->ConfirmCancel(*progress))
        return false;
    m_upgradeCancelled = true;
    SetLastMessage(kCancelled, rd::msg::kCommandFailed);
    return true;
}

// The 4 code bytes go out as two little-endian words after the command. Example: {0x12, 0x34,
// 0x56, 0x78} becomes 0x3412 and 0x7856. A missing code stops before anything is written.
bool CPdComm::SendCode4(std::uint16_t command,
                        const std::optional<rd::InstrumentCodes::Code4>& code, const char* key,
                        std::uint32_t extraWaitMs) {
    if (!code) {
        SetLastMessage(std::string(kCommandFailed) + rd::UnusableCodeReason(key),
                       rd::msg::kCommandFailed);
        return false;
    }
    const auto& c = *code;
    return SendCommand(true, extraWaitMs,
                       {command, static_cast<std::uint16_t>(c[0] | (c[1] << 8)),
                        static_cast<std::uint16_t>(c[2] | (c[3] << 8))}) != 0;
}

// Valid only in the boot loader state. UpgradeFirmware reads a failure here before the transfer as
// a boot loader without a CRC, and then verifies by read-back instead.
int CPdComm::GetCRC(std::uint16_t& crc) {
    TransactionScope scope(*this);
    ClearLastMessage();
    if (m_state != kStateBootLoader)
        return FailCommand(" (GetCRC)", kNotInCommandOrUpgradeMode,
                           rd::msg::kNotInCommandOrUpgradeMode);
    if (!SendCommandReadWord(rd::CommandWord('C', 'R'), m_ackWaitMs, crc))
        return FailCommand(" (GetCRC)", kAckNotReceived, rd::msg::kAcknowledgeNotReceived);
    return 1;
}

// BL with its code, then the break that the boot loader answers.
int CPdComm::EnterBootLoader() {
    // Callers replace the message set by SendCode4 with one tagged BootLower. The reason text is
    // added only when the code itself is absent.
    if (!SendCode4(rd::CommandWord('B', 'L'), m_codes.bootLower, rd::InstrumentCodes::kBootLowerKey,
                   kBootLowerExtraWaitMs)) {
        const std::string reason = m_codes.bootLower
                                       ? std::string()
                                       : rd::UnusableCodeReason(rd::InstrumentCodes::kBootLowerKey);
        SetLastMessage(std::string(kCommandFailed) + " (BootLower)" + reason,
                       rd::msg::kCommandFailed);
        return 0;
    }
    const std::uint32_t savedAckWaitMs = m_ackWaitMs;
    // For the break, the acknowledgement wait is raised to 10 s. Every path below restores the
    // saved value, including the port failure.
    m_ackWaitMs = kBootBreakAckWaitMs;
    bool woke = SendBreak() != 0;
    if (!woke) {
        // If there is no answer at the current rate, the port drops to 300 baud and the break is
        // tried once more. On success the port is left at that rate.
        if (!SetBaudRate(kFallbackBreakBaud)) {
            m_ackWaitMs = savedAckWaitMs;
            SetLastMessage("Could not configure port.", rd::msg::kCouldNotConfigurePort);
            return 0;
        }
        CountRetry();
        woke = SendBreak() != 0;
    }
    m_ackWaitMs = savedAckWaitMs;
    if (!woke) {
        SetLastMessage(std::string(kCommandFailed) + " (SendBreak)" + kAckNotReceived,
                       rd::msg::kAcknowledgeNotReceived);
        return 0;
    }
    // The boot loader state is recorded only once a break has been answered.
    m_state = kStateBootLoader;
    return 1;
}

int CPdComm::TransmitImage(std::span<const std::uint8_t> image, CUiHost::Progress* progress) {
    const std::uint32_t baud = BaudRate() == 0 ? 9600 : BaudRate();
    PurgeInput();
    if (progress)
        progress->SetText("Transmitting file...");
    // Writes wait for a slow line: the time of a whole block at this rate.
    const std::uint32_t savedPerByteMs = WritePerByteTimeoutMs();
    const std::uint32_t savedConstantMs = WriteConstantTimeoutMs();
    // Example: at 9600 the per-byte floor is 20000 / 9600 + 1 = 3 ms, and at 115200 it is 1 ms.
    // Larger settings already in place are kept.
    SetWriteTimeouts(std::max<std::uint32_t>(savedPerByteMs, 20000 / baud + 1),
                     std::max<std::uint32_t>(savedConstantMs, 2000));
    // Each exit from the block loop restores the caller's timeouts before the closing
    // acknowledgement is awaited.
    auto restore = [&] { SetWriteTimeouts(savedPerByteMs, savedConstantMs); };

    std::size_t offset = 0;
    for (const std::size_t blockBytes : rd::firmware::TransferBlockSizes(image.size())) {
        // UG goes out once, ahead of the first block. The blocks follow at once, without an
        // acknowledgement in between.
        if (offset == 0 && !SendCommand(false, 0, {rd::CommandWord('U', 'G')})) {
            restore();
            SetLastMessage(std::string(kCommandFailed) + kUpgradeLabel, rd::msg::kCommandFailed);
            return 0;
        }
        std::uint32_t written = 0;
        if (!Write(image.data() + offset, static_cast<std::uint32_t>(blockBytes), written) ||
            written != blockBytes) {
            restore();
            SetLastMessage(std::string(kCommandFailed) + kUpgradeLabel, rd::msg::kCommandFailed);
            return 0;
        }
        offset += blockBytes;
        // The cancel prompt is offered between blocks, so a cancel leaves the instrument in its
        // boot loader with part of an image.
        if (UpgradeCancelRequested(progress)) {
            restore();
            return 0;
        }
        // Only full blocks advance the bar, which matches the step count the caller set from the
        // image size.
        if (progress && blockBytes == rd::firmware::kBlockBytes)
            progress->Step();
    }
    restore();
    std::uint8_t ack[2] = {};
    std::uint32_t got = 0;
    // Example: a 100000-byte image at 115200 counts 32768 bytes still in flight, which is 2845 ms
    // of line time. Added to m_ackWaitMs and 4000 ms, that sets the wait for ACK ACK.
    const std::uint32_t budgetMs =
        m_ackWaitMs + 4000 + LineTimeMs(std::min(image.size(), kBytesInFlightLimit), baud);
    if (!ReadWithin(ack, 2, budgetMs, got) || got != 2 || ack[0] != kAck || ack[1] != kAck) {
        SetLastMessage(std::string(kCommandFailed) + kUpgradeLabel + kAckNotReceived,
                       rd::msg::kAcknowledgeNotReceived);
        return 0;
    }
    return 1;
}

int CPdComm::ReadBackImage(std::size_t imageBytes, std::vector<std::uint8_t>& readBack,
                           CUiHost::Progress* progress) {
    using rd::firmware::kBlockBytes;
    const std::uint32_t baud = BaudRate() == 0 ? 9600 : BaudRate();
    if (progress)
        progress->SetText("Reading file...");
    // The settle delay and the purge clear out anything the transfer left on the line before FW is
    // sent.
    rd::SleepMs(kSettleMs);
    PurgeInput();
    // FW is answered with ACK ACK and then the image at once: no purge may
    // come between them, so the acknowledgement is read here.
    if (!SendCommand(false, 0, {rd::CommandWord('F', 'W')})) {
        SetLastMessage(std::string(kCommandFailed) + kReadLabel, rd::msg::kCommandFailed);
        return 0;
    }
    {
        CTickCount stopwatch;
        std::uint32_t shift = 0;
        bool acknowledged = false;
        // A 16-bit shift of the last two bytes finds two 0x06 bytes in a row, and drops whatever
        // came before them. The window is the acknowledgement wait plus the line time of 20 bytes.
        while (!acknowledged && stopwatch.Elapsed() <= m_ackWaitMs + LineTimeMs(20, baud)) {
            std::uint8_t byte = 0;
            std::uint32_t got = 0;
            if (!Read(&byte, 1, got)) {
                ++m_readErrors;
                break;
            }
            if (got == 0)
                continue;
            shift = ((shift << 8) | byte) & 0xFFFF;
            acknowledged = shift == 0x0606;
        }
        if (!acknowledged) {
            SetLastMessage(std::string(kCommandFailed) + kReadLabel, rd::msg::kCommandFailed);
            return 0;
        }
    }
    const std::uint32_t blockBudgetMs = m_ackWaitMs + LineTimeMs(kBlockBytes, baud);
    // Grows readBack by one piece and reads into the new space. After a Read failure the piece is
    // dropped. After a timeout the bytes that did arrive are kept, and the message differs.
    auto readPiece = [&](std::size_t bytes) {
        const std::size_t at = readBack.size();
        readBack.resize(at + bytes);
        std::uint32_t got = 0;
        if (!ReadWithin(readBack.data() + at, static_cast<std::uint32_t>(bytes), blockBudgetMs,
                        got)) {
            readBack.resize(at);
            SetLastMessage(std::string(kCommandFailed) + kReadLabel, rd::msg::kCommandFailed);
            return false;
        }
        readBack.resize(at + got);
        if (got < bytes) {
            SetLastMessage("ReadFirmware command timed out.", rd::msg::kDataReadFailed);
            return false;
        }
        return true;
    };
    for (std::size_t block = 0; block < imageBytes / kBlockBytes; ++block) {
        if (!readPiece(kBlockBytes))
            return 0;
        if (UpgradeCancelRequested(progress))
            return 0;
        if (progress)
            progress->Step();
    }
    const std::size_t remainder = imageBytes % kBlockBytes;
    // A remainder no longer than kIgnoredRemainderBytes is not requested, so readBack can end up
    // shorter than the image.
    if (remainder > rd::firmware::kIgnoredRemainderBytes && !readPiece(remainder))
        return 0;
    std::uint8_t ack[2] = {};
    std::uint32_t got = 0;
    if (!ReadWithin(ack, 2, m_ackWaitMs + LineTimeMs(2, baud), got) || got != 2 || ack[0] != kAck ||
        ack[1] != kAck) {
        SetLastMessage(std::string(kCommandFailed) + kReadLabel + kAckNotReceived,
                       rd::msg::kAcknowledgeNotReceived);
        return 0;
    }
    return 1;
}

int CPdComm::BootAndReconnect(std::uint32_t returnBaud) {
    // BU with its code starts the new image. The break result is not checked, and the port then
    // moves to the rate held before the upgrade.
    if (!SendCode4(rd::CommandWord('B', 'U'), m_codes.bootUpper, rd::InstrumentCodes::kBootUpperKey,
                   0)) {
        const std::string reason = m_codes.bootUpper
                                       ? std::string()
                                       : rd::UnusableCodeReason(rd::InstrumentCodes::kBootUpperKey);
        SetLastMessage(std::string(kCommandFailed) + " (BootUpper)" + reason,
                       rd::msg::kCommandFailed);
        return 0;
    }
    SendBreak();
    if (!SetBaudRate(returnBaud)) {
        SetLastMessage("Could not configure port.", rd::msg::kCouldNotConfigurePort);
        return 0;
    }
    // Auto connection is tried only when enabled. It must end in command state, checked after the
    // settle delay.
    if (QueryState() == kStateUnknown) {
        if (!m_autoConnect) {
            SetLastMessage(std::string(kCommandFailed) + kUpgradeLabel + kAckNotReceived,
                           rd::msg::kAcknowledgeNotReceived);
            return 0;
        }
        const bool reconnected = AutoConnect(returnBaud, true) != 0;
        CloseProgress();
        if (!reconnected) {
            SetLastMessage("Auto connection failed.", rd::msg::kAutoConnectionFailed);
            return 0;
        }
        rd::SleepMs(kSettleMs);
        if (GetState() != kStateCommand) {
            SetLastMessage(std::string(kCommandFailed) + kUpgradeLabel + kNotInCommandOrUpgradeMode,
                           rd::msg::kNotInCommandMode);
            return 0;
        }
    }
    if (m_state != kStateCommand) {
        SetLastMessage(std::string(kCommandFailed) + kUpgradeLabel +
                           "\rInstrument not in command "
                           "mode.",
                       rd::msg::kNotInCommandMode);
        return 0;
    }
    return 1;
}

// The order is: check the codes, load and size-check the file, check the trailer, enter the boot
// loader unless already there, ask for a CRC, change the rate, transmit, verify, boot, format,
// then read the configuration. Each failure goes through fail().
int CPdComm::UpgradeFirmware(const std::string& path, std::uint32_t upgradeBaud, bool readBack) {
    TransactionScope scope(*this);
    ReaderPause pause(*this);
    ClearLastMessage();
    m_upgradeCancelled = false;
    // 0 means no verification, 1 means the boot loader's CRC, and 2 means read-back. Each is set
    // just before that check runs.
    m_upgradeVerification = 0;
    // The boot loader state is accepted, so an upgrade left in the boot loader can be run again
    // without BL.
    if (m_state != kStateCommand && m_state != kStateBootLoader)
        return FailCommand(kUpgradeLabel, kNotInCommandOrUpgradeMode,
                           rd::msg::kNotInCommandOrUpgradeMode);

    // A code the site mistyped stops the upgrade before anything is sent,
    // not halfway with the instrument in its boot loader.
    for (const auto& [present, key] :
         {std::pair{m_codes.bootLower.has_value(), rd::InstrumentCodes::kBootLowerKey},
          std::pair{m_codes.bootUpper.has_value(), rd::InstrumentCodes::kBootUpperKey},
          std::pair{m_codes.format.has_value(), rd::InstrumentCodes::kFormatKey}})
        if (!present)
            return FailCommand(kUpgradeLabel, rd::UnusableCodeReason(key), rd::msg::kCommandFailed);

    PurgeOutput();
    std::vector<std::uint8_t> image;
    {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            SetLastMessage(path + "\rFile not found.", rd::msg::kFileNotFound);
            ShowLastMessage();
            return 0;
        }
        image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // An empty or tiny file would leave the instrument without firmware.
    if (image.size() <= rd::firmware::kTrailerBytes) {
        SetLastMessage(path + kInvalidFileAdvice, rd::msg::kInvalidOrCorruptedFile);
        ShowLastMessage();
        return 0;
    }

    // The rate is captured before any change, so BootAndReconnect returns to it and
    // m_configBaudRate is set back to it after the boot.
    const std::uint32_t returnBaud = m_configBaudRate;
    int steps = rd::firmware::ProgressSteps(image.size());
    std::unique_ptr<CUiHost::Progress> progress;
    if (m_owner)
        progress = m_owner->OpenProgress("Firmware Upgrade", steps, true);
    auto text = [&](const char* line) {
        if (progress)
            progress->SetText(line);
    };
    text("Checking communication..");

    bool invalidFile = false;
    // The progress window closes before the message box opens. The advice is added only when the
    // user did not cancel. The message is set again after the break, so the caller gets the
    // failure's text whatever SendBreak records.
    auto fail = [&] {
        if (progress) {
            progress->Close();
            progress.reset();
        }
        std::string message = m_lastMessage;
        const int id = m_lastMessageId;
        if (!m_upgradeCancelled) {
            message += invalidFile ? kInvalidFileAdvice : kConnectionAdvice;
            SetLastMessage(message, id);
            ShowLastMessage();
        }
        // Brings an instrument left in the boot loader back to attention.
        SendBreak();
        rd::SleepMs(kSettleMs);
        SetLastMessage(message, id);
        return 0;
    };

    if (rd::firmware::TrailerIsChecked(image.size())) {
        text("Firmware file CRC check...");
        if (rd::firmware::CheckTrailer(image) != rd::firmware::TrailerCheck::Matches) {
            SetLastMessage(kCrcDiffers, rd::msg::kCrcChecksumDiffers);
            invalidFile = true;
            return fail();
        }
    }
    if (m_state == kStateCommand && !EnterBootLoader())
        return fail();

    std::uint16_t loaderCrc = 0;
    // This is asked before the rate change, so the answer comes at the current rate.
    const bool loaderHasCrc = GetCRC(loaderCrc) != 0;
    // Read-back steps the bar once per block a second time, so the range is doubled to leave room
    // for it.
    if (!loaderHasCrc && readBack && progress) {
        steps *= 2;
        progress->SetRange(steps);
    }
    if (m_configBaudRate != upgradeBaud && !SetInstrumentBaudRate(upgradeBaud, false)) {
        SetLastMessage(std::string(kCommandFailed) + " (SetBaudRate)", rd::msg::kCommandFailed);
        return fail();
    }
    if (!TransmitImage(image, progress.get()))
        return fail();

    if (loaderHasCrc) {
        m_upgradeVerification = 1;
        text("Instrument firmware CRC check...");
        std::uint16_t crc = 0;
        if (!GetCRC(crc)) {
            SetLastMessage(std::string(kCommandFailed) + kUpgradeLabel, rd::msg::kCommandFailed);
            return fail();
        }
        // The instrument's CRC must equal the word kept in the image's trailer.
        if (crc != rd::firmware::TrailerWord(image)) {
            SetLastMessage(kCrcDiffers, rd::msg::kCrcChecksumDiffers);
            return fail();
        }
    } else if (readBack) {
        m_upgradeVerification = 2;
        std::vector<std::uint8_t> copy;
        copy.reserve(image.size());
        if (!ReadBackImage(image.size(), copy, progress.get()))
            return fail();
        text("Comparing files...");
        if (!rd::firmware::ReadBackMatches(image, copy)) {
            SetLastMessage(std::string(kCommandFailed) + kUpgradeLabel +
                               "\rFile read back differs.",
                           rd::msg::kCommandFailed);
            return fail();
        }
    }

    text("Booting new firmware...");
    if (!BootAndReconnect(returnBaud))
        return fail();
    m_configBaudRate = returnBaud;
    text("Formatting recorder...");
    // The upgrade counts as done only after the recorder is formatted and the configuration reads
    // back.
    if (!Format() || !ReadProdConfig())
        return fail();
    text("Successful firmware upgrade!");
    rd::SleepMs(kSettleMs);
    if (progress)
        progress->SetPos(steps);
    ClearLastMessage();
    return 1;
}
