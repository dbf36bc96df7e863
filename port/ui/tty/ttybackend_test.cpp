// The terminal backend driven by keystrokes on a scripted terminal: real
// window-model dialogs, sheets, boxes and choosers, checked through what
// the model ends up holding and what the screen showed.
#include "port/ui/tty/ttybackend.h"

#include "port/os.h"
#include "port/testing.h"
#include "port/ui/afxwin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace port::ui::tty {
namespace {

// Plays keys and records every painted screen. Running out of keys reads
// as the terminal going away, which cancels whatever is still open.
class FakeTerminal : public Terminal {
public:
    // A test may change the size in the middle of its script; it then queues Key::Resize so that
    // the backend lays the window out again.
    int cols_ = 100, rows_ = 32;
    // One text for each show(), oldest first, so the last is what the terminal displays now.
    std::vector<std::string> screens;

    int cols() const override { return cols_; }
    int rows() const override { return rows_; }
    void show(const CharGrid& g, int, int) override { screens.push_back(g.toText()); }
    // Runs the checks at the head of the script, then returns the first key behind them. A check
    // thus sees the screen as painted after the previous key was handled. The timeout is ignored:
    // nothing here ever waits.
    Key read(int) override {
        while (!steps_.empty()) {
            Step s = std::move(steps_.front());
            // The step leaves the queue before its check runs, so a check can queue further steps
            // without disturbing this one.
            steps_.pop_front();
            if (s.check) {
                s.check();
                continue;
            }
            return s.key;
        }
        return Key{};
    }

