// The window record behind an HWND. Private to port/ui: backends and the
// rest of the program read windows through CWnd and the control classes.
#pragma once

#include "port/portapi.h"

#include "port/ui/backend.h"
#include "port/ui/wnd.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct PORT_API ListItem {
    std::string text;
    DWORD_PTR data = 0;
    bool selected = false;
};

struct PORT_API HWND__ {
    CWnd* object = nullptr;             // receives the messages
    std::unique_ptr<CWnd> ownedDefault; // default object of a control
    std::vector<CWnd*> views;           // every object whose m_hWnd is this

    WindowRole role = WindowRole::None;
    CtlKind kind = CtlKind::Static;
    int id = 0;
    DWORD style = 0;
    std::string text;
    CRect rect; // relative to the parent's client area; screen for top-level
    bool enabled = true;
    bool visible = false;
    bool modeless = false; // a dialog made by CDialog::Create
    HWND parent = nullptr; // child windows
    HWND owner = nullptr;  // top-level windows
    std::vector<HWND> children;
    bool destroying = false;
    bool redrawOff = false; // SetRedraw(FALSE): contents changes not drawn

    CFont ownFont;
    CFont* font = nullptr;

    // Buttons.
    int check = BST_UNCHECKED;
    bool autoButton = false;
    // Edit.
    unsigned limit = 0;
    int selStart = 0, selEnd = 0;
    // Lists and combo boxes.
    std::vector<ListItem> items;
    int curSel = -1; // single selection
    int caret = -1;
    int anchor = -1;
    int topIndex = 0;
    // Picture.
    unsigned bitmap = 0;
    // Grid.
    int rows = 0, cols = 0;
    std::map<std::pair<int, int>, std::string> cells;
    bool numberedRows = false, numberedCols = false;
    int enterRows = 0, enterCols = 0; // where Enter moves after typing
    bool floatCells = false;          // long texts run on over empty cells
    // The cell the program made current last (SetCurrentCell), 1-based, and
    // how many times it did: a backend moves its cursor when that changes.
    int currentRow = 0, currentCol = 0;
    unsigned currentSerial = 0;
    // Dialog.
    UINT defId = 0;
};

namespace port::ui::detail {

// Live windows; null for a handle that is not (or no longer) a window.
PORT_API HWND__* Live(HWND h);
PORT_API HWND__* Live(const CWnd* w);

// Makes a window record and links it to its parent (children) or owner.
PORT_API HWND NewWindow(WindowRole role, CtlKind kind, HWND parent, HWND owner, int id, DWORD style,
               const std::string& text, const CRect& rect);
// Attaches `object` as the window's message receiver (and a view).
PORT_API void AttachObject(HWND h, CWnd* object);
// The object that receives h's messages, making a default one if needed.
PORT_API CWnd* ObjectOf(HWND h);
// Reports a change to the backend.
PORT_API void Notify(HWND h, WindowChange change);

// The modal stack, innermost last.
PORT_API void PushModal(CWnd* w);
PORT_API void PopModal(CWnd* w);

// The default object class for a control kind.
PORT_API std::unique_ptr<CWnd> MakeDefaultObject(CtlKind kind);

// Focus.
PORT_API void SetFocusHwnd(HWND h);
PORT_API HWND FocusHwnd();
// Gives the focus back when a modal window has closed: to `before`, the
// control that had it when the window opened, while that is still there,
// shown and enabled; else to the first tab stop of the window taking input
// now.
PORT_API void RestoreFocus(HWND before);

} // namespace port::ui::detail
