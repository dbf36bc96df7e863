/*
 * Turns a dialog description in dialog units into cells of a CharGrid and reports what could not
 * be shown whole. ControlCells maps units to cells, and HasFrame, ContentCells, EditLines and
 * LayoutGrid build on it, so drawing and measuring agree on the same rectangles. RenderDialog
 * hands the work to a Painter, which draws the window, then the visible controls in list order,
 * then checks the layout, gathering problems and the cursor cell in one result. Text is split and
 * wrapped by free functions that return lines without touching the grid. WizardSheetView adds a
 * button row to a page.
 */
#include "port/ui/tty/render.h"

#include <algorithm>
#include <cstdio>

namespace port::ui::tty {
namespace {

// Rounds down for negative values too, where plain division would round towards zero and put a
// control at x = -1 into column 0. With b = 4, -1 gives -1 and -5 gives -2. b must be positive.
int FloorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int CeilDiv(int a, int b) {
    return FloorDiv(a + b - 1, b);
}

// Kinds that take exactly one row however tall they are laid out. ControlCells asks this to choose
// the row, so a kind added here must also be drawn on a single row.
bool SingleRow(const ControlView& c) {
    switch (c.kind) {
    case CtlKind::Edit:
        return !(c.style & ES_MULTILINE);
    case CtlKind::PushButton:
    case CtlKind::RadioButton:
    case CtlKind::CheckBox:
    case CtlKind::ComboBox:
        return true;
    default:
        return false;
    }
}

// The name table is indexed by the numeric value of the kind, so its order has to follow CtlKind.
// The result starts the problem messages, which the fitting code compares as whole strings between
// the unscaled and the scaled dialog; it therefore holds no positions or sizes.
std::string Describe(const ControlView& c) {
    static const char* const kinds[] = {"static", "picture", "group", "edit",  "button",
                                        "radio",  "check",   "list",  "combo", "grid"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %d", kinds[static_cast<int>(c.kind)], c.id);
    return std::string(buf) + (c.text.empty() ? "" : " \"" + c.text + "\"");
}

// Writes a mnemonic text; returns the cells used.
int PutLabel(CharGrid& g, int col, int row, const Mnemonic& m, std::uint8_t attr, int maxWidth) {
    int n = g.text(col, row, m.shown, attr, maxWidth);
    // A greyed control has no key: its letter is not marked (which also
    // tells it apart where the terminal cannot dim).
    if (m.underline >= 0 && m.underline < n && !(attr & kAttrDim))
        g.put(col + m.underline, row, static_cast<unsigned char>(m.shown[m.underline]),
              attr | kAttrUnderline);
    return n;
}

// The arrows appear even when everything fits; the block needs a track and more lines than are
// shown. Half of maxFirst is added to round to the nearest cell: with height 8, shown 5 and total
// 20, the track has 6 cells and maxFirst is 15, so first = 7 gives 42 / 15 = 2 and first = 15
// gives 5, the last cell.
void ScrollBar(CharGrid& g, int col, int row, int height, int first, int shown, int total) {
    if (height < 2)
        return;
    g.put(col, row, kUpArrow);
    g.put(col, row + height - 1, kDownArrow);
    int track = height - 2;
    if (track <= 0 || total <= shown)
        return;
    int maxFirst = total - shown;
    int pos = maxFirst > 0 ? (first * (track - 1) + maxFirst / 2) / maxFirst : 0;
    g.put(col, row + 1 + std::clamp(pos, 0, track - 1), kBlock);
}

// Draws one dialog once: run moves the result out at its end. col_ and row_ are the corner of the
// window frame on the grid, while cols_ and rows_ count the area inside the frame.
class Painter {
public:
    Painter(CharGrid& g, const DialogView& d, int col, int row)
        : g_(g), d_(d), col_(col), row_(row), cols_(DialogCols(d)), rows_(DialogRows(d)) {}

    RenderResult run() {
        CellRect win{col_, row_, cols_ + 2, rows_ + 2};
        g_.fill(win, U' ');
        g_.frame(win, kAttrBold);
        if (!d_.caption.empty()) {
            // Two cells go to the corners and two to the blanks around the caption. In a window 20
            // wide, 16 characters fit whole, and with their blanks they fill the 18 cells between
            // the corners.
            int room = win.width - 4;
            std::string cap = " " + d_.caption + " ";
            if (static_cast<int>(d_.caption.size()) > room)
                problem("caption \"" + d_.caption + "\" does not fit");
            g_.text(col_ + 1, row_, cap, kAttrBold, win.width - 2);
        }
        // List order is drawing order: where controls overlap, the later one overwrites the cells
        // of the earlier one.
        for (const auto& c : d_.controls)
            if (c.visible)
                control(c);
        checkLayout();
        return std::move(res_);
    }

private:
    void problem(std::string s) { res_.problems.push_back(std::move(s)); }

    // ControlCells and ContentCells count from the first cell inside the frame; the added 1 steps
    // over the frame itself. Whatever is drawn for a control needs this shift, while checkLayout
    // compares the unshifted rectangles.
    CellRect abs(const CellRect& r) const {
        return {r.col + col_ + 1, r.row + row_ + 1, r.width, r.height};
    }

    void control(const ControlView& c) {
        // A separator uses only its y: it runs across the whole window and its tees replace two
        // cells of the frame, so the frame has to be drawn before it.
        if (c.separator) {
            int r = row_ + 1 + FloorDiv(c.y, kDuPerRow);
            for (int x = col_ + 1; x < col_ + cols_ + 1; ++x)
                g_.put(x, r, kHLine, kAttrBold);
            g_.put(col_, r, kLTee, kAttrBold);
            g_.put(col_ + cols_ + 1, r, kRTee, kAttrBold);
            return;
        }
        CellRect r = abs(ControlCells(c));
        std::uint8_t base = c.enabled ? kAttrNormal : kAttrDim;
        switch (c.kind) {
        case CtlKind::Static:
            staticText(c, r, base);
            break;
        case CtlKind::Picture:
            g_.frame(r, base);
            break;
        case CtlKind::GroupBox: {
            g_.frame(r, base);
            Mnemonic m = ParseMnemonic(c.text);
            if (!m.shown.empty()) {
                // The title may use the top border less its two corners and a blank on either
                // side, hence the 4.
                if (static_cast<int>(m.shown.size()) > r.width - 4)
                    problem(Describe(c) + ": text cut");
                g_.put(r.col + 1, r.row, U' ', base);
                int n = PutLabel(g_, r.col + 2, r.row, m, base, std::max(0, r.width - 4));
                g_.put(r.col + 2 + n, r.row, U' ', base);
            }
            break;
        }
        case CtlKind::Edit:
            if (c.style & ES_MULTILINE)
                multiEdit(c, r, base);
            else
                singleEdit(c, r, base);
            break;
        case CtlKind::PushButton:
            button(c, r, base);
            break;
        case CtlKind::RadioButton:
        case CtlKind::CheckBox:
            toggle(c, r, base);
            break;
        case CtlKind::ListBox:
            list(c, r, base);
            break;
        case CtlKind::ComboBox:
            combo(c, r, base);
            break;
        case CtlKind::Grid:
            grid(c, r, base);
            break;
        }
    }

    void staticText(const ControlView& c, const CellRect& r, std::uint8_t attr) {
        Mnemonic m;
        if (c.style & kSsNoPrefix)
            m.shown = c.text;
        else
            m = ParseMnemonic(c.text);
        auto lines = WrapText(m.shown, r.width);
        // The message below names no width, so a path already shortened in the unscaled dialog may
        // lose more when it is fitted without counting as a new problem. The message for cut text
        // holds its line counts and does change.
        if (r.height == 1 && lines.size() > 1 && m.shown.find('/') != std::string::npos &&
            m.underline < 0 && r.width > 1) {
            // A path too long for its one line shows its end, where the
            // names that tell paths apart are.
            problem(Describe(c) + ": path shortened");
            g_.put(r.col, r.row, kLeftArrow, attr);
            g_.text(r.col + 1, r.row,
                    std::string_view(m.shown).substr(m.shown.size() - (r.width - 1)), attr,
                    r.width - 1);
            return;
        }
        if (static_cast<int>(lines.size()) > r.height)
            problem(Describe(c) + ": text cut (" + std::to_string(lines.size()) + " lines in " +
                    std::to_string(r.height) + ")");
        // Find the underlined character's line and column in the wrapped text.
        int ulLine = -1, ulCol = -1;
        if (m.underline >= 0) {
            size_t pos = 0;
            for (size_t i = 0; i < lines.size(); ++i) {
                size_t at = m.shown.find(lines[i], pos);
                if (at == std::string::npos)
                    break;
                if (static_cast<size_t>(m.underline) < at + lines[i].size()) {
                    ulLine = static_cast<int>(i);
                    ulCol = m.underline - static_cast<int>(at);
                    break;
                }
                pos = at + lines[i].size();
            }
        }
        int top = r.row;
        // Centred down only when there are rows to spare; an odd one is left below the text.
        if ((c.style & SS_CENTERIMAGE) && static_cast<int>(lines.size()) < r.height)
            top += (r.height - static_cast<int>(lines.size())) / 2;
        for (int i = 0; i < static_cast<int>(lines.size()) && i < r.height; ++i) {
            int len = static_cast<int>(lines[i].size());
            int x = r.col;
            if (c.style & SS_CENTER)
                x += std::max(0, (r.width - len) / 2);
            else if (c.style & SS_RIGHT)
                x += std::max(0, r.width - len);
            g_.text(x, top + i, lines[i], attr, r.width);
            if (i == ulLine && ulCol >= 0 && ulCol < r.width)
                g_.put(x + ulCol, top + i, static_cast<unsigned char>(lines[i][ulCol]),
                       attr | kAttrUnderline);
        }
    }

    void singleEdit(const ControlView& c, const CellRect& r, std::uint8_t attr) {
        bool editable = !(c.style & ES_READONLY);
        // The clamp keeps the start within the text, which the substr below relies on.
        int first = std::clamp(c.scroll, 0, static_cast<int>(c.text.size()));
        // Drawn narrower than the backend scrolled it for: the caret stays
        // in sight.
        if (c.focused && r.width > 0 && c.caret - first >= r.width)
            first = std::min(static_cast<int>(c.text.size()), c.caret - r.width + 1);
        // One star stands for each character, so the scroll and caret offsets hold for the masked
        // text as well. The string lives as long as the function because shown is only a view of
        // it.
        std::string masked;
        if (c.style & kEsPassword)
            masked.assign(c.text.size(), '*');
        std::string_view shown =
            std::string_view(c.style & kEsPassword ? masked : c.text).substr(first);
        // Where the terminal cannot dim, a greyed field is not underlined
        // either: underlined blanks show as the same line to type on as
        // the blanks of a field that takes input.
        bool line = c.enabled || !d_.noDim;
        std::uint8_t a = attr | (line ? kAttrUnderline : 0);
        // A read-only field with the focus is marked as a whole.
        if (c.focused && !editable)
            a |= kAttrSelected;
        // The fill comes first, so the underscores remain only behind the end of the text.
        // Selecting all then reverses the text but not the rest of the field.
        g_.fill(r, editable && line ? U'_' : U' ', a);
        g_.text(r.col, r.row, shown, c.selectAll ? (a | kAttrReverse) : a, r.width);
        if (c.focused && c.enabled) {
            // A caret behind the last character of a full field is held on the field's last cell,
            // so the cursor never leaves it.
            res_.cursorCol = r.col + std::clamp(c.caret - first, 0, std::max(0, r.width - 1));
            res_.cursorRow = r.row;
        }
    }

    // The scroll position counts wrapped lines as EditLines returns them, not lines of the stored
    // text. The clamp lets the last line stand at the top, but never scrolls past it.
    void multiEdit(const ControlView& c, const CellRect& r, std::uint8_t attr) {
        CellRect in = r;
        if (HasFrame(c)) {
            g_.frame(r, attr | (c.focused ? kAttrBold : 0));
            in = abs(ContentCells(c));
        }
        auto lines = EditLines(c);
        int first = std::clamp(c.scroll, 0, std::max(0, static_cast<int>(lines.size()) - 1));
        for (int i = 0; i < in.height && first + i < static_cast<int>(lines.size()); ++i)
            g_.text(in.col, in.row + i, lines[first + i], attr, in.width);
        // The bar takes the place of the right border, so a field without a frame gets none and no
        // text is covered.
        if ((c.style & WS_VSCROLL) && HasFrame(c))
            ScrollBar(g_, r.right() - 1, in.row, in.height, first, in.height,
                      static_cast<int>(lines.size()));
    }

    void button(const ControlView& c, const CellRect& r, std::uint8_t attr) {
        Mnemonic m = ParseMnemonic(c.text);
        int len = static_cast<int>(m.shown.size());
        std::uint8_t a = attr | (c.isDefault ? kAttrBold : 0) | (c.focused ? kAttrReverse : 0);
        // The two extra cells are the brackets. They are counted for a greyed button too, so
        // enabling it later cannot cut its text.
        if (len + 2 > r.width)
            problem(Describe(c) + ": text cut");
        int inner = std::max(0, r.width - 2);
        g_.fill(r, U' ', a);
        // A greyed button shows no brackets: it cannot be pressed.
        if (c.enabled) {
            g_.put(r.col, r.row, U'[', a);
            g_.put(r.right() - 1, r.row, U']', a);
        }
        // In a button 14 wide, "OK" has 12 inner cells, so it starts 1 + 5 cells from the left
        // edge. A text that is too long starts right after the bracket and loses its end.
        int x = r.col + 1 + std::max(0, (inner - len) / 2);
        PutLabel(g_, x, r.row, m, a, inner);
    }

    void toggle(const ControlView& c, const CellRect& r, std::uint8_t attr) {
        bool radio = c.kind == CtlKind::RadioButton;
        Mnemonic m = ParseMnemonic(c.text);
        int len = static_cast<int>(m.shown.size());
        std::string box = radio ? (c.check ? "(*)" : "( )") : (c.check ? "[x]" : "[ ]");
        // Without dimming, a greyed box loses its brackets and keeps only its mark; the width
        // stays three cells, so the label does not move.
        if (!c.enabled && d_.noDim)
            box.front() = box.back() = ' ';
        g_.text(r.col, r.row, box, attr, r.width);
        // The blank between box and label is given up before any text is: a label of 5 in 8 cells
        // would need 9 with the blank, and fits exactly without it.
        int gap = len + 4 <= r.width ? 1 : 0;
        if (len + 3 + gap > r.width)
            problem(Describe(c) + ": text cut");
        std::uint8_t a = attr | (c.focused ? kAttrReverse : 0);
        PutLabel(g_, r.col + 3 + gap, r.row, m, a, std::max(0, r.width - 3 - gap));
    }

    void list(const ControlView& c, const CellRect& r, std::uint8_t attr) {
        CellRect in = r;
        if (HasFrame(c)) {
            g_.frame(r, attr | (c.focused ? kAttrBold : 0));
            in = abs(ContentCells(c));
        }
        int n = static_cast<int>(c.items.size());
        int first = std::clamp(c.scroll, 0, std::max(0, n - 1));
        if (c.focused && !in.empty()) {
            // The terminal's cursor stands on the focused item (on the
            // first line of an empty list), so that the focus shows with
            // nothing selected too.
            int at = n == 0 ? 0 : std::clamp(c.curSel, 0, n - 1) - first;
            if (at >= 0 && at < in.height) {
                res_.cursorCol = in.col;
                res_.cursorRow = in.row + at;
            }
            if (n == 0)
                g_.fill({in.col, in.row, in.width, 1}, U' ', attr | kAttrSelected);
        }
        for (int i = 0; i < in.height && first + i < n; ++i) {
            int idx = first + i;
            // The selection flags may be fewer than the items; an item without a flag is not
            // selected.
            bool sel = idx < static_cast<int>(c.selected.size()) && c.selected[idx];
            // A selection looks different when the list has the focus; the
            // focused item that is not selected is underlined on the
            // colour of a selection elsewhere.
            std::uint8_t a = attr | (sel ? (c.focused ? kAttrReverse : kAttrSelected) : 0);
            if (c.focused && idx == c.curSel)
                a |= kAttrUnderline | kAttrBold | (sel ? 0 : kAttrSelected);
            CellRect line{in.col, in.row + i, in.width, 1};
            if (sel || (c.focused && idx == c.curSel))
                g_.fill(line, U' ', a);
            // Scrolled sideways: a mark shows that the start is hidden.
            const std::string& item = c.items[idx];
            int left = std::clamp(c.left, 0, static_cast<int>(item.size()));
            if (left > 0 && in.width > 1) {
                g_.put(in.col, in.row + i, kLeftArrow, a);
                g_.text(in.col + 1, in.row + i, std::string_view(item).substr(left + 1), a,
                        in.width - 1);
            } else {
                g_.text(in.col, in.row + i, item, a, in.width);
            }
            // The mark replaces the last character drawn, so the arrow itself hides one more than
            // the width already cut.
            if (static_cast<int>(item.size()) - left > in.width && in.width > 1)
                g_.put(in.col + in.width - 1, in.row + i, kRightArrow, a);
        }
        // A list gets a bar when its style asks for one or its items overflow, but only on a frame
        // whose right border can carry it.
        if (HasFrame(c) && ((c.style & WS_VSCROLL) || n > in.height))
            ScrollBar(g_, r.right() - 1, in.row, in.height, first, in.height, n);
    }

    void combo(const ControlView& c, const CellRect& r, std::uint8_t attr) {
        // The type of a combo box is a number in the low bits, not a set of flags:
        // CBS_DROPDOWNLIST contains the bit of CBS_DROPDOWN. Masking with the former and comparing
        // with the latter tells the two apart.
        bool editable = (c.style & CBS_DROPDOWNLIST) == CBS_DROPDOWN;
        std::string shown = c.text;
        // A box that cannot be typed into shows its selected item; with no valid selection its own
        // text stays.
        if (!editable && c.curSel >= 0 && c.curSel < static_cast<int>(c.items.size()))
            shown = c.items[c.curSel];
        bool line = c.enabled || !d_.noDim; // as for a field
        std::uint8_t a = attr | (line ? kAttrUnderline : 0) |
                         (c.focused && !editable ? kAttrReverse : 0);
        // The last cell is kept for the arrow, so the text and the caret have one cell less than
        // the control.
        int w = std::max(0, r.width - 1);
        g_.fill({r.col, r.row, w, 1}, editable && line ? U'_' : U' ', a);
        int first = editable ? std::clamp(c.scroll, 0, static_cast<int>(shown.size())) : 0;
        g_.text(r.col, r.row, std::string_view(shown).substr(first), a, w);
        g_.put(r.right() - 1, r.row, kDownArrow, attr);
        if (c.focused && c.enabled && editable) {
            res_.cursorCol = r.col + std::clamp(c.caret - first, 0, std::max(0, w - 1));
            res_.cursorRow = r.row;
        }
    }

    // Draws in layers that depend on the clip: the frame before it is set, header and cells while
    // it is, and the scroll bar and the long edit line after it is cleared, as those stand on the
    // border. The clip belongs to the shared grid, so a return added between setClip and clearClip
    // would cut off the controls drawn later.
    void grid(const ControlView& c, const CellRect& r, std::uint8_t attr) {
        const GridView& gv = c.grid;
        if (HasFrame(c))
            g_.frame(r, attr | (c.focused ? kAttrBold : 0));
        CellRect in = abs(ContentCells(c));
        if (in.empty())
            return;
        GridColumns cols = LayoutGrid(c);
        g_.setClip(in);
        // Header row.
        g_.fill({in.col, in.row, in.width, 1}, U' ', attr | kAttrUnderline);
        for (int k = 0; k < gv.cols; ++k) {
            int x = in.col + cols.starts[k];
            // starts holds the first text cell of each column; the separator has the cell before
            // it.
            g_.put(x - 1, in.row, kVLine, attr | kAttrUnderline);
            const std::string h = k < static_cast<int>(gv.headers.size()) ? gv.headers[k] : "";
            int off = std::max(0, (cols.widths[k] - static_cast<int>(h.size())) / 2);
            g_.text(x + off, in.row, h, attr | kAttrUnderline | kAttrBold, cols.widths[k]);
            // The second test catches a column that runs over the right edge, where the clip would
            // cut a header that fits its own column.
            if (static_cast<int>(h.size()) > cols.widths[k] || x + cols.widths[k] > in.right())
                problem(Describe(c) + ": header \"" + h + "\" cut");
        }
        int shown = GridVisibleRows(c);
        for (int i = 0; i < shown && gv.topRow + i < gv.rows; ++i) {
            int rr = gv.topRow + i, y = in.row + 1 + i;
            std::string num = rr < static_cast<int>(gv.rowHeaders.size()) ? gv.rowHeaders[rr]
                                                                          : std::to_string(rr + 1);
            // Right-aligned with one blank before the separator: with numberWidth 3, "7" stands in
            // cell 1 and cell 2 stays empty.
            g_.text(in.col + std::max(0, cols.numberWidth - 1 - static_cast<int>(num.size())), y,
                    num, attr | kAttrDim);
            // Holds a column index, begun afresh in each row. The columns up to it are skipped,
            // separators included, so that they do not overwrite the text.
            int coveredTo = -1; // cells a floating text runs over
            for (int k = 0; k < gv.cols; ++k) {
                int x = in.col + cols.starts[k];
                bool cur = rr == gv.curRow && k == gv.curCol;
                if (k <= coveredTo && !cur)
                    continue;
                g_.put(x - 1, y, kVLine, attr);
                std::uint8_t a = attr | (cur && c.focused ? kAttrReverse : 0);
                CellRect cell{x, y, cols.widths[k], 1};
                if (cur && c.focused)
                    g_.fill(cell, U' ', a);
                const std::string& t = gv.cell(rr, k);
                int first = 0;
                // Scrolls the edited text just far enough to keep the caret in the column: with
                // width 8 and the caret at 10, first is 3 and the caret stands on cell 7, the
                // last.
                if (cur && gv.editing)
                    first = std::max(0, gv.editCaret - (cols.widths[k] - 1));
                int width = cols.widths[k];
                if (gv.floatCells && !cur && static_cast<int>(t.size()) > width) {
                    // Over the empty cells after it, up to the current one.
                    for (int j = k + 1;
                         j<gv.cols&& static_cast<int>(t.size())> width && gv.cell(rr, j).empty() &&
                         !(rr == gv.curRow && j == gv.curCol);
                         ++j) {
                        // Measured from the start of the text to the end of column j, so the
                        // separators between are usable too. With starts 4 and 10 and widths of 5,
                        // one empty neighbour gives 10 + 5 - 4 = 11 cells.
                        width = cols.starts[j] + cols.widths[j] - cols.starts[k];
                        coveredTo = j;
                    }
                }
                g_.text(x, y, std::string_view(t).substr(std::min<size_t>(first, t.size())), a,
                        width);
                if (cur && gv.editing && c.focused) {
                    res_.cursorCol = x + gv.editCaret - first;
                    res_.cursorRow = y;
                }
            }
        }
        g_.clearClip();
        // The bar starts below the header row, which does not scroll.
        if (c.style & WS_VSCROLL)
            ScrollBar(g_, r.right() - 1, in.row + 1, in.height - 1, gv.topRow, shown, gv.rows);
        // The cell being typed into shows its whole text on the grid's
        // bottom line when its column is too narrow for it (its end, where
        // the typing is, when even that line is too short).
        if (gv.editing && HasFrame(c) && r.height >= 3 && r.width > 4 && gv.curCol >= 0 &&
            gv.curCol < static_cast<int>(cols.widths.size()) && gv.curRow >= 0 &&
            gv.curRow < gv.rows) {
            const std::string& t = gv.cell(gv.curRow, gv.curCol);
            int room = r.width - 4;
            if (static_cast<int>(t.size()) > cols.widths[gv.curCol]) {
                int y = r.bottom() - 1;
                std::string_view shown = t;
                int x = r.col + 2;
                // The arrow takes one of the room cells: in a grid 30 wide there are 26, so a text
                // of 40 shows the arrow and its last 25 characters.
                if (static_cast<int>(shown.size()) > room) {
                    g_.put(x++, y, kLeftArrow, attr | kAttrReverse);
                    shown = shown.substr(shown.size() - (room - 1));
                }
                g_.text(x, y, shown, attr | kAttrReverse, room);
            }
        }
    }

    // Reports controls that are empty, leave the dialog or overlap; it changes nothing that was
    // drawn. Separators and hidden controls are left out. The fitting code relies on these
    // messages to refuse a trial layout that pushes controls into each other.
    void checkLayout() {
        std::vector<const ControlView*> vis;
        for (const auto& c : d_.controls)
            if (c.visible && !c.separator)
                vis.push_back(&c);
        for (const ControlView* c : vis) {
            CellRect r = ControlCells(*c);
            if (r.empty() || r.col < 0 || r.row < 0 || r.right() > cols_ || r.bottom() > rows_)
                problem(Describe(*c) + ": outside the dialog");
        }
        // Each pair is met once and named in list order, so the same overlap gives the same
        // message for every layout of the dialog.
        for (size_t i = 0; i < vis.size(); ++i)
            for (size_t j = i + 1; j < vis.size(); ++j) {
                const ControlView *a = vis[i], *b = vis[j];
                CellRect ra = ControlCells(*a), rb = ControlCells(*b);
                if (!ra.intersects(rb))
                    continue;
                // Strictly inside: a control that touches the border would overwrite the line of
                // the group box, so it counts as an overlap. Only group boxes may hold others;
                // pictures may not.
                auto inside = [](const CellRect& outer, const CellRect& inner) {
                    return inner.col > outer.col && inner.right() < outer.right() &&
                           inner.row > outer.row && inner.bottom() < outer.bottom();
                };
                if ((a->kind == CtlKind::GroupBox && inside(ra, rb)) ||
                    (b->kind == CtlKind::GroupBox && inside(rb, ra)))
                    continue;
                problem(Describe(*a) + " overlaps " + Describe(*b));
            }
    }

    CharGrid& g_;
    const DialogView& d_;
    int col_, row_, cols_, rows_;
    RenderResult res_;
};

} // namespace

// Ends a line at "\r\n", "\n" or a lone "\r". There is always at least one line, and a break at
// the end adds an empty one: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        // The "\r" of a pair is skipped and the "\n" after it ends the line; otherwise the pair
        // would count twice.
        if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (ch == '\n' || ch == '\r') {
            out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += ch == '\t' ? ' ' : ch;
        }
    }
    out.push_back(std::move(cur));
    return out;
}

