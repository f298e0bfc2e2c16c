/*
 * Holds five raw configuration blocks (hardware, head, user, VyrProd, discharge) as fixed byte
 * arrays and gives typed access to the fields inside them. A load copies an image into a block
 * only after its frame header matches the block's id and size, and optionally after its checksum
 * matches. Finalising seals a block in place and hands back a view of its bytes, so setters can
 * run freely before the seal is applied. Getters and setters work at fixed offsets through the
 * byte-order helpers; flags, power levels and analog settings share packed words, and conversions
 * round or clamp into the stored width. LoadDefaults rebuilds only the user and discharge blocks,
 * but it reads the head block for its compass and single-cell choices.
 */
#include "config/CPdConf.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

using namespace rd;

namespace {

namespace hw = rd::hardware_offset;
namespace hd = rd::head_offset;
namespace us = rd::user_offset;
namespace vp = rd::vyrprod_offset;
namespace ds = rd::discharge_offset;

template <std::size_t N>
std::uint16_t Word(const std::array<std::uint8_t, N>& block, std::size_t at) {
    // Reads go through U16At, with no range check of their own here.
    return U16At(block, at);
}

template <std::size_t N>
void PutWord(std::array<std::uint8_t, N>& block, std::size_t at, std::uint16_t value) {
    // A write that would run past the end of the block is dropped silently, so a bad offset leaves
    // the block unchanged.
    if (at + 2 <= N)
        StoreU16(block.data() + at, value);
}

template <std::size_t N>
std::int16_t SignedWord(const std::array<std::uint8_t, N>& block, std::size_t at) {
    return S16At(block, at);
}

template <std::size_t N>
void PutSignedWord(std::array<std::uint8_t, N>& block, std::size_t at, std::int16_t value) {
    // Signed values are stored as their two's-complement bit pattern: -1 becomes 0xFFFF.
    PutWord(block, at, static_cast<std::uint16_t>(value));
}

// Fixed-width text: up to the first zero byte or the full width.
std::string TextAt(std::span<const std::uint8_t> block, std::size_t at, std::size_t width) {
    // An offset past the block gives an empty string, and the width is cut to the bytes that
    // remain, so a field at the block's tail never reads beyond it.
    if (at >= block.size())
        return {};
    width = std::min(width, block.size() - at);
    const auto* first = reinterpret_cast<const char*>(block.data() + at);
    // strnlen stops at the width, so a field filled to its full width with no zero byte still
    // yields all of its characters.
    return std::string(first, strnlen(first, width));
}

// Zero-fills the field and copies at most its width (no terminator when full).
void PutText(std::span<std::uint8_t> block, std::size_t at, std::size_t width,
             const std::string& text) {
    if (at >= block.size())
        return;
    width = std::min(width, block.size() - at);
    // Zero-filling first means a shorter string leaves nothing of an older, longer value: writing
    // "AB" over "NONAME" stores "AB" followed by zeros.
    std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(at), width, std::uint8_t{0});
    std::memcpy(block.data() + at, text.data(), std::min(width, text.size()));
}

bool BitSet(std::uint16_t word, std::uint16_t bit) {
    return (word & bit) != 0;
}

// Clears the bit and sets it only for exactly 1.
std::uint16_t WithFlag(std::uint16_t word, std::uint16_t bit, int value) {
    // Any value other than 1, such as 2 or -1, leaves the bit clear.
    word = static_cast<std::uint16_t>(word & ~bit);
    if (value == 1)
        word = static_cast<std::uint16_t>(word | bit);
    return word;
}

// Power levels sit in bits 5-6 of their flags word.
constexpr std::uint16_t kPowerLevelMask = 0x0060;
constexpr int kPowerLevelShift = 5;

std::uint16_t WithPowerLevel(std::uint16_t word, int level) {
    // Level 0, and any level outside 1..3, leaves both bits clear, which reads back as level 0.
    // Level 2 sets 0x0040 and level 3 sets 0x0060; the other bits of the word are kept.
    word = static_cast<std::uint16_t>(word & ~kPowerLevelMask);
    if (level >= 1 && level <= 3)
        word = static_cast<std::uint16_t>(word | (level << kPowerLevelShift));
    return word;
}

int PowerLevelOf(std::uint16_t word) {
    // The two bits give 0..3 directly, so a word never yields a level outside that range.
    return (word & kPowerLevelMask) >> kPowerLevelShift;
}

// Rounds half away from zero into [low, high]; a NaN gives 0 (or low when 0 is outside).
long RoundInto(double value, long low, long high) {
    // Rounding happens before the range test, so 65535.4 stores 65535. Values beyond the range,
    // including infinities, take the nearer bound.
    if (std::isnan(value))
        return std::clamp(0L, low, high);
    const double rounded = std::round(value);
    if (rounded <= static_cast<double>(low))
        return low;
    if (rounded >= static_cast<double>(high))
        return high;
    return static_cast<long>(rounded);
}

// k*A values are cut toward zero, but a single-precision value that stands for
// a whole number of units (0.7 m2 is 0.69999999 as a float) must not lose one.
std::uint16_t TruncateKaUnits(float value, double unitsPerValue) {
    // Example: 0.7f is about 0.69999999, so times 10 it gives 6.9999999. The nearest whole number,
    // 7, lies within the slack, so 7 is stored and not 6. A scaled value of 6.4 is far from 7 and
    // truncates to 6.
    const double scaled = static_cast<double>(value) * unitsPerValue;
    if (!(scaled > 0.0))
        return 0; // negatives and NaN
    const double nearest = std::round(scaled);
    // The slack grows with the magnitude, as a float's rounding error does: about 4.8e-7 near 1
    // and about 0.031 near 65535.
    const double floatSlack = 4.0 * std::numeric_limits<float>::epsilon() * std::max(1.0, scaled);
    const double whole =
        (nearest - scaled > 0.0 && nearest - scaled <= floatSlack) ? nearest : std::trunc(scaled);
    // Values beyond the word's range store 65535.
    return static_cast<std::uint16_t>(std::min(whole, 65535.0));
}

// The value as "%.<decimals>f" would print it, read back as a float.
float ViaFixedText(double value, int decimals) {
    // Printing with a fixed number of decimals rounds the value to the stored precision first, so
    // the float read back is the one nearest that decimal text. 1234 mm at 3 decimals reads back
    // as the float nearest 1.234.
    char text[64];
    const auto printed =
        std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, decimals);
    float parsed = 0.0f;
    // If formatting fails, the plain float conversion is used instead.
    if (printed.ec != std::errc())
        return static_cast<float>(value);
    std::from_chars(text, printed.ptr, parsed);
    return parsed;
}

// These are the same eight values LoadDefaults writes into the user block's fixed coefficient
// words.
constexpr std::array<std::int16_t, us::kFixedCoefficientCount> kDefaultFixedCoefficients = {
    -246, -51, 139, 229, 238, 11, -124, -195};