    void Keys(std::initializer_list<Key> keys) {
        for (const Key& k : keys)
            steps_.push_back({k, nullptr});
    }
    // Queues one key per byte, so the text must be plain ASCII.
    void Type(const std::string& text) {
        for (char c : text)
            steps_.push_back({Key::Printable(c), nullptr});
    }
    // Runs when the backend next waits for a key, after it painted.
    void Then(std::function<void()> check) { steps_.push_back({Key{}, std::move(check)}); }
    // Needs at least one painted screen, since back() of an empty vector is undefined; TearDown
    // tests for that before calling it.
    const std::string& Screen() const { return screens.back(); }
    // Searches every screen since the list was last cleared, where Screen() looks at the latest
    // alone. Use it after a window has closed, when its picture may no longer be the last one.
    bool Showed(const std::string& text) const {
        for (const auto& s : screens)
            if (s.find(text) != std::string::npos)
                return true;
        return false;
    }
    bool Done() const { return steps_.empty(); }

private:
    // A step with a check is only a check and its key is never delivered; a step without one is a
    // keystroke.
    struct Step {
        Key key;
        std::function<void()> check;
    };
    std::deque<Step> steps_;
};

Key K(Key::Code c, bool shift = false) {
    Key k = Key::Of(c);
    k.shift = shift;
    return k;
}
Key Alt(char c) {
    return Key::AltLetter(c);
}

// Adds WS_VISIBLE to each item, so the templates below list only the styles that matter to a test.
DlgItemTemplate Item(int id, CtlKind kind, unsigned style, const char* text, int x, int y, int cx,
                     int cy) {
    DlgItemTemplate it;
    it.id = id;
    it.kind = kind;
    it.style = style | WS_VISIBLE;
    it.text = text;
    it.x = x, it.y = y, it.cx = cx, it.cy = cy;
    return it;
}

constexpr unsigned kForm = 9101, kPageOne = 9102, kPageTwo = 9103, kBig = 9104, kProgress = 9105,
                   kGrid = 9106;

// SetUp calls this before each test, so the same ids are registered again every time.
void RegisterTemplates() {
    DlgTemplate f;
    f.id = kForm;
    f.caption = "Form";
    f.cx = 200, f.cy = 96;
    f.style = WS_POPUP | WS_CAPTION;
    // The order of the items is the tab order the tests count on: field 10, check box 11, list 12,
    // OK, Cancel. The label stands right before field 10 because a label's letter selects the
    // control after it.
    f.items = {
        Item(-1, CtlKind::Static, 0, "&Name:", 4, 4, 40, 8),
        Item(10, CtlKind::Edit, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, "", 48, 4, 80, 8),
        Item(11, CtlKind::CheckBox, WS_TABSTOP, "&Verbose", 4, 20, 60, 8),
        Item(12, CtlKind::ListBox, WS_TABSTOP | WS_BORDER | LBS_EXTENDEDSEL | LBS_NOTIFY, "", 4, 32,
             100, 48),
        Item(IDOK, CtlKind::PushButton, WS_TABSTOP | BS_DEFPUSHBUTTON, "OK", 120, 80, 36, 8),
        Item(IDCANCEL, CtlKind::PushButton, WS_TABSTOP, "Cancel", 160, 80, 36, 8),
    };
    AfxRegisterDialogTemplate(f);

    DlgTemplate p1;
    p1.id = kPageOne;
    p1.caption = "Wizard - First";
    p1.cx = 280, p1.cy = 40;
    p1.style = WS_CHILD | WS_CAPTION;
    // Only the first radio button has WS_GROUP and WS_TABSTOP, so the two form one group that Tab
    // enters as a single stop. The N of "&Nope" is chosen to clash with the wizard's Next button.
    p1.items = {
        Item(20, CtlKind::RadioButton, WS_GROUP | WS_TABSTOP, "&Alpha", 8, 8, 60, 8),
        Item(21, CtlKind::RadioButton, 0, "&Nope", 8, 20, 60, 8),
    };
    AfxRegisterDialogTemplate(p1);
    // Starts as a copy of the first page, so both have the same size and style; the id, caption
    // and items are replaced.
    DlgTemplate p2 = p1;
    p2.id = kPageTwo;
    p2.caption = "Wizard - Second";
    p2.items = {Item(30, CtlKind::Edit, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, "", 8, 8, 120, 8)};
    AfxRegisterDialogTemplate(p2);

    DlgTemplate big;
    big.id = kBig;
    big.caption = "Big";
    big.cx = 400, big.cy = 160;
    big.style = WS_POPUP | WS_CAPTION;
    // The fields sit in opposite corners, far apart, so a small terminal shows both only if the
    // layout closes the gaps. The button's 28-character text sets a width that cannot be squeezed
    // away.
    big.items = {
        Item(40, CtlKind::Edit, WS_TABSTOP | WS_BORDER, "", 8, 8, 60, 8),
        Item(41, CtlKind::Edit, WS_TABSTOP | WS_BORDER, "", 320, 144, 60, 8),
        Item(42, CtlKind::PushButton, WS_TABSTOP, "Wide button with a long text", 8, 72, 200, 14),
    };
    AfxRegisterDialogTemplate(big);

    DlgTemplate pr;
    pr.id = kProgress;
    pr.caption = "Progress";
    pr.cx = 200, pr.cy = 16;
    pr.style = WS_POPUP | WS_CAPTION;
    pr.items = {Item(2020, CtlKind::Static, SS_CENTER, "Static", 0, 4, 200, 8)};
    AfxRegisterDialogTemplate(pr);

    DlgTemplate gr;
    gr.id = kGrid;
    gr.caption = "Team";
    gr.cx = 240, gr.cy = 96;
    gr.style = WS_POPUP | WS_CAPTION;
    gr.items = {
        Item(50, CtlKind::Grid, WS_TABSTOP | WS_BORDER | WS_VSCROLL, "", 4, 4, 232, 72),
        Item(IDOK, CtlKind::PushButton, WS_TABSTOP, "OK", 196, 80, 40, 8),
    };
    AfxRegisterDialogTemplate(gr);
}

// Installs a backend on a fresh FakeTerminal for each test. A test queues its whole script first
// and then opens the window, because DoModal and the box functions return only once the window has
// closed.
class TtyTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTemplates();
        backend = std::make_unique<TtyBackend>(&term);
        previous = AfxSetBackend(backend.get());
    }
    // Posted messages are run while the backend is still installed, and the previous backend is
    // put back before this one is freed, so the global setting never points at a dead object.
    // Leftover steps fail the test: a window that closed too early would otherwise skip its
    // remaining checks unnoticed.
    void TearDown() override {
        ProcessPostedMessages();
        AfxSetBackend(previous);
        backend.reset();
        EXPECT_TRUE(term.Done()) << "keys left over; last screen:\n"
                                 << (term.screens.empty() ? "" : term.Screen());
    }
    FakeTerminal term;
    std::unique_ptr<TtyBackend> backend;
    Backend* previous = nullptr;
};

