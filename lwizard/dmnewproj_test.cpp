// The name pages of the DM wizard: DMNewProj and DMNonDMNewProj.
#include "lwizard/dmnewproj.h"
#include "lwizard/dmnondmnewproj.h"

#include "lwizard/pages_testing.h"

using lwz::testing::PageClasses;
using Pages = std::vector<std::string>;

namespace {

// From the project type page to the DM new-project page.
const char kToNewProj[] = "next\nclick 60314\nnext\npage 7181\n";
// From the project type page to the non-DM name page.
const char kToNonDMNewProj[] = "click 60312\nnext\npage 7182\n";

// Builds the transcript line of the question up to the answer, so the caller adds " -> no" or " ->
// yes". The missing space after "manageable." belongs to the message and has to match exactly.
std::string NotManageable(const std::string& dir) {
    return "box none yesno \"Warning: Directory " + dir +
           " is not manageable.Checkins from this area can create problems. Do you still want "
           "to continue ?\"";
}

} // namespace

// Serves the tests that need one sheet; tests that compare the two pages make their own local
// sheets.
class DMNamePagesTest : public lwz::testing::PagesTest {
protected:
    CLwzNewProjSheet m_sheet{"New Build Area", 1};
};

// Plays one script on both pages, since they share the control numbers for name and location and
// the same check behind Next.
TEST_F(DMNamePagesTest, BothPagesStartAtTheWorkingDirectoryAndRefuseEmptyFields) {
    for (const char* to : {kToNewProj, kToNonDMNewProj}) {
        CLwzNewProjSheet s("New Build Area", 1);
        // Both runs write to one transcript, so it is cleared to keep the boxes of the first page
        // from passing for those of the second.
        m_user.ClearTranscript();
        Script(to);
        Then([&] {
            EXPECT_EQ(ShownText(s, IDC_LWZ_LOCATION), Work());
            EXPECT_EQ(ShownText(s, IDC_LWZ_PROJNAME), "");
            EXPECT_EQ(s.GetWizardButtons(), DWORD{PSWIZB_BACK | PSWIZB_NEXT});
        });
        // The first Next meets an empty name with a location filled in, the second a name with an
        // empty location, so each refusal shows once.
        Script("next\ntype 60300 \"abc.cpm\"\ntype 60301 \"\"\nnext\n");
        // The name stays cut although Next was refused.
        Then([&] { EXPECT_EQ(ShownText(s, IDC_LWZ_PROJNAME), "abc"); });
        Run(s, "");
        const std::vector<std::string>& t = Transcript();
        ASSERT_GE(t.size(), 3u) << to;
        // The last line records the end of the wizard, so the two boxes stand third and second
        // from the end.
        EXPECT_EQ(t[t.size() - 3],
                  "box error ok \"Invalid project name, please enter your project name\" -> ok");
        EXPECT_EQ(t[t.size() - 2], "box error ok \"Invalid project path. Please provide the path "
                                   "to an existing project file.\" -> ok");
    }
}

TEST_F(DMNamePagesTest, NewProjAsksAboutALocationThatIsNotManageable) {
    const std::string plain = m_tmp / "plain";
    const std::string managed = m_tmp / "managed";
    std::filesystem::create_directories(plain);
    // The marker file is empty and its name is in mixed case, yet the directory counts as
    // manageable: the expected transcript has no box for it.
    m_tmp.Write("managed/TvxInfo.TAG", "");

    // Answering no keeps the wizard on page 7181, and the same Next is then tried again with yes.
    // The location is changed to the managed directory only after going back.
    Script(std::string(kToNewProj) + "type 60300 \"p\"\ntype 60301 " + port::ui::QuoteText(plain) +
           "\nanswer no\nnext\npage 7181\nanswer yes\nnext\npage 7188\nback\n"
           "type 60301 " +
           port::ui::QuoteText(managed) + "\nnext\npage 7188\n");
    Run(m_sheet, "");
    // Page 7181 is not listed again between the two boxes, because the refused Next never left it.
    EXPECT_EQ(Transcript(), (std::vector<std::string>{
                                "page 7183 \"New Project Wizard - Project Type\"",
                                "page 7178 \"New Project Wizard - Create Options\"",
                                "page 7181 \"New Project Wizard - Project Name and Location\"",
                                NotManageable(plain) + " -> no",
                                NotManageable(plain) + " -> yes",
                                "page 7188 \"New Project Wizard - Libraries\"",
                                "page 7181 \"New Project Wizard - Project Name and Location\"",
                                "page 7188 \"New Project Wizard - Libraries\"",
                                "end cancel",
                            }));
    // The chain ends at the libraries page, as DMNewProj links no further and Next was not pressed
    // on that page.
    EXPECT_EQ(PageClasses(m_sheet),
              (Pages{"DMProjType", "DMCreateOptions", "DMNewProj", "CLmanLibsPage"}));
}