// Recorder size is stored in units of 64 KiB: 16 units make 1 MiB, so GetRecorderSizeMB gives 1.0.
constexpr std::uint32_t kRecorderUnitBytes = 65536;

} // namespace

CPdConf::CPdConf() = default;

// Copies the tag and the five blocks only; m_verifyChecksums is not among the members copied.
CPdConf::CPdConf(const CPdConf& other)
    : m_configTag(other.m_configTag), m_hardware(other.m_hardware), m_head(other.m_head),
      m_user(other.m_user), m_vyrProd(other.m_vyrProd), m_discharge(other.m_discharge) {}

// As in the copy constructor, the target keeps its own m_verifyChecksums.
CPdConf& CPdConf::operator=(const CPdConf& other) {
    m_configTag = other.m_configTag;
    m_hardware = other.m_hardware;
    m_head = other.m_head;
    m_user = other.m_user;
    m_vyrProd = other.m_vyrProd;
    m_discharge = other.m_discharge;
    return *this;
}

CPdConf::~CPdConf() = default;

// --- Loading -----------------------------------------------------------------

namespace {

template <std::size_t N>
bool LoadBlock(std::array<std::uint8_t, N>& block, std::span<const std::uint8_t> image,
               std::uint8_t id, bool verifyChecksum) {
    // The header must carry the given id and the block's size N before anything is copied. The
    // block is replaced only on full success, so a failed load leaves the earlier contents in
    // place.
    if (!HasFrameHeader(image, id, N))
        return false;
    // Only the first N bytes are taken; anything after them is ignored.
    const auto candidate = image.first(N);
    if (verifyChecksum && !FrameChecksumMatches(candidate))
        return false;
    std::copy(candidate.begin(), candidate.end(), block.begin());
    return true;
}

} // namespace

bool CPdConf::LoadHardwareConfig(std::span<const std::uint8_t> image) {
    // The alternative id is tried only when the first fails, and either one is accepted as a
    // hardware block.
    return LoadBlock(m_hardware, image, kHardwareConfigId, m_verifyChecksums) ||
           LoadBlock(m_hardware, image, kHardwareConfigAltId, m_verifyChecksums);
}

bool CPdConf::LoadHeadConfig(std::span<const std::uint8_t> image) {
    return LoadBlock(m_head, image, kHeadConfigId, m_verifyChecksums);
}

bool CPdConf::LoadUserConfig(std::span<const std::uint8_t> image) {
    return LoadBlock(m_user, image, kUserConfigId, m_verifyChecksums);
}

bool CPdConf::LoadVyrProdConfig(std::span<const std::uint8_t> image) {
    return LoadBlock(m_vyrProd, image, kVyrProdConfigId, m_verifyChecksums);
}

bool CPdConf::LoadDischargeConfig(std::span<const std::uint8_t> image) {
    return LoadBlock(m_discharge, image, kDischargeConfigId, m_verifyChecksums);
}

bool CPdConf::LoadConfig(std::span<const std::uint8_t> hardware, std::span<const std::uint8_t> head,
                         std::span<const std::uint8_t> user,
                         std::span<const std::uint8_t> discharge) {
    // Blocks load in this order and stop at the first failure, so earlier blocks may already be
    // replaced when false comes back. An empty discharge span counts as success and leaves the
    // discharge block as it was.
    if (!LoadHardwareConfig(hardware) || !LoadHeadConfig(head) || !LoadUserConfig(user))
        return false;
    return discharge.empty() || LoadDischargeConfig(discharge);
}

// --- Finalising -----------------------------------------------------------------

std::span<const std::uint8_t> CPdConf::FinaliseHardwareConfig() {
    // Sealing works on the stored member, so the returned span views that member. It stays valid
    // while the object lives, and later setter changes show through it unsealed.
    SealFrame(m_hardware);
    return m_hardware;
}

std::span<const std::uint8_t> CPdConf::FinaliseHeadConfig() {
    SealFrame(m_head);
    return m_head;
}

std::span<const std::uint8_t> CPdConf::FinaliseUserConfig() {
    SealFrame(m_user);
    return m_user;
}

std::span<const std::uint8_t> CPdConf::FinaliseVyrProdConfig() {
    SealFrame(m_vyrProd);
    return m_vyrProd;
}

std::span<const std::uint8_t> CPdConf::FinaliseDischargeConfig() {
    SealFrame(m_discharge);
    return m_discharge;
}

bool CPdConf::FinaliseUserConfig(std::span<std::uint8_t> out) {
    // Refuses a buffer shorter than the block, without sealing. Otherwise it seals the block and
    // copies all of it to the start of out; any extra room in out is left alone.
    if (out.size() < m_user.size())
        return false;
    const auto image = FinaliseUserConfig();
    std::copy(image.begin(), image.end(), out.begin());
    return true;
}

bool CPdConf::FinaliseDischargeConfig(std::span<std::uint8_t> out) {
    if (out.size() < m_discharge.size())
        return false;
    const auto image = FinaliseDischargeConfig();
    std::copy(image.begin(), image.end(), out.begin());
    return true;
}

// --- Presence -------------------------------------------------------------------

namespace {
template <std::size_t N> bool Present(const std::array<std::uint8_t, N>& block, std::uint8_t id) {
    // Presence looks only at the sync and id bytes, unlike loading, which also checks the size and
    // optionally the checksum.
    return block[kFrameSyncOffset] == kRecordSync && block[kFrameIdOffset] == id;
}
} // namespace

bool CPdConf::HasHardwareConfig() const {
    return Present(m_hardware, kHardwareConfigId) || Present(m_hardware, kHardwareConfigAltId);
}
bool CPdConf::HasHeadConfig() const {
    return Present(m_head, kHeadConfigId);
}
bool CPdConf::HasUserConfig() const {
    return Present(m_user, kUserConfigId);
}
bool CPdConf::HasVyrProdConfig() const {
    return Present(m_vyrProd, kVyrProdConfigId);
}
bool CPdConf::HasDischargeConfig() const {
    return Present(m_discharge, kDischargeConfigId);
}

// --- Defaults -------------------------------------------------------------------

void CPdConf::LoadDefaults(int configTag) {
    // The start time is the local current time.
    LoadDefaults(configTag, LocalNow());
}

