/*
 * Plays a scripted user against the Qt backend and checks both the widgets and the model behind
 * them. A test usually queues its steps first and then makes the blocking call (a DoModal, a
 * message box, a chooser, a viewer), whose loop runs the steps one per wait; the result of the
 * call is checked last. An action and the check of its effect usually stand in separate steps,
 * because the widgets catch up with the model before the next wait. TestDlg, on a template built
 * here, logs the notifications its controls send, so that their order can be compared too.
 * Modeless windows, help, the wait cursor and playback files need no loop and are checked
 * directly.
 */
#include "port/ui/qt/qtbackend.h"

#include "port/testing.h"
#include "port/ui/qt/qt_testing.h"
#include "port/ui/uitest.h"

#include <gtest/gtest-spi.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Qt looks its fonts up with fontconfig, which keeps a cache it never frees
// (read by the leak checker of sanitizer builds).
extern "C" const char* __lsan_default_suppressions() {
    // The sanitizer runtime looks this function up by its exact name, hence the C linkage; a build
    // without the leak checker just leaves it uncalled.
    return "leak:libfontconfig.so\n";
}

namespace {

using qttest::QtUiTest;

constexpr unsigned kDialog = 900;
// The ids count up from 901, which makes kRed 902 and kBlue 903. The two must stay neighbours,
// since CheckRadioButton and GetCheckedRadioButton take the group as a range from first to last
// id.
enum { kName = 901, kRed, kBlue, kLoud, kList, kCombo, kGrid, kLabel };

// Builds one template item, visible and placed in dialog units. A label loses any tab stop the
// shared helper gave it, so that Tab passes over it.
DlgItemTemplate At(int id, CtlKind kind, unsigned style, const char* text, int x, int y, int cx,
                   int cy) {
    DlgItemTemplate it = uitest::Item(id, kind, style | WS_VISIBLE, text);
    if (kind == CtlKind::Static)
        it.style &= ~WS_TABSTOP;
    it.x = x, it.y = y, it.cx = cx, it.cy = cy;
    return it;
}

// Registers template 900. The order of the items matters as much as their rectangles: it is the
// tab order, and it makes the edit the control that the label's mnemonic leads to.
void RegisterDialog() {
    DlgTemplate t;
    t.id = kDialog;
    t.caption = "Qt test";
    t.cx = 150, t.cy = 160;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    // WS_GROUP on the red button opens the radio group and WS_GROUP on the check box after it ends
    // the group. Without the second one the group would run on past the blue button. Cancel stands
    // before OK, so OK is the default through BS_DEFPUSHBUTTON and not through its place.
    t.items = {
        At(kLabel, CtlKind::Static, 0, "&Name:", 10, 10, 40, 8),
        At(kName, CtlKind::Edit, WS_BORDER | ES_AUTOHSCROLL, "", 52, 8, 80, 12),
        At(kRed, CtlKind::RadioButton, WS_GROUP, "&Red", 10, 26, 50, 10),
        At(kBlue, CtlKind::RadioButton, 0, "B&lue", 10, 38, 50, 10),
        At(kLoud, CtlKind::CheckBox, WS_GROUP, "Lou&d", 70, 26, 50, 10),
        At(kList, CtlKind::ListBox, LBS_EXTENDEDSEL | LBS_NOTIFY | WS_BORDER, "", 10, 52, 60, 40),
        At(kCombo, CtlKind::ComboBox, CBS_DROPDOWNLIST, "", 80, 52, 60, 60),
        At(kGrid, CtlKind::Grid, WS_BORDER, "", 10, 96, 130, 40),
        At(IDCANCEL, CtlKind::PushButton, 0, "Cancel", 40, 140, 40, 14),
        At(IDOK, CtlKind::PushButton, BS_DEFPUSHBUTTON, "OK", 90, 140, 40, 14)};
    AfxRegisterDialogTemplate(t);
}

// Records the notifications the controls send.
class TestDlg : public CDialog {
public:
    TestDlg() : CDialog(kDialog) {}
    // One entry per notification in order of arrival; the name entries also carry the text at that
    // moment.
    std::vector<std::string> events;
    // Stays 0 until a help request arrives.
    int helpCtrlId = 0;