// Breaks greedily at blanks, keeping the blanks inside a line and dropping those at a break. "aa
// bbb cc" at width 6 gives "aa bbb" and "cc". An empty paragraph still yields one empty line.
std::vector<std::string> WrapText(std::string_view text, int width) {
    std::vector<std::string> out;
    if (width <= 0)
        width = 1;
    for (const std::string& para : SplitLines(text)) {
        std::string line;
        size_t i = 0;
        // Set once the paragraph has given out a line, so that only its very first word can keep
        // the blanks before it.
        bool any = false;
        while (i < para.size()) {
            // Next word and the blanks before it.
            size_t ws = i;
            while (i < para.size() && para[i] == ' ')
                ++i;
            size_t we = i;
            while (we < para.size() && para[we] != ' ')
                ++we;
            std::string blanks = para.substr(ws, i - ws);
            std::string word = para.substr(i, we - i);
            i = we;
            if (word.empty())
                break; // trailing blanks
            if (!line.empty() &&
                static_cast<int>(line.size() + blanks.size() + word.size()) <= width) {
                line += blanks + word;
                continue;
            }
            if (!line.empty()) {
                out.push_back(std::move(line));
                line.clear();
                any = true;
            } else if (!any && static_cast<int>(blanks.size() + word.size()) <= width) {
                line = blanks; // leading blanks of the paragraph stay when the word fits
            }
            // A word longer than a line is cut into full pieces: "abcdefgh" at width 3 leaves
            // "abc" and "def" as lines and "gh" to go on with. The width is at least 1, so each
            // turn shortens the word.
            while (static_cast<int>(line.size() + word.size()) > width) {
                size_t take = width - line.size();
                out.push_back(line + word.substr(0, take));
                line.clear();
                word.erase(0, take);
                any = true;
            }
            line += word;
        }
        out.push_back(std::move(line));
    }
    return out;
}

