#pragma once

// "Disk Files": base name and folder of the recorded data files, their
// formats, automatic time-stamped names and the file length in minutes.

#include "app/IOnlineViews.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QSpinBox;

class CDiskFilesDlg : public QDialog {
    Q_OBJECT
public:
    CDiskFilesDlg(const rd::DiskFilesValues& values, QWidget* parent = nullptr);

    rd::DiskFilesValues Values() const;

    // The browse button's choice: the path without its extension.
    void SetChosenPath(const QString& path);
    static QString BrowseTitle() {
        return QStringLiteral("Base name and folder for recorded data files");
    }

private:
    void Browse();
    void UpdateMaxLength();

    QLineEdit* m_name;
    QCheckBox* m_binary;
    QCheckBox* m_ascii;
    QCheckBox* m_autoName;
    QSpinBox* m_maxLength;
};