    // The base class runs first, then the controls are filled through the model. The filling must
    // log no event: the test that compares the whole log expects it to begin with the first typed
    // letter.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        auto* list = static_cast<CListBox*>(GetDlgItem(kList));
        for (const char* s : {"alpha", "beta", "gamma"})
            list->AddString(s);
        auto* combo = static_cast<CComboBox*>(GetDlgItem(kCombo));
        combo->AddString("one");
        combo->AddString("two");
        combo->SetCurSel(0);
        auto* grid = static_cast<CGridCtrl*>(GetDlgItem(kGrid));
        // The model counts cells from 1 and keeps row 0 for the column headings, while Qt counts
        // cells from 0 and has separate headers. Model cell (2, 1) is therefore Qt item (1, 0),
        // and the heading at (0, 1) is Qt's horizontal header item 0.
        grid->SetRowCount(2);
        grid->SetColCount(2);
        grid->SetNumberedRowHeaders(TRUE);
        grid->SetCellText(0, 1, "Name");
        grid->SetCellText(0, 2, "Mail");
        CheckRadioButton(kRed, kBlue, kRed);
        return TRUE;
    }
    // Reads the text back from the model, so an entry shows that the model already held the new
    // text when the notification came.
    void OnNameChange() { events.push_back("name " + Text(kName)); }
    void OnListChange() { events.push_back("list"); }
    void OnComboChange() { events.push_back("combo"); }
    void OnCell() { events.push_back("cell"); }
    void OnRed() { events.push_back("red"); }
    void OnBlue() { events.push_back("blue"); }
    BOOL OnHelpInfo(HELPINFO* info) {
        helpCtrlId = info->iCtrlId;
        return TRUE;
    }
    std::string Text(int id) {
        CString s;
        GetDlgItemText(id, s);
        return s.str();
    }

protected:
    DECLARE_MESSAGE_MAP()
};

// The check box has no entry here, so a click on it changes its state but leaves no trace in the
// event log.
BEGIN_MESSAGE_MAP(TestDlg, CDialog)
ON_EN_CHANGE(kName, OnNameChange)
ON_LBN_SELCHANGE(kList, OnListChange)
ON_CBN_SELCHANGE(kCombo, OnComboChange)
ON_GN_CELLCHANGE(kGrid, OnCell)
ON_BN_CLICKED(kRed, OnRed)
ON_BN_CLICKED(kBlue, OnBlue)
ON_WM_HELPINFO()
END_MESSAGE_MAP()

class QtBackendTest : public QtUiTest {
protected:
    // The templates have to be registered before a test runs a dialog, because the dialogs name
    // their template only by its id.
    void SetUp() override {
        QtUiTest::SetUp();
        uitest::RegisterTemplates();
        RegisterDialog();
    }
    // Finds the visible control and casts it to the expected Qt class. It reports with EXPECT
    // because a gtest ASSERT cannot stand in a function that returns a value. A test that expects
    // a control to be absent calls Ctl directly, as a null here counts as a failure.
    template <class W> W* As(int id) {
        W* w = dynamic_cast<W*>(Ctl(id));
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }
};

