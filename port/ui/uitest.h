// Test support for the window model: small dialog templates and a fixture
// that installs a headless backend in record mode.
#pragma once

#include "port/portapi.h"

#include "port/ui/afxwin.h"
#include "port/ui/headless.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace uitest {

// Every item gets the same rectangle and WS_TABSTOP, statics and grids included, so tests built on
// these templates cannot tell items apart by position.
inline DlgItemTemplate Item(int id, CtlKind kind, unsigned style = 0, const char* text = "") {
    DlgItemTemplate it;
    it.id = id;
    it.kind = kind;
    it.style = style | WS_TABSTOP;
    it.text = text;
    it.x = 10, it.y = 10, it.cx = 50, it.cy = 12;
    return it;
}

// Page templates 100, 200, 300 ("Page A/B/C"): edit 10, radio group 11-12,
// radio group 13-14, check box 15, push button 16, extended-selection list
// 17 with notification, static 18, grid 19. Dialog 400 "Chooser": sorted
// extended list 2027, OK 1, Cancel 2. Modeless dialog 500: static 2020.
inline void RegisterTemplates() {
    for (unsigned id : {100u, 200u, 300u}) {
        DlgTemplate t;
        t.id = id;
        // The letter follows from the id: 100 / 100 - 1 is 0 and gives 'A', and 300 gives 2 and so
        // 'C'.
        t.caption = std::string("Page ") + char('A' + id / 100 - 1);
        t.cx = 200, t.cy = 100;
        // WS_GROUP on 11, 13 and 15 sets the group limits: 11 and 13 each start a radio group, and
        // 15 closes the second one.
        t.items = {Item(10, CtlKind::Edit, WS_BORDER),
                   Item(11, CtlKind::RadioButton, WS_GROUP, "&One"),
                   Item(12, CtlKind::RadioButton, 0, "&Two"),
                   Item(13, CtlKind::RadioButton, WS_GROUP, "&Three"),
                   Item(14, CtlKind::RadioButton, 0, "&Four"),
                   Item(15, CtlKind::CheckBox, WS_GROUP, "&Check"),
                   Item(16, CtlKind::PushButton, 0, "&Push"),
                   Item(17, CtlKind::ListBox, LBS_EXTENDEDSEL | LBS_NOTIFY),
                   Item(18, CtlKind::Static, 0, "Static"),
                   Item(19, CtlKind::Grid)};
        AfxRegisterDialogTemplate(t);
    }
    DlgTemplate d;
    d.id = 400;
    d.caption = "Chooser";
    d.cx = 120, d.cy = 90;
    d.items = {Item(2027, CtlKind::ListBox, LBS_SORT | LBS_EXTENDEDSEL),
               Item(IDOK, CtlKind::PushButton, BS_DEFPUSHBUTTON, "&Ok"),
               Item(IDCANCEL, CtlKind::PushButton, 0, "&Cancel")};
    AfxRegisterDialogTemplate(d);
    DlgTemplate p;
    p.id = 500;
    p.caption = "Progress";
    p.cx = 200, p.cy = 20;
    p.items = {Item(2020, CtlKind::Static, SS_CENTER, "Static")};
    AfxRegisterDialogTemplate(p);
}

class PORT_API UiTest : public ::testing::Test {
protected:
    // The templates are registered again for each test. The backend in use before is kept, so that
    // TearDown can put it back.
    void SetUp() override {
        RegisterTemplates();
        backend = std::make_unique<port::ui::HeadlessBackend>();
        previous = AfxSetBackend(backend.get());
    }
    // The order matters: messages left in the queue run while this test's backend is still
    // installed, and the old backend is put back before this one is freed, so that the global
    // pointer does not refer to a dead object.
    void TearDown() override {
        port::ui::ProcessPostedMessages();
        AfxSetBackend(previous);
        backend.reset();
    }
    // A failed ASSERT_TRUE leaves only this helper. The test body goes on after the call, with the
    // failure recorded.
    void Script(const std::string& text) {
        ASSERT_TRUE(backend->AddScript(text)) << backend->Failure();
    }
    void Call(std::function<void()> fn) { backend->AddCall(std::move(fn)); }
    const std::vector<std::string>& Transcript() { return backend->Transcript(); }

    std::unique_ptr<port::ui::HeadlessBackend> backend;
    // Not owned, and null if no backend was installed before the test.
    port::ui::Backend* previous = nullptr;
};

} // namespace uitest
