/*
 * Keeps the gallery's registry and the context that entries borrow. Each RD_GALLERY_ENTRY object
 * appends one entry to a single static vector during static initialization. The context creates
 * the scripted host, the simulator and the document on first request; Document starts the
 * simulator through SimulatedPort so the document's port points at it.
 */
#include "app/ui/Gallery.h"

#include "CSimInstrument.h"
#include "app/CDeployDoc.h"
#include "platform/ScriptedUiHost.h"

#include <stdexcept>

namespace rd::ui {

namespace {
std::vector<GalleryEntry>& Registry() {
    // A function-local static exists before its first use, so registrations made from other files'
    // static initializers find it ready.
    static std::vector<GalleryEntry> entries;
    return entries;
}
} // namespace

void RegisterGalleryEntry(std::string name, GalleryFactory factory) {
    Registry().push_back({std::move(name), std::move(factory)});
}

const std::vector<GalleryEntry>& GalleryEntries() {
    return Registry();
}

GalleryContext::GalleryContext() = default;

GalleryContext::~GalleryContext() {
    // The document is released before Stop runs in this body; otherwise members would be destroyed
    // only after the simulator had stopped under the document's open port.
    m_doc.reset();
    if (m_sim)
        m_sim->Stop();
}

void GalleryContext::StartSimulation() {
    // Later calls keep the first simulator and its port.
    if (m_sim)
        return;
    rd::sim::Options options;
    options.speedUp = 20.0;
    m_sim = std::make_unique<CSimInstrument>(options);
    std::string error;
    if (!m_sim->Start(error))
        throw std::runtime_error("simulated instrument: " + error);
    m_simPort = m_sim->DevicePath();
}

const std::string& GalleryContext::SimulatedPort() {
    StartSimulation();
    return m_simPort;
}

CUiHost& GalleryContext::Host() {
    if (!m_host)
        m_host = std::make_unique<rd::ScriptedUiHost>();
    return *m_host;
}

CDeployDoc& GalleryContext::Document() {
    if (!m_doc) {
        CDeployDoc::Environment env;
        // The gallery's document neither saves settings nor writes a communication log.
        env.saveSettingsOnExit = false;
        env.writeCommLog = false;
        const std::string port = SimulatedPort();
        env.adjustSettings = [port](rd::DocumentSettings& settings) { settings.serialPort = port; };
        m_doc = std::make_unique<CDeployDoc>(Host(), std::move(env));
    }
    return *m_doc;
}

} // namespace rd::ui
