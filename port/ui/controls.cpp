/*
 * Implements the edit, button, static, list, combo and grid controls as operations on the state
 * kept in each window's HWND__ record; nothing is drawn here. A method first fetches that record
 * through a check of the control's kind, and without one it returns an error or empty value or
 * does nothing. Lists and combo boxes share the item helpers, which work with -1 for failure, and
 * the public methods turn that into LB_ERR or CB_ERR. Changes to what is displayed are announced
 * with Notify once the record is updated, while messages to the parent window are a separate step.
 */
#include "port/ui/controls.h"

#include "port/ui/wndimpl.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

using namespace port::ui::detail;
using port::ui::WindowChange;

IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CGridCtrl, CWnd)

namespace {

// Gives the window's record only if it is live, is a control and has one of the listed kinds; null
// otherwise. The methods below rely on this to make a call on the wrong kind of control harmless
// to its state.
HWND__* OfKind(const CWnd* w, std::initializer_list<CtlKind> kinds) {
    HWND h = Live(w);
    if (!h || h->role != WindowRole::Control)
        return nullptr;
    for (CtlKind k : kinds)
        if (h->kind == k)
            return h;
    return nullptr;
}

// A combo box qualifies too, since its text and selection fields are the same ones an edit uses,
// so CEdit methods work on it.
HWND__* Edit(const CWnd* w) {
    return OfKind(w, {CtlKind::Edit, CtlKind::ComboBox});
}
HWND__* Button(const CWnd* w) {
    return OfKind(
        w, {CtlKind::PushButton, CtlKind::RadioButton, CtlKind::CheckBox, CtlKind::GroupBox});
}
HWND__* List(const CWnd* w) {
    return OfKind(w, {CtlKind::ListBox});
}
HWND__* Combo(const CWnd* w) {
    return OfKind(w, {CtlKind::ComboBox});
}
HWND__* Grid(const CWnd* w) {
    return OfKind(w, {CtlKind::Grid});
}

// Either style makes the list keep its selection in the items' selected flags; without both,
// curSel alone holds it. Code that reads or sets a list selection must branch on this.
bool Multi(const HWND__* h) {
    return (h->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}
bool ValidIndex(const HWND__* h, int i) {
    return i >= 0 && i < static_cast<int>(h->items.size());
}

// ---- list operations shared by list and combo boxes ----

int InsertSorted(HWND__* h, const char* text) {
    std::string s = text ? text : "";
    auto it = std::upper_bound(h->items.begin(), h->items.end(), s,
                               [](const std::string& a, const ListItem& b) {
                                   return strcasecmp(a.c_str(), b.text.c_str()) < 0;
                               });
    int i = static_cast<int>(it - h->items.begin());
    h->items.insert(it, ListItem{s, 0, false});
    return i;
}

int AddItem(HWND__* h, const char* text, bool sorted) {
    int i;
    if (sorted) {
        i = InsertSorted(h, text);
    } else {
        h->items.push_back(ListItem{text ? text : "", 0, false});
        i = static_cast<int>(h->items.size()) - 1;
    }
    // An item placed at or before the selected one moves it down: with curSel 1 and a new item at
    // 1, curSel becomes 2 and still means the same item. An appended item cannot shift anything.
    if (h->curSel >= i && sorted)
        ++h->curSel;
    Notify(h, WindowChange::Items);
    return i;
}

// A negative index appends, and an index equal to the count is accepted as the end; anything
// larger fails with -1. The list's sort style plays no part.
int InsertItem(HWND__* h, int nIndex, const char* text) {
    int n = static_cast<int>(h->items.size());
    if (nIndex > n)
        return -1;
    if (nIndex < 0)
        nIndex = n;
    h->items.insert(h->items.begin() + nIndex, ListItem{text ? text : "", 0, false});
    // Indices at or behind the new item follow their items. A value of -1 (none) stays as it is,
    // because nIndex is no longer negative here.
    if (h->curSel >= nIndex)
        ++h->curSel;
    if (h->caret >= nIndex)
        ++h->caret;
    Notify(h, WindowChange::Items);
    return nIndex;
}

// Returns the number of items left, so 0 means success on the last item, and -1 a bad index.
int DeleteItem(HWND__* h, UINT nIndex) {
    // A value too large for int turns negative here and is then refused by ValidIndex.
    int i = static_cast<int>(nIndex);
    if (!ValidIndex(h, i))
        return -1;
    h->items.erase(h->items.begin() + i);
    // Deleting the selected item leaves no selection, while a later selection moves up with its
    // item: curSel 3 becomes 2 when item 1 goes.
    if (h->curSel == i)
        h->curSel = -1;
    else if (h->curSel > i)
        --h->curSel;
    // Caret and anchor are only kept within the list; both become -1 when it is empty.
    if (h->caret >= static_cast<int>(h->items.size()))
        h->caret = static_cast<int>(h->items.size()) - 1;
    if (h->anchor >= static_cast<int>(h->items.size()))
        h->anchor = static_cast<int>(h->items.size()) - 1;
    Notify(h, WindowChange::Items);
    return static_cast<int>(h->items.size());
}

void ResetItems(HWND__* h) {
    h->items.clear();
    h->curSel = h->caret = h->anchor = -1;
    h->topIndex = 0;
    Notify(h, WindowChange::Items);
}

// Searches circularly, ignoring case, from the item behind nStartAfter, and looks at the starting
// item last. With 3 items and nStartAfter 1 the order is 2, 0, 1. Without exact, text needs only
// to be a prefix, so an empty text matches the first item tried.
int FindItem(const HWND__* h, int nStartAfter, const char* text, bool exact) {
    int n = static_cast<int>(h->items.size());
    if (n == 0)
        return -1;
    std::string s = text ? text : "";
    // An index out of range starts the search at the top; -1 does so too, since (-1 + 1) % n is 0.
    int start = (nStartAfter < -1 || nStartAfter >= n) ? -1 : nStartAfter;
    for (int k = 1; k <= n; ++k) {
        int i = (start + k) % n;
        const std::string& t = h->items[static_cast<size_t>(i)].text;
        bool match = exact
                         ? strcasecmp(t.c_str(), s.c_str()) == 0
                         : t.size() >= s.size() && strncasecmp(t.c_str(), s.c_str(), s.size()) == 0;
        if (match)
            return i;
    }
    return -1;
}

// Returns the length without the terminator. The caller's buffer must hold one byte more than
// that; a null buffer just asks for the length.
int CopyText(const HWND__* h, int nIndex, char* buf) {
    if (!ValidIndex(h, nIndex))
        return -1;
    const std::string& t = h->items[static_cast<size_t>(nIndex)].text;
    if (buf) {
        std::memcpy(buf, t.c_str(), t.size() + 1);
    }
    return static_cast<int>(t.size());
}

} // namespace

// ---- CEdit ---------------------------------------------------------------------

void CEdit::SetSel(int nStartChar, int nEndChar, BOOL) {
    if (HWND__* h = Edit(this)) {
        int n = static_cast<int>(h->text.size());
        if (nStartChar < 0) {
            h->selStart = h->selEnd = n;
            return;
        }
        if (nEndChar < 0 || nEndChar > n)
            nEndChar = n;
        h->selStart = std::min(nStartChar, n);
        h->selEnd = nEndChar;
    }
}

void CEdit::ReplaceSel(LPCTSTR lpszNewText, BOOL) {
    HWND__* h = Edit(this);
    if (!h)
        return;
    std::string t = h->text;
    int n = static_cast<int>(t.size());
    // The stored offsets may be reversed or may lie beyond a text that has since become shorter,
    // so they are ordered and clamped before use. Replacing 2 to 4 of "abcdef" with "X" gives
    // "abXef" and leaves the caret at 3.
    int a = std::clamp(std::min(h->selStart, h->selEnd), 0, n);
    int b = std::clamp(std::max(h->selStart, h->selEnd), 0, n);
    std::string ins = lpszNewText ? lpszNewText : "";
    t.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), ins);
    // The text goes through SetWindowText and not straight into the record, so the usual change
    // handling runs. The caret is set afterwards, as its new place refers to the new text.
    SetWindowText(t.c_str());
    h->selStart = h->selEnd = a + static_cast<int>(ins.size());
}

