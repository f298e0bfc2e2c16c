#pragma once

// "Modem Connection": the number to dial, the modem's extra settings, the
// automatic download with its schedule, redials and time-outs, the folder of
// the daily raw data files and the folder of the ASCII files made after each
// download.

#include "app/ModemDownloads.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class CModemDlg : public QDialog {
    Q_OBJECT
public:
    explicit CModemDlg(const rd::ModemDialogValues& values, QWidget* parent = nullptr);
    rd::ModemDialogValues Values() const;

    QLineEdit* NumberEdit() const { return m_number; }
    QLineEdit* ConfigurationEdit() const { return m_configuration; }
    QCheckBox* AutoDownloadBox() const { return m_autoDownload; }
    QSpinBox* ConnectEveryBox() const { return m_connectEvery; }
    QSpinBox* BeginAtBox() const { return m_beginAt; }
    QSpinBox* RedialsBox() const { return m_redials; }
    QSpinBox* TimeoutBox() const { return m_timeout; }
    QSpinBox* WaitBox() const { return m_wait; }
    QLineEdit* DataFolderEdit() const { return m_dataFolder; }
    QCheckBox* AsciiBox() const { return m_ascii; }
    QLineEdit* AsciiFolderEdit() const { return m_asciiFolder; }
    QPushButton* AsciiBrowseButton() const { return m_asciiBrowse; }

private:
    void UpdateEnabling();
    void BrowseFolder(QLineEdit* edit);

    QLineEdit* m_number = nullptr;
    QLineEdit* m_configuration = nullptr;
    QCheckBox* m_autoDownload = nullptr;
    QSpinBox* m_connectEvery = nullptr;
    QSpinBox* m_beginAt = nullptr;
    QSpinBox* m_redials = nullptr;
    QSpinBox* m_timeout = nullptr;
    QSpinBox* m_wait = nullptr;
    QLineEdit* m_dataFolder = nullptr;
    QCheckBox* m_ascii = nullptr;
    QLineEdit* m_asciiFolder = nullptr;
    QPushButton* m_asciiBrowse = nullptr;
};