void CPdConf::LoadDefaults(int configTag, const CalendarTime& startTime) {
    m_configTag = configTag;

    // The user block is zeroed first, so every field not set below reads 0, including salinity,
    // level offset and the ship filter fields.
    m_user.fill(0);
    m_user[kFrameSyncOffset] = kRecordSync;
    m_user[kFrameIdOffset] = kUserConfigId;
    // The size word counts 16-bit words, half the block's byte size.
    PutWord(m_user, kFrameSizeWordsOffset, kUserConfigBytes / 2);
    SetTransmitPulseCount(75);
    SetBlankingCount(35);
    SetReceiveLengthCount(75);
    SetPingIntervalCount(1000);
    SetBurstCount(512);
    SetPingsPerMeasurement(5);
    SetAveragingIntervalSeconds(5);
    SetBeamCount(2);
    SetTimingFlags(0);
    SetUpdateIntervalWord(1);
    // Reads the head block's sensor flags: ENU (0) with a compass, XYZ (1) without. The head block
    // therefore has to be loaded before the defaults are built.
    SetCoordinateSystem(HasCompass() ? 0 : 1);
    // Single-cell heads get one cell; all other heads get nine.
    SetCellCount(IsSingleCellHead() ? 1 : 9);
    SetCellSizeCount(1);
    SetMeasurementIntervalSeconds(5);
    SetDeploymentName("NONAME");
    SetFileWrapping(1);
    SetDeploymentStartTime(startTime);
    // Only the online bit starts set, so level, discharge, diagnostics, fixed sound speed and ship
    // filter all start off, and the river bank reads as right.
    SetModeFlags(kModeOnlineBit);
    // 16384 is 1500 m/s on GetSoundSpeedMps's scale.
    SetSoundSpeedWord(16384);
    SetDiagnosticsAveragingSeconds(1);
    SetDiagnosticsBeams(1);
    SetDiagnosticsPings(20);
    SetDiagnosticsIntervalSeconds(10800);
    SetAnalogInputWord(0);
    RebuildSoundSpeedTable(); // salinity 0
    SetComment("N/A");
    SetLevelFlags(0);
    SetLevelAveragingSeconds(60);
    SetLevelOffsetMm(0);
    SetQualityThreshold(150);
    SetLevelBlankingCount(5);
    SetLevelPings(40);
    SetLevelReceiveLengthCount(416);
    for (std::size_t i = 0; i < kDefaultFixedCoefficients.size(); ++i)
        PutSignedWord(m_user, us::kFixedCoefficients + 2 * i, kDefaultFixedCoefficients[i]);

    // The discharge block is rebuilt the same way. Its k*A count and entries stay zero, so a new
    // plan starts with an empty table.
    m_discharge.fill(0);
    m_discharge[kFrameSyncOffset] = kRecordSync;
    m_discharge[kFrameIdOffset] = kDischargeConfigId;
    PutWord(m_discharge, kFrameSizeWordsOffset, kDischargeConfigBytes / 2);
    // Sixty minutes is a one-hour averaging period; the start hour stays 0 after the fill.
    SetDischargeAveragingMinutes(60);
    SetDischargeFirstCell(1);
    SetDischargeLastCell(9);
}

// --- Hardware block ---------------------------------------------------------------

std::string CPdConf::GetSerialNumber() const {
    return TextAt(m_hardware, hw::kSerialNumber, hw::kSerialNumberBytes);
}
void CPdConf::SetSerialNumber(const std::string& serial) {
    PutText(m_hardware, hw::kSerialNumber, hw::kSerialNumberBytes, serial);
}
std::uint16_t CPdConf::GetInternalCodeVersion() const {
    return Word(m_hardware, hw::kInternalCodeVersion);
}
void CPdConf::SetInternalCodeVersion(std::uint16_t version) {
    PutWord(m_hardware, hw::kInternalCodeVersion, version);
}
std::uint16_t CPdConf::GetRevisionNumber() const {
    return Word(m_hardware, hw::kRevisionNumber);
}
void CPdConf::SetRevisionNumber(std::uint16_t revision) {
    PutWord(m_hardware, hw::kRevisionNumber, revision);
}
std::uint16_t CPdConf::GetRecorderSizeUnits() const {
    return Word(m_hardware, hw::kRecorderSizeUnits);
}
void CPdConf::SetRecorderSizeUnits(std::uint16_t units) {
    PutWord(m_hardware, hw::kRecorderSizeUnits, units);
}
std::uint64_t CPdConf::GetRecorderSizeBytes() const {
    return std::uint64_t{GetRecorderSizeUnits()} * kRecorderUnitBytes;
}
double CPdConf::GetRecorderSizeMB() const {
    return static_cast<double>(GetRecorderSizeBytes()) / 1048576.0;
}
std::string CPdConf::GetFirmwareVersion() const {
    return TextAt(m_hardware, hw::kFirmwareVersion, hw::kFirmwareVersionBytes);
}
void CPdConf::SetFirmwareVersion(const std::string& version) {
    PutText(m_hardware, hw::kFirmwareVersion, hw::kFirmwareVersionBytes, version);
}
double CPdConf::GetFirmwareVersionNumber() const {
    // The second character is replaced by a dot before parsing, so a version text such as "3x45"
    // reads as 3.45. Leading spaces and tabs are skipped, and text that does not start with a
    // number gives 0.
    std::string text = GetFirmwareVersion();
    if (text.size() >= 2)
        text[1] = '.';
    const char* first = text.c_str();
    const char* last = first + text.size();
    while (first != last && (*first == ' ' || *first == '\t'))
        ++first;
    double value = 0.0;
    if (std::from_chars(first, last, value).ec != std::errc())
        return 0.0;
    return value;
}

// --- Head block ---------------------------------------------------------------------

std::uint16_t CPdConf::GetSensorFlags() const {
    return Word(m_head, hd::kSensorFlags);
}
void CPdConf::SetSensorFlags(std::uint16_t flags) {
    PutWord(m_head, hd::kSensorFlags, flags);
}
bool CPdConf::HasPressureSensor() const {
    return BitSet(GetSensorFlags(), kSensorPressureBit);
}
bool CPdConf::HasCompass() const {
    return BitSet(GetSensorFlags(), kSensorCompassBit);
}
bool CPdConf::HasTiltSensor() const {
    return BitSet(GetSensorFlags(), kSensorTiltBit);
}
bool CPdConf::GetSystem1Flag() const {
    return BitSet(GetSensorFlags(), kSensorSystem1Bit);
}

namespace {
// Heads that report 200 kHz work at 190 kHz.
constexpr std::uint16_t kNominal200KHz = 200;
constexpr std::uint16_t kActual190KHz = 190;
} // namespace

// This overload rewrites a stored 200 as 190 in the block itself, so a later finalise carries 190.
// The const overload reports 190 and leaves the block untouched.
int CPdConf::GetHeadFrequencyKHz() {
    if (Word(m_head, hd::kFrequencyKHz) == kNominal200KHz)
        PutWord(m_head, hd::kFrequencyKHz, kActual190KHz);
    return Word(m_head, hd::kFrequencyKHz);
}
int CPdConf::GetHeadFrequencyKHz() const {
    const std::uint16_t stored = Word(m_head, hd::kFrequencyKHz);
    return stored == kNominal200KHz ? kActual190KHz : stored;
}
void CPdConf::SetHeadFrequencyKHz(std::uint16_t frequencyKHz) {
    PutWord(m_head, hd::kFrequencyKHz, frequencyKHz);
}
std::string CPdConf::GetHeadId() const {
    return TextAt(m_head, hd::kHeadId, hd::kHeadIdBytes);
}
void CPdConf::SetHeadId(const std::string& headId) {
    PutText(m_head, hd::kHeadId, hd::kHeadIdBytes, headId);
}

