// The grid kit's grid window: a grid of text cells with a header row and
// row headers, drawn and edited by every user-interface backend. It is
// attached to a placeholder control of a dialog template (window class
// "GXWND") with SubclassDlgItem, then set up with Initialize and the
// settings below.
//
//     m_pGrid->SubclassDlgItem(IDC_GRID, this);
//     m_pGrid->Initialize();
//     BOOL bOldLock = m_pGrid->LockUpdate(TRUE);
//     m_pGrid->SetRowCount(30);
//     ...
//     m_pGrid->LockUpdate(bOldLock);
//
// Rows and columns count from 1; row 0 holds the column headers and column
// 0 the row headers.
#pragma once

#include "port/ui/afxwin.h"

#include <vector>

// Marks what libgxgrid.so exports; everything else is hidden.
#define GX_API __attribute__((visibility("default")))

// Floating cells: a text wider than its cell runs on over the empty cells
// to its right.
inline constexpr int GX_FLOAT_OFF = 0;
inline constexpr int GX_FLOAT_ON = 1;
// What Enter does in a cell: stay, or commit and move on.
inline constexpr int GX_ENTER_STAY = 0;
inline constexpr int GX_ENTER_DOWN = 1;
inline constexpr int GX_ENTER_UP = 2;
inline constexpr int GX_ENTER_RIGHT = 3;
inline constexpr int GX_ENTER_LEFT = 4;

class GX_API CGXGridWnd : public CGridCtrl {
    DECLARE_DYNAMIC(CGXGridWnd)
public:
    CGXGridWnd();
    ~CGXGridWnd() override;

    // Gives the attached window the kit's defaults: one empty cell, no
    // headers, undo on, updates unlocked, floating cells off, Enter stays.
    // FALSE when no window is attached.
    BOOL Initialize();

    // Undo: while on, every change of a cell value made through
    // SetValueRange or typed by the user (UserSetCell) is recorded, and Undo
    // takes back the last one. Switching
    // it off forgets the record. Returns the previous state.
    BOOL EnableUndo(BOOL bEnable);
    BOOL IsUndoEnabled() const { return m_bUndo; }
    // Takes back the last recorded change; FALSE when there is none.
    BOOL Undo();

    // While locked the grid is not redrawn; unlocking redraws it once.
    // Returns the previous state, so that calls nest.
    BOOL LockUpdate(BOOL bLock = TRUE);
    BOOL IsLockUpdate() const { return m_bLocked; }

    void SetFloatCellsMode(int nMode, BOOL bRedraw = TRUE);
    int GetFloatCellsMode() const { return m_nFloatCells; }
    void SetEnterKeyAction(int nAction);
    int GetEnterKeyAction() const { return m_nEnterAction; }
    // Whether the user may drag columns or rows to new places.
    void EnableMoveCols(BOOL bEnable) { m_bMoveCols = bEnable; }
    void EnableMoveRows(BOOL bEnable) { m_bMoveRows = bEnable; }
    BOOL CanMoveCols() const { return m_bMoveCols; }
    BOOL CanMoveRows() const { return m_bMoveRows; }
    // The smallest width and height (in pixels) the user can drag a column
    // or a row to.
    void SetMinTrackColWidth(int nWidth) { m_nMinColWidth = nWidth; }
    void SetMinTrackRowHeight(int nHeight) { m_nMinRowHeight = nHeight; }
    int GetMinTrackColWidth() const { return m_nMinColWidth; }
    int GetMinTrackRowHeight() const { return m_nMinRowHeight; }

    // Row and column counts, headers not counted; cells that remain keep
    // their values.
    BOOL SetRowCount(int nRows);
    BOOL SetColCount(int nCols);
    // Numbered headers: rows 1, 2, 3 ...; columns A, B, C ...
    void SetNumberedRowHeaders(BOOL bOn);
    void SetNumberedColHeaders(BOOL bOn);

    // The value of one cell (row 0: column headers). Out of range: Get
    // gives empty, Set returns FALSE.
    BOOL SetValueRange(int nRow, int nCol, LPCTSTR lpszValue);
    // A cell the user edited: recorded for Undo (when it changed), then as
    // CGridCtrl::UserSetCell.
    BOOL UserSetCell(int nRow, int nCol, LPCTSTR lpszText) override;
    CString GetValueRowCol(int nRow, int nCol) const;
    // Inserts nCount empty rows before row nRow (1 .. row count + 1).
    BOOL InsertRows(int nRow, int nCount);
    // Draws the grid anew (nothing while updates are locked).
    void Redraw();

protected:
    DECLARE_MESSAGE_MAP()

private:
    struct Change {
        int row, col;
        CString before;
    };

    BOOL m_bUndo = TRUE;
    BOOL m_bLocked = FALSE;
    int m_nFloatCells = GX_FLOAT_OFF;
    int m_nEnterAction = GX_ENTER_STAY;
    BOOL m_bMoveCols = TRUE;
    BOOL m_bMoveRows = TRUE;
    int m_nMinColWidth = 0;
    int m_nMinRowHeight = 0;
    std::vector<Change> m_undo;
};
