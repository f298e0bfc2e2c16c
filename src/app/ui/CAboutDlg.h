#pragma once

// About: the program's name, version and icon.

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    CAboutDlg(const QString& programName, const QString& versionText, QWidget* parent = nullptr);
};
