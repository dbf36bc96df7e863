// Drawing dialogs on a character grid. A dialog is described by a
// DialogView: its caption, its size in dialog units and one ControlView per
// control, holding what the user sees (texts, states, items, scroll
// positions). The terminal backend builds views from live windows; the
// template tests build them from the templates alone. One cell is 4 x 8
// dialog units.
#pragma once

#include "port/ui/dlgtemplate.h"
#include "port/ui/tty/chargrid.h"
#include "port/ui/wnd.h"

#include <string>
#include <string_view>
#include <vector>

namespace port::ui::tty {

constexpr int kDuPerCol = 4;
constexpr int kDuPerRow = 8;
// Styles the drawing honours beyond those of dlgtemplate.h.
constexpr unsigned kSsNoPrefix = 0x0080u; // static: "&" is shown as is
constexpr unsigned kEsPassword = 0x0020u; // edit: shown as '*'
// Multi-line edit: the text is laid out by WrapParagraphs (help topics).
constexpr unsigned kEsParagraphs = 0x0200u;

// The team grid's cells, row-major, without the header row.
struct GridView {
    int rows = 0, cols = 0;
    std::vector<std::string> headers;    // one per column
    std::vector<std::string> rowHeaders; // one per row; empty: 1, 2, 3 ...
    std::vector<std::string> cells;      // rows * cols
    int curRow = 0, curCol = 0;          // 0-based cell with the cursor
    int topRow = 0;                      // first data row shown
    bool editing = false;                // the current cell is being typed into
    int editCaret = 0;                   // caret within the cell's text while editing
    bool floatCells = false;             // a long text runs on over empty cells to its right
    const std::string& cell(int r, int c) const { return cells[r * cols + c]; }
};

struct ControlView {
    int id = -1;
    CtlKind kind = CtlKind::Static;
    unsigned style = 0;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units within the dialog's client area
    std::string text;                 // caption text, or the edit's / combo's text
    bool visible = true;
    bool enabled = true;
    bool focused = false;
    bool isDefault = false; // the push button Enter presses
    int check = 0;          // radio buttons and check boxes: 1 checked
    // List boxes and combo boxes.
    std::vector<std::string> items;
    std::vector<bool> selected; // list boxes: per item
    int curSel = -1;            // combo boxes: the chosen item; list boxes: the caret item
    // Scroll position: list boxes and multi-line edits the first line
    // shown, single-line edits the first character shown.
    int scroll = 0;
    int left = 0;           // list boxes: the first character of each item shown
    int caret = 0;          // edits: the insertion point (byte index)
    bool selectAll = false; // single-line edits: the whole text is selected
    GridView grid;          // Grid controls
    bool separator = false; // a horizontal rule across the dialog at row y
};

struct DialogView {
    std::string caption;
    int cx = 0, cy = 0; // client size in dialog units
    std::vector<ControlView> controls;
    // The terminal cannot dim: greyed radio buttons and check boxes lose
    // the brackets of their box, as greyed buttons do everywhere, and a
    // greyed field (or combo box) shows no blanks to type on and is not
    // underlined.
    bool noDim = false;
};

// Word wrap into lines of at most `width` characters. "\n" (and "\r\n")
// break lines; a word longer than the width is broken inside.
std::vector<std::string> WrapText(std::string_view text, int width);
// Line split without wrapping ("\r\n" or "\n").
std::vector<std::string> SplitLines(std::string_view text);
// A text laid out in paragraphs, as the help topics are, filled to
// `width`. A paragraph is a run of non-blank lines with the same indent;
// its words fill lines at that indent. A line with a term before its text
// starts an item of its own: "- text" or "* text" (a bullet), or "term  text"
// (a blank run of two or more after the term: a table row). Its text fills
// lines after the term, and the item goes on over the lines indented
// deeper than the term, at the column those lines start in. Where the term
// leaves the text too little room, the term takes a line of its own and the
// text goes under it, indented a little further. Blank lines stay.
std::vector<std::string> WrapParagraphs(std::string_view text, int width);

// Client size of a dialog in cells.
int DialogCols(const DialogView& d);
int DialogRows(const DialogView& d);
// The whole window with its frame, in cells.
inline int WindowCols(const DialogView& d) {
    return DialogCols(d) + 2;
}
inline int WindowRows(const DialogView& d) {
    return DialogRows(d) + 2;
}

// The cells a control covers, relative to the dialog's client area.
CellRect ControlCells(const ControlView& c);
// The cells its content uses: inside a frame where it has one.
CellRect ContentCells(const ControlView& c);
// Whether the control is drawn with a frame of its own.
bool HasFrame(const ControlView& c);

// Lines of a multi-line edit as shown in its content width.
std::vector<std::string> EditLines(const ControlView& c);

// Width of the grid's row-number column and of each data column.
struct GridColumns {
    int numberWidth = 0;
    std::vector<int> starts, widths; // relative to the content's left edge
};
GridColumns LayoutGrid(const ControlView& c);
// Data rows of the grid that fit under its header.
int GridVisibleRows(const ControlView& c);

// What was drawn: where the terminal cursor goes (-1 when hidden), and the
// layout faults found on the way (a text that did not fit, a control
// outside the dialog, two controls drawn over each other).
struct RenderResult {
    int cursorCol = -1, cursorRow = -1;
    std::vector<std::string> problems;
};

// Draws the window (frame, caption, controls) with its top left corner at
// (col,row) of the grid.
RenderResult RenderDialog(CharGrid& g, const DialogView& d, int col, int row);

// A button of the wizard's button row.
struct SheetButton {
    int id = 0;
    std::string text;
    bool visible = true;
    bool enabled = true;
    bool focused = false;
    bool isDefault = false;
};
// The wizard sheet as one dialog: the page's controls, and under them the
// row of buttons, right-aligned in the order given. With maxCols, the
// buttons get narrower (down to what their texts need) where the row would
// be wider than maxCols cells.
DialogView WizardSheetView(const DialogView& page, const std::vector<SheetButton>& buttons,
                           int maxCols = 0);

} // namespace port::ui::tty
