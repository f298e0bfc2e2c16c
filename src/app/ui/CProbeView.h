#pragma once

// The probe view of the lower pane: the range check (amplitude of every
// beam along the distance with the blanking, cell and detected-range
// markers), the level check (amplitude and quality along the level beam
// with the pressure and level markers and three text lines) and the test
// (sine against cosine points). In service mode its menu offers Freeze; a
// frozen view ignores new records.

#include "app/ui/OnlineSnapshot.h"

#include <QWidget>

#include <array>
#include <atomic>
#include <map>

class QCustomPlot;
class QCPAbstractLegendItem;
class QCPCurve;
class QCPGraph;
class QCPItemStraightLine;
class QCPItemText;
class QCPLegend;
class QLabel;
class QMouseEvent;

class CProbeView : public QWidget {
    Q_OBJECT
public:
    // The test keeps at most this many points (the oldest go first).
    static constexpr int kTestCapacityPoints = 65536;

    explicit CProbeView(QWidget* parent = nullptr);

    void Prepare(const rd::ui::ProbeSetup& setup);
    void ShowRangeCheck(const rd::online::RangeCheck& check);
    void ShowLevelCheck(const rd::online::LevelCheck& check);
    void AddTestPoints(const std::vector<rd::online::Point>& points);
    void RefreshView();
    bool NeedsReplot() const { return m_dirty; }

    // Freeze (service mode menu); read by the document's thread too.
    bool Frozen() const { return m_frozen.load(); }
    void SetFrozen(bool frozen) { m_frozen = frozen; }
    void SetServiceMode(bool service) { m_serviceMode = service; }
    void SetCollecting(bool collecting) { m_collecting = collecting; }

    // What the view holds (tests and the gallery).
    int Kind() const { return m_setup.kind; }
    QCustomPlot* Plot() const { return m_plot; }
    int SeriesPointCount(int series) const;
    bool SeriesShown(int series) const;
    QString SeriesTitle(int series) const;
    int TestPointCount() const;
    // The marker's position (x of a vertical one, y of a horizontal one),
    // or NaN when it is not shown.
    double MarkerPosition(const QString& name) const;
    QColor MarkerColor(const QString& name) const;
    QString TextLine(int line) const;
    // The context menu as it would open now (tests read its actions).
    void FillContextMenu(class QMenu& menu);

private:
    struct Marker {
        QCPItemStraightLine* line = nullptr;
        QCPItemText* label = nullptr;
        bool vertical = true;
    };
    void Clear();
    void AddMarker(const QString& name, bool vertical, const QColor& color, bool labelled = true);
    void PlaceMarker(const QString& name, double at);
    void SetUpAxes(const char* x, const char* y, double xMax, double yMax, double min = 0.0);
    void OnLegendClick(QCPLegend* legend, QCPAbstractLegendItem* item, QMouseEvent* event);
    void ShowContextMenu(const QPoint& at);

    QCustomPlot* m_plot;
    std::array<std::array<QLabel*, 3>, 3> m_textCells{};
    QWidget* m_textPanel;
    rd::ui::ProbeSetup m_setup;
    std::map<QString, Marker> m_markers;
    std::vector<QCPGraph*> m_series;
    QCPCurve* m_testPoints = nullptr;
    double m_testIndex = 0;
    int m_lastSamples = -1;
    bool m_dirty = true;
    bool m_serviceMode = false;
    bool m_collecting = false;
    std::atomic<bool> m_frozen{false};
};