class FormDialog : public CDialog {
public:
    FormDialog() : CDialog(kForm) {}
    CString m_strName;
    int m_bVerbose = 0;
    int selChanges = 0, selectedAtOk = -1;
    std::vector<int> selection;

protected:
    // The list is filled after the base call, when the controls can be reached through GetDlgItem.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        auto* list = static_cast<CListBox*>(GetDlgItem(12));
        for (const char* s : {"alpha", "beta", "gamma", "delta"})
            list->AddString(s);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, 10, m_strName);
        DDX_Check(pDX, 11, m_bVerbose);
    }
    // Records the selected rows before the base call ends the dialog, while the list can still be
    // asked.
    void OnOK() override {
        auto* list = static_cast<CListBox*>(GetDlgItem(12));
        for (int i = 0; i < list->GetCount(); ++i)
            if (list->GetSel(i) > 0)
                selection.push_back(i);
        CDialog::OnOK();
    }
    void OnSelChange() { ++selChanges; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(FormDialog, CDialog)
ON_LBN_SELCHANGE(12, OnSelChange)
END_MESSAGE_MAP()

TEST_F(TtyTest, DialogTakesTypingMnemonicsListSelectionAndEnter) {
    term.Then([&] { EXPECT_NE(term.Screen().find("Form"), std::string::npos); });
    term.Type("abc");
    // Backspace turns "abc" into "ab". Alt+V ticks the box and takes the focus there, so a single
    // Tab reaches the list. The three arrow presses then select row 0, rows 0 to 1 and rows 0 to
    // 2, one notification each, which gives the 3 expected in selChanges.
    term.Keys({K(Key::Backspace), Alt('v'), K(Key::Tab), K(Key::Down), K(Key::Down, true),
               K(Key::Down, true)});
    term.Then([&] {
        // The list shows its items and the dialog its default button.
        EXPECT_NE(term.Screen().find("gamma"), std::string::npos);
        EXPECT_NE(term.Screen().find("[x] Verbose"), std::string::npos);
    });
    // The focus is in the list, not on a push button, so Enter presses the default button, OK.
    term.Keys({K(Key::Enter)});
    FormDialog d;
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(d.m_strName, "ab");
    EXPECT_EQ(d.m_bVerbose, 1);
    // The first Down selects the first item; Shift+Down extends from it.
    EXPECT_EQ(d.selection, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(d.selChanges, 3);
}

// Cancel closes the dialog without copying the controls to the members, so the typed "zz" must not
// show up in m_strName.
TEST_F(TtyTest, EscapeCancelsADialog) {
    term.Type("zz");
    term.Keys({K(Key::Escape)});
    FormDialog d;
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    EXPECT_EQ(d.m_strName, "");
}

class FirstPage : public CPropertyPage {
public:
    FirstPage() : CPropertyPage(kPageOne) {}
    int m_nChoice = -1;
    // The choice is set after the base call and then sent to the controls with UpdateData(FALSE),
    // so the page opens with Alpha, button 0 of the group, selected.
    BOOL OnInitDialog() override {
        CPropertyPage::OnInitDialog();
        m_nChoice = 0;
        UpdateData(FALSE);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* pDX) override { DDX_Radio(pDX, 20, m_nChoice); }
    BOOL OnSetActive() override {
        // Leaving out PSWIZB_BACK disables Back on this page; the wizard tests rely on it for both
        // the ignored Alt+B and the number of Tabs.
        GetSheet()->SetWizardButtons(PSWIZB_NEXT);
        return CPropertyPage::OnSetActive();
    }
};
class SecondPage : public CPropertyPage {
public:
    SecondPage() : CPropertyPage(kPageTwo) {}
    CString m_strText;
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 30, m_strText); }
    BOOL OnSetActive() override {
        // PSWIZB_FINISH puts Finish in the place of Next, so Enter on this page ends the wizard.
        GetSheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
        return CPropertyPage::OnSetActive();
    }
    // Copies the field into m_strText before the sheet closes; returning TRUE lets it close.
    BOOL OnWizardFinish() override {
        UpdateData(TRUE);
        return TRUE;
    }
};

// The sheet is given pointers to the pages, so they are declared before it: members are destroyed
// in reverse order, and the pages outlive the sheet. The order of the AddPage calls is the order
// of the pages.
struct Wizard {
    FirstPage one;
    SecondPage two;
    CPropertySheet sheet{"Sheet"};
    Wizard() {
        sheet.AddPage(&one);
        sheet.AddPage(&two);
        sheet.SetWizardMode();
    }
};

