// The wizard on the desktop backend, driven by widget events: clicks and
// keys on the widgets, as a user gives them.
#include "wizard_testing.h"

#include "lwizard/lwznewprojsheet.h"
#include "lwizard/resource.h"

#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolTip>

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

// Qt looks its fonts up with fontconfig, which keeps a cache it never frees
// (read by the leak checker of sanitizer builds).
extern "C" const char* __lsan_default_suppressions() {
    // Each line of this string is one suppression. "leak:" takes a part of a name and drops the
    // leaks whose allocation stack has a function, source file or module matching it, so leaks
    // outside fontconfig are still reported.
    return "leak:libfontconfig.so\n";
}

namespace {

using qttest::QtUiTest;

// PaintSpy knows the progress window by this exact title. If the caption changes, the spy records
// nothing, and the checks for the busy bar and the step texts fail.
const QString kProgressCaption = "New Project Creation Progress...";

// Records the texts that were painted in the progress window, and whether
// a busy bar was painted under them in a window without a close button.
class PaintSpy : public QObject {
public:
    // The label texts in the order they were painted. A repaint of the same text adds no entry: A,
    // A, B, A is kept as A, B, A.
    std::vector<QString> painted;
    // closeButton stays true once it is set, while busyBar is overwritten at each paint of a busy
    // bar, so the last such paint decides it.
    bool busyBar = false, closeButton = false;

protected:
    // Installed on the application object, so it is called for events of widgets that do not exist
    // yet when the test installs it, such as the progress window.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Paint)
            return false;
        auto* w = dynamic_cast<QWidget*>(o);
        if (!w || w->window()->windowTitle() != kProgressCaption)
            return false;
        // Read from the window at paint time, whichever widget in it is being painted, so a close
        // button present for only part of the run is noticed too.
        if (w->window()->windowFlags() & Qt::WindowCloseButtonHint)
            closeButton = true;
        if (auto* l = dynamic_cast<QLabel*>(o))
            if (painted.empty() || painted.back() != l->text())
                painted.push_back(l->text());
        // A minimum and maximum both at 0 is how Qt marks a bar without a known length. The bar
        // counts when its top is not above that of the first label found and the window is no
        // wider than the screen's usable area. The label must exist, as it is used without a
        // check.
        if (auto* bar = dynamic_cast<QProgressBar*>(o);
            bar && bar->isVisible() && bar->minimum() == 0 && bar->maximum() == 0)
            busyBar =
                bar->geometry().top() >= w->window()->findChild<QLabel*>()->geometry().top() &&
                w->window()->geometry().width() <= w->screen()->availableGeometry().width();
        // False passes the event on, so the spy watches the painting without stopping it.
        return false;
    }
};

// Fixture for the wizard tests. A test first queues its actions with Step and then makes the call
// that shows the wizard. The steps run in order while that call is in its modal loop, so what they
// capture by reference must live until it returns.
class QtWizardTest : public QtUiTest {
protected:
    void SetUp() override {
        QtUiTest::SetUp();
        // Built here and not as a plain member, because it must come after the base class set-up.
        // Its constructor changes the working directory and environment variables, and throws if
        // one of these changes fails.
        env = std::make_unique<qttest::WizardEnv>();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can rely on
        // the build directory being set. TearDown still runs.
        ASSERT_TRUE(env->HasBuild()) << "LWZ_BUILD_DIR is set by CTest";
    }
    void TearDown() override {
        // The reverse of SetUp: the base class finishes first, then resetting env puts back the
        // working directory and the saved variables.
        QtUiTest::TearDown();
        env.reset();
    }
    // Without an input window the title is empty, so a title check fails with a message instead of
    // crashing on null.
    QString Title() { return Input() ? Input()->windowTitle() : QString(); }
    // Finds a control by its id and casts it to the widget class the test expects. A missing
    // control and one of another class are both reported with the id. EXPECT is used because
    // ASSERT works only in functions returning void, so null is still returned after the report.
    template <class W> W* As(int id) {
        W* w = dynamic_cast<W*>(Ctl(id));
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }

    std::unique_ptr<qttest::WizardEnv> env;
};

