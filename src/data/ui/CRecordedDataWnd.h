#pragma once

// "Recorded Data": a recorded file opened whole. One tab per quantity with
// its time chart over the whole file (velocity and amplitude of a chosen
// cell, level, discharge, temperature, pressure, heading, pitch, roll,
// battery) and a "Profile" tab with the cells of one measurement.
//
// The mouse wheel zooms and a drag pans the time axis; every time chart
// shares that range, and a double click or View > Whole File (Ctrl+0)
// returns to the whole file. A click on a time chart chooses the measurement the profile
// shows (the dashed line). File > Save Chart As writes the chart shown as
// PNG or PDF.
//
// The file is read on a worker thread of the window's own while the status
// bar shows the progress and offers Cancel; the charts appear when it is read.

#include "data/RecordedSeries.h"

#include <QMainWindow>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class QCPRange;
class QCustomPlot;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTabWidget;

namespace rd::ui {
// Whether a path names a recorded data file by its extension (.qrv, .trn).
bool IsRecordedDataFile(const QString& path);
} // namespace rd::ui

class CRecordedDataWnd : public QMainWindow {
    Q_OBJECT
public:
    explicit CRecordedDataWnd(QWidget* parent = nullptr);
    ~CRecordedDataWnd() override;
    QSize sizeHint() const override { return {960, 600}; }

    // Starts reading the file; returns at once.
    void OpenFile(const QString& path);
    // Shows a file already read (the gallery and tests).
    void ShowSeries(const RecordedLoad& load);

    bool Loading() const { return m_worker.joinable(); }
    void CancelLoading();
    const RecordedSeries* Series() const { return m_series.get(); }
    QString ErrorText() const;
    QString StatusText() const;

    QTabWidget* Tabs() const { return m_tabs; }
    QCustomPlot* Plot(int tab) const;
    QCustomPlot* ShownPlot() const;
    int ProfileTab() const;

    // The cell (from 1) of the velocity and amplitude charts.
    void SetCell(int cell);
    int Cell() const;
    void SetProfileIndex(std::size_t index);
    std::size_t ProfileIndex() const { return m_profileIndex; }
    // The time range every time chart shows (seconds since 1970).
    double RangeLower() const { return m_rangeLower; }
    double RangeUpper() const { return m_rangeUpper; }
    void SetTimeRange(double lower, double upper);
    void ShowWholeFile();
    bool SaveShownChart(const QString& path);

signals:
    void loadFinished(bool ok);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct TimeTab;

    void BuildMenus();
    void BuildPages();
    void BuildTabs();
    void BuildTimeTab(std::size_t definition); // index into the tab table
    void BuildProfileTab();
    void OnLoaded(std::uint64_t reading, RecordedLoad load);
    void OnProgress(std::uint64_t reading, double fraction);
    void OnTabChanged();
    void OnTimeRangeChanged(QCustomPlot* plot, const QCPRange& range);
    void OnPlotClicked(double seconds);
    void FillTimeTab(TimeTab& tab);
    void BringUpToDate(TimeTab& tab);
    void DrawProfile();
    void ChooseAndSaveChart();
    void ChooseAndOpenFile();
    void ShowFailure(const QString& text);

    QStackedWidget* m_pages = nullptr;
    QLabel* m_message = nullptr;
    QTabWidget* m_tabs = nullptr;
    QSpinBox* m_cell = nullptr;
    QSlider* m_profileSlider = nullptr;
    QLabel* m_profileTime = nullptr;
    QCustomPlot* m_profilePlot = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancelButton = nullptr;

    std::vector<std::unique_ptr<TimeTab>> m_timeTabs;
    std::shared_ptr<const RecordedSeries> m_series;
    RecordedLoad m_figures;
    QString m_path;
    QString m_error;
    std::size_t m_profileIndex = 0;
    double m_rangeLower = 0.0;
    double m_rangeUpper = 1.0;
    bool m_applyingRange = false;

    std::thread m_worker;
    std::uint64_t m_reading = 0; // the number of the latest Open
    std::atomic<bool> m_cancel{false};
};
