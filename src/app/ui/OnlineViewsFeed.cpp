/*
 * Turns the document's current on-line records, its plan and the instrument configuration into
 * ready-made data for the on-line views: panel rows grouped by section, one table row per cell,
 * the chart layout, new time-chart points, a vertical profile and a probe set-up. Each public
 * function reads the document afresh and returns a value, and nothing is kept between calls.
 * BuildTableSnapshot fills the rows first and then calls the four panel helpers in a fixed order,
 * so the panel sections always come out as System, Status, Sensors, Discharge. The ChartLayout
 * from BuildChartLayout tells ProfilePoints how many beams to read and tells BuildProfile how many
 * velocity series to fill.
 */
#include "app/ui/OnlineViewsFeed.h"

#include "app/CDeployDoc.h"

#include <algorithm>
#include <cstdio>

namespace rd::ui {

namespace {

using namespace rd::online;

// Shown in place of a value when the plan or the configuration says that quantity is not measured.
constexpr const char* kNotAvailable = "N/A";

// Drops only leading spaces, which the fixed-width formats below pad with. For example "%8.1lf" of
// 1486.2 gives "  1486.2", and this returns "1486.2". A string of nothing but spaces becomes
// empty.
std::string Trimmed(std::string text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// These rows describe the instrument itself and are added whether or not collection runs.
void AddSystem(CDeployDoc& doc, const PanelOptions& options, std::vector<PanelItem>& panel) {
    const CPdConf& conf = doc.Link().Conf();
    panel.push_back({"System", "Serial no.:", conf.GetSerialNumber()});
    panel.push_back({"System", "Head ID:", conf.GetHeadId()});
    panel.push_back({"System", "Production no.:",
                     conf.HasVyrProdConfig() ? conf.GetVyrSerialNumber() : kNotAvailable});
    panel.push_back({"System", "Firmware:", conf.GetFirmwareVersion()});
    // The byte count is integer-divided by 1048576, so the figure is truncated: 3,000,000 bytes
    // shows as 2.
    if (options.serviceMode)
        panel.push_back(
            {"System", "Recorder (MB):", std::to_string(conf.GetRecorderSizeBytes() / 1048576)});
}

// The whole Status section is left out unless collection runs or a download is due.
void AddStatus(CDeployDoc& doc, const PanelOptions& options, std::vector<PanelItem>& panel) {
    if (!doc.Collecting() && !doc.DownloadDue())
        return;
    const CurrentValues& current = doc.OnlineCurrentData();
    const SensorValues& sensor = doc.OnlineSensorData();
    panel.push_back({"Status", "Time:", VelocityTimeText(current.displayTime)});
    panel.push_back({"Status", "Error:", LowByteBinary(sensor.errorCode)});
    panel.push_back({"Status", "Status:", LowByteBinary(sensor.status)});
    panel.push_back(
        {"Status", "Sound speed:", Trimmed(FormatNumber("%8.1lf", sensor.soundSpeedMps))});
    if (options.serviceMode) {
        // Recording is read once so the name row and the size row agree. When it is off, the rows
        // show "OFF" and "0" without asking the link for a file.
        const bool recording = doc.Recording();
        panel.push_back(
            {"Status", "Recording:", recording ? doc.Link().RecordingFileName() : "OFF"});
        // Integer division by 1024 truncates, so 1500 bytes shows as 1.
        panel.push_back(
            {"Status", "Size (kB):",
             recording ? std::to_string(doc.Link().RecordingFileLength() / 1024) : "0"});
    }
}

// Temperature and pressure are always added. The remaining rows appear only in service mode, past
// the early return.
void AddSensors(CDeployDoc& doc, const PanelOptions& options, std::vector<PanelItem>& panel) {
    const CurrentValues& current = doc.OnlineCurrentData();
    const SensorValues& sensor = doc.OnlineSensorData();
    const CConfig& plan = doc.Plan();
    // Any non-zero levelEnabled counts as planned. It steers both the pressure choice below and
    // whether the Level row shows a value.
    const bool levelPlanned = plan.levelEnabled != 0;
    panel.push_back(
        {"Sensors", "Temperature:", Trimmed(FormatNumber("%8.2lf", sensor.temperatureC))});
    // PanelPressureDbar chooses between the sensor pressure and the current-record pressure by the
    // deployment mode word and the level plan. An empty result shows as N/A.
    const auto pressure = PanelPressureDbar(doc.Link().Conf().GetDeploymentModeWord(), levelPlanned,
                                            sensor.pressureDbar, current.pressureDbar);
    panel.push_back({"Sensors", "Pressure:",
                     pressure ? Trimmed(FormatNumber("%8.3lf", *pressure)) : kNotAvailable});
    if (!options.serviceMode)
        return;
    panel.push_back({"Sensors", "Battery:", Trimmed(FormatNumber("%8.1lf", sensor.batteryVolts))});
    panel.push_back({"Sensors", "Pitch:", Trimmed(FormatNumber("%5.1lf", sensor.pitchDeg))});
    panel.push_back({"Sensors", "Roll:", Trimmed(FormatNumber("%5.1lf", sensor.rollDeg))});
    panel.push_back(
        {"Sensors",
         "Level:", levelPlanned ? Trimmed(FormatNumber("%8.3lf", current.stageM)) : kNotAvailable});
    // The Beams row needs both the production command-line flag and a true ProbeCheck. It formats
    // a copy of the diagnostics record.
    if (doc.CmdLine().production && doc.ProbeCheck())
        panel.push_back(
            {"Sensors", "Beams:", DiagnosticsFirstSamplesText(doc.DiagnosticsRecordCopy())});
}

// The section is skipped only when the plan disables discharge. If the plan enables it but the
// instrument configuration does not, the three rows still appear, each with N/A.
void AddDischarge(CDeployDoc& doc, std::vector<PanelItem>& panel, std::optional<ShipState>& ship) {
    const CConfig& plan = doc.Plan();
    if (!plan.dischargeEnabled)
        return;
    const CurrentValues& current = doc.OnlineCurrentData();
    const bool enabled = doc.Link().Conf().GetDischargeEnabled();
    panel.push_back(
        {"Discharge", "Discharge (m^3/s):",
         enabled ? Trimmed(FormatNumber("%12.3lf", current.dischargeM3s)) : kNotAvailable});
    panel.push_back({"Discharge", "Discharge time:",
                     enabled ? DischargeTimeText(current.dischargeTime) : kNotAvailable});
    panel.push_back(
        {"Discharge", VolumeLabel(plan.dischargeAveragingHours),
         enabled ? Trimmed(FormatNumber("%18.3lf", current.totalVolumeM3)) : kNotAvailable});
    // A discharge record has arrived when its time is set.
    const bool dischargeValid = enabled && current.dischargeTime.month != 0;
    // `ship` is set only here. Otherwise it keeps whatever the caller passed, which in
    // BuildTableSnapshot is the snapshot's default.
    if (dischargeValid && plan.shipFilterEnabled)
        ship = ShipStateOf(current.dischargeStatus);
}

// Clamping into [0, rd::kMaxCells] keeps every loop that indexes current.cell by this count inside
// the array, even for a negative or oversized plan value.
int PlannedCells(const CConfig& plan) {
    return std::clamp<int>(plan.numberOfCells, 0, rd::kMaxCells);
}

// Any non-zero mode word counts as running. This one test picks the pressure source in
// ProfilePoints, the fifth point in SensorPoints and the minimum chart span.
bool DeploymentModeRuns(CDeployDoc& doc) {
    return doc.Link().Conf().GetDeploymentModeWord() != 0;
}

} // namespace

TableSnapshot BuildTableSnapshot(CDeployDoc& doc, const PanelOptions& options) {
    TableSnapshot snapshot;
    const CConfig& plan = doc.Plan();
    snapshot.velocityTitles = VelocityColumnTitles(plan.coordinateSystem);
    const CurrentValues& current = doc.OnlineCurrentData();
    const double blanking = plan.HorizontalBlankingM();
    const double cellSize = plan.HorizontalCellSizeM();
    const int cells = PlannedCells(plan);
    snapshot.rows.reserve(static_cast<std::size_t>(cells));
    for (int r = 0; r < cells; ++r) {
        // Row r reads cell r from zero, and the number and distance texts get the same zero-based
        // r.
        const CellValues& cell = current.cell[static_cast<std::size_t>(r)];
        // Only the first two velocity and amplitude components go into a row, whatever the beam
        // count.
        snapshot.rows.push_back(
            {CellNumberText(r), TableCellDistanceText(blanking, cellSize, r),
             VelocityText(cell.velocityMps[0]), VelocityText(cell.velocityMps[1]),
             AmplitudeText(cell.amplitude[0]), AmplitudeText(cell.amplitude[1])});
    }
    AddSystem(doc, options, snapshot.panel);
    AddStatus(doc, options, snapshot.panel);
    AddSensors(doc, options, snapshot.panel);
    AddDischarge(doc, snapshot.panel, snapshot.ship);
    return snapshot;
}

ChartLayout BuildChartLayout(CDeployDoc& doc) {
    const CConfig& plan = doc.Plan();
    ChartLayout layout;
    layout.coordinateSystem = plan.coordinateSystem;
    // Only the expert command line shows the head's own beam count, clamped to [1, rd::kMaxBeams].
    // A head reporting 0 beams gives 1. Otherwise two beams are shown.
    layout.beams = doc.CmdLine().expert
                       ? std::clamp<int>(doc.Link().Conf().GetHeadBeamCount(), 1, rd::kMaxBeams)
                       : 2;
    // At least one cell and one second per point, even when the plan holds zero.
    layout.cells = std::max(1, PlannedCells(plan));
    layout.secondsPerPoint = std::max<int>(1, plan.measurementIntervalSeconds);
    // While the deployment mode runs, the span is four measurement intervals: 60 s gives 240 s.
    // This value is not clamped, so a zero interval gives 0.
    layout.minSpanSeconds = DeploymentModeRuns(doc) ? 4 * plan.measurementIntervalSeconds : 1;
    layout.profileTitles = ProfileVelocityTitles(plan.coordinateSystem, layout.beams);
    return layout;
}

std::vector<TimePoint> ProfilePoints(CDeployDoc& doc, const ChartLayout& layout,
                                     const std::map<int, int>& bins) {
    const CurrentValues& current = doc.OnlineCurrentData();
    const SensorValues& sensor = doc.OnlineSensorData();
    // `bins` maps a chart type to a cell counted from 1. A missing entry means cell 1, and the
    // value is clamped before turning into a zero-based index, so bin 0 reads cell 1 and bin 500
    // reads the last cell.
    auto cellOf = [&](int chartType) -> const CellValues& {
        const auto found = bins.find(chartType);
        const int bin = found == bins.end() ? 1 : found->second;
        return current.cell[static_cast<std::size_t>(std::clamp(bin, 1, rd::kMaxCells) - 1)];
    };
    std::vector<TimePoint> points;
    // Fills layout.beams values, all taken from the one cell chosen for this chart type.
    auto perBeam = [&](int type, auto valueOf) {
        TimePoint point{type, layout.beams, {}};
        for (int k = 0; k < layout.beams; ++k)
            point.values[static_cast<std::size_t>(k)] = valueOf(cellOf(type), k);
        points.push_back(point);
    };
    // Points are appended in a fixed order: velocity, then discharge (only when planned),
    // amplitude, correlation, pressure, level.
    perBeam(kChartVelocity, [](const CellValues& c, int k) { return c.velocityMps[k]; });
    if (doc.Plan().dischargeEnabled)
        points.push_back({kChartDischarge, 1, {current.dischargeM3s}});
    perBeam(kChartAmplitude, [](const CellValues& c, int k) { return double(c.amplitude[k]); });
    perBeam(kChartCorrelation,
            [](const CellValues& c, int k) { return double(c.correlationPct[k]); });
    // While the deployment mode runs, pressure comes from the current record; otherwise it comes
    // from the sensor record.
    points.push_back({kChartPressure,
                      1,
                      {DeploymentModeRuns(doc) ? current.pressureDbar : sensor.pressureDbar}});
    // The level point always carries two values: the stage and the stage derived from pressure.
    points.push_back({kChartLevel, 2, {current.stageM, current.pressureStageM}});
    return points;
}

// Always returns four points: three sensor points, then sound speed when the deployment mode runs,
// or pressure when it does not.
std::vector<TimePoint> SensorPoints(CDeployDoc& doc) {
    const SensorValues& sensor = doc.OnlineSensorData();
    std::vector<TimePoint> points = {
        {kChartTemperature, 1, {sensor.temperatureC}},
        {kChartPitch, 1, {sensor.pitchDeg}},
        {kChartRoll, 1, {sensor.rollDeg}},
    };
    if (DeploymentModeRuns(doc))
        points.push_back({kChartSoundSpeed, 1, {sensor.soundSpeedMps}});
    else
        points.push_back({kChartPressure, 1, {sensor.pressureDbar}});
    return points;
}

ProfileSnapshot BuildProfile(CDeployDoc& doc, const ChartLayout& layout) {
    const CConfig& plan = doc.Plan();
    const CurrentValues& current = doc.OnlineCurrentData();
    // Uses the record's own cell count when it is positive and the planned count otherwise,
    // clamped either way. For example, a record with 0 cells and a plan of 12 gives 12, provided
    // rd::kMaxCells is at least 12.
    const int cells =
        std::clamp(current.cells > 0 ? current.cells : PlannedCells(plan), 0, rd::kMaxCells);
    const double blanking = plan.HorizontalBlankingM();
    const double cellSize = plan.HorizontalCellSizeM();
    ProfileSnapshot profile;
    // The number of layout titles sets how many velocity components are read from each cell.
    // Amplitude is always two series.
    profile.velocity.resize(layout.profileTitles.size());
    profile.amplitude.resize(2);
    // Speed and direction are filled only for coordinate systems 0 and 1. Under other systems they
    // stay empty while distance, velocity and amplitude still fill.
    profile.speedValid = layout.coordinateSystem == 0 || layout.coordinateSystem == 1;
    for (int j = 0; j < cells; ++j) {
        const CellValues& cell = current.cell[static_cast<std::size_t>(j)];
        profile.distanceM.push_back(ProfileCellDistanceM(blanking, cellSize, j));
        for (std::size_t c = 0; c < profile.velocity.size(); ++c)
            profile.velocity[c].push_back(cell.velocityMps[c]);
        for (std::size_t k = 0; k < profile.amplitude.size(); ++k)
            profile.amplitude[k].push_back(cell.amplitude[k]);
        if (profile.speedValid) {
            profile.speed.push_back(SpeedMps(cell.velocityMps[0], cell.velocityMps[1]));
            profile.direction.push_back(DirectionDeg(cell.velocityMps[0], cell.velocityMps[1]));
        }
    }
    return profile;
}

// Copies the plan's geometry and the caller's kind. The cell count goes through the same clamp as
// the table uses.
ProbeSetup BuildProbeSetup(CDeployDoc& doc, int kind) {
    const CConfig& plan = doc.Plan();
    ProbeSetup setup;
    setup.kind = kind;
    setup.blankingM = plan.HorizontalBlankingM();
    setup.cellSizeM = plan.HorizontalCellSizeM();
    setup.cells = PlannedCells(plan);
    setup.profileEndM = plan.profileEndM;
    return setup;
}

} // namespace rd::ui