namespace {
bool IsHeadSystemOffset(std::size_t byteOffset) {
    // Only even offsets inside the system data range pass. Other offsets read as 0 and their
    // writes are refused, so each word stays in its 2-byte slot.
    return byteOffset % 2 == 0 && byteOffset >= hd::kSystemDataFirst &&
           byteOffset <= hd::kSystemDataLast;
}
} // namespace

std::int16_t CPdConf::GetHeadSystemWord(std::size_t byteOffset) const {
    return IsHeadSystemOffset(byteOffset) ? SignedWord(m_head, byteOffset) : 0;
}
std::uint16_t CPdConf::GetHeadSystemWordUnsigned(std::size_t byteOffset) const {
    return IsHeadSystemOffset(byteOffset) ? Word(m_head, byteOffset) : 0;
}
bool CPdConf::SetHeadSystemWord(std::size_t byteOffset, std::int16_t value) {
    if (!IsHeadSystemOffset(byteOffset))
        return false;
    PutSignedWord(m_head, byteOffset, value);
    return true;
}
std::array<std::int16_t, 9> CPdConf::GetTransformationMatrixWords() const {
    std::array<std::int16_t, 9> words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = SignedWord(m_head, hd::kTransformationMatrix + 2 * i);
    return words;
}
std::uint16_t CPdConf::GetHeadBeamCount() const {
    return Word(m_head, hd::kBeamCount);
}
void CPdConf::SetHeadBeamCount(std::uint16_t beams) {
    PutWord(m_head, hd::kBeamCount, beams);
}

namespace {
// Character `index` of a fixed-width text field, or 0 past its end.
char CharAt(std::span<const std::uint8_t> block, std::size_t at, std::size_t width,
            std::size_t index) {
    // An index past the field width gives 0, so a prefix longer than the field never matches.
    if (index >= width)
        return 0;
    return static_cast<char>(U8At(block, at + index));
}
bool FieldBeginsWith(std::span<const std::uint8_t> block, std::size_t at, std::size_t width,
                     std::string_view prefix) {
    // Compares byte by byte from the field's start; an empty prefix always matches.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (CharAt(block, at, width, i) != prefix[i])
            return false;
    return true;
}
} // namespace

bool CPdConf::HeadCanMeasureLevel() const {
    // Only the third character of the head ID decides: 'S' or 'Q' there means the head can measure
    // level.
    const char kind = CharAt(m_head, hd::kHeadId, hd::kHeadIdBytes, 2);
    return kind == 'S' || kind == 'Q';
}
bool CPdConf::IsAdcHead() const {
    return FieldBeginsWith(m_head, hd::kHeadId, hd::kHeadIdBytes, "ADC");
}
bool CPdConf::IsSHead() const {
    // Any ID whose first character is 'S' matches.
    return FieldBeginsWith(m_head, hd::kHeadId, hd::kHeadIdBytes, "S");
}
bool CPdConf::IsArpHead() const {
    return FieldBeginsWith(m_head, hd::kHeadId, hd::kHeadIdBytes, "ARP");
}
bool CPdConf::HasVnxSerialNumber() const {
    return FieldBeginsWith(m_hardware, hw::kSerialNumber, hw::kSerialNumberBytes, "VNX");
}
bool CPdConf::IsSupportedFamily() const {
    // S and ARP heads count only with a serial number beginning "VNX"; ADC heads count whatever
    // the serial.
    return (HasVnxSerialNumber() && (IsSHead() || IsArpHead())) || IsAdcHead();
}
bool CPdConf::IsSingleCellHead() const {
    // A 'V' as the third character marks a single-cell head, unless the second character is '3'.
    return CharAt(m_head, hd::kHeadId, hd::kHeadIdBytes, 2) == 'V' &&
           CharAt(m_head, hd::kHeadId, hd::kHeadIdBytes, 1) != '3';
}

// --- User block: timing ------------------------------------------------------------

std::uint16_t CPdConf::GetTransmitPulseCount() const {
    return Word(m_user, us::kTransmitPulseCount);
}
void CPdConf::SetTransmitPulseCount(std::uint16_t count) {
    PutWord(m_user, us::kTransmitPulseCount, count);
}
std::uint16_t CPdConf::GetBlankingCount() const {
    return Word(m_user, us::kBlankingCount);
}
void CPdConf::SetBlankingCount(std::uint16_t count) {
    PutWord(m_user, us::kBlankingCount, count);
}
std::uint16_t CPdConf::GetReceiveLengthCount() const {
    return Word(m_user, us::kReceiveLengthCount);
}
void CPdConf::SetReceiveLengthCount(std::uint16_t count) {
    PutWord(m_user, us::kReceiveLengthCount, count);
}
std::uint16_t CPdConf::GetPingIntervalCount() const {
    return Word(m_user, us::kPingIntervalCount);
}
void CPdConf::SetPingIntervalCount(std::uint16_t count) {
    PutWord(m_user, us::kPingIntervalCount, count);
}
std::uint16_t CPdConf::GetBurstCount() const {
    return Word(m_user, us::kBurstCount);
}
void CPdConf::SetBurstCount(std::uint16_t count) {
    PutWord(m_user, us::kBurstCount, count);
}
std::uint16_t CPdConf::GetPingsPerMeasurement() const {
    return Word(m_user, us::kPingsPerMeasurement);
}
void CPdConf::SetPingsPerMeasurement(std::uint16_t pings) {
    PutWord(m_user, us::kPingsPerMeasurement, pings);
}
std::uint16_t CPdConf::GetAveragingIntervalSeconds() const {
    return Word(m_user, us::kAveragingIntervalSeconds);
}
void CPdConf::SetAveragingIntervalSeconds(std::uint16_t seconds) {
    PutWord(m_user, us::kAveragingIntervalSeconds, seconds);
}
std::uint16_t CPdConf::GetBeamCount() const {
    return Word(m_user, us::kBeamCount);
}
void CPdConf::SetBeamCount(std::uint16_t beams) {
    PutWord(m_user, us::kBeamCount, beams);
}

namespace {
constexpr std::uint16_t kTimingBits0To1 = 0x0003;
constexpr std::uint16_t kTimingContinuousBit = 0x0002;
constexpr std::uint16_t kTimingBits2To3 = 0x000C;
constexpr std::uint16_t kTimingFlagBClearBit = 0x0008;
} // namespace

