/*
 * Builds a one-page HTML quality report for a recorded file, either from the command line
 * (IsReportRequest, then RunReportProgram) or from any caller that already has a QApplication. The
 * file is read twice: QualityReportOfFile supplies the check table and the first and last times,
 * then a second walk feeds every measurement into ChartSeries. ChartSeries averages the
 * measurements into fixed time slots, and ChartPng draws each group of slot series as a PNG. The
 * PNGs are embedded as base64 images, so the page needs no other files.
 */
#include "data/ui/HtmlReport.h"

#include "data/CPdFile.h"
#include "data/Measurement.h"
#include "data/QualityReport.h"
#include "platform/LocaleTime.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QSaveFile>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace rd::ui {
namespace {

// Charts show at most this many points: the file's time span is cut into as
// many slots and each slot keeps the mean of its measurements, so memory
// stays flat however long the file is.
constexpr int kSlots = 1000;

// Each value indexes a row of ChartSeries' slot table; kSeriesCount sets the number of rows.
enum Series {
    kVelocity1,
    kVelocity2,
    kLevel,
    kLevelPressure,
    kBattery,
    kTemperature,
    kPitch,
    kRoll,
    kSeriesCount
};

// Receives measurements from CMeasurementAssembler and sums them into kSlots equal time slots per
// series; the first and last times must be known before the walk starts.
class ChartSeries final : public IMeasurementSink {
public:
    ChartSeries(double firstSeconds, double lastSeconds)
        : m_first(firstSeconds), m_span(std::max(lastSeconds - firstSeconds, 1.0)) {}

    // Measurements without a valid calendar time add nothing, but the method still returns true,
    // like every other path here.
    bool OnMeasurement(const Measurement& m) override {
        if (!rd::IsValidCalendarTime(m.time))
            return true;
        const double seconds = SecondsSince1970(m.time);
        // Maps the time linearly onto slots 0..999: with a one-day span (86400 s), a measurement
        // 43200 s after the first gives 0.5 * 999 = 499.5, truncated to slot 499. The clamp puts
        // times outside first..last into the end slots.
        const int slot = std::clamp(static_cast<int>((seconds - m_first) / m_span * (kSlots - 1)),
                                    0, kSlots - 1);
        // Only the first two beams are charted, each as the mean velocity over its cells; a
        // measurement with no cells adds no velocity.
        for (int beam = 0; beam < std::min(m.beams, 2); ++beam) {
            double sum = 0.0;
            for (int cell = 0; cell < m.cells; ++cell)
                sum += m.VelocityMps(beam, cell);
            if (m.cells > 0)
                Add(beam == 0 ? kVelocity1 : kVelocity2, slot, sum / m.cells);
        }
        // Level and attitude are added only when the measurement carries them, while battery and
        // temperature are added for every measurement.
        if (m.hasLevel) {
            Add(kLevel, slot, m.current->stageM);
            Add(kLevelPressure, slot, m.current->pressureStageM);
        }
        Add(kBattery, slot, m.sensor->batteryVolts);
        Add(kTemperature, slot, m.sensor->temperatureC);
        if (m.hasAttitude) {
            Add(kPitch, slot, m.sensor->pitchDeg);
            Add(kRoll, slot, m.sensor->rollDeg);
        }
        return true;
    }

    // Days since the first measurement and the slot means of one series.
    void Points(Series series, QVector<double>& days, QVector<double>& values) const {
        for (int slot = 0; slot < kSlots; ++slot) {
            const auto& s = m_slots[series][static_cast<std::size_t>(slot)];
            if (s.count == 0)
                continue;
            // Reverses the slot mapping: on a one-day span, slot 499 gives 499 * 86400 / 999 /
            // 86400 ≈ 0.4995 days. Empty slots give no point.
            days.push_back(slot * m_span / (kSlots - 1) / 86400.0);
            values.push_back(s.sum / s.count);
        }
    }

private:
    struct Slot {
        double sum = 0.0;
        long long count = 0;
    };
    void Add(Series series, int slot, double value) {
        auto& s = m_slots[series][static_cast<std::size_t>(slot)];
        s.sum += value;
        ++s.count;
    }