TEST_F(TtyTest, WizardHonoursButtonFlagsAndSharedMnemonicsCycle) {
    Wizard w;
    term.Then([&] {
        EXPECT_NE(term.Screen().find("Wizard - First"), std::string::npos);
        EXPECT_NE(term.Screen().find("Next >"), std::string::npos);
    });
    // "n" is both "&Nope" and "&Next >": each press moves the focus to the
    // next of them and clicks neither.
    term.Keys({Key::Printable('n'), Alt('b')}); // Back is disabled on the first page
    // The focus is on Nope by now, but its mark is still empty, and the ignored Alt+B has left the
    // first page in place.
    term.Then([&] {
        EXPECT_NE(term.Screen().find("( ) Nope"), std::string::npos);
        EXPECT_NE(term.Screen().find("Wizard - First"), std::string::npos);
    });
    term.Keys({Key::Printable('n'), Key::Printable('n')}); // Next >, then Nope again
    // Space does the selecting that the letters did not. It changes the choice from 0 to 1, the
    // value expected in m_nChoice at the end.
    term.Keys({Key::Printable(' ')});
    term.Then([&] { EXPECT_NE(term.Screen().find("(*) Nope"), std::string::npos); });
    // A radio button is not a push button, so Enter goes to the default button, Next.
    term.Keys({K(Key::Enter)});
    term.Then([&] {
        EXPECT_NE(term.Screen().find("Wizard - Second"), std::string::npos);
        EXPECT_NE(term.Screen().find("Finish"), std::string::npos);
        EXPECT_EQ(term.Screen().find("Next >"), std::string::npos);
    });
    // Alt is needed here: the focus is in the text field, where a plain b would be typed.
    term.Keys({Alt('b')});
    term.Then([&] { EXPECT_NE(term.Screen().find("Wizard - First"), std::string::npos); });
    // Goes forward again without touching the radio buttons, so the final check of m_nChoice also
    // shows that the choice survives going back. The second page's field takes the focus when the
    // page is activated, so "done" can be typed straight away.
    term.Keys({K(Key::Enter)});
    term.Type("done");
    term.Keys({K(Key::Enter)});
    EXPECT_EQ(w.sheet.DoModal(), ID_WIZFINISH);
    EXPECT_EQ(w.one.m_nChoice, 1);
    EXPECT_EQ(w.two.m_strText, "done");
}

TEST_F(TtyTest, WizardTabsThroughPageAndButtonsAndEscCancels) {
    Wizard w;
    // Page radio group, then Next, Cancel, Help (Back is disabled).
    term.Keys({K(Key::Tab), K(Key::Tab)});
    term.Then([&] {
        // The focused Cancel button shows in reverse video.
        const CharGrid& g = backend->LastScreen();
        int found = 0;
        // Looks for the letters "Ca" side by side in a row. The bound x + 1 < cols keeps the
        // second cell inside the grid, and the count of exactly 1 below makes sure that the button
        // was found and nothing else matched.
        for (int y = 0; y < g.rows(); ++y)
            for (int x = 0; x + 1 < g.cols(); ++x)
                if (g.at(x, y).ch == U'C' && g.at(x + 1, y).ch == U'a') {
                    EXPECT_TRUE(g.at(x, y).attr & kAttrReverse);
                    ++found;
                }
        EXPECT_EQ(found, 1);
    });
    term.Keys({K(Key::Escape)});
    EXPECT_EQ(w.sheet.DoModal(), IDCANCEL);
}

