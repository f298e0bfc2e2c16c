/*
 * Keeps a working copy of a document's CConfig plan for a settings dialog and turns dialog actions
 * into checked edits of that copy. Setters either refuse bad input or report it through CUiHost,
 * then mark the plan edited or recompute it. Commit later copies the whole plan back to the
 * document unless data is being collected online. The measurement interval is recorded at
 * construction so that Commit can tell whether the chart span must change.
 */
#include "config/CPlanModel.h"

#include "platform/CUiHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rd {

// Both bounds are inclusive; for a range of 1 to 128 the text reads "Please enter an integer
// between 1 and 128.", and snprintf cuts any longer text to fit the 96-byte buffer.
std::string RangeMessage(const FieldRange& range) {
    char text[96];
    std::snprintf(text, sizeof text, "Please enter an integer between %ld and %ld.", range.min,
                  range.max);
    return text;
}

} // namespace rd

namespace {

// The warning is shown here, so callers only need to return on false.
bool InRange(long value, const rd::FieldRange& range, CUiHost& host) {
    if (value >= range.min && value <= range.max)
        return true;
    host.ShowMessage(rd::RangeMessage(range), rd::UiButtons::Ok, rd::UiIcon::Warning);
    return false;
}

// Turns an along-beam length into the horizontal length the dialog shows by multiplying by the
// beam-angle cosine, then rounds to 0.1.
double ShownToTenth(double alongM) {
    return rd::RoundToStep(alongM * rd::kCosBeamAngle, 0.1);
}

} // namespace

CPlanModel::CPlanModel(const CConfig& documentPlan, bool instrumentHasDischargeBlock)
    : m_plan(documentPlan), m_instrumentHasDischarge(instrumentHasDischargeBlock),
      m_intervalAtStart(documentPlan.measurementIntervalSeconds) {}

// While collecting online the document is left unchanged and the default-constructed result is
// returned; chartSpanSeconds is filled only when the interval differs from the one at
// construction.
CPlanModel::CommitResult CPlanModel::Commit(CConfig& documentPlan, bool collectingOnline,
                                            CUiHost& host) const {
    CommitResult result;
    if (collectingOnline) {
        host.ShowMessage(kCollectingText, rd::UiButtons::Ok, rd::UiIcon::Warning);
        return result;
    }
    documentPlan = m_plan;
    result.committed = true;
    result.intervalChanged = m_plan.measurementIntervalSeconds != m_intervalAtStart;
    if (result.intervalChanged)
        result.chartSpanSeconds = ChartSpanSeconds(m_plan.measurementIntervalSeconds);
    return result;
}

// Intervals of 15 s or less get a fixed 60 s span; 30 s gives 4 * 30 = 120 s.
int CPlanModel::ChartSpanSeconds(int measurementIntervalSeconds) {
    return measurementIntervalSeconds > 15 ? 4 * measurementIntervalSeconds : 60;
}

// Each limit sits 10 kHz above a nominal frequency, so 600 kHz gives 0, 1 MHz gives 1, 2 MHz gives
// 2, and anything from 2.01 MHz up gives 3.
int CPlanModel::FrequencyIndex(double frequencyHz) {
    if (frequencyHz < 610000.0)
        return 0;
    if (frequencyHz < 1010000.0)
        return 1;
    if (frequencyHz < 2010000.0)
        return 2;
    return 3;
}

// An index outside the choice list leaves the plan unchanged and returns the current index. Within
// the same frequency class only the frequency changes. A change of class asks first and, once
// confirmed, rebuilds the plan through NewPlan, which keeps only the beam count and the tag.
int CPlanModel::SelectFrequency(int index, CUiHost& host) {
    if (index < 0 || index >= static_cast<int>(kFrequencyChoicesHz.size()))
        return FrequencyIndex();
    const double chosenHz = kFrequencyChoicesHz[static_cast<std::size_t>(index)];
    if (rd::ClassOfFrequency(chosenHz) == m_plan.FrequencyClassOfPlan()) {
        m_plan.frequencyHz = chosenHz;
        Edited();
        return index;
    }
    if (!host.AskOkCancel(kFrequencyResetText))
        return FrequencyIndex();
    m_plan.NewPlan(chosenHz, m_plan.headBeamCount, m_plan.configurationTag);
    return index;
}