void CEdit::SetLimitText(UINT nMax) {
    if (HWND__* h = Edit(this))
        h->limit = nMax;
}

UINT CEdit::GetLimitText() const {
    HWND__* h = Edit(this);
    return h ? h->limit : 0;
}

// ---- CButton -------------------------------------------------------------------

BOOL CButton::Create(LPCTSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                     UINT nID) {
    return CWnd::Create("BUTTON", lpszCaption, dwStyle, rect, pParentWnd, nID);
}

int CButton::GetCheck() const {
    HWND__* h = Button(this);
    return h ? h->check : 0;
}

// Goes through the message path instead of changing the check state here, so a click from code is
// handled like one from the user.
void CButton::Click() {
    if (Button(this))
        SendMessage(BM_CLICK);
}

// ---- CStatic -------------------------------------------------------------------

UINT CStatic::GetBitmapID() const {
    // Asks only for a live window, without the check of the kind that the other controls make.
    HWND h = Live(this);
    return h ? h->bitmap : 0;
}

// ---- CListBox ------------------------------------------------------------------

BOOL CListBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create("LISTBOX", "", dwStyle, rect, pParentWnd, nID);
}

bool CListBox::IsMultipleSelection() const {
    HWND__* h = List(this);
    return h && Multi(h);
}

