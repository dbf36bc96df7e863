/*
 * Drives a three-page wizard through a scripted backend and checks how pages are created, shown,
 * left, cancelled and finished. A test queues script lines and callbacks first; Run then starts
 * the modal loop, which takes them in the order they were queued, so a callback sees the sheet as
 * the lines before it left it. Page handlers append to one shared log, which the fixture owns and
 * the tests read after the sheet has ended.
 */
#include "port/ui/uitest.h"

#include <functional>
#include <string>
#include <vector>

using uitest::UiTest;

namespace {

// Null outside a running test, so a page handler called then logs nothing.
std::vector<std::string>* g_log = nullptr;
void Log(const std::string& s) {
    if (g_log)
        g_log->push_back(s);
}

// A page whose answers to the sheet are plain fields, so a test can refuse a step without a
// subclass of its own. Log entries are a verb and the page id, such as "kill 200".
class TestPage : public CPropertyPage {
public:
    explicit TestPage(UINT id) : CPropertyPage(id), m_name(std::to_string(id)) {}
    std::string m_name;
    int initCount = 0;
    DWORD buttons = PSWIZB_BACK | PSWIZB_NEXT;
    // 0 moves to the following page, -1 stays, and another value is the id of the page to go to.
    LRESULT nextResult = 0;
    LRESULT backResult = 0;
    BOOL finishResult = TRUE;
    BOOL killResult = TRUE;
    BOOL queryCancel = TRUE;
    // Starts at a value that no button set used here equals, so it can't be mistaken for one read
    // from the sheet.
    DWORD buttonsSeenInSetActive = 0xFFFF;
    CString m_strText;

    BOOL OnInitDialog() override {
        ++initCount;
        Log("init " + m_name);
        return CPropertyPage::OnInitDialog();
    }
    BOOL OnSetActive() override {
        Log("set " + m_name);
        auto* sheet = static_cast<CPropertySheet*>(GetParent());
        // Posted, not sent: the message waits until this handler has returned, so the read on the
        // next line still gives the sheet's earlier buttons.
        sheet->PostMessage(PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(buttons));
        buttonsSeenInSetActive = sheet->GetWizardButtons();
        return CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override {
        Log("kill " + m_name);
        // With killResult FALSE the base class is not called at all.
        return killResult && CPropertyPage::OnKillActive();
    }
    LRESULT OnWizardNext() override {
        Log("next " + m_name);
        return nextResult;
    }
    LRESULT OnWizardBack() override {
        Log("back " + m_name);
        return backResult;
    }
    BOOL OnWizardFinish() override {
        Log("finish " + m_name);
        return finishResult;
    }
    BOOL OnQueryCancel() override { return queryCancel; }
    void OnCancel() override { Log("reset " + m_name); }
    // Takes only the Help button's notification. The rest must reach the base class, or the page's
    // other notifications would go unanswered.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
        auto* nm = reinterpret_cast<NMHDR*>(lParam);
        if (nm && nm->code == PSN_HELP) {
            Log("psn_help " + m_name);
            return TRUE;
        }
        return CPropertyPage::OnNotify(wParam, lParam, pResult);
    }
    // The context type is logged to tell the sources apart: 1 is a window, 2 a menu item.
    afx_msg BOOL OnHelpInfo(HELPINFO* hi) {
        Log("wm_help " + m_name + " " + std::to_string(hi->iContextType));
        return TRUE;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, 10, m_strText); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestPage, CPropertyPage)
ON_WM_HELPINFO()
END_MESSAGE_MAP()

class SheetTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        g_log = &log;
        sheet.AddPage(&a);
        sheet.AddPage(&b);
        sheet.AddPage(&c);
        sheet.SetWizardMode();
        // The first page has no way back and the last one finishes; b keeps the default of both
        // directions. Each page posts its set when it becomes active, so changes made before Run
        // take effect.
        a.buttons = PSWIZB_NEXT;
        c.buttons = PSWIZB_BACK | PSWIZB_FINISH;
    }
    void TearDown() override {
        // Cleared before the base class cleans up, so no handler running from here on writes to
        // the log.
        g_log = nullptr;
        UiTest::TearDown();
    }
    INT_PTR Run() {
        INT_PTR r = sheet.DoModal();
        // A script step that fails is only recorded by the backend; checking here makes it fail
        // whichever test called Run.
        EXPECT_FALSE(backend->Failed()) << backend->Failure();
        return r;
    }
    CWnd* Button(int id) { return sheet.GetDlgItem(id); }

    std::vector<std::string> log;
    TestPage a{100}, b{200}, c{300};
    // Declared after the pages, so it is destroyed before them and never holds pointers to dead
    // pages.
    CPropertySheet sheet{"Wizard"};
};

} // namespace

