// Moving the configuration records between the instrument and the container:
// reads (with an optional read-back check), the combined read, the writes and
// the configuration file.

#include "config/RecordFrame.h"
#include "link/CPdComm.h"
#include "platform/ByteOrder.h"
#include "platform/TickCount.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

constexpr const char* kAckNotReceived = "\rAcknowledge not received.";
constexpr const char* kNotInCommandMode = "\rInstrument not in command mode.";
constexpr const char* kInvalidDataHeader = "\rInvalid data header.";
constexpr const char* kChecksumError = "\rChecksum error. ";
constexpr const char* kConfigInvalidHint =
    "\r\rThe configuration may be invalid.\rPlease check your deployment parameters.";

// Words 243..246 of the user configuration are cleared and words 247..254
// carry these fixed coefficients whenever it is written to the instrument.
constexpr std::size_t kClearedWordsOffset = 486; // bytes 486..493
// 8 bytes from byte 486 are the four 16-bit words 243 to 246 (486 / 2 = 243).
constexpr std::size_t kClearedWordsBytes = 8;
// WriteConfig stores these as signed 16-bit values, two bytes apart, from
// user_offset::kFixedCoefficients.
constexpr std::int16_t kFixedCoefficients[8] = {-246, -51, 139, 229, 238, 11, -124, -195};

// Bytes of a record compared by the read-back check: all but the last three words.
constexpr std::size_t kVerifyTailBytes = 6;

// The combined GA reply: hardware, head and user back to back, then either
// ACK ACK or the production + discharge extension.
constexpr std::size_t kGaBaseBytes =
    rd::kHardwareConfigBytes + rd::kHeadConfigBytes + rd::kUserConfigBytes; // 784
// The extension is read only when the two bytes after the base reply are the sync byte and the
// production record id, instead of two ACK bytes.
constexpr std::size_t kGaExtensionBytes =
    rd::kVyrProdConfigBytes + rd::kDischargeConfigBytes; // 124

// This value replaces a head beam count of zero after any head record is loaded or read.
constexpr std::uint16_t kDefaultBeamsWhenZero = 3;

} // namespace

int CPdComm::ReadConfigRecord(std::uint16_t command, const char* label, std::uint8_t id,
                              std::uint8_t altId, std::size_t bytes, bool verify) {
    TransactionScope scope(*this);
    ClearLastMessage();
    const bool prod = id == rd::kHardwareConfigId;
    // The hardware record may also be read in boot loader state. Every other record needs command
    // mode.
    const bool stateOk = m_state == kStateCommand || (prod && m_state == kStateBootLoader);
    if (!stateOk)
        return FailCommand(label,
                           prod ? "\rInstrument not in command or firmware upgrade mode."
                                : kNotInCommandMode,
                           prod ? rd::msg::kNotInCommandOrUpgradeMode : rd::msg::kNotInCommandMode);

    ReaderPause pause(*this);
    std::vector<std::uint8_t> record(bytes);
    // Every failure during the exchange goes through finish, so unread bytes are purged before the
    // next command.
    auto finish = [&](int result) {
        PurgeInput();
        return result;
    };
    if (!SendCommand(false, 0, {command}))
        return finish(FailCommand(label, "", rd::msg::kCommandFailed));
    if (!ReadExact(record.data(), rd::kFrameHeaderBytes))
        return finish(FailCommand(label, kInvalidDataHeader, rd::msg::kInvalidDataHeader));
    const std::uint8_t gotId = record[rd::kFrameIdOffset];
    // A valid header has the sync byte, either accepted id, and a size word equal to the record
    // length in 16-bit words. For example, a 224-byte record needs the value 112.
    const bool headerOk = record[rd::kFrameSyncOffset] == rd::kRecordSync &&
                          (gotId == id || gotId == altId) &&
                          rd::LoadU16(&record[rd::kFrameSizeWordsOffset]) == bytes / 2;
    if (!headerOk)
        return finish(FailCommand(label, kInvalidDataHeader, rd::msg::kInvalidDataHeader));
    if (!ReadExact(record.data() + rd::kFrameHeaderBytes,
                   static_cast<std::uint32_t>(bytes - rd::kFrameHeaderBytes)))
        return finish(FailCommand(label, "", rd::msg::kCommandFailed));
    if (!ReadAck())
        return finish(FailCommand(label, kAckNotReceived, rd::msg::kAcknowledgeNotReceived));
    PurgeInput();

    std::span<const std::uint8_t> held;
    // The record id picks the container image to compare against. Any id not listed, including the
    // hardware id, uses the hardware image.
    switch (id) {
    case rd::kUserConfigId:
        held = m_conf.UserImage();
        break;
    case rd::kHeadConfigId:
        held = m_conf.HeadImage();
        break;
    case rd::kDischargeConfigId:
        held = m_conf.DischargeImage();
        break;
    default:
        held = m_conf.HardwareImage();
        break;
    }
    if (verify) {
        // The last three words are left out of the comparison. For the 224-byte head record, bytes
        // 0 to 217 are compared. A verify pass never loads into the container.
        const std::size_t compared = bytes - kVerifyTailBytes;
        if (held.size() < compared ||
            !std::equal(record.begin(), record.begin() + compared, held.begin()))
            return FailCommand(label, "\rConfiguration check failed.\rData read back differs.",
                               rd::msg::kConfigurationCheckFailed);
    } else {
        bool loaded = false;
        switch (id) {
        case rd::kUserConfigId:
            loaded = m_conf.LoadUserConfig(record);
            break;
        case rd::kHeadConfigId:
            loaded = m_conf.LoadHeadConfig(record);
            break;
        case rd::kDischargeConfigId:
            loaded = m_conf.LoadDischargeConfig(record);
            break;
        default:
            loaded = m_conf.LoadHardwareConfig(record);
            break;
        }
        if (!loaded)
            return FailCommand(label, kChecksumError, rd::msg::kChecksumError);
    }
    // For the head record, m_configRead is set in both verify and load modes, and a zero beam
    // count is replaced by 3.
    if (id == rd::kHeadConfigId) {
        m_configRead = true;
        if (m_conf.GetHeadBeamCount() == 0)
            m_conf.SetHeadBeamCount(kDefaultBeamsWhenZero);
    }
    return 1;
}