std::uint16_t CPdConf::GetTimingFlags() const {
    return Word(m_user, us::kTimingFlags);
}
void CPdConf::SetTimingFlags(std::uint16_t flags) {
    PutWord(m_user, us::kTimingFlags, flags);
}
bool CPdConf::GetContinuousProfile() const {
    return BitSet(GetTimingFlags(), kTimingContinuousBit);
}
void CPdConf::SetContinuousProfile(int continuous) {
    // Both bits 0 and 1 are cleared, and then only bit 1 is set for exactly 1, so bit 0 is clear
    // after every call.
    auto flags = static_cast<std::uint16_t>(GetTimingFlags() & ~kTimingBits0To1);
    if (continuous == 1)
        flags = static_cast<std::uint16_t>(flags | kTimingContinuousBit);
    SetTimingFlags(flags);
}
bool CPdConf::GetTimingFlagB() const {
    // Flag B is stored inverted: bit 3 set means flag B is off, so a zeroed word reads as flag B
    // on.
    return !BitSet(GetTimingFlags(), kTimingFlagBClearBit);
}
void CPdConf::SetTimingFlagB(int flagB) {
    // Bits 2 and 3 are both cleared first, so bit 2 is clear after every call; only a flagB of 0
    // sets bit 3.
    auto flags = static_cast<std::uint16_t>(GetTimingFlags() & ~kTimingBits2To3);
    if (flagB == 0)
        flags = static_cast<std::uint16_t>(flags | kTimingFlagBClearBit);
    SetTimingFlags(flags);
}
int CPdConf::GetPowerLevel() const {
    return PowerLevelOf(GetTimingFlags());
}
void CPdConf::SetPowerLevel(int level) {
    // The power level shares the timing flags word but touches only bits 5-6, so the continuous
    // and flag B bits are kept.
    SetTimingFlags(WithPowerLevel(GetTimingFlags(), level));
}

std::uint16_t CPdConf::GetUpdateIntervalWord() const {
    return Word(m_user, us::kUpdateIntervalWord);
}
void CPdConf::SetUpdateIntervalWord(std::uint16_t word) {
    PutWord(m_user, us::kUpdateIntervalWord, word);
}
std::uint16_t CPdConf::GetCoordinateSystem() const {
    return Word(m_user, us::kCoordinateSystem);
}
void CPdConf::SetCoordinateSystem(std::uint16_t system) {
    PutWord(m_user, us::kCoordinateSystem, system);
}
std::uint16_t CPdConf::GetCellCount() const {
    return Word(m_user, us::kCellCount);
}
void CPdConf::SetCellCount(std::uint16_t cells) {
    PutWord(m_user, us::kCellCount, cells);
}
std::uint16_t CPdConf::GetCellSizeCount() const {
    return Word(m_user, us::kCellSizeCount);
}
void CPdConf::SetCellSizeCount(std::uint16_t count) {
    PutWord(m_user, us::kCellSizeCount, count);
}
std::uint16_t CPdConf::GetMeasurementIntervalSeconds() const {
    return Word(m_user, us::kMeasurementIntervalSeconds);
}
void CPdConf::SetMeasurementIntervalSeconds(std::uint16_t seconds) {
    PutWord(m_user, us::kMeasurementIntervalSeconds, seconds);
}

// --- User block: deployment ------------------------------------------------------

std::string CPdConf::GetDeploymentName() const {
    return TextAt(m_user, us::kDeploymentName, us::kDeploymentNameBytes);
}
void CPdConf::SetDeploymentName(const std::string& name) {
    PutText(m_user, us::kDeploymentName, us::kDeploymentNameBytes, name);
}
std::uint16_t CPdConf::GetFileWrapping() const {
    return Word(m_user, us::kFileWrapping);
}
void CPdConf::SetFileWrapping(std::uint16_t wrapping) {
    PutWord(m_user, us::kFileWrapping, wrapping);
}
BcdClock CPdConf::GetDeploymentStartBcd() const {
    BcdClock clock{};
    // The raw BCD bytes are copied as they stand, with no decoding.
    std::copy_n(m_user.begin() + us::kDeploymentStart, kBcdClockBytes, clock.begin());
    return clock;
}
void CPdConf::SetDeploymentStartBcd(const BcdClock& clock) {
    std::copy(clock.begin(), clock.end(), m_user.begin() + us::kDeploymentStart);
}
CalendarTime CPdConf::GetDeploymentStartTime() const {
    // Decodes the same bytes that SetDeploymentStartTime fills through EncodeBcdClock.
    return DecodeBcdClock(std::span(m_user).subspan(us::kDeploymentStart, kBcdClockBytes));
}
void CPdConf::SetDeploymentStartTime(const CalendarTime& time) {
    SetDeploymentStartBcd(EncodeBcdClock(time));
}
std::uint32_t CPdConf::GetDiagnosticsIntervalSeconds() const {
    // The diagnostics interval is a 32-bit field, read and written with the 32-bit helpers instead
    // of the word helpers.
    return U32At(m_user, us::kDiagnosticsIntervalSeconds);
}
void CPdConf::SetDiagnosticsIntervalSeconds(std::uint32_t seconds) {
    StoreU32(m_user.data() + us::kDiagnosticsIntervalSeconds, seconds);
}

// --- User block: mode flags ----------------------------------------------------------

std::uint16_t CPdConf::GetModeFlags() const {
    return Word(m_user, us::kModeFlags);
}
void CPdConf::SetModeFlags(std::uint16_t flags) {
    PutWord(m_user, us::kModeFlags, flags);
}
bool CPdConf::GetFixedSoundSpeed() const {
    return BitSet(GetModeFlags(), kModeFixedSoundSpeedBit);
}
void CPdConf::SetFixedSoundSpeed(int fixed) {
    // Only a value of exactly 1 sets the bit; a 2 or a -1 clears it.
    SetModeFlags(WithFlag(GetModeFlags(), kModeFixedSoundSpeedBit, fixed));
}
bool CPdConf::GetDiagnosticsEnabled() const {
    return BitSet(GetModeFlags(), kModeDiagnosticsBit);
}
void CPdConf::SetDiagnosticsEnabled(int enabled) {
    SetModeFlags(WithFlag(GetModeFlags(), kModeDiagnosticsBit, enabled));
}
bool CPdConf::GetDischargeEnabled() const {
    return BitSet(GetModeFlags(), kModeDischargeBit);
}
void CPdConf::SetDischargeEnabled(int enabled) {
    SetModeFlags(WithFlag(GetModeFlags(), kModeDischargeBit, enabled));
}
bool CPdConf::GetVelocityScaleTenthMm() const {
    return BitSet(GetModeFlags(), kModeVelocityScaleBit);
}
void CPdConf::SetVelocityScaleTenthMm(int tenthMm) {
    SetModeFlags(WithFlag(GetModeFlags(), kModeVelocityScaleBit, tenthMm));
}
bool CPdConf::GetOnlineModeFlag() const {
    return BitSet(GetModeFlags(), kModeOnlineBit);
}
void CPdConf::SetOnlineModeFlag(int set) {
    SetModeFlags(WithFlag(GetModeFlags(), kModeOnlineBit, set));
}
bool CPdConf::GetLevelEnabled() const {
    return BitSet(GetModeFlags(), kModeLevelBit);
}
void CPdConf::SetLevelEnabled(int enabled) {
    SetModeFlags(WithFlag(GetModeFlags(), kModeLevelBit, enabled));
}
bool CPdConf::GetAnalogPowerOutEnabled() const {
    return BitSet(GetModeFlags(), kModeAnalogPowerBit);
}
void CPdConf::SetAnalogPowerOutEnabled(int enabled) {
    SetModeFlags(WithFlag(GetModeFlags(), kModeAnalogPowerBit, enabled));
}
bool CPdConf::GetRiverBankRight() const {
    // The river bank is stored as a left-bank bit, so the bit clear means right. Setting right to
    // 0 sets the bit, and any other value clears it.
    return !BitSet(GetModeFlags(), kModeRiverBankLeftBit);
}
void CPdConf::SetRiverBankRight(int right) {
    SetModeFlags(WithFlag(GetModeFlags(), kModeRiverBankLeftBit, right == 0 ? 1 : 0));
}
bool CPdConf::GetShipFilterEnabled() const {
    return BitSet(GetModeFlags(), kModeShipFilterBit);
}
void CPdConf::SetShipFilterEnabled(int enabled) {
    SetModeFlags(WithFlag(GetModeFlags(), kModeShipFilterBit, enabled));
}