    double m_first;
    double m_span;
    // Fixed size, with sums and counts starting at zero, so memory does not grow with the number
    // of measurements.
    std::array<std::array<Slot, kSlots>, kSeriesCount> m_slots{};
};

struct ChartLine {
    Series series;
    const char* name;
    QColor color;
};

// Draws the chosen series on an offscreen plot of 900 by 260 pixels and returns the PNG bytes. The
// axes are rescaled to the data, and a legend appears only when there is more than one line.
QByteArray ChartPng(const ChartSeries& data, const QString& valueLabel,
                    std::initializer_list<ChartLine> lines) {
    QCustomPlot plot;
    plot.resize(900, 260);
    plot.xAxis->setLabel("days since the first measurement");
    plot.yAxis->setLabel(valueLabel);
    for (const auto& line : lines) {
        QVector<double> days, values;
        data.Points(line.series, days, values);
        QCPGraph* graph = plot.addGraph();
        graph->setName(line.name);
        graph->setPen(QPen(line.color, 1.5));
        graph->setData(days, values, true);
    }
    plot.legend->setVisible(lines.size() > 1);
    plot.rescaleAxes();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    plot.toPixmap(900, 260).save(&buffer, "PNG");
    return png;
}

QString Escaped(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

// An unset time is shown as N/A.
std::string TimeText(const PdTime& time) {
    return time ? rd::FormatIsoT(*time) : "N/A";
}

} // namespace

bool IsReportRequest(int argc, char** argv) {
    return argc > 1 && std::strcmp(argv[1], "--report") == 0;
}

int RunReportProgram(int argc, char** argv) {
    // Must run before QApplication is constructed. An explicitly chosen platform is kept; only an
    // empty variable is set to offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The expected form is: program --report FILE --html OUT, which is exactly five arguments with
    // --html as the third.
    if (argc != 5 || std::strcmp(argv[3], "--html") != 0) {
        std::fprintf(stderr, "usage: riverdesk --report FILE --html OUT\n");
        return 2;
    }
    std::string error;
    if (!WriteHtmlReport(argv[2], argv[4], error)) {
        // Error texts join the path and the message with '\r'; on the terminal they become
        // separate lines.
        for (char& c : error)
            if (c == '\r')
                c = '\n';
        std::fprintf(stderr, "riverdesk: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

bool WriteHtmlReport(const std::string& inputPath, const std::string& htmlPath,
                     std::string& error) {
    const QaFileReport report = QualityReportOfFile(inputPath);
    if (!report.ok) {
        error = report.error;
        return false;
    }
    // A second pass for the charts: the checks need no chart data and the
    // charts need the span the first pass found.
    CPdFile file;
    if (!file.Open(inputPath, CPdFile::OpenMode::Read, true, false)) {
        error = inputPath + "\rUnable to read file.";
        return false;
    }
    // With no first time, charts start at 0. A missing last time falls back to the first, and
    // ChartSeries then widens the span to 1 s.
    const double first = report.first ? SecondsSince1970(*report.first) : 0.0;
    const double last = report.last ? SecondsSince1970(*report.last) : first;
    ChartSeries series(first, last);
    CMeasurementAssembler assembler(series);
    PdTime start, stop;
    // A failure of either the walk or the assembler's Finish is reported as an unreadable file.
    if (!file.WalkRecords(assembler, start, stop, true) || !assembler.Finish()) {
        error = inputPath + "\rUnable to read file.";
        return false;
    }

    QString html;
    html += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quality report: " +
            Escaped(rd::FileNameOf(inputPath)) +
            "</title>\n<style>body{font-family:sans-serif}"
            "td,th{padding:2px 8px;text-align:left}.pass{color:#060}.warn{color:#a60}"
            ".fail{color:#b00}</style></head><body>\n";
    html += "<h1>Quality report: " + Escaped(rd::FileNameOf(inputPath)) + "</h1>\n";
    html += "<p>" + Escaped(inputPath) + "<br>" + QString::number(report.measurements) +
            " measurements from " + Escaped(TimeText(report.first)) + " to " +
            Escaped(TimeText(report.last)) + "</p>\n";
    html += "<table><tr><th>Check</th><th>Result</th><th>Figure</th></tr>\n";
    for (const auto& check : report.checks) {
        const QString flag = QaFlagName(check.flag);
        // The flag's name is both the cell text and its class, which the page style colours for
        // pass, warn and fail.
        html += "<tr><td>" + Escaped(check.name) + "</td><td class=\"" + flag + "\">" + flag +
                "</td><td>" + Escaped(check.figure) + "</td></tr>\n";
    }
    html += "</table>\n";
    // Each chart becomes a heading plus an img whose source is a data URI carrying the base64 PNG.
    const auto chart = [&html](const QString& title, const QByteArray& png) {
        html += "<h2>" + title + "</h2>\n<img alt=\"" + title + "\" src=\"data:image/png;base64," +
                QString::fromLatin1(png.toBase64()) + "\">\n";
    };
    chart("Velocity (mean over the cells)",
          ChartPng(series, "m/s",
                   {{kVelocity1, "component 1", Qt::blue}, {kVelocity2, "component 2", Qt::red}}));
    chart("Level",
          ChartPng(series, "m",
                   {{kLevel, "acoustic", Qt::blue}, {kLevelPressure, "pressure", Qt::red}}));
    chart("Battery", ChartPng(series, "V", {{kBattery, "battery", Qt::darkGreen}}));
    chart("Temperature", ChartPng(series, "degC", {{kTemperature, "temperature", Qt::darkRed}}));
    chart("Pitch and roll",
          ChartPng(series, "deg", {{kPitch, "pitch", Qt::blue}, {kRoll, "roll", Qt::red}}));
    html += "</body></html>\n";

    // QSaveFile writes under a temporary name and renames on commit.
    QSaveFile out(QString::fromStdString(htmlPath));
    // If the open, the write or the commit fails, nothing is renamed to htmlPath.
    if (!out.open(QIODevice::WriteOnly) || out.write(html.toUtf8()) < 0 || !out.commit()) {
        error = htmlPath + "\rUnable to write file.";
        return false;
    }
    return true;
}

} // namespace rd::ui
