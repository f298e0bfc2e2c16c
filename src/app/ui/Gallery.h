#pragma once

// The gallery: every window, dialog, page and view of the desktop program
// registers a factory here, and riverdesk-gallery renders each one to PNG at
// the default scale and at 150 %, so a reviewer sees the whole program at a
// glance. An entry is registered next to its class:
//
//   RD_GALLERY_ENTRY(CTarnPsh, [](rd::ui::GalleryContext& context) -> QWidget* {
//       return new CTarnPsh(context.Document());
//   });
//
// The returned widget is shown, laid out, grabbed and deleted by the gallery.

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class CDeployDoc;
class CUiHost;
class CSimInstrument;

namespace rd::ui {

// What an entry may borrow: a document on a simulated instrument (started on
// first use, at a fast measurement pace) and a host that answers nothing.
class GalleryContext {
public:
    GalleryContext();
    ~GalleryContext();
    GalleryContext(const GalleryContext&) = delete;
    GalleryContext& operator=(const GalleryContext&) = delete;

    CDeployDoc& Document();
    CUiHost& Host();
    // Device path of the simulated instrument the document's port is on.
    const std::string& SimulatedPort();

private:
    void StartSimulation();
    std::unique_ptr<CSimInstrument> m_sim;
    std::unique_ptr<CUiHost> m_host;
    std::unique_ptr<CDeployDoc> m_doc;
    std::string m_simPort;
};

using GalleryFactory = std::function<QWidget*(GalleryContext&)>;

struct GalleryEntry {
    std::string name; // the class name; the PNG files are named after it
    GalleryFactory factory;
};

void RegisterGalleryEntry(std::string name, GalleryFactory factory);
const std::vector<GalleryEntry>& GalleryEntries();

struct GalleryRegistration {
    GalleryRegistration(const char* name, GalleryFactory factory) {
        RegisterGalleryEntry(name, std::move(factory));
    }
};

} // namespace rd::ui

#define RD_GALLERY_ENTRY(name, ...)                                                                \
    static const rd::ui::GalleryRegistration rdGalleryEntry_##name(#name, __VA_ARGS__)
