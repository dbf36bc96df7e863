// Radio groups, tab stops, the default button and mnemonics: the rules the
// model, data exchange and every backend share.
#include "port/ui/navigation.h"

#include "port/ui/uitest.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using uitest::UiTest;

constexpr unsigned kNavDialog = 930;

DlgItemTemplate Ctl(int id, CtlKind kind, unsigned style, const char* text) {
    DlgItemTemplate it = uitest::Item(id, kind, style, text);
    it.style = style; // no tab stop unless asked for
    return it;
}

void RegisterNavDialog() {
    DlgTemplate t;
    t.id = kNavDialog;
    t.caption = "Navigation";
    t.cx = 200, t.cy = 100;
    t.items = {
        Ctl(-1, CtlKind::Static, 0, "&Name:"),
        Ctl(10, CtlKind::Edit, WS_TABSTOP, ""),
        Ctl(11, CtlKind::RadioButton, WS_GROUP | WS_TABSTOP, "&Alpha"),
        Ctl(30, CtlKind::Static, 0, "inside the group"),
        Ctl(12, CtlKind::RadioButton, 0, "&Beta"),
        Ctl(13, CtlKind::CheckBox, WS_GROUP | WS_TABSTOP, "&Check"),
        Ctl(14, CtlKind::RadioButton, 0, "&Gamma"),
        Ctl(15, CtlKind::PushButton, WS_GROUP | WS_TABSTOP, "&Apply"),
        Ctl(16, CtlKind::PushButton, 0, "&Hold"),
        Ctl(IDOK, CtlKind::PushButton, WS_TABSTOP | BS_DEFPUSHBUTTON, "OK"),
        Ctl(IDCANCEL, CtlKind::PushButton, WS_TABSTOP, "Cancel"),
    };
    AfxRegisterDialogTemplate(t);
}

class NavDialog : public CDialog {
public:
    std::vector<int> clicked;
    int m_nRadio = -1;
    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        if (HIWORD(wParam) == BN_CLICKED)
            clicked.push_back(LOWORD(wParam));
        return TRUE;
    }
    void DoDataExchange(CDataExchange* pDX) override { DDX_Radio(pDX, 11, m_nRadio); }
};

class NavigationTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        RegisterNavDialog();
        ASSERT_TRUE(dlg.Create(kNavDialog));
        dlg.ShowWindow(SW_SHOW);
    }
    void TearDown() override {
        dlg.DestroyWindow();
        UiTest::TearDown();
    }
    CWnd* C(int id) { return dlg.GetDlgItem(id); }
    std::vector<int> Ids(const std::vector<CWnd*>& ws) {
        std::vector<int> out;
        for (CWnd* w : ws)
            out.push_back(w->GetDlgCtrlID());
        return out;
    }
    int Check(int id) { return static_cast<CButton*>(C(id))->GetCheck(); }
    NavDialog dlg;
};

// A group runs from WS_GROUP to the next WS_GROUP; a static inside it does
// not end it. Clicks, data exchange and the arrow keys all see that group.
TEST_F(NavigationTest, ARadioGroupRunsToTheNextGroupStart) {
    using V = std::vector<int>;
    EXPECT_EQ(Ids(port::ui::RadioGroupOf(C(12))), (V{11, 12}));
    EXPECT_EQ(Ids(port::ui::RadioGroupOf(C(11))), (V{11, 12}));
    EXPECT_EQ(Ids(port::ui::RadioGroupOf(C(14))), V{14}); // the check box's group
    EXPECT_TRUE(port::ui::RadioGroupOf(C(13)).empty());

    static_cast<CButton*>(C(11))->Click();
    static_cast<CButton*>(C(14))->Click(); // another group: 11 stays
    EXPECT_EQ(Check(11), BST_CHECKED);
    static_cast<CButton*>(C(12))->Click();
    EXPECT_EQ(Check(11), BST_UNCHECKED);
    EXPECT_EQ(Check(14), BST_CHECKED);
    dlg.UpdateData(TRUE);
    EXPECT_EQ(dlg.m_nRadio, 1);
    dlg.m_nRadio = 0;
    dlg.UpdateData(FALSE);
    EXPECT_EQ(Check(11), BST_CHECKED);
    EXPECT_EQ(Check(12), BST_UNCHECKED);

    // Down from Alpha goes to Beta over the static and checks it; it wraps.
    EXPECT_EQ(port::ui::NextInRadioGroup(C(11), false), C(12));
    EXPECT_EQ(port::ui::NextInRadioGroup(C(12), false), C(11));
    EXPECT_TRUE(port::ui::MoveInRadioGroup(C(11), false));
    EXPECT_EQ(CWnd::GetFocus(), C(12));
    EXPECT_EQ(Check(12), BST_CHECKED);
    C(11)->EnableWindow(FALSE);
    EXPECT_EQ(port::ui::NextInRadioGroup(C(12), true), nullptr);
}

// Tab stops: WS_TABSTOP controls that can take the focus, one stop per radio
// group (focused, else checked, else first button).
TEST_F(NavigationTest, TabStopsTakeOneStopPerGroup) {
    using V = std::vector<int>;
    EXPECT_EQ(Ids(port::ui::TabStops(&dlg)), (V{10, 11, 13, 15, IDOK, IDCANCEL}));
    static_cast<CButton*>(C(12))->Click();
    C(10)->EnableWindow(FALSE);
    EXPECT_EQ(Ids(port::ui::TabStops(&dlg)), (V{12, 13, 15, IDOK, IDCANCEL}));
    EXPECT_EQ(port::ui::NextTabStop(&dlg, C(11), false), C(13)); // from the group
    EXPECT_EQ(port::ui::NextTabStop(&dlg, C(IDCANCEL), false), C(12));
    EXPECT_EQ(port::ui::NextTabStop(&dlg, C(12), true), C(IDCANCEL));
    EXPECT_EQ(dlg.GetNextDlgTabItem(C(13)), C(15));
}

