/*
 * Checks the help launch and the shared page helpers against a scripted user. A test queues input
 * lines with Script and checks with Then; both are played in order once DoModal runs, and the
 * transcript then shows which topics, boxes and pages appeared. The fixture's StartLexidor calls
 * the launcher directly, while the later tests go through real pages, one of them a small page
 * defined here for the browse button.
 */
#include "lwizard/commonbase.h"

#include "lwizard/commonbaseimpl.h"
#include "lwizard/resource.h"
#include "lwizard/wizard_testing.h"
#include "port/testing.h"

using lwz::testing::WizardTest;

TEST(LwzGetTagname, IsTheIdInUpperCaseHexAfterALowerCaseX) {
    struct Case {
        int id;
        const char* tag;
    } cases[] = {
        {HID_DM_CONVERTEXISTING, "0x22401"}, {HID_DM_CREATELOCALWORKAREA, "0x22402"},
        {HID_DM_CREATEOPTIONS, "0x22403"},   {HID_DM_JOIN, "0x22404"},
        {HID_DM_NEWPROJ, "0x22406"},         {HID_DM_NONDMNEWPROJ, "0x22407"},
        {HID_DM_PROJTYPE, "0x22408"},        {HID_DM_USERS, "0x2240A"},
        {HID_LMAN_LIBS, "0x2240C"},          {HID_LWZ_NEWPROJ, "0x2240D"},
        {HID_LWZ_PROJSUM, "0x2240E"},        {0, "0x0"},
    };
    for (const Case& c : cases) {
        // A non-empty start value shows that the tag is replaced, not appended to.
        CString tag = "old";
        LwzGetTagname(&tag, c.id);
        EXPECT_EQ(tag, c.tag) << c.id;
    }
}

class PageHelp : public WizardTest {
protected:
    // Copies the tag into a 64-byte writable buffer, since LwzStartLexidor takes char* and asks
    // for at least 50 characters.
    void StartLexidor(const char* tag) {
        char book[] = LWZ_HELP_BOOK;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", tag);
        LwzStartLexidor(book, buf);
    }
};

TEST_F(PageHelp, ShowsTheTopicOfTheTag) {
    StartLexidor("0x2240E");
    EXPECT_EQ(Transcript(), std::vector<std::string>{"help \"quiver\" \"0x2240E\""});
    // The flag records the attempt, so it is set after a successful start as well.
    EXPECT_TRUE(LwzGetHelpState().bServerStartAttempted);
}

TEST_F(PageHelp, WithoutAHelpServerTheStartFailureIsToldOnceAndTheLaunchFailureEveryTime) {
    // An installation without the help book.
    port::testing::TempDir inst;
    // Points the installation at an empty directory before the first launch. SetEnv gives a false
    // value on success.
    ASSERT_FALSE(port::SetEnv("VANTREX_INST_DIR", inst.path().c_str()));
    const std::string startFailed = "box none ok \"Failed to start Lexidor server\" -> ok";
    const std::string launchFailed = "box none ok \"Help could not be launched, because lexidor "
                                     "server returned failure status '1'\" -> ok";

    StartLexidor("0x22408");
    // Both boxes appear in one call because a failed start does not stop the topic request. This
    // needs the attempt flag to be still false here; were it already set, only the launch failure
    // would show.
    EXPECT_EQ(Transcript(), (std::vector<std::string>{startFailed, launchFailed}));
    m_user.ClearTranscript();
    StartLexidor("0x22408");
    EXPECT_EQ(Transcript(), std::vector<std::string>{launchFailed});
}

TEST_F(PageHelp, AnUnknownTagIsALaunchFailureOnly) {
    // The server does start here, so there is no start box, and the status is 2 where a missing
    // help book gives 1.
    StartLexidor("0x1");
    EXPECT_EQ(Transcript(), std::vector<std::string>{"box none ok \"Help could not be launched, "
                                                     "because lexidor server returned failure "
                                                     "status '2'\" -> ok"});
}