int CListBox::GetCount() const {
    HWND__* h = List(this);
    return h ? static_cast<int>(h->items.size()) : LB_ERR;
}

int CListBox::AddString(LPCTSTR lpszItem) {
    HWND__* h = List(this);
    return h ? AddItem(h, lpszItem, (h->style & LBS_SORT) != 0) : LB_ERR;
}

int CListBox::InsertString(int nIndex, LPCTSTR lpszItem) {
    HWND__* h = List(this);
    if (!h)
        return LB_ERR;
    int r = InsertItem(h, nIndex, lpszItem);
    return r < 0 ? LB_ERR : r;
}

int CListBox::DeleteString(UINT nIndex) {
    HWND__* h = List(this);
    if (!h)
        return LB_ERR;
    int r = DeleteItem(h, nIndex);
    return r < 0 ? LB_ERR : r;
}

void CListBox::ResetContent() {
    if (HWND__* h = List(this))
        ResetItems(h);
}

int CListBox::GetText(int nIndex, LPTSTR lpszBuffer) const {
    HWND__* h = List(this);
    int r = h ? CopyText(h, nIndex, lpszBuffer) : -1;
    return r < 0 ? LB_ERR : r;
}

void CListBox::GetText(int nIndex, CString& rString) const {
    HWND__* h = List(this);
    if (h && ValidIndex(h, nIndex))
        rString = h->items[static_cast<size_t>(nIndex)].text;
    else
        rString.Empty();
}

// An error comes back as LB_ERR cast to the data type, so an item storing that same value looks
// like a failure.
DWORD_PTR CListBox::GetItemData(int nIndex) const {
    HWND__* h = List(this);
    if (!h || !ValidIndex(h, nIndex))
        return static_cast<DWORD_PTR>(LB_ERR);
    return h->items[static_cast<size_t>(nIndex)].data;
}

int CListBox::SetItemData(int nIndex, DWORD_PTR dwItemData) {
    HWND__* h = List(this);
    if (!h || !ValidIndex(h, nIndex))
        return LB_ERR;
    h->items[static_cast<size_t>(nIndex)].data = dwItemData;
    return LB_OKAY;
}

int CListBox::SetItemDataPtr(int nIndex, void* pData) {
    return SetItemData(nIndex, reinterpret_cast<DWORD_PTR>(pData));
}

int CListBox::FindString(int nStartAfter, LPCTSTR lpszItem) const {
    HWND__* h = List(this);
    int r = h ? FindItem(h, nStartAfter, lpszItem, false) : -1;
    return r < 0 ? LB_ERR : r;
}

