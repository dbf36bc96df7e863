/*
 * Moves values between a dialog's controls and its variables, in the direction m_bSaveAndValidate
 * gives. An exchange looks up its control through CDataExchange, which remembers the id, and does
 * nothing when the dialog has no such control. A refused value ends in FailWith, which throws out
 * of the running DoDataExchange, so the calls after it are skipped.
 */
#include "port/ui/ddx.h"

#include "port/ui/controls.h"
#include "port/ui/msgbox.h"
#include "port/ui/navigation.h"
#include "port/ui/wndimpl.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

using namespace port::ui::detail;

namespace {

// With edit set, a later Fail also selects the control's text.
CWnd* Ctrl(CDataExchange* pDX, int nIDC, bool edit) {
    HWND h = edit ? pDX->PrepareEditCtrl(nIDC) : pDX->PrepareCtrl(nIDC);
    return ObjectOf(h);
}

// The box comes first because Fail does not return; the focus moves once the user has closed the
// box.
[[noreturn]] void FailWith(CDataExchange* pDX, const char* text) {
    AfxMessageBox(text, MB_ICONEXCLAMATION);
    pDX->Fail();
}

// Parses a whole (trimmed) text as a number; false when it is not one.
bool ParseLong(const CString& text, bool allowSign, long long* out) {
    CString t = text;
    t.Trim();
    const char* p = t;
    if (!*p || (!allowSign && *p == '-'))
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so a stale error would refuse a good
    // number.
    errno = 0;
    long long v = std::strtoll(p, &end, 10);
    // "12ab" stops at 'a', so *end is not the terminator and the text is refused.
    if (errno || !end || *end)
        return false;
    *out = v;
    return true;
}

template <class T>
void TextNumber(CDataExchange* pDX, int nIDC, T& value, bool isSigned, long long lo, long long hi,
                const char* prompt) {
    CWnd* c = Ctrl(pDX, nIDC, true);
    if (!c)
        return;
    if (pDX->m_bSaveAndValidate) {
        CString s;
        c->GetWindowText(s);
        long long v;
        // The range is tested in long long, before the cast: 2147483648 parses but is refused for
        // an int instead of wrapping. On failure value keeps its old content.
        if (!ParseLong(s, isSigned, &v) || v < lo || v > hi)
            FailWith(pDX, prompt);
        value = static_cast<T>(v);
    } else {
        CString s;
        s.Format("%lld", static_cast<long long>(value));
        c->SetWindowText(s);
    }
}

} // namespace

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    CWnd* c = Ctrl(pDX, nIDC, true);
    if (!c)
        return;
    if (pDX->m_bSaveAndValidate)
        c->GetWindowText(value);
    else
        c->SetWindowText(value);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    TextNumber(pDX, nIDC, value, true, INT_MIN, INT_MAX, "Please enter an integer.");
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    CWnd* c = Ctrl(pDX, nIDC, false);
    if (!c)
        return;
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(c->SendMessage(BM_GETCHECK));
    else
        c->SendMessage(BM_SETCHECK, static_cast<WPARAM>(value));
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    HWND first = pDX->PrepareCtrl(nIDC);
    if (!Live(first) || !first->parent)
        return;
    if (pDX->m_bSaveAndValidate)
        value = -1;
    int index = 0;
    for (CWnd* b : port::ui::RadioGroupOf(ObjectOf(first))) {
        if (pDX->m_bSaveAndValidate) {
            // The first checked button wins; with only the third one checked, value becomes 2.
            if (value == -1 && b->SendMessage(BM_GETCHECK) == BST_CHECKED)
                value = index;
        } else {
            b->SendMessage(BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED);
        }
        ++index;
    }
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.m_hWnd && IsWindow(rControl.m_hWnd))
        return;
    // The window behind this handle is gone; rControl stays unattached if no control is found
    // below.
    rControl.m_hWnd = nullptr;
    if (HWND h = pDX->PrepareCtrl(nIDC))
        rControl.SubclassWindow(h);
}

void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value) {
    auto* lb = static_cast<CListBox*>(Ctrl(pDX, nIDC, false));
    if (!lb)
        return;
    if (pDX->m_bSaveAndValidate) {
        int i = lb->GetCurSel();
        if (i >= 0)
            lb->GetText(i, value);
        else
            value.Empty();
    } else if (lb->SelectString(-1, value) == LB_ERR) {
        lb->SetCurSel(-1);
    }
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    // The matching DDX call has already stored the number, so the member keeps it even when
    // refused here.
    if (pDX->m_bSaveAndValidate && (value < minVal || value > maxVal)) {
        CString msg;
        msg.Format("Enter an integer between %d and %d.", minVal, maxVal);
        FailWith(pDX, msg);
    }
}
