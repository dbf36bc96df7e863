// The grid kit's grid window on a placeholder control.
#include "suite/grid/gxgridwnd.h"

#include "port/ui/uitest.h"

namespace {

// Counts the grid changes the backend is told of (its redraws).
class CountingBackend : public port::ui::HeadlessBackend {
public:
    // Counts only WindowChange::Cells notices; the other kinds pass through uncounted.
    int cells = 0;
    void WindowChanged(CWnd& wnd, port::ui::WindowChange change) override {
        if (change == port::ui::WindowChange::Cells)
            ++cells;
        // The base class still gets each notice, so counting does not take away what the headless
        // backend does with it.
        HeadlessBackend::WindowChanged(wnd, change);
    }
};

// Puts the grid on control 19 of dialog template 100 with a counting backend installed, so each
// test starts from an initialized grid.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::RegisterTemplates();
        // The backend goes in before the dialog is created and comes out after it is destroyed, so
        // the windows live wholly under this one.
        m_previous = AfxSetBackend(&m_backend);
        ASSERT_TRUE(m_dlg.Create(100, nullptr));
        ASSERT_TRUE(m_grid.SubclassDlgItem(19, &m_dlg));
        ASSERT_TRUE(m_grid.Initialize());
    }
    void TearDown() override {
        m_dlg.DestroyWindow();
        AfxSetBackend(m_previous);
    }
    // Declared first and therefore destroyed last: the backend outlives the dialog and the grid.
    CountingBackend m_backend;
    port::ui::Backend* m_previous = nullptr;
    CDialog m_dlg;
    CGXGridWnd m_grid;
};

} // namespace

TEST_F(GridTest, LockedUpdatesAreDrawnOnceWhenUnlocked) {
    EXPECT_EQ(m_dlg.GetDlgItem(19), &m_grid);
    // Drops whatever the set-up has already counted, so the figures below come from this test
    // alone.
    m_backend.cells = 0;
    EXPECT_FALSE(m_grid.LockUpdate(TRUE));
    EXPECT_TRUE(m_grid.LockUpdate(TRUE)); // nested: the previous state comes back
    m_grid.SetRowCount(30);
    m_grid.SetColCount(6);
    m_grid.SetValueRange(0, 1, "First Name");
    m_grid.SetNumberedRowHeaders(TRUE);
    m_grid.Redraw();
    EXPECT_EQ(m_backend.cells, 0);
    // Two locks were set, yet one unlock is enough: the lock is a flag and not a counter. Nested
    // callers keep it held by passing back the state they were given.
    EXPECT_TRUE(m_grid.LockUpdate(FALSE));
    EXPECT_EQ(m_backend.cells, 1);
    EXPECT_EQ(m_grid.GetRowCount(), 30);
    EXPECT_EQ(m_grid.GetHeaderText(0, 1), "First Name");
    EXPECT_EQ(m_grid.GetHeaderText(12, 0), "12");
    m_grid.Redraw();
    EXPECT_EQ(m_backend.cells, 2);
}