double CPlanModel::ShownCellSizeM() const {
    return ShownToTenth(m_plan.cellSizeAlongM);
}

double CPlanModel::ShownBlankingM() const {
    return ShownToTenth(m_plan.blankingAlongCm * 0.01);
}

// Non-finite entries are ignored, and the plan stores the along-beam length.
void CPlanModel::EnterCellSizeM(double horizontalM) {
    if (!std::isfinite(horizontalM))
        return;
    m_plan.cellSizeAlongM = rd::HorizontalToAlongBeamM(horizontalM);
    Edited();
}

void CPlanModel::EnterBlankingM(double horizontalM) {
    if (!std::isfinite(horizontalM))
        return;
    // Blanking is held in centimetres along the beam, hence the factor 100.
    m_plan.blankingAlongCm = 100.0 * rd::HorizontalToAlongBeamM(horizontalM);
    Edited();
}

bool CPlanModel::ShipFilterShownEnabled() const {
    return m_plan.dischargeEnabled != 0 && m_plan.shipFilterEnabled != 0;
}

// When the stored threshold lies outside the slider's range, the slider keeps its present
// position.
int CPlanModel::ToleranceSliderValue(int sliderNow) const {
    const int threshold = m_plan.shipFilterThreshold;
    return threshold >= rd::kToleranceSliderRange.min && threshold <= rd::kToleranceSliderRange.max
               ? threshold
               : sliderNow;
}

// Proposes a start two cells below the last cell when none is set or the span is under two. With
// last 10 and first 9 this gives 8; with last 2 it gives max(1, 0) = 1.
int CPlanModel::ProposedShipFilterFirstCell() const {
    const int first = m_plan.shipFilterFirstCell;
    const int last = m_plan.shipFilterLastCell;
    if (first == 0 || first > last - 2)
        return std::max(1, last - 2);
    return first;
}

// At least two cells must separate first and last, which is the same rule the proposal above
// follows.
bool CPlanModel::ChooseShipFilterCells(int firstCell, int lastCell, CUiHost& host) {
    if (lastCell - firstCell < 2) {
        host.ShowMessage(kShipFilterSpanText, rd::UiButtons::Ok, rd::UiIcon::Warning);
        return false;
    }
    m_plan.shipFilterFirstCell = firstCell;
    m_plan.shipFilterLastCell = lastCell;
    Edited();
    return true;
}

std::string CPlanModel::BatteryLabel(bool showBattery) {
    return showBattery ? "Battery utilization\r(% of 50 Wh):" : "Power consumption\r(Wh/day):";
}

double CPlanModel::BatteryValue(bool showBattery) const {
    return showBattery ? m_plan.batteryUtilizationPct : m_plan.PowerConsumptionWhPerDay();
}

std::string CPlanModel::PowerLevelName(int level) {
    static const char* const kNames[4] = {"HIGH", "HIGH -", "LOW +", "LOW"};
    return level >= 0 && level <= 3 ? kNames[level] : "";
}

// Slider positions 1..4 become power levels 0..3 (HIGH to LOW), and positions outside that range
// are clamped.
void CPlanModel::SetFlowPowerSliderPosition(int position) {
    m_plan.powerLevel = std::clamp(position, 1, 4) - 1;
    Edited();
}

void CPlanModel::SetLevelPowerSliderPosition(int position) {
    m_plan.levelPowerLevel = std::clamp(position, 1, 4) - 1;
    Edited();
}

// The advanced flag is cleared only for this Recompute, so the plan is derived from the standard
// settings, and the caller's flag is then restored.
void CPlanModel::UpdateFromStandard() {
    const std::int32_t useAdvanced = m_plan.useAdvancedSettings;
    m_plan.useAdvancedSettings = 0;
    m_plan.Recompute();
    m_plan.useAdvancedSettings = useAdvanced;
}