// An ASSERT that fails inside a step leaves only that step's lambda, not the test body, so the
// checks after the wizard call run all the same.
TEST_F(QtWizardTest, NonDMProjectIsCreatedThroughTheProjectTypePage) {
    PaintSpy spy;
    // Has to be in place before the wizard runs, since the progress window is shown and painted
    // during Finish, inside the modal call.
    qApp->installEventFilter(&spy);
    std::vector<char> buffer(4096, '\0');
    // A set keeps one entry per distinct value, so equal heights on all pages leave a size of 1.
    // The step with the message box does not add its height, as Input() is then the box and not
    // the sheet.
    std::set<int> heights; // of the sheet, at each page
    auto sheetHeight = [&] { heights.insert(Input()->height()); };

    Step([&] {
        sheetHeight();
        EXPECT_EQ(Title(), "New Project Wizard - Project Type");
        // 60311 is the choice on arrival, and Next with it leads to Create Options. 60312, clicked
        // further down, leads straight to Project Name and Location.
        EXPECT_TRUE(As<QRadioButton>(60311)->isChecked());
        EXPECT_EQ(As<QPushButton>(ID_WIZBACK)->text(), "< &Previous");
        Click(ID_WIZNEXT);
    });
    Step([&] {
        sheetHeight();
        // The create options: team member checked, the create modes greyed.
        EXPECT_EQ(Title(), "New Project Wizard - Create Options");
        EXPECT_TRUE(As<QRadioButton>(60313)->isChecked());
        EXPECT_FALSE(Ctl(60315)->isEnabled());
        EXPECT_FALSE(Ctl(60316)->isEnabled());
        // The effect on 60315 is read in the following step, after this click has been handled.
        Click(60314);
    });
    Step([&] {
        sheetHeight();
        EXPECT_TRUE(As<QRadioButton>(60314)->isChecked());
        EXPECT_TRUE(Ctl(60315)->isEnabled());
        // Going back drops the Create Options branch, so the run also shows that a choice made
        // there does not hold up the other project type.
        Click(ID_WIZBACK);
    });
    Step([&] {
        sheetHeight();
        EXPECT_EQ(Title(), "New Project Wizard - Project Type");
        Click(60312);
        Key(Qt::Key_Return); // Next is the default button
    });
    Step([&] {
        sheetHeight();
        EXPECT_EQ(Title(), "New Project Wizard - Project Name and Location");
        // Typed in mixed case on purpose: the summary, the .cpm file and the library name below
        // are all expected in lower case.
        Type(60300, "MyBoard");
        // A relative path with a space. It is resolved against the working directory, and unlike
        // the project name it keeps its spelling.
        Type(60301, "proj/my board");
        Key(Qt::Key_Return);
    });
    Step([&] {
        sheetHeight();
        EXPECT_EQ(Title(), "New Project Wizard - Libraries");
        auto* list = As<QListWidget>(2022);
        // Fatal, because item(1) would be null in a shorter list and the lines below use it.
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->item(1)->text(), "stdgates");
        // The list's items live in its viewport, and visualItemRect gives viewport coordinates, so
        // the click goes there and not to the list widget itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->item(1)).center());
    });
    Step([&] {
        sheetHeight();
        // The path of the one library selected.
        EXPECT_NE(As<QLineEdit>(2023)->text().indexOf("stdgates"), -1);
        // Removes the selected library: the list goes from 2 entries to 1 in the next step, and
        // stdgates is missing from the summary and from reftvx.lib.
        Click(2026);
    });
    Step([&] {
        sheetHeight();
        EXPECT_EQ(As<QListWidget>(2022)->count(), 1);
        Click(ID_WIZNEXT);
    });
    Step([&] {
        sheetHeight();
        EXPECT_EQ(Title(), "New Project Wizard - Summary");
        QString summary = As<QPlainTextEdit>(2010)->toPlainText();
        // indexOf gives -1 for a text that is not found, so "not equal to -1" means present here
        // and "equal to -1" on the next line means absent.
        EXPECT_NE(summary.indexOf("name: myboard"), -1) << summary.toStdString();
        EXPECT_EQ(summary.indexOf("stdgates"), -1);
        // On the last page there is no Next control at all, so Ctl gives null, and Finish takes
        // over as the default button.
        EXPECT_EQ(Ctl(ID_WIZNEXT), nullptr);
        EXPECT_TRUE(As<QPushButton>(ID_WIZFINISH)->isDefault());
        Click(ID_WIZFINISH);
    });
    Step([&] {
        auto* box = dynamic_cast<QMessageBox*>(Input());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "New project creation successful.\n");
        QTest::mouseClick(qttest::ButtonByText(box, "OK"), Qt::LeftButton);
    });
    // The queued steps run inside this call. It returns the button that ended the wizard and
    // leaves the full path of the project file in the buffer.
    EXPECT_EQ(LwzRunNewProjectWizard(nullptr, buffer.data()), ID_WIZFINISH);
    // The spy is a local object, so it is taken off the application before it goes out of scope.
    qApp->removeEventFilter(&spy);

    std::string dir = env->Work() + "/proj/my board";
    EXPECT_EQ(std::string(buffer.data()), dir + "/myboard.cpm");
    EXPECT_TRUE(fs::is_regular_file(dir + "/myboard.cpm"));
    // The whole file is compared: one DEFINE, named after the lower-case project name with "_lib"
    // added.
    EXPECT_EQ(port::testing::ReadAll(dir + "/tvx.lib"), "DEFINE myboard_lib worklib\n");
    std::string ref = port::testing::ReadAll(dir + "/reftvx.lib");
    EXPECT_NE(ref.find("DEFINE connectors"), std::string::npos) << ref;
    EXPECT_EQ(ref.find("stdgates"), std::string::npos) << ref;
    EXPECT_TRUE(fs::is_regular_file(dir + "/worklib/dummy_root_design/cfg_vhdl/expand.cfg"));

    // The sheet kept one height from the first page to the last.
    EXPECT_EQ(heights.size(), 1u) << heights.size() << " heights";
    // The busy bar showed under the text while Finish ran, and the window
    // had no close button.
    EXPECT_TRUE(spy.busyBar);
    // This would also hold if no progress window had been painted at all. The checks on busyBar
    // and on the painted texts rule that out.
    EXPECT_FALSE(spy.closeButton);
    // The progress window was painted at each step while Finish ran.
    for (const char* text : {"Creating project directory.", "Creating project file.",
                             "Creating configuration file for view cfg_pic."})
        EXPECT_NE(std::find(spy.painted.begin(), spy.painted.end(), QString(text)),
                  spy.painted.end())
            << text;
}