TEST_F(SheetTest, PageWindowsAreMadeOnFirstShowAndDestroyedOnRemoval) {
    // b is re-added behind c below, so c needs a Next button to reach it.
    c.buttons = PSWIZB_BACK | PSWIZB_NEXT;
    Call([&] {
        EXPECT_NE(a.m_hWnd, nullptr);
        EXPECT_EQ(b.m_hWnd, nullptr);
        EXPECT_EQ(c.m_hWnd, nullptr);
        EXPECT_EQ(a.GetParent(), &sheet);
    });
    Script("next\nback\n");
    Call([&] {
        EXPECT_NE(b.m_hWnd, nullptr); // visited pages keep their window
        EXPECT_FALSE(b.IsWindowVisible());
        sheet.RemovePage(&b);
        EXPECT_EQ(b.m_hWnd, nullptr);
        EXPECT_EQ(sheet.GetPageCount(), 2);
        // AddPage appends, so the order is now 100, 300, 200 and two Next clicks from a end on b.
        sheet.AddPage(&b);
    });
    Script("next\nnext\ncancel\n");
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(a.initCount, 1);
    EXPECT_EQ(b.initCount, 2); // removed, re-added at the end, shown again
    EXPECT_EQ(c.initCount, 1);
    EXPECT_EQ(Transcript(), (std::vector<std::string>{"page 100 \"Page A\"", "page 200 \"Page B\"",
                                                      "page 100 \"Page A\"", "page 300 \"Page C\"",
                                                      "page 200 \"Page B\"", "end cancel"}));
    EXPECT_EQ(a.m_hWnd, nullptr); // the sheet's end destroys every page window
    EXPECT_EQ(b.m_hWnd, nullptr);
}

TEST_F(SheetTest, InitDialogRunsAgainForAPageAddedAnew) {
    Script("next\n");
    Call([&] {
        // c goes first, so that a is the only page left to take over when the active b is removed.
        sheet.RemovePage(&c);
        sheet.RemovePage(&b); // the active page: a takes its place
        EXPECT_EQ(sheet.GetActivePage(), &a);
        sheet.AddPage(&b);
    });
    Script("next\ncancel\n");
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(b.initCount, 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "init 200"), 2);
}

TEST_F(SheetTest, PostedWizardButtonsAreAppliedAfterTheHandler) {
    Call([&] {
        // BACK | NEXT is what the sheet held before a's own set arrived. By the time this callback
        // runs the posted message has been handled, and the next line sees NEXT alone.
        EXPECT_EQ(a.buttonsSeenInSetActive, DWORD{PSWIZB_BACK | PSWIZB_NEXT}); // not yet applied
        EXPECT_EQ(sheet.GetWizardButtons(), DWORD{PSWIZB_NEXT});
        // A missing Back only disables its button, while a missing Finish hides it.
        EXPECT_FALSE(Button(ID_WIZBACK)->IsWindowEnabled());
        EXPECT_TRUE(Button(ID_WIZNEXT)->IsWindowVisible());
        EXPECT_FALSE(Button(ID_WIZFINISH)->IsWindowVisible());
    });
    Script("next\nnext\n");
    Call([&] {
        // Finish takes Next's place.
        EXPECT_TRUE(Button(ID_WIZBACK)->IsWindowEnabled());
        EXPECT_FALSE(Button(ID_WIZNEXT)->IsWindowVisible());
        EXPECT_TRUE(Button(ID_WIZFINISH)->IsWindowVisible());
        EXPECT_TRUE(Button(ID_WIZFINISH)->IsWindowEnabled());
        EXPECT_EQ(Button(IDCANCEL)->GetDlgCtrlID(), 2);
        EXPECT_EQ(Button(IDHELP)->GetDlgCtrlID(), 9);
    });
    Script("finish\n");
    EXPECT_EQ(Run(), ID_WIZFINISH);
    EXPECT_EQ(Transcript().back(), "end finish");
}

TEST_F(SheetTest, WizardNextResultDecidesWhereToGo) {
    struct Case {
        LRESULT next;
        CPropertyPage* expected;
        bool killed;
    };
    for (const Case& k : {Case{0, &b, true}, Case{-1, &a, false}, Case{300, &c, true}}) {
        SCOPED_TRACE(k.next);
        // The same sheet runs three times, so entries of an earlier round would spoil the count of
        // "kill 100".
        log.clear();
        backend->ClearTranscript();
        a.nextResult = k.next;
        CPropertyPage* active = nullptr;
        Script("next\n");
        // The active page has to be read while the sheet still runs.
        Call([&] { active = sheet.GetActivePage(); });
        Script("cancel\n");
        EXPECT_EQ(Run(), IDCANCEL);
        EXPECT_EQ(active, k.expected);
        // OnWizardNext is asked before OnKillActive, so -1 leaves the page without a kill, while a
        // jump to 300 kills it once.
        EXPECT_EQ(std::count(log.begin(), log.end(), "kill 100"), k.killed ? 1 : 0);
    }
}

