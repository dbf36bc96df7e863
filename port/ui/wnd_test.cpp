/*
 * Exercises the window model through its public calls: mnemonic parsing, message-map dispatch, the
 * posted-message queue, data exchange, the list, grid and combo controls, and message boxes
 * without a backend. Dialog tests create a window from a numbered template with CreateIndirect,
 * then play the user with Click, SendMessage or SetDlgItemText and read the result from the
 * controls or the members. LogDialog's handlers append to a log, so the tests can compare which
 * handlers ran and in what order. Control ids in the message maps, in DoDataExchange and in the
 * tests must all agree with template 100.
 */
#include "port/ui/uitest.h"

#include <string>
#include <vector>

using uitest::UiTest;

namespace {

// One reading of "&" texts for every backend and the navigation rules.
TEST(ParseMnemonic, ShowsTheTextAndUnderlinesTheFirstMarkedLetter) {
    struct Case {
        const char* text;
        const char* shown;
        // An index into shown, not into text: in "Fish && &Chips" the pair shrinks to one
        // character, so the C lands at 7. In "&&&x" the first two give a plain "&" at 0 and the
        // third marks the x at 1.
        int underline;
        char key;
    } cases[] = {
        {"&Next >", "Next >", 0, 'N'},
        {"< &Previous", "< Previous", 2, 'P'},
        {"Fish && &Chips", "Fish & Chips", 7, 'C'},
        {"Fish && Chips", "Fish & Chips", -1, 0},
        {"&&&x", "&x", 1, 'x'},
        {"&One &Two", "One Two", 0, 'O'},
        {"Save &", "Save &", -1, 0},
        {"Cancel", "Cancel", -1, 0},
        {"", "", -1, 0},
    };
    for (const Case& c : cases) {
        port::ui::Mnemonic m = port::ui::ParseMnemonic(c.text);
        EXPECT_EQ(m.shown, c.shown) << c.text;
        EXPECT_EQ(m.underline, c.underline) << c.text;
        EXPECT_EQ(m.key(), c.key) << c.text;
    }
}

// A dialog whose handlers log what they were called with.
class LogDialog : public CDialog {
public:
    std::vector<std::string> log;
    CString m_strName;
    int m_nValue = 0;
    // Radio members hold the zero-based position of the checked button in its group, or -1 when
    // none is checked.
    int m_nRadioA = -1;
    int m_nRadioB = -1;
    int m_bCheck = 0;
    // Has no window until the first data exchange binds it to control 17.
    CListBox m_list;

    afx_msg void OnPush() {
        log.push_back("push");
        // Posted: handled after this handler has returned.
        PostMessage(WM_USER + 1, 7, 8);
        // Logged after the post, so a message handled too early would put its "user" entry between
        // the two push entries.
        log.push_back("push done");
    }
    afx_msg void OnRange(UINT id) { log.push_back("range " + std::to_string(id)); }
    afx_msg LRESULT OnUser(WPARAM w, LPARAM l) {
        log.push_back("user " + std::to_string(w) + " " + std::to_string(l));
        // An arbitrary result that lets a test see a handler's return value come back through
        // SendMessage.
        return 42;
    }
    afx_msg void OnSel() { log.push_back("selchange"); }
    afx_msg BOOL OnHelpInfo(HELPINFO* hi) {
        log.push_back("help " + std::to_string(hi->iContextType));
        return TRUE;
    }
    afx_msg void OnCheck() { log.push_back("base check"); }

protected:
    // One function serves both directions; pDX decides whether members are written to the controls
    // or read from them. Each DDX_Radio names only the first button of its group: 11 stands for 11
    // and 12, 13 for 13 and 14.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, 17, m_list);
        DDX_Text(pDX, 10, m_strName);
        DDX_Radio(pDX, 11, m_nRadioA);
        DDX_Radio(pDX, 13, m_nRadioB);
        DDX_Check(pDX, 15, m_bCheck);
    }
    DECLARE_MESSAGE_MAP()
};

// ON_COMMAND_RANGE stores code 0, which equals BN_CLICKED, so a click notification from 11 or 12
// reaches OnRange with the id as its argument.
BEGIN_MESSAGE_MAP(LogDialog, CDialog)
ON_BN_CLICKED(16, OnPush)
ON_COMMAND_RANGE(11, 12, OnRange)
ON_MESSAGE(WM_USER + 1, OnUser)
ON_LBN_SELCHANGE(17, OnSel)
ON_WM_HELPINFO()
ON_BN_CLICKED(15, OnCheck)
END_MESSAGE_MAP()

// Overrides one entry of its base's map; the others still come from the base.
class DerivedDialog : public LogDialog {
public:
    afx_msg void OnCheck2() { log.push_back("derived check"); }
    DECLARE_MESSAGE_MAP()
};