TEST_F(QtWizardTest, HostsNonDMSheetShowsHelpOnF1AndCancelsOnEsc) {
    // A sheet made this way opens directly at Project Name and Location, with no Project Type page
    // to pass first.
    CLwzNewProjSheet sheet(IDS_LWZ_PROJECTWIZARD, 0, nullptr, 0);
    Step([&] {
        EXPECT_EQ(Title(), "New Project Wizard - Project Name and Location");
        Key(Qt::Key_F1);
    });
    // Declared outside the steps because one step fills it and a later one compares it with the
    // title shown for the Libraries page.
    QString firstTopic;
    Step([&] {
        // The help window stays open beside the wizard, which still takes
        // input: a field is typed into while the help shows.
        QWidget* help = backend->HelpWindow();
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->objectName(), "lwzHelpWindow");
        EXPECT_FALSE(help->isModal());
        firstTopic = help->windowTitle();
        EXPECT_TRUE(firstTopic.startsWith("Help")) << firstTopic.toStdString();
        // Input() still means the wizard while help is open, so Title, Type and Click keep working
        // on the wizard's pages.
        EXPECT_EQ(Title(), "New Project Wizard - Project Name and Location");
        Type(60300, "board");
        Type(60301, "proj");
        EXPECT_EQ(As<QLineEdit>(60300)->text(), "board");
        EXPECT_NE(backend->HelpWindow(), nullptr);
        Click(ID_WIZNEXT);
    });
    Step([&] {
        EXPECT_EQ(Title(), "New Project Wizard - Libraries");
        ASSERT_NE(backend->HelpWindow(), nullptr);
        Key(Qt::Key_F1); // the same window follows to the next page's topic
    });
    Step([&] {
        QWidget* help = backend->HelpWindow();
        ASSERT_NE(help, nullptr);
        // A changed title shows that F1 on the second page loaded another topic into the window.
        EXPECT_NE(help->windowTitle(), firstTopic);
        EXPECT_EQ(Title(), "New Project Wizard - Libraries");
        Key(Qt::Key_Escape);
    });
    // Something was typed: Esc asks first, No (the default) keeps the wizard.
    auto question = [&](const char* answer) {
        // answer is captured by value: the step runs after question() has returned, when a
        // reference to its parameter would dangle.
        Step([&, answer] {
            auto* box = dynamic_cast<QMessageBox*>(Input());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text().toStdString(), "Do you want to cancel the wizard?");
            ASSERT_NE(box->defaultButton(), nullptr);
            EXPECT_EQ(box->defaultButton()->text(), "&No");
            QTest::mouseClick(qttest::ButtonByText(box, answer), Qt::LeftButton);
        });
    };
    // Esc is answered twice: No must return to the same page, and the second Esc must ask again
    // before Yes ends the sheet with IDCANCEL.
    question("&No");
    Step([&] {
        EXPECT_EQ(Title(), "New Project Wizard - Libraries");
        Key(Qt::Key_Escape);
    });
    question("&Yes");
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

