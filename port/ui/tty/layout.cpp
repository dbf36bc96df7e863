#include "port/ui/tty/layout.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace port::ui::tty {
namespace {

// Scale factors are tried in these steps, from 1 down to the smallest.
constexpr int kSteps = 64;
constexpr double kSmallest = 0.3;

int Scaled(int v, double s) {
    return static_cast<int>(std::lround(v * s));
}

// Cells the control's one-line text needs, or 0 when it may be narrower.
int TextCells(const ControlView& c) {
    int len = static_cast<int>(ParseMnemonic(c.text).shown.size());
    switch (c.kind) {
    case CtlKind::PushButton:
        return len + 2;
    case CtlKind::RadioButton:
    case CtlKind::CheckBox:
        return len + 4;
    default:
        return 0;
    }
}

std::set<std::string> Problems(const DialogView& d) {
    CharGrid g(WindowCols(d), WindowRows(d));
    RenderResult r = RenderDialog(g, d, 0, 0);
    return {r.problems.begin(), r.problems.end()};
}

// Whether the scaled dialog shows everything the original shows whole.
bool Whole(const DialogView& d, const std::set<std::string>& before) {
    for (const std::string& p : Problems(d))
        if (!before.count(p))
            return false;
    return true;
}

} // namespace

DialogView ScaleDialog(const DialogView& d, double sx, double sy) {
    DialogView out = d;
    out.cx = Scaled(d.cx, sx);
    out.cy = Scaled(d.cy, sy);
    int dialogCells = DialogCols(out);
    for (ControlView& c : out.controls) {
        int x0 = Scaled(c.x, sx), x1 = Scaled(c.x + c.cx, sx);
        int y0 = Scaled(c.y, sy), y1 = Scaled(c.y + c.cy, sy);
        c.x = x0;
        c.cx = x1 - x0;
        c.y = y0;
        c.cy = y1 - y0;
        // A control whose text would be cut grows: from its right edge when
        // it sits in the right half (rows of buttons are right-aligned),
        // else from its left edge.
        int need = TextCells(c);
        CellRect r = ControlCells(c);
        if (need > r.width) {
            int du = need * kDuPerCol;
            if (r.col * 2 + r.width > dialogCells) {
                int right = (r.col + r.width) * kDuPerCol;
                c.x = right - du;
            } else {
                c.x = r.col * kDuPerCol;
            }
            c.cx = du;
        }
    }
    return out;
}