CPlanModel::HardwareValues CPlanModel::ReadHardware() const {
    HardwareValues v;
    v.counts = {m_plan.pulseCount, m_plan.blankingCount, m_plan.receiveLengthCount,
                m_plan.pingIntervalCount, m_plan.burstCount};
    v.lengthsCm = {m_plan.pulseLengthCm, m_plan.blankingAlongCm, m_plan.cellLengthCm,
                   m_plan.pingIntervalLengthCm, m_plan.burstLengthCm};
    v.continuousProfile = m_plan.continuousProfile != 0;
    v.beams = m_plan.numberOfBeams;
    v.pings = m_plan.pingsPerMeasurement;
    v.cells = m_plan.numberOfCells;
    v.diagnosticsBeams = m_plan.diagnosticsBeams;
    v.diagnosticsPings = m_plan.diagnosticsPings;
    v.durationDays = m_plan.durationDays;
    return v;
}

// Cells and duration are checked before anything is written, so a refused entry leaves the plan
// unchanged. The lengths and then the cell size are derived from the new counts before Recompute.
bool CPlanModel::ApplyHardware(const HardwareValues& v, CUiHost& host) {
    if (!InRange(v.cells, rd::kCellCountRange, host) ||
        !InRange(static_cast<long>(v.durationDays), rd::kDurationRange, host) ||
        !std::isfinite(v.durationDays))
        return false;
    const auto word = [](int n) { return static_cast<std::int16_t>(std::clamp(n, 0, 32767)); };
    m_plan.pulseCount = v.counts[0];
    m_plan.blankingCount = v.counts[1];
    m_plan.receiveLengthCount = v.counts[2];
    m_plan.pingIntervalCount = v.counts[3];
    m_plan.burstCount = v.counts[4];
    m_plan.continuousProfile = v.continuousProfile ? 1 : 0;
    m_plan.numberOfBeams = word(v.beams);
    m_plan.pingsPerMeasurement = word(v.pings);
    m_plan.numberOfCells = word(v.cells);
    m_plan.diagnosticsBeams = word(v.diagnosticsBeams);
    m_plan.diagnosticsPings = word(v.diagnosticsPings);
    m_plan.durationDays = v.durationDays;
    m_plan.ComputeLengthsFromCounts();
    m_plan.cellSizeAlongM = m_plan.CellSizeAlongFromCountM(m_plan.CellSizeCount());
    m_plan.Recompute();
    return true;
}

CPlanModel::LevelHardwareValues CPlanModel::ReadLevelHardware() const {
    LevelHardwareValues v;
    v.counts = {m_plan.levelPulseCount, m_plan.levelBlankingCount, m_plan.levelReceiveLengthCount,
                m_plan.levelBurstCount};
    v.lengthsCm = {m_plan.levelPulseLengthCm, m_plan.levelBlankingLengthCm,
                   m_plan.levelReceiveLengthCm, m_plan.levelBurstLengthCm};
    v.pings = m_plan.levelPings;
    v.cells = m_plan.numberOfCells;
    v.durationDays = m_plan.durationDays;
    return v;
}

// Uses the same checks as ApplyHardware, and the cell count fits an int16 because it has passed
// the cell-count range check.
bool CPlanModel::ApplyLevelHardware(const LevelHardwareValues& v, CUiHost& host) {
    if (!InRange(v.cells, rd::kCellCountRange, host) ||
        !InRange(static_cast<long>(v.durationDays), rd::kDurationRange, host) ||
        !std::isfinite(v.durationDays))
        return false;
    m_plan.levelBlankingCount = v.counts[1];
    m_plan.levelReceiveLengthCount = v.counts[2];
    m_plan.levelPings = static_cast<std::int16_t>(std::clamp(v.pings, 0, 32767));
    m_plan.numberOfCells = static_cast<std::int16_t>(v.cells);
    m_plan.durationDays = v.durationDays;
    m_plan.Recompute();
    return true;
}

// Mirrors UpdateFromStandard, clearing the hardware flag for one Recompute and then restoring it.
void CPlanModel::UpdateFromAdvanced() {
    const std::int32_t useHardware = m_plan.useHardwareSettings;
    m_plan.useHardwareSettings = 0;
    m_plan.Recompute();
    m_plan.useHardwareSettings = useHardware;
}