TEST_F(DMNamePagesTest, NonDMNewProjNeverAsksAndKeepsItsChainOnBackAndNext) {
    Script(std::string(kToNonDMNewProj) + "type 60300 \"p\"\ntype 60301 \"nowhere\"\nnext\n"
                                          "page 7188\nback\npage 7182\nnext\npage 7188\n");
    Run(m_sheet, "");
    // The summary page is in the chain although it was never shown, because DMNonDMNewProj links
    // it behind the libraries page in its own Next. A second Next does not add the pages twice.
    EXPECT_EQ(PageClasses(m_sheet),
              (Pages{"DMProjType", "DMNonDMNewProj", "CLmanLibsPage", "CLwzProjSumPage"}));
    for (const std::string& line : Transcript())
        EXPECT_NE(line.rfind("box", 0), 0u) << line;
}

// The two pages hand the same values over; the summary lines differ in
// what they show of the location.
TEST_F(DMNamePagesTest, SummaryHandOverAndLines) {
    // The relative "proj" is expected to be resolved against the working directory when it reaches
    // the summary page.
    const std::string dir = Work() + "/proj";
    CLwzNewProjSheet a("New Build Area", 1);
    // AppendSummary writes nothing unless it finds a summary page, so one is linked in by hand
    // first.
    a.AddNextPageToWizard(&a.m_dmProjType, &a.m_dmNewProj);
    a.AddNextPageToWizard(&a.m_dmNewProj, &a.m_projSumPage);
    a.m_dmNewProj.m_strProjName = "Proj";
    a.m_dmNewProj.m_strRefLibLocation = "proj";
    CString text;
    a.m_dmNewProj.AppendSummary(text);
    // The name appears in lower case as the summary page holds it, while the location stays as
    // typed, not as the absolute path checked below.
    EXPECT_EQ(text, "Project:\r\n   name: proj\r\n   Reference Library: proj\r\n\r\n");
    EXPECT_EQ(a.m_projSumPage.m_strProjName, "proj");
    EXPECT_EQ(a.m_projSumPage.m_strProjDir.str(), dir);
    EXPECT_EQ(a.m_projSumPage.m_strTempDir.str(), dir + "/temp");

    CLwzNewProjSheet b("New Build Area", 1);
    b.AddNextPageToWizard(&b.m_dmProjType, &b.m_dmNonDMNewProj);
    b.AddNextPageToWizard(&b.m_dmNonDMNewProj, &b.m_projSumPage);
    b.m_dmNonDMNewProj.m_strProjName = "Proj";
    b.m_dmNonDMNewProj.m_strLocation = "/abs/x";
    // AppendSummary adds to what it is given, so the text of the first page has to go before the
    // second is compared.
    text.Empty();
    b.m_dmNonDMNewProj.AppendSummary(text);
    EXPECT_EQ(text, "Project:\r\n   name: proj\r\n   location: /abs/x\r\n\r\n");
    // An absolute location passes through unchanged, and the temporary directory is the same path
    // with "/temp" behind it.
    EXPECT_EQ(b.m_projSumPage.m_strProjDir, "/abs/x");
    EXPECT_EQ(b.m_projSumPage.m_strTempDir, "/abs/x/temp");
}
