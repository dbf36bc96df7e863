/*
 * Drives the headless backend from script text to transcript and checks what comes out at each
 * stage. The parser tests call ParseScriptLine directly. The run tests queue script lines and C++
 * calls on the backend, then start a modal loop with DoModal or a chooser, which takes the queued
 * actions as if a user were there. Results are read after the loop returns, from the transcript,
 * the failure text and values that queued calls copied out of live controls. ExitStatus comes last
 * in a run, because it turns leftover script lines into a failure.
 */
#include "port/testing.h"
#include "port/ui/uitest.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using port::ui::HeadlessBackend;
using port::ui::ParseScriptLine;
using port::ui::QuoteText;
using port::ui::ScriptAction;
using uitest::UiTest;

namespace {

// A page whose push button 16 asks a question and whose check box 15 opens
// the chooser dialog; its answers are logged.
class AskPage : public CPropertyPage {
public:
    explicit AskPage(UINT id) : CPropertyPage(id) {}
    std::vector<int> answers;
    // Tests change this before or during a run to pick the buttons of the next box; OnPush reads
    // it at each click.
    UINT askType = MB_YESNO;
    CString m_strPath;
    // The line break and the double quotes in the text are deliberate: transcript lines and
    // failure reasons must show them escaped, as "Go on?\n\"really\"" on a single line.
    afx_msg void OnPush() { answers.push_back(AfxMessageBox("Go on?\n\"really\"", askType)); }
    // DoModal runs a second loop inside the sheet's loop, so script lines taken until it returns
    // act on dialog 400, not on the page.
    afx_msg void OnCheck() {
        CDialog dlg(400);
        answers.push_back(static_cast<int>(dlg.DoModal()));
    }
    // Enables Next without Back or Finish, on both pages since both use this class. The "disabled
    // button" case depends on it: after `next`, page 200 must refuse `back`. The message is
    // posted, so it is handled after this activation call has returned.
    BOOL OnSetActive() override {
        GetParent()->PostMessage(PSM_SETWIZBUTTONS, 0, PSWIZB_NEXT);
        return CPropertyPage::OnSetActive();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(AskPage, CPropertyPage)
ON_BN_CLICKED(16, OnPush)
ON_BN_CLICKED(15, OnCheck)
END_MESSAGE_MAP()

class RunnerTest : public UiTest {
protected:
    // The order of the AddPage calls sets the order of the wizard: page 100 is active first and
    // `next` leads to page 200.
    void SetUp() override {
        UiTest::SetUp();
        sheet.AddPage(&a);
        sheet.AddPage(&b);
        sheet.SetWizardMode();
    }
    // Queues the script under the name "s", the prefix of the expected failures such as "s:2:
    // ...". A malformed script gives -1 without opening the sheet, a value none of the callers
    // expects.
    INT_PTR Run(const std::string& script) {
        if (!backend->AddScript(script, "s")) {
            ADD_FAILURE() << backend->Failure();
            return -1;
        }
        return sheet.DoModal();
    }
    // The pages are declared before the sheet, which is given their addresses. Members are
    // destroyed in reverse order, so the sheet goes first and the pages outlive it.
    AskPage a{100}, b{200};
    CPropertySheet sheet{"Wizard"};
};

} // namespace

TEST(ScriptParse, MalformedLinesAreRefused) {
    struct Case {
        const char* line;
        const char* error;
    };
    // Each line breaks one rule, and the whole reason is compared, so rewording a parser message
    // means changing it here too. `cell 19 0 1` fails because rows count from 1, while `select`
    // indexes count from 0.
    for (const Case& c : {
             Case{"jump 3", "unknown action 'jump'"},
             Case{"page", "'page' needs a control or template id"},
             Case{"page x1", "'page' needs a control or template id"},
             Case{"click 1 2", "too many words for 'click'"},
             Case{"type 10 abc", "'type' needs a text in double quotes"},
             Case{"type 10 \"abc", "text without its closing double quote"},
             Case{"type 10 \"a\\qb\"", "unknown escape \\q"},
             Case{"type 10 \"a\"b", "text must be followed by a blank"},
             Case{"answer maybe", "'answer' needs ok, cancel, yes or no, not 'maybe'"},
             Case{"select 17 a", "'select' takes item indexes (0, 1, 2 ...)"},
             Case{"cell 19 0 1 \"x\"", "'cell' needs a row and a column (from 1)"},
             Case{"next now", "too many words for 'next'"},
             Case{"\"page\" 1", "a line must begin with an action word"},
         }) {
        ScriptAction a;
        // Starts as true, the opposite of what a blank line reports; a refused line is judged by
        // the return value and the reason alone.
        bool isAction = true;
        std::string error;
        EXPECT_FALSE(ParseScriptLine(c.line, &a, &isAction, &error)) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
    }
}

TEST(ScriptParse, WordsTextsAndEscapes) {
    // One action is reused for all the parses below, so they also check that nothing is carried
    // over: `select 2022` must leave numbers empty although the parse before it stored 0 and 2.
    ScriptAction a;
    bool isAction = false;
    std::string error;
    // A lone carriage return counts as blank, so a script with CRLF line ends may hold empty
    // lines.
    for (const char* blank : {"", "   ", "\t# comment", "# type 1 \"x\"", "\r"}) {
        ASSERT_TRUE(ParseScriptLine(blank, &a, &isAction, &error)) << blank;
        EXPECT_FALSE(isAction) << blank;
    }
    // After C++ unescaping the line has a tab between the words, all five escapes inside the
    // quotes and a carriage return at the end. The tab separates words like a space, and the final
    // carriage return is not part of the text.
    ASSERT_TRUE(
        ParseScriptLine("  type\t60300  \"a b\\n\\r\\t\\\\\\\"z\"\r", &a, &isAction, &error))
        << error;
    EXPECT_TRUE(isAction);
    EXPECT_EQ(a.kind, ScriptAction::Type);
    EXPECT_EQ(a.id, 60300);
    EXPECT_EQ(a.text, "a b\n\r\t\\\"z");
    // QuoteText reverses the parser: quoting the parsed text gives back the same escapes that were
    // read.
    EXPECT_EQ(QuoteText(a.text), "\"a b\\n\\r\\t\\\\\\\"z\"");

    ASSERT_TRUE(ParseScriptLine("select 2022 0 2", &a, &isAction, &error));
    EXPECT_EQ(a.numbers, (std::vector<int>{0, 2}));
    ASSERT_TRUE(ParseScriptLine("select 2022", &a, &isAction, &error));
    EXPECT_TRUE(a.numbers.empty());
    ASSERT_TRUE(ParseScriptLine("cell 60320 2 3 \"\"", &a, &isAction, &error));
    EXPECT_EQ(a.numbers, (std::vector<int>{2, 3}));
    EXPECT_EQ(a.text, "");
    ASSERT_TRUE(ParseScriptLine("choose", &a, &isAction, &error));
    // hasText separates a bare `choose`, which cancels the chooser, from one that carries a path;
    // an empty text alone could not tell them apart.
    EXPECT_FALSE(a.hasText);
    ASSERT_TRUE(ParseScriptLine("choose \"/tmp/x y\"", &a, &isAction, &error));
    EXPECT_TRUE(a.hasText);
    ASSERT_TRUE(ParseScriptLine("answer no", &a, &isAction, &error));
    EXPECT_EQ(a.answer, IDNO);
}

TEST_F(UiTest, AMalformedLineRejectsTheWholeScriptWithItsLine) {
    EXPECT_FALSE(backend->AddScript("next\n\n# c\nclick\n", "run.script"));
    EXPECT_EQ(backend->Failure(), "run.script:4: 'click' needs a control or template id");
    EXPECT_EQ(backend->PendingActions(), 0u);
}

TEST_F(RunnerTest, RunFailures) {
    struct Case {
        const char* name;
        std::string script;
        std::string failure;
    };
    std::vector<Case> cases = {
        {"wrong page", "page 100\npage 200\n", "s:2: the active page is 100, not 200"},
        {"disabled button", "next\nback\n", "s:2: the Back button is not available"},
        {"disabled control", "click 11\n", "s:1: control 11 is disabled"},
        {"missing control", "click 99\n", "s:1: no control 99"},
        {"not an edit", "type 16 \"x\"\n", "s:1: control 16 is not an edit control"},
        {"unanswered question", "click 16\n",
         "s:1: the yesno box \"Go on?\\n\\\"really\\\"\" was not answered"},
        {"answer that does not fit", "answer ok\nclick 16\n",
         "s:1: 'answer ok' does not fit the yesno box \"Go on?\\n\\\"really\\\"\""},
        {"script ends early", "next\n", "s:1: the script ended while the wizard is still open"},
        {"dialog left open", "click 15\n", "s:1: the script ended while dialog 400 is still open"},
        {"list index", "select 17 0\n", "s:1: list 17 has no item 0 (it has 0)"},
        {"grid cell", "cell 19 1 1 \"x\"\n",
         "s:1: grid 19 has no cell 1 1 (it has 0 rows and 0 columns)"},
        {"shown text", "type 10 \"ab\"\nexpect 10 \"ab\"\nexpect 10 \"a\"\n",
         "s:3: control 10 shows \"ab\", not \"a\""},
        {"sheet button under a dialog", "click 15\nnext\n",
         "s:2: cannot press Next: a dialog is open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The name is compared as a std::string because comparing two char pointers would test
        // addresses. The call is queued ahead of the script and runs inside the loop, when control
        // 11 exists, so `click 11` finds it disabled; the call does not shift the script's line
        // numbers.
        if (c.name == std::string("disabled control"))
            Call([&] { a.GetDlgItem(11)->EnableWindow(FALSE); });
        INT_PTR r = Run(c.script);
        EXPECT_TRUE(backend->Failed());
        EXPECT_EQ(backend->Failure(), c.failure);
        EXPECT_EQ(r, IDCANCEL); // a failed run unwinds by cancelling
        // IDCANCEL by itself would give status 1; the recorded failure takes precedence and makes
        // it 3.
        EXPECT_EQ(backend->ExitStatus(static_cast<int>(r)), 3);
        TearDown();
    }
}

TEST_F(RunnerTest, AnswersAreQueuedForTheNextBox) {
    // An answer may come before the action that raises the box, or after it.
    Script("answer no\nclick 16\nclick 16\nanswer yes\nanswer cancel\n");
    // Runs in its place in the queue, between the second and third clicks. The first two boxes are
    // yes/no and take `no` and `yes`; the third then has a Cancel button, so `answer cancel` fits
    // it.
    Call([&] { a.askType = MB_YESNOCANCEL; });
    Script("click 16\nanswer yes\nnext\ncancel\n");
    INT_PTR r = sheet.DoModal();
    // Must be checked before ExitStatus, which reports the unused answer as a failure of a run
    // that was good until then.
    EXPECT_FALSE(backend->Failed()) << backend->Failure();
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_EQ(a.answers, (std::vector<int>{IDNO, IDYES, IDCANCEL}));
    // The second 'answer yes' was never used: the run fails when the program ends.
    EXPECT_EQ(backend->ExitStatus(static_cast<int>(r)), 3);
    EXPECT_EQ(backend->Failure(), "script:2: answer not used by any message box");
}

TEST_F(RunnerTest, OkOnlyBoxesNeedNoAnswerAndControlsOfTheTopDialogAreUsed) {
    a.askType = MB_OK | MB_ICONINFORMATION;
    // One of the two boxes takes the queued `answer ok`, and the other is answered OK as its sole
    // button. `click 1` presses OK in dialog 400, giving the third IDOK. `select 17` without
    // indexes clears the selection, which works even on an empty list.
    INT_PTR r = Run("click 16\nanswer ok\nclick 16\nclick 15\nclick 1\nselect 17\nnext\ncancel\n");
    EXPECT_FALSE(backend->Failed()) << backend->Failure();
    // Nothing is left over, so the status comes from the result alone: 1 for Cancel.
    EXPECT_EQ(backend->ExitStatus(static_cast<int>(r)), 1);
    EXPECT_EQ(a.answers, (std::vector<int>{IDOK, IDOK, IDOK}));
    EXPECT_EQ(Transcript(), (std::vector<std::string>{
                                "page 100 \"Page A\"",
                                "box info ok \"Go on?\\n\\\"really\\\"\" -> ok",
                                "box info ok \"Go on?\\n\\\"really\\\"\" -> ok",
                                "dialog 400 \"Chooser\"",
                                "page 200 \"Page B\"",
                                "end cancel",
                            }));
}

TEST_F(RunnerTest, ControlValuesAfterScriptedInput) {
    std::string text, cell;
    int sel = -1, radio = -1;
    // The list and the grid start empty, and selecting item 2 or setting cell 2 6 would fail the
    // run. They are filled from inside the loop, once the page's controls have been created.
    Call([&] {
        auto* lb = static_cast<CListBox*>(a.GetDlgItem(17));
        for (const char* s : {"x", "y", "z"})
            lb->AddString(s);
        auto* g = static_cast<CGridCtrl*>(a.GetDlgItem(19));
        g->SetRowCount(2);
        g->SetColCount(6);
    });
    Script("type 10 \"a\\tb\"\nclick 12\nselect 17 0 2\ncell 19 2 6 \"Lab 2\"\n");
    // Copies the values into locals while the controls still exist; `cancel` closes the sheet
    // right after.
    Call([&] {
        CString t;
        a.GetDlgItemText(10, t);
        text = t.str();
        auto* lb = static_cast<CListBox*>(a.GetDlgItem(17));
        // Packs two checks into one number: two selected items times 10, plus 1 because item 2 is
        // selected, makes 21.
        sel = lb->GetSelCount() * 10 + lb->GetSel(2);
        radio = static_cast<int>(a.IsDlgButtonChecked(12));
        cell = static_cast<CGridCtrl*>(a.GetDlgItem(19))->GetCellText(2, 6).str();
    });
    Script("cancel\n");
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_FALSE(backend->Failed()) << backend->Failure();
    EXPECT_EQ(text, "a\tb");
    EXPECT_EQ(sel, 21);
    EXPECT_EQ(radio, 1);
    EXPECT_EQ(cell, "Lab 2");
}

TEST_F(UiTest, ChoosersTakeQueuedPaths) {
    Script("choose \"/data/libs\"\nchoose\nchoose \"proj\"\nchoose \"/x/y.txt\"\n"
           "choose \"libs/a\"\n");
    CString dir = "unchanged";
    EXPECT_TRUE(port::ui::ChooseDirectory(nullptr, dir));
    EXPECT_EQ(dir, "/data/libs");
    // The bare `choose` cancels, and a cancelled chooser must leave the caller's path as it was.
    EXPECT_FALSE(port::ui::ChooseDirectory(nullptr, dir));
    EXPECT_EQ(dir, "/data/libs");

    CFileDialog save(FALSE, "cpm", nullptr, OFN_OVERWRITEPROMPT, "Project Files (*.cpm)|*.cpm||");
    EXPECT_EQ(save.DoModal(), IDOK);
    std::string cwd;
    ASSERT_FALSE(port::GetCurrentDirectory(&cwd));
    // The answer `proj` is relative and has no extension, so the dialog adds the working directory
    // in front and the default extension "cpm" behind.
    EXPECT_EQ(save.GetPathName(), CString(cwd + "/proj.cpm"));
    EXPECT_EQ(save.GetFileName(), "proj.cpm");

    // No existence checks asked for: any path is taken (filedlg_test.cpp
    // has the checks).
    CFileDialog open(TRUE, nullptr, nullptr, 0, "Text (*.txt)|*.txt|All|*.*||");
    EXPECT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName(), "/x/y.txt");
    EXPECT_EQ(open.GetFileExt(), "txt");
    auto filters = open.GetFilters();
    // The filter string is read as pairs of text and pattern up to the closing double bar, so four
    // fields give two filters.
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].second, "*.txt");
    EXPECT_TRUE(CFileDialog::MatchesPattern("*.txt;*.cpm", "a.cpm"));
    EXPECT_FALSE(CFileDialog::MatchesPattern("*.txt", "a.cpm"));

