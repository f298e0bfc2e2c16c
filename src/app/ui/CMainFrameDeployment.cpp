// The main window's planning and recorder commands: "Deployment Planning",
// "Load From Instrument" and "Recorder Data Retrieval".

#include "app/ui/CMainFrame.h"

#include "app/CDeployApp.h"
#include "app/CDeployDoc.h"
#include "app/ui/CDataRetrievalDlg.h"
#include "app/ui/DeploymentPlanning.h"

#include <QAction>

namespace {

// The hardware pages are for service work and experts only.
CTarnPsh::Options SheetOptions(bool serviceMode, bool expert) {
    CTarnPsh::Options options;
    options.hardwarePages = serviceMode || expert;
    return options;
}

} // namespace

void CMainFrame::CreateDeploymentActions() {
    using C = Command;
    AddAction(C::DeploymentPlanning, "Deployment &Planning...", QKeySequence("Ctrl+D"),
              [this] { OnDeploymentPlanning(); });
    AddAction(C::LoadFromInstrument, "Load From &Instrument...", {},
              [this] { OnLoadFromInstrument(); });
    AddAction(C::RecorderRetrieval, "Recorder &Data Retrieval...", {},
              [this] { OpenRecorderRetrieval(this, m_doc, *this); });
}

void CMainFrame::OnDeploymentPlanning() {
    OpenDeploymentPlanning(this, m_doc, *this,
                           SheetOptions(m_app.ServiceMode(), m_doc.CmdLine().expert));
}

void CMainFrame::OnLoadFromInstrument() {
    OpenLoadFromInstrument(this, m_doc, *this,
                           SheetOptions(m_app.ServiceMode(), m_doc.CmdLine().expert));
}
