// The backend interface: what draws the window model and feeds the user's
// actions back.
//
// The window model (port/ui/wnd.h and friends) keeps every window's state:
// kind, id, style, text, rectangle (dialog units), enable and visibility
// state, children, and the data of each control (check state, list items
// and selection, combo items, grid cells). A backend reads that state
// through the ordinary CWnd / control API plus the model queries of CWnd
// (GetWindowRole, GetControlKind, GetChildren, GetPlacement), draws it, and
// turns the user's input into the same calls a user's action makes:
//
//   button click        CButton::Click() (checks automatic radio buttons
//                       and check boxes, then sends BN_CLICKED to the
//                       parent; for IDOK / IDCANCEL in a dialog, and for the
//                       sheet's buttons, this is what ends or moves them)
//   typing in an edit   SetWindowText (sends EN_CHANGE to the parent)
//   list selection      CListBox::SetSel / SetCurSel, then
//                       port::ui::NotifyParent(list, LBN_SELCHANGE)
//                       (only for LBS_NOTIFY lists)
//   combo selection     CComboBox::SetCurSel, then NotifyParent(CBN_SELCHANGE)
//   grid cell edit      CGridCtrl::UserSetCell
//   sheet buttons       CPropertySheet::PressButton(PSBTN_*), or a click
//   F1                  port::ui::SendHelpRequest(window)
//   Esc / close box     SendMessage(WM_CLOSE) on the dialog or sheet
//
// Modal loops run in the backend. DoModal of a dialog, a property sheet or
// a file dialog prepares the window (created, OnInitDialog run, shown) and
// calls RunDialog / RunPropertySheet / RunFileDialog, which must:
//
//   while (wnd.ContinueModal()) {
//       port::ui::ProcessPostedMessages();   // before each wait for input
//       if (!wnd.ContinueModal()) break;
//       ... wait for one user action and deliver it ...
//   }
//
// and return when ContinueModal() is false; the model then destroys the
// window and returns GetModalResult(). Loops nest: a handler that opens a
// dialog runs its loop inside the outer one; only the innermost loop takes
// input. Message boxes and choosers are modal too (the call blocks until
// answered) and should also call ProcessPostedMessages before waiting.
//
// Change notifications (WindowChanged, PageActivated) arrive synchronously
// from inside the model's calls, often while a page handler runs; a backend
// may repaint right away (the progress window relies on that: the Finish
// sequence blocks the thread and only changes texts between its steps) or
// remember what to repaint and do it in RepaintNow, which CWnd::UpdateWindow
// calls.
//
// A backend object is installed with AfxSetBackend (not owned) and must
// outlive every window it serves.
#pragma once

#include "port/portapi.h"

#include "port/cstring.h"
#include "port/types.h"

#include <string>

class CWnd;
class CDialog;
class CFileDialog;
class CPropertySheet;
class CPropertyPage;

namespace port::ui {

enum class MessageBoxIcon { None, Error, Warning, Info, Question };

// The buttons of a box (the low nibble of the MB_* type).
enum class MessageBoxButtons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };

struct PORT_API MessageBoxRequest {
    CWnd* owner = nullptr; // may be null
    std::string text;      // lines separated by "\n"
    std::string caption;
    UINT type = 0; // the MB_* flags as given
    MessageBoxIcon icon = MessageBoxIcon::None;
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
    int defaultAnswer = 1; // IDOK, IDYES ... the default button's result
};

struct PORT_API DirectoryRequest {
    CWnd* owner = nullptr;
    std::string title;      // may be empty
    std::string initialDir; // may be empty: the current directory
};

