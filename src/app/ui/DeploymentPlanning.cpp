/*
 * Opens the deployment planning sheet, either at once or after the plan has been read from the
 * instrument, and gives the sheet's result back to the document on the command thread. ShowSheet
 * builds a sheet from the document's plan that deletes itself on close and does not block. When
 * the sheet is accepted, it copies the plan, the interval and the closing button and queues
 * FinishPlanningSheet through the runner. OpenDeploymentPlanning refuses while the runner is busy.
 * OpenLoadFromInstrument first runs LoadPlanFromInstrument on the command thread and shows the
 * sheet in the done callback. Gallery entries show the sheet with one named page in front.
 */
#include "app/ui/DeploymentPlanning.h"

#include "app/CDeployDoc.h"
#include "app/ui/Gallery.h"
#include "app/ui/ICommandRunner.h"

#include <QPointer>
#include <QTabWidget>

namespace {

// Any button other than Start or Update, including OK, maps to Ok.
CDeployDoc::SheetButton DocumentButton(CTarnPsh::Button button) {
    switch (button) {
    case CTarnPsh::Button::Start:
        return CDeployDoc::SheetButton::Start;
    case CTarnPsh::Button::Update:
        return CDeployDoc::SheetButton::Update;
    default:
        return CDeployDoc::SheetButton::Ok;
    }
}

CTarnPsh* ShowSheet(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner,
                    CTarnPsh::Options options) {
    auto* sheet = new CTarnPsh(doc.Plan(), doc.Link().Conf().HasDischargeConfig(), doc.Host(),
                               options, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The plan, interval and button are copied here on the window's thread, because
    // WA_DeleteOnClose deletes the sheet while the queued work may still be waiting to run on the
    // command thread.
    QObject::connect(sheet, &QDialog::accepted, sheet, [sheet, &doc, &runner] {
        const CConfig plan = sheet->Plan();
        const std::uint16_t interval = sheet->IntervalAtStart();
        const CDeployDoc::SheetButton button = DocumentButton(sheet->ClosedWith());
        runner.Run(
            [&doc, plan, interval, button] { doc.FinishPlanningSheet(plan, interval, button); });
    });
    // Window-modal blocks only the parent window; without a parent the whole application is
    // blocked.
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    sheet->show();
    return sheet;
}

// A gallery picture of the sheet with one page in front.
QWidget* SheetOnPage(rd::ui::GalleryContext& context, const char* page) {
    CTarnPsh::Options options;
    options.hardwarePages = true;
    // The discharge flag is fixed to true here, where ShowSheet reads it from the link's
    // configuration.
    auto* sheet = new CTarnPsh(context.Document().Plan(), true, context.Host(), options);
    // Pages are matched by objectName; when no page has that name, the current page stays as it
    // was.
    for (int i = 0; i < sheet->Pages()->count(); ++i)
        if (sheet->Pages()->widget(i)->objectName() == QLatin1String(page))
            sheet->Pages()->setCurrentIndex(i);
    return sheet;
}

} // namespace

CTarnPsh* OpenDeploymentPlanning(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner,
                                 CTarnPsh::Options options) {
    // The plan and the instrument's records are read here, on the window's
    // thread, only while no procedure can change them.
    if (runner.Busy())
        return nullptr;
    return ShowSheet(parent, doc, runner, options);
}

bool OpenLoadFromInstrument(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner,
                            CTarnPsh::Options options) {
    // The QPointer becomes null if the parent is deleted while the load runs. hadParent tells a
    // deleted parent apart from one that was never given, so a call without a parent still shows
    // an application-modal sheet.
    QPointer<QWidget> owner(parent);
    const bool hadParent = parent != nullptr;
    // Returns the runner's answer: false, with nothing loaded, while another procedure runs.
    return runner.Run([&doc] { doc.LoadPlanFromInstrument(); },
                      [owner, hadParent, &doc, &runner, options] {
                          if (hadParent && !owner)
                              return; // the window went away meanwhile
                          ShowSheet(owner, doc, runner, options);
                      });
}

RD_GALLERY_ENTRY(CTarnPpg, [](rd::ui::GalleryContext& c) { return SheetOnPage(c, "Standard"); });
RD_GALLERY_ENTRY(CTarnAdvancedPpg,
                 [](rd::ui::GalleryContext& c) { return SheetOnPage(c, "Advanced"); });
RD_GALLERY_ENTRY(CTarnXilinxPpg,
                 [](rd::ui::GalleryContext& c) { return SheetOnPage(c, "Hardware"); });
RD_GALLERY_ENTRY(CTarnStageHWPpg,
                 [](rd::ui::GalleryContext& c) { return SheetOnPage(c, "Hardware - Level"); });
RD_GALLERY_ENTRY(CTarnDischargePpg,
                 [](rd::ui::GalleryContext& c) { return SheetOnPage(c, "Discharge"); });