int CPdComm::ReadConfig(bool verify) {
    return ReadConfigRecord(rd::CommandWord('G', 'C'), " (ReadConfig)", rd::kUserConfigId,
                            rd::kUserConfigId, rd::kUserConfigBytes, verify);
}

int CPdComm::ReadHeadConfig(bool verify) {
    return ReadConfigRecord(rd::CommandWord('G', 'H'), " (ReadHeadConfig)", rd::kHeadConfigId,
                            rd::kHeadConfigId, rd::kHeadConfigBytes, verify);
}

int CPdComm::ReadProdConfig() {
    return ReadConfigRecord(rd::CommandWord('G', 'P'), " (ReadProdConfig)", rd::kHardwareConfigId,
                            rd::kHardwareConfigAltId, rd::kHardwareConfigBytes, false);
}

int CPdComm::ReadDischargeConfig(bool verify) {
    return ReadConfigRecord(rd::CommandWord('G', 'D'), " (ReadDischargeConfig)",
                            rd::kDischargeConfigId, rd::kDischargeConfigId,
                            rd::kDischargeConfigBytes, verify);
}

int CPdComm::ReadAllConfig() {
    TransactionScope scope(*this);
    ClearLastMessage();
    const char* label = " (ReadAllConfig)";
    if (m_state != kStateCommand)
        return FailCommand(label, kNotInCommandMode, rd::msg::kNotInCommandMode);

    ReaderPause pause(*this);
    auto finish = [&](int result) {
        PurgeInput();
        return result;
    };
    // The buffer holds the 784-byte base plus room for the 124-byte extension, so 908 bytes.
    std::vector<std::uint8_t> reply(kGaBaseBytes + kGaExtensionBytes);
    if (!SendCommand(false, 0, {rd::CommandWord('G', 'A')}))
        return finish(FailCommand(label, "", rd::msg::kCommandFailed));
    const bool headerOk = ReadExact(reply.data(), rd::kFrameHeaderBytes) &&
                          reply[0] == rd::kRecordSync && reply[1] == rd::kHardwareConfigId &&
                          rd::LoadU16(&reply[2]) == rd::kHardwareConfigBytes / 2;
    if (!headerOk)
        return finish(FailCommand(label, kInvalidDataHeader, rd::msg::kInvalidDataHeader));
    if (!ReadExact(reply.data() + rd::kFrameHeaderBytes,
                   static_cast<std::uint32_t>(kGaBaseBytes - rd::kFrameHeaderBytes)))
        return finish(FailCommand(label, "", rd::msg::kCommandFailed));
    // The two bytes after the base decide the reply's form. Sync plus the production id starts the
    // extension, which then needs its own ACK. Two ACK bytes end the reply. Anything else fails.
    std::uint8_t tail[2] = {};
    if (!ReadExact(tail, 2))
        return finish(FailCommand(label, kAckNotReceived, rd::msg::kAcknowledgeNotReceived));
    bool extension = false;
    if (tail[0] == rd::kRecordSync && tail[1] == rd::kVyrProdConfigId) {
        // The two bytes already read become the extension's header, so the extension sits whole at
        // offset 784.
        std::uint8_t* ext = reply.data() + kGaBaseBytes;
        ext[0] = tail[0];
        ext[1] = tail[1];
        if (!ReadExact(ext + 2, static_cast<std::uint32_t>(kGaExtensionBytes - 2)) || !ReadAck())
            return finish(FailCommand(label, kAckNotReceived, rd::msg::kAcknowledgeNotReceived));
        extension = true;
    } else if (tail[0] != kAck || tail[1] != kAck) {
        return finish(FailCommand(label, kAckNotReceived, rd::msg::kAcknowledgeNotReceived));
    }
    PurgeInput();

    const std::span<const std::uint8_t> all(reply);
    const auto hardware = all.subspan(0, rd::kHardwareConfigBytes);
    const auto head = all.subspan(rd::kHardwareConfigBytes, rd::kHeadConfigBytes);
    const auto user =
        all.subspan(rd::kHardwareConfigBytes + rd::kHeadConfigBytes, rd::kUserConfigBytes);
    // Records load in order: hardware, head, user. A checksum failure stops the remaining loads,
    // but records loaded before it stay in the container.
    if (!m_conf.LoadHardwareConfig(hardware) || !m_conf.LoadHeadConfig(head) ||
        !m_conf.LoadUserConfig(user))
        return FailCommand(label, kChecksumError, rd::msg::kChecksumError);
    if (m_conf.GetHeadBeamCount() == 0)
        m_conf.SetHeadBeamCount(kDefaultBeamsWhenZero);
    if (extension) {
        const auto prod = all.subspan(kGaBaseBytes, rd::kVyrProdConfigBytes);
        const auto discharge =
            all.subspan(kGaBaseBytes + rd::kVyrProdConfigBytes, rd::kDischargeConfigBytes);
        if (!m_conf.LoadVyrProdConfig(prod) || !m_conf.LoadDischargeConfig(discharge))
            return FailCommand(" (ReadAllConfig/Vyr)", kChecksumError, rd::msg::kChecksumError);
    }
    m_configRead = true;
    return 1;
}

