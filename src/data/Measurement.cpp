/*
 * CMeasurementAssembler turns the record walk into measurements. Each profile record first hands
 * the pending measurement to the sink and then starts the next one. The discharge and stage
 * records after it are decoded into the same decoders and set the flags for what the measurement
 * has. Records before the first profile are skipped, except diagnostics, which always update the
 * noise levels. The walk's last measurement is handed over only by an explicit Finish.
 */
#include "data/Measurement.h"

#include <algorithm>
#include <cmath>

bool CMeasurementAssembler::StartProfile(Record record, int beams, int cells, bool attitude) {
    // The previous measurement must be delivered first, because the new record is decoded into the
    // decoders its pointers refer to; if the sink returns false, this returns before decoding.
    if (!Finish())
        return false;
    // The starting geometry of -1 makes the first profile always configure the decoder.
    if (beams != m_configuredBeams || cells != m_configuredCells) {
        // Configure clears the noise levels too; a file changes its geometry
        // only when it has no configuration, and then has no noise either.
        m_currentDecoder.Configure(std::max(beams, 1), std::max(cells, 1));
        m_configuredBeams = beams;
        m_configuredCells = cells;
        m_noiseKnown = false;
    }
    m_currentDecoder.Decode(record);
    m_sensorDecoder.Decode(record);
    m_measurement = Measurement();
    m_measurement.time = rd::RecordClock(record);
    // Beams are capped at rd::kMaxBeams, while cells come from what the decoder actually decoded.
    m_measurement.beams = std::min(beams, rd::kMaxBeams);
    m_measurement.cells = m_currentDecoder.Values().cells;
    m_measurement.attitudeProfile = attitude;
    m_measurement.hasAttitude = attitude;
    // These pointers refer to the decoders, which later records are decoded into, so a sink must
    // copy anything it keeps after its call returns.
    m_measurement.current = &m_currentDecoder.Values();
    m_measurement.sensor = &m_sensorDecoder.Values();
    m_pending = true;
    return true;
}

bool CMeasurementAssembler::OnVelocityProfile(Record record, int beams, int cells) {
    return StartProfile(record, beams, cells, false);
}

bool CMeasurementAssembler::OnAttitudeProfile(Record record, int beams, int cells) {
    return StartProfile(record, beams, cells, true);
}

bool CMeasurementAssembler::OnDischarge(Record record) {
    if (!m_pending)
        return true;
    m_currentDecoder.Decode(record);
    m_measurement.hasDischarge = true;
    return true;
}

bool CMeasurementAssembler::OnSensorStage(Record record, const rd::CalendarTime&) {
    if (!m_pending)
        return true;
    m_currentDecoder.Decode(record);
    m_sensorDecoder.Decode(record);
    m_measurement.hasAttitude = true;
    m_measurement.hasLevel = true;
    return true;
}

bool CMeasurementAssembler::OnDiagnostics(Record record) {
    // The noise levels shape the amplitudes of the profiles after it; a
    // diagnostics record inside a measurement changes nothing else of it.
    m_currentDecoder.Decode(record);
    m_noiseKnown = true;
    return true;
}

bool CMeasurementAssembler::Finish() {
    if (!m_pending)
        return true;
    m_pending = false;
    m_measurement.noiseKnown = m_noiseKnown;
    // The counter goes up even when the sink then returns false.
    ++m_delivered;
    return m_sink.OnMeasurement(m_measurement);
}

namespace {
double EpochDays() {
    // Computed once, on first use, and kept in a function-local static.
    static const double epochDays = rd::ToDayCount(rd::CalendarTime{1970, 1, 4, 1, 0, 0, 0, 0});
    return epochDays;
}
} // namespace

double SecondsSince1970(const rd::CalendarTime& time) {
    // Rounded to whole milliseconds: half a day after the epoch gives 43200.000.
    return std::round((rd::ToDayCount(time) - EpochDays()) * 86400.0 * 1000.0) / 1000.0;
}

rd::CalendarTime TimeFromSecondsSince1970(double seconds) {
    return rd::FromDayCount(EpochDays() + seconds / 86400.0);
}
