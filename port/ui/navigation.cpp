/*
 * Answers keyboard questions about a window from its current children, styles and focus, and keeps
 * no state between calls. DialogControls supplies the ordered list that TabStops and PressMnemonic
 * work on, while RadioGroupOf finds the buttons that tabbing and the arrow keys treat as one unit.
 * CanTakeFocus is the shared test for where the focus may go. The functions that press or move act
 * through SetFocus, Click or WM_COMMAND, so handlers may run before they return.
 */
#include "port/ui/navigation.h"

#include "port/ui/controls.h"
#include "port/ui/dialog.h"
#include "port/ui/propsheet.h"

#include <algorithm>
#include <cctype>

namespace port::ui {

namespace {

bool IsControl(const CWnd* w) {
    return w && w->GetSafeHwnd() && w->GetWindowRole() == WindowRole::Control;
}

bool IsRadio(const CWnd* w) {
    return IsControl(w) && w->GetControlKind() == CtlKind::RadioButton;
}

std::string TextOf(const CWnd* w) {
    CString s;
    w->GetWindowText(s);
    return s.str();
}

} // namespace

std::vector<CWnd*> DialogControls(CWnd* top) {
    std::vector<CWnd*> out;
    if (!top || !top->GetSafeHwnd())
        return out;
    if (top->GetWindowRole() == WindowRole::Sheet) {
        auto* sheet = static_cast<CPropertySheet*>(top);
        // A sheet without a live active page still yields its own buttons below.
        if (CPropertyPage* page = sheet->GetActivePage(); page && page->GetSafeHwnd())
            for (CWnd* c : page->GetChildren())
                if (IsControl(c))
                    out.push_back(c);
    }
    for (CWnd* c : top->GetChildren())
        if (IsControl(c))
            out.push_back(c);
    return out;
}

bool CanTakeFocus(const CWnd* c) {
    // Its own state: a page not shown yet still has its tab stops.
    return IsControl(c) && IsInteractiveKind(c->GetControlKind()) && (c->GetStyle() & WS_VISIBLE) &&
           c->IsWindowEnabled();
}

// Hidden and disabled buttons are included, so callers must test CanTakeFocus themselves. The
// group is looked up among the siblings of c, not in the list of the whole window.
std::vector<CWnd*> RadioGroupOf(CWnd* c) {
    std::vector<CWnd*> out;
    if (!IsRadio(c) || !c->GetParent())
        return out;
    std::vector<CWnd*> sib = c->GetParent()->GetChildren();
    auto it = std::find(sib.begin(), sib.end(), c);
    if (it == sib.end())
        return out;
    auto first = it;
    // Stops at c itself when c starts the group, and at the first child when no WS_GROUP comes
    // before it.
    while (first != sib.begin() && !((*first)->GetStyle() & WS_GROUP))
        --first;
    for (auto j = first; j != sib.end(); ++j) {
        // The first control usually has WS_GROUP itself and must not end its own group. With 11
        // (WS_GROUP), a label, 12 and a check box 13 (WS_GROUP), starting from 12 gives 11 and 12.
        if (j != first && ((*j)->GetStyle() & WS_GROUP))
            break;
        if (IsRadio(*j))
            out.push_back(*j);
    }
    return out;
}

std::vector<CWnd*> TabStops(CWnd* top) {
    std::vector<CWnd*> all = DialogControls(top), out;
    CWnd* focus = CWnd::GetFocus();
    std::vector<CWnd*> seen; // radio buttons of groups already placed
    for (CWnd* c : all) {
        if (!IsRadio(c)) {
            if (CanTakeFocus(c) && (c->GetStyle() & WS_TABSTOP))
                out.push_back(c);
            continue;
        }
        // The group was dealt with at its first button, which fixes the place of its stop in the
        // order.
        if (std::find(seen.begin(), seen.end(), c) != seen.end())
            continue;
        std::vector<CWnd*> group = RadioGroupOf(c);
        seen.insert(seen.end(), group.begin(), group.end());
        // One button with WS_TABSTOP is enough, even if it is disabled; the stop may then be
        // another button of the group.
        if (std::none_of(group.begin(), group.end(),
                         [](CWnd* r) { return (r->GetStyle() & WS_TABSTOP) != 0; }))
            continue;
        // Three passes in order of preference: the focused button, the checked one, the first
        // usable one. Once pick is set the later passes change nothing. If no button can take the
        // focus, the group gets no stop.
        CWnd* pick = nullptr;
        for (CWnd* r : group)
            if (!pick && r == focus && CanTakeFocus(r))
                pick = r;
        for (CWnd* r : group)
            if (!pick && CanTakeFocus(r) && static_cast<CButton*>(r)->GetCheck() == BST_CHECKED)
                pick = r;
        for (CWnd* r : group)
            if (!pick && CanTakeFocus(r))
                pick = r;
        if (pick)
            out.push_back(pick);
    }
    return out;
}

CWnd* NextTabStop(CWnd* top, CWnd* from, bool backwards) {
    std::vector<CWnd*> stops = TabStops(top);
    if (stops.empty())
        return nullptr;
    int n = static_cast<int>(stops.size());
    auto it = std::find(stops.begin(), stops.end(), from);
    // If 12 is checked and the focus is elsewhere, the stop of group 11, 12 is 12. Moving on from
    // 11 must then count from 12, not start again at the first stop.
    if (it == stops.end() && IsRadio(from)) {
        // A button of a group whose stop is another of its buttons.
        std::vector<CWnd*> group = RadioGroupOf(from);
        it = std::find_if(stops.begin(), stops.end(), [&](CWnd* s) {
            return std::find(group.begin(), group.end(), s) != group.end();
        });
    }
    if (it == stops.end())
        return backwards ? stops.back() : stops.front();
    int i = static_cast<int>(it - stops.begin());
    // Adding n before subtracting keeps the index from going negative: from stop 0 of 5 backwards,
    // (0 + 5 - 1) % 5 is 4. A single stop leads back to itself.
    return stops[static_cast<size_t>(backwards ? (i + n - 1) % n : (i + 1) % n)];
}

CWnd* NextInRadioGroup(CWnd* from, bool backwards) {
    std::vector<CWnd*> group = RadioGroupOf(from);
    size_t n = group.size();
    auto it = std::find(group.begin(), group.end(), from);
    if (n < 2 || it == group.end())
        return nullptr;
    size_t i = static_cast<size_t>(it - group.begin());
    // Steps run from 1 to n - 1, so the starting button is never returned, even when no other one
    // is usable.
    for (size_t step = 1; step < n; ++step) {
        CWnd* r = group[backwards ? (i + n - step) % n : (i + step) % n];
        if (CanTakeFocus(r))
            return r;
    }
    return nullptr;
}

bool MoveInRadioGroup(CWnd* from, bool backwards) {
    if (!IsRadio(from))
        return false;
    CWnd* to = NextInRadioGroup(from, backwards);
    if (!to)
        return RadioGroupOf(from).size() > 1;
    to->SetFocus();
    static_cast<CButton*>(to)->Click();
    return true;
}

int DefaultButtonId(CWnd* top) {
    if (!top)
        return IDOK;
    if (top->GetWindowRole() == WindowRole::Sheet) {
        auto* sheet = static_cast<CPropertySheet*>(top);
        if (!sheet->IsWizard())
            return IDOK;
        CWnd* finish = top->GetDlgItem(ID_WIZFINISH);
        // While Finish is hidden the answer is Next, whatever state Next is in; PressDefaultButton
        // checks that.
        return finish && finish->IsWindowVisible() ? ID_WIZFINISH : ID_WIZNEXT;
    }
    if (auto* dlg = dynamic_cast<CDialog*>(top)) {
        DWORD def = dlg->GetDefID();
        // GetDefID packs a marker in the high word and the id in the low word. Without the marker
        // the search goes on to the button styles.
        if (HIWORD(def) == DC_HASDEFID)
            return static_cast<int>(LOWORD(def));
    }
    for (CWnd* c : top->GetChildren())
        if (IsControl(c) && c->GetControlKind() == CtlKind::PushButton &&
            (c->GetStyle() & BS_DEFPUSHBUTTON))
            return c->GetDlgCtrlID();
    return IDOK;
}

void PressDefaultButton(CWnd* top) {
    if (!top || !top->GetSafeHwnd())
        return;
    int id = DefaultButtonId(top);
    CWnd* b = top->GetDlgItem(id);
    // A push button with this id settles the matter even when it cannot be pressed. Returning here
    // keeps Enter from sending the command of a disabled or hidden button.
    if (IsControl(b) && b->GetControlKind() == CtlKind::PushButton) {
        if (b->IsWindowVisible() && b->IsWindowEnabled())
            static_cast<CButton*>(b)->Click();
        return;
    }
    // No such push button exists, so a dialog gets the command with a zero lParam, as there is no
    // control to name. A sheet gets nothing.
    if (top->GetWindowRole() != WindowRole::Sheet)
        top->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

bool PressMnemonic(CWnd* top, char letter) {
    std::vector<CWnd*> all = DialogControls(top);
    auto same = [](char a, char b) {
        // tolower is undefined for negative values, which a plain char can hold, hence the casts.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    // Each control that answers the letter, with the control it selects.
    std::vector<CWnd*> targets;
    for (size_t i = 0; i < all.size(); ++i) {
        CWnd* c = all[i];
        if (!(c->GetStyle() & WS_VISIBLE))
            continue;
        CtlKind k = c->GetControlKind();
        if (k == CtlKind::Static && (c->GetStyle() & kStaticNoPrefix))
            continue;
        // Edits and lists show their text; only labels and buttons have
        // mnemonics.
        if (k == CtlKind::Edit || k == CtlKind::ListBox || k == CtlKind::ComboBox ||
            k == CtlKind::Grid)
            continue;
        char m = ParseMnemonic(TextOf(c)).key();
        if (!m || !same(m, letter))
            continue;
        CWnd* t = c;
        if (!IsInteractiveKind(k)) { // a label: the control after it
            t = nullptr;
            // Labels and unusable controls in between are skipped. The parent must match, so the
            // last label of a page does not select one of the sheet's own buttons.
            for (size_t j = i + 1; j < all.size() && !t; ++j)
                if (all[j]->GetParent() == c->GetParent() && CanTakeFocus(all[j]))
                    t = all[j];
        }
        // A target reached twice, say by its own letter and by a label's, counts once and can
        // still be clicked. A label with no usable control after it leaves t null, which
        // CanTakeFocus rejects.
        if (CanTakeFocus(t) && std::find(targets.begin(), targets.end(), t) == targets.end())
            targets.push_back(t);
    }
    if (targets.empty())
        return false;
    if (targets.size() > 1) {
        // The first target after the focus, in the order of the controls.
        CWnd* focus = CWnd::GetFocus();
        auto fit = std::find(all.begin(), all.end(), focus);
        // With the focus on none of these controls, starting from the last index makes the first
        // step look at index 0.
        size_t from = fit == all.end() ? all.size() - 1 : static_cast<size_t>(fit - all.begin());
        CWnd* pick = nullptr;
        // The last step comes back to the focused control, so it is considered after all others.
        // With the focus on 13 and targets 11 and 15, 15 is met first; the next press wraps round
        // to 11.
        for (size_t step = 1; step <= all.size() && !pick; ++step) {
            CWnd* c = all[(from + step) % all.size()];
            if (std::find(targets.begin(), targets.end(), c) != targets.end())
                pick = c;
        }
        (pick ? pick : targets.front())->SetFocus();
        return true;
    }
    CWnd* t = targets.front();
    // Focus moves before the click, so a handler run by Click finds it already moved. Kinds other
    // than the three buttons below are just focused.
    t->SetFocus();
    switch (t->GetControlKind()) {
    case CtlKind::PushButton:
    case CtlKind::RadioButton:
    case CtlKind::CheckBox:
        static_cast<CButton*>(t)->Click();
        break;
    default:
        break;
    }
    return true;
}

} // namespace port::ui