int CPdComm::WriteConfig(bool withDischarge) {
    TransactionScope scope(*this);
    ClearLastMessage();
    const char* label = " (WriteConfig)";
    if (m_state != kStateCommand)
        return FailCommand(label, kNotInCommandMode, rd::msg::kNotInCommandMode);

    // Never send a block without a valid frame: the instrument would take it.
    std::vector<std::uint8_t> user(m_conf.UserImage().begin(), m_conf.UserImage().end());
    if (!rd::HasFrameHeader(user, rd::kUserConfigId, rd::kUserConfigBytes))
        return FailCommand(label, kInvalidDataHeader, rd::msg::kInvalidDataHeader);
    std::fill_n(user.begin() + kClearedWordsOffset, kClearedWordsBytes, 0);
    for (std::size_t i = 0; i < std::size(kFixedCoefficients); ++i)
        rd::StoreS16(&user[rd::user_offset::kFixedCoefficients + 2 * i], kFixedCoefficients[i]);
    rd::SealFrame(user);
    if (!m_conf.LoadUserConfig(user))
        return FailCommand(label, kInvalidDataHeader, rd::msg::kInvalidDataHeader);
    const std::span<const std::uint8_t> image = m_conf.FinaliseUserConfig();

    {
        ReaderPause pause(*this);
        PurgeInput();
        // The write counts only when an ACK follows the block. Input is purged before and after,
        // so stray bytes cannot pose as the ACK.
        const bool ok = WriteCommandBlock(rd::CommandWord('C', 'C'), image) && ReadAck();
        PurgeInput();
        if (!ok)
            return FailCommand(label, std::string(kAckNotReceived) + kConfigInvalidHint,
                               rd::msg::kAcknowledgeNotReceived);
    }
    // The read-back compares the instrument's copy with the container. A difference fails the
    // write, even though the instrument acknowledged it.
    if (!ReadConfig(true)) {
        ShowLastMessage();
        return 0;
    }
    // The discharge record is written only when asked for and enabled in the configuration.
    if (withDischarge && m_conf.GetDischargeEnabled())
        return WriteDischargeConfig();
    return 1;
}

