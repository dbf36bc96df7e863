// The project name and location page, and the path and name helpers.
#include "lwizard/lwznewprojpage.h"

#include "lwizard/lwznewprojpageimpl.h"
#include "lwizard/pages_testing.h"

using lwz::testing::PageClasses;
using Pages = std::vector<std::string>;

// Checks the name and location page and its helper functions, partly by direct calls and partly by
// running the whole wizard on scripted answers. Script queues what the user does, Then queues a
// check that runs at that point of the script, and DoModal plays the queue; so both must be queued
// before the sheet runs. Afterwards Transcript gives the pages and boxes shown, in order, and the
// page members hold what Next read from the controls.
class NewProjPageTest : public lwz::testing::PagesTest {
protected:
    // Must stay declared before the two references, which bind to pages inside it. The 0 selects
    // the fixed page set, so the summary page is in the sheet and AppendSummary can find it.
    CLwzNewProjSheet m_sheet{"Project Wizard", 0};
    CLwzNewProjPage& m_page = m_sheet.m_newProjPage;
    CLwzProjSumPage& m_summary = m_sheet.m_projSumPage;
};

TEST_F(NewProjPageTest, MakeAbsolutePathPutsRelativePathsUnderTheWorkingDirectory) {
    const std::string w = Work(), h = m_tmp / "home";
    // Slashes are converted before the path is judged: "\abs\x" becomes "/abs/x" and so counts as
    // absolute. Only "~" alone or "~/" means home, so "~user/p" is an ordinary relative path, and
    // so is "E:rel", since a drive letter has no meaning here.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", w},
        {"work/lib", w + "/work/lib"},
        {"work\\lib", w + "/work/lib"},
        {"/abs/x", "/abs/x"},
        {"\\abs\\x", "/abs/x"},
        {"~", h},
        {"~/p", h + "/p"},
        {"~user/p", w + "/~user/p"},
        {"E:rel", w + "/E:rel"},
    };
    for (const Case& c : cases) {
        CString path = c.in.c_str();
        MakeAbsolutePath(path);
        EXPECT_EQ(path.str(), c.out) << "'" << c.in << "'";
    }
}

TEST_F(NewProjPageTest, MapProjectNameLowerCasesOrRejects) {
    struct Case {
        const char* in;
        const char* out; // null: rejected
    } cases[] = {
        {"MyProj", "myproj"}, {"Alpha_2", "alpha_2"},
        {"a/b", nullptr},   // no project name holds a separator
        {" lead", nullptr}, // nor begins with a blank
        {"CON", nullptr},   // a device name is no library directory
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // The result points into the mapper's ring of buffers, so it is compared before the next
        // call.
        const char* mapped = MapProjectName(c.in);
        if (c.out == nullptr)
            EXPECT_EQ(mapped, nullptr) << c.in;
        else
            EXPECT_STREQ(mapped, c.out) << c.in;
    }
}

TEST_F(NewProjPageTest, NextRefusesAnEmptyNameThenAnEmptyLocation) {
    Script("page 7168\n");
    // Runs while the page is open: the location already shows the working directory, and the first
    // page offers Next but no Back.
    Then([&] {
        EXPECT_EQ(ShownText(m_sheet, IDC_LWZ_LOCATION), Work());
        EXPECT_EQ(m_sheet.GetWizardButtons(), DWORD{PSWIZB_NEXT});
    });
    // The first Next fails on the name although the location is filled. The second has a good
    // name, "proj" after the cut, and so reaches the check of the location.
    Script("next\n"
           "page 7168\n"
           "type 60300 \"proj.cpm\"\n"
           "type 60301 \"\"\n"
           "next\n"
           "page 7168\n");
    // The name is cut even though the location is refused.
    Then([&] { EXPECT_EQ(ShownText(m_sheet, IDC_LWZ_PROJNAME), "proj"); });
    Script("type 60301 \"sub\"\nnext\npage 7188\ncancel\n");
    EXPECT_EQ(m_sheet.DoModal(), IDCANCEL);
    // The first page is listed once only, because a refused Next leaves it open instead of showing
    // it again.
    EXPECT_EQ(Transcript(),
              (std::vector<std::string>{
                  "page 7168 \"New Project Wizard - Project Name and Location\"",
                  "box error ok \"Invalid project name, please enter your project name\" -> ok",
                  "box error ok \"Invalid project path. Please provide the path to an existing "
                  "project file.\" -> ok",
                  "page 7188 \"New Project Wizard - Libraries\"",
                  "end cancel",
              }));
    EXPECT_EQ(m_page.m_strProjName, "proj");
    EXPECT_EQ(m_page.m_strLocation, "sub");
}