// The first case sends Esc before y: a Yes/No box has no Cancel, so Esc must leave it open for the
// y to answer. In a box with only OK, Esc answers OK. The case without an icon has no icon word to
// look for and checks the message itself.
TEST_F(TtyTest, MessageBoxesShowTheIconWordAndTakeTheirKeys) {
    struct Case {
        UINT type;
        std::vector<Key> keys;
        int answer;
        const char* word;
    } cases[] = {
        {UINT(MB_YESNO) | UINT(MB_ICONQUESTION),
         {K(Key::Escape), Key::Printable('y')},
         IDYES,
         "Question"},
        {MB_YESNO, {K(Key::Right), K(Key::Enter)}, IDNO, "Proceed?"},
        {UINT(MB_OK) | UINT(MB_ICONSTOP), {K(Key::Escape)}, IDOK, "Error"},
        {UINT(MB_OKCANCEL) | UINT(MB_ICONWARNING),
         {K(Key::Tab), K(Key::Enter)},
         IDCANCEL,
         "Warning"},
        {UINT(MB_OK) | UINT(MB_ICONINFORMATION), {Key::Printable(' ')}, IDOK, "Information"},
    };
    for (const auto& c : cases) {
        // Drops the screens of earlier cases, so that Showed() cannot find its word in a box that
        // has already closed.
        term.screens.clear();
        for (const Key& k : c.keys)
            term.Keys({k});
        EXPECT_EQ(AfxMessageBox("Proceed?", c.type), c.answer) << c.word;
        EXPECT_TRUE(term.Showed(c.word)) << c.word;
        EXPECT_TRUE(term.Showed("Proceed?"));
    }
}

TEST_F(TtyTest, SmallTerminalFitsTheDialogOrSaysWhatSizeItNeeds) {
    // 102 x 22 cells as laid out: squeezed into 40 x 12, both fields whole.
    term.cols_ = 40;
    term.rows_ = 12;
    CDialog d(kBig);
    term.Then([&] {
        EXPECT_NE(term.Screen().find("Big"), std::string::npos) << term.Screen();
        EXPECT_NE(term.Screen().find("Wide button with a long text"), std::string::npos);
    });
    term.Keys({K(Key::Tab)});
    term.Type("zq");
    term.Then([&] {
        EXPECT_NE(term.Screen().find("zq"), std::string::npos) << term.Screen();
        // Narrower than the button's text: no dialog, the size it needs,
        // and keys other than Esc do nothing until the terminal grows.
        term.cols_ = 30;
    });
    // The check before this has set the width to 30; the backend takes the new size into account
    // when this key arrives.
    term.Keys({K(Key::Resize)});
    term.Then([&] {
        EXPECT_EQ(term.Screen().find("Big"), std::string::npos) << term.Screen();
        EXPECT_NE(term.Screen().find("too small"), std::string::npos) << term.Screen();
        // Only the first digit is compared. The window fitted 40 columns but does not fit 30, so
        // the width it needs lies in between, and the test does not depend on the exact figure.
        EXPECT_NE(term.Screen().find("window needs 3"), std::string::npos) << term.Screen();
    });
    // This key must be dropped. Were it to reach the focused field, the text would no longer be
    // "zq" at the end.
    term.Type("x");
    term.Then([&] { term.cols_ = 100; });
    term.Keys({K(Key::Resize)});
    term.Then([&] {
        EXPECT_NE(term.Screen().find("Big"), std::string::npos) << term.Screen();
        CString text;
        // Asks the control itself while the dialog is still open, which shows that the text
        // outlived the time when the window could not be drawn.
        d.GetDlgItem(41)->GetWindowText(text);
        EXPECT_EQ(text.str(), "zq");
    });
    term.Keys({K(Key::Escape)});
    EXPECT_EQ(d.DoModal(), IDCANCEL);
}

// There is no DoModal and no script here, so nobody reads keys: the new screens must come from the
// calls that change the window.
TEST_F(TtyTest, ProgressWindowRepaintsWhileTheProgramIsBusy) {
    CDialog d;
    ASSERT_TRUE(d.Create(kProgress));
    d.ShowWindow(SW_SHOW);
    // Counted after ShowWindow, so that only a repaint caused by the new text can raise it.
    size_t before = term.screens.size();
    d.SetDlgItemText(2020, "Creating project directory.");
    ASSERT_GT(term.screens.size(), before);
    EXPECT_NE(term.Screen().find("Creating project directory."), std::string::npos);
    // Under the text a spinner, a step on at each repaint (the texts have
    // none of its characters).
    auto spinner = [&] {
        for (const char* s : {"|", "/", "-", "\\"})
            if (term.Screen().find(s) != std::string::npos)
                return std::string(s);
        return std::string();
    };
    std::string first = spinner();
    d.SetDlgItemText(2020, "Creating tvx.lib.");
    // Needed beside the next check, which would also pass if there were no spinner at first and
    // one appeared later.
    EXPECT_NE(first, "");
    EXPECT_NE(spinner(), first);
    // A modeless window does not close by itself, so it is destroyed here while the test's backend
    // is still installed.
    d.DestroyWindow();
}