    // A chooser names a directory as a whole path, like the file dialog: a
    // relative answer is taken from the working directory of the moment.
    EXPECT_TRUE(port::ui::ChooseDirectory(nullptr, dir));
    EXPECT_EQ(dir, CString(cwd + "/libs/a"));

    // The transcript shows the resolved paths, not the answers as typed: `proj` appears as a full
    // path ending in proj.cpm.
    EXPECT_EQ(Transcript(), (std::vector<std::string>{
                                "choose directory -> \"/data/libs\"",
                                "choose directory -> cancel",
                                "filedialog save \"Save As\" \"Project Files (*.cpm)|*.cpm||\"",
                                "choose save -> \"" + cwd + "/proj.cpm\"",
                                "filedialog open \"Open\" \"Text (*.txt)|*.txt|All|*.*||\"",
                                "choose open -> \"/x/y.txt\"",
                                "choose directory -> \"" + cwd + "/libs/a\"",
                            }));
    CFileDialog unanswered(TRUE);
    // All five choices are used up by now, so this dialog fails the run, and record mode makes it
    // return as cancelled.
    EXPECT_EQ(unanswered.DoModal(), IDCANCEL);
    EXPECT_EQ(backend->Failure(),
              "script:5: the script ended while a file dialog is open (no 'choose')");
}