// The second argument links this map to LogDialog's. The chain is searched from the derived class
// up and the first match wins, so id 15 stops here while 16 and the rest go on to the base.
BEGIN_MESSAGE_MAP(DerivedDialog, LogDialog)
ON_BN_CLICKED(15, OnCheck2)
END_MESSAGE_MAP()

class NumberDialog : public CDialog {
public:
    int m_nValue = 5;
    UINT m_uValue = 6;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, 10, m_nValue);
        // Takes no control id, so it has to follow the DDX_Text call whose value it checks.
        DDV_MinMaxInt(pDX, m_nValue, 0, 100);
    }
};

const DlgTemplate& Page100() {
    return *AfxFindDialogTemplate(100);
}

} // namespace

TEST_F(UiTest, MessageMapDispatchesToHandlersAndChainsToTheBase) {
    DerivedDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(Page100()));
    static_cast<CButton*>(dlg.GetDlgItem(16))->Click();
    // No "user 7 8" yet: the posted message waits until ProcessPostedMessages runs.
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"push", "push done"}));
    port::ui::ProcessPostedMessages();
    EXPECT_EQ(dlg.log.back(), "user 7 8");

    dlg.log.clear();
    // Sends the notification directly, without a click: the low word carries the id, the high word
    // the code.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(12, BN_CLICKED), 0);
    static_cast<CButton*>(dlg.GetDlgItem(15))->Click();
    EXPECT_EQ(dlg.SendMessage(WM_USER + 1, 1, 2), 42);
    port::ui::SendHelpRequest(dlg, HELPINFO_MENUITEM);
    EXPECT_EQ(dlg.log,
              (std::vector<std::string>{"range 12", "derived check", "user 1 2", "help 2"}));
}

TEST_F(UiTest, PostedMessagesToADestroyedWindowAreDropped) {
    LogDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(Page100()));
    dlg.PostMessage(WM_USER + 1, 1, 1);
    // The message is still queued when its window goes. The dialog object itself lives on, so its
    // log can show that no handler ran.
    dlg.DestroyWindow();
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    port::ui::ProcessPostedMessages();
    EXPECT_TRUE(dlg.log.empty());
}

TEST_F(UiTest, DataExchangeBothWays) {
    LogDialog dlg;
    dlg.m_strName = "abc";
    dlg.m_nRadioA = 1;
    dlg.m_nRadioB = -1;
    dlg.m_bCheck = BST_CHECKED;
    ASSERT_TRUE(dlg.CreateIndirect(Page100())); // OnInitDialog writes the members
    EXPECT_NE(dlg.m_list.GetSafeHwnd(), nullptr);
    CString s;
    dlg.GetDlgItemText(10, s);
    EXPECT_EQ(s, "abc");
    // m_nRadioA was 1, the second button of the group, so 12 is checked and 11 is not.
    EXPECT_EQ(dlg.IsDlgButtonChecked(11), 0u);
    EXPECT_EQ(dlg.IsDlgButtonChecked(12), 1u);
    EXPECT_EQ(dlg.IsDlgButtonChecked(13) + dlg.IsDlgButtonChecked(14), 0u);
    EXPECT_EQ(dlg.IsDlgButtonChecked(15), 1u);

    // The user clicks: automatic radio buttons clear their own group only.
    static_cast<CButton*>(dlg.GetDlgItem(11))->Click();
    static_cast<CButton*>(dlg.GetDlgItem(14))->Click();
    // The box started checked, so this click clears it and m_bCheck reads back as 0.
    static_cast<CButton*>(dlg.GetDlgItem(15))->Click();
    dlg.SetDlgItemText(10, "typed");
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_strName, "typed");
    EXPECT_EQ(dlg.m_nRadioA, 0);
    EXPECT_EQ(dlg.m_nRadioB, 1);
    EXPECT_EQ(dlg.m_bCheck, 0);

    // -1 unchecks the whole group.
    dlg.m_nRadioB = -1;
    // FALSE copies members to controls, TRUE copies controls to members. Reading back must give -1
    // again, not 0, which would mean the first button.
    dlg.UpdateData(FALSE);
    EXPECT_EQ(dlg.IsDlgButtonChecked(13) + dlg.IsDlgButtonChecked(14), 0u);
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_nRadioB, -1);
}

