/*
 * Builds the byte images of recorded files for the tests. MakeConf fills a CPdConf with checksum
 * checking switched off, seals its blocks with the Finalise calls and then switches checking back
 * on. ConfigBlocks joins the sealed images in recorder order, and the record helpers make
 * measurement records through the RecordBuilder functions with fixed sensor values.
 * DamagedRecordFile puts these together and spoils one record after it has been sealed. TempDir
 * owns a unique folder, and WriteFile, ReadText and Exists work on paths inside it.
 */
#pragma once

// Small recorded data files for the reader, writer and conversion tests:
// configuration blocks as the recorder writes them, measurement records from
// the record builders, garbage, and a temporary folder to write into.

#include "config/BcdClock.h"
#include "config/CPdConf.h"
#include "config/RecordFrame.h"
#include "data/RecordBuilder.h"
#include "platform/ByteOrder.h"
#include "platform/CalendarTime.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace rd::test {

using Bytes = std::vector<std::uint8_t>;

// Fills the CalendarTime fields in the order year, month, dayOfWeek, day, hour, minute, second,
// millisecond, with dayOfWeek and millisecond set to 0.
inline CalendarTime Time(int year, int month, int day, int hour, int minute, int second) {
    return CalendarTime{year, month, 0, day, hour, minute, second, 0};
}

// Makes a zeroed block with the frame header: sync byte at offset 0, id at 1, and the length in
// 16-bit words at offset 2. A 48-byte block gets a size word of 24. The checksum word stays zero,
// and the caller needs at least four bytes because offsets 0 to 3 are written.
inline Bytes FramedBlock(std::uint8_t id, std::size_t bytes) {
    Bytes block(bytes, 0);
    block[0] = kRecordSync;
    block[1] = id;
    StoreU16(block.data() + 2, static_cast<std::uint16_t>(bytes / 2));
    return block;
}

// vyrProd and discharge decide which optional blocks ConfigBlocks appends, and MakeConf also uses
// vyrProd to load the production block. dischargeEnabled only sets the flag in the user block.
// beams goes into both the head block and the user block.
struct ConfigOptions {
    int beams = 2;
    int cells = 1;
    int frequencyKHz = 2000;
    std::string headId = "QVS-2000";
    std::string comment = "N/A";
    bool vyrProd = false;
    bool discharge = false;
    bool dischargeEnabled = false;
};

// A configuration container with hardware, head and user blocks (and the
// production and discharge blocks on request), checksums sealed.
inline CPdConf MakeConf(const ConfigOptions& options = {}) {
    CPdConf conf;
    Bytes hardware = FramedBlock(kHardwareConfigId, kHardwareConfigBytes);
    Bytes head = FramedBlock(kHeadConfigId, kHeadConfigBytes);
    // The blocks from FramedBlock are loaded while checking is off, because they carry no sealed
    // checksum yet. Checking is switched back on only after the Finalise calls.
    conf.SetVerifyChecksums(false);
    conf.LoadHardwareConfig(hardware);
    conf.LoadHeadConfig(head);
    conf.SetSerialNumber("VNX1234");
    conf.SetInternalCodeVersion(3);
    conf.SetRevisionNumber(7);
    conf.SetRecorderSizeUnits(64);
    conf.SetFirmwareVersion("3.41");
    conf.SetSensorFlags(0x0007);
    conf.SetHeadFrequencyKHz(static_cast<std::uint16_t>(options.frequencyKHz));
    conf.SetHeadId(options.headId);
    conf.SetHeadBeamCount(static_cast<std::uint16_t>(options.beams));
    // The beam count is written twice: into the head block before LoadDefaults, and into the user
    // block after it.
    conf.LoadDefaults(0, Time(2026, 12, 1, 8, 0, 0));
    conf.SetBeamCount(static_cast<std::uint16_t>(options.beams));
    conf.SetCellCount(static_cast<std::uint16_t>(options.cells));
    conf.SetComment(options.comment);
    conf.SetDeploymentName("RIVER1");
    conf.SetDischargeEnabled(options.dischargeEnabled ? 1 : 0);
    // The production block exists only on request. Without it, FinaliseVyrProdConfig still runs
    // below but nothing else touches that block.
    if (options.vyrProd) {
        conf.LoadVyrProdConfig(FramedBlock(kVyrProdConfigId, kVyrProdConfigBytes));
        conf.SetVyrSerialNumber("P12345");
        conf.SetVyrChargeNumber(17);
    }
    // The checksums are sealed only after every setter has run, so a setter called after these
    // lines would leave a stale checksum.
    conf.FinaliseHardwareConfig();
    conf.FinaliseHeadConfig();
    conf.FinaliseUserConfig();
    conf.FinaliseVyrProdConfig();
    conf.FinaliseDischargeConfig();
    conf.SetVerifyChecksums(true);
    return conf;
}

// Appends the bytes at the end. A span of a vector or of another image works the same way.
inline void Append(Bytes& file, std::span<const std::uint8_t> bytes) {
    file.insert(file.end(), bytes.begin(), bytes.end());
}

