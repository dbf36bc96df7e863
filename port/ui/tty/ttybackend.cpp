#include "port/ui/tty/ttybackend.h"

#include "port/os.h"
#include "port/ui/controls.h"
#include "port/ui/dialog.h"
#include "port/ui/filedlg.h"
#include "port/ui/msgbox.h"
#include "port/ui/navigation.h"
#include "port/ui/propsheet.h"
#include "port/ui/tty/layout.h"
#include "port/ui/tty/render.h"
#include "port/ui/tty/screen.h"
#include "port/ui/tty/widgets.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <utility>
#include <vector>

namespace port::ui::tty {
namespace {

std::string TextOf(const CWnd* w) {
    CString s;
    w->GetWindowText(s);
    return s.str();
}

bool IsControl(const CWnd* w) {
    return w && w->GetWindowRole() == WindowRole::Control;
}
CtlKind KindOf(const CWnd* w) {
    return w->GetControlKind();
}

// Controls that take plain letters themselves; elsewhere a letter works as
// the mnemonic key.
bool WantsChars(const CWnd* w) {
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

} // namespace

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

    // ---- reading the model ----

    // The controls the user moves between in `top`, in tab order.
    std::vector<CWnd*> Controls(CWnd* top) const { return DialogControls(top); }

    ListState& SyncList(CListBox* lb) {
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

    GridCursor& SyncGrid(CGridCtrl* g) {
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

    ControlView ViewOf(CWnd* c) {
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
    void SheetParts(CPropertySheet* sheet, DialogView* pageOut,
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
    DialogView ViewOfTop(CWnd* top, std::vector<CWnd*>* order) {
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
    FittedDialog FitTop(CWnd* top, int cols, int rows) {
        std::vector<CWnd*> order;
        if (top->GetWindowRole() == WindowRole::Sheet) {
            DialogView page;
            std::vector<SheetButton> buttons;
            SheetParts(static_cast<CPropertySheet*>(top), &page, &buttons, &order);
            return FitSheet(page, buttons, cols, rows);
        }
        return FitDialog(ViewOfTop(top, &order), cols, rows);
    }

    // The rows windows may take: the bottom line keeps the key hints.
    static int WindowArea(int rows) { return rows > 1 ? rows - 1 : rows; }

    // ---- painting ----

    // Paints every visible top-level window, `input` on top, `closing`
    // (a window whose loop just ended) left out.
    void Paint(CWnd* input, CWnd* closing = nullptr, bool waitingForUser = false) {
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
    void KeyHints(int cols, int rows) {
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
    static bool IsBusyWindow(CWnd* w) {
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
    static void Place(int& pos, int size, int avail, int focus) {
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

    void Blit(const CharGrid& win, int col, int row) {
        for (int y = 0; y < win.rows(); ++y)
            for (int x = 0; x < win.cols(); ++x) {
                const Cell& c = win.at(x, y);
                screen_.put(col + x, row + y, c.ch, c.attr | kAttrWindow);
            }
    }

    // ---- focus ----

    static bool Focusable(CWnd* c) {
        return c && c->GetSafeHwnd() && IsControl(c) && IsInteractiveKind(KindOf(c)) &&
               c->IsWindowVisible() && c->IsWindowEnabled();
    }

    std::vector<CWnd*> TabStops(CWnd* top) const { return port::ui::TabStops(top); }

    // The focused control of `top`, giving the focus to its first tab stop
    // when it has none.
    CWnd* Focus(CWnd* top) {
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

    void SetFocusTo(CWnd* c) {
        c->SetFocus();
        if (KindOf(c) == CtlKind::Edit) {
            LineEdit& e = edits_[c->GetSafeHwnd()];
            e.text = TextOf(c);
            e.caret = static_cast<int>(e.text.size());
            e.all = true; // typing replaces what the field holds
        }
    }

    void MoveFocus(CWnd* top, bool back) {
        CWnd* f = Focus(top);
        CWnd* to = NextTabStop(top, f, back);
        if (!to)
            return;
        CommitGrid(f);
        SetFocusTo(to);
    }

    // ---- actions ----

    Controller* ControllerOf(CWnd* top) {
        auto it = controllers_.find(top->GetSafeHwnd());
        return it == controllers_.end() ? nullptr : it->second;
    }

    void Press(CWnd* /*top*/, CWnd* button) {
        if (!button || !button->IsWindowEnabled() || !button->IsWindowVisible())
            return;
        static_cast<CButton*>(button)->Click();
    }

    void PressDefault(CWnd* top) { PressDefaultButton(top); }

    // A mnemonic letter (the model's rule). True when a control took it.
    bool Mnemonic(CWnd* top, char letter) {
        CWnd* focus = CWnd::GetFocus();
        CommitGrid(focus);
        bool taken = PressMnemonic(top, letter);
        CWnd* now = CWnd::GetFocus();
        if (taken && now != focus && now && KindOf(now) == CtlKind::Edit) {
            LineEdit& e = edits_[now->GetSafeHwnd()];
            e.text = TextOf(now);
            e.caret = static_cast<int>(e.text.size());
        }
        return taken;
    }

    // Ends a grid's in-cell editing and stores the text.
    void CommitGrid(CWnd* c) {
        if (!c || !c->GetSafeHwnd() || !IsControl(c) || KindOf(c) != CtlKind::Grid)
            return;
        auto it = grids_.find(c->GetSafeHwnd());
        if (it == grids_.end() || !it->second.editing)
            return;
        GridCursor& gc = it->second;
        gc.editing = false;
        static_cast<CGridCtrl*>(c)->UserSetCell(gc.row + 1, gc.col + 1, gc.edit.text.c_str());
    }

    void ApplyList(CListBox* lb, const ListState& s, unsigned style) {
        if (lb->IsMultipleSelection()) {
            for (int i = 0; i < static_cast<int>(s.selected.size()); ++i)
                if ((lb->GetSel(i) > 0) != s.selected[i])
                    lb->SetSel(i, s.selected[i] ? TRUE : FALSE);
            lb->SetCaretIndex(s.caret);
        } else {
            lb->SetCurSel(s.caret);
        }
        if (style & LBS_NOTIFY)
            NotifyParent(*lb, LBN_SELCHANGE);
    }

    bool ListLetter(CListBox* lb, ListState& s, const ControlView& v, char ch, ListMode mode) {
        int n = static_cast<int>(v.items.size());
        for (int step = 1; step <= n; ++step) {
            int i = (s.caret + step) % n;
            if (v.items[i].empty() || std::tolower(static_cast<unsigned char>(v.items[i][0])) !=
                                          std::tolower(static_cast<unsigned char>(ch)))
                continue;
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
        return true;
    }

    // Keys the focused control takes itself. True when taken.
    bool ControlKey(CWnd* top, CWnd* f, const Key& k) {
        ControlView v = ViewOf(f);
        switch (v.kind) {
        case CtlKind::Edit: {
            bool readOnly = (v.style & ES_READONLY) != 0;
            if (v.style & ES_MULTILINE) {
                TextScroll& s = scrolls_[f->GetSafeHwnd()];
                return ScrollKey(s, k) != KeyResult::Ignored;
            }
            LineEdit& e = edits_[f->GetSafeHwnd()];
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
            if (k.code == Key::Up || k.code == Key::Down || k.code == Key::Home ||
                k.code == Key::End) {
                int next = k.code == Key::Up     ? cur - 1
                           : k.code == Key::Down ? cur + 1
                           : k.code == Key::Home ? 0
                                                 : n - 1;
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
            if (gc.rows == 0 || gc.cols == 0)
                return false;
            gc.wheel = false;
            GridColumns cols = LayoutGrid(v);
            int cw = cols.widths[std::min<size_t>(gc.col, cols.widths.size() - 1)];
            std::string cell = g->GetCellText(gc.row + 1, gc.col + 1).str();
            bool enterCommits = gc.editing && k.code == Key::Enter;
            int shown = std::max(1, GridVisibleRows(v));
            GridKeyResult r = GridKey(gc, k, cell, shown, cw);
            if (r.result == KeyResult::Changed)
                g->UserSetCell(r.committedRow + 1, r.committedCol + 1, gc.edit.text.c_str());
            if (enterCommits && r.result == KeyResult::Changed) {
                // The grid says where Enter leads.
                int row = 0, col = 0;
                g->EnterMoveTarget(gc.row + 1, gc.col + 1, &row, &col);
                gc.row = std::max(0, row - 1);
                gc.col = std::max(0, col - 1);
                if (gc.row < gc.top)
                    gc.top = gc.row;
                if (gc.row >= gc.top + shown)
                    gc.top = gc.row - shown + 1;
            }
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
    void HandleMouse(CWnd* top, const Key& k) {
        auto it = std::find_if(shown_.begin(), shown_.end(),
                               [&](const Shown& s) { return s.hwnd == top->GetSafeHwnd(); });
        if (it == shown_.end())
            return;
        int col = k.col - it->col - 1, row = k.row - it->row - 1;
        const ControlView* hit = nullptr;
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
                e.caret =
                    std::clamp(hit->scroll + col - in.col, 0, static_cast<int>(e.text.size()));
            }
            break;
        case CtlKind::ListBox: {
            auto* lb = static_cast<CListBox*>(c);
            ListState& s = SyncList(lb);
            int n = static_cast<int>(s.selected.size());
            int item = hit->scroll + row - in.row;
            if (row < in.row || row >= in.bottom() || item < 0 || item >= n)
                break;
            unsigned style = hit->style;
            s.wheel = false;
            if (!lb->IsMultipleSelection()) {
                s.selected.assign(n, false);
                s.selected[item] = true;
            } else if (k.shift && (style & LBS_EXTENDEDSEL)) {
                // From the anchor to the item clicked; Ctrl keeps the rest.
                if (!k.ctrl)
                    s.selected.assign(n, false);
                for (int i = std::min(s.anchor, item); i <= std::max(s.anchor, item); ++i)
                    s.selected[i] = true;
            } else if (k.ctrl || !(style & LBS_EXTENDEDSEL)) {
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
    void ClickGridCell(CGridCtrl* g, const ControlView& v, int x, int y) {
        GridCursor& gc = SyncGrid(g);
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

    void HandleKey(CWnd* top, const Key& k) {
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
    void Loop(CWnd& w) {
        Track(w);
        while (w.ContinueModal()) {
            ProcessPostedMessages();
            if (!w.ContinueModal())
                break;
            if (Controller* c = ControllerOf(&w))
                c->AfterAction();
            if (gone_) {
                w.SendMessage(WM_CLOSE);
                if (w.ContinueModal())
                    w.EndModalLoop(IDCANCEL);
                break;
            }
            Focus(&w);
            Paint(&w, nullptr, true);
            Key k = term_->read(-1);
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

    void RunWith(CWnd& w, Controller* c) {
        controllers_[w.GetSafeHwnd()] = c;
        Loop(w);
        controllers_.erase(w.GetSafeHwnd());
    }

    void Track(CWnd& w) {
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
    bool MakeRoomBeside(int minCols, int minRows, CellRect* room, HWND* owner) {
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

    void Forget(CWnd& w) {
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
};

// ---- dialogs the backend makes itself ----------------------------------------

namespace {

DlgItemTemplate Item(int id, CtlKind kind, unsigned style, std::string text, int col, int row,
                     int width, int height = 1) {
    DlgItemTemplate t;
    t.id = id;
    t.kind = kind;
    t.style = style | WS_VISIBLE;
    t.text = std::move(text);
    t.x = col * kDuPerCol;
    t.y = row * kDuPerRow;
    t.cx = width * kDuPerCol;
    t.cy = height * kDuPerRow;
    return t;
}

DlgTemplate Template(std::string caption, int cols, int rows) {
    DlgTemplate t;
    t.caption = std::move(caption);
    t.cx = cols * kDuPerCol;
    t.cy = rows * kDuPerRow;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    return t;
}

// A message box: the icon as a word, the text, a row of buttons. Each
// button ends it with its id; Esc answers Cancel where there is one, OK
// where OK is the only button, and nothing otherwise.
class BoxDialog : public CDialog {
public:
    BoxDialog(const MessageBoxRequest& r, int screenCols) {
        static const char* const icons[] = {"", "Error", "Warning", "Information", "Question"};
        std::string icon = icons[static_cast<int>(r.icon)];
        switch (r.buttons) {
        case MessageBoxButtons::Ok:
            buttons_ = {{IDOK, "OK"}};
            break;
        case MessageBoxButtons::OkCancel:
            buttons_ = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
            break;
        case MessageBoxButtons::AbortRetryIgnore:
            buttons_ = {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
            break;
        case MessageBoxButtons::YesNoCancel:
            buttons_ = {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
            break;
        case MessageBoxButtons::YesNo:
            buttons_ = {{IDYES, "&Yes"}, {IDNO, "&No"}};
            break;
        case MessageBoxButtons::RetryCancel:
            buttons_ = {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
            break;
        }
        default_ = r.defaultAnswer;
        constexpr int kButtonW = 12, kGap = 2;
        int iconW = icon.empty() ? 0 : static_cast<int>(icon.size()) + 2;
        int buttonsW = static_cast<int>(buttons_.size()) * (kButtonW + kGap) - kGap;
        int maxText = std::clamp(screenCols - 8 - iconW, 20, 64);
        int longest = 0;
        for (const auto& l : SplitLines(r.text))
            longest = std::max(longest, static_cast<int>(l.size()));
        int textW = std::clamp(longest, std::max(1, buttonsW - iconW), maxText);
        int lines = static_cast<int>(WrapText(r.text, textW).size());
        int width = std::max(iconW + textW, buttonsW) + 4;
        int rows = lines + 4;
        DlgTemplate t = Template(r.caption, width, rows);
        if (iconW)
            t.items.push_back(Item(-1, CtlKind::Static, kSsNoPrefix, icon, 2, 1, iconW - 1));
        t.items.push_back(
            Item(0xffff, CtlKind::Static, kSsNoPrefix, r.text, 2 + iconW, 1, textW, lines));
        int x = (width - buttonsW) / 2;
        for (const auto& [id, text] : buttons_) {
            t.items.push_back(
                Item(id, CtlKind::PushButton, WS_TABSTOP, text, x, rows - 2, kButtonW));
            x += kButtonW + kGap;
        }
        InitModalIndirect(t);
    }

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetDefID(default_);
        if (CWnd* b = GetDlgItem(default_))
            b->SetFocus();
        return FALSE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        int id = LOWORD(wParam);
        for (const auto& b : buttons_)
            if (b.first == id)
                EndDialog(id);
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_CLOSE)
            return CDialog::WindowProc(message, wParam, lParam);
        int answer = 0;
        for (const auto& b : buttons_)
            if (b.first == IDCANCEL)
                answer = IDCANCEL;
        if (!answer && buttons_.size() == 1)
            answer = buttons_.front().first;
        if (answer)
            EndDialog(answer);
        return 0;
    }

private:
    std::vector<std::pair<int, std::string>> buttons_;
    int default_ = IDOK;
};

// A scrollable text with a Close button: help topics and log files.
class TextDialog : public CDialog {
public:
    // A window of width x rows cells (frame included) at most.
    TextDialog(const std::string& caption, const std::string& text, int screenCols, int screenRows)
        : text_(text) {
        int width = std::clamp(screenCols - 4, 30, 96);
        int rows = std::clamp(screenRows - 4, 8, 40);
        Build(caption, width, rows);
    }
    TextDialog(const std::string& caption, const std::string& text, const CellRect& room)
        : text_(text) {
        Build(caption, std::min(room.width, 96) - 2, std::min(room.height, 40) - 2);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetDlgItemText(100, text_.c_str());
        if (CWnd* e = GetDlgItem(100))
            e->SetFocus();
        return FALSE;
    }

private:
    void Build(const std::string& caption, int width, int rows) {
        DlgTemplate t = Template(caption, width, rows);
        t.items.push_back(Item(100, CtlKind::Edit,
                               ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, "",
                               1, 0, width - 2, rows - 1));
        t.items.push_back(
            Item(IDOK, CtlKind::PushButton, WS_TABSTOP, "&Close", width - 14, rows - 1, 12));
        InitModalIndirect(t);
    }

    std::string text_;
};

// The directory chooser: the folder being looked at, its subfolders, and
// OK / Cancel. Enter on a subfolder opens it; OK takes the path in the
// field, which must name a directory.
class DirDialog : public CDialog {
public:
    enum { kPath = 1152, kFolders = 1121 };
    DirDialog(const DirectoryRequest& r, int screenCols, int screenRows) {
        int width = std::clamp(screenCols - 6, 40, 72);
        int rows = std::clamp(screenRows - 4, 10, 22);
        DlgTemplate t = Template(r.title.empty() ? "Choose Directory" : r.title, width, rows);
        t.items.push_back(Item(-1, CtlKind::Static, 0, "&Folder:", 2, 1, 8));
        t.items.push_back(Item(kPath, CtlKind::Edit, WS_TABSTOP | ES_AUTOHSCROLL | WS_BORDER, "",
                               11, 1, width - 13));
        t.items.push_back(Item(-1, CtlKind::Static, 0, "&Subfolders:", 2, 3, 12));
        t.items.push_back(Item(kFolders, CtlKind::ListBox,
                               WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, "", 2, 4,
                               width - 4, rows - 7));
        t.items.push_back(Item(IDOK, CtlKind::PushButton, WS_TABSTOP | BS_DEFPUSHBUTTON, "OK",
                               width - 28, rows - 2, 12));
        t.items.push_back(
            Item(IDCANCEL, CtlKind::PushButton, WS_TABSTOP, "Cancel", width - 14, rows - 2, 12));
        InitModalIndirect(t);
        std::string dir = r.initialDir;
        if (!dir.empty())
            dir = port::path::ExpandTypedPath(dir);
        if (dir.empty() || !port::IsDirectory(dir))
            if (port::GetCurrentDirectory(&dir))
                dir.clear(); // no working directory either: "." below
        folder_ = NormalizeFolder(dir.empty() ? "." : dir);
    }

    const std::string& chosen() const { return chosen_; }

    void Open(const std::string& name) {
        folder_ = name == ".." ? NormalizeFolder(port::path::ParentPath(folder_))
                               : NormalizeFolder(port::path::Join(folder_, name));
        if (folder_.empty() || folder_ == ".")
            folder_ = "/";
        Fill();
    }

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        Fill();
        if (CWnd* l = GetDlgItem(kFolders))
            l->SetFocus();
        return FALSE;
    }

    void OnOK() override {
        CString typed;
        GetDlgItemText(kPath, typed);
        std::string p = ResolvePath(folder_, typed.str());
        if (p.empty())
            return;
        if (!port::IsDirectory(p)) {
            std::string text = "The folder \"" + p + "\" does not exist.";
            AfxMessageBox(text.c_str(), UINT(MB_OK) | UINT(MB_ICONWARNING));
            return;
        }
        chosen_ = p;
        EndDialog(IDOK);
    }

private:
    void Fill() {
        SetDlgItemText(kPath, folder_.c_str());
        auto* list = static_cast<CListBox*>(GetDlgItem(kFolders));
        if (!list)
            return;
        list->ResetContent();
        if (folder_ != "/")
            list->AddString("..");
        for (const auto& d : ListFolder(folder_, "", false).folders)
            list->AddString(d.c_str());
        if (list->GetCount() > 0)
            list->SetCurSel(0);
    }

    std::string folder_;
    std::string chosen_;
};

class DirController : public Controller {
public:
    explicit DirController(DirDialog& d) : d_(d) {}
    bool OnKey(const Key& k, CWnd* focus) override {
        if (k.code != Key::Enter || !focus || focus->GetDlgCtrlID() != DirDialog::kFolders)
            return false;
        auto* list = static_cast<CListBox*>(focus);
        int i = list->GetCurSel();
        if (i >= 0) {
            CString name;
            list->GetText(i, name);
            d_.Open(name.str());
        }
        return true;
    }

private:
    DirDialog& d_;
};

} // namespace

// ---- the backend --------------------------------------------------------------

TtyBackend::TtyBackend(Terminal* terminal) : impl_(std::make_unique<Impl>(terminal)) {}
TtyBackend::~TtyBackend() = default;

void TtyBackend::RunDialog(CDialog& dialog) {
    if (auto* dir = dynamic_cast<DirDialog*>(&dialog)) {
        DirController c(*dir);
        impl_->RunWith(dialog, &c);
        return;
    }
    impl_->Loop(dialog);
}

void TtyBackend::RunPropertySheet(CPropertySheet& sheet) {
    impl_->Loop(sheet);
}

void TtyBackend::RunFileDialog(CFileDialog& dialog) {
    impl_->Loop(dialog);
}

int TtyBackend::ShowMessageBox(const MessageBoxRequest& request) {
    if (impl_->gone_)
        return DefaultMessageBoxAnswer(request.type);
    BoxDialog box(request, impl_->term_->cols());
    INT_PTR r = box.DoModal();
    return r > 0 ? static_cast<int>(r) : DefaultMessageBoxAnswer(request.type);
}

bool TtyBackend::ChooseDirectory(const DirectoryRequest& request, std::string* path) {
    if (impl_->gone_)
        return false;
    DirDialog d(request, impl_->term_->cols(), impl_->term_->rows());
    if (d.DoModal() != IDOK)
        return false;
    *path = d.chosen();
    return true;
}

bool TtyBackend::ShowHelpTopic(const std::string& book, const std::string& tag,
                               const std::string& title, const std::string& text) {
    if (impl_->gone_)
        return false;
    std::string body =
        text.empty() ? "There is no text for topic " + tag + " of " + book + "." : text;
    std::string caption = title.empty() ? "Help" : "Help - " + title;
    // Beside the window it helps with (or under it) where the screen has
    // room for a help window of 40 x 10 cells there; over it only where not.
    CellRect room;
    HWND owner = nullptr;
    if (impl_->MakeRoomBeside(40, 10, &room, &owner)) {
        TextDialog d(caption, body, room);
        impl_->pinNext_ = {room.col, room.row};
        d.DoModal();
        impl_->pinned_.erase(owner); // back in the middle
        return true;
    }
    TextDialog d(caption, body, impl_->term_->cols(), impl_->term_->rows());
    d.DoModal();
    return true;
}

bool TtyBackend::ViewTextFile(const std::string& path, const std::string& title) {
    if (impl_->gone_)
        return false;
    std::string text;
    if (port::ReadWholeFile(path, &text))
        return false;
    TextDialog d(title.empty() ? path : title, text, impl_->term_->cols(), impl_->term_->rows());
    d.DoModal();
    return true;
}

void TtyBackend::PageActivated(CPropertySheet& sheet, CPropertyPage& page) {
    impl_->Track(sheet);
    // The page's first control takes the focus, unless the page chose one.
    CWnd* f = CWnd::GetFocus();
    if (f && f->GetParent() == &page && Impl::Focusable(f))
        return;
    for (CWnd* c : impl_->TabStops(&sheet))
        if (c->GetParent() == &page) {
            impl_->SetFocusTo(c);
            return;
        }
}

void TtyBackend::WindowChanged(CWnd& wnd, WindowChange change) {
    WindowRole role = wnd.GetWindowRole();
    bool top = role == WindowRole::Dialog || role == WindowRole::Sheet;
    switch (change) {
    case WindowChange::Created:
        if (top)
            impl_->Track(wnd);
        return;
    case WindowChange::Destroyed:
        impl_->Forget(wnd);
        return;
    case WindowChange::Shown:
    case WindowChange::Hidden:
        if (top) {
            impl_->Track(wnd);
            impl_->Paint(TopModalWindow());
        }
        return;
    case WindowChange::Text: {
        // A modeless window (the progress window) repaints at once: the
        // program is busy and does not come back to the loop meanwhile.
        auto* dlg = dynamic_cast<CDialog*>(wnd.GetTopLevelParent());
        if (dlg && !dlg->IsModal() && dlg->IsWindowVisible())
            impl_->Paint(TopModalWindow());
        return;
    }
    default:
        return;
    }
}

void TtyBackend::BeginWaitCursor() {
    ++impl_->waitCount_;
}
void TtyBackend::EndWaitCursor() {
    if (impl_->waitCount_ > 0)
        --impl_->waitCount_;
}
void TtyBackend::RepaintNow() {
    impl_->Paint(TopModalWindow());
}
int TtyBackend::DesktopWidth() const {
    return impl_->term_->cols() * kDuPerCol;
}
int TtyBackend::DesktopHeight() const {
    return impl_->term_->rows() * kDuPerRow;
}
const CharGrid& TtyBackend::LastScreen() const {
    return impl_->screen_;
}

CharGrid TtyBackend::Draw(CWnd& top, std::vector<std::string>* problems) {
    FittedDialog fit =
        impl_->FitTop(&top, impl_->term_->cols(), Impl::WindowArea(impl_->term_->rows()));
    const DialogView& view = fit.view;
    CharGrid g(WindowCols(view), WindowRows(view));
    RenderResult r = RenderDialog(g, view, 0, 0);
    if (problems) {
        *problems = r.problems;
        if (!fit.fits)
            problems->push_back("does not fit: needs " + std::to_string(fit.needCols) + " x " +
                                std::to_string(fit.needRows));
    }
    return g;
}

} // namespace port::ui::tty

// ---- entry points for the host ----------------------------------------------------

namespace {

struct ScreenTerminal : port::ui::tty::Terminal {
    port::ui::tty::Screen screen;
    int cols() const override { return screen.cols(); }
    int rows() const override { return screen.rows(); }
    void show(const port::ui::tty::CharGrid& g, int c, int r) override { screen.show(g, c, r); }
    port::ui::tty::Key read(int timeoutMs) override { return screen.read(timeoutMs); }
};

struct ScreenBackend : port::ui::tty::TtyBackend {
    explicit ScreenBackend(std::unique_ptr<ScreenTerminal> t)
        : TtyBackend(t.get()), terminal(std::move(t)) {}
    ~ScreenBackend() override { terminal->screen.stop(); }
    std::unique_ptr<ScreenTerminal> terminal;
};

} // namespace

extern "C" port::ui::Backend* lwzCreateTtyBackend() {
    auto t = std::make_unique<ScreenTerminal>();
    if (!t->screen.start())
        return nullptr;
    return new ScreenBackend(std::move(t));
}

extern "C" void lwzDestroyTtyBackend(port::ui::Backend* backend) {
    delete backend;
}