namespace {

// The blanks before a non-blank line's first character.
size_t IndentOf(const std::string& line) {
    return line.find_first_not_of(' ');
}

// Where the text of an item starts when the line (indented by `indent`)
// has a term before it: after a bullet "- " or "* ", or after the first
// run of two or more blanks inside the line. npos for a plain line.
size_t ItemTextColumn(const std::string& line, size_t indent) {
    if (line.size() > indent + 2 && (line[indent] == '-' || line[indent] == '*') &&
        line[indent + 1] == ' ')
        return line.find_first_not_of(' ', indent + 1);
    // In "  -x   sets it" the indent is 2, the gap begins at 4 and the text column is 7. The
    // caller has cut trailing blanks, so a gap is followed by text.
    size_t gap = line.find("  ", indent);
    return gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
}

// Fills lines of at most `width` with `words`: the first line after
// `first`, the others after `rest` (both blanks or a term). A word longer
// than the room is broken inside.
void Fill(std::vector<std::string>& out, const std::vector<std::string>& words,
          const std::string& first, const std::string& rest, int width) {
    std::string line = first;
    size_t start = line.size(); // where the text of the current line starts
    // Worked out anew at each call, because start changes when the prefix goes from first to rest.
    // The least value of 1 keeps the loop that breaks long words moving.
    auto room = [&] { return std::max(1, width - static_cast<int>(start)); };
    for (std::string word : words) {
        int used = static_cast<int>(line.size() - start);
        if (used > 0 && used + 1 + static_cast<int>(word.size()) <= room()) {
            line += ' ' + word;
            continue;
        }
        if (used > 0) {
            out.push_back(std::move(line));
            line = rest;
            start = line.size();
        }
        while (static_cast<int>(word.size()) > room()) {
            out.push_back(line + word.substr(0, room()));
            word.erase(0, room());
            line = rest;
            start = line.size();
        }
        line += word;
    }
    out.push_back(std::move(line));
}

// Appends to what is there, so the words of several source lines run together into one paragraph.
// Runs of blanks vanish here, and Fill puts back single ones.
void AddWords(std::vector<std::string>& words, std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        size_t b = text.find_first_not_of(' ', i);
        if (b == std::string_view::npos)
            break;
        size_t e = std::min(text.find(' ', b), text.size());
        words.emplace_back(text.substr(b, e - b));
        i = e;
    }
}

} // namespace