// The configuration blocks in the recorder's order.
inline Bytes ConfigBlocks(const CPdConf& conf, const ConfigOptions& options = {}) {
    // Pass the same options that built conf, so that the optional images appended here match the
    // blocks MakeConf loaded. The discharge image depends on options.discharge alone and not on
    // dischargeEnabled.
    Bytes file;
    Append(file, conf.HardwareImage());
    Append(file, conf.HeadImage());
    Append(file, conf.UserImage());
    if (options.vyrProd)
        Append(file, conf.VyrProdImage());
    if (options.discharge)
        Append(file, conf.DischargeImage());
    return file;
}

// Every beam-cell velocity is -45 mm/s and every amplitude is 118, except element 0, which gets
// firstVelocity and amplitude 120. That lets a reader test tell the first value from the rest.
// beams * cells must be at least 1 because element 0 is written. Battery is 12.3 V, sound speed
// 1480.0 m/s and temperature 8.25 °C in the recorded units.
inline Bytes VelocityRecord(const CalendarTime& time, int beams = 2, int cells = 1,
                            std::int16_t firstVelocity = 123) {
    VelocityProfileRecordFields f;
    f.clock = EncodeBcdClock(time);
    f.batteryDecivolts = 123;
    f.soundSpeedDecimetres = 14800;
    f.temperatureCentidegrees = 825;
    f.status = 0x30;
    f.beams = beams;
    f.cells = cells;
    f.velocityMmPerSecond.assign(static_cast<std::size_t>(beams * cells), -45);
    f.velocityMmPerSecond[0] = firstVelocity;
    f.amplitude.assign(static_cast<std::size_t>(beams * cells), 118);
    f.amplitude[0] = 120;
    return BuildVelocityProfileRecord(f);
}

// Only the clock, the discharge and the volume are set. Every other field keeps its default from
// DischargeRecordFields.
inline Bytes DischargeRecord(const CalendarTime& time, std::int32_t litresPerSecond = 1234,
                             std::uint64_t volumeLitres = 5678) {
    DischargeRecordFields f;
    f.clock = EncodeBcdClock(time);
    f.dischargeLitresPerSecond = litresPerSecond;
    f.totalVolumeLitres = volumeLitres;
    return BuildDischargeRecord(f);
}

// Stage records carry no clock here. With samples 0 the record has only its fixed part, and each
// sample adds one byte of value 50.
inline Bytes StageRecord(int samples = 0) {
    StageRecordFields f;
    f.blankingMm = 100;
    f.stageMm = 1234;
    f.stageQuality = 200;
    f.soundSpeedDecimetres = 14800;
    f.temperatureCentidegrees = 825;
    f.samples.assign(static_cast<std::size_t>(samples), 50);
    return BuildStageRecord(f);
}

inline Bytes DiagnosticsRecord(const CalendarTime& time, int beams = 2, int samplesPerBeam = 3) {
    DiagnosticsRecordFields f;
    f.clock = EncodeBcdClock(time);
    f.beams = static_cast<std::uint16_t>(beams);
    f.blankingMm = 500;
    // Four noise amplitudes are given whatever the beam count.
    f.noiseAmplitude = {30, 31, 32, 33};
    f.samplesPerBeam = samplesPerBeam;
    // The samples run 1, 2, 3 and so on across all beams. The defaults of 2 beams by 3 samples
    // give bytes 1 to 6.
    for (int i = 0; i < beams * samplesPerBeam; ++i)
        f.samples.push_back(static_cast<std::uint8_t>(i + 1));
    return BuildDiagnosticsRecord(f);
}

// Four bytes inside damaged data that read as the header of a stage record
// of 0x7FFF words, longer than what is left of a small file.
inline const Bytes kHeaderPastTheEnd = {0xA5, 0x42, 0xFF, 0x7F};

// A recorded file of four velocity records whose second record is damaged:
// its checksum fails and its bytes hold kHeaderPastTheEnd. The two records
// after it are good.
struct DamagedFile {
    // The whole file: the configuration blocks, then the four records.
    Bytes bytes;
    std::size_t damagedAt = 0;    // file offset of the damaged record
    std::size_t damagedBytes = 0; // its length
};

inline DamagedFile DamagedRecordFile(const ConfigOptions& options = {}) {
    DamagedFile file;
    file.bytes = ConfigBlocks(MakeConf(options), options);
    for (int i = 0; i < 4; ++i) {
        // The records are one second apart, at 03:04:00 to 03:04:03.
        Bytes record = VelocityRecord(Time(2026, 12, 7, 3, 4, i), options.beams, options.cells);
        if (i == 1) {
            // Offset 8 lies inside the record's clock. Writing there after the builder sealed the
            // record makes its checksum fail, while the frame header at offsets 0 to 3 stays
            // intact.
            std::copy(kHeaderPastTheEnd.begin(), kHeaderPastTheEnd.end(), record.begin() + 8);
            // Taken before the append, so damagedAt is the start of the second record: the length
            // of the configuration blocks plus that of the first record.
            file.damagedAt = file.bytes.size();
            file.damagedBytes = record.size();
        }
        Append(file.bytes, record);
    }
    return file;
}

class TempDir {
public:
    // mkdtemp replaces the XXXXXX in place and creates the folder. If it fails, m_path stays
    // empty.
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "riverdesk-file-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~TempDir() {
        std::error_code error;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(m_path, error);
    }
    // Copying is deleted so that only one object removes the folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Root() const { return m_path; }

private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    // trunc replaces any earlier contents of the same path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps every byte as it is. A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

} // namespace rd::test