namespace {
// A file dialog that puts its own button where the Help button was.
class CreateDialog : public CFileDialog {
public:
    // OFN_SHOWHELP asks for the Help button whose place OnInitDialog takes over.
    CreateDialog() : CFileDialog(TRUE, nullptr, nullptr, OFN_SHOWHELP | OFN_HIDEREADONLY) {
        m_ofn.Flags &= ~static_cast<DWORD>(OFN_EXPLORER);
    }
    // A member, not a local of OnInitDialog, because the button's window must live as long as the
    // dialog is open.
    CButton m_btnCreate;
    bool hadHelp = false;
    BOOL OnInitDialog() override {
        CFileDialog::OnInitDialog();
        // The transcript shows this title, so the `filedialog` line is written after OnInitDialog
        // has run.
        SetWindowText("Open Project");
        if (CWnd* help = GetDlgItem(IDC_FILEDLG_HELP)) {
            hadHelp = true;
            CRect r;
            help->GetWindowRect(&r);
            // GetWindowRect gives screen coordinates, but a child window is placed in its parent's
            // client coordinates; without the conversion the new button would be offset by the
            // dialog's position.
            ScreenToClient(&r);
            help->ShowWindow(SW_HIDE);
            m_btnCreate.Create("&Create...", WS_CHILD | WS_VISIBLE | WS_TABSTOP, r, this, 60367);
            m_btnCreate.SetFont(GetFont());
        }
        return TRUE;
    }
    // A result that is neither IDOK nor IDCANCEL lets the caller tell this button from an ordinary
    // close.
    afx_msg void OnCreate() { EndDialog(12325); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CreateDialog, CFileDialog)
ON_BN_CLICKED(60367, OnCreate)
END_MESSAGE_MAP()
} // namespace

TEST_F(UiTest, FileDialogControlsCanBeReplacedAndClicked) {
    Script("click 60367\n");
    CreateDialog dlg;
    EXPECT_EQ(dlg.DoModal(), 12325);
    EXPECT_TRUE(dlg.hadHelp);
    EXPECT_FALSE(backend->Failed()) << backend->Failure();
    // Ended by its own button: no choice made.
    EXPECT_EQ(Transcript(), std::vector<std::string>{"filedialog open \"Open Project\" \"\""});
    // The button's window went with the dialog, and the CButton object must no longer hold its
    // handle.
    EXPECT_EQ(dlg.m_btnCreate.m_hWnd, nullptr);

    CFileDialog plain(TRUE, nullptr, nullptr, OFN_HIDEREADONLY);
    // Typing a path and pressing OK replaces a `choose` line here, and yields the same `choose
    // open` event.
    Script("type 1152 \"/a/b.cpm\"\nclick 1\n");
    EXPECT_EQ(plain.DoModal(), IDOK);
    EXPECT_EQ(plain.GetPathName(), "/a/b.cpm");
    EXPECT_EQ(Transcript().back(), "choose open -> \"/a/b.cpm\"");
}

TEST_F(UiTest, ProgressLinesComeFromAVisibleModelessDialog) {
    CDialog progress;
    // Create leaves the dialog hidden until ShowWindow, which is why the first text change below
    // gives no progress line.
    ASSERT_TRUE(progress.Create(500));
    progress.SetDlgItemText(2020, "hidden step"); // not shown yet: no line
    progress.ShowWindow(SW_SHOW);
    progress.SetDlgItemText(2020, "Creating project directory.");
    progress.SetDlgItemText(2020, "Creating project directory."); // unchanged: no line
    progress.SetDlgItemText(2020, "Creating tvx.lib.");
    // Only the transcript lines are under test here.
    (void)port::ui::ShowHelpTopic("quiver", "0x2240E", "Summary", "");
    (void)port::ui::ViewTextFile("/tmp/log \"1\"");
    progress.DestroyWindow();
    EXPECT_EQ(Transcript(), (std::vector<std::string>{
                                "progress \"Creating project directory.\"",
                                "progress \"Creating tvx.lib.\"",
                                "help \"quiver\" \"0x2240E\"",
                                "view \"/tmp/log \\\"1\\\"\"",
                            }));
}

TEST_F(UiTest, ExitModeWritesTheReasonFlushesTheTranscriptAndExitsWith3) {
    port::testing::TempDir dir;
    std::string script = dir / "run.script";
    std::string transcript = dir / "run.transcript";
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before the child reads it.
    std::ofstream(script) << "# a run\nchoose \"/p\"\n\nanswer yes\n";
    // A failure in exit mode ends the whole process, so the run takes place in a child and the
    // parent examines its exit status.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string error;
        auto b = HeadlessBackend::FromScript(script, transcript, &error);
        // Codes 10 and 11 differ from the expected 3, so a wrong status shows whether the script
        // failed to load or the box failed to end the process.
        if (!b)
            _exit(10);
        AfxSetBackend(b.get());
        CString d;
        port::ui::ChooseDirectory(nullptr, d); // uses line 2
        // Keeps the expected failure reason out of the test's own output.
        std::freopen("/dev/null", "w", stderr);
        AfxMessageBox("Sure?", MB_OKCANCEL); // 'answer yes' does not fit: exit 3
        _exit(11);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    std::ifstream in(transcript);
    std::stringstream ss;
    ss << in.rdbuf();
    // _exit does not flush stdio buffers, so finding this line shows that the backend flushed the
    // file itself. The refused box leaves no event.
    EXPECT_EQ(ss.str(), "choose directory -> \"/p\"\n");

    std::string error;
    EXPECT_EQ(HeadlessBackend::FromScript(dir / "missing", "", &error), nullptr);
    // The literal carries both the file name and the reason, so joining it to the directory builds
    // the complete expected message.
    EXPECT_EQ(error, dir / "missing: cannot read the script: No such file or directory");
    std::ofstream(script) << "next\nnext 2\n";
    EXPECT_EQ(HeadlessBackend::FromScript(script, "", &error), nullptr);
    EXPECT_EQ(error, script + ":2: too many words for 'next'");
    // A byte-order mark before the first action is no part of it.
    std::ofstream(script) << "\xEF\xBB\xBFpage 7183\n";
    EXPECT_NE(HeadlessBackend::FromScript(script, "", &error), nullptr) << error;
}
