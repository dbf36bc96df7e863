// The terminal backend's view of the window model: what each control shows,
// where each window goes on the screen, how it is painted, and where the
// focus is.
#include "port/ui/tty/ttyimpl.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace port::ui::tty {

ListState& TtyBackend::Impl::SyncList(CListBox* lb) {
    ListState& s = lists_[lb->GetSafeHwnd()];
    int n = std::max(0, lb->GetCount());
    bool multi = lb->IsMultipleSelection();
    s.selected.assign(n, false);
    for (int i = 0; i < n; ++i)
        s.selected[i] = multi ? lb->GetSel(i) > 0 : lb->GetCurSel() == i;
    if (!multi && lb->GetCurSel() >= 0)
        s.caret = lb->GetCurSel();
    s.caret = std::clamp(s.caret, 0, std::max(0, n - 1));
    s.anchor = std::clamp(s.anchor, 0, std::max(0, n - 1));
    return s;
}

GridCursor& TtyBackend::Impl::SyncGrid(CGridCtrl* g) {
    GridCursor& gc = grids_[g->GetSafeHwnd()];
    gc.rows = std::max(0, g->GetRowCount());
    gc.cols = std::max(0, g->GetColCount());
    int row = 0, col = 0;
    if (unsigned request = g->GetCurrentCellRequest(&row, &col); request != gc.request) {
        // The program moved the current cell.
        gc.request = request;
        gc.row = row - 1;
        gc.col = col - 1;
        gc.editing = false;
        gc.wheel = false;
    }
    gc.row = std::clamp(gc.row, 0, std::max(0, gc.rows - 1));
    gc.col = std::clamp(gc.col, 0, std::max(0, gc.cols - 1));
    return gc;
}

ControlView TtyBackend::Impl::ViewOf(CWnd* c) {
    ControlView v;
    v.id = c->GetDlgCtrlID();
    v.kind = KindOf(c);
    v.style = c->GetStyle();
    CRect r = c->GetPlacement();
    v.x = r.left;
    v.y = r.top;
    v.cx = r.Width();
    v.cy = r.Height();
    v.visible = c->IsWindowVisible() != FALSE;
    v.enabled = c->IsWindowEnabled() != FALSE;
    v.focused = CWnd::GetFocus() == c;
    HWND h = c->GetSafeHwnd();
    switch (v.kind) {
    case CtlKind::RadioButton:
    case CtlKind::CheckBox:
        v.text = TextOf(c);
        v.check = static_cast<CButton*>(c)->GetCheck() == BST_CHECKED;
        break;
    case CtlKind::PushButton:
        v.text = TextOf(c);
        v.isDefault = (v.style & BS_DEFPUSHBUTTON) != 0;
        break;
    case CtlKind::Edit:
        v.text = TextOf(c);
        if (v.style & ES_MULTILINE) {
            TextScroll& s = scrolls_[h];
            s.lines = static_cast<int>(EditLines(v).size());
            s.height = ContentCells(v).height;
            s.top = std::clamp(s.top, 0, std::max(0, s.lines - s.height));
            v.scroll = s.top;
        } else {
            LineEdit& e = edits_[h];
            if (e.text != v.text) {
                // Changed by the program: keep the caret where it can be.
                e.text = v.text;
                e.caret = std::min(e.caret, static_cast<int>(e.text.size()));
                e.all = false;
            }
            EditScrollToCaret(e, ContentCells(v).width);
            v.caret = e.caret;
            v.selectAll = e.all && v.focused;
            v.scroll = e.scroll;
        }
        break;
    case CtlKind::ListBox: {
        auto* lb = static_cast<CListBox*>(c);
        ListState& s = SyncList(lb);
        int n = static_cast<int>(s.selected.size());
        for (int i = 0; i < n; ++i) {
            CString t;
            lb->GetText(i, t);
            v.items.push_back(t.str());
        }
        v.selected = s.selected;
        v.curSel = s.caret;
        v.left = s.left;
        if (s.wheel)
            s.top = std::clamp(s.top, 0, std::max(0, n - std::max(1, ContentCells(v).height)));
        else
            ListScrollToCaret(s, std::max(1, ContentCells(v).height));
        v.scroll = s.top;
        break;
    }
    case CtlKind::ComboBox: {
        auto* cb = static_cast<CComboBox*>(c);
        for (int i = 0, n = cb->GetCount(); i < n; ++i) {
            CString t;
            cb->GetLBText(i, t);
            v.items.push_back(t.str());
        }
        v.curSel = cb->GetCurSel();
        v.text = TextOf(c);
        LineEdit& e = edits_[h];
        if (e.text != v.text) {
            e.text = v.text;
            e.caret = static_cast<int>(e.text.size());
        }
        EditScrollToCaret(e, std::max(1, ControlCells(v).width - 1));
        v.caret = e.caret;
        v.scroll = e.scroll;
        break;
    }
    case CtlKind::Grid: {
        auto* g = static_cast<CGridCtrl*>(c);
        GridCursor& gc = SyncGrid(g);
        GridView& gv = v.grid;
        gv.rows = gc.rows;
        gv.cols = gc.cols;
        for (int col = 1; col <= gv.cols; ++col)
            gv.headers.push_back(g->GetHeaderText(0, col).str());
        for (int row = 1; row <= gv.rows; ++row) {
            gv.rowHeaders.push_back(g->GetHeaderText(row, 0).str());
            for (int col = 1; col <= gv.cols; ++col)
                gv.cells.push_back(g->GetCellText(row, col).str());
        }
        int shown = std::max(1, GridVisibleRows(v));
        if (gc.wheel) {
            gc.top = std::clamp(gc.top, 0, std::max(0, gc.rows - shown));
        } else {
            if (gc.row >= gc.top + shown)
                gc.top = gc.row - shown + 1;
            if (gc.row < gc.top)
                gc.top = gc.row;
        }
        gv.curRow = gc.row;
        gv.curCol = gc.col;
        gv.topRow = gc.top;
        gv.editing = gc.editing;
        gv.editCaret = gc.edit.caret;
        gv.floatCells = g->GetFloatCells() != FALSE;
        if (gc.editing && gc.rows > 0 && gc.cols > 0)
            gv.cells[gc.row * gc.cols + gc.col] = gc.edit.text;
        break;
    }
    default:
        v.text = TextOf(c);
        break;
    }
    return v;
}

