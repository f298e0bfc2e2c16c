#pragma once

// Measurements as products see them: a profile record (velocity 0x40 or
// attitude 0x21) together with the discharge and short stage records that
// follow it, decoded to engineering units. CMeasurementAssembler is a record
// consumer of the file walk that hands each completed measurement to a sink;
// it keeps only the measurement being assembled, so memory stays flat.

#include "data/CCurrentData.h"
#include "data/CSensorData.h"
#include "data/PdRecordConsumer.h"

#include <array>
#include <cstdint>

struct Measurement {
    rd::CalendarTime time;
    int beams = 0; // beams stored (at most rd::kMaxBeams)
    int cells = 0; // cells decoded (at most rd::kMaxCells)
    bool attitudeProfile = false;
    // Which parts this measurement has: pitch, roll and pressure come with an
    // attitude profile or a stage record; level with a stage record;
    // discharge with a discharge record.
    bool hasAttitude = false;
    bool hasLevel = false;
    bool hasDischarge = false;
    // Noise levels are known once a diagnostics record was read.
    bool noiseKnown = false;
    const CurrentValues* current = nullptr;
    const SensorValues* sensor = nullptr;

    double VelocityMps(int beam, int cell) const {
        return current->cell[static_cast<std::size_t>(cell)]
            .velocityMps[static_cast<std::size_t>(beam)];
    }
    int Amplitude(int beam, int cell) const {
        return current->cell[static_cast<std::size_t>(cell)]
            .amplitude[static_cast<std::size_t>(beam)];
    }
};

class IMeasurementSink {
public:
    virtual ~IMeasurementSink() = default;
    // False ends the walk (an output could not be written).
    virtual bool OnMeasurement(const Measurement& measurement) = 0;
};

class CMeasurementAssembler final : public IPdRecordConsumer {
public:
    explicit CMeasurementAssembler(IMeasurementSink& sink) : m_sink(sink) {}

    bool OnVelocityProfile(Record record, int beams, int cells) override;
    bool OnAttitudeProfile(Record record, int beams, int cells) override;
    bool OnDischarge(Record record) override;
    bool OnSensorStage(Record record, const rd::CalendarTime& profileClock) override;
    bool OnLongStage(Record) override { return true; }
    bool OnDiagnostics(Record record) override;

    // Hands over the measurement still being assembled; call after the walk.
    bool Finish();
    long long Delivered() const { return m_delivered; }

private:
    bool StartProfile(Record record, int beams, int cells, bool attitude);

    IMeasurementSink& m_sink;
    CCurrentData m_currentDecoder;
    CSensorData m_sensorDecoder;
    int m_configuredBeams = -1;
    int m_configuredCells = -1;
    bool m_noiseKnown = false;
    bool m_pending = false;
    Measurement m_measurement;
    long long m_delivered = 0;
};

// Seconds from 1970-01-01 00:00:00 of the same clock (no time zone applied).
double SecondsSince1970(const rd::CalendarTime& time);
// The inverse, to the millisecond.
rd::CalendarTime TimeFromSecondsSince1970(double seconds);