namespace {

bool IsSingleRow(const ControlView& c) {
    CellRect r = ControlCells(c);
    return r.height == 1 && !c.separator;
}

// The dialog with every control on whole cells (positions and sizes that
// give the same cells), so that cells can be taken out one at a time.
DialogView OnCells(const DialogView& d) {
    DialogView out = d;
    out.cx = DialogCols(d) * kDuPerCol;
    out.cy = DialogRows(d) * kDuPerRow;
    for (ControlView& c : out.controls) {
        if (c.separator) {
            c.y = CellRect(ControlCells(c)).row * kDuPerRow;
            continue;
        }
        CellRect r = ControlCells(c);
        c.x = r.col * kDuPerCol;
        c.cx = r.width * kDuPerCol;
        c.y = r.row * kDuPerRow;
        // A combo box keeps room for its list under the field.
        c.cy = (c.kind == CtlKind::ComboBox ? std::max(r.height, 2) : r.height) * kDuPerRow;
        if (IsSingleRow(c) && c.kind != CtlKind::ComboBox)
            c.cy = kDuPerRow;
    }
    return out;
}

// Takes cell column (across) or row `at` out of a dialog laid out on cells:
// what lies after it moves back one cell, what spans it gets one smaller.
// False when a control would vanish.
bool TakeOut(DialogView& d, bool across, int at) {
    int unit = across ? kDuPerCol : kDuPerRow;
    for (ControlView& c : d.controls) {
        int& pos = across ? c.x : c.y;
        int& size = across ? c.cx : c.cy;
        int first = pos / unit, end = first + (c.separator ? 1 : size / unit);
        if (c.separator && across)
            continue;
        if (first > at) {
            pos -= unit;
        } else if (at < end) {
            if (c.separator || end - first <= 1)
                return false;
            size -= unit;
        }
    }
    (across ? d.cx : d.cy) -= unit;
    return true;
}

// Whether any visible control other than a frame has a cell in column or
// row `at`: free ones go first.
bool Occupied(const DialogView& d, bool across, int at) {
    for (const ControlView& c : d.controls) {
        if (!c.visible)
            continue;
        CellRect r = ControlCells(c);
        if (c.separator) {
            if (!across && r.row == at)
                return true;
            continue;
        }
        int first = across ? r.col : r.row, end = first + (across ? r.width : r.height);
        bool frame = c.kind == CtlKind::GroupBox || c.kind == CtlKind::Picture;
        if (at < first || at >= end)
            continue;
        if (!frame || at == first || at == end - 1)
            return true;
    }
    return false;
}

// Takes cells out along one axis until the window is `avail` cells or no
// cell can go without cutting something. The cells taken out, in order.
std::vector<int> Squeeze(DialogView& d, bool across, int avail,
                         const std::set<std::string>& before) {
    std::vector<int> taken;
    auto size = [&] { return across ? WindowCols(d) : WindowRows(d); };
    while (size() > avail) {
        int n = across ? DialogCols(d) : DialogRows(d);
        bool done = false;
        // Free cells first, from the far edge back; then any.
        for (int pass = 0; pass < 2 && !done; ++pass)
            for (int at = n - 1; at >= 0 && !done; --at) {
                if (pass == 0 && Occupied(d, across, at))
                    continue;
                if (pass == 1 && !Occupied(d, across, at))
                    continue;
                DialogView t = d;
                if (!TakeOut(t, across, at) || !Whole(t, before))
                    continue;
                d = std::move(t);
                taken.push_back(at);
                done = true;
            }
        if (!done)
            break;
    }
    return taken;
}

// What decides the fitting of a dialog: its geometry and the texts that
// have to stay whole.
std::string LayoutKey(const DialogView& d, int cols, int rows) {
    std::string k = std::to_string(cols) + "x" + std::to_string(rows) + "|" + d.caption + "|" +
                    std::to_string(d.cx) + "," + std::to_string(d.cy);
    for (const ControlView& c : d.controls) {
        k += "|" + std::to_string(c.id) + "," + std::to_string(static_cast<int>(c.kind)) + "," +
             std::to_string(c.style) + "," + std::to_string(c.x) + "," + std::to_string(c.y) + "," +
             std::to_string(c.cx) + "," + std::to_string(c.cy) + (c.visible ? "v" : "h") +
             (c.separator ? "s" : "");
        if (c.kind != CtlKind::Edit && c.kind != CtlKind::ListBox && c.kind != CtlKind::Grid &&
            c.kind != CtlKind::ComboBox)
            k += ":" + c.text;
    }
    return k;
}

struct Recipe {
    double sx = 1.0;
    std::vector<int> cols, rows; // cells taken out, in order
    bool fits = true;
    int needCols = 0, needRows = 0;
};

DialogView Apply(const DialogView& d, const Recipe& r) {
    if (r.sx == 1.0 && r.cols.empty() && r.rows.empty())
        return d;
    DialogView v = OnCells(ScaleDialog(d, r.sx, 1.0));
    for (int at : r.cols)
        TakeOut(v, true, at);
    for (int at : r.rows)
        TakeOut(v, false, at);
    return v;
}

Recipe Plan(const DialogView& d, int cols, int rows) {
    Recipe rc;
    rc.needCols = WindowCols(d);
    rc.needRows = WindowRows(d);
    if (rc.needCols <= cols && rc.needRows <= rows)
        return rc;
    std::set<std::string> before = Problems(d);
    // Across: scaled as a whole while everything stays whole, then cell by
    // cell (margins first).
    if (rc.needCols > cols) {
        for (int i = 1; i <= kSteps; ++i) {
            double s = 1.0 - (1.0 - kSmallest) * i / kSteps;
            DialogView v = ScaleDialog(d, s, 1.0);
            if (!Whole(v, before))
                break;
            rc.sx = s;
            if (WindowCols(v) <= cols)
                break;
        }
    }
    DialogView v = OnCells(ScaleDialog(d, rc.sx, 1.0));
    rc.cols = Squeeze(v, true, cols, before);
    // Down: rows taken out one by one; the rows of a template are few.
    rc.rows = Squeeze(v, false, rows, before);
    rc.needCols = WindowCols(v);
    rc.needRows = WindowRows(v);
    rc.fits = rc.needCols <= cols && rc.needRows <= rows;
    return rc;
}

} // namespace