// Reflows text block by block: a head line and the lines that continue it are gathered as words
// and filled anew to the width. An empty line ends a block and is passed on as it is. A term stays
// in front of its text while at least kMinText cells are left beside it.
std::vector<std::string> WrapParagraphs(std::string_view text, int width) {
    // The least room a text gets beside its term or after its indent.
    constexpr int kMinText = 20;
    width = std::max(1, width);
    std::vector<std::string> lines = SplitLines(text);
    for (std::string& l : lines)
        l.erase(l.find_last_not_of(' ') + 1); // (npos + 1 == 0: all blanks)
    std::vector<std::string> out;
    for (size_t i = 0; i < lines.size();) {
        const std::string& head = lines[i];
        if (head.empty()) {
            out.emplace_back();
            ++i;
            continue;
        }
        size_t indent = IndentOf(head);
        size_t column = ItemTextColumn(head, indent);
        bool item = column != std::string::npos;
        size_t under = item ? column : indent; // where the next lines of the item start
        std::vector<std::string> words;
        AddWords(words, std::string_view(head).substr(item ? column : indent));
        size_t j = i + 1;
        for (; j < lines.size() && !lines[j].empty(); ++j) {
            size_t in = IndentOf(lines[j]);
            if (item) {
                // Lines that continue an item must be indented deeper than its term, and from the
                // second one on they must share the indent of the first. Anything else starts a
                // block of its own.
                if (in <= indent || (j > i + 1 && in != under))
                    break;
                under = in;
            } else if (in != indent) {
                break;
            }
            // A line with a bullet or term of its own is a new item, even at a fitting indent.
            if (ItemTextColumn(lines[j], in) != std::string::npos)
                break;
            AddWords(words, std::string_view(lines[j]).substr(in));
        }
        // Cuts an indent so that the text keeps kMinText cells: at width 30 an indent of 25
        // becomes 10. Below width 20 no indent is left.
        auto limit = [&](size_t n) {
            return std::min<size_t>(n, static_cast<size_t>(std::max(0, width - kMinText)));
        };
        if (!item) {
            std::string pad(limit(indent), ' ');
            Fill(out, words, pad, pad, width);
        } else if (width - static_cast<int>(std::max(column, under)) >= kMinText) {
            Fill(out, words, head.substr(0, column), std::string(under, ' '), width);
        } else {
            // The term on its own line, the text under it.
            std::string term = head.substr(0, column);
            term.erase(term.find_last_not_of(' ') + 1);
            std::vector<std::string> termWords;
            AddWords(termWords, term);
            std::string pad(limit(indent), ' ');
            Fill(out, termWords, pad, pad + "  ", width);
            std::string textPad(limit(indent + 4), ' ');
            Fill(out, words, textPad, textPad, width);
        }
        i = j;
    }
    return out;
}