// A temporary directory to fill with files. The member dir comes before root because root is
// initialised from it.
struct ScopedTree {
    port::testing::TempDir dir;
    std::string root = dir.path();
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk when the call returns. A parent folder must have been made with Dir() first.
    void File(const std::string& rel) { std::ofstream(root + "/" + rel) << "x\n"; }
    // CreateDirectory gives a value that tests false on success. A failed ASSERT returns from this
    // function only, not from the test that called it.
    void Dir(const std::string& rel) { ASSERT_FALSE(port::CreateDirectory(root + "/" + rel)); }
};

TEST_F(TtyTest, FileDialogBrowsesFiltersAndChecksTheOptions) {
    ScopedTree t;
    t.File("a.cpm");
    t.File("b.txt");
    t.File(".hidden.cpm");
    t.Dir("sub");
    t.File("sub/c.cpm");
    CFileDialog d(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                  "Project Files (*.cpm)|*.cpm|All Files (*.*)|*.*||");
    d.m_ofn.lpstrInitialDir = t.root.c_str();
    // The name filter applies to files and not to folders: b.txt is left out while sub is listed.
    // The file .hidden.cpm matches *.cpm but stays out because of its leading dot.
    term.Then([&] {
        EXPECT_NE(term.Screen().find("a.cpm"), std::string::npos) << term.Screen();
        EXPECT_EQ(term.Screen().find("b.txt"), std::string::npos);
        EXPECT_EQ(term.Screen().find("hidden"), std::string::npos);
        EXPECT_NE(term.Screen().find("sub"), std::string::npos);
    });
    // OFN_FILEMUSTEXIST makes the dialog refuse a name that does not exist, and it stays open
    // behind the message.
    term.Type("missing.cpm");
    term.Keys({K(Key::Enter)});
    term.Then([&] { EXPECT_NE(term.Screen().find("File not found."), std::string::npos); });
    // Enter closes the message box; KillLine then clears the refused name, which would otherwise
    // stay in front of the next one typed.
    term.Keys({K(Key::Enter), K(Key::KillLine)});
    // Entering a folder's name opens that folder instead of ending the dialog. The field is empty
    // afterwards, so c.cpm needs no KillLine.
    term.Type("sub");
    term.Keys({K(Key::Enter)});
    term.Then([&] { EXPECT_NE(term.Screen().find("c.cpm"), std::string::npos); });
    term.Type("c.cpm");
    term.Keys({K(Key::Enter)});
    ASSERT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(d.GetPathName(), (t.root + "/sub/c.cpm").c_str());
}

TEST_F(TtyTest, SaveDialogAsksBeforeReplacingAFile) {
    ScopedTree t;
    t.File("old.cpm");
    CFileDialog d(FALSE, "cpm", nullptr, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                  "Project Files (*.cpm)|*.cpm||");
    d.m_ofn.lpstrInitialDir = t.root.c_str();
    term.Type("old.cpm");
    term.Keys({K(Key::Enter)});
    term.Then([&] { EXPECT_NE(term.Screen().find("already exists"), std::string::npos); });
    // The n answers No to replacing old.cpm, which returns to the dialog with the old name still
    // in the field.
    term.Keys({Key::Printable('n'), K(Key::KillLine)});
    // Typed without an extension: the "cpm" given to the constructor is added, so the result is
    // new.cpm.
    term.Type("new");
    term.Keys({K(Key::Enter)});
    ASSERT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(d.GetPathName(), (t.root + "/new.cpm").c_str());
}

TEST_F(TtyTest, DirectoryChooserOpensFoldersAndReturnsTheChosenOne) {
    ScopedTree t;
    t.Dir("one");
    t.Dir("two");
    t.Dir(".secret");
    term.Then([&] {
        EXPECT_NE(term.Screen().find("two"), std::string::npos);
        EXPECT_EQ(term.Screen().find("secret"), std::string::npos);
    });
    // The list shows "..", "one", "two": open "one", then OK.
    term.Keys({K(Key::Down), K(Key::Enter), K(Key::Tab), K(Key::Enter)});
    CString path;
    ASSERT_TRUE(port::ui::ChooseDirectory(nullptr, path, "Pick", t.root.c_str()));
    EXPECT_EQ(path, (t.root + "/one").c_str());
    // Cancel leaves the path alone.
    term.Keys({K(Key::Escape)});
    EXPECT_FALSE(port::ui::ChooseDirectory(nullptr, path, "Pick", t.root.c_str()));
    // The path still holds the first call's result, so a cancelled chooser that wrote to it, even
    // just its starting folder, would be noticed.
    EXPECT_EQ(path, (t.root + "/one").c_str());
}