// A sheet as its active page, drawn in the sheet's page area, and the
// sheet's own buttons; `order` receives the control behind each view
// entry, the page's first.
void TtyBackend::Impl::SheetParts(CPropertySheet* sheet, DialogView* pageOut,
                                  std::vector<SheetButton>* buttonsOut, std::vector<CWnd*>* order) {
    CWnd* top = sheet;
    order->clear();
    {
        DialogView& page = *pageOut;
        page = DialogView{};
        CPropertyPage* active = sheet->GetActivePage();
        CSize area = sheet->GetPageAreaSize();
        page.cx = area.cx;
        page.cy = area.cy;
        if (active && active->GetSafeHwnd()) {
            page.caption = active->GetCaption().str();
            CRect rc;
            active->GetClientRect(&rc);
            page.cx = std::max<int>(page.cx, rc.Width());
            page.cy = std::max<int>(page.cy, rc.Height());
            for (CWnd* c : active->GetChildren())
                if (IsControl(c)) {
                    page.controls.push_back(ViewOf(c));
                    order->push_back(c);
                }
        }
        if (page.caption.empty())
            page.caption = TextOf(top);
        // The sheet's own buttons as the sheet has them.
        std::vector<SheetButton>& buttons = *buttonsOut;
        buttons.clear();
        CWnd* focus = CWnd::GetFocus();
        int defId = DefaultButtonId(top);
        for (CWnd* b : top->GetChildren()) {
            if (!IsControl(b) || KindOf(b) != CtlKind::PushButton || !b->IsWindowVisible())
                continue;
            SheetButton sb;
            sb.id = b->GetDlgCtrlID();
            sb.text = TextOf(b);
            sb.enabled = b->IsWindowEnabled() != FALSE;
            sb.focused = focus == b;
            sb.isDefault = sb.id == defId;
            buttons.push_back(sb);
            order->push_back(b);
        }
    }
}

// The whole window as one dialog view; `order` receives the control
// behind each view entry.
DialogView TtyBackend::Impl::ViewOfTop(CWnd* top, std::vector<CWnd*>* order) {
    order->clear();
    if (top->GetWindowRole() == WindowRole::Sheet) {
        DialogView page;
        std::vector<SheetButton> buttons;
        SheetParts(static_cast<CPropertySheet*>(top), &page, &buttons, order);
        return WizardSheetView(page, buttons);
    }
    DialogView d;
    d.caption = TextOf(top);
    CRect rc;
    top->GetClientRect(&rc);
    d.cx = rc.Width();
    d.cy = rc.Height();
    int defId = DefaultButtonId(top);
    for (CWnd* c : top->GetChildren())
        if (IsControl(c)) {
            d.controls.push_back(ViewOf(c));
            order->push_back(c);
            ControlView& v = d.controls.back();
            if (v.kind == CtlKind::PushButton && v.id == defId)
                v.isDefault = true;
        }
    return d;
}