int CListBox::FindStringExact(int nIndexStart, LPCTSTR lpszFind) const {
    HWND__* h = List(this);
    int r = h ? FindItem(h, nIndexStart, lpszFind, true) : -1;
    return r < 0 ? LB_ERR : r;
}

// Matches by prefix, as FindString does, and leaves the old selection alone when nothing is found.
int CListBox::SelectString(int nStartAfter, LPCTSTR lpszItem) {
    int i = FindString(nStartAfter, lpszItem);
    if (i == LB_ERR)
        return LB_ERR;
    SetCurSel(i);
    return i;
}

int CListBox::GetCurSel() const {
    HWND__* h = List(this);
    if (!h)
        return LB_ERR;
    if (!Multi(h))
        return h->curSel;
    // With multiple selection the caret's item is preferred if it is selected; otherwise the first
    // selected item counts.
    if (ValidIndex(h, h->caret) && h->items[static_cast<size_t>(h->caret)].selected)
        return h->caret;
    for (size_t i = 0; i < h->items.size(); ++i)
        if (h->items[i].selected)
            return static_cast<int>(i);
    return LB_ERR;
}

// An invalid index such as -1 clears the selection and returns LB_ERR, although the clearing
// worked; caret and anchor then keep their places. In a multiple selection list a valid index
// becomes the only selected item. The parent is not told.
int CListBox::SetCurSel(int nSelect) {
    HWND__* h = List(this);
    if (!h)
        return LB_ERR;
    bool valid = ValidIndex(h, nSelect);
    if (Multi(h)) {
        for (size_t i = 0; i < h->items.size(); ++i)
            h->items[i].selected = valid && static_cast<int>(i) == nSelect;
        if (valid)
            h->caret = h->anchor = nSelect;
    } else {
        h->curSel = valid ? nSelect : -1;
        if (valid)
            h->caret = nSelect;
    }
    Notify(h, WindowChange::Selection);
    return valid ? nSelect : LB_ERR;
}

int CListBox::GetSel(int nIndex) const {
    HWND__* h = List(this);
    if (!h || !ValidIndex(h, nIndex))
        return LB_ERR;
    if (!Multi(h))
        return h->curSel == nIndex ? 1 : 0;
    return h->items[static_cast<size_t>(nIndex)].selected ? 1 : 0;
}

// For multiple selection lists only. Index -1 sets or clears all items and leaves the caret alone;
// a single index moves the caret there, and the anchor too, but only when selecting.
int CListBox::SetSel(int nIndex, BOOL bSelect) {
    HWND__* h = List(this);
    if (!h || !Multi(h))
        return LB_ERR;
    if (nIndex == -1) {
        for (auto& it : h->items)
            it.selected = bSelect != FALSE;
    } else {
        if (!ValidIndex(h, nIndex))
            return LB_ERR;
        h->items[static_cast<size_t>(nIndex)].selected = bSelect != FALSE;
        h->caret = nIndex;
        if (bSelect)
            h->anchor = nIndex;
    }
    Notify(h, WindowChange::Selection);
    return LB_OKAY;
}

int CListBox::GetSelCount() const {
    HWND__* h = List(this);
    if (!h || !Multi(h))
        return LB_ERR;
    return static_cast<int>(std::count_if(h->items.begin(), h->items.end(),
                                          [](const ListItem& i) { return i.selected; }));
}

// Stores indices in ascending order, at most nMaxItems, and returns how many. With a null array it
// still counts up to that limit.
int CListBox::GetSelItems(int nMaxItems, LPINT rgIndex) const {
    HWND__* h = List(this);
    if (!h || !Multi(h))
        return LB_ERR;
    int n = 0;
    for (size_t i = 0; i < h->items.size() && n < nMaxItems; ++i)
        if (h->items[i].selected) {
            if (rgIndex)
                rgIndex[n] = static_cast<int>(i);
            ++n;
        }
    return n;
}

int CListBox::GetCaretIndex() const {
    HWND__* h = List(this);
    if (!h)
        return LB_ERR;
    // Without a caret the answer is 0, even for an empty list, so the result is not proof of a
    // valid index.
    return h->caret >= 0 ? h->caret : 0;
}