TEST_F(UiTest, NumberExchangeRefusesBadInputWithAMessage) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    // Blanks around a number are accepted. "-3" and "101" are numbers outside 0 to 100, while
    // "12x" and the empty text are not whole numbers.
    for (const Case& c : {Case{" 42 ", true, 42}, Case{"-3", false, 0}, Case{"12x", false, 0},
                          Case{"", false, 0}, Case{"101", false, 0}}) {
        NumberDialog dlg;
        ASSERT_TRUE(dlg.CreateIndirect(Page100()));
        dlg.SetDlgItemText(10, c.text);
        // Cleared after the set-up, so the transcript holds only what UpdateData causes.
        backend->ClearTranscript();
        EXPECT_EQ(dlg.UpdateData(TRUE), c.ok ? TRUE : FALSE) << c.text;
        if (c.ok) {
            EXPECT_EQ(dlg.m_nValue, c.value);
            EXPECT_TRUE(Transcript().empty());
        } else {
            ASSERT_EQ(Transcript().size(), 1u) << c.text;
            // rfind with position 0 can match only at the start, which makes this a prefix test
            // that leaves the message wording open.
            EXPECT_EQ(Transcript()[0].rfind("box warning ok ", 0), 0u) << Transcript()[0];
            // A refused value also puts the focus back on the field at fault.
            EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(10));
        }
    }
}

TEST_F(UiTest, ListBoxExtendedSelectionAndItemData) {
    LogDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(Page100()));
    CListBox& lb = dlg.m_list;
    // Static arrays give each item a distinct address to carry as data; the check on b further
    // down compares the pointer, not the text.
    static char a[] = "/a", b[] = "/b", c[] = "/c";
    for (auto [text, data] : {std::pair{"alpha", a}, std::pair{"beta", b}, std::pair{"gamma", c}}) {
        int i = lb.AddString(text);
        ASSERT_GE(i, 0);
        lb.SetItemData(i, reinterpret_cast<DWORD_PTR>(data));
    }
    EXPECT_TRUE(lb.IsMultipleSelection());
    EXPECT_EQ(lb.SetSel(0), LB_OKAY);
    EXPECT_EQ(lb.SetSel(2), LB_OKAY);
    EXPECT_EQ(lb.GetSelCount(), 2);
    int sel[3] = {-1, -1, -1};
    EXPECT_EQ(lb.GetSelItems(3, sel), 2);
    EXPECT_EQ(sel[0], 0);
    EXPECT_EQ(sel[1], 2);

    // Deleting from the highest selected index down keeps the data with its item.
    lb.DeleteString(2);
    // Index 0 is still "alpha" because only a later item has gone. Deleting 0 first would have
    // moved "gamma" from 2 to 1.
    lb.DeleteString(0);
    ASSERT_EQ(lb.GetCount(), 1);
    CString t;
    lb.GetText(0, t);
    EXPECT_EQ(t, "beta");
    EXPECT_EQ(reinterpret_cast<char*>(lb.GetItemData(0)), b);
    EXPECT_EQ(lb.GetSelCount(), 0);
    // The result is unsigned, so LB_ERR arrives as a value with all bits set, and item data of -1
    // would look the same.
    EXPECT_EQ(lb.GetItemData(5), static_cast<DWORD_PTR>(LB_ERR));
    EXPECT_EQ(lb.SetItemData(5, 1), LB_ERR);
    // A start of -1 searches from the top. FindStringExact needs the whole text but ignores case;
    // FindString accepts a prefix.
    EXPECT_EQ(lb.FindStringExact(-1, "BETA"), 0);
    EXPECT_EQ(lb.FindString(-1, "be"), 0);
    EXPECT_EQ(lb.FindString(-1, "x"), LB_ERR);

    // SetCurSel on an extended list selects exactly that item.
    lb.AddString("delta");
    // Index -1 selects every item, so the count of 1 below proves that SetCurSel cleared the
    // others.
    lb.SetSel(-1, TRUE);
    EXPECT_EQ(lb.SetCurSel(0), 0);
    EXPECT_EQ(lb.GetSelCount(), 1);
    EXPECT_EQ(lb.GetSel(0), 1);
    EXPECT_EQ(lb.GetCurSel(), 0);
}

TEST_F(UiTest, SortedAndSingleSelectionLists) {
    CDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(*AfxFindDialogTemplate(400)));
    auto* sorted = static_cast<CListBox*>(dlg.GetDlgItem(2027));
    // Added out of order, so AddString has to find each item's place.
    for (const char* s : {"delta", "Alpha", "charlie", "bravo"})
        sorted->AddString(s);
    std::vector<std::string> order;
    for (int i = 0; i < sorted->GetCount(); ++i) {
        CString t;
        sorted->GetText(i, t);
        order.push_back(t.str());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "bravo", "charlie", "delta"}));
    EXPECT_EQ(sorted->InsertString(0, "zulu"), 0); // InsertString never sorts

    CListBox single;
    ASSERT_TRUE(single.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &dlg, 77));
    single.AddString("x");
    single.AddString("y");
    // SetSel and GetSelCount apply to multiple-selection lists only; a single-selection list
    // answers LB_ERR.
    EXPECT_EQ(single.SetSel(0), LB_ERR);
    EXPECT_EQ(single.GetSelCount(), LB_ERR);
    EXPECT_EQ(single.SetCurSel(1), 1);
    EXPECT_EQ(single.GetCurSel(), 1);
    // Clearing the selection with -1 also returns LB_ERR, so here that result does not mean
    // failure.
    EXPECT_EQ(single.SetCurSel(-1), LB_ERR);
    EXPECT_EQ(single.GetCurSel(), LB_ERR);
    EXPECT_EQ(dlg.GetDlgItem(77), &single);
}

