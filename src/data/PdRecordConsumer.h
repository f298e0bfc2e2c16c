#pragma once

// The receiver of CPdFile's record walk. The walk frames, checks, salvages
// and time-windows the records; a consumer only turns accepted records into
// something: the ASCII files, a CSV or NetCDF export, a quality report.
//
// Each call gets one whole record whose checksum was accepted. Returning
// false ends the walk (an output could not be written).

#include "platform/CalendarTime.h"

#include <cstdint>
#include <span>

class IPdRecordConsumer {
public:
    using Record = std::span<const std::uint8_t>;

    virtual ~IPdRecordConsumer() = default;

    // Velocity profile (0x40) and attitude profile (0x21) inside the window,
    // with the beam and cell count the reader sized them by.
    virtual bool OnVelocityProfile(Record record, int beams, int cells) = 0;
    virtual bool OnAttitudeProfile(Record record, int beams, int cells) = 0;
    // A discharge record (0x09) judged by the profile before it.
    virtual bool OnDischarge(Record record) = 0;
    // A short stage record after a profile was accepted; it carries no clock
    // of its own and belongs to the profile of `profileClock`.
    virtual bool OnSensorStage(Record record, const rd::CalendarTime& profileClock) = 0;
    // A long stage record (with amplitude samples along the level beam).
    virtual bool OnLongStage(Record record) = 0;
    // A diagnostics record (0x41) inside the window.
    virtual bool OnDiagnostics(Record record) = 0;
};
