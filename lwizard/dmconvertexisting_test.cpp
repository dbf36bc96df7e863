// The convert page: the hand-over to the summary page and the library
// definitions of the converted area.
#include "lwizard/dmconvertexisting.h"

#include "lwizard/pages_testing.h"

// Each test gets a fresh sheet that owns the pages, so values set on one page can be checked on
// another without any window being shown, unless the test calls Run.
class DMConvertExistingTest : public lwz::testing::PagesTest {
protected:
    CLwzNewProjSheet m_sheet{"New Build Area", 1};
};

TEST_F(DMConvertExistingTest, SummaryHandsTheValuesOverAsTyped) {
    // AppendSummary fills the summary page only when GetPageKind finds it, so the chain is built
    // up to that page first.
    m_sheet.AddNextPageToWizard(&m_sheet.m_dmProjType, &m_sheet.m_dmConvertExisting);
    m_sheet.AddNextPageToWizard(&m_sheet.m_dmConvertExisting, &m_sheet.m_projSumPage);
    DMConvertExisting& page = m_sheet.m_dmConvertExisting;
    page.m_strRefAreaPath = "E:\\ref";
    page.m_strProjName = "Proj.cpm";
    CString text;
    page.AppendSummary(text);
    EXPECT_EQ(text,
              "Reference area to manage:\r\n   E:\\ref\r\n\r\nNew project name: Proj.cpm\r\n\r\n");
    // The typed name already ends in .cpm and still gets the ending, and the slash is added after
    // a backslash path without converting it.
    EXPECT_EQ(m_sheet.m_strProjectFile, "E:\\ref/Proj.cpm.cpm");
    EXPECT_EQ(m_sheet.m_projSumPage.m_strProjDir, "E:\\ref");
    EXPECT_EQ(m_sheet.m_projSumPage.m_strProjName, "Proj.cpm");
    EXPECT_EQ(m_sheet.m_projSumPage.m_strLibName, "Proj.cpm_lib");
}

TEST_F(DMConvertExistingTest, LibDefinesListTheAreasDirectoriesButWorklib) {
    // Writing a file x below each name makes the directory. "Worklib" checks the comparison
    // without case, "WORKLIB.old" that only the full name counts, and "my lib" the quoting.
    for (const char* dir : {"lib1", "Worklib", "lib2", "B", "WORKLIB.old", "my lib"})
        m_tmp.Write(std::string("area/") + dir + "/x", "");
    // A plain file must give no line, while .hidden must give one, as only "." and ".." are
    // skipped.
    m_tmp.Write("area/notes.txt", "");
    m_tmp.Write("area/.hidden/x", "");
    DMConvertExisting& page = m_sheet.m_dmConvertExisting;
    page.m_strRefAreaPath = (m_tmp / "area").c_str();
    // Sorted without regard to case, as the listing gives them.
    EXPECT_EQ(page.GetLibDefines(), "DEFINE .hidden .hidden\nDEFINE B B\nDEFINE lib1 lib1\n"
                                    "DEFINE lib2 lib2\nDEFINE \"my lib\" \"my lib\"\n"
                                    "DEFINE WORKLIB.old WORKLIB.old\n");
    // The listing fails here, which gives an empty string and not an error.
    page.m_strRefAreaPath = (m_tmp / "missing").c_str();
    EXPECT_EQ(page.GetLibDefines(), "");
}

namespace {

// exgen is not run: every child "starts" and succeeds.
class NoChildEnv : public port::EnvWrapper {
public:
    NoChildEnv() : EnvWrapper(port::Env::Default()) {}
    std::error_code Spawn(const std::vector<std::string>&, const port::SpawnOptions&,
                          pid_t* pid) override {
        *pid = 4242;
        return {};
    }
    std::error_code Wait(pid_t, int* code) override {
        *code = 0;
        return {};
    }
};

} // namespace

// The mapping-file and project-file writers of the summary page take the
// converted area's libraries and the team from the pages.
TEST_F(DMConvertExistingTest, TheWritersTakeTheAreasLibrariesAndTheTeam) {
    for (const char* dir : {"lib1", "worklib", "Lib2"})
        m_tmp.Write(std::string("area/") + dir + "/x", "");
    m_tmp.Write("area/tvxinfo.tag", "");
    const std::string area = m_tmp / "area";
    // Fills the area and the name, then one team row. Column 2 is left out on purpose: it comes
    // back as the empty second value of the user1 line below.
    Script("next\nclick 60314\nclick 60316\nnext\ntype 60317 " + port::ui::QuoteText(area) +
           "\ntype 2030 \"conv\"\nnext\npage 7184\ncell 60320 1 1 \"Zod\"\n"
           "cell 60320 1 3 \"z@x\"\ncell 60320 1 4 \"zod\"\nnext\npage 7179\nclick 60323\n"
           "next\npage 7169\n");
    // The lambda holds env by reference, so it is declared here to outlive Run.
    NoChildEnv env;
    Then([&] {
        port::ScopedEnv scoped(&env);
        CLwzProjSumPage& summary = m_sheet.m_projSumPage;
        EXPECT_EQ(summary.CreateProjectDir(), 1);
        EXPECT_EQ(summary.WriteLibFile(), 1);
        EXPECT_EQ(summary.WriteProjectFile(), 1);
    });
    Run(m_sheet, "");
    // The project's own library takes worklib as its location. If GetLibDefines did not leave that
    // directory out, a further worklib line would stand here.
    EXPECT_EQ(port::testing::ReadAll(area + "/tvx.lib"),
              "DEFINE lib1 lib1\nDEFINE Lib2 Lib2\nDEFINE conv_lib worklib\n");
    std::string text = port::testing::ReadAll(area + "/conv.cpm");
    EXPECT_NE(text.find("library 'conv_lib' 'lib1' 'Lib2'\n"), std::string::npos) << text;
    // The converted directory itself is written as integ_area, and the vault stays empty.
    EXPECT_NE(text.find("use_dm 'ON'\nEND_GLOBAL\n\nSTART_GDM\ninteg_area '" + area +
                        "'\nproject_vault ''\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("user1 'Zod' '' 'z@x' 'zod' '' ''\nEND_GDM\n"), std::string::npos) << text;
}