// The window `top` fitted into a screen of cols x rows.
FittedDialog TtyBackend::Impl::FitTop(CWnd* top, int cols, int rows) {
    std::vector<CWnd*> order;
    FittedDialog fit;
    if (top->GetWindowRole() == WindowRole::Sheet) {
        DialogView page;
        std::vector<SheetButton> buttons;
        SheetParts(static_cast<CPropertySheet*>(top), &page, &buttons, &order);
        fit = FitSheet(page, buttons, cols, rows);
    } else {
        fit = FitDialog(ViewOfTop(top, &order), cols, rows);
    }
    fit.view.noDim = !term_->canDim();
    return fit;
}

// Paints every visible top-level window, `input` on top, `closing`
// (a window whose loop just ended) left out.
void TtyBackend::Impl::Paint(CWnd* input, CWnd* closing, bool waitingForUser) {
    if (gone_)
        return;
    int cols = std::max(1, term_->cols()), rows = std::max(1, term_->rows());
    if (screen_.cols() != cols || screen_.rows() != rows)
        screen_.resize(cols, rows);
    screen_.clear();
    tops_.erase(std::remove_if(tops_.begin(), tops_.end(),
                               [](HWND h) { return CWnd::FromHandle(h) == nullptr; }),
                tops_.end());
    // The window taking input goes on top of the others.
    std::vector<CWnd*> order;
    for (HWND h : tops_) {
        CWnd* w = CWnd::FromHandle(h);
        if (w && w != input && w != closing && w->IsWindowVisible())
            order.push_back(w);
    }
    if (input && input != closing && input->GetSafeHwnd() && input->IsWindowVisible())
        order.push_back(input);
    int curCol = -1, curRow = -1;
    tooSmall_ = false;
    shown_.clear();
    int area = WindowArea(rows);
    for (CWnd* w : order) {
        FittedDialog fit = FitTop(w, cols, area);
        if (!fit.fits) {
            // Nothing of it would be usable: say what size it needs.
            if (w == input) {
                screen_.clear();
                RenderTooSmall(screen_, fit.needCols, fit.needRows + (rows - area));
                tooSmall_ = true;
                term_->show(screen_, -1, -1);
                return;
            }
            continue;
        }
        const DialogView& view = fit.view;
        CharGrid win(WindowCols(view), WindowRows(view));
        RenderResult res = RenderDialog(win, view, 0, 0);
        // Where the focus is, in the window's cells.
        int fc = -1, fr = -1;
        for (const ControlView& v : view.controls)
            if (v.focused) {
                CellRect r = ControlCells(v);
                fc = r.col + 1;
                fr = r.row + 1;
            }
        if (res.cursorCol >= 0)
            fc = res.cursorCol, fr = res.cursorRow;
        Viewport& vp = viewports_[w->GetSafeHwnd()];
        if (auto pin = pinned_.find(w->GetSafeHwnd());
            pin != pinned_.end() && win.cols() <= cols && win.rows() <= area) {
            vp.col = std::clamp(pin->second.first, 0, cols - win.cols());
            vp.row = std::clamp(pin->second.second, 0, area - win.rows());
        } else {
            Place(vp.col, win.cols(), cols, fc);
            Place(vp.row, win.rows(), area, fr);
        }
        Blit(win, vp.col, vp.row);
        shown_.push_back({w->GetSafeHwnd(), vp.col, vp.row, view});
        if (IsBusyWindow(w) && win.rows() >= 4) {
            // A spinner under the text: a step on at each repaint.
            static const char kSpin[] = {'|', '/', '-', '\\'};
            screen_.put(vp.col + win.cols() / 2, vp.row + win.rows() - 2,
                        static_cast<unsigned char>(kSpin[spin_++ % 4]), kAttrBold);
        }
        if (w == input && res.cursorCol >= 0) {
            curCol = res.cursorCol + vp.col;
            curRow = res.cursorRow + vp.row;
        }
    }
    if (waitCount_ > 0 && !waitingForUser)
        screen_.text(std::max(0, cols - 17), rows - 1, " Please wait... ", kAttrReverse);
    else if (waitingForUser)
        KeyHints(cols, rows);
    term_->show(screen_, curCol, curRow);
}

// The keys, on the bottom line, which windows leave free.
void TtyBackend::Impl::KeyHints(int cols, int rows) {
    static const char kHints[] = " Tab/Shift+Tab: move   Enter: press   Esc: close   "
                                 "F1: help   Alt+letter: jump";
    int y = rows - 1;
    if (y == 0)
        return;
    screen_.fill({0, y, cols, 1}, U' ', kAttrHint);
    screen_.text(0, y, kHints, kAttrHint, cols);
}