// A name the name mapper rejects would make a project without a name: each
// name page refuses it at Next and stays.
TEST_F(NewProjPageTest, NextRefusesANameTheMapperRejects) {
    // Blanks are not an empty string, so it is the mapper that rejects them. "CON.cpm" is first
    // cut to "CON" and then rejected as a device name, which shows that the mapper sees the cut
    // name.
    const std::string names[] = {"my\"proj", "   ", std::string(300, 'n'),
                                 "a\nb",     "a/b", "CON.cpm"};
    const char* refused =
        "box error ok \"Invalid project name, please enter your project name\" -> ok";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The non-DM wizard's page, the two DM name pages and the page that
        // converts a reference area.
        struct Page {
            int nUsingDM;
            const char* start; // answers that reach the page
            const char* id;
            // The control numbers are kept per page because the last page uses other ones for its
            // name and location.
            int nNameId, nLocationId;
        } pages[] = {{0, "", "7168", 60300, 60301},
                     {1, "next\nclick 60314\nnext\n", "7181", 60300, 60301},
                     {1, "click 60312\nnext\n", "7182", 60300, 60301},
                     {1, "next\nclick 60314\nclick 60316\nnext\n", "7177", 2030, 60317}};
        for (const Page& p : pages) {
            m_user.ClearTranscript();
            CLwzNewProjSheet s("Project Wizard", p.nUsingDM);
            Script(std::string(p.start) + "page " + p.id + "\ntype " + std::to_string(p.nNameId) +
                   " " + port::ui::QuoteText(name) + "\ntype " + std::to_string(p.nLocationId) +
                   " \"loc\"\nnext\npage " + p.id + "\ncancel\n");
            EXPECT_EQ(s.DoModal(), IDCANCEL);
            const std::vector<std::string>& lines = Transcript();
            // Guards the index below. The last line is the cancel, so the one before it must be
            // the refusal; a Next that went through would have put a page line there.
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines.end()[-2], refused) << p.id;
        }
    }
}

TEST_F(NewProjPageTest, NextCutsTheNameAtTheFirstCpmAfterItsFirstCharacter) {
    // The search is case-sensitive and starts at the second character: "x.cpmx.cpm" is cut at its
    // first match and leaves "x", while ".cpm" and "abc.CPM" stay whole.
    struct Case {
        const char* typed;
        const char* kept;
    } cases[] = {
        {"abc.cpm", "abc"},     {"a.cpm.old", "a"},  {".cpm", ".cpm"},
        {"abc.CPM", "abc.CPM"}, {"x.cpmx.cpm", "x"},
    };
    for (const Case& c : cases) {
        CLwzNewProjSheet s("Project Wizard", 0);
        // Reaching page 7188 proves that Next accepted the name; going back then shows whether the
        // edit control holds the cut name too.
        Script("type 60300 " + port::ui::QuoteText(c.typed) + "\nnext\npage 7188\nback\n");
        Then([&] { EXPECT_EQ(ShownText(s, IDC_LWZ_PROJNAME), c.kept) << c.typed; });
        Script("cancel\n");
        EXPECT_EQ(s.DoModal(), IDCANCEL);
        EXPECT_EQ(s.m_newProjPage.m_strProjName, c.kept) << c.typed;
    }
}

TEST_F(NewProjPageTest, SummaryHandsOverTheProjectValues) {
    // The script text holds two backslashes, which its quoting reads as one, so the location typed
    // is work\lib.
    Run(m_sheet, "type 60300 \"MyProj\"\ntype 60301 \"work\\\\lib\"\nnext\n");
    CString text;
    m_page.AppendSummary(text);
    const std::string dir = Work() + "/work/lib";
    EXPECT_EQ(text.str(), "Project:\r\n   name: myproj\r\n   location: " + dir + "\r\n\r\n");
    EXPECT_EQ(m_summary.m_strProjName, "myproj");
    EXPECT_EQ(m_summary.m_strProjDir.str(), dir);
    EXPECT_EQ(m_summary.m_strTempDir.str(), dir + "/temp");
    // The page keeps what the user typed.
    EXPECT_EQ(m_page.m_strLocation, "work\\lib");
}

