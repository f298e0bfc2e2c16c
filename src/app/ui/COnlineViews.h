#pragma once

// The on-line views of the main window: the table and status panel of the
// upper pane, the charts or the probe view of the lower pane, and the "Disk
// Files" dialog, behind the interface the document calls.
//
// The document calls IOnlineViews on its command thread (a worker, not the
// window's thread). The implementation takes what it needs from the
// document's copies during the call, keeps it under its own lock, and the
// window's thread repaints from it on a timer (25 Hz at most).

#include "app/IOnlineViews.h"

#include <QObject>

class CDeployDoc;
class QWidget;

class COnlineViews : public QObject, public IOnlineViews {
    Q_OBJECT
public:
    COnlineViews(CDeployDoc& doc, QWidget* parent);
    ~COnlineViews() override;

    // The widgets the main window puts into its two panes.
    QWidget* UpperPane() const { return m_upper; }
    QWidget* LowerPane() const { return m_lower; }

    void RefreshTable() override;
    void RefreshAllViews() override;
    void ShowLowerPane(int pane) override;
    void SetChartTimeSpan(int seconds) override;
    void ResetCharts() override;
    void AppendProfilePoint() override;
    void AppendSensorPoint() override;
    void PrepareProbeView(int kind) override;
    void UpdateProbeView(int recordId) override;
    bool DiskFilesDialog(rd::DiskFilesValues& values) override;

private:
    CDeployDoc& m_doc;
    QWidget* m_upper = nullptr;
    QWidget* m_lower = nullptr;
};