int CListBox::SetCaretIndex(int nIndex, BOOL) {
    HWND__* h = List(this);
    if (!h || !ValidIndex(h, nIndex))
        return LB_ERR;
    h->caret = nIndex;
    return LB_OKAY;
}

// ---- CComboBox -----------------------------------------------------------------

namespace {
// The low two bits hold one value for the box type, not separate flags, so they are compared as a
// whole.
bool DropList(const HWND__* h) {
    return (h->style & 0x3) == CBS_DROPDOWNLIST;
}

void SyncComboText(HWND__* h) {
    std::string t =
        ValidIndex(h, h->curSel) ? h->items[static_cast<size_t>(h->curSel)].text : std::string();
    // A box with an editable text keeps what was typed when nothing is selected; a drop-down list
    // shows its selection and so goes empty.
    if (h->text != t && (DropList(h) || ValidIndex(h, h->curSel))) {
        h->text = t;
        Notify(h, WindowChange::Text);
    }
}
} // namespace

BOOL CComboBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create("COMBOBOX", "", dwStyle, rect, pParentWnd, nID);
}

int CComboBox::GetCount() const {
    HWND__* h = Combo(this);
    return h ? static_cast<int>(h->items.size()) : CB_ERR;
}

int CComboBox::AddString(LPCTSTR lpszString) {
    HWND__* h = Combo(this);
    return h ? AddItem(h, lpszString, (h->style & CBS_SORT) != 0) : CB_ERR;
}

void CComboBox::ResetContent() {
    if (HWND__* h = Combo(this)) {
        ResetItems(h);
        // ResetItems has already set curSel to -1, so this empties the displayed text of a
        // drop-down list. Other combo boxes keep theirs.
        if (DropList(h))
            SyncComboText(h);
    }
}

int CComboBox::GetLBText(int nIndex, LPTSTR lpszText) const {
    HWND__* h = Combo(this);
    int r = h ? CopyText(h, nIndex, lpszText) : -1;
    return r < 0 ? CB_ERR : r;
}

void CComboBox::GetLBText(int nIndex, CString& rString) const {
    HWND__* h = Combo(this);
    if (h && ValidIndex(h, nIndex))
        rString = h->items[static_cast<size_t>(nIndex)].text;
    else
        rString.Empty();
}

DWORD_PTR CComboBox::GetItemData(int nIndex) const {
    HWND__* h = Combo(this);
    if (!h || !ValidIndex(h, nIndex))
        return static_cast<DWORD_PTR>(CB_ERR);
    return h->items[static_cast<size_t>(nIndex)].data;
}

int CComboBox::SetItemData(int nIndex, DWORD_PTR dwItemData) {
    HWND__* h = Combo(this);
    if (!h || !ValidIndex(h, nIndex))
        return CB_ERR;
    h->items[static_cast<size_t>(nIndex)].data = dwItemData;
    return CB_OKAY;
}

int CComboBox::FindString(int nStartAfter, LPCTSTR lpszString) const {
    HWND__* h = Combo(this);
    int r = h ? FindItem(h, nStartAfter, lpszString, false) : -1;
    return r < 0 ? CB_ERR : r;
}

int CComboBox::FindStringExact(int nIndexStart, LPCTSTR lpszFind) const {
    HWND__* h = Combo(this);
    int r = h ? FindItem(h, nIndexStart, lpszFind, true) : -1;
    return r < 0 ? CB_ERR : r;
}

int CComboBox::SelectString(int nStartAfter, LPCTSTR lpszString) {
    int i = FindString(nStartAfter, lpszString);
    if (i == CB_ERR)
        return CB_ERR;
    SetCurSel(i);
    return i;
}

int CComboBox::GetCurSel() const {
    HWND__* h = Combo(this);
    return h ? h->curSel : CB_ERR;
}