// Help from a running page: the Help button, F1 in a window, F1 over a menu.
TEST_F(PageHelp, PagesAnswerHelpButtonAndF1WithTheirOwnTopic) {
    CLwzNewProjSheet sheet("New Build Area", 1);
    Script("page 7183\nhelp\nf1\n");
    // Runs inside DoModal, after the scripted help and F1, while the Project Type page is still
    // active.
    Then([&] {
        CPropertyPage* page = sheet.GetActivePage();
        EXPECT_EQ(CWnd::GetFocus(), page) << "the Help button gives the focus back to the page";
        HELPINFO menu;
        menu.iContextType = HELPINFO_MENUITEM;
        // TRUE although no topic is shown: F1 over a menu counts as handled and must leave no line
        // in the transcript.
        EXPECT_EQ(page->SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&menu)), TRUE);
        HELPINFO window;
        window.iContextType = HELPINFO_WINDOW;
        EXPECT_EQ(page->SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&window)), TRUE);
    });
    Script("next\npage 7178\nhelp\ncancel\n");
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    const std::string projType = "help \"quiver\" \"0x22408\"";
    EXPECT_EQ(Transcript(), (std::vector<std::string>{
                                "page 7183 \"New Project Wizard - Project Type\"", projType,
                                projType, projType, // Help, F1, F1 in a window: not the menu
                                "page 7178 \"New Project Wizard - Create Options\"",
                                "help \"quiver\" \"0x22403\"", "end cancel"}));
}

namespace {

// A page with a directory field and a browse button of its own.
constexpr UINT kBrowsePageId = 9601;

// The smallest concrete CCommonBase: AppendSummary is pure virtual there and needs a body. The
// directory member is public so that the test can compare it with the control.
class BrowsePage : public CCommonBase {
public:
    BrowsePage() : CCommonBase(kBrowsePageId) {}
    CString m_strDir;
    void AppendSummary(CString&) override {}

protected:
    // Serves both directions: UpdateData(TRUE) fills the member from the edit control,
    // UpdateData(FALSE) writes it back.
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_LWZ_LOCATION, m_strDir); }
    afx_msg void OnBrowse() { BrowseForDirectory(m_strDir); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BrowsePage, CCommonBase)
ON_BN_CLICKED(IDC_LWZ_BROWSE, OnBrowse)
END_MESSAGE_MAP()

void RegisterBrowsePage() {
    // The template must exist before a BrowsePage is shown, and its control ids must match those
    // in DoDataExchange and the message map.
    DlgTemplate t;
    t.id = kBrowsePageId;
    t.caption = "Browse";
    t.cx = 200;
    t.cy = 40;
    DlgItemTemplate edit;
    edit.id = IDC_LWZ_LOCATION;
    edit.kind = CtlKind::Edit;
    edit.style = WS_VISIBLE | WS_TABSTOP | WS_BORDER;
    edit.x = 4, edit.y = 4, edit.cx = 150, edit.cy = 12;
    DlgItemTemplate button;
    button.id = IDC_LWZ_BROWSE;
    button.kind = CtlKind::PushButton;
    button.style = WS_VISIBLE | WS_TABSTOP;
    button.text = "...";
    button.x = 160, button.y = 4, button.cx = 24, button.cy = 14;
    t.items = {edit, button};
    AfxRegisterDialogTemplate(t);
}

} // namespace

// The browse button fills the page's directory field; a cancelled browse
// leaves the field as the user typed it.
TEST_F(PageHelp, BrowseFillsTheDirectoryFieldUnlessCancelled) {
    RegisterBrowsePage();
    struct Case {
        const char* choose;
        const char* expected;
    } cases[] = {{"choose \"/data/projects\"", "/data/projects"}, {"choose", "typed"}};
    for (const Case& c : cases) {
        BrowsePage page;
        // Must be gone in both cases. After a cancelled browse the member holds "typed", which
        // proves that the controls were read even though nothing was chosen.
        page.m_strDir = "initial";
        CPropertySheet sheet("Browse");
        sheet.AddPage(&page);
        sheet.SetWizardMode();
        // The chooser's answer is queued ahead of the click that opens it. A bare "choose" stands
        // for cancelling.
        Script(std::string("type 60301 \"typed\"\n") + c.choose + "\nclick 60305\n");
        Then([&] {
            CString shown;
            page.GetDlgItemText(IDC_LWZ_LOCATION, shown);
            EXPECT_EQ(shown, c.expected);
            // The controls were read before the chooser ran.
            EXPECT_EQ(page.m_strDir, c.expected);
        });
        // Queued after the check so that the sheet is still open when the control is read.
        Script("cancel\n");
        EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    }
}