FittedDialog FitDialog(const DialogView& d, int cols, int rows) {
    // Fitting takes many trial drawings: the last answers are kept, as a
    // window is drawn again after every key.
    static std::vector<std::pair<std::string, Recipe>> cache;
    std::string key = LayoutKey(d, cols, rows);
    auto it =
        std::find_if(cache.begin(), cache.end(), [&](const auto& e) { return e.first == key; });
    Recipe rc;
    if (it != cache.end()) {
        rc = it->second;
    } else {
        rc = Plan(d, cols, rows);
        if (cache.size() >= 16)
            cache.erase(cache.begin());
        cache.emplace_back(key, rc);
    }
    FittedDialog f;
    f.view = Apply(d, rc);
    f.fits = rc.fits;
    f.needCols = rc.needCols;
    f.needRows = rc.needRows;
    return f;
}

FittedDialog FitSheet(const DialogView& page, const std::vector<SheetButton>& buttons, int cols,
                      int rows) {
    DialogView whole = WizardSheetView(page, buttons);
    FittedDialog f;
    f.needCols = WindowCols(whole);
    f.needRows = WindowRows(whole);
    if (f.needCols <= cols && f.needRows <= rows) {
        f.view = std::move(whole);
        return f;
    }
    int frameCols = std::min(f.needCols, cols), frameRows = std::min(f.needRows, rows);
    // The page's own window (frame included) has the button row less.
    FittedDialog p = FitDialog(page, frameCols, frameRows - 1);
    int buttonCols = WindowCols(WizardSheetView(DialogView{}, buttons, frameCols - 2));
    if (!p.fits || buttonCols > frameCols) {
        f.view = std::move(whole);
        f.fits = false;
        f.needCols = std::max(p.needCols, buttonCols);
        f.needRows = p.needRows + 1;
        return f;
    }
    p.view.cx = (frameCols - 2) * kDuPerCol;
    p.view.cy = (frameRows - 3) * kDuPerRow;
    f.view = WizardSheetView(p.view, buttons, frameCols - 2);
    f.needCols = WindowCols(f.view);
    f.needRows = WindowRows(f.view);
    return f;
}

void RenderTooSmall(CharGrid& g, int needCols, int needRows) {
    std::string lines[] = {
        "The terminal is too small.",
        "This window needs " + std::to_string(needCols) + " x " + std::to_string(needRows) + ",",
        "the terminal is " + std::to_string(g.cols()) + " x " + std::to_string(g.rows()) + ".",
        "Enlarge it, or press Esc.",
    };
    int n = static_cast<int>(std::size(lines));
    int top = std::max(0, (g.rows() - n) / 2);
    for (int i = 0; i < n && top + i < g.rows(); ++i) {
        int len = static_cast<int>(lines[i].size());
        int col = std::max(0, (g.cols() - len) / 2);
        g.text(col, top + i, lines[i], i == 0 ? kAttrBold : kAttrNormal, g.cols() - col);
    }
}

} // namespace port::ui::tty