TEST_F(NavigationTest, TheDefaultButtonOfADialogAndOfAWizard) {
    EXPECT_EQ(port::ui::DefaultButtonId(&dlg), IDOK);
    dlg.SetDefID(15);
    EXPECT_EQ(port::ui::DefaultButtonId(&dlg), 15);
    port::ui::PressDefaultButton(&dlg);
    C(15)->EnableWindow(FALSE);
    port::ui::PressDefaultButton(&dlg); // disabled: nothing
    EXPECT_EQ(dlg.clicked, std::vector<int>{15});

    CPropertySheet sheet("Sheet");
    CPropertyPage a(100), b(200);
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    sheet.SetWizardMode();
    std::vector<int> ids;
    Call([&] {
        ids.push_back(port::ui::DefaultButtonId(&sheet));
        port::ui::PressDefaultButton(&sheet); // Next
    });
    Call([&] {
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        sheet.SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH); // posted
    });
    Call([&] {
        ids.push_back(port::ui::DefaultButtonId(&sheet));
        port::ui::PressDefaultButton(&sheet); // Finish
    });
    EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
    EXPECT_EQ(ids, (std::vector<int>{ID_WIZNEXT, ID_WIZFINISH}));
}

// A letter of one control clicks it; a label focuses the control after it;
// a letter of several moves the focus round them and clicks none.
TEST_F(NavigationTest, MnemonicsFollowTheDialogManagersRule) {
    struct Step {
        char letter;
        int focus;                // control focused afterwards
        std::vector<int> clicked; // all clicks so far
    } steps[] = {
        {'n', 10, {}},           // the label: its edit
        {'c', 13, {13}},         // the only C: the check box toggles
        {'a', 15, {13}},         // Alpha and Apply: the next after the focus
        {'A', 11, {13}},         // round to Alpha, unchecked
        {'a', 15, {13}},         //
        {'b', 12, {13, 12}},     // the only B: Beta checked
        {'h', 16, {13, 12, 16}}, // the only H: a push button without tab stop
    };
    C(10)->SetFocus();
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string("letter ") + s.letter);
        EXPECT_TRUE(port::ui::PressMnemonic(&dlg, s.letter));
        EXPECT_EQ(CWnd::GetFocus(), C(s.focus));
        EXPECT_EQ(dlg.clicked, s.clicked);
    }
    EXPECT_EQ(Check(13), BST_CHECKED);
    EXPECT_EQ(Check(11), BST_UNCHECKED);
    EXPECT_EQ(Check(12), BST_CHECKED);
    EXPECT_FALSE(port::ui::PressMnemonic(&dlg, 'z'));
    C(16)->EnableWindow(FALSE);
    EXPECT_FALSE(port::ui::PressMnemonic(&dlg, 'h'));
}

} // namespace

namespace {

// Page 100 whose push button 16 opens the chooser dialog 400.
class OpenerPage : public CPropertyPage {
public:
    OpenerPage() : CPropertyPage(100) {}
    afx_msg void OnPush() {
        CDialog chooser(400);
        chooser.DoModal();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(OpenerPage, CPropertyPage)
ON_BN_CLICKED(16, OnPush)
END_MESSAGE_MAP()

// The chooser, cancelled as soon as its loop runs.
class CancelledChooser : public CDialog {
public:
    CancelledChooser() : CDialog(400) {}
    BOOL OnInitDialog() override {
        PostMessage(WM_COMMAND, IDCANCEL);
        return CDialog::OnInitDialog();
    }
};

// A modal window that closes gives the focus back to the control that had
// it when it opened; where that control can no longer take it, the first
// tab stop of the window taking input gets it.
TEST_F(UiTest, ClosingAModalWindowGivesTheFocusBack) {
    struct Case {
        const char* name;
        std::function<void(CWnd* page)> meanwhile; // while the chooser is open
        int focusAfter;
    };
    auto nested = [](CWnd*) {
        // A dialog opened from the chooser hands the focus back to it.
        CWnd* chooser = port::ui::TopModalWindow();
        chooser->GetDlgItem(IDCANCEL)->SetFocus();
        CancelledChooser inner;
        inner.DoModal();
        EXPECT_EQ(CWnd::GetFocus(), chooser->GetDlgItem(IDCANCEL));
    };
    Case cases[] = {
        {"unchanged", [](CWnd*) {}, 16},
        {"disabled", [](CWnd* page) { page->GetDlgItem(16)->EnableWindow(FALSE); }, 10},
        {"hidden", [](CWnd* page) { page->GetDlgItem(16)->ShowWindow(SW_HIDE); }, 10},
        {"nested dialog", nested, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerPage page;
        CPropertySheet sheet("Wizard");
        sheet.AddPage(&page);
        sheet.SetWizardMode();
        auto close = [] { static_cast<CDialog*>(port::ui::TopModalWindow())->EndDialog(IDCANCEL); };
        int focusAfter = 0;
        Call([&] {
            CWnd* push = page.GetDlgItem(16);
            push->SetFocus();
            static_cast<CButton*>(push)->Click();
        });
        Call([&] {
            c.meanwhile(&page);
            close();
        });
        Call([&] { focusAfter = CWnd::GetFocus() ? CWnd::GetFocus()->GetDlgCtrlID() : 0; });
        Script("cancel\n");
        EXPECT_EQ(sheet.DoModal(), IDCANCEL);
        EXPECT_FALSE(backend->Failed()) << backend->Failure();
        EXPECT_EQ(focusAfter, c.focusAfter);
    }
}

} // namespace
