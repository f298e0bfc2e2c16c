#pragma once

// A page of the "Deployment Planning" sheet. Every page edits the sheet's
// plan through CPlanModel; after a change it emits edited(), the sheet
// recomputes the plan and every page reloads from it.

#include <QWidget>

class CPlanModel;
class CUiHost;

class CPlanPage : public QWidget {
    Q_OBJECT
public:
    CPlanPage(CPlanModel& model, CUiHost& host, QWidget* parent = nullptr)
        : QWidget(parent), m_model(model), m_host(host) {}

    // Shows the plan's values (signals of the controls blocked).
    virtual void Load() = 0;
    // Leaving the page (another page or OK): takes pending entries; false
    // keeps the user on the page.
    virtual bool Leave() { return true; }

signals:
    void edited();

protected:
    CPlanModel& m_model;
    CUiHost& m_host;
};
