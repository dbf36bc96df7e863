// The project type and create options pages and the DM page flow they start.
#include "lwizard/dmcreateoptions.h"
#include "lwizard/dmprojtype.h"

#include "lwizard/resource.h"
#include "lwizard/wizard_testing.h"

using lwz::testing::PageClasses;
using lwz::testing::WizardTest;
using Pages = std::vector<std::string>;

namespace {

// Starts from an empty string, so the result is what this one page adds.
CString Summary(CCommonBase& page) {
    CString text;
    page.AppendSummary(text);
    return text;
}

// Looks on the active page only; false stands for a control that is not there as well as for a
// greyed one.
bool Enabled(CLwzNewProjSheet& s, int id) {
    CWnd* ctl = s.GetActivePage()->GetDlgItem(id);
    return ctl != nullptr && ctl->IsWindowEnabled();
}

// The id must belong to a button on the active page, since the pointer is used without a test.
int Checked(CLwzNewProjSheet& s, int id) {
    return static_cast<CButton*>(s.GetActivePage()->GetDlgItem(id))->GetCheck();
}

} // namespace

// Keeps one sheet and short names for its first two pages. The references are bound to members of
// m_sheet, so m_sheet has to be declared before them.
class DMPageFlow : public WizardTest {
protected:
    CLwzNewProjSheet m_sheet{"New Build Area", 1};
    DMProjType& m_type = m_sheet.m_dmProjType;
    DMCreateOptions& m_options = m_sheet.m_dmCreateOptions;

    // Adds the closing cancel and then plays everything queued so far by Script and Then. Without
    // the cancel the modal sheet would have no scripted end, and the checks inside Then run only
    // during DoModal.
    void Run(const std::string& script) {
        Script(script + "cancel\n");
        EXPECT_EQ(m_sheet.DoModal(), IDCANCEL);
    }
};

TEST_F(DMPageFlow, ProjectTypeOpensOnDMGreyedAndNextGoesToTheOptions) {
    Script("page 7183\n");
    Then([&] {
        EXPECT_EQ(Checked(m_sheet, IDC_DM_PROJTYPE_DM), BST_CHECKED);
        EXPECT_FALSE(Enabled(m_sheet, IDC_DM_PROJTYPE_DM));
        EXPECT_TRUE(Enabled(m_sheet, IDC_DM_PROJTYPE_NONDM));
        EXPECT_EQ(m_sheet.GetWizardButtons(), DWORD{PSWIZB_NEXT});
    });
    Run("next\npage 7178\n");
    // The pages are members of the sheet and outlive their windows, so their values can still be
    // read after DoModal.
    EXPECT_EQ(m_sheet.m_bUsingDM, 1);
    EXPECT_EQ(m_type.m_nProjType, 0);
    EXPECT_EQ(Summary(m_type), "New project type:  Data managed.\r\n");
}

TEST_F(DMPageFlow, NonDMCannotBeUndoneOnThePageAndLeadsToTheNonDMNamePage) {
    Script("click 60312\n");
    Then([&] {
        EXPECT_EQ(Checked(m_sheet, IDC_DM_PROJTYPE_DM), BST_UNCHECKED);
        // DM stays greyed after the switch, so the user has no way to check it again here.
        EXPECT_FALSE(Enabled(m_sheet, IDC_DM_PROJTYPE_DM));
    });
    Run("next\npage 7182\n");
    EXPECT_EQ(m_sheet.m_bUsingDM, 0);
    EXPECT_EQ(Summary(m_type), "New project type:  Non Data managed.\r\n");
    EXPECT_EQ(PageClasses(m_sheet), (Pages{"DMProjType", "DMNonDMNewProj"}));
}

