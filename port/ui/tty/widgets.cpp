/*
 * Applies keystrokes to plain state structs for text fields, scrolling text, lists and grids,
 * without touching a window. The state is changed in place, and the result tells the caller
 * whether the key was unused, only moved something, or changed a value that must be written back.
 * Text and list handling finish by pulling the scroll position to the caret, using the visible
 * size the caller passes in. The grid reuses the text field's key handling while a cell is being
 * typed into, and hands the finished text back through its edit buffer and the committed position.
 */
#include "port/ui/tty/widgets.h"

#include <algorithm>

namespace port::ui::tty {

// Clamps the caret into the text first, then moves the scroll only as far as needed. With 10
// characters, width 5 and the caret at 10, scroll becomes 6, so the caret takes the last cell.
void EditScrollToCaret(LineEdit& e, int width) {
    width = std::max(1, width);
    e.caret = std::clamp(e.caret, 0, static_cast<int>(e.text.size()));
    if (e.caret < e.scroll)
        e.scroll = e.caret;
    // The caret may sit just after the last character, so it needs a cell.
    if (e.caret >= e.scroll + width)
        e.scroll = e.caret - width + 1;
    // No blank room at the right while text is hidden at the left.
    int maxScroll = std::max(0, static_cast<int>(e.text.size()) + 1 - width);
    // Matters after deletions: if those 10 characters shrink to 7 at width 5, scroll 6 drops to 3.
    // The caret stays in view because it is at most the text length.
    e.scroll = std::clamp(e.scroll, 0, maxScroll);
}

KeyResult EditKey(LineEdit& e, const Key& k, int width, bool readOnly) {
    KeyResult r = KeyResult::Ignored;
    int len = static_cast<int>(e.text.size());
    e.caret = std::clamp(e.caret, 0, len);
    // With the whole text selected, a typed character clears the text here and is inserted by the
    // switch further down. Backspace and Delete are complete once the text is cleared. Left and
    // Right go to the start or end of the text instead of one step from the caret.
    if (e.all && !e.text.empty()) {
        bool replace = !readOnly && ((k.code == Key::Char && !k.alt) || k.code == Key::Backspace ||
                                     k.code == Key::Delete);
        switch (k.code) {
        case Key::Char:
            if (k.alt)
                return KeyResult::Ignored;
            break;
        case Key::Left:
        case Key::Right:
        case Key::Home:
        case Key::End:
        case Key::Backspace:
        case Key::Delete:
        case Key::KillLine:
            break;
        default:
            return KeyResult::Ignored; // the selection stays
        }
        e.all = false;
        if (replace) {
            e.text.clear();
            e.caret = 0;
            if (k.code != Key::Char) {
                EditScrollToCaret(e, width);
                return KeyResult::Changed;
            }
            len = 0;
        } else if (k.code == Key::Left) {
            e.caret = 0;
            EditScrollToCaret(e, width);
            return KeyResult::Moved;
        } else if (k.code == Key::Right) {
            e.caret = len;
            EditScrollToCaret(e, width);
            return KeyResult::Moved;
        }
    }
    // An empty field skips the block above, so its selection flag is dropped here.
    e.all = false;
    switch (k.code) {
    case Key::Left:
        e.caret = std::max(0, e.caret - 1);
        r = KeyResult::Moved;
        break;
    case Key::Right:
        e.caret = std::min(len, e.caret + 1);
        r = KeyResult::Moved;
        break;
    case Key::Home:
        e.caret = 0;
        r = KeyResult::Moved;
        break;
    case Key::End:
        e.caret = len;
        r = KeyResult::Moved;
        break;
    case Key::Backspace:
        // Read-only fields answer Moved, not Ignored, so the dialog does not act on the key.
        if (readOnly)
            return KeyResult::Moved;
        if (e.caret > 0) {
            e.text.erase(e.caret - 1, 1);
            --e.caret;
            r = KeyResult::Changed;
        } else {
            r = KeyResult::Moved;
        }
        break;
    case Key::Delete:
        if (readOnly)
            return KeyResult::Moved;
        if (e.caret < len) {
            e.text.erase(e.caret, 1);
            r = KeyResult::Changed;
        } else {
            r = KeyResult::Moved;
        }
        break;
    case Key::KillLine:
        if (readOnly)
            return KeyResult::Moved;
        r = e.text.empty() ? KeyResult::Moved : KeyResult::Changed;
        e.text.clear();
        e.caret = 0;
        break;
    case Key::Char:
        if (k.alt)
            return KeyResult::Ignored;
        if (readOnly)
            return KeyResult::Moved;
        e.text.insert(e.text.begin() + e.caret, k.ch);
        ++e.caret;
        r = KeyResult::Changed;
        break;
    default:
        return KeyResult::Ignored;
    }
    EditScrollToCaret(e, width);
    return r;
}

// Computes an unclamped target and clamps it once at the end. With 100 lines and height 20,
// PageDown from 70 aims at 89 and stops at 80. A key that cannot scroll further still counts as
// Moved.
KeyResult ScrollKey(TextScroll& s, const Key& k) {
    int maxTop = std::max(0, s.lines - s.height);
    // A page keeps one line of the previous view, and is at least one line so that a tiny view
    // still scrolls.
    int page = std::max(1, s.height - 1);
    int top = s.top;
    switch (k.code) {
    case Key::Up:
        --top;
        break;
    case Key::Down:
        ++top;
        break;
    case Key::PageUp:
        top -= page;
        break;
    case Key::PageDown:
        top += page;
        break;
    case Key::Home:
        top = 0;
        break;
    case Key::End:
        top = maxTop;
        break;
    default:
        return KeyResult::Ignored;
    }
    s.top = std::clamp(top, 0, maxTop);
    return KeyResult::Moved;
}

void ListScrollToCaret(ListState& s, int height) {
    height = std::max(1, height);
    int n = static_cast<int>(s.selected.size());
    if (s.caret < s.top)
        s.top = s.caret;
    if (s.caret >= s.top + height)
        s.top = s.caret - height + 1;
    // Keeps the last page full when items have gone, and gives 0 for an empty list.
    s.top = std::clamp(s.top, 0, std::max(0, n - height));
}

KeyResult ListSideKey(ListState& s, const Key& k, int longest, int width) {
    if ((k.code != Key::Left && k.code != Key::Right) || k.shift || k.ctrl)
        return KeyResult::Ignored;
    int most = std::max(0, longest - std::max(1, width));
    if (most == 0)
        return KeyResult::Ignored; // everything is whole: the dialog's keys
    // With longest 30 and width 20 the limit is 10, so Right goes 0, 8, 10 and Left then goes 2,
    // 0.
    s.left = std::clamp(s.left + (k.code == Key::Left ? -8 : 8), 0, most);
    return KeyResult::Moved;
}

KeyResult ListKey(ListState& s, const Key& k, ListMode mode, int height) {
    int n = static_cast<int>(s.selected.size());
    bool move = k.code == Key::Up || k.code == Key::Down || k.code == Key::PageUp ||
                k.code == Key::PageDown || k.code == Key::Home || k.code == Key::End;
    bool space = k.code == Key::CtrlSpace || (k.code == Key::Char && k.ch == ' ' && !k.alt);
    if (!move && !space)
        return KeyResult::Ignored;
    // An empty list still takes its keys; going on would clamp to an upper bound of -1.
    if (n == 0)
        return KeyResult::Moved;
    s.caret = std::clamp(s.caret, 0, n - 1);
    // Copied so that the end can tell a real selection change from a key that only moved the
    // caret.
    std::vector<bool> before = s.selected;
    auto only = [&](int i) {
        s.selected.assign(n, false);
        s.selected[i] = true;
    };
    auto range = [&](int a, int b) {
        s.selected.assign(n, false);
        for (int i = std::min(a, b); i <= std::max(a, b); ++i)
            s.selected[i] = true;
    };
    bool none = std::none_of(s.selected.begin(), s.selected.end(), [](bool b) { return b; });
    if (move && none && mode != ListMode::Multiple && (k.code == Key::Up || k.code == Key::Down)) {
        // Nothing was selected: the first arrow selects the item the caret
        // is on (the first, in a list never touched) instead of its
        // neighbour.
        only(s.caret);
        s.anchor = s.caret;
    } else if (move) {
        int page = std::max(1, height - 1);
        int target = k.code == Key::Up         ? s.caret - 1
                     : k.code == Key::Down     ? s.caret + 1
                     : k.code == Key::PageUp   ? s.caret - page
                     : k.code == Key::PageDown ? s.caret + page
                     : k.code == Key::Home     ? 0
                                               : n - 1;
        s.caret = std::clamp(target, 0, n - 1);
        if (mode == ListMode::Single) {
            only(s.caret);
        } else if (mode == ListMode::Extended) {
            // Shift leaves the anchor alone, so a range can shrink again: from anchor 2, caret 4
            // selects 2 to 4, and Shift+Up then selects 2 to 3. Ctrl alone changes neither
            // selection nor anchor.
            if (k.shift) {
                range(s.anchor, s.caret);
            } else if (!k.ctrl) {
                only(s.caret);
                s.anchor = s.caret;
            }
        }
    } else {
        bool toggle = mode == ListMode::Multiple || k.code == Key::CtrlSpace;
        if (mode == ListMode::Single) {
            only(s.caret);
        } else if (toggle) {
            s.selected[s.caret] = !s.selected[s.caret];
            s.anchor = s.caret;
        } else if (k.shift) {
            range(s.anchor, s.caret);
        } else {
            only(s.caret);
            s.anchor = s.caret;
        }
    }
    ListScrollToCaret(s, height);
    // Down on the last item of a single-selection list, already selected, gives Moved, so nothing
    // is written back.
    return s.selected == before ? KeyResult::Moved : KeyResult::Changed;
}

GridKeyResult GridKey(GridCursor& g, const Key& k, const std::string& cellText, int height,
                      int cellWidth) {
    GridKeyResult res;
    if (g.rows <= 0 || g.cols <= 0)
        return res;
    height = std::max(1, height);
    // Records the current cell, so it must run before any move; otherwise the text would be stored
    // in the neighbouring cell.
    auto commit = [&] {
        res.result = KeyResult::Changed;
        res.committedRow = g.row;
        res.committedCol = g.col;
        g.editing = false;
    };
    auto move = [&](int dr, int dc) {
        g.row = std::clamp(g.row + dr, 0, g.rows - 1);
        g.col = std::clamp(g.col + dc, 0, g.cols - 1);
        if (g.row < g.top)
            g.top = g.row;
        if (g.row >= g.top + height)
            g.top = g.row - height + 1;
        // Leaves an earlier Changed in place, so a commit followed by a move still reports the
        // commit.
        if (res.result == KeyResult::Ignored)
            res.result = KeyResult::Moved;
    };
    int page = std::max(1, height - 1);
    if (g.editing) {
        switch (k.code) {
        case Key::Enter:
            commit();
            return res;
        case Key::Escape:
            g.editing = false;
            g.edit.text = g.original;
            res.result = KeyResult::Moved;
            return res;
        case Key::Up:
            commit();
            move(-1, 0);
            return res;
        case Key::Down:
            commit();
            move(1, 0);
            return res;
        case Key::PageUp:
            commit();
            move(-page, 0);
            return res;
        case Key::PageDown:
            commit();
            move(page, 0);
            return res;
        case Key::Tab:
        case Key::BackTab:
            commit();
            res.passOn = true;
            return res;
        // At the start of the text, Left commits and goes to the previous column. In the first
        // column the cursor stays put, but editing still ends.
        case Key::Left:
            if (g.edit.caret == 0) {
                commit();
                move(0, -1);
                return res;
            }
            break;
        case Key::Right:
            if (g.edit.caret == static_cast<int>(g.edit.text.size())) {
                commit();
                move(0, 1);
                return res;
            }
            break;
        default:
            break;
        }
        // Typing reports Moved because the cell itself keeps its old value until a commit.
        KeyResult r = EditKey(g.edit, k, cellWidth, false);
        res.result = r == KeyResult::Ignored ? KeyResult::Ignored : KeyResult::Moved;
        return res;
    }
    // Keeps the cell's text for Escape, whatever text editing starts with, and puts the caret at
    // the end.
    auto startEditing = [&](std::string text) {
        g.original = cellText;
        g.editing = true;
        g.edit.text = std::move(text);
        g.edit.caret = static_cast<int>(g.edit.text.size());
        g.edit.scroll = 0;
        EditScrollToCaret(g.edit, cellWidth);
        res.result = KeyResult::Moved;
    };
    switch (k.code) {
    case Key::Up:
        move(-1, 0);
        break;
    case Key::Down:
        move(1, 0);
        break;
    case Key::Left:
        move(0, -1);
        break;
    case Key::Right:
        move(0, 1);
        break;
    case Key::PageUp:
        move(-page, 0);
        break;
    case Key::PageDown:
        move(page, 0);
        break;
    case Key::Home:
        move(0, -g.col);
        break;
    case Key::End:
        move(0, g.cols - 1 - g.col);
        break;
    case Key::Char:
        if (!k.alt)
            startEditing(std::string(1, k.ch)); // typing replaces the cell's text
        break;
    // Opens the cell with its last character already removed: "abc" starts as "ab".
    case Key::Backspace:
        startEditing(cellText.empty() ? "" : cellText.substr(0, cellText.size() - 1));
        break;
    // Clears the cell without entering edit mode: the emptied buffer is committed at once for the
    // caller to store.
    case Key::Delete:
        g.edit.text.clear();
        g.original = cellText;
        commit();
        break;
    case Key::Insert: // edit the text that is there
        startEditing(cellText);
        break;
    default:
        break;
    }
    return res;
}

} // namespace port::ui::tty
