// The terminal backend's input: keys and mouse clicks become the model's
// user actions, and the loop every modal window runs.
#include "port/ui/tty/ttyimpl.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace port::ui::tty {

// Runs the modal loop and turns each key or click into changes of the window model. Loop delivers
// posted messages, sets the focus, paints, then reads one key and passes it to HandleKey, which
// offers it in turn to the window's controller, the focused control and the window-wide keys.
// Mouse events are matched against shown_, the windows as last painted, so they depend on a paint
// having come first. Carets, selections and scroll positions live in maps keyed by window handle;
// changes are written from there to the controls, with a notice to the parent where the code calls
// for one.
Controller* TtyBackend::Impl::ControllerOf(CWnd* top) {
    auto it = controllers_.find(top->GetSafeHwnd());
    return it == controllers_.end() ? nullptr : it->second;
}

// Does nothing for a null, disabled or hidden button. The cast is unchecked, so callers must pass
// a real button control.
void TtyBackend::Impl::Press(CWnd* /*top*/, CWnd* button) {
    if (!button || !button->IsWindowEnabled() || !button->IsWindowVisible())
        return;
    static_cast<CButton*>(button)->Click();
}

// A mnemonic letter (the model's rule). True when a control took it.
bool TtyBackend::Impl::Mnemonic(CWnd* top, char letter) {
    CWnd* focus = CWnd::GetFocus();
    // Stores a cell still being edited before the mnemonic acts, so that a handler it triggers
    // reads the new value from the grid.
    CommitGrid(focus);
    bool taken = PressMnemonic(top, letter);
    CWnd* now = CWnd::GetFocus();
    // When the mnemonic moved the focus into an edit field, the field's saved state is reloaded
    // from the control and the caret put behind the last character.
    if (taken && now != focus && now && KindOf(now) == CtlKind::Edit) {
        LineEdit& e = edits_[now->GetSafeHwnd()];
        e.text = TextOf(now);
        e.caret = static_cast<int>(e.text.size());
    }
    return taken;
}

// Ends a grid's in-cell editing and stores the text.
void TtyBackend::Impl::CommitGrid(CWnd* c) {
    // Accepts whatever has the focus: null, a window without a handle, another kind of control or
    // a grid not being edited all return here, so callers need no test of their own.
    if (!c || !c->GetSafeHwnd() || !IsControl(c) || KindOf(c) != CtlKind::Grid)
        return;
    auto it = grids_.find(c->GetSafeHwnd());
    if (it == grids_.end() || !it->second.editing)
        return;
    GridCursor& gc = it->second;
    // Cleared before the cell is stored, so that a commit started from within UserSetCell finds
    // nothing left to do.
    gc.editing = false;
    // The cursor counts data cells from 0 while the control counts from 1 after its header row and
    // row numbers: cursor (0, 2) is cell (1, 3).
    static_cast<CGridCtrl*>(c)->UserSetCell(gc.row + 1, gc.col + 1, gc.edit.text.c_str());
}

// Copies the state s into the control. A multiple-selection list gets SetSel only for items that
// differ, and its caret apart; in a single-selection list the caret is the selection.
void TtyBackend::Impl::ApplyList(CListBox* lb, const ListState& s, unsigned style) {
    if (lb->IsMultipleSelection()) {
        for (int i = 0; i < static_cast<int>(s.selected.size()); ++i)
            if ((lb->GetSel(i) > 0) != s.selected[i])
                lb->SetSel(i, s.selected[i] ? TRUE : FALSE);
        lb->SetCaretIndex(s.caret);
    } else {
        lb->SetCurSel(s.caret);
    }
    // Setting a selection from code does not notify the parent by itself, so the message a user's
    // action would cause is sent here, for lists that ask for it.
    if (style & LBS_NOTIFY)
        NotifyParent(*lb, LBN_SELCHANGE);
}

