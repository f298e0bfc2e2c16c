/*
 * Runs the planning sheet. It holds its own CPlanModel, built from the document's plan, and adds
 * the pages as tabs, with m_pages kept in tab order so a tab index selects its page. An edited
 * signal from any page calls m_model.Edited() and reloads every page, after which an invalid plan
 * is reported. Switching tabs, or pressing OK, Start or Update, first calls Leave() on the current
 * page, and a refusal keeps that page open.
 */
#include "config/ui/CTarnPsh.h"

#include "config/ui/CTarnAdvancedPpg.h"
#include "config/ui/CTarnDischargePpg.h"
#include "config/ui/CTarnPpg.h"
#include "config/ui/CTarnXilinxPpg.h"
#include "config/ui/PlanFields.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CTarnPsh::CTarnPsh(const CConfig& documentPlan, bool instrumentHasDischargeBlock, CUiHost& host,
                   Options options, QWidget* parent)
    : QDialog(parent), m_model(documentPlan, instrumentHasDischargeBlock),
      m_intervalAtStart(documentPlan.measurementIntervalSeconds), m_host(host) {
    setWindowTitle(tr("Deployment Planning"));
    // This runs before any page exists, because each page's constructor calls Load() and reads the
    // model.
    m_model.Edited();
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget;
    layout->addWidget(m_tabs, 1);

    m_standard = new CTarnPpg(m_model, host, options.showBattery);
    AddPage(m_standard, tr("Standard"));
    AddPage(new CTarnAdvancedPpg(m_model, host, options.showBattery), tr("Advanced"));
    if (options.hardwarePages) {
        AddPage(new CTarnXilinxPpg(m_model, host), tr("Hardware"));
        AddPage(new CTarnStageHWPpg(m_model, host), tr("Hardware - Level"));
    }
    if (options.dischargePage) {
        m_discharge = new CTarnDischargePpg(m_model, host);
        AddPage(m_discharge, tr("Discharge"));
    }
    connect(m_tabs, &QTabWidget::currentChanged, this, &CTarnPsh::PageChanging);

    auto* buttons = new QDialogButtonBox;
    m_ok = buttons->addButton(QDialogButtonBox::Ok);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_start = buttons->addButton(tr("Start"), QDialogButtonBox::ActionRole);
    m_update = buttons->addButton(tr("Update"), QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CTarnPsh::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CTarnPsh::reject);
    connect(m_start, &QPushButton::clicked, this, [this] { Finish(Button::Start); });
    connect(m_update, &QPushButton::clicked, this, [this] { Finish(Button::Update); });
    layout->addWidget(buttons);
}

void CTarnPsh::AddPage(CPlanPage* page, const QString& title) {
    m_pages.push_back(page);
    m_tabs->addTab(page, title);
    connect(page, &CPlanPage::edited, this, &CTarnPsh::PageEdited);
}

// m_reloading stops reentry while the pages reload. It also makes PageChanging ignore tab changes
// during that time.
void CTarnPsh::PageEdited() {
    if (m_reloading)
        return;
    m_reloading = true;
    m_model.Edited();
    for (CPlanPage* page : m_pages)
        page->Load();
    m_reloading = false;
    // A plan that fails validation is kept; the user is told why.
    if (!m_model.Plan().IsValid())
        rd::ui::ShowDialogMessage(this, m_model.Plan().validationMessage);
}

// currentChanged arrives after the tab has already switched. A refusal from the page being left is
// undone by switching back, with m_reloading set so that this switch is ignored here and
// m_currentPage stays as it was.
void CTarnPsh::PageChanging(int index) {
    if (index == m_currentPage || m_reloading)
        return;
    CPlanPage* leaving = m_pages[static_cast<std::size_t>(m_currentPage)];
    if (!leaving->Leave()) {
        m_reloading = true;
        m_tabs->setCurrentIndex(m_currentPage);
        m_reloading = false;
        return;
    }
    m_currentPage = index;
    // Loading the new page makes it show edits made on other pages.
    m_pages[static_cast<std::size_t>(index)]->Load();
}

void CTarnPsh::accept() {
    Finish(Button::Ok);
}

// Leave() commits the current page's pending text; if it fails, the dialog stays open. OK, Start
// and Update all close the dialog as accepted, and ClosedWith() tells which one it was.
void CTarnPsh::Finish(Button button) {
    if (!m_pages[static_cast<std::size_t>(m_currentPage)]->Leave())
        return;
    m_closedWith = button;
    QDialog::accept();
}
