#include "lwizard/lwznewprojsheet.h"

#include "lwizard/lwznewprojsheetimpl.h"
#include "lwizard/resource.h"
#include "lwizard/wizard_testing.h"

#include <cstring>

using lwz::testing::PageClasses;
using lwz::testing::WizardTest;
using Pages = std::vector<std::string>;

namespace {

const Pages kNewDMChain = {"DMProjType", "DMCreateOptions",       "DMNewProj",      "CLmanLibsPage",
                           "DMUsers",    "DMCreateLocalWorkArea", "CLwzProjSumPage"};

// Builds the new-DM-project chain by linking page after page, as the pages'
// Next handlers do.
void LinkNewDMChain(CLwzNewProjSheet& s) {
    s.AddNextPageToWizard(&s.m_dmProjType, &s.m_dmCreateOptions);
    s.AddNextPageToWizard(&s.m_dmCreateOptions, &s.m_dmNewProj);
    s.AddNextPageToWizard(&s.m_dmNewProj, &s.m_libsPage);
    s.AddNextPageToWizard(&s.m_libsPage, &s.m_dmUsers);
    s.AddNextPageToWizard(&s.m_dmUsers, &s.m_dmCreateLocalWorkArea);
    s.AddNextPageToWizard(&s.m_dmCreateLocalWorkArea, &s.m_projSumPage);
}

// Exposes the protected members a host may use.
class HostSheet : public CLwzNewProjSheet {
public:
    using CLwzNewProjSheet::CheckUsingDM;
    HostSheet() : CLwzNewProjSheet("Host", 0) {}
};

} // namespace

class NewProjSheet : public WizardTest {};

TEST_F(NewProjSheet, ConstructionChoosesThePageSetByTheDMFlag) {
    CLwzNewProjSheet dm("New Build Area", 1);
    EXPECT_EQ(PageClasses(dm), Pages{"DMProjType"});
    EXPECT_EQ(dm.m_bUsingDM, 1);
    EXPECT_FALSE(dm.m_bDebugMode);
    EXPECT_TRUE(dm.m_strProjectFile.IsEmpty());
    EXPECT_TRUE(dm.IsWizard());

    CLwzNewProjSheet plain(IDS_LWZ_PROJECTWIZARD, 0);
    EXPECT_EQ(PageClasses(plain), (Pages{"CLwzNewProjPage", "CLmanLibsPage", "CLwzProjSumPage"}));
    EXPECT_EQ(plain.m_bUsingDM, 0);
    EXPECT_EQ(plain.GetSheetCaption(), "Project Wizard");
    EXPECT_EQ(plain.GetPageKind(RUNTIME_CLASS(DMProjType)), nullptr);
    EXPECT_TRUE(plain.IsWizard());
}

TEST_F(NewProjSheet, LinkingGrowsTheChainAndNeverDuplicatesAPage) {
    CLwzNewProjSheet s("New Build Area", 1);
    LinkNewDMChain(s);
    EXPECT_EQ(PageClasses(s), kNewDMChain);

    // Next pressed again over the same choices: the pages already follow.
    LinkNewDMChain(s);
    EXPECT_EQ(PageClasses(s), kNewDMChain);

    // Null arguments and a page that is not in the sheet change nothing.
    s.AddNextPageToWizard(nullptr, &s.m_dmJoin);
    s.AddNextPageToWizard(&s.m_dmCreateOptions, nullptr);
    s.AddNextPageToWizard(&s.m_dmJoin, &s.m_dmConvertExisting);
    EXPECT_EQ(PageClasses(s), kNewDMChain);
}

TEST_F(NewProjSheet, LinkingAnotherPageReplacesTheWholeTail) {
    CLwzNewProjSheet s("New Build Area", 1);
    LinkNewDMChain(s);
    // Back to the options, the team member role this time.
    s.AddNextPageToWizard(&s.m_dmCreateOptions, &s.m_dmJoin);
    EXPECT_EQ(PageClasses(s), (Pages{"DMProjType", "DMCreateOptions", "DMJoin"}));
    for (CPropertyPage* dropped :
         std::initializer_list<CPropertyPage*>{&s.m_dmNewProj, &s.m_libsPage, &s.m_dmUsers,
                                               &s.m_dmCreateLocalWorkArea, &s.m_projSumPage})
        EXPECT_EQ(s.GetPageIndex(dropped), -1);

    // Replacing in the middle of a chain keeps what comes before.
    s.AddNextPageToWizard(&s.m_dmJoin, &s.m_projSumPage);
    s.AddNextPageToWizard(&s.m_dmProjType, &s.m_dmNonDMNewProj);
    EXPECT_EQ(PageClasses(s), (Pages{"DMProjType", "DMNonDMNewProj"}));
}

TEST_F(NewProjSheet, GetPageKindFindsOnlyAddedPagesOfExactlyThatClass) {
    CLwzNewProjSheet s("New Build Area", 1);
    LinkNewDMChain(s);
    EXPECT_EQ(s.GetPageKind(RUNTIME_CLASS(DMNewProj)), &s.m_dmNewProj);
    EXPECT_EQ(s.GetPageKind(RUNTIME_CLASS(CLwzProjSumPage)), &s.m_projSumPage);
    // The sheet owns a join page, but it is not part of this chain.
    EXPECT_EQ(s.GetPageKind(RUNTIME_CLASS(DMJoin)), nullptr);
    // Every page is a CCommonBase and a CPropertyPage; neither is its class.
    EXPECT_EQ(s.GetPageKind(RUNTIME_CLASS(CCommonBase)), nullptr);
    EXPECT_EQ(s.GetPageKind(RUNTIME_CLASS(CPropertyPage)), nullptr);
}