// A window that shows the program at work: a modeless dialog with no
// system menu and no push button.
bool TtyBackend::Impl::IsBusyWindow(CWnd* w) {
    auto* d = dynamic_cast<CDialog*>(w);
    if (!d || d->IsModal() || w->GetWindowRole() != WindowRole::Dialog ||
        (w->GetStyle() & WS_SYSMENU))
        return false;
    for (CWnd* c : w->GetChildren())
        if (IsControl(c) && KindOf(c) == CtlKind::PushButton)
            return false;
    return true;
}

// Puts a window of `size` cells on a screen of `avail`: centred when it
// fits, else scrolled as little as needed to show cell `focus` (-1:
// none).
void TtyBackend::Impl::Place(int& pos, int size, int avail, int focus) {
    if (size <= avail) {
        pos = (avail - size) / 2;
        return;
    }
    // At first the top left shows (where the caption and the first
    // fields are); a window without focus shows its middle.
    if (pos == INT_MIN || pos > 0 || pos < avail - size)
        pos = focus >= 0 ? 0 : (avail - size) / 2;
    if (focus >= 0) {
        if (focus + pos < 0)
            pos = -focus;
        if (focus + pos >= avail)
            pos = avail - 1 - focus;
    }
    pos = std::clamp(pos, avail - size, 0);
}

void TtyBackend::Impl::Blit(const CharGrid& win, int col, int row) {
    for (int y = 0; y < win.rows(); ++y)
        for (int x = 0; x < win.cols(); ++x) {
            const Cell& c = win.at(x, y);
            screen_.put(col + x, row + y, c.ch, c.attr | kAttrWindow);
        }
}

bool TtyBackend::Impl::Focusable(CWnd* c) {
    return c && c->GetSafeHwnd() && IsControl(c) && IsInteractiveKind(KindOf(c)) &&
           c->IsWindowVisible() && c->IsWindowEnabled();
}

// The focused control of `top`, giving the focus to its first tab stop
// when it has none.
CWnd* TtyBackend::Impl::Focus(CWnd* top) {
    std::vector<CWnd*> all = Controls(top);
    CWnd* f = CWnd::GetFocus();
    if (Focusable(f) && std::find(all.begin(), all.end(), f) != all.end())
        return f;
    std::vector<CWnd*> stops = TabStops(top);
    if (stops.empty())
        return nullptr;
    stops.front()->SetFocus();
    return stops.front();
}

void TtyBackend::Impl::SetFocusTo(CWnd* c) {
    c->SetFocus();
    if (KindOf(c) == CtlKind::Edit) {
        LineEdit& e = edits_[c->GetSafeHwnd()];
        e.text = TextOf(c);
        e.caret = static_cast<int>(e.text.size());
        e.all = true; // typing replaces what the field holds
    }
}

void TtyBackend::Impl::MoveFocus(CWnd* top, bool back) {
    CWnd* f = Focus(top);
    CWnd* to = NextTabStop(top, f, back);
    if (!to)
        return;
    CommitGrid(f);
    SetFocusTo(to);
}

void TtyBackend::Impl::Track(CWnd& w) {
    HWND h = w.GetSafeHwnd();
    if (h && std::find(tops_.begin(), tops_.end(), h) == tops_.end()) {
        tops_.push_back(h);
        if (pinNext_.first != INT_MIN) {
            pinned_[h] = pinNext_;
            pinNext_ = {INT_MIN, INT_MIN};
        }
    }
}

// Makes room of at least minCols x minRows cells beside the window last
// drawn on top (*owner), else under it, in the screen's window area:
// the window moves to the screen's left (top) edge and the room is the
// rest of the screen's width (height). False when the screen has no
// such room.
bool TtyBackend::Impl::MakeRoomBeside(int minCols, int minRows, CellRect* room, HWND* owner) {
    if (shown_.empty())
        return false;
    const Shown& s = shown_.back();
    int cols = term_->cols(), rows = WindowArea(term_->rows());
    int w = WindowCols(s.view), h = WindowRows(s.view);
    if (w > cols || h > rows)
        return false;
    if (cols - w >= minCols && rows >= minRows) {
        pinned_[s.hwnd] = {0, (rows - h) / 2};
        *room = {w, 0, cols - w, rows};
    } else if (rows - h >= minRows && cols >= minCols) {
        pinned_[s.hwnd] = {(cols - w) / 2, 0};
        *room = {0, h, cols, rows - h};
    } else {
        return false;
    }
    *owner = s.hwnd;
    return true;
}

void TtyBackend::Impl::Forget(CWnd& w) {
    HWND h = w.GetSafeHwnd();
    std::erase(tops_, h);
    edits_.erase(h);
    lists_.erase(h);
    scrolls_.erase(h);
    grids_.erase(h);
    viewports_.erase(h);
    pinned_.erase(h);
    controllers_.erase(h);
}

} // namespace port::ui::tty
