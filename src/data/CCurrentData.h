#pragma once

// Decoder of the velocity, amplitude and correlation profiles, noise levels,
// level (stage) results and discharge of measurement records (ids 0x09, 0x21,
// 0x28, 0x2A, 0x40, 0x41, 0x42). Values a record does not carry keep what
// earlier records left, so the noise levels of the last diagnostics record
// shape the dB values of later profiles.

#include "data/CDataRecord.h"
#include "data/RecordFormat.h"
#include "platform/CalendarTime.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

struct CellValues {
    std::array<double, rd::kMaxBeams> velocityMps{};
    std::array<std::uint16_t, rd::kMaxBeams> amplitude{}; // counts
    std::uint16_t meanAmplitude = 0;                      // integer mean over the beams
    std::array<double, rd::kMaxBeams> amplitudeDb{};      // above the beam's noise level
    double meanAmplitudeDb = 0.0;
    std::array<std::uint16_t, rd::kMaxBeams> correlationPct{}; // three-cell record only
};

struct CurrentValues {
    rd::CalendarTime displayTime;
    rd::CalendarTime recordTime;
    // Cells decoded from the last profile record (never above rd::kMaxCells).
    int cells = 0;
    std::uint16_t errorCode = 0; // of the last velocity profile record (0x40)
    std::array<CellValues, rd::kMaxCells> cell{};
    std::array<std::uint16_t, rd::kMaxBeams> noiseAmplitude{}; // beams 1..4
    double pressureDbar = 0.0;
    double blankingM = 0.0;
    double stageM = 0.0;
    std::uint16_t stageQuality = 0;
    double pressureStageM = 0.0;
    std::uint16_t pressureStageQuality = 0;
    double dischargeM3s = 0.0;
    double totalVolumeM3 = 0.0;
    rd::CalendarTime dischargeTime;
    std::uint16_t dischargeStatus = 0;
    bool decoded = false; // set by every decode
};

class CCurrentData : public CDataRecord {
public:
    static constexpr int kDefaultBeams = 3;
    static constexpr int kDefaultCells = 1;

    CCurrentData();

    // Beam count (the stride of the beam-major arrays; values of beams beyond
    // rd::kMaxBeams are not stored), cell count (also the current cell count,
    // capped at rd::kMaxCells) and velocity scale of the three-cell record in
    // m/s per count. Resets every decoded value to zero.
    void Configure(int beams, int cells, double velocityScaleMps = rd::kVelocityScaleMillimetre);

    // Decodes a validated record; see CSensorData::Decode for the rules.
    void Decode(std::span<const std::uint8_t> record,
                const std::optional<rd::CalendarTime>& displayTime = std::nullopt);

    const CurrentValues& Values() const { return m_values; }

    int Beams() const { return m_beams; }
    int ConfiguredCells() const { return m_configuredCells; }
    double VelocityScaleMps() const { return m_velocityScaleMps; }

private:
    // Velocities at velocityOffset, amplitudes after them (2 bytes per value),
    // correlations after those (3 bytes per value) when the record has them.
    struct ProfileLayout {
        std::size_t velocityOffset;
        bool hasCorrelation;
        int cells; // cells the record carries (the array stride)
        double velocityScaleMps;
    };

    int StoredBeams() const;
    void DecodeProfile(std::span<const std::uint8_t> record, const ProfileLayout& layout);
    void DecodeDischarge(std::span<const std::uint8_t> record);
    void DecodeDiagnostics(std::span<const std::uint8_t> record);
    void DecodeStage(std::span<const std::uint8_t> record);
    void DecodePressure(std::span<const std::uint8_t> record);
    void SetTimes(std::span<const std::uint8_t> record,
                  const std::optional<rd::CalendarTime>& displayTime);
    void ComputeCellMeans();

    int m_beams = kDefaultBeams;
    int m_configuredCells = kDefaultCells;
    double m_velocityScaleMps = rd::kVelocityScaleMillimetre;
    CurrentValues m_values;
};