// Tries TextProblem on texts known to be cut and on one that fits, so that a pass in the template
// test below means something.
TEST_F(QtWizardTest, TheFitCheckSeesCutTexts) {
    QWidget window;
    QLabel label("A text far too long for the narrow label it is in", &window);
    label.setWordWrap(true);
    // At 60 px wide the wrapped text needs far more than the 20 px of height, so the label is
    // reported although word wrap is on.
    label.setGeometry(0, 0, 60, 20);
    QPushButton button("&Import libraries...", &window);
    button.setGeometry(0, 30, 40, 24);
    QLabel fits("Short", &window);
    fits.setGeometry(0, 60, 200, 40);
    EXPECT_NE(qttest::TextProblem(&label), "");
    EXPECT_NE(qttest::TextProblem(&button), "");
    EXPECT_EQ(qttest::TextProblem(&fits), "");
}

// Every template of the wizard, shown as the user sees it: every text fits
// its control and no two controls overlap.
TEST_F(QtWizardTest, EveryTextFitsItsControlAndNoControlsOverlap) {
    for (unsigned id : AfxDialogTemplateIds()) {
        const DlgTemplate* t = AfxFindDialogTemplate(id);
        ASSERT_NE(t, nullptr);
        // One check for both kinds of modal window. It runs as a step while DoModal is open, and
        // must close the window itself at its end.
        auto check = [&, id] {
            QWidget* top = Input();
            ASSERT_NE(top, nullptr) << id;
            std::vector<QWidget*> controls;
            // The search goes through all levels of children. Kept are visible widgets that carry
            // a window handle and have the role of a control, which leaves out Qt's inner helper
            // widgets and the containers.
            for (QWidget* w : top->findChildren<QWidget*>())
                if (w->property("lwzHwnd").isValid() && w->isVisible() &&
                    CWnd::FromHandle(
                        reinterpret_cast<HWND>(w->property("lwzHwnd").value<quintptr>()))
                            ->GetWindowRole() == WindowRole::Control)
                    controls.push_back(w);
            for (QWidget* w : controls) {
                std::string problem = qttest::TextProblem(w);
                EXPECT_EQ(problem, "") << "template " << id;
            }
            // j starts after i, so a pair is compared once and no control is compared with itself.
            for (size_t i = 0; i < controls.size(); ++i)
                for (size_t j = i + 1; j < controls.size(); ++j) {
                    QWidget *a = controls[i], *b = controls[j];
                    // geometry() is relative to the parent, so only widgets with the same parent
                    // can be compared. Group boxes are passed over because they are meant to
                    // surround other controls.
                    if (a->parentWidget() != b->parentWidget() || a->inherits("QGroupBox") ||
                        b->inherits("QGroupBox"))
                        continue;
                    EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                        << "template " << id << ": " << a->metaObject()->className() << " and "
                        << b->metaObject()->className() << " overlap";
                }
            // Ends the modal loop. Without it DoModal would not return and the loop over the
            // templates would stop here.
            Key(Qt::Key_Escape);
        };
        // A template with WS_CHILD is a page and cannot stand alone, so it is shown in a wizard
        // sheet made for it. The others are opened as dialogs.
        if (t->style & WS_CHILD) {
            CPropertySheet sheet("Templates");
            CPropertyPage page(id);
            sheet.AddPage(&page);
            sheet.SetWizardMode();
            Step(check);
            EXPECT_EQ(sheet.DoModal(), IDCANCEL) << id;
        } else if (id != 7186) {
            CDialog dlg(id);
            Step(check);
            EXPECT_EQ(dlg.DoModal(), IDCANCEL) << id;
        } else {
            // The progress window is modeless and has no cancel.
            CDialog dlg;
            // Create returns at once instead of running a modal loop, so this window is checked
            // directly and not through a step.
            ASSERT_TRUE(dlg.Create(id));
            // The label gets its text at run time, so a long progress message is put in to test
            // the room it has.
            dlg.SetDlgItemText(2020, "Creating configuration file for view cfg_package.");
            dlg.ShowWindow(SW_SHOW);
            QWidget* label = backend->WidgetOf(dlg.GetDlgItem(2020));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(qttest::TextProblem(label), "");
            dlg.DestroyWindow();
        }
    }
}

} // namespace