class GridDialog : public CDialog {
public:
    GridDialog() : CDialog(kGrid) {}
    int changes = 0;
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        auto* g = static_cast<CGridCtrl*>(GetDlgItem(50));
        // Thirty rows are more than the grid can show at once, so the test has something to
        // scroll. Row 0 holds the column headings, and the cells that are typed in start at row 1,
        // column 1.
        g->SetRowCount(30);
        g->SetColCount(3);
        g->SetNumberedRowHeaders(TRUE);
        for (int c = 1; c <= 3; ++c)
            g->SetCellText(0, c, c == 1 ? "First" : c == 2 ? "Last" : "Login");
        return TRUE;
    }
    std::vector<std::string> cells; // (1,1), (1,2), (2,1) at OK
    void OnCell() { ++changes; }
    // Reads the cells before the base call ends the dialog, while the grid can still be asked.
    void OnOK() override {
        auto* g = static_cast<CGridCtrl*>(GetDlgItem(50));
        cells = {g->GetCellText(1, 1).str(), g->GetCellText(1, 2).str(),
                 g->GetCellText(2, 1).str()};
        CDialog::OnOK();
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(GridDialog, CDialog)
ON_GN_CELLCHANGE(50, OnCell)
END_MESSAGE_MAP()

TEST_F(TtyTest, GridCellsAreTypedAndTheGridScrollsPastTheScreen) {
    term.Then([&] { EXPECT_NE(term.Screen().find("First"), std::string::npos); });
    term.Type("Zod");
    // Right commits "Zod" and moves to cell (1,2); the Enter after "Vud" commits that one. These
    // are the two changes counted at the end.
    term.Keys({K(Key::Right)});
    term.Type("Vud");
    term.Keys({K(Key::Enter), K(Key::Down), K(Key::Insert)}); // edit the empty cell in place
    term.Type("x");
    term.Keys({K(Key::Escape)});
    // Enough presses to bring row 30, the last, into view, which pushes row 1 with "Zod" off the
    // top.
    for (int i = 0; i < 6; ++i)
        term.Keys({K(Key::PageDown)});
    term.Then([&] {
        // The row number is matched together with the line drawn after it, so a 30 elsewhere on
        // the screen does not count.
        EXPECT_NE(term.Screen().find("30 │"), std::string::npos) << term.Screen();
        EXPECT_EQ(term.Screen().find("Zod"), std::string::npos);
    });
    // The Esc before has ended the edit, so Tab leaves the grid for OK, which Enter then presses.
    term.Keys({K(Key::Tab), K(Key::Enter)}); // to OK
    GridDialog d;
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(d.changes, 2); // the edit undone with Esc stored nothing
    EXPECT_EQ(d.cells, (std::vector<std::string>{"Zod", "Vud", ""}));
}

TEST_F(TtyTest, LogViewerShowsAFileAndRefusesAMissingOne) {
    ScopedTree t;
    std::ofstream(t.root + "/exgen.log") << "line one\nline two\n";
    term.Then([&] { EXPECT_NE(term.Screen().find("line two"), std::string::npos); });
    // The viewer returns only when it is closed, so its Esc is queued before the call.
    term.Keys({K(Key::Escape)});
    EXPECT_TRUE(port::ui::ViewTextFile(t.root + "/exgen.log", "Expand log"));
    EXPECT_TRUE(term.Showed("Expand log"));
    EXPECT_FALSE(port::ui::ViewTextFile(t.root + "/missing.log", "Missing"));
}

TEST_F(TtyTest, GoneTerminalCancelsWhatIsOpen) {
    FormDialog d; // no keys at all
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    // A Yes/No box has no Cancel to fall back on, so with no terminal left it returns its default
    // button, Yes.
    EXPECT_EQ(AfxMessageBox("x", MB_YESNO), IDYES); // the default answer from then on
}

} // namespace
} // namespace port::ui::tty
