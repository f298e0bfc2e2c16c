/*
 * Describes the columns an export writes besides the velocity profile. A fixed table lists scalar
 * quantities, each with a column name, two unit texts, a CF standard name (empty where none fits),
 * a description, a number and an accessor that reads the value from a Measurement.
 * VelocityComponentOf names the velocity columns for a coordinate system, with a CF standard name
 * only for east, north and up. CellCentreDistanceM gives the distance of each cell's middle from
 * the blanking, cell size and cell index.
 */
#include "data/ExportColumns.h"

namespace {

using Value = std::optional<double>;

// Leaves the value unset when the measurement lacks that part, so a writer gets no number rather
// than whatever the field holds.
Value When(bool present, double value) {
    return present ? Value(value) : std::nullopt;
}

// Recorded water is river water; CF's names for water velocity, temperature
// and pressure say "sea_water" and are the ones data centres take for it.
const ExportScalar kScalars[] = {
    {"error_code", "1", "1", "", "instrument error code", 0,
     [](const Measurement& m) -> Value { return m.current->errorCode; }},
    {"status", "1", "1", "", "instrument status byte", 0,
     [](const Measurement& m) -> Value { return m.sensor->status & 0xFF; }},
    {"battery", "V", "V", "", "battery voltage", 1,
     [](const Measurement& m) -> Value { return m.sensor->batteryVolts; }},
    {"temperature", "degC", "degree_Celsius", "sea_water_temperature", "water temperature", 2,
     [](const Measurement& m) -> Value { return m.sensor->temperatureC; }},
    {"sound_speed", "m/s", "m s-1", "speed_of_sound_in_sea_water", "speed of sound", 1,
     [](const Measurement& m) -> Value { return m.sensor->soundSpeedMps; }},
    {"pressure", "dbar", "dbar", "sea_water_pressure", "water pressure at the instrument", 3,
     [](const Measurement& m) { return When(m.hasAttitude, m.current->pressureDbar); }},
    {"heading", "deg", "degree", "platform_yaw", "instrument heading", 1,
     [](const Measurement& m) { return When(m.attitudeProfile, m.sensor->headingDeg); }},
    {"pitch", "deg", "degree", "platform_pitch", "instrument pitch", 1,
     [](const Measurement& m) { return When(m.hasAttitude, m.sensor->pitchDeg); }},
    {"roll", "deg", "degree", "platform_roll", "instrument roll", 1,
     [](const Measurement& m) { return When(m.hasAttitude, m.sensor->rollDeg); }},
    {"level", "m", "m", "", "water level measured acoustically", 3,
     [](const Measurement& m) { return When(m.hasLevel, m.current->stageM); }},
    {"level_quality", "1", "1", "", "quality of the acoustic water level", 0,
     [](const Measurement& m) { return When(m.hasLevel, m.current->stageQuality); }},
    {"level_pressure", "m", "m", "", "water level from the pressure sensor", 3,
     [](const Measurement& m) { return When(m.hasLevel, m.current->pressureStageM); }},
    {"level_pressure_quality", "1", "1", "", "quality of the water level from pressure", 0,
     [](const Measurement& m) { return When(m.hasLevel, m.current->pressureStageQuality); }},
    {"discharge", "m3/s", "m3 s-1", "water_volume_transport_in_river_channel", "discharge", 3,
     [](const Measurement& m) { return When(m.hasDischarge, m.current->dischargeM3s); }},
    {"total_volume", "m3", "m3", "", "total volume since the start", 3,
     [](const Measurement& m) { return When(m.hasDischarge, m.current->totalVolumeM3); }},
};

} // namespace

// A view over the static table, valid for the whole program, in the table's order.
std::span<const ExportScalar> ExportScalars() {
    return kScalars;
}

// System 0 names east, north and up, and system 1 the instrument's x, y and z; in both, any index
// from 3 on is the error velocity. Any other system numbers beams from 1, so index 0 gives
// "velocity_beam1".
VelocityComponent VelocityComponentOf(int coordinateSystem, int index) {
    const std::string number = std::to_string(index + 1);
    if (coordinateSystem == 0) {
        static const char* const kNames[] = {"east", "north", "up"};
        static const char* const kStandard[] = {"eastward_sea_water_velocity",
                                                "northward_sea_water_velocity",
                                                "upward_sea_water_velocity"};
        if (index < 3)
            return {std::string("velocity_") + kNames[index], kStandard[index],
                    std::string(kNames[index]) + "ward water velocity"};
        return {"velocity_error", "", "error velocity (difference of the beam pairs)"};
    }
    if (coordinateSystem == 1) {
        static const char* const kAxes[] = {"x", "y", "z"};
        if (index < 3)
            return {std::string("velocity_") + kAxes[index], "",
                    std::string("water velocity along the instrument's ") + kAxes[index] + " axis"};
        return {"velocity_error", "", "error velocity (difference of the beam pairs)"};
    }
    return {"velocity_beam" + number, "", "water velocity along beam " + number};
}

// Cells count from 0, and the distance is to the cell's middle. Blanking 0.5 m and cell size 1.0 m
// give 1.0 m for cell 0 and 3.0 m for cell 2.
double CellCentreDistanceM(double blankingM, double cellSizeM, int cell) {
    return blankingM + (cell + 0.5) * cellSizeM;
}