bool TtyBackend::Impl::ListLetter(CListBox* lb, ListState& s, const ControlView& v, char ch,
                                  ListMode mode) {
    int n = static_cast<int>(v.items.size());
    // Searches from the item after the caret, wraps round and tries the caret's own item last:
    // with 5 items and the caret on 3 the order is 4, 0, 1, 2, 3. An empty list skips the loop,
    // and with it the modulo by zero.
    for (int step = 1; step <= n; ++step) {
        int i = (s.caret + step) % n;
        if (v.items[i].empty() || std::tolower(static_cast<unsigned char>(v.items[i][0])) !=
                                      std::tolower(static_cast<unsigned char>(ch)))
            continue;
        // Kept for comparison, so the parent hears only of a real change. In Multiple mode a
        // letter moves the caret and leaves the selection alone.
        std::vector<bool> before = s.selected;
        s.caret = i;
        if (mode != ListMode::Multiple) {
            s.selected.assign(n, false);
            s.selected[i] = true;
            s.anchor = i;
        }
        ListScrollToCaret(s, std::max(1, ContentCells(v).height));
        if (s.selected != before)
            ApplyList(lb, s, v.style);
        else if (lb->IsMultipleSelection())
            lb->SetCaretIndex(s.caret);
        break;
    }
    // Taken even without a match, so a plain letter typed in a list does not go on to act as a
    // mnemonic.
    return true;
}

