// The terminal backend's state and the work it does, shared by its parts:
// ttyview.cpp reads the window model, paints it and keeps the focus;
// ttyinput.cpp turns keys and mouse clicks into the model's user actions
// and runs the modal loop; ttyboxes.cpp has the dialogs the backend makes
// itself (message boxes, the directory chooser, text windows).
#pragma once

#include "port/ui/controls.h"
#include "port/ui/dialog.h"
#include "port/ui/navigation.h"
#include "port/ui/propsheet.h"
#include "port/ui/tty/layout.h"
#include "port/ui/tty/render.h"
#include "port/ui/tty/ttybackend.h"
#include "port/ui/tty/widgets.h"

#include <climits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace port::ui::tty {

inline std::string TextOf(const CWnd* w) {
    CString s;
    w->GetWindowText(s);
    return s.str();
}

inline bool IsControl(const CWnd* w) {
    return w && w->GetWindowRole() == WindowRole::Control;
}
inline CtlKind KindOf(const CWnd* w) {
    return w->GetControlKind();
}

// Controls that take plain letters themselves; elsewhere a letter works as
// the mnemonic key.
inline bool WantsChars(const CWnd* w) {
    switch (KindOf(w)) {
    case CtlKind::Edit:
        return !(w->GetStyle() & ES_READONLY);
    case CtlKind::ListBox:
    case CtlKind::Grid:
        return true;
    case CtlKind::ComboBox:
        return (w->GetStyle() & CBS_DROPDOWNLIST) == CBS_DROPDOWN;
    default:
        return false;
    }
}

// Attached to a dialog the backend runs for a chooser: sees keys and
// button presses first, and runs after every user action.
class Controller {
public:
    virtual ~Controller() = default;
    // True when the key was taken.
    virtual bool OnKey(const Key& k, CWnd* focus) {
        (void)k;
        (void)focus;
        return false;
    }
    virtual void AfterAction() {}
};

class TtyBackend::Impl {
public:
    explicit Impl(Terminal* t) : term_(t) {}

    Terminal* term_;
    CharGrid screen_;
    std::vector<HWND> tops_; // top-level windows, oldest first
    std::map<HWND, LineEdit> edits_;
    std::map<HWND, ListState> lists_;
    std::map<HWND, TextScroll> scrolls_;
    std::map<HWND, GridCursor> grids_;
    struct Viewport {
        int col = INT_MIN, row = INT_MIN; // the window's top left on the screen
    };
    std::map<HWND, Viewport> viewports_;
    // Windows placed at a cell of their own (the help beside the wizard)
    // instead of in the middle.
    std::map<HWND, std::pair<int, int>> pinned_;
    std::pair<int, int> pinNext_{INT_MIN, INT_MIN}; // for the next window tracked
    std::map<HWND, Controller*> controllers_;
    int waitCount_ = 0;
    bool gone_ = false;     // the terminal went away: every loop and box gives up
    bool tooSmall_ = false; // the window taking input could not be drawn
    unsigned spin_ = 0;     // the busy spinner's step
    // The windows as last painted, bottom first: where and how they were
    // drawn (for the mouse).
    struct Shown {
        HWND hwnd;
        int col, row;
        DialogView view;
    };
    std::vector<Shown> shown_;

    // ---- reading the model (ttyview.cpp) ----

    // The controls the user moves between in `top`, in tab order.
    std::vector<CWnd*> Controls(CWnd* top) const { return DialogControls(top); }
    ListState& SyncList(CListBox* lb);
    GridCursor& SyncGrid(CGridCtrl* g);
    ControlView ViewOf(CWnd* c);
    // A sheet as its active page, drawn in the sheet's page area, and the
    // sheet's own buttons; `order` receives the control behind each view
    // entry, the page's first.
    void SheetParts(CPropertySheet* sheet, DialogView* pageOut,
                    std::vector<SheetButton>* buttonsOut, std::vector<CWnd*>* order);
    // The whole window as one dialog view; `order` receives the control
    // behind each view entry.
    DialogView ViewOfTop(CWnd* top, std::vector<CWnd*>* order);
    // The window `top` fitted into a screen of cols x rows.
    FittedDialog FitTop(CWnd* top, int cols, int rows);
    // The rows windows may take: the bottom line keeps the key hints.
    static int WindowArea(int rows) { return rows > 1 ? rows - 1 : rows; }

    // ---- painting (ttyview.cpp) ----

    void Paint(CWnd* input, CWnd* closing = nullptr, bool waitingForUser = false);
    void KeyHints(int cols, int rows);
    static bool IsBusyWindow(CWnd* w);
    static void Place(int& pos, int size, int avail, int focus);
    void Blit(const CharGrid& win, int col, int row);

    // ---- focus (ttyview.cpp) ----

    static bool Focusable(CWnd* c);
    std::vector<CWnd*> TabStops(CWnd* top) const { return port::ui::TabStops(top); }
    CWnd* Focus(CWnd* top);
    void SetFocusTo(CWnd* c);
    void MoveFocus(CWnd* top, bool back);

    // ---- actions: keys and the mouse (ttyinput.cpp) ----

    Controller* ControllerOf(CWnd* top);
    void Press(CWnd* /*top*/, CWnd* button);
    void PressDefault(CWnd* top) { PressDefaultButton(top); }
    bool Mnemonic(CWnd* top, char letter);
    void CommitGrid(CWnd* c);
    void ApplyList(CListBox* lb, const ListState& s, unsigned style);
    bool ListLetter(CListBox* lb, ListState& s, const ControlView& v, char ch, ListMode mode);
    bool ControlKey(CWnd* top, CWnd* f, const Key& k);
    void HandleMouse(CWnd* top, const Key& k);
    void ClickGridCell(CGridCtrl* g, const ControlView& v, int x, int y);
    void HandleKey(CWnd* top, const Key& k);

    // ---- the modal loop (ttyinput.cpp) ----

    void Loop(CWnd& w);
    void RunWith(CWnd& w, Controller* c);

    // ---- the windows on the screen (ttyview.cpp) ----

    void Track(CWnd& w);
    bool MakeRoomBeside(int minCols, int minRows, CellRect* room, HWND* owner);
    void Forget(CWnd& w);
};

} // namespace port::ui::tty