// Rounded up, so a cell begun counts as whole: a cx of 201 units gives 51 columns.
int DialogCols(const DialogView& d) {
    return CeilDiv(d.cx, kDuPerCol);
}
int DialogRows(const DialogView& d) {
    return CeilDiv(d.cy, kDuPerRow);
}

// Rounds both edges rather than the size, so controls that touch in units also touch in cells. x =
// 6 with cx = 10 covers columns 1 to 3, and a neighbour at x = 16 starts at column 4. The width
// can come out as 0, which checkLayout reports.
CellRect ControlCells(const ControlView& c) {
    int c0 = FloorDiv(c.x, kDuPerCol), c1 = FloorDiv(c.x + c.cx, kDuPerCol);
    int r0 = FloorDiv(c.y, kDuPerRow), r1 = FloorDiv(c.y + c.cy, kDuPerRow);
    // Only the row means anything for a separator; the empty rectangle keeps it from meeting other
    // controls.
    if (c.separator)
        return {0, r0, 0, 0};
    if (SingleRow(c)) {
        // A combo box's height includes its drop-down list: its field is
        // the top row. Other single-row controls sit on the middle row.
        int row = c.kind == CtlKind::ComboBox || r1 <= r0 ? r0 : r0 + (r1 - r0 - 1) / 2;
        return {c0, row, c1 - c0, 1};
    }
    return {c0, r0, c1 - c0, std::max(1, r1 - r0)};
}

