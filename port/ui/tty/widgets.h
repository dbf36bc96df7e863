// What the keys do inside one control, on plain state: a line of text with
// a caret, the selection of a list, the cursor of a grid. The backend copies
// the state out of the window model, applies a key, and writes back what
// changed.
#pragma once

#include "port/ui/tty/keys.h"

#include <string>
#include <vector>

namespace port::ui::tty {

// A single-line edit field (also a grid cell being typed into).
struct LineEdit {
    std::string text;
    int caret = 0;  // 0..text.size()
    int scroll = 0; // first character shown
    // The whole text is selected (the field was tabbed into): typing
    // replaces it, Backspace and Delete clear it, a move ends the selection.
    bool all = false;
};
enum class KeyResult {
    Ignored, // not a key for this control: the dialog handles it
    Moved,   // the control's state changed, its value did not
    Changed, // the value changed (text, selection, cell)
};
// Applies a key to the field; `width` is the number of cells it shows.
KeyResult EditKey(LineEdit& e, const Key& k, int width, bool readOnly);
// Moves the scroll position so that the caret is visible.
void EditScrollToCaret(LineEdit& e, int width);

// A scrolling view of lines (read-only multi-line edit, help and log viewers).
struct TextScroll {
    int lines = 0;  // total
    int height = 0; // visible
    int top = 0;
};
KeyResult ScrollKey(TextScroll& s, const Key& k);

// A list box's items, selection and caret.
enum class ListMode {
    Single,   // one item at most; arrows move the selection
    Extended, // arrows select one item, Shift extends, Ctrl moves the caret only
              // and Ctrl+Space toggles the caret item
    Multiple, // Space toggles the caret item; arrows move the caret only
};
struct ListState {
    std::vector<bool> selected; // one per item
    int caret = 0;              // the item with the focus rectangle
    int anchor = 0;             // where a Shift range starts
    int top = 0;                // first item shown
    bool wheel = false;         // `top` was set by the mouse wheel, away from the caret
    int left = 0;               // first character of each item shown (Left and Right)
};
// `height` is the number of items shown.
KeyResult ListKey(ListState& s, const Key& k, ListMode mode, int height);
// Left and Right scroll items longer than the list's `width` sideways;
// `longest` is the length of the longest item. Moved when taken.
KeyResult ListSideKey(ListState& s, const Key& k, int longest, int width);
void ListScrollToCaret(ListState& s, int height);

// The grid's cursor and in-cell editing. Cells live elsewhere; the grid
// is given the current cell's text when editing starts.
struct GridCursor {
    int rows = 0, cols = 0;
    int row = 0, col = 0; // current cell, 0-based
    int top = 0;          // first data row shown
    bool wheel = false;   // `top` set by the wheel: the current row may be out of view
    bool editing = false;
    LineEdit edit;        // the cell's text while editing
    std::string original; // the text before editing, for Esc
    unsigned request = 0; // the grid's SetCurrentCell count last followed
};
// Returns Changed when an edited cell is committed: the caller stores
// `edit.text` into the cell at (committedRow, committedCol).
struct GridKeyResult {
    KeyResult result = KeyResult::Ignored;
    int committedRow = -1, committedCol = -1;
    bool passOn = false; // the dialog handles the key too (Tab after a commit)
};
GridKeyResult GridKey(GridCursor& g, const Key& k, const std::string& cellText, int height,
                      int cellWidth);

} // namespace port::ui::tty