int CPdComm::WriteHeadConfig(const std::string& path, bool formatAfterwards) {
    TransactionScope scope(*this);
    ClearLastMessage();
    const char* label = " (WriteHeadConfig)";
    if (m_state != kStateCommand)
        return FailCommand(label, kNotInCommandMode, rd::msg::kNotInCommandMode);
    // Formatting afterwards needs the format code to be present. This is checked before anything
    // is loaded or sent.
    if (formatAfterwards && !m_codes.format)
        return FailCommand(label, rd::UnusableCodeReason(rd::InstrumentCodes::kFormatKey),
                           rd::msg::kCommandFailed);

    if (!path.empty()) {
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return FailCommand(label, "\rFile not found.\r\r" + path, rd::msg::kFileNotFound);
        // A head record without its checksum word (222 bytes), or with a zero
        // checksum, is taken as it is; anything else must carry a valid one.
        constexpr std::size_t kWithoutChecksum = rd::kHeadConfigBytes - 2;
        // The buffer is one byte longer than a record, so an oversized file is detected. For
        // example, a 300-byte file gives a count of 225 and is rejected.
        std::vector<std::uint8_t> bytes(rd::kHeadConfigBytes + 1, 0);
        file.read(reinterpret_cast<char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        const auto length = static_cast<std::size_t>(file.gcount());
        if (length != rd::kHeadConfigBytes && length != kWithoutChecksum)
            return FailCommand(label, "\rInvalid or corrupted file.",
                               rd::msg::kInvalidOrCorruptedFile);
        // The spare byte is dropped. For a 222-byte file, the checksum word stays zero from the
        // buffer's initial fill.
        bytes.resize(rd::kHeadConfigBytes);
        const bool unsealed =
            length == kWithoutChecksum || rd::LoadU16(&bytes[rd::head_offset::kChecksum]) == 0;
        bool loaded = false;
        if (unsealed) {
            // Verification is off only for this load, and is switched on afterwards.
            m_conf.SetVerifyChecksums(false);
            loaded = m_conf.LoadHeadConfig(bytes);
            m_conf.SetVerifyChecksums(true);
        } else {
            loaded = m_conf.LoadHeadConfig(bytes);
        }
        if (!loaded)
            return FailCommand(label, "\rInvalid or corrupted file.",
                               rd::msg::kInvalidOrCorruptedFile);
    }
    const std::span<const std::uint8_t> image = m_conf.FinaliseHeadConfig();
    {
        ReaderPause pause(*this);
        PurgeInput();
        const bool ok = WriteCommandBlock(rd::CommandWord('H', 'C'), image) && ReadAck();
        PurgeInput();
        if (!ok)
            return FailCommand(label, kAckNotReceived, rd::msg::kAcknowledgeNotReceived);
    }
    // As with the user record, the head record is read back and compared before success is
    // reported. Formatting runs only after that check passes.
    if (!ReadHeadConfig(true)) {
        ShowLastMessage();
        return 0;
    }
    if (formatAfterwards && !Format()) {
        ShowLastMessage();
        return 0;
    }
    return 1;
}

int CPdComm::WriteDischargeConfig() {
    TransactionScope scope(*this);
    ClearLastMessage();
    const char* label = " (WriteDischargeConfig)";
    if (m_state != kStateCommand)
        return FailCommand(label, kNotInCommandMode, rd::msg::kNotInCommandMode);
    if (!m_conf.HasDischargeConfig())
        return FailCommand(label, kInvalidDataHeader, rd::msg::kInvalidDataHeader);
    const std::span<const std::uint8_t> image = m_conf.FinaliseDischargeConfig();
    {
        ReaderPause pause(*this);
        PurgeInput();
        bool ok = WriteCommandBlock(rd::CommandWord('C', 'D'), image);
        if (ok) {
            // Only the discharge write waits 1 ms before expecting the ACK.
            rd::SleepMs(1);
            ok = ReadAck();
        }
        PurgeInput();
        if (!ok)
            return FailCommand(label, std::string(kAckNotReceived) + kConfigInvalidHint,
                               rd::msg::kAcknowledgeNotReceived);
    }
    // The discharge record is read back in verify mode, so it is compared against the container
    // and not reloaded.
    if (!ReadDischargeConfig(true)) {
        ShowLastMessage();
        return 0;
    }
    return 1;
}

void CPdComm::SaveConfigFile(const std::string& path, unsigned which) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // If the file cannot be opened, the method returns silently and reports nothing.
    if (!file)
        return;
    auto put = [&](std::span<const std::uint8_t> image) {
        file.write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    };
    // Bit 0 selects hardware, bit 1 head and bit 2 user. Records are written back to back in that
    // order, so which = 6 writes the head record followed by the user record.
    if (which & 0x1u)
        put(m_conf.HardwareImage());
    if (which & 0x2u)
        put(m_conf.HeadImage());
    if (which & 0x4u)
        put(m_conf.UserImage());
}