TEST_F(DMPageFlow, CreateOptionsOpensOnTeamMemberWithTheCreateModesGreyed) {
    Script("next\npage 7178\n");
    Then([&] {
        EXPECT_EQ(Checked(m_sheet, IDC_DM_ROLE_MEMBER), BST_CHECKED);
        // Mode -1 shows as neither button checked, and both are greyed because team member is the
        // starting role.
        for (int id : {IDC_DM_MODE_NEW, IDC_DM_MODE_CONVERT}) {
            EXPECT_EQ(Checked(m_sheet, id), BST_UNCHECKED) << id;
            EXPECT_FALSE(Enabled(m_sheet, id)) << id;
        }
        EXPECT_EQ(m_sheet.GetWizardButtons(), DWORD{PSWIZB_BACK | PSWIZB_NEXT});
    });
    // Adds no steps of its own; the call is needed to play the queued script and its checks.
    Run("");
}

// What the user does on the options page, where Next leads, and the page's
// summary line.
TEST_F(DMPageFlow, OptionsChooseTheBranchAndItsSummary) {
    // Holds the clicks on the options page, the page number Next must reach, the values m_nRole
    // and m_nCreateMode must have, the class linked third and the summary text. For administrator
    // followed by convert, role 1 and mode 1 match neither of the first two branches of
    // OnWizardNext, which leaves page 7177.
    struct Case {
        const char* clicks;
        const char* page;
        int role, mode;
        const char* nextClass;
        const char* summary;
    } cases[] = {
        {"", "7185", 0, -1, "DMJoin", "Join existing project.\r\n\r\n"},
        {"click 60314\n", "7181", 1, 0, "DMNewProj", "Create new.\r\n\r\n"},
        {"click 60314\nclick 60316\n", "7177", 1, 1, "DMConvertExisting",
         "Convert existing.\r\n\r\n"},
        {"click 60314\nclick 60313\n", "7185", 0, -1, "DMJoin", "Join existing project.\r\n\r\n"},
        // A second click on the administrator keeps the sub-choice made.
        {"click 60314\nclick 60316\nclick 60314\n", "7177", 1, 1, "DMConvertExisting",
         "Convert existing.\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // A sheet of its own for each case keeps the buttons and linked pages of one case out of
        // the next.
        CLwzNewProjSheet s("New Build Area", 1);
        Script(std::string("next\npage 7178\n") + c.clicks + "next\npage " + c.page + "\ncancel\n");
        EXPECT_EQ(s.DoModal(), IDCANCEL);
        DMCreateOptions& o = s.m_dmCreateOptions;
        EXPECT_EQ(o.m_nRole, c.role) << c.clicks;
        // In the case of administrator and then team member, the mode goes from -1 to 0 and back
        // to -1, so no mode lingers under the wrong role.
        EXPECT_EQ(o.m_nCreateMode, c.mode) << c.clicks;
        // Only the first two pages have had Next pressed, so the chain is exactly three pages
        // long.
        EXPECT_EQ(PageClasses(s), (Pages{"DMProjType", "DMCreateOptions", c.nextClass}));
        EXPECT_EQ(Summary(o), CString("Project creation options: ") + c.summary) << c.clicks;
    }
}

TEST_F(DMPageFlow, AdministratorChecksNewAndTeamMemberGreysTheModesAgain) {
    Script("next\nclick 60314\n");
    Then([&] {
        // The test clicks only the administrator button; the check on "New" comes from
        // OnAdministrator.
        EXPECT_EQ(Checked(m_sheet, IDC_DM_MODE_NEW), BST_CHECKED);
        EXPECT_TRUE(Enabled(m_sheet, IDC_DM_MODE_NEW));
        EXPECT_TRUE(Enabled(m_sheet, IDC_DM_MODE_CONVERT));
    });
    Script("click 60313\n");
    Then([&] {
        for (int id : {IDC_DM_MODE_NEW, IDC_DM_MODE_CONVERT}) {
            // Greying alone would leave "New" checked, so the test asks for both the cleared
            // button and the disabled one.
            EXPECT_EQ(Checked(m_sheet, id), BST_UNCHECKED) << id;
            EXPECT_FALSE(Enabled(m_sheet, id)) << id;
        }
    });
    Run("");
}

namespace {

// The pages after the new-project page link themselves in their own Next
// handlers; here they are linked by hand, as those handlers would.
void LinkRestOfNewDMChain(CLwzNewProjSheet& s) {
    // The first argument of each call is the page linked just before it, so the calls have to stay
    // in chain order.
    s.AddNextPageToWizard(&s.m_dmNewProj, &s.m_libsPage);
    s.AddNextPageToWizard(&s.m_libsPage, &s.m_dmUsers);
    s.AddNextPageToWizard(&s.m_dmUsers, &s.m_dmCreateLocalWorkArea);
    s.AddNextPageToWizard(&s.m_dmCreateLocalWorkArea, &s.m_projSumPage);
}

} // namespace

TEST_F(DMPageFlow, BackAndADifferentChoiceDropsTheLaterPages) {
    Script("next\nclick 60314\nnext\npage 7181\n");
    Then([&] {
        LinkRestOfNewDMChain(m_sheet);
        // The steps above linked three pages and the helper adds four, which makes seven.
        EXPECT_EQ(m_sheet.GetPageCount(), 7);
    });
    Run("back\npage 7178\nclick 60313\nnext\npage 7185\n");
    // Linking the join page behind the options page drops the five pages that stood there, leaving
    // two plus the new one.
    EXPECT_EQ(PageClasses(m_sheet), (Pages{"DMProjType", "DMCreateOptions", "DMJoin"}));
}

TEST_F(DMPageFlow, BackAndTheSameChoiceKeepsTheLaterPagesWithTheirValues) {
    Script("next\nclick 60314\nnext\npage 7181\ntype 60300 \"alpha\"\n");
    Then([&] { LinkRestOfNewDMChain(m_sheet); });
    // The options page is not touched between Back and Next, so administrator and "New" are still
    // checked and the same page is linked again.
    Script("back\npage 7178\nnext\npage 7181\n");
    Then([&] {
        CString shown;
        // Reads the edit itself rather than the member, to show that the typed name is still on
        // the screen.
        m_sheet.GetActivePage()->GetDlgItemText(IDC_LWZ_PROJNAME, shown);
        EXPECT_EQ(shown, "alpha");
    });
    Run("");
    // Linking the page that already follows leaves the chain whole, with all seven pages in place.
    EXPECT_EQ(PageClasses(m_sheet),
              (Pages{"DMProjType", "DMCreateOptions", "DMNewProj", "CLmanLibsPage", "DMUsers",
                     "DMCreateLocalWorkArea", "CLwzProjSumPage"}));
}

TEST_F(DMPageFlow, AnOptionsPageShownAgainAfterBeingDroppedStartsAfresh) {
    // Administrator on the options page, then back and Non-DM, which drops
    // the options page.
    Script("next\npage 7178\nclick 60314\nback\nclick 60312\nnext\npage 7182\nback\npage 7183\n");
    Then([&] {
        // The user cannot check the greyed DM button; the model can.
        m_sheet.GetActivePage()->CheckRadioButton(IDC_DM_PROJTYPE_DM, IDC_DM_PROJTYPE_NONDM,
                                                  IDC_DM_PROJTYPE_DM);
    });
    // The options page is linked anew here and its window is made again, so OnInitDialog runs a
    // second time and resets the earlier administrator choice.
    Script("next\npage 7178\n");
    Then([&] {
        EXPECT_EQ(Checked(m_sheet, IDC_DM_ROLE_MEMBER), BST_CHECKED);
        EXPECT_EQ(Checked(m_sheet, IDC_DM_ROLE_ADMIN), BST_UNCHECKED);
        EXPECT_EQ(Checked(m_sheet, IDC_DM_MODE_NEW), BST_UNCHECKED);
        EXPECT_FALSE(Enabled(m_sheet, IDC_DM_MODE_NEW));
        // The members are checked beside the buttons, because OnWizardNext and AppendSummary
        // decide by them.
        EXPECT_EQ(m_options.m_nRole, 0);
        EXPECT_EQ(m_options.m_nCreateMode, -1);
    });
    Run("");
    EXPECT_EQ(PageClasses(m_sheet), (Pages{"DMProjType", "DMCreateOptions"}));
}