// --- User block: sound speed, salinity, diagnostics, analog -------------------------

std::uint16_t CPdConf::GetSoundSpeedWord() const {
    return Word(m_user, us::kSoundSpeedWord);
}
void CPdConf::SetSoundSpeedWord(std::uint16_t word) {
    PutWord(m_user, us::kSoundSpeedWord, word);
}
int CPdConf::GetSoundSpeedMps() const {
    // The word counts 16384 per 1500 m/s: 16384 reads as 1500, and 16930 reads as 1550 after
    // rounding.
    return static_cast<int>(std::round(GetSoundSpeedWord() * 1500.0 / 16384.0));
}
void CPdConf::SetSoundSpeedMps(double metresPerSecond) {
    // 1525 m/s gives 16657.07, which is stored as 16657.
    SetSoundSpeedWord(
        static_cast<std::uint16_t>(RoundInto(metresPerSecond * 16384.0 / 1500.0, 0, 65535)));
}
std::uint16_t CPdConf::GetDiagnosticsAveragingSeconds() const {
    return Word(m_user, us::kDiagnosticsAveragingSeconds);
}
void CPdConf::SetDiagnosticsAveragingSeconds(std::uint16_t seconds) {
    PutWord(m_user, us::kDiagnosticsAveragingSeconds, seconds);
}
std::uint16_t CPdConf::GetDiagnosticsBeams() const {
    return Word(m_user, us::kDiagnosticsBeams);
}
void CPdConf::SetDiagnosticsBeams(std::uint16_t beams) {
    PutWord(m_user, us::kDiagnosticsBeams, beams);
}
std::uint16_t CPdConf::GetDiagnosticsPings() const {
    return Word(m_user, us::kDiagnosticsPings);
}
void CPdConf::SetDiagnosticsPings(std::uint16_t pings) {
    PutWord(m_user, us::kDiagnosticsPings, pings);
}

namespace {
// Analog input word: STANDARD on input 1 is bit 0, on input 2 bit 5; the
// settings 2 and 3 use nibbles 2 and 3.
constexpr std::uint16_t kAnalog1Standard = 0x0001;
constexpr std::uint16_t kAnalog2Standard = 0x0020;
constexpr std::uint16_t kAnalog1Setting2 = 0x0100;
constexpr std::uint16_t kAnalog1Setting3 = 0x0101;
constexpr std::uint16_t kAnalog2Setting2 = 0x2000;
constexpr std::uint16_t kAnalog2Setting3 = 0x2020;
} // namespace

std::uint16_t CPdConf::GetAnalogInputWord() const {
    return Word(m_user, us::kAnalogInputWord);
}
void CPdConf::SetAnalogInputWord(std::uint16_t word) {
    PutWord(m_user, us::kAnalogInputWord, word);
}
void CPdConf::SetAnalogInputs(int input1, int input2) {
    std::uint16_t word = 0;
    // Settings 2 and 3 on input 1 take their own patterns and leave input 2 only the STANDARD
    // choice.
    if (input1 == 2 || input1 == 3) {
        word = input1 == 2 ? kAnalog1Setting2 : kAnalog1Setting3;
        if (input2 == 1)
            word |= kAnalog2Standard;
    } else {
        // Otherwise input 1 is either STANDARD or off, and input 2 may take any of its settings:
        // input1 = 1 with input2 = 2 gives 0x2001.
        if (input1 == 1)
            word |= kAnalog1Standard;
        if (input2 == 1)
            word |= kAnalog2Standard;
        else if (input2 == 2)
            word |= kAnalog2Setting2;
        else if (input2 == 3)
            word |= kAnalog2Setting3;
    }
    SetAnalogInputWord(word);
}

namespace {
// Reads the word nibble by nibble: a nibble of 1 names input 1, of 2 input 2;
// the nibble's place gives the setting (1, 1, 2, 3). Later nibbles win.
void DecodeAnalogInputs(std::uint16_t word, int& input1, int& input2) {
    // Nibble values other than 1 and 2 are ignored. Example: 0x0021 has a 1 in nibble 0 and a 2 in
    // nibble 1, giving input1 = 1 and input2 = 1.
    static constexpr int kSettingOfNibble[4] = {1, 1, 2, 3};
    input1 = 0;
    input2 = 0;
    for (int nibble = 0; nibble < 4; ++nibble) {
        const int value = (word >> (4 * nibble)) & 0xF;
        if (value == 1)
            input1 = kSettingOfNibble[nibble];
        else if (value == 2)
            input2 = kSettingOfNibble[nibble];
    }
}
} // namespace

int CPdConf::GetAnalogInput1() const {
    int input1 = 0, input2 = 0;
    DecodeAnalogInputs(GetAnalogInputWord(), input1, input2);
    return input1;
}
int CPdConf::GetAnalogInput2() const {
    int input1 = 0, input2 = 0;
    DecodeAnalogInputs(GetAnalogInputWord(), input1, input2);
    return input2;
}

std::uint16_t CPdConf::GetProgramVersionWord() const {
    return Word(m_user, us::kProgramVersionWord);
}
void CPdConf::SetProgramVersionWord(std::uint16_t word) {
    PutWord(m_user, us::kProgramVersionWord, word);
}

