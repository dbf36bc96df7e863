/*
 * Keeps the one installed backend as a plain pointer and passes help and text-file requests to it,
 * answering false when none is installed.
 */
#include "port/ui/backend.h"

namespace port::ui {
namespace {
Backend* g_backend = nullptr;
} // namespace

// A backend destroyed while installed takes itself out, so GetBackend does not hand out a dangling
// pointer; another one installed since then stays.
Backend::~Backend() {
    if (g_backend == this)
        g_backend = nullptr;
}

void Backend::PageActivated(CPropertySheet&, CPropertyPage&) {}
void Backend::WindowChanged(CWnd&, WindowChange) {}
void Backend::BeginWaitCursor() {}
void Backend::EndWaitCursor() {}
void Backend::RepaintNow() {}

Backend* SetBackend(Backend* backend) {
    Backend* old = g_backend;
    g_backend = backend;
    return old;
}

Backend* GetBackend() {
    return g_backend;
}

bool ShowHelpTopic(const std::string& book, const std::string& tag, const std::string& title,
                   const std::string& text) {
    return g_backend && g_backend->ShowHelpTopic(book, tag, title, text);
}

bool ViewTextFile(const std::string& path, const std::string& title) {
    return g_backend && g_backend->ViewTextFile(path, title);
}

} // namespace port::ui
