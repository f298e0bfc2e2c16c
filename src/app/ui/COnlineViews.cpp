#include "app/ui/COnlineViews.h"

#include "app/CDeployDoc.h"

#include <QWidget>

COnlineViews::COnlineViews(CDeployDoc& doc, QWidget* parent)
    : QObject(parent), m_doc(doc), m_upper(new QWidget(parent)), m_lower(new QWidget(parent)) {}

COnlineViews::~COnlineViews() = default;

void COnlineViews::RefreshTable() {}
void COnlineViews::RefreshAllViews() {}
void COnlineViews::ShowLowerPane(int) {}
void COnlineViews::SetChartTimeSpan(int) {}
void COnlineViews::ResetCharts() {}
void COnlineViews::AppendProfilePoint() {}
void COnlineViews::AppendSensorPoint() {}
void COnlineViews::PrepareProbeView(int) {}
void COnlineViews::UpdateProbeView(int) {}
bool COnlineViews::DiskFilesDialog(rd::DiskFilesValues&) {
    return false;
}
