// The desktop backend: shows the window model in Qt Widgets windows and
// turns the user's clicks and keys into the model's user actions.
//
// Every model window gets a widget: a dialog or sheet a top-level window, a
// page a plain container, each control the matching Qt widget, placed at
// its rectangle with dialog units turned into pixels from the interface
// font (see DialogUnits). The widgets follow the model: a change the model
// reports marks its window, and before each wait for input the backend
// brings the marked windows up to date; a modeless window (the progress
// window) is brought up to date and painted at once, because the code that
// changes it usually blocks the event loop.
//
// Help topics show in a window of their own, in a fixed-pitch face as they
// are laid out, beside the wizard; it stays open while the user works on
// and shows each topic asked for next (F1 on the next page). A modeless
// dialog without a system menu or buttons (the progress window) has no
// close button and a busy bar under its text.
//
// Input, as the user gives it:
//   click on a button, radio button, check box   CButton::Click
//   typing in an edit or an editable combo       SetWindowText (+ CBN_EDITCHANGE)
//   list selection (mouse, arrows, Shift, Ctrl)  SetSel / SetCurSel, LBN_SELCHANGE
//   combo selection                              SetCurSel, CBN_SELCHANGE
//   grid cell edited                             CGridCtrl::UserSetCell
//   Enter                                        the focused push button, else the
//                                                default one (Finish or Next in a wizard)
//   Esc, the close box                           WM_CLOSE (Cancel)
//   F1                                           port::ui::SendHelpRequest
//   Alt+letter                                   the control whose "&" text has that
//                                                letter (a label: the control after it)
//   Tab, Shift+Tab                               template order; one stop per radio group,
//                                                arrow keys move within the group
//
// An action only reaches the model while the innermost modal loop waits for
// input; one that arrives while model code runs (a timer, a window-system
// event during a repaint) waits until then.
#pragma once

#include "port/ui/backend.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QFont;
class QWidget;

namespace port::ui::qt {

// Dialog units of a font: four horizontal units are the average width of
// the letters a-z and A-Z, eight vertical units the character height.
struct DialogUnits {
    int baseX = 8;  // pixels of 4 horizontal units
    int baseY = 16; // pixels of 8 vertical units

    int X(int units) const { return (units * baseX + 2) / 4; }
    int Y(int units) const { return (units * baseY + 4) / 8; }
    int UnitsX(int pixels) const { return pixels * 4 / baseX; }
    int UnitsY(int pixels) const { return pixels * 8 / baseY; }
};
DialogUnits DialogUnitsOf(const QFont& font);

class QtBackend : public Backend {
public:
    // Needs a QApplication, which must outlive the backend. Draws with the
    // application's font.
    QtBackend();
    ~QtBackend() override;
    QtBackend(const QtBackend&) = delete;
    QtBackend& operator=(const QtBackend&) = delete;

    void RunDialog(CDialog& dialog) override;
    void RunPropertySheet(CPropertySheet& sheet) override;
    void RunFileDialog(CFileDialog& dialog) override;
    int ShowMessageBox(const MessageBoxRequest& request) override;
    bool ChooseDirectory(const DirectoryRequest& request, std::string* path) override;
    bool ShowHelpTopic(const std::string& book, const std::string& tag, const std::string& title,
                       const std::string& text) override;
    bool ViewTextFile(const std::string& path, const std::string& title) override;

    void PageActivated(CPropertySheet& sheet, CPropertyPage& page) override;
    void WindowChanged(CWnd& wnd, WindowChange change) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void RepaintNow() override;
    int DesktopWidth() const override;
    int DesktopHeight() const override;

    const DialogUnits& Units() const;

    // The widget that shows `wnd` (a dialog, sheet, page or control), after
    // bringing the widgets up to date; null when it has none.
    QWidget* WidgetOf(const CWnd* wnd);
    // The window that takes input now: the innermost modal window of the
    // model, or a box, chooser or viewer of the backend's own.
    QWidget* InputWindow();
    // The help window while it is open, else null.
    QWidget* HelpWindow();
    // The visible widget of control `id` in the window taking input (in a
    // message box: the button of answer `id`); null when there is none.
    QWidget* FindControl(int id);

    // Steps of a scripted user (tests, playback): each runs when a modal
    // loop waits for input, one per wait, in the order added. A step acts
    // through the widgets, as a user would.
    void AddStep(std::function<void()> step);
    std::size_t PendingSteps() const;
    // Called, in place of waiting on, when a modal loop has had no input for
    // about a second and no step is left (tests: fail instead of hanging).
    void SetOutOfSteps(std::function<void()> fn);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Runs the steps of a playback file (see playback.cpp) through `backend`;
// false with a reason when the file cannot be read or has a bad line.
bool LoadPlayback(QtBackend& backend, const std::string& path, std::string* error);

} // namespace port::ui::qt

// Entry points for a host that loads the library at run time. Create makes
// the application object (unless one exists) and the backend; it returns
// null when no display can be opened. When LWZ_QT_PLAYBACK names a file,
// its steps play the user (see playback.cpp). Destroy deletes the backend
// and the application object it made. Install the backend with
// AfxSetBackend between the two.
extern "C" port::ui::Backend* lwzCreateQtBackend(int argc, char** argv);
extern "C" void lwzDestroyQtBackend(port::ui::Backend* backend);