TEST_F(NewProjSheet, DestructionLeavesNoPageBoundToTheSheet) {
    // A host's own pages outlive the sheet; the member pages go with it,
    // after a run in which some of them had their windows.
    DMJoin first;
    DMJoin later;
    {
        CLwzNewProjSheet s("New Build Area", 1);
        Script("next\nclick 60314\nnext\npage 7181\n");
        Then([&] {
            LinkNewDMChain(s);
            s.AddPage(&later);
            EXPECT_EQ(s.GetPageCount(), 8);
        });
        Script("cancel\n");
        EXPECT_EQ(s.DoModal(), IDCANCEL);
        s.RemovePage(0);
        s.AddPage(&first);
        ASSERT_EQ(s.GetPageIndex(&first), 7);
    }
    EXPECT_EQ(first.GetSheet(), nullptr);
    EXPECT_EQ(later.GetSheet(), nullptr);
}

TEST_F(NewProjSheet, CheckUsingDMReadsProjmgrUseGdm) {
    struct Case {
        const char* value; // null: unset
        int expected;
    } cases[] = {{nullptr, 0}, {"", 0}, {"1", 1}, {"no", 1}};
    for (const Case& c : cases) {
        ASSERT_FALSE(port::SetEnv("PROJMGR_USE_GDM", c.value));
        HostSheet s;
        s.CheckUsingDM();
        EXPECT_EQ(s.m_bUsingDM, c.expected) << (c.value ? c.value : "(unset)");
    }
    ASSERT_FALSE(port::SetEnv("PROJMGR_USE_GDM", nullptr));
}

TEST_F(NewProjSheet, TheSheetRelabelsBackAndCentresItself) {
    CLwzNewProjSheet s("New Build Area", 1);
    Then([&] {
        CWnd* pBack = s.GetDlgItem(ID_WIZBACK);
        ASSERT_NE(pBack, nullptr);
        CString text;
        pBack->GetWindowText(text);
        EXPECT_EQ(text, "< &Previous");
        CRect rc = s.GetPlacement();
        CRect desk;
        CWnd::GetDesktopWindow()->GetWindowRect(&desk);
        EXPECT_NEAR(rc.left + rc.Width() / 2, desk.left + desk.Width() / 2, 1);
        EXPECT_NEAR(rc.top + rc.Height() / 2, desk.top + desk.Height() / 2, 1);
    });
    Script("cancel\n");
    EXPECT_EQ(s.DoModal(), IDCANCEL);
}

// The entry point createLibraryProject stands for.
class LibraryWizardEntry : public WizardTest {
protected:
    char m_buffer[4096];
    void SetUp() override {
        WizardTest::SetUp();
        std::strcpy(m_buffer, "untouched");
    }
};

TEST_F(LibraryWizardEntry, CancelReturnsIdCancelAndLeavesTheBufferAlone) {
    Script("page 7183\nnext\npage 7178\ncancel\n");
    EXPECT_EQ(LwzRunNewProjectWizard(nullptr, m_buffer), IDCANCEL);
    EXPECT_STREQ(m_buffer, "untouched");
    EXPECT_EQ(Transcript().back(), "end cancel");
}

TEST_F(LibraryWizardEntry, AlwaysOpensOnTheProjectTypePageWhateverTheEnvironmentSays) {
    for (const char* value : {static_cast<const char*>(nullptr), "", "1"}) {
        ASSERT_FALSE(port::SetEnv("PROJMGR_USE_GDM", value));
        m_user.ClearTranscript();
        Script("cancel\n");
        EXPECT_EQ(LwzRunNewProjectWizard(nullptr, m_buffer), IDCANCEL);
        ASSERT_FALSE(Transcript().empty());
        EXPECT_EQ(Transcript().front(), "page 7183 \"New Project Wizard - Project Type\"");
    }
    ASSERT_FALSE(port::SetEnv("PROJMGR_USE_GDM", nullptr));
}

// The sheet closes with the Finish result whatever the creation did; only
// the path the creation stored reaches the caller.
TEST_F(LibraryWizardEntry, FinishHandsBackTheStoredProjectFile) {
    struct Case {
        const char* stored;
    } cases[] = {{"/work/p/p.cpm"}, {""}};
    for (const Case& c : cases) {
        std::strcpy(m_buffer, "untouched");
        Script("page 7183\n");
        Then([&] {
            auto* s = static_cast<CLwzNewProjSheet*>(port::ui::TopModalSheet());
            s->m_strProjectFile = c.stored;
            s->EndDialog(ID_WIZFINISH);
        });
        EXPECT_EQ(LwzRunNewProjectWizard(nullptr, m_buffer), ID_WIZFINISH);
        EXPECT_STREQ(m_buffer, c.stored);
    }
}
