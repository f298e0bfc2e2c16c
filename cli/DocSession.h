#pragma once

// The document behind the deployment commands (deploy, sdi12, modbus, stop):
// a CDeployDoc on the line the options and the settings store name, with the
// console as its host. The user's store is read, never written. With --port
// sim the built-in simulated instrument runs for the command's lifetime.

#include "Cli.h"
#include "Connection.h"
#include "ConsoleHost.h"

#include <memory>

class CDeployDoc;
class CSimInstrument;
namespace rd {
class SettingsStore;
}

namespace cli {

class DocSession {
public:
    explicit DocSession(CliContext& ctx);
    ~DocSession();
    DocSession(const DocSession&) = delete;
    DocSession& operator=(const DocSession&) = delete;

    // Resolves the port, starts the simulated instrument for "sim" and
    // creates the document, which opens the port. Returns kExitOk, or the
    // exit status after the failure was printed.
    int Open();

    CDeployDoc& Doc() { return *m_doc; }
    ConsoleHost& Host() { return m_host; }

private:
    CliContext& m_ctx;
    ConsoleHost m_host;
    std::unique_ptr<CSimInstrument> m_sim;
    std::unique_ptr<rd::SettingsStore> m_store;
    std::unique_ptr<CDeployDoc> m_doc;
};

// Loads the deployment file into the document; false (message printed) when
// it cannot be used. A plan replaced by defaults is never deployed.
bool LoadPlan(CDeployDoc& doc, const std::string& path);

// The last deployment's summary and log file as the commands print them.
void PrintDeploymentOutcome(CliContext& ctx, CDeployDoc& doc, const std::string& kind);

} // namespace cli
