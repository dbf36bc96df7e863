#include "port/ui/tty/widgets.h"

#include <gtest/gtest.h>

namespace port::ui::tty {
namespace {

Key K(Key::Code c, bool shift = false, bool ctrl = false) {
    Key k = Key::Of(c);
    k.shift = shift;
    k.ctrl = ctrl;
    return k;
}

TEST(EditKey, TypesDeletesAndScrollsHorizontally) {
    LineEdit e;
    for (char c : std::string("abcdefgh"))
        EditKey(e, Key::Printable(c), 5, false);
    EXPECT_EQ(e.text, "abcdefgh");
    EXPECT_EQ(e.caret, 8);
    EXPECT_EQ(e.scroll, 4); // "efgh" and the caret cell
    EditKey(e, K(Key::Home), 5, false);
    EXPECT_EQ(e.scroll, 0);
    EXPECT_EQ(EditKey(e, K(Key::Delete), 5, false), KeyResult::Changed);
    EXPECT_EQ(EditKey(e, K(Key::Backspace), 5, false), KeyResult::Moved); // at the start
    EditKey(e, K(Key::End), 5, false);
    EditKey(e, K(Key::Backspace), 5, false);
    EXPECT_EQ(e.text, "bcdefg");
    // Read-only fields move the caret but never change.
    EXPECT_EQ(EditKey(e, Key::Printable('x'), 5, true), KeyResult::Moved);
    EXPECT_EQ(EditKey(e, K(Key::KillLine), 5, true), KeyResult::Moved);
    EXPECT_EQ(e.text, "bcdefg");
    EXPECT_EQ(EditKey(e, K(Key::KillLine), 5, false), KeyResult::Changed);
    EXPECT_EQ(e.text, "");
    // Alt+letter and dialog keys are not the field's.
    EXPECT_EQ(EditKey(e, Key::AltLetter('n'), 5, false), KeyResult::Ignored);
    EXPECT_EQ(EditKey(e, K(Key::Tab), 5, false), KeyResult::Ignored);
}

TEST(EditKey, SelectedTextIsReplacedClearedOrLeft) {
    struct Case {
        Key key;
        bool readOnly;
        const char* text;
        int caret;
        bool stillAll;
    } const cases[] = {
        {Key::Printable('x'), false, "x", 1, false},  {K(Key::Backspace), false, "", 0, false},
        {K(Key::Delete), false, "", 0, false},        {K(Key::Left), false, "abc", 0, false},
        {K(Key::Right), false, "abc", 3, false},      {K(Key::Home), false, "abc", 0, false},
        {Key::Printable('x'), true, "abc", 3, false}, // read-only: nothing typed
        {K(Key::Tab), false, "abc", 3, true},         // the dialog's key: still selected
        {Key::AltLetter('n'), false, "abc", 3, true},
    };
    for (const Case& c : cases) {
        LineEdit e{"abc", 3, 0, true};
        EditKey(e, c.key, 10, c.readOnly);
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(e.caret, c.caret);
        EXPECT_EQ(e.all, c.stillAll);
    }
}

std::string Sel(const ListState& s) {
    std::string out;
    for (bool b : s.selected)
        out += b ? 'x' : '.';
    return out;
}

TEST(ListKey, ExtendedSelectionWithShiftCtrlAndSpace) {
    ListState s;
    s.selected.assign(5, false);
    struct {
        Key key;
        const char* selection;
        int caret;
    } const table[] = {
        {Key::Printable(' '), "x....", 0}, // Space selects the caret item
        {K(Key::Down), ".x...", 1},        // arrows select one item
        {K(Key::Down, true), ".xx..", 2},  // Shift extends from the anchor
        {K(Key::Down, true), ".xxx.", 3},
        {K(Key::Up, true), ".xx..", 2},         // and shrinks back
        {K(Key::End, false, true), ".xx..", 4}, // Ctrl moves only the caret
        {K(Key::CtrlSpace), ".xx.x", 4},        // Ctrl+Space adds one item
        {K(Key::CtrlSpace), ".xx..", 4},        // and takes it away again
        {K(Key::Home), "x....", 0},
    };
    for (const auto& step : table) {
        ListKey(s, step.key, ListMode::Extended, 3);
        EXPECT_EQ(Sel(s), step.selection);
        EXPECT_EQ(s.caret, step.caret);
    }
}

TEST(ListKey, LongItemsScrollSideways) {
    ListState s;
    s.selected.assign(2, false);
    EXPECT_EQ(ListSideKey(s, K(Key::Right), 30, 10), KeyResult::Moved);
    EXPECT_EQ(s.left, 8);
    EXPECT_EQ(ListSideKey(s, K(Key::Right), 30, 10), KeyResult::Moved);
    EXPECT_EQ(ListSideKey(s, K(Key::Right), 30, 10), KeyResult::Moved);
    EXPECT_EQ(s.left, 20); // the end of the longest item in sight
    EXPECT_EQ(ListSideKey(s, K(Key::Left), 30, 10), KeyResult::Moved);
    EXPECT_EQ(s.left, 12);
    // Items that fit leave the arrows to the dialog.
    ListState whole;
    EXPECT_EQ(ListSideKey(whole, K(Key::Right), 8, 10), KeyResult::Ignored);
}

TEST(ListKey, SingleSelectionFollowsTheCaretAndScrolls) {
    ListState s;
    s.selected.assign(6, false);
    // With nothing selected the first Down selects the first item.
    EXPECT_EQ(ListKey(s, K(Key::Down), ListMode::Single, 2), KeyResult::Changed);
    EXPECT_EQ(Sel(s), "x.....");
    ListKey(s, K(Key::Down, false, true), ListMode::Single, 2); // Ctrl means nothing here
    ListKey(s, K(Key::Down), ListMode::Single, 2);
    ListKey(s, K(Key::Down), ListMode::Single, 2);
    EXPECT_EQ(Sel(s), "...x..");
    EXPECT_EQ(s.top, 2);
    EXPECT_EQ(ListKey(s, K(Key::Tab), ListMode::Single, 2), KeyResult::Ignored);
    ListState empty;
    EXPECT_EQ(ListKey(empty, K(Key::Down), ListMode::Extended, 2), KeyResult::Moved);
}

TEST(GridKey, MovesTypesCommitsAndCancels) {
    GridCursor g;
    g.rows = 30;
    g.cols = 6;
    std::string cell = "old";
    // Typing replaces the cell's text; Enter commits it.
    GridKey(g, Key::Printable('Z'), cell, 10, 10);
    EXPECT_TRUE(g.editing);
    GridKey(g, Key::Printable('o'), cell, 10, 10);
    GridKeyResult r = GridKey(g, K(Key::Enter), cell, 10, 10);
    EXPECT_EQ(r.result, KeyResult::Changed);
    EXPECT_EQ(g.edit.text, "Zo");
    EXPECT_EQ(r.committedRow, 0);
    EXPECT_FALSE(g.editing);
    // Esc puts the old text back and commits nothing.
    GridKey(g, Key::Printable('q'), cell, 10, 10);
    EXPECT_EQ(GridKey(g, K(Key::Escape), cell, 10, 10).result, KeyResult::Moved);
    EXPECT_EQ(g.edit.text, "old");
    // Right at the end of the typed text commits and moves on.
    GridKey(g, Key::Printable('a'), cell, 10, 10);
    r = GridKey(g, K(Key::Right), cell, 10, 10);
    EXPECT_EQ(r.result, KeyResult::Changed);
    EXPECT_EQ(r.committedCol, 0);
    EXPECT_EQ(g.col, 1);
    // Tab commits and leaves the grid to the dialog.
    GridKey(g, Key::Printable('b'), cell, 10, 10);
    r = GridKey(g, K(Key::Tab), cell, 10, 10);
    EXPECT_TRUE(r.passOn);
    EXPECT_EQ(r.result, KeyResult::Changed);
    // Moving past the shown rows scrolls; the edges hold.
    for (int i = 0; i < 40; ++i)
        GridKey(g, K(Key::Down), cell, 10, 10);
    EXPECT_EQ(g.row, 29);
    EXPECT_EQ(g.top, 20);
    EXPECT_EQ(GridKey(g, K(Key::Tab), cell, 10, 10).result, KeyResult::Ignored);
}

} // namespace
} // namespace port::ui::tty