std::uint16_t CPdConf::GetSalinityTenthsPpt() const {
    return Word(m_user, us::kSalinityTenthsPpt);
}
double CPdConf::GetSalinityPpt() const {
    // Salinity is stored in tenths: 35.0 ppt is 350.
    return GetSalinityTenthsPpt() * 0.1;
}
void CPdConf::SetSalinityPpt(double salinityPpt) {
    // Rounded into 0..65535 tenths.
    PutWord(m_user, us::kSalinityTenthsPpt,
            static_cast<std::uint16_t>(RoundInto(salinityPpt * 10.0, 0, 65535)));
    // The table is built from the stored, rounded salinity, so the table and the salinity word
    // agree.
    RebuildSoundSpeedTable();
}
std::uint16_t CPdConf::GetSoundSpeedTableEntry(std::size_t index) const {
    // Indexes past the table read as 0.
    if (index >= kSoundSpeedTableEntries)
        return 0;
    return Word(m_user, us::kSoundSpeedTable + 2 * index);
}
SoundSpeedTable CPdConf::GetSoundSpeedTable() const {
    SoundSpeedTable table{};
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = GetSoundSpeedTableEntry(i);
    return table;
}
void CPdConf::RebuildSoundSpeedTable() {
    const SoundSpeedTable table = BuildSoundSpeedTable(GetSalinityTenthsPpt() * 0.1);
    for (std::size_t i = 0; i < table.size(); ++i)
        PutWord(m_user, us::kSoundSpeedTable + 2 * i, table[i]);
}

std::string CPdConf::GetComment() const {
    return TextAt(m_user, us::kComment, us::kCommentBytes);
}
void CPdConf::SetComment(const std::string& comment) {
    PutText(m_user, us::kComment, us::kCommentBytes, comment);
}

// --- User block: level ----------------------------------------------------------------

std::uint16_t CPdConf::GetLevelFlags() const {
    return Word(m_user, us::kLevelFlags);
}
void CPdConf::SetLevelFlags(std::uint16_t flags) {
    PutWord(m_user, us::kLevelFlags, flags);
}
int CPdConf::GetLevelPowerLevel() const {
    // The level power level sits in the same bits 5-6 as the timing power level, but in the level
    // flags word.
    return PowerLevelOf(GetLevelFlags());
}
void CPdConf::SetLevelPowerLevel(int level) {
    SetLevelFlags(WithPowerLevel(GetLevelFlags(), level));
}
std::int16_t CPdConf::GetLevelOffsetMm() const {
    return SignedWord(m_user, us::kLevelOffsetMm);
}
void CPdConf::SetLevelOffsetMm(std::int16_t millimetres) {
    PutSignedWord(m_user, us::kLevelOffsetMm, millimetres);
}
// The offset is held in millimetres as a signed word: 120 reads back as 0.12 m.
double CPdConf::GetLevelOffsetM() const {
    return GetLevelOffsetMm() / 1000.0;
}
void CPdConf::SetLevelOffsetM(double metres) {
    // Rounded half away from zero, and clamped to -32.768..32.767 m.
    SetLevelOffsetMm(static_cast<std::int16_t>(RoundInto(metres * 1000.0, -32768, 32767)));
}
std::uint16_t CPdConf::GetLevelAveragingSeconds() const {
    return Word(m_user, us::kLevelAveragingSeconds);
}
void CPdConf::SetLevelAveragingSeconds(std::uint16_t seconds) {
    PutWord(m_user, us::kLevelAveragingSeconds, seconds);
}
std::uint16_t CPdConf::GetQualityThreshold() const {
    return Word(m_user, us::kQualityThreshold);
}
void CPdConf::SetQualityThreshold(std::uint16_t threshold) {
    PutWord(m_user, us::kQualityThreshold, threshold);
}
std::uint16_t CPdConf::GetLevelPings() const {
    return Word(m_user, us::kLevelPings);
}
void CPdConf::SetLevelPings(std::uint16_t pings) {
    PutWord(m_user, us::kLevelPings, pings);
}
std::uint16_t CPdConf::GetLevelBlankingCount() const {
    return Word(m_user, us::kLevelBlankingCount);
}
void CPdConf::SetLevelBlankingCount(std::uint16_t count) {
    PutWord(m_user, us::kLevelBlankingCount, count);
}
std::uint16_t CPdConf::GetLevelReceiveLengthCount() const {
    return Word(m_user, us::kLevelReceiveLengthCount);
}
void CPdConf::SetLevelReceiveLengthCount(std::uint16_t count) {
    PutWord(m_user, us::kLevelReceiveLengthCount, count);
}

// --- User block: ship/vessel filter and remaining words ---------------------------------

std::uint16_t CPdConf::GetShipFilterThreshold() const {
    return Word(m_user, us::kShipFilterThreshold);
}
void CPdConf::SetShipFilterThreshold(std::uint16_t threshold) {
    PutWord(m_user, us::kShipFilterThreshold, threshold);
}
std::uint16_t CPdConf::GetShipFilterHoldSeconds() const {
    return Word(m_user, us::kShipFilterHoldSeconds);
}
void CPdConf::SetShipFilterHoldSeconds(std::uint16_t seconds) {
    PutWord(m_user, us::kShipFilterHoldSeconds, seconds);
}
std::uint8_t CPdConf::GetShipFilterFirstCell() const {
    // The ship filter's cells are single bytes, not words, read and written by direct indexing.
    return m_user[us::kShipFilterFirstCell];
}
void CPdConf::SetShipFilterFirstCell(std::uint8_t cell) {
    m_user[us::kShipFilterFirstCell] = cell;
}
std::uint8_t CPdConf::GetShipFilterLastCell() const {
    return m_user[us::kShipFilterLastCell];
}
void CPdConf::SetShipFilterLastCell(std::uint8_t cell) {
    m_user[us::kShipFilterLastCell] = cell;
}
std::uint16_t CPdConf::GetSystem42Word() const {
    return Word(m_user, us::kSystem42Word);
}
void CPdConf::SetSystem42Word(std::uint16_t word) {
    PutWord(m_user, us::kSystem42Word, word);
}
std::uint16_t CPdConf::GetSystem43Word() const {
    return Word(m_user, us::kSystem43Word);
}
void CPdConf::SetSystem43Word(std::uint16_t word) {
    PutWord(m_user, us::kSystem43Word, word);
}
std::uint16_t CPdConf::GetCarriedWord() const {
    return Word(m_user, us::kCarriedWord);
}
void CPdConf::SetCarriedWord(std::uint16_t word) {
    PutWord(m_user, us::kCarriedWord, word);
}
std::uint16_t CPdConf::GetDeploymentModeWord() const {
    return Word(m_user, us::kDeploymentModeWord);
}
void CPdConf::SetDeploymentModeWord(std::uint16_t word) {
    PutWord(m_user, us::kDeploymentModeWord, word);
}
std::uint16_t CPdConf::GetDownloadMarkWord() const {
    return Word(m_user, us::kDownloadMarkWord);
}
void CPdConf::SetDownloadMarkWord(std::uint16_t word) {
    PutWord(m_user, us::kDownloadMarkWord, word);
}
std::array<std::int16_t, us::kFixedCoefficientCount> CPdConf::GetFixedCoefficients() const {
    std::array<std::int16_t, us::kFixedCoefficientCount> coefficients{};
    for (std::size_t i = 0; i < coefficients.size(); ++i)
        coefficients[i] = SignedWord(m_user, us::kFixedCoefficients + 2 * i);
    return coefficients;
}

