#pragma once

// What every calibration dialog shares: its requests are served on the command
// thread while it is open (the window never waits on the line), and the live
// sensor readings arrive from the link's reader thread into a feed that a
// timer drains at no more than 25 Hz.

#include "app/CDeployDoc.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ICommandRunner;

namespace rd::ui {

// Sensor readings handed from the reader thread to the window's thread.
class CalibrationFeed {
public:
    void Push(const CPdComm::CalibrationReading& reading);
    std::vector<CPdComm::CalibrationReading> Take();

private:
    std::mutex m_lock;
    std::vector<CPdComm::CalibrationReading> m_pending;
};

} // namespace rd::ui

class CCalibDlgBase : public QDialog {
    Q_OBJECT
public:
    using Request = std::function<void(CDeployDoc&)>;
    using Requester = std::function<void(Request)>;

    CCalibDlgBase(Requester requester, std::shared_ptr<rd::ui::CalibrationFeed> feed,
                  QWidget* parent);

    bool Running() const { return m_running; }
    bool Working() const { return m_working; }

    // Closing while measuring stops the instrument first.
    void done(int result) override;

protected:
    // work runs on the command thread; after, if given, on the window's
    // thread once it has returned.
    void Send(Request work, std::function<void()> after = {});
    // Each reading, then one repaint per tick.
    virtual void OnReading(const CPdComm::CalibrationReading& reading) = 0;
    virtual void Repaint() {}
    virtual void UpdateEnabling() {}
    // What Stop does to the instrument when the window closes while measuring.
    virtual Request StopOnClose() = 0;
    void SetRunning(bool running);

    static QString Format(const char* format, double value);

private:
    void Drain();

    Requester m_requester;
    std::shared_ptr<rd::ui::CalibrationFeed> m_feed;
    QTimer m_repaintTimer;
    bool m_running = false;
    bool m_working = false;
};

namespace rd::ui {

// Runs a calibration command with its dialog: on the command thread, connects
// (with the line raised for the compass kinds), builds the dialog on the
// window's thread with make (given the head identification), serves its
// requests until it closes, and disconnects. False when the runner is busy.
using CalibrationDialogMaker = std::function<CCalibDlgBase*(
    CCalibDlgBase::Requester, std::shared_ptr<CalibrationFeed>, const QString& head, QWidget*)>;
bool RunCalibrationDialog(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner,
                          rd::CalibrationKind kind, CalibrationDialogMaker make);

// "Compass Calibration - [Head: " + head + "]" and the like.
QString CalibrationTitle(const char* name, const QString& head);

} // namespace rd::ui