// Keys the focused control takes itself. True when taken.
bool TtyBackend::Impl::ControlKey(CWnd* top, CWnd* f, const Key& k) {
    // Handles a key by the kind of the focused control. False passes it back to HandleKey, which
    // then tries Tab, Enter, Esc and the mnemonics.
    ControlView v = ViewOf(f);
    switch (v.kind) {
    case CtlKind::Edit: {
        bool readOnly = (v.style & ES_READONLY) != 0;
        if (v.style & ES_MULTILINE) {
            TextScroll& s = scrolls_[f->GetSafeHwnd()];
            return ScrollKey(s, k) != KeyResult::Ignored;
        }
        LineEdit& e = edits_[f->GetSafeHwnd()];
        // The text is reloaded for each key because the program may have changed it since the last
        // one; caret and scroll position carry over in e.
        e.text = v.text;
        KeyResult r = EditKey(e, k, std::max(1, ContentCells(v).width), readOnly);
        if (r == KeyResult::Changed)
            f->SetWindowText(e.text.c_str());
        return r != KeyResult::Ignored;
    }
    case CtlKind::ListBox: {
        auto* lb = static_cast<CListBox*>(f);
        ListState& s = SyncList(lb);
        s.wheel = false;
        // The extended style is tested first, so a list with both styles works as Extended. Space
        // is kept out of the letter search below and reaches ListKey.
        ListMode mode = (v.style & LBS_EXTENDEDSEL)   ? ListMode::Extended
                        : (v.style & LBS_MULTIPLESEL) ? ListMode::Multiple
                                                      : ListMode::Single;
        if (k.code == Key::Char && !k.alt && k.ch != ' ')
            return ListLetter(lb, s, v, k.ch, mode);
        size_t longest = 0;
        for (const std::string& item : v.items)
            longest = std::max(longest, item.size());
        if (ListSideKey(s, k, static_cast<int>(longest), ContentCells(v).width - 1) !=
            KeyResult::Ignored)
            return true;
        // Changed means a new selection, which is applied and reported; Moved means that only the
        // caret went elsewhere, which only a multiple-selection list stores separately.
        KeyResult r = ListKey(s, k, mode, std::max(1, ContentCells(v).height));
        if (r == KeyResult::Changed)
            ApplyList(lb, s, v.style);
        else if (r == KeyResult::Moved && lb->IsMultipleSelection())
            lb->SetCaretIndex(s.caret);
        return r != KeyResult::Ignored;
    }
    case CtlKind::ComboBox: {
        auto* cb = static_cast<CComboBox*>(f);
        int n = cb->GetCount(), cur = cb->GetCurSel();
        if (k.code == Key::Up || k.code == Key::Down || k.code == Key::Home || k.code == Key::End) {
            int next = k.code == Key::Up     ? cur - 1
                       : k.code == Key::Down ? cur + 1
                       : k.code == Key::Home ? 0
                                             : n - 1;
            // Stops at both ends. With 3 items and the last one current, Down gives 3, clamped to
            // 2, and no notice is sent; with nothing selected (-1) Up and Down both lead to item
            // 0.
            next = std::clamp(next, 0, std::max(0, n - 1));
            if (n > 0 && next != cur) {
                cb->SetCurSel(next);
                NotifyParent(*cb, CBN_SELCHANGE);
            }
            return true;
        }
        if (!WantsChars(f))
            return false;
        LineEdit& e = edits_[f->GetSafeHwnd()];
        e.text = v.text;
        KeyResult r = EditKey(e, k, std::max(1, ControlCells(v).width - 1), false);
        if (r == KeyResult::Changed) {
            f->SetWindowText(e.text.c_str());
            NotifyParent(*cb, CBN_EDITCHANGE);
        }
        return r != KeyResult::Ignored;
    }
    case CtlKind::Grid: {
        auto* g = static_cast<CGridCtrl*>(f);
        GridCursor& gc = SyncGrid(g);
        // A grid without data cells has nothing to edit or move in, and returning here keeps the
        // lookups below off a cell that does not exist.
        if (gc.rows == 0 || gc.cols == 0)
            return false;
        gc.wheel = false;
        GridColumns cols = LayoutGrid(v);
        int cw = cols.widths[std::min<size_t>(gc.col, cols.widths.size() - 1)];
        std::string cell = g->GetCellText(gc.row + 1, gc.col + 1).str();
        // Noted before GridKey runs, since that call may end the editing and change gc.
        bool enterCommits = gc.editing && k.code == Key::Enter;
        int shown = std::max(1, GridVisibleRows(v));
        GridKeyResult r = GridKey(gc, k, cell, shown, cw);
        // The committed position comes from the result, not from gc, because the same key may
        // already have moved the cursor on.
        if (r.result == KeyResult::Changed)
            g->UserSetCell(r.committedRow + 1, r.committedCol + 1, gc.edit.text.c_str());
        if (enterCommits && r.result == KeyResult::Changed) {
            // The grid says where Enter leads.
            int row = 0, col = 0;
            // Asked after the cell was stored, in the control's one-based numbers, then turned
            // back and held at 0. The view follows: with top 4 and 5 rows shown, a move to row 9
            // sets top to 5.
            g->EnterMoveTarget(gc.row + 1, gc.col + 1, &row, &col);
            gc.row = std::max(0, row - 1);
            gc.col = std::max(0, col - 1);
            if (gc.row < gc.top)
                gc.top = gc.row;
            if (gc.row >= gc.top + shown)
                gc.top = gc.row - shown + 1;
        }
        // passOn lets a key go on to HandleKey even when the grid has acted on it.
        return !r.passOn && r.result != KeyResult::Ignored;
    }
    case CtlKind::RadioButton:
        if (k.code == Key::Up || k.code == Key::Down || k.code == Key::Left ||
            k.code == Key::Right) {
            MoveInRadioGroup(f, k.code == Key::Up || k.code == Key::Left);
            return true;
        }
        [[fallthrough]];
    case CtlKind::CheckBox:
        if (k.code == Key::Char && k.ch == ' ' && !k.alt) {
            static_cast<CButton*>(f)->Click();
            return true;
        }
        return false;
    case CtlKind::PushButton:
        // Enter presses the button that has the focus; it gets here before HandleKey would press
        // the default button.
        if ((k.code == Key::Char && k.ch == ' ' && !k.alt) || k.code == Key::Enter) {
            Press(top, f);
            return true;
        }
        // Arrows move along a row of buttons.
        if (k.code == Key::Left || k.code == Key::Right) {
            MoveFocus(top, k.code == Key::Left);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// A click or a wheel turn at a screen cell of `top`: the control under
// it takes the focus and does what a click on it does.
void TtyBackend::Impl::HandleMouse(CWnd* top, const Key& k) {
    auto it = std::find_if(shown_.begin(), shown_.end(),
                           [&](const Shown& s) { return s.hwnd == top->GetSafeHwnd(); });
    if (it == shown_.end())
        return;
    // Screen cells become cells inside the frame, which is one cell wide: in a window drawn at
    // column 10, a click at column 15 is column 4.
    int col = k.col - it->col - 1, row = k.row - it->row - 1;
    const ControlView* hit = nullptr;
    // There is no early exit, so where controls overlap the last one in the view's order gets the
    // click.
    for (const ControlView& v : it->view.controls) {
        if (!v.visible || v.separator || !IsInteractiveKind(v.kind))
            continue;
        CellRect r = ControlCells(v);
        if (col >= r.col && col < r.right() && row >= r.row && row < r.bottom())
            hit = &v;
    }
    if (!hit)
        return;
    CWnd* c = nullptr;
    // The painted view holds only the id, so the live control is looked up again and must be
    // focusable now, whatever it was when painted.
    for (CWnd* w : Controls(top))
        if (w->GetDlgCtrlID() == hit->id && Focusable(w))
            c = w;
    if (!c)
        return;
    CellRect in = ContentCells(*hit);
    if (k.button != Key::LeftButton) {
        // The wheel scrolls lists and texts without moving the focus.
        int by = k.button == Key::WheelUp ? -3 : 3;
        if (hit->kind == CtlKind::ListBox) {
            auto* lb = static_cast<CListBox*>(c);
            ListState& s = SyncList(lb);
            int n = static_cast<int>(s.selected.size());
            // Keeps the last page full: 20 items in 8 rows allow a top of 12 at most, so 11 + 3
            // ends at 12. A list shorter than its area stays at 0.
            s.top = std::clamp(s.top + by, 0, std::max(0, n - std::max(1, in.height)));
            s.wheel = true;
        } else if (hit->kind == CtlKind::Grid) {
            GridCursor& gc = SyncGrid(static_cast<CGridCtrl*>(c));
            int shown = std::max(1, GridVisibleRows(*hit));
            gc.top = std::clamp(hit->grid.topRow + by, 0, std::max(0, gc.rows - shown));
            gc.wheel = true;
        } else if (hit->kind == CtlKind::Edit && (hit->style & ES_MULTILINE)) {
            TextScroll& s = scrolls_[c->GetSafeHwnd()];
            s.top = std::clamp(s.top + by, 0, std::max(0, s.lines - s.height));
        }
        return;
    }
    CWnd* before = CWnd::GetFocus();
    // A cell being edited elsewhere is stored before the focus leaves it. A click inside the same
    // grid skips this; ClickGridCell commits there.
    if (before != c) {
        CommitGrid(before);
        SetFocusTo(c);
    }
    switch (hit->kind) {
    case CtlKind::PushButton:
        Press(top, c);
        break;
    case CtlKind::RadioButton:
    case CtlKind::CheckBox:
        static_cast<CButton*>(c)->Click();
        break;
    case CtlKind::Edit:
        if (!(hit->style & ES_MULTILINE)) {
            // The caret goes where the click was.
            LineEdit& e = edits_[c->GetSafeHwnd()];
            e.all = false;
            // Counts from the first character on show: with 5 scrolled off to the left, a click
            // two cells into the field puts the caret at 7. Clicks past the text go to its end.
            e.caret = std::clamp(hit->scroll + col - in.col, 0, static_cast<int>(e.text.size()));
        }
        break;
    case CtlKind::ListBox: {
        auto* lb = static_cast<CListBox*>(c);
        ListState& s = SyncList(lb);
        int n = static_cast<int>(s.selected.size());
        int item = hit->scroll + row - in.row;
        // The hit area includes the border, so clicks on it and on empty rows below the last item
        // are dropped here, before item is used as an index.
        if (row < in.row || row >= in.bottom() || item < 0 || item >= n)
            break;
        unsigned style = hit->style;
        s.wheel = false;
        if (!lb->IsMultipleSelection()) {
            s.selected.assign(n, false);
            // The anchor stays put on Shift, so repeated clicks stretch from one place: with
            // anchor 2, a click on 5 selects 2 to 5, and a later one on 1 selects 1 to 2.
            s.selected[item] = true;
        } else if (k.shift && (style & LBS_EXTENDEDSEL)) {
            // From the anchor to the item clicked; Ctrl keeps the rest.
            if (!k.ctrl)
                s.selected.assign(n, false);
            for (int i = std::min(s.anchor, item); i <= std::max(s.anchor, item); ++i)
                s.selected[i] = true;
        } else if (k.ctrl || !(style & LBS_EXTENDEDSEL)) {
            // A list without the extended style toggles on every plain click; an extended one does
            // so only with Ctrl.
            s.selected[item] = !s.selected[item];
            s.anchor = item;
        } else {
            s.selected.assign(n, false);
            s.selected[item] = true;
            s.anchor = item;
        }
        s.caret = item;
        ApplyList(lb, s, style);
        if (lb->IsMultipleSelection())
            lb->SetCaretIndex(item);
        break;
    }
    case CtlKind::Grid:
        ClickGridCell(static_cast<CGridCtrl*>(c), *hit, col - in.col, row - in.row);
        break;
    default:
        break;
    }
}

// A click at (x, y) of a grid's content as it was drawn in `v`: the
// data cell under it becomes current and its text is edited, as
// Insert does. The header row and the row numbers only focus the grid.
void TtyBackend::Impl::ClickGridCell(CGridCtrl* g, const ControlView& v, int x, int y) {
    GridCursor& gc = SyncGrid(g);
    // Content row 0 is the header, so with topRow 3 a click at y = 2 means data row 4.
    int item = v.grid.topRow + y - 1;
    if (y < 1 || y > GridVisibleRows(v) || item >= gc.rows || gc.cols == 0)
        return;
    GridColumns cols = LayoutGrid(v);
    int col = -1;
    for (int k = 0; k < gc.cols && k < static_cast<int>(cols.starts.size()); ++k)
        if (x >= cols.starts[k] - 1 && x < cols.starts[k] + cols.widths[k])
            col = k; // the separator before a cell counts as the cell
    if (col < 0)
        return;
    // Must come before gc.row and gc.col change, as the commit stores to the cell they name, and
    // before the text is read, so that a click on the same cell sees what was just typed.
    CommitGrid(g); // the cell being edited keeps what was typed
    gc.row = item;
    gc.col = col;
    gc.wheel = false;
    std::string text = g->GetCellText(item + 1, col + 1).str();
    gc.original = text;
    gc.editing = true;
    gc.edit.text = text;
    gc.edit.caret = static_cast<int>(text.size());
    gc.edit.scroll = 0;
    EditScrollToCaret(gc.edit, cols.widths[col]);
}

void TtyBackend::Impl::HandleKey(CWnd* top, const Key& k) {
    // Nothing to do here: the loop paints again before it reads the next key.
    if (k.code == Key::Resize)
        return;
    if (k.code == Key::Mouse) {
        if (!tooSmall_)
            HandleMouse(top, k);
        return;
    }
    // A window too large for the screen takes nothing but Esc until the
    // terminal grows.
    if (tooSmall_ && k.code != Key::Escape)
        return;
    CWnd* f = Focus(top);
    if (Controller* c = ControllerOf(top); c && c->OnKey(k, f))
        return;
    // Alt combinations skip the control, so Alt with a letter works as a mnemonic even in a field
    // that takes typing.
    if (f && !k.alt && ControlKey(top, f, k))
        return;
    switch (k.code) {
    case Key::Tab:
        MoveFocus(top, false);
        return;
    case Key::BackTab:
        MoveFocus(top, true);
        return;
    case Key::Enter:
        CommitGrid(f);
        PressDefault(top);
        return;
    case Key::Escape:
        CommitGrid(f);
        // Only a request: the window's own WM_CLOSE handling decides, and a box without a Cancel
        // answer may stay open.
        top->SendMessage(WM_CLOSE);
        return;
    case Key::F1:
        SendHelpRequest(*top);
        return;
    case Key::Char:
        if (k.alt || !f || !WantsChars(f))
            Mnemonic(top, k.ch);
        return;
    default:
        return;
    }
}

// The loop every modal window runs.
void TtyBackend::Impl::Loop(CWnd& w) {
    Track(w);
    while (w.ContinueModal()) {
        ProcessPostedMessages();
        // A posted message may have ended the window, in which case waiting for another key would
        // hold up the caller.
        if (!w.ContinueModal())
            break;
        if (Controller* c = ControllerOf(&w))
            c->AfterAction();
        if (gone_) {
            w.SendMessage(WM_CLOSE);
            // WM_CLOSE gives the window its usual way out; one that refuses it is ended by force,
            // or the loop would never finish without a terminal.
            if (w.ContinueModal())
                w.EndModalLoop(IDCANCEL);
            break;
        }
        Focus(&w);
        Paint(&w, nullptr, true);
        Key k = term_->read(-1);
        // Key::None marks the terminal as lost. Going round once more, instead of leaving, takes
        // the closing path above; gone_ stays set, so outer modal loops end the same way.
        if (k.code == Key::None) {
            gone_ = true;
            continue;
        }
        HandleKey(&w, k);
    }
    // What was under the window shows again, also when the program goes
    // on working before it next waits for the user.
    Paint(nullptr, &w);
}

// Registers c before the loop starts, so that it sees the first key, and removes it afterwards.
// The caller keeps ownership and must keep c alive until this returns.
void TtyBackend::Impl::RunWith(CWnd& w, Controller* c) {
    controllers_[w.GetSafeHwnd()] = c;
    Loop(w);
    controllers_.erase(w.GetSafeHwnd());
}

} // namespace port::ui::tty