TEST_F(NewProjPageTest, ANameTheMapperRejectsLeavesTheSummaryNameEmpty) {
    // Next refuses this name, but only after reading the controls into the members, so
    // AppendSummary still finds "a/b" there and maps it to nothing.
    Run(m_sheet, "type 60300 \"a/b\"\nnext\n");
    CString text;
    m_page.AppendSummary(text);
    EXPECT_EQ(text.str(), "Project:\r\n   name: \r\n   location: " + Work() + "\r\n\r\n");
    EXPECT_TRUE(m_summary.m_strProjName.IsEmpty());
}

TEST_F(NewProjPageTest, WithoutASummaryPageTheHooksAppendNothing) {
    CLwzNewProjSheet dm("New Build Area", 1);
    // The chain is now the project type page and this one. The sheet owns a summary page object,
    // but it was never added, so the lookup finds none.
    dm.AddNextPageToWizard(&dm.m_dmProjType, &dm.m_dmNonDMNewProj);
    dm.m_dmNonDMNewProj.m_strProjName = "p";
    CString text = "before";
    dm.m_dmNonDMNewProj.AppendSummary(text);
    // A page the sheet does not show has no sheet to look in.
    dm.m_newProjPage.AppendSummary(text);
    EXPECT_EQ(text, "before");
    EXPECT_TRUE(dm.m_projSumPage.m_strProjName.IsEmpty());
}

// The temporary directory's name comes from the installation and site files
// only.
TEST_F(NewProjPageTest, TheTemporaryDirectoryNameComesFromTheDefaults) {
    // The site's value wins over the installation's, and an empty value counts as not set.
    struct Case {
        const char* install;
        const char* site; // null: no site file
        const char* name;
    } cases[] = {
        {"", nullptr, "temp"},
        {"temp_dir 'scratch'\n", nullptr, "scratch"},
        {"", "temp_dir 'tmp'\n", "tmp"},
        {"temp_dir 'scratch'\n", "temp_dir 'tmp'\n", "tmp"},
        {"temp_dir ''\n", nullptr, "temp"},
    };
    for (const Case& c : cases) {
        port::testing::TempDir inst;
        inst.Write("share/tvxsetup/projmgr/tvx.cpm",
                   std::string("START_GLOBAL\n") + c.install + "END_GLOBAL\n");
        ASSERT_FALSE(port::SetEnv("VANTREX_INST_DIR", inst.path().c_str()));
        if (c.site != nullptr) {
            inst.Write("site/tvxsetup/projmgr/site.cpm",
                       std::string("START_GLOBAL\n") + c.site + "END_GLOBAL\n");
            ASSERT_FALSE(port::SetEnv("TVX_SITE", (inst / "site").c_str()));
        } else {
            // Removes the variable, so that a site directory from an earlier case or from the
            // caller's environment cannot supply the name.
            ASSERT_FALSE(port::SetEnv("TVX_SITE", nullptr));
        }
        // Has to come after the files and variables are set and before the name is read, or
        // settings read for an earlier case could still answer.
        SpiResetSetupCaches();
        EXPECT_EQ(LwzDefaultTempDirName(), c.name)
            << c.install << " / " << (c.site ? c.site : "no site");
    }
    // A project in the working directory does not count.
    port::testing::TempDir inst;
    inst.Write("share/tvxsetup/projmgr/tvx.cpm", "START_GLOBAL\nEND_GLOBAL\n");
    ASSERT_FALSE(port::SetEnv("VANTREX_INST_DIR", inst.path().c_str()));
    // The last case left the site variable unset and this installation file sets no name, so
    // "mine" could come only from this project file.
    m_tmp.Write("work/proj.cpm", "START_GLOBAL\ntemp_dir 'mine'\nEND_GLOBAL\n");
    SpiResetSetupCaches();
    EXPECT_EQ(LwzDefaultTempDirName(), "temp");
}

TEST_F(NewProjPageTest, BrowseFillsTheLocationAndCancelKeepsIt) {
    // The chooser's answer is queued before the click that opens it.
    Script("choose \"/srv/projects\"\nclick 60305\n");
    Then([&] { EXPECT_EQ(ShownText(m_sheet, IDC_LWZ_LOCATION), "/srv/projects"); });
    // A choose without a path is a cancelled dialog, which must not overwrite the text typed just
    // before.
    Script("type 60301 \"typed\"\nchoose\nclick 60305\n");
    Then([&] { EXPECT_EQ(ShownText(m_sheet, IDC_LWZ_LOCATION), "typed"); });
    Script("cancel\n");
    EXPECT_EQ(m_sheet.DoModal(), IDCANCEL);
}
