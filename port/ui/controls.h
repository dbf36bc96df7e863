// Controls: edit, button, static, list box, combo box, picture and grid.
//
// Each class is a thin view of the control's data kept in the window model;
// none adds data members, so a pointer from GetDlgItem may be cast to the
// class of the control's kind. Functions called on an object that is not
// attached to a window of the right kind do nothing and return the error
// value (LB_ERR, CB_ERR, 0, empty).
//
// Changes made through these functions do not notify the parent (as with
// the window system); user actions delivered by a backend do: BN_CLICKED,
// EN_CHANGE, LBN_SELCHANGE (list boxes with LBS_NOTIFY), CBN_SELCHANGE,
// GN_CELLCHANGE. SetWindowText on a single-line edit does send EN_CHANGE
// when the text changes, as the window system does.
#pragma once

#include "port/portapi.h"

#include "port/cstring.h"
#include "port/ui/dlgtemplate.h"
#include "port/ui/wnd.h"

typedef int* LPINT;

// Button styles (low nibble: the kind).
inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
// BS_DEFPUSHBUTTON = 0x0001 (in dlgtemplate.h)
inline constexpr DWORD BS_CHECKBOX = 0x0002;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
inline constexpr DWORD BS_RADIOBUTTON = 0x0004;
inline constexpr DWORD BS_3STATE = 0x0005;
inline constexpr DWORD BS_AUTO3STATE = 0x0006;
inline constexpr DWORD BS_GROUPBOX = 0x0007;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
inline constexpr DWORD BS_TYPEMASK = 0x000F;
inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_BITMAP = 0x000E;
inline constexpr DWORD SS_NOTIFY = 0x0100;
inline constexpr DWORD CBS_SIMPLE = 0x0001;
inline constexpr DWORD CBS_SORT = 0x0100;
inline constexpr DWORD CBS_AUTOHSCROLL = 0x0040;
inline constexpr DWORD LBS_STANDARD = 0x00A00003u;
inline constexpr DWORD ES_LEFT = 0x0000;
inline constexpr DWORD ES_PASSWORD = 0x0020;

inline constexpr int LB_OKAY = 0;
inline constexpr int LB_ERR = -1;
inline constexpr int LB_ERRSPACE = -2;
inline constexpr int CB_OKAY = 0;
inline constexpr int CB_ERR = -1;
inline constexpr int CB_ERRSPACE = -2;

class PORT_API CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)
public:
    void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE);
    void ReplaceSel(LPCTSTR lpszNewText, BOOL bCanUndo = FALSE);
    void SetLimitText(UINT nMax); // 0: no limit
    UINT GetLimitText() const;
};

class PORT_API CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    using CWnd::Create;
    BOOL Create(LPCTSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
    int GetCheck() const; // BST_*
    // Clicks it as the user would: automatic check boxes toggle, automatic
    // radio buttons check themselves and uncheck their group, then the
    // parent gets BN_CLICKED. Does nothing when disabled.
    void Click();
};

class PORT_API CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
public:
    // The picture's bitmap resource (0: none).
    UINT GetBitmapID() const;
};

// List box. Indexes count from 0. Single-selection lists use SetCurSel and
// GetCurSel; multiple- and extended-selection lists (LBS_MULTIPLESEL,
// LBS_EXTENDEDSEL) use SetSel, GetSel, GetSelCount and GetSelItems, and
// there SetCurSel selects exactly one item (or none for -1) and GetCurSel
// gives the caret item. LBS_SORT lists keep AddString items sorted without
// regard to case; InsertString never sorts.
class PORT_API CListBox : public CWnd {
    DECLARE_DYNAMIC(CListBox)
public:
    using CWnd::Create;
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    int GetCount() const;
    int AddString(LPCTSTR lpszItem);                // index, or LB_ERR
    int InsertString(int nIndex, LPCTSTR lpszItem); // -1: at the end
    int DeleteString(UINT nIndex);                  // items left, or LB_ERR
    void ResetContent();
    int GetText(int nIndex, LPTSTR lpszBuffer) const; // length, or LB_ERR
    void GetText(int nIndex, CString& rString) const; // empty on a bad index
    DWORD_PTR GetItemData(int nIndex) const;          // LB_ERR on a bad index
    int SetItemData(int nIndex, DWORD_PTR dwItemData);
    int SetItemDataPtr(int nIndex, void* pData);
    // Case-insensitive prefix / exact search after nStartAfter (-1: from the
    // start), wrapping around; the index or LB_ERR.
    int FindString(int nStartAfter, LPCTSTR lpszItem) const;
    int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const;
    int SelectString(int nStartAfter, LPCTSTR lpszItem);