// What changed in a window (WindowChanged).
enum class WindowChange {
    Created,       // a top-level window (dialog, sheet) or a control created at run time
    Destroyed,     // about to go: the window can still be read
    Shown,         // ShowWindow made it visible
    Hidden,        // ShowWindow hid it
    Text,          // the window text (caption, control text, edit contents)
    Enabled,       // EnableWindow changed the state
    Check,         // a button's check state
    Items,         // list or combo items added, removed or changed
    Selection,     // list or combo selection
    Cells,         // grid cells, row or column counts
    Geometry,      // moved or resized
    Style,         // style bits
    Focus,         // it got the focus
    WizardButtons, // a sheet's Back/Next/Finish state (the window is the sheet)
};

class PORT_API Backend {
public:
    virtual ~Backend();

    // ---- modal loops (see the header comment) ----
    virtual void RunDialog(CDialog& dialog) = 0;
    virtual void RunPropertySheet(CPropertySheet& sheet) = 0;
    // The user either picks a path (dialog.AcceptPath(path), which ends the
    // loop with IDOK; an interactive backend checks dialog.CheckPath and
    // asks dialog.OverwriteQuestion first), cancels (EndDialog(IDCANCEL)),
    // or uses another control of the dialog.
    virtual void RunFileDialog(CFileDialog& dialog) = 0;

    // ---- blocking requests ----
    // Returns IDOK, IDCANCEL, IDYES, IDNO (or IDABORT, IDRETRY, IDIGNORE).
    virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
    // True with the chosen directory in *path; false when cancelled.
    virtual bool ChooseDirectory(const DirectoryRequest& request, std::string* path) = 0;
    // Shows a help topic: the book and tag that identify it, its title and
    // text (either may be empty when the help service has none). True when
    // it was shown.
    virtual bool ShowHelpTopic(const std::string& book, const std::string& tag,
                               const std::string& title, const std::string& text) = 0;
    // Shows a text file (a log) in a viewer. True when it was shown.
    virtual bool ViewTextFile(const std::string& path, const std::string& title) = 0;

    // ---- notifications ----
    // A page of `sheet` became the active page (after its OnSetActive
    // accepted); also after Back and on every later activation.
    virtual void PageActivated(CPropertySheet& sheet, CPropertyPage& page);
    virtual void WindowChanged(CWnd& wnd, WindowChange change);
    // Wait cursor: Begin/End pairs nest; the cursor shows while count > 0.
    virtual void BeginWaitCursor();
    virtual void EndWaitCursor();
    // Repaint whatever changed, now (a long handler is blocking the loop).
    virtual void RepaintNow();

    // The desktop's size in dialog units (CenterWindow, GetDesktopWindow).
    virtual int DesktopWidth() const { return 640; }
    virtual int DesktopHeight() const { return 480; }
};

// The installed backend (null: none; message boxes go to standard error and
// modal dialogs fail with -1). Returns the previous one.
PORT_API Backend* SetBackend(Backend* backend);
PORT_API Backend* GetBackend();

// Helpers for backends.
// Sends WM_COMMAND (MAKEWPARAM(id, code), hwnd) to the control's parent.
PORT_API void NotifyParent(CWnd& control, UINT code);
// F1 in `wnd` (a dialog, a page, or a sheet: then its active page): sends
// WM_HELP with context type HELPINFO_WINDOW and the focused control's id.
PORT_API void SendHelpRequest(CWnd& wnd, int contextType = 1 /* HELPINFO_WINDOW */);
// The window that takes input now: the innermost running modal window, or
// null when none runs.
PORT_API CWnd* TopModalWindow();
// The property sheet of the innermost running modal sheet, or null.
PORT_API CPropertySheet* TopModalSheet();
// Shows a help topic / text file through the backend; false without one.
PORT_API bool ShowHelpTopic(const std::string& book, const std::string& tag, const std::string& title,
                   const std::string& text);
PORT_API bool ViewTextFile(const std::string& path, const std::string& title = std::string());

} // namespace port::ui

inline port::ui::Backend* AfxSetBackend(port::ui::Backend* backend) {
    return port::ui::SetBackend(backend);
}
inline port::ui::Backend* AfxGetBackend() {
    return port::ui::GetBackend();
}
