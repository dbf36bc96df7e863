// The terminal backend: draws the window model with ncurses and turns
// keystrokes into the model's user actions.
//
// Keys: Tab / Shift-Tab move the focus in tab order (page controls, then the
// wizard's buttons); Enter presses the focused push button, else the default
// button (Next or Finish in the wizard, the default or OK button in a
// dialog); Esc is Cancel (it closes the window as its close box would); F1
// asks for help; Alt+letter, or Esc followed by the letter, selects the
// control whose "&" text underlines that letter, as the model's navigation
// rules say (port/ui/navigation.h: a label selects the control after it; a
// letter of one control clicks it; a letter several controls share, on the
// page or among the wizard's buttons, moves the focus round them and clicks
// none). On buttons, radio buttons and check boxes a plain letter works
// as Alt+letter, and Space presses them. Arrow keys move within a radio
// group, a list and the team grid, and scroll read-only texts. In a list
// with extended selection, arrows select one item, Shift+arrows extend the
// selection, Ctrl+arrows move without selecting and Ctrl+Space adds or
// removes the item at the cursor. In the grid, typing replaces the cell's
// text, Insert edits it in place, Enter or a move commits and Esc undoes.
// In a text field Ctrl-U clears it, Ctrl-A / Ctrl-E go to its ends. Ctrl-L
// paints the screen anew.
#pragma once

#include "port/ui/backend.h"
#include "port/ui/tty/chargrid.h"
#include "port/ui/tty/keys.h"

#include <memory>
#include <string>
#include <vector>

namespace port::ui::tty {

// Where the backend paints and reads keys: the real terminal, or in tests
// a scripted one.
class Terminal {
public:
    virtual ~Terminal() = default;
    virtual int cols() const = 0;
    virtual int rows() const = 0;
    // Shows a grid of cols() x rows(); the cursor at (col,row), hidden when
    // col is negative.
    virtual void show(const CharGrid& g, int cursorCol, int cursorRow) = 0;
    // The next key, waiting without limit for a negative timeoutMs.
    // Key::None from a wait without limit means the terminal is gone: every
    // window is then cancelled.
    virtual Key read(int timeoutMs) = 0;
    // Whether greyed text shows greyed (dim, or a grey colour); where it
    // does not, greyed controls are drawn with marks of their own.
    virtual bool canDim() const { return true; }
};

class TtyBackend : public Backend {
public:
    // Uses `terminal`, which must outlive the backend.
    explicit TtyBackend(Terminal* terminal);
    ~TtyBackend() override;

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

    // The screen as last painted.
    const CharGrid& LastScreen() const;
    // Draws `top` (a dialog, or a sheet with its active page and its own
    // buttons) on its own as the terminal shows it, fitted to the terminal
    // (FitDialog); the layout faults found
    // on the way (see RenderResult) go to *problems when given.
    CharGrid Draw(CWnd& top, std::vector<std::string>* problems = nullptr);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace port::ui::tty

// Entry points for a host that loads the library at run time. Create takes
// over the terminal on standard input and output and returns null when they
// are not a usable terminal; Destroy gives the terminal back. Install the
// backend with AfxSetBackend between the two.
extern "C" port::ui::Backend* lwzCreateTtyBackend();
extern "C" void lwzDestroyTtyBackend(port::ui::Backend* backend);