// --- VyrProd block ----------------------------------------------------------------------

std::string CPdConf::GetVyrSerialNumber() const {
    return TextAt(m_vyrProd, vp::kSerialNumber, vp::kSerialNumberBytes);
}
void CPdConf::SetVyrSerialNumber(const std::string& serial) {
    PutText(m_vyrProd, vp::kSerialNumber, vp::kSerialNumberBytes, serial);
}
std::uint16_t CPdConf::GetVyrChargeNumber() const {
    return Word(m_vyrProd, vp::kChargeNumber);
}
void CPdConf::SetVyrChargeNumber(std::uint16_t number) {
    PutWord(m_vyrProd, vp::kChargeNumber, number);
}
std::uint16_t CPdConf::GetVyrConsecutiveNumber() const {
    return Word(m_vyrProd, vp::kConsecutiveNumber);
}
void CPdConf::SetVyrConsecutiveNumber(std::uint16_t number) {
    PutWord(m_vyrProd, vp::kConsecutiveNumber, number);
}
std::uint8_t CPdConf::GetVyrLayoutVersion() const {
    // The layout and BOM versions are single bytes.
    return m_vyrProd[vp::kLayoutVersion];
}
void CPdConf::SetVyrLayoutVersion(std::uint8_t version) {
    m_vyrProd[vp::kLayoutVersion] = version;
}
std::uint8_t CPdConf::GetVyrBomVersion() const {
    return m_vyrProd[vp::kBomVersion];
}
void CPdConf::SetVyrBomVersion(std::uint8_t version) {
    m_vyrProd[vp::kBomVersion] = version;
}
std::uint16_t CPdConf::GetVyrTransducerSerial(std::size_t transducer) const {
    // Transducer indexes past kTransducerCount read as 0, and writes to them are refused.
    if (transducer >= vp::kTransducerCount)
        return 0;
    return Word(m_vyrProd, vp::kTransducerSerials + 2 * transducer);
}
bool CPdConf::SetVyrTransducerSerial(std::size_t transducer, std::uint16_t serial) {
    if (transducer >= vp::kTransducerCount)
        return false;
    PutWord(m_vyrProd, vp::kTransducerSerials + 2 * transducer, serial);
    return true;
}

// --- Discharge block ----------------------------------------------------------------------

void CPdConf::SetKaTable(std::span<const float> levelsM, std::span<const float> kaM2, int count) {
    // A zero or negative count stores nothing.
    std::size_t pairs = count > 0 ? static_cast<std::size_t>(count) : 0;
    // The count is also cut to the table's capacity and to the shorter of the two spans.
    pairs = std::min({pairs, kKaTableCapacity, levelsM.size(), kaM2.size()});
    // Every slot is written, with the unused slots zeroed, so no pair past the count survives from
    // before.
    for (std::size_t i = 0; i < kKaTableCapacity; ++i) {
        const bool used = i < pairs;
        // Levels are stored in millimetres and k*A in tenths of a square metre, both cut toward
        // zero by TruncateKaUnits: 1.2345 m stores 1234 mm.
        PutWord(m_discharge, ds::kKaLevelsMm + 2 * i,
                used ? TruncateKaUnits(levelsM[i], 1000.0) : 0);
        PutWord(m_discharge, ds::kKaValuesTenthM2 + 2 * i,
                used ? TruncateKaUnits(kaM2[i], 10.0) : 0);
    }
    // The count written is the clamped number of pairs, not the caller's count.
    PutWord(m_discharge, ds::kKaEntryCount, static_cast<std::uint16_t>(pairs));
}

int CPdConf::GetKaTable(std::span<float> levelsM, std::span<float> kaM2) const {
    // A count word above capacity is capped, so reads never go past the table.
    const std::size_t stored = std::min<std::size_t>(GetKaEntryCount(), kKaTableCapacity);
    // Output spans may have any size. Slots past the stored count read as 0, and a level of 1234
    // mm reads as the float nearest 1.234.
    for (std::size_t i = 0; i < levelsM.size(); ++i)
        levelsM[i] = i < stored ? ViaFixedText(GetKaLevelMm(i) / 1000.0, 3) : 0.0f;
    for (std::size_t i = 0; i < kaM2.size(); ++i)
        kaM2[i] = i < stored ? ViaFixedText(GetKaValueTenthM2(i) / 10.0, 1) : 0.0f;
    // Returns the capped count, which may be larger than either span.
    return static_cast<int>(stored);
}

std::uint16_t CPdConf::GetKaEntryCount() const {
    return Word(m_discharge, ds::kKaEntryCount);
}
std::uint16_t CPdConf::GetKaLevelMm(std::size_t index) const {
    // Indexes past capacity read as 0.
    return index < kKaTableCapacity ? Word(m_discharge, ds::kKaLevelsMm + 2 * index) : 0;
}
std::uint16_t CPdConf::GetKaValueTenthM2(std::size_t index) const {
    return index < kKaTableCapacity ? Word(m_discharge, ds::kKaValuesTenthM2 + 2 * index) : 0;
}
std::uint16_t CPdConf::GetDischargeFirstCell() const {
    return Word(m_discharge, ds::kFirstCell);
}
void CPdConf::SetDischargeFirstCell(std::uint16_t cell) {
    PutWord(m_discharge, ds::kFirstCell, cell);
}
std::uint16_t CPdConf::GetDischargeLastCell() const {
    return Word(m_discharge, ds::kLastCell);
}
void CPdConf::SetDischargeLastCell(std::uint16_t cell) {
    PutWord(m_discharge, ds::kLastCell, cell);
}
std::uint16_t CPdConf::GetDischargeAveragingMinutes() const {
    return Word(m_discharge, ds::kAveragingMinutes);
}
void CPdConf::SetDischargeAveragingMinutes(std::uint16_t minutes) {
    PutWord(m_discharge, ds::kAveragingMinutes, minutes);
}
std::int16_t CPdConf::GetDischargeStartHour() const {
    // The start hour is signed so that -1 can stand for an immediate start.
    return SignedWord(m_discharge, ds::kStartHour);
}
void CPdConf::SetDischargeStartHour(std::int16_t hour) {
    PutSignedWord(m_discharge, ds::kStartHour, hour);
}