TEST_F(GridTest, UndoTakesBackValuesWhileItIsOn) {
    m_grid.SetRowCount(3);
    m_grid.SetColCount(2);
    m_grid.SetValueRange(1, 1, "a");
    m_grid.SetValueRange(1, 1, "b");
    m_grid.SetValueRange(2, 2, "c");
    // Rows inserted above move the recorded places with them.
    ASSERT_TRUE(m_grid.InsertRows(1, 2));
    // Two rows went in above row 1, so "c" moves from row 2 to row 4 and "a"/"b" from row 1 to row
    // 3.
    EXPECT_EQ(m_grid.GetRowCount(), 5);
    EXPECT_EQ(m_grid.GetValueRowCol(4, 2), "c");
    EXPECT_TRUE(m_grid.Undo());
    EXPECT_EQ(m_grid.GetValueRowCol(4, 2), "");
    EXPECT_TRUE(m_grid.Undo());
    EXPECT_EQ(m_grid.GetValueRowCol(3, 1), "a");
    // One change, the first "a", is still on record here, so the failing Undo below shows that it
    // was dropped and not merely used up.
    EXPECT_FALSE(m_grid.EnableUndo(FALSE) == FALSE);
    EXPECT_FALSE(m_grid.Undo()); // switching it off forgot the record
    m_grid.SetValueRange(3, 1, "x");
    m_grid.EnableUndo(TRUE);
    EXPECT_FALSE(m_grid.Undo());
    EXPECT_EQ(m_grid.GetValueRowCol(3, 1), "x");
    // With five rows, row 6 is out of range for a value. Inserting may name row 6, just past the
    // end, but not row 7.
    EXPECT_FALSE(m_grid.SetValueRange(6, 1, "out"));
    EXPECT_FALSE(m_grid.InsertRows(7, 1));
}

TEST_F(GridTest, UserEditsAreUndoneWhileUndoIsOn) {
    m_grid.SetRowCount(2);
    m_grid.SetColCount(2);
    m_grid.SetValueRange(1, 1, "kit");
    // The backends end an edit through the grid control's UserSetCell.
    CGridCtrl& control = m_grid;
    ASSERT_TRUE(control.UserSetCell(1, 1, "typed"));
    ASSERT_TRUE(control.UserSetCell(2, 2, "more"));
    ASSERT_TRUE(control.UserSetCell(2, 2, "more")); // unchanged: nothing to take back
    // Had the repeated "more" been recorded, this first Undo would leave "more" in the cell
    // instead of emptying it.
    EXPECT_TRUE(m_grid.Undo());
    EXPECT_EQ(m_grid.GetValueRowCol(2, 2), "");
    EXPECT_TRUE(m_grid.Undo());
    EXPECT_EQ(m_grid.GetValueRowCol(1, 1), "kit");
    m_grid.EnableUndo(FALSE);
    ASSERT_TRUE(control.UserSetCell(1, 1, "off"));
    m_grid.EnableUndo(TRUE);
    EXPECT_FALSE(m_grid.Undo());
    EXPECT_EQ(m_grid.GetValueRowCol(1, 1), "off");
}

TEST_F(GridTest, EnterMovesAsTheActionSays) {
    m_grid.SetRowCount(30);
    m_grid.SetColCount(6);
    struct Case {
        int action, row, col, toRow, toCol;
    };
    // In a grid of 30 by 6, right from (4,6) wraps to (5,1) and left from (5,1) wraps back to
    // (4,6). At the first and last cell, and for up and down at the edge rows, the position stays.
    const Case cases[] = {
        {GX_ENTER_STAY, 4, 2, 4, 2},    {GX_ENTER_RIGHT, 4, 2, 4, 3}, {GX_ENTER_RIGHT, 4, 6, 5, 1},
        {GX_ENTER_RIGHT, 30, 6, 30, 6}, {GX_ENTER_LEFT, 5, 1, 4, 6},  {GX_ENTER_LEFT, 1, 1, 1, 1},
        {GX_ENTER_DOWN, 30, 3, 30, 3},  {GX_ENTER_DOWN, 2, 3, 3, 3},  {GX_ENTER_UP, 1, 3, 1, 3},
    };
    for (const Case& c : cases) {
        // Packs the case into one number for failure output: action 3 at row 30, column 6 shows as
        // 3306.
        SCOPED_TRACE(c.action * 1000 + c.row * 10 + c.col);
        m_grid.SetEnterKeyAction(c.action);
        EXPECT_EQ(m_grid.GetEnterKeyAction(), c.action);
        int row = 0, col = 0;
        m_grid.EnterMoveTarget(c.row, c.col, &row, &col);
        EXPECT_EQ(row, c.toRow);
        EXPECT_EQ(col, c.toCol);
    }
}
