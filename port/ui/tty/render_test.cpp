/*
 * Checks how dialogs become text in a grid of character cells: text wrapping, the step from dialog
 * units to cells, and the drawn result. The rendering tests build a DialogView by hand, size a
 * CharGrid with WindowCols and WindowRows, run RenderDialog at 0,0, then compare the picture, the
 * cell attributes or the reported problems. In the expected pictures a cell stands for 4 dialog
 * units across and 8 down, and the window frame takes one cell on each side. A control at (x, y)
 * therefore starts at grid column 1 + x/4 and row 1 + y/8.
 */
#include "port/ui/tty/render.h"

#include <gtest/gtest.h>

namespace port::ui::tty {
namespace {

// Positions and sizes are in dialog units, not cells. Fields without a parameter here, such as
// check, enabled, items or grid, keep their ControlView defaults until a test sets them on the
// result.
ControlView Ctl(CtlKind kind, std::string text, int x, int y, int cx, int cy, unsigned style = 0) {
    ControlView c;
    c.kind = kind;
    c.text = std::move(text);
    c.x = x;
    c.y = y;
    c.cx = cx;
    c.cy = cy;
    c.style = style;
    return c;
}

// The grid is measured from the dialog, so the frame fits it exactly. The returned text carries no
// attributes, so tests of dim, underline or reverse keep a grid of their own. Pass res to get the
// reported problems too; null drops them.
std::string Draw(const DialogView& d, RenderResult* res = nullptr) {
    CharGrid g(WindowCols(d), WindowRows(d));
    RenderResult r = RenderDialog(g, d, 0, 0);
    if (res)
        *res = r;
    return g.toText();
}

TEST(WrapText, BreaksAtBlanksAndInsideOverlongWords) {
    // An indent survives when its line fits ("   name: x" is 10 wide in 12) and is dropped when
    // the line has to wrap ("   indented text" in 8). Empty text still gives one empty line, not
    // an empty list.
    struct Case {
        const char* text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"Enter the name and location", 10, {"Enter the", "name and", "location"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"one\r\ntwo\nthree", 20, {"one", "two", "three"}},
        {"", 5, {""}},
        {"fits exactly", 12, {"fits exactly"}},
        {"   indented text", 8, {"indented", "text"}},
        {"   name: x", 12, {"   name: x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WrapText(c.text, c.width), c.lines) << c.text;
}

// Help topics: paragraphs are filled to the width whatever their source
// lines; blank lines, indents, bullets and term columns keep their places.
TEST(WrapParagraphs, FillsParagraphsAndKeepsItemsInTheirColumns) {
    using V = std::vector<std::string>;
    // Several widths are picked to fall just short of the next word. The first bullet is 22 wide
    // up to "four"; " five" would make it 27 in a width of 26, so "five" hangs under the bullet's
    // text in column 4. In the case of the too wide term, the source column is 28, which would
    // leave 2 cells of 30, so the text moves below the term with an indent of 8.
    struct Case {
        const char* name;
        const char* text;
        int width;
        V lines;
    } cases[] = {
        {"source lines joined",
         "one two three\nfour\n\nfive six",
         14,
         {"one two three", "four", "", "five six"}},
        {"source lines refilled", "one two\nthree four five", 20, {"one two three four", "five"}},
        {"indent kept, an other indent ends it",
         "  ab cd\n  ef\n      gh ij\nkl",
         28,
         {"  ab cd ef", "      gh ij", "kl"}},
        {"bullets hang",
         "  - one two three four\n    five\n  - six",
         26,
         {"  - one two three four", "    five", "  - six"}},
        {"a term column",
         "  DM    one two three four\n        five six",
         30,
         {"  DM    one two three four", "        five six"}},
        {"the lines under a term set its column",
         "  Term   -> one two\n           three four five six",
         32,
         {"  Term   -> one two three four", "           five six"}},
        {"a term too wide goes on a line of its own",
         "    First Name, Last Name   at least one\n                            of them",
         30,
         {"    First Name, Last Name", "        at least one of them"}},
        {"a word longer than the width", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WrapParagraphs(c.text, c.width), c.lines) << c.name;
}

TEST(ControlCells, MapsDialogUnitsToCellsWithoutCreatingOverlaps) {
    // Two buttons that touch in dialog units stay apart in cells.
    ControlView a = Ctl(CtlKind::PushButton, "A", 7, 4, 50, 14);
    // Starts at 57, exactly where the first button ends (7 + 50).
    ControlView b = Ctl(CtlKind::PushButton, "B", 57, 4, 50, 14);
    // The order is column, row, width, height. The left edge 7/4 gives column 1 and the right edge
    // 57/4 gives column 14, hence a width of 13. The second button's left edge rounds to the same
    // column 14, so the two share no cell.
    EXPECT_EQ(ControlCells(a), (CellRect{1, 0, 13, 1}));
    EXPECT_FALSE(ControlCells(a).intersects(ControlCells(b)));
    // A two-line static keeps two rows; a combo box sits on its top row.
    EXPECT_EQ(ControlCells(Ctl(CtlKind::Static, "", 4, 4, 40, 16)).height, 2);
    // A combo box's dialog height covers its dropped-down list as well, so the row must come from
    // the top edge (16/8 = 2) and not from the middle of the 60 units.
    EXPECT_EQ(ControlCells(Ctl(CtlKind::ComboBox, "", 0, 16, 40, 60)).row, 2);
    // A 14-unit edit box is one row, on the middle of its cells.
    EXPECT_EQ(ControlCells(Ctl(CtlKind::Edit, "", 0, 40, 40, 14)), (CellRect{0, 5, 10, 1}));
}

// The edit box has WS_BORDER but is a single row high, so it shows as underscores instead of a
// box.
TEST(RenderDialog, DrawsFrameCaptionAndTheBasicControls) {
    DialogView d;
    d.caption = "Demo";
    d.cx = 120;
    d.cy = 56;
    d.controls = {
        Ctl(CtlKind::Static, "&Name:", 4, 0, 28, 8),
        Ctl(CtlKind::Edit, "", 36, 0, 60, 8, WS_BORDER | ES_AUTOHSCROLL),
        Ctl(CtlKind::RadioButton, "&One", 4, 16, 40, 8),
        Ctl(CtlKind::CheckBox, "&Two", 56, 16, 40, 8),
        Ctl(CtlKind::PushButton, "OK", 4, 32, 40, 8),
        Ctl(CtlKind::Picture, "", 60, 32, 16, 24),
    };
    // The indexes here and below follow the order of the list above: 1 is the edit box, 2 the
    // first radio button.
    d.controls[1].text = "abc";
    d.controls[2].check = 1;
    RenderResult res;
    std::string text = Draw(d, &res);
    // The sizes can be checked by hand: 120/4 + 2 gives 32 columns and 56/8 + 2 gives 9 rows. The
    // edit box has 60/4 = 15 cells, "abc" and 12 blanks; the button has 40/4 = 10 cells, brackets
    // included.
    EXPECT_EQ(text, "┌ Demo ────────────────────────┐\n"
                    "│ Name:   abc____________      │\n"
                    "│                              │\n"
                    "│ (*) One      [ ] Two         │\n"
                    "│                              │\n"
                    "│ [   OK   ]    ┌──┐           │\n"
                    "│               │  │           │\n"
                    "│               └──┘           │\n"
                    "└──────────────────────────────┘\n");
    EXPECT_TRUE(res.problems.empty());
}

TEST(RenderDialog, GreysDisabledControlsAndUnderlinesMnemonics) {
    DialogView d;
    d.cx = 80;
    d.cy = 16;
    d.controls = {Ctl(CtlKind::RadioButton, "&DM", 0, 0, 40, 8),
                  Ctl(CtlKind::RadioButton, "&Non-DM", 40, 0, 40, 8)};
    d.controls[0].enabled = false;
    CharGrid g(WindowCols(d), WindowRows(d));
    RenderDialog(g, d, 0, 0);
    // Row 1 inside the frame: "( ) DM" at column 1, "( ) Non-DM" at 11.
    EXPECT_TRUE(g.at(1, 1).attr & kAttrDim);
    // The greyed button's letter is not marked: it has no key.
    EXPECT_FALSE(g.at(5, 1).attr & kAttrUnderline); // D
    // Checked as well as the D, so that a mark put on the wrong letter would also be noticed.
    EXPECT_FALSE(g.at(6, 1).attr & kAttrUnderline); // M
    EXPECT_FALSE(g.at(11, 1).attr & kAttrDim);
    // The second button starts at column 11 and "( ) " takes four cells, which puts its first
    // letter at 15. The ampersand takes no cell.
    EXPECT_TRUE(g.at(15, 1).attr & kAttrUnderline); // N
}

// Where the terminal cannot dim, greyed controls are drawn without the
// brackets of their box, and greyed fields and combo boxes without blanks
// to type on and without the underline (underlined blanks show as the same
// line as underscores); the enabled ones, and every control where the
// terminal can dim, keep them.
TEST(RenderDialog, MarksGreyedControlsWhereTheTerminalCannotDim) {
    DialogView d;
    d.cx = 160;
    d.cy = 40;
    d.controls = {
        Ctl(CtlKind::RadioButton, "&DM", 0, 0, 40, 8),
        Ctl(CtlKind::RadioButton, "&Non-DM", 40, 0, 40, 8),
        Ctl(CtlKind::CheckBox, "&Lock", 80, 0, 40, 8),
        Ctl(CtlKind::CheckBox, "&Mail", 120, 0, 40, 8),
        Ctl(CtlKind::Edit, "ab", 0, 16, 40, 8, ES_AUTOHSCROLL),
        Ctl(CtlKind::Edit, "", 80, 16, 40, 8, ES_AUTOHSCROLL),
        Ctl(CtlKind::ComboBox, "", 0, 32, 40, 8, CBS_DROPDOWN),
        Ctl(CtlKind::ComboBox, "", 80, 32, 40, 8, CBS_DROPDOWN),
    };
    // One checked and one unchecked box among the greyed ones: the mark has to stay when the
    // brackets go.
    d.controls[0].check = d.controls[2].check = 1;
    for (int i : {0, 2, 3, 4, 6})
        d.controls[i].enabled = false;
    CharGrid dims(WindowCols(d), WindowRows(d));
    RenderDialog(dims, d, 0, 0);
    // The same dialog is drawn twice with nothing but this flag changed, each time into a fresh
    // grid, so any difference between the pictures comes from the flag.
    d.noDim = true;
    CharGrid marks(WindowCols(d), WindowRows(d));
    RenderDialog(marks, d, 0, 0);
    EXPECT_EQ(dims.toText(), "┌────────────────────────────────────────┐\n"
                             "│(*) DM    ( ) Non-DM[x] Lock  [ ] Mail  │\n"
                             "│                                        │\n"
                             "│ab________          __________          │\n"
                             "│                                        │\n"
                             "│_________↓          _________↓          │\n"
                             "└────────────────────────────────────────┘\n");
    // Dropped brackets become blanks, so the labels stay in their columns: "Mail", greyed and
    // unchecked, has four blanks before it. A greyed combo box keeps its arrow.
    EXPECT_EQ(marks.toText(), "┌────────────────────────────────────────┐\n"
                              "│ *  DM    ( ) Non-DM x  Lock      Mail  │\n"
                              "│                                        │\n"
                              "│ab                  __________          │\n"
                              "│                                        │\n"
                              "│         ↓          _________↓          │\n"
                              "└────────────────────────────────────────┘\n");
    // The greyed field (its text and its blanks) and combo box, then the
    // enabled ones.
    struct Cell {
        int col, row;
        bool greyed;
    } cells[] = {{1, 3, true}, {5, 3, true}, {1, 5, true},
                 {21, 3, false}, {21, 5, false}};
    for (const auto& c : cells) {
        EXPECT_TRUE(dims.at(c.col, c.row).attr & kAttrUnderline) << c.col << "," << c.row;
        // The attribute is a bit mask, so it is compared with 0 first to give a bool that can
        // equal !greyed.
        EXPECT_EQ((marks.at(c.col, c.row).attr & kAttrUnderline) != 0, !c.greyed)
            << c.col << "," << c.row;
    }
}

// Each control is there for one fault, except that the button is both too narrow and overlapped by
// the check box.
TEST(RenderDialog, ReportsCutTextsOverlapsAndControlsOutside) {
    DialogView d;
    d.cx = 80;
    d.cy = 24;
    d.controls = {
        Ctl(CtlKind::Static, "This text needs more than one line", 0, 0, 40, 8),
        Ctl(CtlKind::PushButton, "Button", 0, 8, 20, 8),
        Ctl(CtlKind::CheckBox, "Over", 10, 8, 40, 8),
        Ctl(CtlKind::Static, "Out", 60, 16, 40, 8),
    };
    RenderResult res;
    Draw(d, &res);
    // An ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(res.problems.size(), 4u) << ::testing::PrintToString(res.problems);
    // The static is 10 cells by 1 row, and its text wraps to "This text", "needs more", "than one"
    // and "line".
    EXPECT_NE(res.problems[0].find("text cut (4 lines in 1)"), std::string::npos);
    // 20 units are 5 cells, fewer than the six letters of the label even without brackets.
    EXPECT_NE(res.problems[1].find("button -1 \"Button\": text cut"), std::string::npos);
    // Starts at cell 15 and is 10 wide, which ends at 25 in a dialog of 20 cells.
    EXPECT_NE(res.problems[2].find("outside"), std::string::npos);
    // The overlap comes last although its two controls stand before the one outside: the order of
    // the reports is part of what is tested.
    EXPECT_NE(res.problems[3].find("overlaps"), std::string::npos);
}

TEST(RenderDialog, ScrollsListsAndMultiLineEdits) {
    DialogView d;
    d.cx = 100;
    d.cy = 40;
    ControlView list = Ctl(CtlKind::ListBox, "", 0, 0, 48, 40, WS_BORDER | WS_VSCROLL);
    list.items = {"alpha", "beta", "gamma", "delta", "eps"};
    list.selected = {false, true, false, false, false};
    // Hides "alpha". The border leaves 3 of the 5 rows, so "eps" is out of view below.
    list.scroll = 1;
    ControlView edit =
        Ctl(CtlKind::Edit, "", 52, 0, 48, 40, ES_MULTILINE | ES_READONLY | WS_BORDER | WS_VSCROLL);
    // In the 10 cells inside the border, "   name: p" just fits and keeps its indent, while the
    // location line wraps and loses it. With the scroll of 2, the view starts at "location:".
    edit.text = "Project:\r\n   name: p\r\n   location: /tmp/x\r\n\r\nmore";
    edit.scroll = 2;
    d.controls = {list, edit};
    CharGrid g(WindowCols(d), WindowRows(d));
    RenderDialog(g, d, 0, 0);
    // The scroll bar takes the place of the right border, so it costs the text no column.
    EXPECT_EQ(g.toText(), "┌─────────────────────────┐\n"
                          "│┌──────────┐ ┌──────────┐│\n"
                          "││beta      ↑ │location: ↑│\n"
                          "││gamma     █ │/tmp/x    █│\n"
                          "││delta     ↓ │          ↓│\n"
                          "│└──────────┘ └──────────┘│\n"
                          "└─────────────────────────┘\n");
    // The selected "beta": not drawn as the focus is while the list has none.
    EXPECT_TRUE(g.at(2, 2).attr & kAttrSelected);
    EXPECT_FALSE(g.at(2, 2).attr & kAttrReverse);
    // Set on the dialog's own copy; changing the local list would no longer have an effect.
    d.controls[0].focused = true;
    RenderDialog(g, d, 0, 0);
    EXPECT_TRUE(g.at(2, 2).attr & kAttrReverse);
}

TEST(RenderDialog, LongPathsShowTheirEndAndListsScrollSideways) {
    DialogView d;
    d.cx = 80;
    d.cy = 40;
    ControlView path = Ctl(CtlKind::Static, "/home/user/projects/board", 0, 0, 40, 8);
    ControlView list = Ctl(CtlKind::ListBox, "", 0, 8, 40, 32, WS_BORDER);
    list.items = {"a long item of the list", "short"};
    list.selected = {false, false};
    // Skips "a lo". The arrow then covers the first cell that is left, so the n is hidden too and
    // the text goes on with "g item". Of "short" just the t remains, and the arrow covers it.
    list.left = 4;
    d.controls = {path, list};
    CharGrid g(WindowCols(d), WindowRows(d));
    RenderDialog(g, d, 0, 0);
    // The path is 25 characters in 10 cells: one for the arrow, nine for its end.
    EXPECT_EQ(g.toText(), "┌────────────────────┐\n"
                          "│←cts/board          │\n"
                          "│┌────────┐          │\n"
                          "││←g item→│          │\n"
                          "││←       │          │\n"
                          "│└────────┘          │\n"
                          "└────────────────────┘\n");
}

TEST(RenderDialog, GridShowsHeadersRowNumbersAndTheCurrentCell) {
    DialogView d;
    d.cx = 120;
    d.cy = 40;
    ControlView c = Ctl(CtlKind::Grid, "", 0, 0, 120, 40, WS_BORDER | WS_VSCROLL);
    c.grid.rows = 30;
    c.grid.cols = 2;
    c.grid.headers = {"First", "Last"};
    // Cells are stored row by row, so there must be rows * cols of them, here 30 * 2. Index 3 is
    // row 1, column 1.
    c.grid.cells.assign(60, "");
    c.grid.cells[0] = "Zod";
    c.grid.cells[3] = "Vud";
    c.grid.topRow = 0;
    c.grid.curRow = 1;
    c.grid.curCol = 1;
    c.focused = true;
    d.controls = {c};
    CharGrid g(WindowCols(d), WindowRows(d));
    RenderDialog(g, d, 0, 0);
    // Inside the border there are 28 cells: 3 for the row number, 11 and 12 for the columns, and 2
    // separators.
    EXPECT_EQ(g.rowText(2), "││   │   First   │    Last    ││");
    EXPECT_EQ(g.rowText(3), "││ 1 │Zod        │            ↑│");
    EXPECT_EQ(g.rowText(4), "││ 2 │           │Vud         ↓│");
    EXPECT_TRUE(g.at(18, 4).attr & kAttrReverse);
    // Column 17 is the separator; the highlight must start with the cell itself at 18.
    EXPECT_FALSE(g.at(17, 4).attr & kAttrReverse);
}

TEST(RenderDialog, FloatingCellsRunOnOverEmptyNeighbours) {
    DialogView d;
    d.cx = 120;
    d.cy = 40;
    ControlView c = Ctl(CtlKind::Grid, "", 0, 0, 120, 40, WS_BORDER | WS_VSCROLL);
    c.grid.rows = 3;
    c.grid.cols = 2;
    c.grid.headers = {"First", "Last"};
    c.grid.cells = {"zod@example.com", "", "ann@example.com", "Bee", "", ""};
    c.grid.curRow = 2;
    // Lets a text wider than its column go on over the separator into an empty cell to its right.
    // The first text, 15 characters in a column of 11, does so; the second has "Bee" beside it and
    // is cut at 11.
    c.grid.floatCells = true;
    d.controls = {c};
    CharGrid g(WindowCols(d), WindowRows(d));
    RenderDialog(g, d, 0, 0);
    EXPECT_EQ(g.rowText(3), "││ 1 │zod@example.com         ↑│");
    EXPECT_EQ(g.rowText(4), "││ 2 │ann@example│Bee         ↓│");
}

TEST(WizardSheetView, PutsTheButtonRowUnderThePage) {
    DialogView page;
    page.caption = "Page";
    page.cx = 280;
    page.cy = 16;
    // The row as a sheet has it: Back disabled, Next the default, Finish
    // hidden.
    std::vector<SheetButton> buttons = {{12323, "< &Previous", true, false},
                                        {12324, "&Next >", true, true, false, true},
                                        {12325, "&Finish", false, true},
                                        {2, "Cancel", true, true},
                                        {9, "&Help", true, true}};
    // The result is an ordinary DialogView, drawn and measured like the others. The page has 16/8
    // = 2 rows, so the buttons land on row 3, right below them.
    DialogView sheet = WizardSheetView(page, buttons);
    CharGrid g(WindowCols(sheet), WindowRows(sheet));
    EXPECT_TRUE(RenderDialog(g, sheet, 0, 0).problems.empty());
    EXPECT_EQ(g.rowText(3),
              // Back is greyed: no brackets.
              "│            < Previous  [   Next >   ]  [   Cancel   ] [    Help    ] │");
    // Column 12 is a blank inside the greyed button, left of its label, so the dimming is expected
    // over the button's whole face and not just its letters.
    EXPECT_TRUE(g.at(12, 3).attr & kAttrDim);  // Back is disabled by the flags
    EXPECT_TRUE(g.at(30, 3).attr & kAttrBold); // Next is the default button
    EXPECT_FALSE(g.at(30, 3).attr & kAttrDim);
}

} // namespace
} // namespace port::ui::tty
