/*
 * Adds an undo history, a redraw lock and range checks on top of CGridCtrl. Successful cell writes
 * push the previous text onto m_undo, and Undo pops the newest entry and writes it back through
 * the base class, so that undoing records nothing itself. Inserting rows shifts the recorded
 * positions to keep them on their cells. Initialize needs an existing grid window and resets both
 * the history and the lock.
 */
#include "suite/grid/gxgridwnd.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CGXGridWnd, CGridCtrl)

BEGIN_MESSAGE_MAP(CGXGridWnd, CGridCtrl)
END_MESSAGE_MAP()

CGXGridWnd::CGXGridWnd() = default;

CGXGridWnd::~CGXGridWnd() = default;

BOOL CGXGridWnd::Initialize() {
    if (GetSafeHwnd() == nullptr || GetControlKind() != CtlKind::Grid)
        return FALSE;
    m_bUndo = TRUE;
    m_undo.clear();
    SetFloatCellsMode(GX_FLOAT_OFF, FALSE);
    SetEnterKeyAction(GX_ENTER_STAY);
    m_bMoveCols = m_bMoveRows = TRUE;
    // The flag and the window's redraw state change together; clearing the flag alone would leave
    // the window frozen.
    if (m_bLocked) {
        m_bLocked = FALSE;
        SetRedraw(TRUE);
    }
    CGridCtrl::SetRowCount(1);
    CGridCtrl::SetColCount(1);
    return TRUE;
}

BOOL CGXGridWnd::EnableUndo(BOOL bEnable) {
    BOOL bOld = m_bUndo;
    m_bUndo = bEnable != FALSE;
    // Switching undo off drops the history, so switching it on again starts empty.
    if (!m_bUndo)
        m_undo.clear();
    return bOld;
}

BOOL CGXGridWnd::Undo() {
    if (!m_bUndo || m_undo.empty())
        return FALSE;
    // Copied because pop_back() destroys the entry. The step is used up even if the write below
    // fails.
    Change c = m_undo.back();
    m_undo.pop_back();
    return CGridCtrl::SetCellText(c.row, c.col, c.before);
}

// Locks do not nest: after two calls with TRUE, one FALSE unlocks. A caller inside another's lock
// should pass the returned state back.
BOOL CGXGridWnd::LockUpdate(BOOL bLock) {
    BOOL bOld = m_bLocked;
    m_bLocked = bLock != FALSE;
    if (m_bLocked != bOld)
        SetRedraw(!m_bLocked);
    return bOld;
}

void CGXGridWnd::SetFloatCellsMode(int nMode, BOOL bRedraw) {
    m_nFloatCells = nMode;
    // The base class learns only on or off; the exact mode stays in m_nFloatCells.
    SetFloatCells(nMode != GX_FLOAT_OFF);
    if (bRedraw)
        Redraw();
}

void CGXGridWnd::SetEnterKeyAction(int nAction) {
    m_nEnterAction = nAction;
    switch (nAction) {
    case GX_ENTER_DOWN:
        SetEnterMove(1, 0);
        break;
    case GX_ENTER_UP:
        SetEnterMove(-1, 0);
        break;
    case GX_ENTER_RIGHT:
        SetEnterMove(0, 1);
        break;
    case GX_ENTER_LEFT:
        SetEnterMove(0, -1);
        break;
    // GX_ENTER_STAY and unknown actions end here, with no step in either direction.
    default:
        SetEnterMove(0, 0);
        break;
    }
}

BOOL CGXGridWnd::SetRowCount(int nRows) {
    if (GetSafeHwnd() == nullptr || nRows < 0)
        return FALSE;
    CGridCtrl::SetRowCount(nRows);
    return TRUE;
}

BOOL CGXGridWnd::SetColCount(int nCols) {
    if (GetSafeHwnd() == nullptr || nCols < 0)
        return FALSE;
    CGridCtrl::SetColCount(nCols);
    return TRUE;
}

void CGXGridWnd::SetNumberedRowHeaders(BOOL bOn) {
    CGridCtrl::SetNumberedRowHeaders(bOn);
}

void CGXGridWnd::SetNumberedColHeaders(BOOL bOn) {
    CGridCtrl::SetNumberedColHeaders(bOn);
}

BOOL CGXGridWnd::SetValueRange(int nRow, int nCol, LPCTSTR lpszValue) {
    // Both ends are included: with a row count of 5, rows 0 to 5 are accepted and 6 is refused.
    if (nRow < 0 || nCol < 0 || nRow > GetRowCount() || nCol > GetColCount())
        return FALSE;
    CString strBefore = CGridCtrl::GetCellText(nRow, nCol);
    if (!CGridCtrl::SetCellText(nRow, nCol, lpszValue))
        return FALSE;
    // Recorded only after the write succeeded, and even when the text is unchanged.
    if (m_bUndo)
        m_undo.push_back({nRow, nCol, strBefore});
    return TRUE;
}

BOOL CGXGridWnd::UserSetCell(int nRow, int nCol, LPCTSTR lpszText) {
    CString strBefore = CGridCtrl::GetCellText(nRow, nCol);
    if (!CGridCtrl::UserSetCell(nRow, nCol, lpszText))
        return FALSE;
    // Compares what the cell holds now, not lpszText, so an entry that changes nothing adds no
    // undo step.
    if (m_bUndo && CGridCtrl::GetCellText(nRow, nCol) != strBefore)
        m_undo.push_back({nRow, nCol, strBefore});
    return TRUE;
}

CString CGXGridWnd::GetValueRowCol(int nRow, int nCol) const {
    return CGridCtrl::GetCellText(nRow, nCol);
}

// Inserting 2 rows at row 3 moves a recorded row 3 to 5 and leaves row 2 alone. The insertion
// itself is not an undo step.
BOOL CGXGridWnd::InsertRows(int nRow, int nCount) {
    if (!CGridCtrl::InsertRows(nRow, nCount))
        return FALSE;
    // Recorded cell places below the insertion moved down with their rows.
    for (Change& c : m_undo)
        if (c.row >= nRow)
            c.row += nCount;
    return TRUE;
}

void CGXGridWnd::Redraw() {
    // Toggling redraw below would end the freeze while m_bLocked still says locked.
    if (m_bLocked)
        return;
    if (GetSafeHwnd() != nullptr) {
        // The backends draw from the cells; telling them is redrawing.
        SetRedraw(FALSE);
        SetRedraw(TRUE);
    }
    UpdateWindow();
}