// Apart from pictures, a frame needs 3 x 3 cells so that at least one is left inside. Drawing and
// ContentCells both go by this answer; if they differed, text would land on the border.
bool HasFrame(const ControlView& c) {
    CellRect r = ControlCells(c);
    if (r.width < 3 || r.height < 3)
        return c.kind == CtlKind::Picture && r.width >= 2 && r.height >= 2;
    switch (c.kind) {
    case CtlKind::Picture:
    case CtlKind::GroupBox:
    case CtlKind::Grid:
        return true;
    case CtlKind::ListBox:
        return (c.style & WS_BORDER) != 0;
    case CtlKind::Edit:
        return (c.style & ES_MULTILINE) && (c.style & WS_BORDER);
    default:
        return false;
    }
}

CellRect ContentCells(const ControlView& c) {
    CellRect r = ControlCells(c);
    if (HasFrame(c))
        return {r.col + 1, r.row + 1, r.width - 2, r.height - 2};
    return r;
}

// Side scrolling wins over both ways of wrapping, as its lines keep their full length. The result
// depends on the inner width, so a resized control can have another number of lines.
std::vector<std::string> EditLines(const ControlView& c) {
    CellRect in = ContentCells(c);
    if (c.style & ES_AUTOHSCROLL)
        return SplitLines(c.text);
    if (c.style & kEsParagraphs)
        return WrapParagraphs(c.text, in.width);
    return WrapText(c.text, in.width);
}