    int GetCurSel() const;
    int SetCurSel(int nSelect);                  // LB_ERR for -1 or a bad index
    int GetSel(int nIndex) const;                // >0 selected, 0 not, LB_ERR bad index
    int SetSel(int nIndex, BOOL bSelect = TRUE); // -1: all items; multi-selection only
    int GetSelCount() const;                     // LB_ERR for single selection
    int GetSelItems(int nMaxItems, LPINT rgIndex) const;
    int GetCaretIndex() const;
    int SetCaretIndex(int nIndex, BOOL bScroll = TRUE);
    bool IsMultipleSelection() const; // LBS_MULTIPLESEL or LBS_EXTENDEDSEL
};

// Combo box: a list (like CListBox with single selection) plus, for
// CBS_DROPDOWN, an edit part whose text is the window text. For
// CBS_DROPDOWNLIST the window text is the selected item's.
class PORT_API CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)
public:
    using CWnd::Create;
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    int GetCount() const;
    int AddString(LPCTSTR lpszString);
    void ResetContent();
    int GetLBText(int nIndex, LPTSTR lpszText) const;
    void GetLBText(int nIndex, CString& rString) const;
    DWORD_PTR GetItemData(int nIndex) const;
    int SetItemData(int nIndex, DWORD_PTR dwItemData);
    int FindString(int nStartAfter, LPCTSTR lpszString) const;
    int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const;
    int SelectString(int nStartAfter, LPCTSTR lpszString);
    int GetCurSel() const;
    int SetCurSel(int nSelect); // -1 clears; CB_ERR for -1 or a bad index
};

// Grid: rows x columns of text cells. Row 0 holds the column headers and
// column 0 the row headers; data cells count from (1, 1). The team grid's
// window class derives from this.
class PORT_API CGridCtrl : public CWnd {
    DECLARE_DYNAMIC(CGridCtrl)
public:
    int GetRowCount() const;     // data rows (not counting the header row)
    int GetColCount() const;     // data columns
    void SetRowCount(int nRows); // keeps the cells that remain
    void SetColCount(int nCols);
    // Inserts nCount empty rows before data row nRow (1 .. count+1).
    BOOL InsertRows(int nRow, int nCount);
    // Text of a cell; row 0 / column 0 are the headers. Out of range:
    // Get gives empty, Set returns FALSE.
    CString GetCellText(int nRow, int nCol) const;
    BOOL SetCellText(int nRow, int nCol, LPCTSTR lpszText);
    // Row headers show 1, 2, 3 ... (column headers A, B, C ...) when numbered;
    // an explicitly set header text wins.
    void SetNumberedRowHeaders(BOOL bOn);
    void SetNumberedColHeaders(BOOL bOn);
    // The header text as displayed (explicit text, else the number, else empty).
    CString GetHeaderText(int nRow, int nCol) const;
    // Sets a cell as the user would: SetCellText, then GN_CELLCHANGE to the
    // parent. The backends end every cell edit here; grid classes that keep
    // a record of changes override it.
    virtual BOOL UserSetCell(int nRow, int nCol, LPCTSTR lpszText);
    // Where the current cell goes when the user ends typing into a cell
    // with Enter: nRows down and nCols right (negative: up, left; 0, 0
    // stays). Moving right past the last column goes on in the next row,
    // left past the first in the row before. Default: it stays.
    void SetEnterMove(int nRows, int nCols);
    // The cell that move leads to from (nRow, nCol), data cells from 1,
    // kept inside the grid.
    void EnterMoveTarget(int nRow, int nCol, int* pnRow, int* pnCol) const;
    // Floating cells: a text wider than its cell runs on over the empty
    // cells to its right (where the backend can draw it so).
    void SetFloatCells(BOOL bOn);
    BOOL GetFloatCells() const;
    // Makes data cell (nRow, nCol) the current cell, as the user's cursor
    // would; FALSE when there is no such cell. The backends move their
    // cursor there when they next show the grid.
    BOOL SetCurrentCell(int nRow, int nCol);
    // The cell the last SetCurrentCell made current (0, 0 before any), and
    // a count that changes with every SetCurrentCell.
    unsigned GetCurrentCellRequest(int* pnRow, int* pnCol) const;
};