// Text and selection change together: an invalid index clears both and returns CB_ERR. The text
// notice is sent only if the text differs, the selection notice on every call, by which time both
// fields are up to date.
int CComboBox::SetCurSel(int nSelect) {
    HWND__* h = Combo(this);
    if (!h)
        return CB_ERR;
    bool valid = ValidIndex(h, nSelect);
    h->curSel = valid ? nSelect : -1;
    if (valid || DropList(h)) {
        std::string t = valid ? h->items[static_cast<size_t>(nSelect)].text : std::string();
        if (t != h->text) {
            h->text = t;
            Notify(h, WindowChange::Text);
        }
    } else {
        if (!h->text.empty()) {
            h->text.clear();
            Notify(h, WindowChange::Text);
        }
    }
    Notify(h, WindowChange::Selection);
    return valid ? nSelect : CB_ERR;
}

// ---- CGridCtrl -----------------------------------------------------------------

int CGridCtrl::GetRowCount() const {
    HWND__* h = Grid(this);
    return h ? h->rows : 0;
}

int CGridCtrl::GetColCount() const {
    HWND__* h = Grid(this);
    return h ? h->cols : 0;
}

// Rows count from 1 and row 0 holds the column headers, so cells up to and including nRows stay:
// with 3 rows, keys 0 to 3 survive. Texts in dropped rows are lost, even if the grid grows again.
void CGridCtrl::SetRowCount(int nRows) {
    HWND__* h = Grid(this);
    if (!h)
        return;
    h->rows = std::max(0, nRows);
    for (auto it = h->cells.begin(); it != h->cells.end();)
        it = it->first.first > h->rows ? h->cells.erase(it) : std::next(it);
    Notify(h, WindowChange::Cells);
}

void CGridCtrl::SetColCount(int nCols) {
    HWND__* h = Grid(this);
    if (!h)
        return;
    h->cols = std::max(0, nCols);
    for (auto it = h->cells.begin(); it != h->cells.end();)
        it = it->first.second > h->cols ? h->cells.erase(it) : std::next(it);
    Notify(h, WindowChange::Cells);
}

// Inserts before nRow; rows + 1 appends. Row 0 never moves, because nRow must be at least 1.
// InsertRows(2, 3) takes the text of row 2 to row 5 and leaves row 1.
BOOL CGridCtrl::InsertRows(int nRow, int nCount) {
    HWND__* h = Grid(this);
    if (!h || nRow < 1 || nRow > h->rows + 1 || nCount < 0)
        return FALSE;
    // Keys of a map cannot be changed in place, so the cells are rebuilt under their shifted keys.
    std::map<std::pair<int, int>, std::string> moved;
    for (auto& [rc, text] : h->cells) {
        auto key = rc;
        if (rc.first >= nRow)
            key.first += nCount;
        moved[key] = text;
    }
    h->cells = std::move(moved);
    h->rows += nCount;
    Notify(h, WindowChange::Cells);
    return TRUE;
}

CString CGridCtrl::GetCellText(int nRow, int nCol) const {
    HWND__* h = Grid(this);
    // Row 0 and column 0 are valid here: they are the header cells.
    if (!h || nRow < 0 || nCol < 0 || nRow > h->rows || nCol > h->cols)
        return CString();
    auto it = h->cells.find({nRow, nCol});
    return it == h->cells.end() ? CString() : CString(it->second);
}

BOOL CGridCtrl::SetCellText(int nRow, int nCol, LPCTSTR lpszText) {
    HWND__* h = Grid(this);
    if (!h || nRow < 0 || nCol < 0 || nRow > h->rows || nCol > h->cols)
        return FALSE;
    std::string t = lpszText ? lpszText : "";
    // Only cells with text are stored; a missing entry reads back as empty, so an empty text
    // removes the entry.
    if (t.empty())
        h->cells.erase({nRow, nCol});
    else
        h->cells[{nRow, nCol}] = t;
    Notify(h, WindowChange::Cells);
    return TRUE;
}

void CGridCtrl::SetNumberedRowHeaders(BOOL bOn) {
    if (HWND__* h = Grid(this)) {
        h->numberedRows = bOn != FALSE;
        Notify(h, WindowChange::Cells);
    }
}