// Shares the width out after the row numbers and separators. With 40 cells, 12 rows and 3 columns
// with short headers, numberWidth is 3 and avail 34, so each column gets 11, with starts 4, 16 and
// 28; the last cell left over makes the last column 12.
GridColumns LayoutGrid(const ControlView& c) {
    GridColumns g;
    const GridView& gv = c.grid;
    int width = ContentCells(c).width;
    int digits = static_cast<int>(std::to_string(std::max(1, gv.rows)).size());
    for (const auto& h : gv.rowHeaders)
        digits = std::max(digits, static_cast<int>(h.size()));
    g.numberWidth = std::max(3, digits + 1);
    int n = std::max(1, gv.cols);
    int avail = width - g.numberWidth - n; // the separators take a cell each
    // Each column is as wide as its header at least; the rest is shared
    // out evenly. Where even the headers do not fit, all get the same.
    std::vector<int> ws(gv.cols, 1);
    int needed = 0;
    for (int k = 0; k < gv.cols; ++k) {
        int h =
            k < static_cast<int>(gv.headers.size()) ? static_cast<int>(gv.headers[k].size()) : 0;
        ws[k] = std::max(1, h);
        needed += ws[k];
    }
    int even = std::max(1, avail / n);
    if (std::all_of(ws.begin(), ws.end(), [&](int w) { return w <= even; })) {
        for (int& w : ws)
            w = even;
    } else if (needed <= avail) {
        // With headers of 2, 20 and 4 and avail 34, the even share of 11 is too small for one, so
        // each gets its need plus (34 - 26) / 3 = 2.
        int extra = (avail - needed) / n;
        for (int& w : ws)
            w += extra;
    } else {
        // The columns may now run past the right edge; drawing clips them and reports the headers
        // it cuts.
        for (int& w : ws)
            w = std::max(1, avail / n);
    }
    int x = g.numberWidth;
    for (int k = 0; k < gv.cols; ++k) {
        x += 1; // the separator
        g.starts.push_back(x);
        g.widths.push_back(ws[k]);
        x += ws[k];
    }
    if (gv.cols > 0 && x < width)
        g.widths.back() += width - x; // the last column takes what is left
    return g;
}