TEST_F(QtBackendTest, ControlsSitAtTheirTemplateRectanglesInFontDialogUnits) {
    QFontMetrics fm(QApplication::font());
    const port::ui::qt::DialogUnits& u = backend->Units();
    EXPECT_EQ(u.baseY, fm.height());
    int letters = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The base is a whole number of pixels and the average usually is not, so half a pixel of
    // rounding is allowed. With 52 letters 403 pixels wide the average is 7.75, and a base of 8
    // passes.
    EXPECT_NEAR(u.baseX, letters / 52.0, 0.5);

    TestDlg dlg;
    // The step runs inside DoModal further down, so the captured dialog is still alive. A failed
    // ASSERT leaves only this lambda; the separate Cancel step still runs and ends the dialog.
    Step([&] {
        QWidget* top = Input();
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->windowTitle(), "Qt test");
        // With the default bases of 8 and 16 pixels this would be 300 by 320: (150 * 8 + 2) / 4
        // and (160 * 16 + 4) / 8, both rounded down.
        EXPECT_EQ(top->size(), QSize(u.X(150), u.Y(160)));
        EXPECT_EQ(Ctl(kName)->geometry(),
                  QRect(u.X(52), u.Y(8), u.X(132) - u.X(52), u.Y(20) - u.Y(8)));
        // Both edges are converted and the size is their difference, which can differ from the
        // converted size by a pixel. With a baseY of 17 the edges 140 and 154 become 298 and 327,
        // a height of 29, whereas Y(14) is 30.
        EXPECT_EQ(Ctl(IDOK)->geometry(),
                  QRect(u.X(90), u.Y(140), u.X(130) - u.X(90), u.Y(154) - u.Y(140)));
        // The label's mnemonic leads to the edit after it.
        auto* label = dynamic_cast<QLabel*>(Ctl(kLabel));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->buddy(), Ctl(kName));
        EXPECT_TRUE(As<QPushButton>(IDOK)->isDefault());
        // Tab order as in the template, one stop for the radio group.
        Ctl(kName)->setFocus();
        // The focus starts on the edit, so seven Tabs visit each remaining stop once and end on
        // OK. The blue button is missing from the expected list because red, the checked one, is
        // the group's single stop.
        std::vector<QWidget*> order;
        for (int i = 0; i < 7; ++i) {
            Key(Qt::Key_Tab);
            order.push_back(QApplication::focusWidget());
        }
        std::vector<QWidget*> expected = {Ctl(kRed),  Ctl(kLoud),    Ctl(kList), Ctl(kCombo),
                                          Ctl(kGrid), Ctl(IDCANCEL), Ctl(IDOK)};
        EXPECT_EQ(order, expected);
    });
    Step([&] { Click(IDCANCEL); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// One dialog goes through typing, clicking, arrow keys, list, combo and grid. Each step first
// checks what the step before did to the model, then acts on the next control.
TEST_F(QtBackendTest, WidgetEventsBecomeTheModelsUserActions) {
    TestDlg dlg;
    Step([&] { Type(kName, "abc"); });
    Step([&] {
        EXPECT_EQ(dlg.Text(kName), "abc");
        EXPECT_EQ(dlg.events.back(), "name abc");
        Click(kBlue);
    });
    Step([&] {
        EXPECT_EQ(dlg.GetCheckedRadioButton(kRed, kBlue), kBlue);
        EXPECT_FALSE(As<QRadioButton>(kRed)->isChecked());
        EXPECT_TRUE(As<QRadioButton>(kBlue)->isChecked());
        // Arrows move within the group and check.
        QTest::keyClick(Ctl(kBlue), Qt::Key_Up);
    });
    Step([&] {
        EXPECT_EQ(dlg.GetCheckedRadioButton(kRed, kBlue), kRed);
        EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(kRed));
        Click(kLoud);
        auto* list = As<QListWidget>(kList);
        // A plain click selects the first item alone, and the Ctrl click adds the third without
        // dropping the first. That leaves two selected items and logs two "list" events, one per
        // click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->item(0)).center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualItemRect(list->item(2)).center());
    });
    Step([&] {
        EXPECT_EQ(dlg.IsDlgButtonChecked(kLoud), BST_CHECKED);
        auto* list = static_cast<CListBox*>(dlg.GetDlgItem(kList));
        EXPECT_EQ(list->GetSelCount(), 2);
        EXPECT_GT(list->GetSel(0), 0);
        EXPECT_GT(list->GetSel(2), 0);
        // The combo starts at index 0 from OnInitDialog, so one Down selects index 1 and logs one
        // "combo".
        QTest::keyClick(Ctl(kCombo), Qt::Key_Down);
    });
    Step([&] {
        EXPECT_EQ(static_cast<CComboBox*>(dlg.GetDlgItem(kCombo))->GetCurSel(), 1);
        auto* grid = As<QTableWidget>(kGrid);
        EXPECT_EQ(grid->verticalHeaderItem(1)->text(), "2");
        EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Name");
        // Typing in a cell edits it; Enter commits.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid->visualItemRect(grid->item(1, 0)).center());
        // The first key opens the cell editor and goes into it as its first letter. The editor
        // then has the focus, so the other two letters are sent there, which makes "ann". If the
        // focus were still on the grid, no editor would have opened.
        QTest::keyClick(grid, Qt::Key_A);
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, grid);
        QTest::keyClicks(editor, "nn");
        QTest::keyClick(editor, Qt::Key_Return);
    });
    Step([&] {
        EXPECT_EQ(static_cast<CGridCtrl*>(dlg.GetDlgItem(kGrid))->GetCellText(2, 1), "ann");
        // Leaves the grid first, so that Enter reaches the default button and is not taken by the
        // grid or by a focused push button.
        Ctl(kName)->setFocus();
        Key(Qt::Key_Return); // the default button
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Three entries for the three typed letters, then one for each later change. Three typed
    // letters in the grid make a single "cell", because the model hears of the edit when Enter
    // commits it.
    std::vector<std::string> expected = {"name a", "name ab", "name abc", "blue", "red",
                                         "list",   "list",    "combo",    "cell"};
    EXPECT_EQ(dlg.events, expected);
}

TEST_F(QtBackendTest, GridColumnsFitTheControlAndLongTextsFloatOverEmptyCells) {
    TestDlg dlg;
    auto grid = [&] { return static_cast<CGridCtrl*>(dlg.GetDlgItem(kGrid)); };
    // Whether anything is drawn inside the cell besides its background.
    auto inked = [&](int row, int col) {
        // Looks at the pixels, as the floating text is drawn and does not belong to the empty
        // cell's own data. The rectangle is drawn in by 2 pixels on each side to leave out the
        // grid lines, and one pixel of another colour than the base is enough.
        auto* t = As<QTableWidget>(kGrid);
        QImage image = t->viewport()->grab().toImage();
        QRect r = t->visualRect(t->model()->index(row, col)).adjusted(2, 2, -2, -2);
        QRgb base = t->palette().color(QPalette::Base).rgb();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.pixel(x, y) != base)
                    return true;
        return false;
    };
    Step([&] {
        // The grid grows while it is on the screen, so the widget has to follow a change of its
        // column count. Model columns 5 and 6 are Qt columns 4 and 5.
        grid()->SetColCount(6);
        grid()->SetCellText(0, 5, "Phone");
        grid()->SetCellText(0, 6, "Location");
        // Longer than a column grows for.
        grid()->SetCellText(1, 1, "someone.with.a.really.very.long.name@subdomain.example.org");
        grid()->SetCellText(2, 1, "someone.with.a.really.very.long.name@subdomain.example.org");
        grid()->SetCellText(2, 2, "x");
    });
    Step([&] {
        auto* t = As<QTableWidget>(kGrid);
        // The user sizes the columns; each starts at least as wide as its
        // header.
        EXPECT_EQ(t->horizontalHeader()->sectionResizeMode(4), QHeaderView::Interactive);
        EXPECT_GE(t->columnWidth(4),
                  QFontMetrics(t->horizontalHeader()->font()).horizontalAdvance("Phone"));
        // Narrowed by the user, all columns in view.
        for (int col = 0; col < 5; ++col)
            t->horizontalHeader()->resizeSection(col, 34);
        // Moves the current cell to the second row, because its highlight or its stop on floating
        // text would disturb the pixels looked at in the first row.
        t->setCurrentCell(1, 0);
        EXPECT_FALSE(inked(0, 1)); // floating cells are off
        // This changes the model only; the picture is checked in the next step, once the widget
        // has been brought up to date.
        grid()->SetFloatCells(TRUE);
    });
    Step([&] {
        EXPECT_TRUE(inked(0, 1)); // the text runs on over the empty cell
        EXPECT_TRUE(inked(0, 2));
        As<QTableWidget>(kGrid)->setCurrentCell(0, 2);
    });
    Step([&] {
        // At 34 pixels a column, column 3 begins 102 pixels from the start of a text far longer
        // than that, so it would be inked if the text ran past column 2. Column 2 itself is not
        // looked at, since it is drawn as the current cell.
        EXPECT_FALSE(inked(0, 3)); // it stops at the current cell
        Key(Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(QtBackendTest, DisabledAndHiddenControlsAreHonouredAndF1NamesTheFocusedControl) {
    TestDlg dlg;
    Step([&] {
        // The changes go to the model while the dialog is open; the next step sees whether the
        // widgets took them over.
        dlg.GetDlgItem(kLoud)->EnableWindow(FALSE);
        dlg.GetDlgItem(kBlue)->ShowWindow(SW_HIDE);
    });
    Step([&] {
        EXPECT_FALSE(Ctl(kLoud)->isEnabled());
        EXPECT_EQ(Ctl(kBlue), nullptr); // not visible
        // The click on the disabled check box must have no effect, which the next step confirms.
        // The click on the edit then gives it the focus, so that F1 has a known control to name.
        Click(kLoud);
        Click(kName);
        Key(Qt::Key_F1);
    });
    Step([&] {
        EXPECT_EQ(dlg.IsDlgButtonChecked(kLoud), BST_UNCHECKED);
        EXPECT_EQ(dlg.helpCtrlId, kName);
        Key(Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// Walks from page A to page B with the Next mnemonic and ends on Finish. The window title has to
// follow the active page instead of staying at the sheet's own "Sheet".
TEST_F(QtBackendTest, WizardSheetShowsThePageCaptionAndSwapsNextForFinish) {
    CPropertySheet sheet("Sheet");
    CPropertyPage a(100), b(200);
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    sheet.SetWizardMode();
    Step([&] {
        EXPECT_EQ(Input()->windowTitle(), "Page A");
        EXPECT_EQ(As<QPushButton>(ID_WIZNEXT)->text(), "&Next >");
        EXPECT_TRUE(As<QPushButton>(ID_WIZNEXT)->isDefault());
        EXPECT_EQ(Ctl(ID_WIZFINISH), nullptr);
        // The page's first control has the focus.
        EXPECT_EQ(QApplication::focusWidget(), backend->WidgetOf(a.GetDlgItem(10)));
        Key(Qt::Key_N, Qt::AltModifier);
        QTest::qWait(200); // a mnemonic clicks after a short delay
    });
    Step([&] {
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_EQ(Input()->windowTitle(), "Page B");
        // Leaving PSWIZB_NEXT out and naming PSWIZB_FINISH is what swaps the buttons. The next
        // step looks for both: Next must be gone, and Finish must have become the default that
        // Enter presses.
        sheet.SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    });
    Step([&] {
        EXPECT_EQ(Ctl(ID_WIZNEXT), nullptr);
        ASSERT_NE(Ctl(ID_WIZFINISH), nullptr);
        EXPECT_TRUE(As<QPushButton>(ID_WIZFINISH)->isDefault());
        Key(Qt::Key_Return);
    });
    EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
}

// Page 100 whose push button opens the chooser dialog and whose check box
// asks a question.
class OpenerPage : public CPropertyPage {
public:
    OpenerPage() : CPropertyPage(100) {}
    // Blocks inside the click notification until the chooser closes, so the sheet's loop stays on
    // hold while the chooser's own loop runs.
    afx_msg void OnPush() {
        CDialog chooser(400);
        chooser.DoModal();
    }
    afx_msg void OnCheck() { AfxMessageBox("Sure?", MB_OK); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(OpenerPage, CPropertyPage)
ON_BN_CLICKED(16, OnPush)
ON_BN_CLICKED(15, OnCheck)
END_MESSAGE_MAP()

// A dialog or a box that closes gives the focus back to the control that
// opened it, in the model and in Qt alike (the window's focus widget: the
// offscreen platform activates no window again).
TEST_F(QtBackendTest, TheFocusGoesBackToTheControlThatOpenedAWindow) {
    OpenerPage a;
    CPropertySheet sheet("Sheet");
    sheet.AddPage(&a);
    sheet.SetWizardMode();
    // Checks the two sides separately, since the model's focus could return to the control while
    // Qt's focus widget stayed elsewhere.
    auto focusIsOn = [&](int id) {
        EXPECT_EQ(CWnd::GetFocus(), a.GetDlgItem(id));
        EXPECT_EQ(Input()->focusWidget(), backend->WidgetOf(a.GetDlgItem(id)));
    };
    // The queue is shared by the nested loops. This click opens the chooser, the second step runs
    // in the chooser's loop and cancels it, and the third runs in the sheet's loop again. The
    // message box then repeats the pattern with control 15.
    Step([&] { Click(16); });
    Step([&] {
        EXPECT_EQ(Input()->windowTitle(), "Chooser");
        Click(IDCANCEL);
    });
    Step([&] {
        focusIsOn(16);
        Click(15);
    });
    Step([&] {
        QAbstractButton* ok = qttest::ButtonByText(Input(), "OK");
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    Step([&] {
        focusIsOn(15);
        Click(IDCANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

TEST_F(QtBackendTest, ClosingTheSheetWindowCancels) {
    CPropertySheet sheet("Sheet");
    CPropertyPage a(100);
    sheet.AddPage(&a);
    sheet.SetWizardMode();
    // Closes the widget as its close box would; the model must see this as Cancel.
    Step([&] { Input()->close(); });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

// Each case gives the first step a key or nothing, and an optional second step a button to click.
// The Yes/No box ignores Esc and needs the click on "&No"; OK/Cancel is answered by Esc alone; the
// last case takes Enter, which MB_DEFBUTTON2 turns into No.
TEST_F(QtBackendTest, MessageBoxesHaveTheirIconButtonsAndCancelKey) {
    struct Case {
        UINT type;
        QMessageBox::Icon icon;
        std::vector<QString> buttons;
        bool escape; // Esc first (ignored by a box without a cancel button)
        QString click;
        int answer;
    } cases[] = {
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, {"&Yes", "&No"}, true, "&No", IDNO},
        {MB_OKCANCEL | MB_ICONSTOP, QMessageBox::Critical, {"OK", "Cancel"}, true, "", IDCANCEL},
        {MB_OK | MB_ICONWARNING, QMessageBox::Warning, {"OK"}, false, "OK", IDOK},
        {MB_YESNOCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON2,
         QMessageBox::Information,
         {"&Yes", "&No", "Cancel"},
         false,
         "",
         IDNO}, // Enter takes the default
    };
    for (const Case& c : cases) {
        // The step is used up by the ShowMessageBox call of the same round, so the reference to
        // the case stays valid.
        Step([&] {
            auto* box = dynamic_cast<QMessageBox*>(Input());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->text(), "Line one\nline two");
            EXPECT_EQ(box->windowTitle(), "Caption");
            std::vector<QString> texts;
            for (QAbstractButton* b : box->buttons())
                texts.push_back(b->text());
            // Qt lists the buttons in its own order, which can depend on the platform style, so
            // both lists are sorted and only the set of texts counts.
            std::sort(texts.begin(), texts.end());
            std::vector<QString> expected = c.buttons;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(texts, expected);
            if (c.escape)
                QTest::keyClick(box, Qt::Key_Escape);
            else if (c.click.isEmpty())
                QTest::keyClick(box, Qt::Key_Return);
        });
        // A second step is queued only when the first leaves the box open. One queued for a box
        // already answered would stay in the queue and act on the box of the next case.
        if (!c.click.isEmpty())
            Step([&] {
                QAbstractButton* b = qttest::ButtonByText(Input(), c.click);
                ASSERT_NE(b, nullptr);
                QTest::mouseClick(b, Qt::LeftButton);
            });
        EXPECT_EQ(port::ui::ShowMessageBox(nullptr, "Line one\nline two", "Caption", c.type),
                  c.answer)
            << c.type;
    }
}

// The model's file dialog is drawn as Qt's own file dialog: its title, the
// folder (a long one, shown whole in the path bar), the filters; OK goes
// through the model's accept step, whose refusal box keeps it open.
TEST_F(QtBackendTest, FileDialogIsQtsOwnAndTheModelAcceptsThePath) {
    port::testing::TempDir dir;
    std::string deep = dir.path() +
                       "/a-folder-with-a-rather-long-name/and-another-one-below-it/share/"
                       "tvxsetup/projmgr";
    std::filesystem::create_directories(deep);
    std::string lib = deep + "/tvx.lib";
    // The file only has to exist: OFN_FILEMUSTEXIST then accepts this name and refuses
    // "missing.lib" in the same folder.
    std::ofstream(lib) << "x\n";
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                    "tvx.lib files (tvx.lib)|tvx.lib|All Files (*.*)|*.*||");
    dlg.m_ofn.lpstrTitle = "Choose library file";
    dlg.m_ofn.lpstrInitialDir = deep.c_str();
    // Looks the name field up anew at each use, and gives null while another window, such as the
    // refusal box, takes the input.
    auto name = [&] {
        auto* fd = dynamic_cast<QFileDialog*>(Input());
        return fd ? fd->findChild<QLineEdit*>("fileNameEdit") : nullptr;
    };
    Step([&] {
        auto* fd = dynamic_cast<QFileDialog*>(Input());
        ASSERT_NE(fd, nullptr);
        EXPECT_TRUE(fd->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(fd->windowTitle(), "Choose library file");
        EXPECT_EQ(fd->directory().absolutePath().toStdString(), deep);
        // The path bar holds the whole folder, however long.
        auto* look = fd->findChild<QComboBox*>("lookInCombo");
        ASSERT_NE(look, nullptr);
        EXPECT_EQ(look->currentText().toStdString(), deep);
        // The model's filter string holds pairs of label and pattern separated by bars, with a
        // double bar at the end. Qt is given the labels, which here carry their pattern in
        // parentheses.
        EXPECT_EQ(fd->nameFilters(), QStringList({"tvx.lib files (tvx.lib)", "All Files (*.*)"}));
        ASSERT_NE(name(), nullptr);
        name()->setText("missing.lib");
        QTest::keyClick(name(), Qt::Key_Return);
    });
    // The refusal box runs a loop of its own inside the accept step, so it is the input window now
    // and the file dialog waits beneath it.
    Step([&] {
        auto* box = dynamic_cast<QMessageBox*>(Input());
        ASSERT_NE(box, nullptr) << "the missing file is refused";
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        QTest::mouseClick(qttest::ButtonByText(box, "OK"), Qt::LeftButton);
    });
    Step([&] {
        ASSERT_NE(name(), nullptr) << "the dialog stays open";
        name()->setText("tvx.lib");
        QTest::keyClick(name(), Qt::Key_Return);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName().str(), lib);
}

// The template's own controls are in the Qt file dialog and act on the
// model: a check box added in OnInitDialog is clicked there.
TEST_F(QtBackendTest, FileDialogShowsTheTemplatesExtraControls) {
    struct WithBox : CFileDialog {
        WithBox()
            : CFileDialog(FALSE, "cpm", nullptr, OFN_HIDEREADONLY, "Projects (*.cpm)|*.cpm||") {}
        BOOL OnInitDialog() override {
            CFileDialog::OnInitDialog();
            // The id given here ends up in the Qt object name, "lwzExtra" followed by 60367, which
            // is how the steps find the widget.
            box.Create("Full Settings", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                       CRect(212, 46, 284, 60), this, 60367);
            return TRUE;
        }
        CButton box;
    } dlg;
    port::testing::TempDir dir;
    dlg.m_ofn.lpstrInitialDir = dir.path().c_str();
    Step([&] {
        auto* fd = dynamic_cast<QFileDialog*>(Input());
        ASSERT_NE(fd, nullptr);
        auto* box = fd->findChild<QCheckBox*>("lwzExtra60367");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Full Settings");
        QTest::mouseClick(box, Qt::LeftButton);
    });
    Step([&] {
        EXPECT_EQ(dlg.box.GetCheck(), BST_CHECKED);
        auto* fd = dynamic_cast<QFileDialog*>(Input());
        ASSERT_NE(fd, nullptr);
        EXPECT_TRUE(fd->findChild<QCheckBox*>("lwzExtra60367")->isChecked());
        auto* edit = fd->findChild<QLineEdit*>("fileNameEdit");
        // The typed name has no extension, so the default "cpm" is added and the result is
        // "out.cpm". The file need not exist, since this is a save dialog.
        edit->setText("out");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetPathName().str(), dir.path() + "/out.cpm");
}

// An open dialog whose own button takes the Help button's place and, as the
// project-open dialog's "&Create..." does, ends it and hides it while a
// dialog of its own runs.
class CreateFileDialog : public CFileDialog {
public:
    CreateFileDialog() : CFileDialog(TRUE, nullptr, nullptr, OFN_SHOWHELP | OFN_HIDEREADONLY) {
        m_ofn.Flags &= ~static_cast<DWORD>(OFN_EXPLORER);
    }
    CButton m_btnCreate;
    BOOL OnInitDialog() override {
        CFileDialog::OnInitDialog();
        SetWindowText("Open Project");
        // The Help button is there because of OFN_SHOWHELP and only lends its place. Its rectangle
        // comes in screen coordinates and has to be converted, because the new button is created
        // in the client coordinates of the dialog.
        if (CWnd* help = GetDlgItem(IDC_FILEDLG_HELP)) {
            CRect r;
            help->GetWindowRect(&r);
            ScreenToClient(&r);
            help->ShowWindow(SW_HIDE);
            m_btnCreate.Create("&Create...", WS_CHILD | WS_VISIBLE | WS_TABSTOP, r, this, 60367);
        }
        return TRUE;
    }
    int innerResult = 0;
    // EndDialog sets the result but does not leave this handler, so the inner dialog can still run
    // to its end. The file dialog's DoModal returns ID_WIZFINISH only afterwards, which is why the
    // test can check both results.
    afx_msg void OnCreate() {
        EndDialog(ID_WIZFINISH);
        ShowWindow(SW_HIDE);
        CDialog inner(kDialog, this);
        innerResult = static_cast<int>(inner.DoModal());
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CreateFileDialog, CFileDialog)
ON_BN_CLICKED(60367, OnCreate)
END_MESSAGE_MAP()

// The file dialog is one window on the screen, Qt's (the model's own
// layout is never shown beside or over it), and its extra button takes a
// mouse click as the window system delivers it, which a modal window over
// it would block. While the model hides it, the Qt dialog is hidden too.
TEST_F(QtBackendTest, FileDialogIsTheOnlyWindowAndItsButtonTakesTheMouse) {
    // Lists every visible top-level window by title and class, so that a second window beside the
    // expected one makes the comparison fail.
    auto shown = [] {
        std::vector<std::string> titles;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                titles.push_back(w->windowTitle().toStdString() + " (" +
                                 w->metaObject()->className() + ")");
        return titles;
    };
    port::testing::TempDir dir;
    CreateFileDialog dlg;
    dlg.m_ofn.lpstrInitialDir = dir.path().c_str();
    Step([&] {
        auto* fd = dynamic_cast<QFileDialog*>(Input());
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(shown(), std::vector<std::string>{"Open Project (QFileDialog)"});
        auto* create = fd->findChild<QPushButton*>("lwzExtra60367");
        ASSERT_NE(create, nullptr);
        EXPECT_EQ(create->text(), "&Create...");
        ASSERT_TRUE(create->isVisible());
        QWindow* window = fd->windowHandle();
        ASSERT_NE(window, nullptr);
        // The click goes to the native window, which expects positions relative to the whole
        // dialog, so the centre of the button is mapped out of the button's own coordinates.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          create->mapTo(fd, create->rect().center()));
    });
    Step([&] {
        // Two things in one comparison: the inner dialog is on the screen, and the Qt file dialog
        // is hidden while its model is.
        EXPECT_EQ(shown(), std::vector<std::string>{"Qt test (QWidget)"});
        EXPECT_EQ(Input()->windowTitle(), "Qt test");
        Click(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), ID_WIZFINISH);
    EXPECT_EQ(dlg.innerResult, IDOK);
}

TEST_F(QtBackendTest, DirectoryChooserReturnsTheTypedDirectoryOrNothing) {
    port::testing::TempDir dir;
    std::string sub = dir / "sub";
    std::filesystem::create_directories(sub);
    for (bool accept : {true, false}) {
        Step([&] {
            auto* fd = dynamic_cast<QFileDialog*>(Input());
            ASSERT_NE(fd, nullptr);
            EXPECT_EQ(fd->windowTitle(), "Pick one");
            EXPECT_EQ(fd->fileMode(), QFileDialog::Directory);
            if (!accept) {
                QTest::keyClick(fd, Qt::Key_Escape);
                return;
            }
            auto* edit = fd->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            // Clears the field first, as keyClicks inserts into whatever text is already there.
            edit->clear();
            QTest::keyClicks(edit, QString::fromStdString(sub));
            QTest::keyClick(edit, Qt::Key_Return);
        });
        // The start value shows that a cancelled chooser leaves the caller's path alone.
        CString path = "unchanged";
        BOOL chosen = port::ui::ChooseDirectory(nullptr, path, "Pick one", dir.path().c_str());
        EXPECT_EQ(chosen, accept ? TRUE : FALSE);
        EXPECT_EQ(path.str(), accept ? sub : "unchanged");
    }
}

TEST_F(QtBackendTest, ModelessWindowIsPaintedWhileTheCallerBlocks) {
    CDialog progress;
    ASSERT_TRUE(progress.Create(500));
    progress.ShowWindow(SW_SHOW);
    // No loop runs from here on: each change must show at once.
    for (const char* text : {"Step one", "Step two"}) {
        progress.SetDlgItemText(2020, text);
        // Asked of the backend directly: with no loop running, no queued step would get its turn.
        QWidget* top = backend->InputWindow();
        ASSERT_NE(top, nullptr);
        EXPECT_TRUE(top->isVisible());
        EXPECT_EQ(top->windowTitle(), "Progress");
        auto* label = top->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), text);
    }
    // No user closes a modeless window here, so the test has to end it itself.
    progress.DestroyWindow();
}

TEST_F(QtBackendTest, ViewersShowTheirTextAndCloseWithTheirButton) {
    port::testing::TempDir dir;
    std::string log = dir.Write("dm.log", "first\nsecond\n");
    Step([&] {
        QWidget* v = Input();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->objectName(), "lwzTextViewer");
        EXPECT_EQ(v->windowTitle(), "The log");
        EXPECT_EQ(v->findChild<QPlainTextEdit*>()->toPlainText(), "first\nsecond\n");
        QTest::mouseClick(qttest::ButtonByText(v, "&Close"), Qt::LeftButton);
    });
    EXPECT_TRUE(port::ui::ViewTextFile(log, "The log"));
    // No step is queued for this call: a file that cannot be read must return false without
    // opening a viewer that would wait for a user.
    EXPECT_FALSE(port::ui::ViewTextFile(dir / "missing.log"));
}

// Help comes back at once: its window stays open, in a fixed-pitch face,
// and the next topic shows in the same window.
TEST_F(QtBackendTest, HelpShowsInAWindowOfItsOwnThatStaysOpen) {
    struct Case {
        const char* tag;
        const char* title;
        const char* text;
        QString caption, shown;
    } const cases[] = {
        {"0x10", "Topic", "Field    What it is\nName     the name", "Help - Topic",
         "Field    What it is\nName     the name"},
        {"0x11", "", "", "Help", "There is no text for topic 0x11 of book."},
    };
    // Remembers the window of the first topic, so that the second can be shown to reuse it. The
    // second case has neither title nor text: the caption shrinks to "Help" and the body names the
    // topic and the book.
    QWidget* first = nullptr;
    for (const Case& c : cases) {
        EXPECT_TRUE(port::ui::ShowHelpTopic("book", c.tag, c.title, c.text));
        QWidget* h = backend->HelpWindow();
        ASSERT_NE(h, nullptr);
        if (!first)
            first = h;
        EXPECT_EQ(h, first);
        EXPECT_FALSE(h->isModal());
        EXPECT_EQ(h->windowTitle(), c.caption);
        auto* body = h->findChild<QPlainTextEdit*>();
        EXPECT_EQ(body->toPlainText(), c.shown);
        // A fixed face: narrow and wide glyphs advance alike.
        QFontMetrics metrics(body->font());
        for (QChar wide : {QChar('W'), QChar('M'), QChar('m')})
            for (QChar narrow : {QChar('i'), QChar('l'), QChar('.')})
                EXPECT_EQ(metrics.horizontalAdvance(narrow), metrics.horizontalAdvance(wide))
                    << QFontInfo(body->font()).family().toStdString() << ": '"
                    << QString(narrow).toStdString() << "' and '" << QString(wide).toStdString()
                    << "'";
    }
    // The help window needs no modal loop, so the click takes effect at once and no step is used.
    QTest::mouseClick(qttest::ButtonByText(first, "&Close"), Qt::LeftButton);
    EXPECT_EQ(backend->HelpWindow(), nullptr);
}

// Runs a dialog with no steps queued. The macro expects one non-fatal failure with this text, and
// the IDCANCEL result shows that the dialog was also closed, so DoModal could return.
TEST_F(QtBackendTest, AWindowLeftWaitingFailsTheTestInsteadOfHanging) {
    TestDlg dlg;
    INT_PTR result = 0;
    EXPECT_NONFATAL_FAILURE(result = dlg.DoModal(), "\"Qt test\" waits for a user");
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(QtBackendTest, WaitCursorNests) {
    backend->BeginWaitCursor();
    backend->BeginWaitCursor();
    backend->EndWaitCursor();
    // Two begins and one end leave one level open, so the wait cursor must still be set; the
    // second end removes it.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    backend->EndWaitCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace

namespace {

TEST_F(QtBackendTest, PlaybackFilesAreCheckedWhenRead) {
    port::testing::TempDir dir;
    struct Case {
        const char* text;
        const char* error; // empty: read
    } cases[] = {
        {"# a user\nclick 1\ntype 60300 \"demo\"\nkey Alt+N\nchoose /tmp\nshot x.png\n", ""},
        {"title New Build Area\nsheet New Build Area\nmark m\nwait m\n", ""},
        {"click 1\nwiggle 2\n", ":2: unknown action 'wiggle'"},
        {"key NoSuchKey\n", ":1: unknown key NoSuchKey"},
    };
    for (const Case& c : cases) {
        // A new backend for each case keeps the steps of an accepted file from piling up with
        // those of the next.
        port::ui::qt::QtBackend b;
        std::string error;
        bool ok = port::ui::qt::LoadPlayback(b, dir.Write("p", c.text), &error);
        EXPECT_EQ(ok, *c.error == '\0') << c.text;
        // For an accepted file the expected text is empty, which is found in any string, so the
        // check of the return value is the one that counts there.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    port::ui::qt::QtBackend b;
    std::string error;
    EXPECT_FALSE(port::ui::qt::LoadPlayback(b, dir / "missing", &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

} // namespace