TEST_F(SheetTest, KillActiveFalseAndWizardBackMinusOneKeepThePage) {
    b.killResult = FALSE;
    b.backResult = -1;
    CPropertyPage* afterNext = nullptr;
    CPropertyPage* afterBack = nullptr;
    // The first Next goes from a to b; the second is stopped by b's killResult.
    Script("next\nnext\n");
    Call([&] { afterNext = sheet.GetActivePage(); });
    Script("back\n");
    Call([&] { afterBack = sheet.GetActivePage(); });
    // Cancel still ends the sheet here: it does not depend on killResult.
    Script("cancel\n");
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(afterNext, &b);
    EXPECT_EQ(afterBack, &b);
}

TEST_F(SheetTest, FinishFalseStaysAndCancelAsksTheActivePage) {
    c.finishResult = FALSE;
    b.queryCancel = FALSE;
    Script("next\ncancel\nnext\nfinish\n"); // cancel refused on b
    Call([&] {
        EXPECT_EQ(sheet.GetActivePage(), &c);
        EXPECT_TRUE(sheet.ContinueModal());
    });
    // c is active now and its queryCancel is TRUE, so this one is accepted. The count of one reset
    // per page also shows that the refused cancel on b reset nothing.
    Script("cancel\n");
    EXPECT_EQ(Run(), IDCANCEL);
    // Every page with a window hears the reset.
    for (const char* s : {"reset 100", "reset 200", "reset 300"})
        EXPECT_EQ(std::count(log.begin(), log.end(), s), 1) << s;
}

TEST_F(SheetTest, HelpButtonSendsPsnHelpAndF1SendsWmHelp) {
    Script("help\nf1\n");
    Call([&] {
        HELPINFO hi;
        // Only this field is set because it is the only one the page's handler reads. F1 gives
        // type 1, so a 2 in the log must come from this message.
        hi.iContextType = HELPINFO_MENUITEM;
        sheet.GetActivePage()->SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
    });
    Script("cancel\n");
    EXPECT_EQ(Run(), IDCANCEL);
    std::vector<std::string> help;
    for (auto& s : log)
        if (s.find("help") != std::string::npos)
            help.push_back(s);
    EXPECT_EQ(help, (std::vector<std::string>{"psn_help 100", "wm_help 100 1", "wm_help 100 2"}));
}

TEST_F(SheetTest, PostedCancelCommandEndsTheSheetAfterANestedDialog) {
    // A handler posts IDCANCEL to the sheet, then runs a dialog: the sheet
    // ends once the dialog is closed and the handler has returned.
    INT_PTR dialogResult = 0;
    Call([&] {
        sheet.PostMessage(WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(sheet.m_hWnd));
        CDialog dlg(400, &sheet);
        dialogResult = dlg.DoModal();
        // The nested loop has already handled the posted cancel, yet the sheet's DoModal can't
        // return before this callback does.
        EXPECT_FALSE(sheet.ContinueModal());
    });
    // Queued behind the callback, so it is the nested dialog's loop that takes this click on OK.
    Script("click 1\n");
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(dialogResult, IDOK);
    EXPECT_EQ(Transcript(), (std::vector<std::string>{"page 100 \"Page A\"",
                                                      "dialog 400 \"Chooser\"", "end cancel"}));
}

TEST_F(SheetTest, PageDataIsWrittenBackWhenThePageIsShownAgain) {
    Script("type 10 \"first\"\nnext\n");
    // The edit on the hidden page still holds "first", so only a fresh transfer on showing the
    // page can put "changed" there.
    Call([&] { a.m_strText = "changed"; });
    Script("back\n");
    Call([&] {
        CString s;
        a.GetDlgItemText(10, s);
        EXPECT_EQ(s, "changed");
    });
    Script("cancel\n");
    EXPECT_EQ(Run(), IDCANCEL);
}

TEST_F(SheetTest, CaptionFromStringResourceWinsOverTheTemplate) {
    AfxRegisterString(9001, "Titled");
    TestPage titled(200);
    // Both pages use template 200, so the caption id is the only difference between titled and b.
    titled.Construct(200, 9001);
    EXPECT_EQ(titled.GetCaption(), "Titled");
    EXPECT_EQ(b.GetCaption(), "Page B");
}