// One content row is the header's; a grid too low for more shows no rows.
int GridVisibleRows(const ControlView& c) {
    return std::max(0, ContentCells(c).height - 1);
}

// col and row place the corner of the window frame, not of the area inside it. The Painter refers
// to the grid and the dialog only during this call.
RenderResult RenderDialog(CharGrid& g, const DialogView& d, int col, int row) {
    return Painter(g, d, col, row).run();
}

// Works on a copy of the page and appends the buttons as ordinary push buttons in one more row. A
// maxCols of 0 or less sets no limit. The fitting code also calls it with an empty page, just to
// measure the row of buttons.
DialogView WizardSheetView(const DialogView& page, const std::vector<SheetButton>& buttons,
                           int maxCols) {
    constexpr int kButtonCells = 14;
    DialogView d = page;
    int rows = DialogRows(page);
    int y = rows * kDuPerRow;
    std::vector<const SheetButton*> shown;
    for (const auto& b : buttons)
        if (b.visible)
            shown.push_back(&b);
    // Back and Next sit together; the others are one cell apart, Cancel
    // two cells after Next.
    std::vector<int> gaps(shown.size(), 0); // cells before each button
    for (size_t i = 1; i < shown.size(); ++i) {
        int prev = shown[i - 1]->id, cur = shown[i]->id;
        bool pair = prev == 12323 && (cur == 12324 || cur == 12325);
        gaps[i] = pair ? 0 : (cur == 2 ? 2 : 1);
    }
    // Each button is 14 cells wide; where the row would not fit into
    // maxCols, they get narrower together, down to what their texts need.
    std::vector<int> need(shown.size());
    for (size_t i = 0; i < shown.size(); ++i)
        need[i] = static_cast<int>(ParseMnemonic(shown[i]->text).shown.size()) + 2;
    auto rowCells = [&](const std::vector<int>& ws) {
        int n = 2; // a cell on either side
        for (size_t i = 0; i < ws.size(); ++i)
            n += ws[i] + gaps[i];
        return n;
    };
    std::vector<int> ws(shown.size(), kButtonCells);
    // Lowers the common width one cell at a time, but no button goes below its need. Three buttons
    // of 14 with short texts and gaps of 0 and 2 take 46 cells; for a maxCols of 40 the loop stops
    // at 12 each.
    for (int w = kButtonCells - 1; maxCols > 0 && rowCells(ws) > maxCols && w > 0; --w)
        for (size_t i = 0; i < ws.size(); ++i)
            ws[i] = std::max(need[i], std::min(ws[i], w));
    // Only when the texts allow no narrower buttons are the double gaps cut to one cell.
    if (maxCols > 0 && rowCells(ws) > maxCols)
        for (int& g : gaps)
            g = std::min(g, 1);
    int width = kDuPerCol; // right margin
    std::vector<int> xs(shown.size());
    // Runs from right to left and stores negative offsets from the right edge, as the dialog's
    // width is known only afterwards. Two buttons of 14 with a gap of 1 get -60 and -120 units,
    // and the row with both margins needs 124.
    for (int i = static_cast<int>(shown.size()) - 1; i >= 0; --i) {
        width += ws[i] * kDuPerCol;
        xs[i] = -width;
        width += gaps[i] * kDuPerCol;
    }
    int cx = std::max(DialogCols(page) * kDuPerCol, width + kDuPerCol);
    d.cx = cx;
    d.cy = y + kDuPerRow;
    for (size_t i = 0; i < shown.size(); ++i) {
        ControlView c;
        c.id = shown[i]->id;
        c.kind = CtlKind::PushButton;
        c.style = WS_TABSTOP;
        c.text = shown[i]->text;
        c.enabled = shown[i]->enabled;
        c.focused = shown[i]->focused;
        c.isDefault = shown[i]->isDefault;
        c.x = cx + xs[i];
        c.y = y;
        c.cx = ws[i] * kDuPerCol;
        c.cy = kDuPerRow;
        d.controls.push_back(std::move(c));
    }
    return d;
}

} // namespace port::ui::tty
