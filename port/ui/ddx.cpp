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

CWnd* Ctrl(CDataExchange* pDX, int nIDC, bool edit) {
    HWND h = edit ? pDX->PrepareEditCtrl(nIDC) : pDX->PrepareCtrl(nIDC);
    return ObjectOf(h);
}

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
    errno = 0;
    long long v = std::strtoll(p, &end, 10);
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

void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
    TextNumber(pDX, nIDC, value, false, 0, UINT_MAX, "Please enter a positive integer.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, long& value) {
    TextNumber(pDX, nIDC, value, true, LONG_MIN, LONG_MAX, "Please enter an integer.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, double& value) {
    CWnd* c = Ctrl(pDX, nIDC, true);
    if (!c)
        return;
    if (pDX->m_bSaveAndValidate) {
        CString s;
        c->GetWindowText(s);
        s.Trim();
        char* end = nullptr;
        double v = std::strtod(s, &end);
        if (s.IsEmpty() || !end || *end)
            FailWith(pDX, "Please enter a number.");
        value = v;
    } else {
        CString s;
        s.Format("%.*g", 15, value);
        c->SetWindowText(s);
    }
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
    rControl.m_hWnd = nullptr;
    if (HWND h = pDX->PrepareCtrl(nIDC))
        rControl.SubclassWindow(h);
}

// The selected index of a list or combo box, both ways.
template <class Box> void ExchangeCurSel(CDataExchange* pDX, int nIDC, int& index) {
    auto* box = static_cast<Box*>(Ctrl(pDX, nIDC, false));
    if (!box)
        return;
    if (pDX->m_bSaveAndValidate)
        index = box->GetCurSel();
    else
        box->SetCurSel(index);
}

void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) {
    ExchangeCurSel<CListBox>(pDX, nIDC, index);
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

void DDX_LBStringExact(CDataExchange* pDX, int nIDC, CString& value) {
    auto* lb = static_cast<CListBox*>(Ctrl(pDX, nIDC, false));
    if (!lb)
        return;
    if (pDX->m_bSaveAndValidate)
        DDX_LBString(pDX, nIDC, value);
    else
        lb->SetCurSel(lb->FindStringExact(-1, value));
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    ExchangeCurSel<CComboBox>(pDX, nIDC, index);
}

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
    auto* cb = static_cast<CComboBox*>(Ctrl(pDX, nIDC, true));
    if (!cb)
        return;
    if (pDX->m_bSaveAndValidate)
        cb->GetWindowText(value);
    else if (cb->SelectString(-1, value) == CB_ERR && (cb->GetStyle() & 0x3) != CBS_DROPDOWNLIST)
        cb->SetWindowText(value);
}

void DDX_CBStringExact(CDataExchange* pDX, int nIDC, CString& value) {
    auto* cb = static_cast<CComboBox*>(Ctrl(pDX, nIDC, true));
    if (!cb)
        return;
    if (pDX->m_bSaveAndValidate) {
        cb->GetWindowText(value);
        return;
    }
    int i = cb->FindStringExact(-1, value);
    if (i >= 0)
        cb->SetCurSel(i);
    else if ((cb->GetStyle() & 0x3) != CBS_DROPDOWNLIST)
        cb->SetWindowText(value);
}

void DDV_MaxChars(CDataExchange* pDX, CString const& value, int nChars) {
    if (pDX->m_bSaveAndValidate) {
        if (value.GetLength() > nChars) {
            CString msg;
            msg.Format("Enter no more than %d characters.", nChars);
            FailWith(pDX, msg);
        }
    } else if (pDX->m_idLastControl && pDX->m_bEditLastControl && pDX->m_pDlgWnd) {
        if (CWnd* c = pDX->m_pDlgWnd->GetDlgItem(pDX->m_idLastControl))
            c->SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(nChars));
    }
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    if (pDX->m_bSaveAndValidate && (value < minVal || value > maxVal)) {
        CString msg;
        msg.Format("Enter an integer between %d and %d.", minVal, maxVal);
        FailWith(pDX, msg);
    }
}

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
    if (pDX->m_bSaveAndValidate && (value < minVal || value > maxVal)) {
        CString msg;
        msg.Format("Enter a positive integer between %u and %u.", minVal, maxVal);
        FailWith(pDX, msg);
    }
}