// The project team grid as a table: a header row, numbered rows, cells
// edited in place, and a row far down reached by scrolling.
TEST_F(QtWizardTest, TheTeamGridIsEditedInItsTable) {
    std::string area = env->Work() + "/ref";
    fs::create_directories(area);
    std::ofstream(area + "/tvxinfo.tag").close();
    CLwzNewProjSheet sheet("New Build Area", 1);
    Step([&] { Click(ID_WIZNEXT); });
    Step([&] { Click(60314); });
    // 60316 is greyed while 60313 is the choice, so 60314 has to be clicked first, in a step of
    // its own.
    Step([&] { Click(60316); });
    Step([&] { Click(ID_WIZNEXT); });
    Step([&] {
        Type(60317, area.c_str());
        Type(2030, "proj");
        Click(ID_WIZNEXT);
    });
    Step([&] {
        EXPECT_EQ(Title(), "New Project Wizard - Project Team");
        auto* grid = As<QTableWidget>(60320);
        // Fatal, since the lines below use the last row and column, which would be null items in a
        // smaller table.
        ASSERT_EQ(grid->rowCount(), 30);
        ASSERT_EQ(grid->columnCount(), 6);
        EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "First Name");
        EXPECT_EQ(grid->horizontalHeaderItem(5)->text(), "Location");
        EXPECT_EQ(grid->verticalHeaderItem(29)->text(), "30");
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid->visualItemRect(grid->item(0, 0)).center());
        // The first key goes to the table, which opens an editor holding that letter and gives it
        // the focus. The other keys must go to the editor: "Z" and then "od" make "Zod".
        QTest::keyClick(grid, 'Z');
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, grid);
        QTest::keyClicks(editor, "od");
        QTest::keyClick(editor, Qt::Key_Return);
    });
    Step([&] {
        // The grid counts rows and columns from 1 and the Qt table from 0, so (1, 1) here is
        // item(0, 0) there, and (30, 6) further down is item(29, 5).
        EXPECT_EQ(sheet.m_dmUsers.m_pGrid->GetValueRowCol(1, 1), "Zod");
        auto* grid = As<QTableWidget>(60320);
        // Enter moved on to the right.
        EXPECT_EQ(grid->currentRow(), 0);
        EXPECT_EQ(grid->currentColumn(), 1);
        // Row 30 lies below what the table shows: Ctrl+End goes there.
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        EXPECT_GT(grid->verticalScrollBar()->value(), 0);
        EXPECT_EQ(grid->currentRow(), 29);
        QTest::keyClick(grid, 'L');
        QWidget* editor = QApplication::focusWidget();
        ASSERT_NE(editor, grid);
        QTest::keyClicks(editor, "ab 2");
        QTest::keyClick(editor, Qt::Key_Return);
    });
    Step([&] {
        CGXGridWnd* g = sheet.m_dmUsers.m_pGrid;
        EXPECT_EQ(g->GetValueRowCol(30, 6), "Lab 2");
        // Set through the grid object and not by keys. The table's column widths are read in the
        // next step.
        g->SetValueRange(2, 3, "carol.jones@example.org");
        g->SetValueRange(2, 2, "Featherstonehaugh-Witherington");
    });
    Step([&] {
        auto* grid = As<QTableWidget>(60320);
        QHeaderView* header = grid->horizontalHeader();
        QFontMetrics fm(grid->font());
        // The columns fit their headers and what is in them.
        EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Interactive);
        for (int col = 0; col < 5; ++col)
            EXPECT_GE(grid->columnWidth(col),
                      QFontMetrics(header->font())
                          .horizontalAdvance(grid->horizontalHeaderItem(col)->text()))
                << col;
        // Table column 2 is grid column 3, which holds the address set in the step before.
        EXPECT_GE(grid->columnWidth(2), fm.horizontalAdvance("carol.jones@example.org"));
        // The user widens a column, and narrows another: both stay so.
        header->resizeSection(0, 300);
        // 60 px is too narrow for the long name in this column, which gives the tooltip check
        // below a cut cell to work on.
        header->resizeSection(1, 60);
        // A value set after the resizing: the new text must not make the table fit its columns
        // again and undo the user's widths.
        sheet.m_dmUsers.m_pGrid->SetValueRange(3, 1, "Ann");
    });
    Step([&] {
        auto* grid = As<QTableWidget>(60320);
        EXPECT_EQ(grid->columnWidth(0), 300);
        EXPECT_EQ(grid->columnWidth(1), 60);
        // The cut cell shows its whole text as a tooltip.
        QRect cell = grid->visualItemRect(grid->item(1, 1));
        // A cell scrolled out of sight has an empty rectangle and no point to hover over. The
        // table was scrolled to row 30 earlier, so this is checked first.
        ASSERT_FALSE(cell.isEmpty());
        QHelpEvent tip(QEvent::ToolTip, cell.center(),
                       grid->viewport()->mapToGlobal(cell.center()));
        // sendEvent delivers the event before it returns, so the tooltip text can be read on the
        // next line.
        QApplication::sendEvent(grid->viewport(), &tip);
        EXPECT_EQ(QToolTip::text(), "Featherstonehaugh-Witherington");
        CGXGridWnd* g = sheet.m_dmUsers.m_pGrid;
        // Rows 2, 3 and 30 are emptied again and row 1 is completed, which leaves one member in
        // the grid when Next is clicked.
        g->SetValueRange(2, 3, "");
        g->SetValueRange(2, 2, "");
        g->SetValueRange(3, 1, "");
        g->SetValueRange(1, 3, "zod@x");
        g->SetValueRange(1, 4, "zod");
        g->SetValueRange(30, 6, "");
        Click(ID_WIZNEXT);
    });
    Step([&] {
        EXPECT_EQ(Title(), "New Project Wizard - Create Work Area");
        Key(Qt::Key_Escape);
    });
    Step([&] {
        auto* box = dynamic_cast<QMessageBox*>(Input());
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(qttest::ButtonByText(box, "&Yes"), Qt::LeftButton);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    // Of the 30 rows only row 1 is filled, so blank rows do not count as members, and cancelling
    // the sheet does not drop the one there is.
    ASSERT_EQ(sheet.m_dmUsers.m_pGrid->m_members.size(), 1u);
    EXPECT_EQ(sheet.m_dmUsers.m_pGrid->m_members[0]->strEmail, "zod@x");
}

TEST_F(QtWizardTest, NewDMProjectIsCheckedInAndOutOnTheDesktop) {
    // refs is typed as the project location and ws as the work area. The end of the test compares
    // the project files in the two.
    const std::string refs = env->Work() + "/refs", ws = env->Work() + "/ws";
    for (const std::string& d : {refs, ws}) {
        fs::create_directories(d);
        std::ofstream(d + "/tvxinfo.tag").close();
    }
    // The real libgdm of the build with its own local vault; no mail server
    // on port 1, so the team mail ends in its box.
    std::string build = std::getenv("LWZ_BUILD_DIR");
    // SetEnv returns an error code that converts to false on success. WizardEnv does not save
    // these three variables, so the test unsets them itself after the run.
    ASSERT_FALSE(port::SetEnv("LWZ_GDM_LIBRARY", (build + "/lib/libgdm.so").c_str()));
    ASSERT_FALSE(port::SetEnv("GDM_MAIL_HOSTNAME", "127.0.0.1"));
    ASSERT_FALSE(port::SetEnv("GDM_MAIL_PORTNUM", "1"));
    CLwzNewProjSheet sheet("New Build Area", 1);
    Step([&] { Click(ID_WIZNEXT); });
    Step([&] { Click(60314); });
    // Next is clicked with 60314 alone, which leads to Project Name and Location. The team grid
    // test also picks 60316 and gets a different page.
    Step([&] { Click(ID_WIZNEXT); });
    Step([&] {
        EXPECT_EQ(Title(), "New Project Wizard - Project Name and Location");
        Type(60300, "board");
        Type(60301, refs.c_str());
        Click(ID_WIZNEXT);
    });
    Step([&] {
        EXPECT_EQ(Title(), "New Project Wizard - Libraries");
        Click(ID_WIZNEXT);
    });
    Step([&] {
        EXPECT_EQ(Title(), "New Project Wizard - Project Team");
        auto* grid = As<QTableWidget>(60320);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid->visualItemRect(grid->item(0, 0)).center());
        QTest::keyClick(grid, 'Z');
        QTest::keyClicks(QApplication::focusWidget(), "od");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    Step([&] {
        sheet.m_dmUsers.m_pGrid->SetValueRange(1, 3, "zod@example.org");
        sheet.m_dmUsers.m_pGrid->SetValueRange(1, 4, "zod");
        Click(ID_WIZNEXT);
    });
    Step([&] {
        EXPECT_EQ(Title(), "New Project Wizard - Create Work Area");
        Type(60322, ws.c_str());
        Click(ID_WIZNEXT);
    });
    Step([&] {
        EXPECT_EQ(Title(), "New Project Wizard - Summary");
        Click(ID_WIZFINISH);
    });
    Step([&] {
        auto* box = dynamic_cast<QMessageBox*>(Input());
        ASSERT_NE(box, nullptr);
        // The mail warning is a box of its own and comes before the success message, so it needs
        // its own step.
        EXPECT_NE(box->text().indexOf("Mail will not be sent"), -1) << box->text().toStdString();
        QTest::mouseClick(qttest::ButtonByText(box, "OK"), Qt::LeftButton);
    });
    // Work() is the "work" directory inside the temporary one. Its parent also holds "tmp", which
    // TEMP points to, and the file name ends in the id of this process.
    std::string log = fs::path(env->Work()).parent_path().string() + "/tmp/pwz_dm_msgs-" +
                      std::to_string(::getpid());
    Step([&] {
        auto* box = dynamic_cast<QMessageBox*>(Input());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().toStdString(),
                  "New project creation successful.\nLook at " + log +
                      " for DM messages.\nNot every member of the project team got the notice "
                      "by mail.");
        QTest::mouseClick(qttest::ButtonByText(box, "OK"), Qt::LeftButton);
    });
    EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
    for (const char* name : {"LWZ_GDM_LIBRARY", "GDM_MAIL_HOSTNAME", "GDM_MAIL_PORTNUM"})
        (void)port::SetEnv(name, nullptr);

    // The sheet ends up with the project file of the work area, not the one in the location typed
    // on the name page.
    EXPECT_EQ(sheet.m_strProjectFile, ws + "/board.cpm");
    EXPECT_EQ(port::testing::ReadAll(ws + "/board.cpm"),
              port::testing::ReadAll(refs + "/board.cpm"));
    // A .svn directory shows that the work area is a Subversion working copy and not just a copy
    // of the files.
    EXPECT_TRUE(fs::is_directory(ws + "/.svn"));
    EXPECT_EQ(port::testing::ReadAll(ws + "/tvx.lib"), "DEFINE board_lib worklib\n");
    EXPECT_NE(port::testing::ReadAll(log).find("The 'check in' operation was successful"),
              std::string::npos);
}
