// Gallery entries of the on-line views, drawn from made-up records of a
// river section so every part of each view shows.

#include "app/OnlineDisplayCalc.h"
#include "app/ui/CChartView.h"
#include "app/ui/CDataView.h"
#include "app/ui/CGraphTabView.h"
#include "app/ui/CProbeView.h"
#include "app/ui/CSweepView.h"
#include "app/ui/Gallery.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace rd::online;
using namespace rd::ui;

// Shared by the table, the profile and the range check so they show the same section: 9 cells of
// 0.91 m after 0.91 m of blanking, ending at 9.1 m.
constexpr double kBlankingM = 0.91;
constexpr double kCellM = 0.91;
constexpr int kCells = 9;

// Writes the low 16 bits of value, low byte first. A negative value comes out in two's complement,
// so -9 gives bytes 0xF7, 0xFF. Bytes offset and offset+1 must exist.
void PutWord(std::vector<std::uint8_t>& record, std::size_t offset, int value) {
    record[offset] = static_cast<std::uint8_t>(value & 0xFF);
    record[offset + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Gives a zero-filled record of the given length, with a fixed first byte, the id at byte 1, and
// the length in words at byte 2. For example, 194 bytes is stored as 97.
std::vector<std::uint8_t> Frame(std::uint8_t id, std::size_t length) {
    std::vector<std::uint8_t> record(length, 0);
    record[0] = 0xA5;
    record[1] = id;
    PutWord(record, 2, static_cast<int>(length / 2));
    return record;
}

// The first factor shapes the section across the cells: cell 4 gives sin(π·4.5/9) = 1, so the
// first component there is near 0.8 m/s before its small time ripple. The second component's
// ripple does not depend on the cell.
double Velocity(int cell, int component, double t) {
    const double across = std::sin(3.14159 * (cell + 0.5) / kCells);
    return component == 0 ? 0.8 * across + 0.05 * std::sin(t * 0.05 + cell)
                          : 0.15 * across + 0.03 * std::cos(t * 0.03);
}

// Amplitudes fall linearly with the cell (180, 171, … for the first). speedValid is set, so speed
// and direction are filled for every cell.
ProfileSnapshot Profile() {
    ProfileSnapshot profile;
    profile.velocity.resize(2);
    profile.amplitude.resize(2);
    profile.speedValid = true;
    for (int j = 0; j < kCells; ++j) {
        const double v1 = Velocity(j, 0, 0);
        const double v2 = Velocity(j, 1, 0);
        profile.distanceM.push_back(ProfileCellDistanceM(kBlankingM, kCellM, j));
        profile.velocity[0].push_back(v1);
        profile.velocity[1].push_back(v2);
        profile.amplitude[0].push_back(180 - 9 * j);
        profile.amplitude[1].push_back(172 - 8 * j);
        profile.speed.push_back(SpeedMps(v1, v2));
        profile.direction.push_back(DirectionDeg(v1, v2));
    }
    return profile;
}

// The layout is applied before any point is appended, and the profile and current tab are set
// before RefreshShown draws.
CGraphTabView* ChartsWithData() {
    auto* tabs = new CGraphTabView(false);
    ChartLayout layout;
    layout.coordinateSystem = 1;
    layout.profileTitles = {"X", "Y"};
    layout.cells = kCells;
    tabs->ApplyLayout(layout);
    // The 720 one-second records below cover two minutes more than this 600 s span.
    tabs->SetSpanSeconds(600);
    // Twelve minutes of records at one a second.
    for (int k = 0; k < 720; ++k) {
        const double t = k;
        tabs->Append({kChartVelocity, 2, {Velocity(3, 0, t), Velocity(3, 1, t)}});
        tabs->Append(
            {kChartAmplitude, 2, {150 + 5 * std::sin(t / 40), 141 + 4 * std::cos(t / 50)}});
        tabs->Append(
            {kChartLevel, 2, {1.52 + 0.01 * std::sin(t / 90), 1.50 + 0.012 * std::sin(t / 90)}});
        tabs->Append({kChartPressure, 1, {2.43 + 0.01 * std::sin(t / 90)}});
        tabs->Append({kChartTemperature, 1, {11.8 + 0.002 * t}});
        tabs->Append({kChartPitch, 1, {1.3 + 0.05 * std::sin(t / 7)}});
        tabs->Append({kChartRoll, 1, {-0.7 + 0.05 * std::cos(t / 9)}});
        tabs->Append({kChartSoundSpeed, 1, {1486.2 + 0.01 * t}});
    }
    tabs->SetProfile(Profile());
    tabs->setCurrentWidget(tabs->Sweep(kChartVelocity));
    tabs->resize(900, 420);
    tabs->RefreshShown();
    return tabs;
}

// The fifth Prepare value, 9.1, equals blanking plus nine cells (0.91 + 9 × 0.91).
CProbeView* RangeCheckView() {
    auto* view = new CProbeView;
    view->Prepare({1, kBlankingM, kCellM, kCells, 9.1});
    constexpr int kSamples = 80;
    // The record is 34 + 2 × 80 = 194 bytes. It holds two 80-byte sample runs at bytes 32 and 112,
    // each decaying from about 190 toward the floors 24 and 26 written at bytes 14 and 15, with a
    // small saw-tooth ripple.
    auto record = Frame(0x41, 34 + 2 * kSamples);
    PutWord(record, 10, 2);
    record[14] = 24;
    record[15] = 26;
    for (int i = 0; i < kSamples; ++i) {
        record[32 + i] = static_cast<std::uint8_t>(24 + 170 * std::exp(-i / 18.0) + 3 * (i % 3));
        record[32 + kSamples + i] =
            static_cast<std::uint8_t>(26 + 160 * std::exp(-i / 16.0) + 2 * (i % 4));
    }
    // The range passed is the same 9.1 m end of the profile. The result of ComputeRangeCheck is
    // dereferenced without a check.
    view->ShowRangeCheck(*ComputeRangeCheck(record, 2e6, 0.2, kBlankingM + kCellM * kCells));
    view->resize(900, 420);
    view->RefreshView();
    return view;
}

CProbeView* LevelCheckView() {
    auto* view = new CProbeView;
    view->Prepare({2, 0, 0, 0, 0});
    constexpr int kSamples = 200;
    // One byte per sample from byte 32, for 200 samples in 234 bytes.
    auto record = Frame(0x42, 34 + kSamples);
    PutWord(record, 4, 150);
    PutWord(record, 6, 12);
    PutWord(record, 8, -9);
    PutWord(record, 10, 1480);
    PutWord(record, 12, 1495);
    PutWord(record, 14, 212);
    PutWord(record, 16, 14862);
    PutWord(record, 18, 1478);
    PutWord(record, 20, 180);
    PutWord(record, 26, 1182);
    for (int i = 0; i < kSamples; ++i) {
        // A narrow echo peaks at sample 63 over a decaying background. There it gives about 20 + 0
        // + 200 = 220, and std::min keeps every value at most 255 before the cast.
        const double echo = 200 * std::exp(-std::pow((i - 63) / 3.0, 2));
        record[32 + i] =
            static_cast<std::uint8_t>(std::min(255.0, 20 + 60 * std::exp(-i / 8.0) + echo));
    }
    view->ShowLevelCheck(*ComputeLevelCheck(record, 0.0, 150));
    view->resize(900, 460);
    view->RefreshView();
    return view;
}

CProbeView* TestView() {
    auto* view = new CProbeView;
    view->Prepare({3, 0, 0, 0, 0});
    // Each of the 1024 points takes 6 bytes from byte 6. Its first two words are written, and the
    // last write ends at byte 6147, the final byte of the 6148.
    auto record = Frame(0x03, 6148);
    for (int t = 0; t < 1024; ++t) {
        // The angle steps 0.0245 rad, so 1024 points cover about 25.1 rad, roughly four turns. The
        // radius is 20000 ± 1500, so every word stays within the 16-bit range.
        const double angle = t * 0.0245;
        const double radius = 20000 + 1500 * std::sin(t * 0.31);
        PutWord(record, 6 + 6 * t, static_cast<int>(radius * std::sin(angle)));
        PutWord(record, 8 + 6 * t, static_cast<int>(radius * std::cos(angle)));
    }
    view->AddTestPoints(TestPoints(record));
    view->resize(600, 560);
    view->RefreshView();
    return view;
}

// Rows are built with the same text helpers as BuildTableSnapshot. The panel text is fixed and
// covers all four sections.
TableSnapshot Table() {
    TableSnapshot table;
    table.velocityTitles = VelocityColumnTitles(1);
    for (int r = 0; r < kCells; ++r)
        table.rows.push_back({CellNumberText(r), TableCellDistanceText(kBlankingM, kCellM, r),
                              VelocityText(Velocity(r, 0, 0)), VelocityText(Velocity(r, 1, 0)),
                              AmplitudeText(180 - 9 * r), AmplitudeText(172 - 8 * r)});
    table.panel = {
        {"System", "Serial no.:", "VNX 1402"},
        {"System", "Head ID:", "SQL2M-0173"},
        {"System", "Production no.:", "Q01733"},
        {"System", "Firmware:", "3.61"},
        {"Status", "Time:", "24/06/18  14:02:37"},
        {"Status", "Error:", "00000000"},
        {"Status", "Status:", "00000001"},
        {"Status", "Sound speed:", "1486.2"},
        {"Sensors", "Temperature:", "11.82"},
        {"Sensors", "Pressure:", "2.431"},
        {"Discharge", "Discharge (m^3/s):", "12.845"},
        {"Discharge", "Discharge time:", "06/18 14:00:00"},
        {"Discharge", VolumeLabel(24), "1109808.000"},
    };
    // A fixed discharge status, so the ship indicator is drawn.
    table.ship = ShipStateOf(0x10);
    return table;
}

} // namespace

// Each factory returns a new widget sized for its picture. gallery_main shows it, saves it and
// deletes it.
RD_GALLERY_ENTRY(CDataView, [](GalleryContext&) -> QWidget* {
    auto* view = new CDataView;
    view->Apply(Table());
    view->resize(900, 330);
    return view;
});

RD_GALLERY_ENTRY(CGraphTabView, [](GalleryContext&) -> QWidget* { return ChartsWithData(); });

RD_GALLERY_ENTRY(CSweepView, [](GalleryContext&) -> QWidget* {
    auto* sweep = new CSweepView(kChartLevel);
    sweep->SetSeriesTitles({"Level", "Level(P)"});
    // 900 points for the two level series, one per step.
    for (int k = 0; k < 900; ++k)
        sweep->Append({kChartLevel,
                       2,
                       {1.52 + 0.01 * std::sin(k / 90.0), 1.50 + 0.012 * std::sin(k / 90.0)}});
    sweep->resize(800, 360);
    sweep->RefreshView();
    return sweep;
});

RD_GALLERY_ENTRY(CChartView, [](GalleryContext&) -> QWidget* {
    auto* chart = new CChartView(CChartView::kProfile);
    chart->SetTitles({"X", "Y"});
    chart->SetProfile(Profile());
    chart->resize(900, 380);
    chart->RefreshView();
    return chart;
});

RD_GALLERY_ENTRY(CProbeView_RangeCheck,
                 [](GalleryContext&) -> QWidget* { return RangeCheckView(); });
RD_GALLERY_ENTRY(CProbeView_LevelCheck,
                 [](GalleryContext&) -> QWidget* { return LevelCheckView(); });
RD_GALLERY_ENTRY(CProbeView_Test, [](GalleryContext&) -> QWidget* { return TestView(); });