TEST_F(UiTest, GridCellsInsertAndHeaders) {
    CDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(Page100()));
    auto* g = static_cast<CGridCtrl*>(dlg.GetDlgItem(19));
    ASSERT_EQ(g->GetControlKind(), CtlKind::Grid);
    // Counts leave out the headers: row 0 and column 0 hold header cells, so 3 rows means data
    // rows 1 to 3 and row 4 is refused.
    g->SetRowCount(3);
    g->SetColCount(2);
    g->SetCellText(0, 1, "Name");
    g->SetCellText(1, 1, "r1");
    g->SetCellText(3, 2, "r3");
    EXPECT_FALSE(g->SetCellText(4, 1, "x"));
    g->SetNumberedRowHeaders(TRUE);
    EXPECT_EQ(g->GetHeaderText(2, 0), "2");
    EXPECT_EQ(g->GetHeaderText(0, 1), "Name");
    // Two rows go in at row 2: row 1 stays, the old row 3 moves to 5, and the count becomes 3 + 2
    // = 5.
    ASSERT_TRUE(g->InsertRows(2, 2));
    EXPECT_EQ(g->GetRowCount(), 5);
    EXPECT_EQ(g->GetCellText(1, 1), "r1");
    EXPECT_EQ(g->GetCellText(5, 2), "r3");
    g->SetRowCount(4);
    // Row 5 was cut off by the smaller count; reading beyond the grid gives an empty text.
    EXPECT_EQ(g->GetCellText(5, 2), "");
}

TEST_F(UiTest, ComboBoxKeepsItsTextInStepWithTheSelection) {
    CDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(Page100()));
    CComboBox cb;
    // Created without WS_VISIBLE, so it stays hidden although it works as a list.
    ASSERT_TRUE(cb.Create(CBS_DROPDOWNLIST, CRect(), &dlg, 0));
    EXPECT_FALSE(cb.IsWindowVisible());
    cb.AddString("lib1");
    cb.AddString("lib2");
    EXPECT_EQ(cb.GetCount(), 2);
    cb.SetCurSel(1);
    CString t;
    cb.GetWindowText(t);
    EXPECT_EQ(t, "lib2");
    cb.SetCurSel(-1);
    cb.GetWindowText(t);
    EXPECT_EQ(t, "");
    cb.DestroyWindow();
    // The object outlives its window, and calls on it then report CB_ERR.
    EXPECT_EQ(cb.GetCount(), CB_ERR);
}

TEST_F(UiTest, SubclassedControlIsDetachedWhenItsDialogGoes) {
    auto dlg = std::make_unique<LogDialog>();
    ASSERT_TRUE(dlg->CreateIndirect(Page100()));
    // This is the default object owned by the window, so the pointer must not be used after
    // DestroyWindow below.
    CWnd* edit = dlg->GetDlgItem(10);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetParent(), dlg.get());
    EXPECT_EQ(dlg->GetDlgItem(17), &dlg->m_list);
    dlg->DestroyWindow();
    EXPECT_EQ(dlg->m_list.m_hWnd, nullptr);
    EXPECT_EQ(dlg->m_list.GetCount(), LB_ERR);
    // A second window for the same object binds the member again.
    ASSERT_TRUE(dlg->CreateIndirect(Page100()));
    EXPECT_EQ(dlg->GetDlgItem(17), &dlg->m_list);
}

// A plain TEST without the UiTest fixture, because it needs no backend to be installed.
TEST(MessageBoxNoBackend, WritesToStandardErrorAndReturnsTheDefault) {
    ASSERT_EQ(AfxGetBackend(), nullptr);
    struct Case {
        UINT type;
        int answer;
    };
    // The default button decides the answer: the first one, or the second with MB_DEFBUTTON2,
    // which turns Yes into No. The icon flag has no effect on it.
    for (const Case& c :
         {Case{MB_OK, IDOK}, Case{MB_OKCANCEL, IDOK}, Case{MB_YESNO, IDYES},
          Case{MB_YESNOCANCEL | MB_ICONQUESTION, IDYES}, Case{MB_YESNO | MB_DEFBUTTON2, IDNO}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(AfxMessageBox("line one\nline two", c.type), c.answer);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "line one\nline two\n");
    }
    CDialog d(400);
    EXPECT_EQ(d.DoModal(), -1); // a modal dialog needs a backend
}