void CGridCtrl::SetNumberedColHeaders(BOOL bOn) {
    if (HWND__* h = Grid(this)) {
        h->numberedCols = bOn != FALSE;
        Notify(h, WindowChange::Cells);
    }
}

// A header's own text wins over its automatic number or letters. Those are worked out on each call
// and never stored, so they stay right when rows are inserted.
CString CGridCtrl::GetHeaderText(int nRow, int nCol) const {
    HWND__* h = Grid(this);
    if (!h)
        return CString();
    CString t = GetCellText(nRow, nCol);
    if (!t.IsEmpty() || (nRow != 0 && nCol != 0))
        return t;
    CString s;
    if (nCol == 0 && nRow > 0 && h->numberedRows) {
        s.Format("%d", nRow);
    } else if (nRow == 0 && nCol > 0 && h->numberedCols) {
        // A, B, ... Z, AA, AB ...
        std::string name;
        // Letters are found from the last to the first. There is no zero digit, hence the c - 1:
        // column 28 gives 'B' and leaves 1, which gives 'A', so "AB"; column 26 is "Z".
        for (int c = nCol; c > 0; c = (c - 1) / 26)
            name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
        s = name;
    }
    return s;
}

// The path for edits by the user: it also tells the parent, which SetCellText does not, so a
// program can fill cells without triggering its own handler.
BOOL CGridCtrl::UserSetCell(int nRow, int nCol, LPCTSTR lpszText) {
    if (!SetCellText(nRow, nCol, lpszText))
        return FALSE;
    port::ui::NotifyParent(*this, GN_CELLCHANGE);
    return TRUE;
}

void CGridCtrl::SetEnterMove(int nRows, int nCols) {
    if (HWND__* h = Grid(this)) {
        h->enterRows = nRows;
        h->enterCols = nCols;
    }
}

// Works out where Enter leads from a cell without moving there. The result is clamped to the body
// cells, or is 0 in a direction that has none; the lower bound drops to 0 as well, since
// std::clamp needs its bounds in order.
void CGridCtrl::EnterMoveTarget(int nRow, int nCol, int* pnRow, int* pnCol) const {
    HWND__* h = Grid(this);
    int rows = h ? h->rows : 0, cols = h ? h->cols : 0;
    int r = nRow + (h ? h->enterRows : 0), c = nCol + (h ? h->enterCols : 0);
    // Only moves with no row step wrap. With 3 columns and a step of one column, (2, 3) leads to
    // (3, 1); in the last row the loop stops and the clamp keeps the cell at column 3.
    if (cols > 0 && h && h->enterRows == 0) {
        // Sideways moves run on from row to row.
        while (c > cols && r < rows) {
            c -= cols;
            ++r;
        }
        while (c < 1 && r > 1) {
            c += cols;
            --r;
        }
    }
    *pnRow = std::clamp(r, std::min(1, rows), rows);
    *pnCol = std::clamp(c, std::min(1, cols), cols);
}

void CGridCtrl::SetFloatCells(BOOL bOn) {
    if (HWND__* h = Grid(this)) {
        h->floatCells = bOn != FALSE;
        Notify(h, WindowChange::Cells);
    }
}

BOOL CGridCtrl::GetFloatCells() const {
    HWND__* h = Grid(this);
    return h && h->floatCells;
}

// Accepts body cells only, not headers.
BOOL CGridCtrl::SetCurrentCell(int nRow, int nCol) {
    HWND__* h = Grid(this);
    if (!h || nRow < 1 || nRow > h->rows || nCol < 1 || nCol > h->cols)
        return FALSE;
    h->currentRow = nRow;
    h->currentCol = nCol;
    // The count rises even when the same cell is asked for again, so a reader that remembers the
    // last serial can notice a repeated request.
    ++h->currentSerial;
    Notify(h, WindowChange::Cells);
    return TRUE;
}

unsigned CGridCtrl::GetCurrentCellRequest(int* pnRow, int* pnCol) const {
    HWND__* h = Grid(this);
    *pnRow = h ? h->currentRow : 0;
    *pnCol = h ? h->currentCol : 0;
    return h ? h->currentSerial : 0;
}
