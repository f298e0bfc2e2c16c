#pragma once

// "Deployment Planning": the sheet that edits its own copy of the plan on the
// pages "Standard", "Advanced", "Hardware", "Hardware - Level" and
// "Discharge", with "Start" and "Update" beside OK and Cancel. It only edits;
// what the closing button does with the plan is the document's
// (CDeployDoc::FinishPlanningSheet), run by whoever opened the sheet.

#include "config/CPlanModel.h"

#include <QDialog>

#include <vector>

class CPlanPage;
class CTarnDischargePpg;
class CTarnPpg;
class CUiHost;
class QPushButton;
class QTabWidget;

class CTarnPsh : public QDialog {
    Q_OBJECT
public:
    enum class Button { None, Ok, Start, Update };

    struct Options {
        bool hardwarePages = false; // "Hardware" and "Hardware - Level"
        bool showBattery = true;    // battery utilization, or power per day
        bool dischargePage = true;  // "Discharge"
    };

    // host answers the pages' questions (frequency reset, import dialogs).
    CTarnPsh(const CConfig& documentPlan, bool instrumentHasDischargeBlock, CUiHost& host,
             Options options, QWidget* parent = nullptr);

    Button ClosedWith() const { return m_closedWith; }
    const CConfig& Plan() const { return m_model.Plan(); }
    std::uint16_t IntervalAtStart() const { return m_intervalAtStart; }

    QTabWidget* Pages() const { return m_tabs; }
    CTarnPpg* StandardPage() const { return m_standard; }
    CTarnDischargePpg* DischargePage() const { return m_discharge; }
    QPushButton* StartButton() const { return m_start; }
    QPushButton* UpdateButton() const { return m_update; }
    QPushButton* OkButton() const { return m_ok; }

    void accept() override;

private:
    void AddPage(CPlanPage* page, const QString& title);
    void PageEdited();
    void PageChanging(int index);
    void Finish(Button button);

    CPlanModel m_model;
    std::uint16_t m_intervalAtStart;
    QTabWidget* m_tabs = nullptr;
    std::vector<CPlanPage*> m_pages;
    int m_currentPage = 0;
    bool m_reloading = false;
    CTarnPpg* m_standard = nullptr;
    CTarnDischargePpg* m_discharge = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_update = nullptr;
    Button m_closedWith = Button::None;
    CUiHost& m_host;
};
