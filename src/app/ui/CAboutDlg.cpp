/*
 * Builds the About dialog, with the program icon on the left, the name and version text beside it,
 * and an OK button that accepts. It also registers a gallery entry that fills the dialog from a
 * CDeployApp's name and version.
 */
#include "app/ui/CAboutDlg.h"

#include "app/CDeployApp.h"
#include "app/ui/Gallery.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(const QString& programName, const QString& versionText, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("About " + programName);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    // When the application has no window icon set, the style's computer icon is used instead.
    const QIcon programIcon = QApplication::windowIcon().isNull()
                                  ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                  : QApplication::windowIcon();
    icon->setPixmap(programIcon.pixmap(48, 48));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QLabel(programName + "\n" + versionText, this);
    // The object name lets the text label be found with findChild.
    text->setObjectName("aboutText");
    row->addWidget(text, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

RD_GALLERY_ENTRY(CAboutDlg, [](rd::ui::GalleryContext&) -> QWidget* {
    // A CDeployApp is built here only to read the name and version strings.
    CDeployApp app;
    return new CAboutDlg(QString::fromStdString(app.ProgramName()),
                         QString::fromStdString(app.VersionText()));
});
