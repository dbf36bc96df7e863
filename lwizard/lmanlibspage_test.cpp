// The libraries page, its library chooser and the library definition lines.
#include "lwizard/lmanlibspage.h"

#include "lwizard/lmanlibshelper.h"
#include "lwizard/lmanlibspageimpl.h"
#include "lwizard/pages_testing.h"
#include "platform/qla.h"
#include "suite/twiz/tvxerrdlg.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using Items = std::vector<std::pair<std::string, std::string>>; // text, path ("-": none)
using Lines = std::vector<std::string>;

namespace {

// Brings the wizard to the libraries page of a project without DM. The name must be typed because
// Next refuses an empty one; the location needs no typing, since its page starts with the current
// directory.
const char kToLibs[] = "type 60300 \"p\"\nnext\npage 7188\n";

// Takes down the list in display order, so that one comparison covers names, paths and order. The
// "-" keeps an item without a path apart from one whose path is empty text.
Items ListItems(const CListBox& list) {
    Items items;
    for (int i = 0; i < list.GetCount(); ++i) {
        CString text;
        list.GetText(i, text);
        const char* path = LwzLibraryItemPath(list, i);
        items.emplace_back(text.str(), path != nullptr ? path : "-");
    }
    return items;
}

// The selected indices in ascending order. Testing for more than 0 leaves out LB_ERR, which is
// negative, as well as unselected items.
std::vector<int> Selection(const CListBox& list) {
    std::vector<int> sel;
    for (int i = 0; i < list.GetCount(); ++i)
        if (list.GetSel(i) > 0)
            sel.push_back(i);
    return sel;
}

// The list of the dialog that is open now (the chooser).
CListBox& ChooserList() {
    // Valid only while the chooser is the top modal window, so it is called from Then steps. The
    // cast relies on the control being a list box, and the result is used without a null check.
    return *static_cast<CListBox*>(port::ui::TopModalWindow()->GetDlgItem(IDC_LMAN_CHOOSERLIST));
}

// Reads from whichever dialog is on top, so the same helper serves the problem list and the
// chooser; the script decides which one is open.
std::string DialogText(int id) {
    CString text;
    port::ui::TopModalWindow()->GetDlgItemText(id, text);
    return text.str();
}

} // namespace

// Only one final separator is dropped: "a//" becomes "a/", and the text after its last separator
// is empty. In "/mylib" the only separator is the first character, which does not count, so the
// slash stays.
TEST(LibraryDirName, TakesTheLastComponent) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"D:\\libs\\mylib\\", "mylib"},
        {"/libs/mylib/", "mylib"},
        {"mylib", "mylib"},
        {"\\mylib", "\\mylib"},
        {"/mylib", "/mylib"},
        {"", ""},
        {"/", ""},
        {"a/b\\c", "c"},
        {"a//", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LibraryDirName(c.in), c.out) << "'" << c.in << "'";
}

class LibsPageTest : public lwz::testing::PagesTest {
protected:
    // The 0 asks for a project without DM. The tests of managed libraries build a sheet of their
    // own with 1 instead.
    CLwzNewProjSheet m_sheet{"Project Wizard", 0};
    // Refers to a member of m_sheet, so it has to stay declared after it: members are initialized
    // in order of declaration.
    CLmanLibsPage& m_page = m_sheet.m_libsPage;

    // An installation whose share/library holds these entries ("x/" is a
    // directory).
    void Installation(std::initializer_list<const char*> entries) {
        // Has to run before the wizard does, because the page reads the library directory when its
        // dialog is initialized. The function returns void because ASSERT_FALSE leaves it with a
        // plain return.
        for (const char* e : entries) {
            std::string rel = std::string("inst/share/library/") + e;
            if (rel.back() == '/')
                std::filesystem::create_directories(m_tmp / rel);
            else
                m_tmp.Write(rel, "");
        }
        ASSERT_FALSE(port::SetEnv("VANTREX_INST_DIR", (m_tmp / "inst").c_str()));
    }
    // The slash operator binds before the plus, so the name is appended as text to a path that
    // already ends in "/".
    std::string Lib(const char* name) { return m_tmp / "inst/share/library/" + name; }
};

// The first matching variable wins, not the longest match: with TVX_SITE at "/d", the path
// "/d/inst/x" becomes "$TVX_SITE/inst/x" although VANTREX_INST_DIR fits more of it. Backslashes
// turn into slashes only when a variable matches.
TEST_F(LibsPageTest, ToInstallRelativePathUsesTheFirstVariableThatHoldsThePath) {
    struct Case {
        const char* site;
        const char* inst;
        const char* in;
        const char* out;
    } cases[] = {
        {"/d/site", "/d/inst", "/d/site/lib/a", "$TVX_SITE/lib/a"},
        {"/d/site", "/d/inst", "/d/site\\lib\\a", "$TVX_SITE/lib/a"},
        {"/d/site", "/d/inst", "/d/inst/share/x", "$VANTREX_INST_DIR/share/x"},
        {"/d/site", "/d/inst", "/d/ztrx/l", "$ZTRX_LIB_INST_DIR/l"},
        {"/d/site", "/d/inst", "/d/site", "$TVX_SITE"},
        {"/d", "/d/inst", "/d/inst/x", "$TVX_SITE/inst/x"},
        {"/d/site/", "/d/inst", "/d/site/lib", "$TVX_SITE/lib"},
        {"", "/d/inst", "/d/inst/x", "$VANTREX_INST_DIR/x"},
        // Outside every variable, or only a look-alike prefix: unchanged.
        {"/d/site", "/d/inst", "\\other\\lib", "\\other\\lib"},
        {"/d/site", "/d/inst", "/d/site2/a", "/d/site2/a"},
        {"/d/site", "/d/inst", "/D/site/a", "/D/site/a"},
    };
    // The same for all rows, so it is set once. The other two are set anew for each row, which
    // keeps a row from seeing the values of the one before.
    ASSERT_FALSE(port::SetEnv("ZTRX_LIB_INST_DIR", "/d/ztrx"));
    for (const Case& c : cases) {
        ASSERT_FALSE(port::SetEnv("TVX_SITE", c.site));
        ASSERT_FALSE(port::SetEnv("VANTREX_INST_DIR", c.inst));
        EXPECT_EQ(ToInstallRelativePath(c.in), c.out) << c.in << " with TVX_SITE=" << c.site;
    }
}

TEST_F(LibsPageTest, StartsWithTheDirectoriesOfTheInstallationsLibraryDirectory) {
    // The mixed case tells the sort orders apart: comparing bytes would put "Beta" before "alpha".
    // The plain file notes.txt must not be listed.
    Installation({"Beta/", "alpha/", "notes.txt", "gamma/"});
    Script(kToLibs);
    // Then only queues the check. It runs inside Run, once the script lines queued before it are
    // done and while the page is still open.
    Then([&] {
        EXPECT_EQ(ListItems(m_page.m_listLibs),
                  (Items{{"alpha", Lib("alpha")}, {"Beta", Lib("Beta")}, {"gamma", Lib("gamma")}}));
        EXPECT_EQ(ShownText(m_sheet, IDC_LMAN_EXPLANATION),
                  "These are the default set of reference libraries. Add new libraries using the "
                  "Add button, Import libraries from a tvx.lib file using the Import button, and "
                  "remove libraries from the list using the Remove button.");
        EXPECT_EQ(m_sheet.GetWizardButtons(), DWORD{PSWIZB_BACK | PSWIZB_NEXT});
        CString summary;
        m_page.AppendSummary(summary);
        EXPECT_EQ(summary, "Reference libraries: \r\n   alpha\r\n   Beta\r\n   gamma\r\n\r\n");
    });
    Run(m_sheet, "");
}

TEST_F(LibsPageTest, SelectionShowsThePathOfASingleLibrary) {
    Installation({"a/", "b/"});
    Script(kToLibs);
    // Added without item data, as item 2, to stand for a library whose directory is not known.
    Then([&] { m_page.m_listLibs.AddString("nopath"); });
    // The steps build on each other: the last two rows expect the path that row "1" left in the
    // field, so their order matters.
    struct Step {
        const char* select;
        std::string shown;
    } steps[] = {
        {"0", Lib("a")}, {"0 1", ""},
        {"1", Lib("b")}, {"", Lib("b")}, // nothing selected: unchanged
        {"2", Lib("b")},                 // an item without a path: unchanged
    };
    for (const Step& s : steps) {
        Script(std::string("select 2022 ") + s.select + "\n");
        // The lambda runs after this loop has ended. It reaches the step through a reference into
        // steps, which therefore has to live until Run returns.
        Then([&] { EXPECT_EQ(ShownText(m_sheet, IDC_LMAN_LIBPATH), s.shown) << s.select; });
    }
    Run(m_sheet, "");
}

TEST_F(LibsPageTest, AddAppendsTheMappedNameOrRefusesIt) {
    Installation({"a/"});
    Script(std::string(kToLibs) + "choose \"/x/Work/MyLib/\"\nclick 2024\n");
    Then([&] {
        // The name is the last component, "MyLib", mapped to lower case; the path keeps its case
        // and its final slash as chosen.
        EXPECT_EQ(ListItems(m_page.m_listLibs),
                  (Items{{"a", Lib("a")}, {"mylib", "/x/Work/MyLib/"}}));
        EXPECT_EQ(Selection(m_page.m_listLibs), std::vector<int>{1});
    });
    // Two attempts that must add nothing: a name the mapper refuses, and a directory dialog that
    // is cancelled, which is what "choose" without a path stands for.
    Script("choose \"/x/bad:name\"\nclick 2024\nchoose\nclick 2024\n");
    // Back and Next over the same chain keep the list as the user left it.
    Script("back\nnext\npage 7188\n");
    // Still 2: neither failed attempt added an item, and coming back to the page did not fill the
    // list again.
    Then([&] { EXPECT_EQ(m_page.m_listLibs.GetCount(), 2); });
    Run(m_sheet, "");
    const Lines& t = Transcript();
    EXPECT_EQ(std::count(t.begin(), t.end(),
                         "box error ok \"Error: Nmp of bad:name from Filesys to Quillon Failed.\" "
                         "-> ok"),
              1);
    EXPECT_EQ(std::count(t.begin(), t.end(), "choose directory -> cancel"), 1);
}

TEST_F(LibsPageTest, RemoveDeletesTheSelectionAndSelectsTheFirstItem) {
    Installation({"a/", "b/", "c/", "d/"});
    // Remove is clicked with nothing selected first, which must leave all four items.
    Script(std::string(kToLibs) + "click 2026\n");
    Then([&] { EXPECT_EQ(m_page.m_listLibs.GetCount(), 4); });
    // Two separate items show that indices are handled properly while deleting: once item 1 is
    // gone, "d" has moved from 3 to 2, and deleting index 3 would miss it.
    Script("select 2022 1 3\nclick 2026\n");
    Then([&] {
        EXPECT_EQ(ListItems(m_page.m_listLibs), (Items{{"a", Lib("a")}, {"c", Lib("c")}}));
        EXPECT_EQ(Selection(m_page.m_listLibs), std::vector<int>{0});
    });
    Script("select 2022 0 1\nclick 2026\n");
    Then([&] { EXPECT_EQ(m_page.m_listLibs.GetCount(), 0); });
    // An empty list is accepted.
    Run(m_sheet, "next\npage 7169\n");
}

// The transcript's line for the import's file dialog.
const std::string kChooserOpens = "filedialog open \"Choose library file\" \"tvx.lib files "
                                  "(tvx.lib)|tvx.lib|All Files (*.*)|*.*||\"";

// Adds two library directories to import from and an installation with one library, "std", so that
// imported items have something to be appended to.
class ImportTest : public LibsPageTest {
protected:
    void SetUp() override {
        LibsPageTest::SetUp();
        Installation({"std/"});
        std::filesystem::create_directories(m_tmp / "libs/zeta");
        std::filesystem::create_directories(m_tmp / "libs/alpha");
    }
    // The file lies in maps, beside libs, so "../libs/alpha" in it leads to the directories made
    // in SetUp: relative paths count from the mapping file's own directory.
    std::string MapFile(const std::string& content) { return m_tmp.Write("maps/tvx.lib", content); }
    // Builds one expected line of the problem list. The message comes from qlaGetErrorMsg, so the
    // tests do not depend on its wording.
    std::string Problem(int code, const std::string& item, int line, const std::string& file) {
        return std::string(qlaGetErrorMsg(code)) + ": \"" + item + "\" on line " +
               std::to_string(line) + " of \"" + file + "\".\r\n";
    }
};

TEST_F(ImportTest, ChosenLibrariesArriveAtTheEndInReverseOrder) {
    const std::string file = MapFile("DEFINE zeta ../libs/zeta\nDEFINE alpha ../libs/alpha\n"
                                     "DEFINE beta ../libs/zeta\n");
    Script(std::string(kToLibs) + "choose " + port::ui::QuoteText(file) + "\nclick 2025\n");
    Then([&] {
        // The chooser sorts by name, whatever the order in the file. "beta" and "zeta" share a
        // directory and are both offered, so entries are told apart by name.
        EXPECT_EQ(ListItems(ChooserList()), (Items{{"alpha", m_tmp / "libs/alpha"},
                                                   {"beta", m_tmp / "libs/zeta"},
                                                   {"zeta", m_tmp / "libs/zeta"}}));
        EXPECT_EQ(DialogText(IDC_LMAN_CHOOSERTEXT),
                  "Select libraries which you would like to add to the list of reference "
                  "libraries, and click Ok");
    });
    // Takes "alpha" and "zeta" and presses OK (1); Cancel is 2.
    Script("select 2027 0 2\nclick 1\n");
    Then([&] {
        EXPECT_EQ(ListItems(m_page.m_listLibs), (Items{{"std", Lib("std")},
                                                       {"zeta", m_tmp / "libs/zeta"},
                                                       {"alpha", m_tmp / "libs/alpha"}}));
    });
    // Cancel in the chooser adds nothing.
    Script("choose " + port::ui::QuoteText(file) + "\nclick 2025\nselect 2027 1\nclick 2\n");
    Then([&] { EXPECT_EQ(m_page.m_listLibs.GetCount(), 3); });
    Run(m_sheet, "");
    // Entries 0 and 1 are the two wizard pages passed on the way, so the first import begins at 2.
    EXPECT_EQ(Transcript()[2], kChooserOpens);
    EXPECT_EQ(Transcript()[3], "choose open -> " + port::ui::QuoteText(file));
    EXPECT_EQ(Transcript()[4], "dialog 7189 \"Choose libraries\"");
}

TEST_F(ImportTest, ProblemsAreListedFirstAndOkGoesOnToTheChooser) {
    const std::string file = MapFile("DEFINE ghost ../libs/ghost\nDEFINE alpha ../libs/alpha\n");
    Script(std::string(kToLibs) + "choose " + port::ui::QuoteText(file) + "\nclick 2025\n");
    Then([&] {
        EXPECT_EQ(DialogText(IDC_TVX_ERRFILE), file);
        // The missing directory is reported by its resolved path, not as "../libs/ghost" from the
        // file.
        EXPECT_EQ(DialogText(IDC_TVX_ERRMESSAGES),
                  Problem(QLA_W_NODIR, m_tmp / "libs/ghost", 1, file));
    });
    Script("click 1\n");
    // A library whose directory is missing is still offered.
    Then([&] { EXPECT_EQ(ChooserList().GetCount(), 2); });
    Script("click 2\n");
    Run(m_sheet, "");
    // The whole transcript is compared, so an additional message box or dialog would fail the test
    // too.
    EXPECT_EQ(Transcript(), (Lines{"page 7168 \"New Project Wizard - Project Name and Location\"",
                                   "page 7188 \"New Project Wizard - Libraries\"", kChooserOpens,
                                   "choose open -> " + port::ui::QuoteText(file),
                                   "dialog 30210 \"Problems in " + file + "\"",
                                   "dialog 7189 \"Choose libraries\"", "end cancel"}));
}

TEST_F(ImportTest, CancellingTheProblemListCancelsTheWizardAfterTheChooser) {
    const std::string file = MapFile("DEFINE ghost ../libs/ghost\nDEFINE alpha ../libs/alpha\n");
    // The clicks go to different dialogs: 2025 opens the import, 2 cancels the problem list, and 1
    // accepts the chooser, which still opens.
    Script(std::string(kToLibs) + "choose " + port::ui::QuoteText(file) +
           "\nclick 2025\nclick 2\nselect 2027 0\nclick 1\n");
    // No Cancel of the user's own: the problem list's Cancel ends the wizard.
    EXPECT_EQ(m_sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(Transcript().back(), "end cancel");
    // The chooser stands directly before the end, so the wizard was not closed until the chooser
    // had been shown.
    EXPECT_EQ(Transcript()[Transcript().size() - 2], "dialog 7189 \"Choose libraries\"");
}

TEST_F(ImportTest, AFileThatCannotBeReadLeavesTheChooserEmptyWithoutAMessage) {
    const std::string file = MapFile("DEFINE alpha ../libs/alpha\nBOGUS word\n");
    Script(std::string(kToLibs) + "choose " + port::ui::QuoteText(file) + "\nclick 2025\n");
    Then([&] {
        EXPECT_THAT(DialogText(IDC_TVX_ERRMESSAGES),
                    HasSubstr(std::string(qlaGetErrorMsg(QLA_E_SYNTAX)) + ": "));
        EXPECT_THAT(DialogText(IDC_TVX_ERRMESSAGES), HasSubstr("on line 2 of"));
    });
    Script("click 1\n");
    Then([&] { EXPECT_EQ(ChooserList().GetCount(), 0); });
    Script("click 1\n");
    Run(m_sheet, "");
    // Searching with rfind from position 0 matches only at the start of the line, so this rejects
    // message boxes but not lines that merely contain "box".
    for (const std::string& line : Transcript())
        EXPECT_NE(line.rfind("box", 0), 0u) << line;
}

TEST_F(LibsPageTest, ReferenceDefinitionsUseTheDirectoryAndTheInstallationVariables) {
    Installation({"Std/"});
    ASSERT_FALSE(port::SetEnv("TVX_SITE", (m_tmp / "site").c_str()));
    const std::string site = m_tmp / "site";
    // Debug mode makes GetLibDefines show a box on entry and another with its result; both are
    // looked for below.
    m_sheet.SetDebugMode(true);
    Script(std::string(kToLibs) + "choose " + port::ui::QuoteText(site + "/lib/A") +
           "\nclick 2024\nchoose \"/other/B/\"\nclick 2024\n");
    CString defines;
    Then([&] {
        m_page.m_listLibs.AddString("nopath");
        defines = m_page.GetLibDefines();
    });
    Run(m_sheet, "");
    // Names are in lower case while directories keep theirs. "/other/B/" lies below no variable
    // and stays as chosen, and "nopath" gives no line.
    const std::string expected = "DEFINE std $VANTREX_INST_DIR/share/library/Std\n"
                                 "DEFINE a $TVX_SITE/lib/A\n"
                                 "DEFINE b /other/B/\n";
    EXPECT_EQ(defines.str(), expected);
    const Lines& t = Transcript();
    EXPECT_NE(std::find(t.begin(), t.end(), "box none ok \"inside Wizard Library Page\" -> ok"),
              t.end());
    EXPECT_NE(std::find(t.begin(), t.end(),
                        "box none ok " +
                            port::ui::QuoteText("returning from libs page \n" + expected) +
                            " -> ok"),
              t.end());
}

// A library directory or an installation with a blank in its path: the
// mapping file must still name the directory whole when it is read back.
TEST_F(LibsPageTest, ReferenceDefinitionsWithBlanksReadBackWhole) {
    Installation({"std/"});
    // Blanks in both the parent directory and the last component, so that the library's name needs
    // quotes as well as its path.
    const std::string own = m_tmp / "my libs/Own Lib";
    std::filesystem::create_directories(own);
    Script(std::string(kToLibs) + "choose " + port::ui::QuoteText(own) + "\nclick 2024\n");
    CString defines;
    Then([&] { defines = m_page.GetLibDefines(); });
    Run(m_sheet, "");
    EXPECT_EQ(defines.str(),
              "DEFINE std $VANTREX_INST_DIR/share/library/std\nDEFINE \"own lib\" \"" + own +
                  "\"\n");

    // Reading the lines back through qla proves that the quoting is understood by the reader,
    // which comparing text alone cannot show.
    const std::string file = m_tmp.Write("p/reftvx.lib", defines.str());
    qlaHandle handle = nullptr;
    ASSERT_EQ(qlaInitialize(file.c_str(), nullptr, &handle), 0);
    char path[1024];
    EXPECT_EQ(
        qlaGetPath(handle, 0, "own lib", nullptr, nullptr, QLA_MODE_DEFINED, path, sizeof path), 0);
    EXPECT_EQ(std::string(path), own);
    qlaReleaseHandle(handle);
}

// A DM project's libraries live in the Reference Library location: listed
// from there, copied there when they come from elsewhere, and defined
// relative to the project.
TEST_F(LibsPageTest, ManagedLibrariesAreCopiedIntoTheReferenceLibraryLocation) {
    const std::string ref = m_tmp / "ref";
    m_tmp.Write("ref/tvxinfo.tag", "");
    m_tmp.Write("ref/Lib1/cell/f", "in place");
    m_tmp.Write("src/Ext/cell/view/f", "external");
    m_tmp.Write("src/Bad/f", "blocked");
    // A plain file under the name of the library to be copied: the directory ref/Bad cannot be
    // created, so this copy has to fail.
    m_tmp.Write("ref/Bad", "a file where the copy would go");
    const std::string file = m_tmp.Write("maps/tvx.lib", "DEFINE x ../src/Ext\n");

    CLwzNewProjSheet dm("New Build Area", 1);
    // kToLibs does not fit here: a DM project takes its name and Reference Library location on
    // page 7181, reached through another page.
    Script("next\nclick 60314\nnext\npage 7181\ntype 60300 \"p\"\ntype 60301 " +
           port::ui::QuoteText(ref) + "\nnext\npage 7188\n");
    Then([&] {
        // Only directories count as libraries, so neither the file "Bad" nor tvxinfo.tag is
        // listed.
        EXPECT_EQ(ListItems(dm.m_libsPage.m_listLibs), (Items{{"Lib1", ref + "/Lib1"}}));
        EXPECT_EQ(ShownText(dm, IDC_LMAN_EXPLANATION),
                  "These are the current set of managed libraries. Add new libraries using the "
                  "Add button, Import libraries from a tvx.lib file using the Import button, and "
                  "remove libraries from the list using the Remove button.");
    });
    Script("choose " + port::ui::QuoteText(file) + "\nclick 2025\n");
    Then([&] {
        EXPECT_EQ(DialogText(IDC_LMAN_CHOOSERTEXT),
                  "Select libraries which you would like to add to the list of managed "
                  "libraries, and click Ok");
    });
    Script("click 2\nchoose " + port::ui::QuoteText(m_tmp / "src/Ext") + "\nclick 2024\nchoose " +
           port::ui::QuoteText(m_tmp / "src/Bad") + "\nclick 2024\n");
    CString defines;
    Then([&] {
        // This call also does the copying, so the files checked after Run exist because of it.
        defines = dm.m_libsPage.GetLibDefines();
        CString summary;
        dm.m_libsPage.AppendSummary(summary);
        // "bad" stays in the list and the summary; its failed copy only keeps it out of the
        // definition lines.
        EXPECT_EQ(summary, "Libraries being managed: \r\n   Lib1\r\n   ext\r\n   bad\r\n\r\n");
    });
    Run(dm, "");
    EXPECT_EQ(defines, "DEFINE lib1 Lib1\nDEFINE ext Ext\n");
    EXPECT_EQ(port::testing::ReadAll(ref + "/Ext/cell/view/f"), "external");
    EXPECT_EQ(port::testing::ReadAll(ref + "/Lib1/cell/f"), "in place");
    EXPECT_THAT(Transcript(), ::testing::Contains(HasSubstr("Error: Failed to create directory")));
}

// Finish makes the project directory the working directory before it asks
// for the definition lines. A Reference Library location typed relative to
// the starting directory must still receive the managed libraries, and the
// libraries already there must not be copied onto themselves.
TEST_F(LibsPageTest, ARelativeReferenceLibraryLocationSurvivesTheChangeOfDirectory) {
    m_tmp.Write("work/ref/tvxinfo.tag", "");
    m_tmp.Write("work/ref/Lib1/cell/f", "in place");
    m_tmp.Write("src/Ext/cell/f", "external");
    const std::string ref = Work() + "/ref";

    CLwzNewProjSheet dm("New Build Area", 1);
    // "ref" is typed as a relative path and means Work()/ref, because Work() is the current
    // directory at this point.
    Script("next\nclick 60314\nnext\npage 7181\ntype 60300 \"p\"\ntype 60301 \"ref\"\nnext\n"
           "page 7188\nchoose " +
           port::ui::QuoteText(m_tmp / "src/Ext") + "\nclick 2024\n");
    CString defines;
    Then([&] {
        dm.AddNextPageToWizard(&dm.m_libsPage, &dm.m_projSumPage);
        CString summary;
        dm.m_dmNewProj.AppendSummary(summary); // as the summary page does
        // The summary has to be made before this change: MakeAbsolutePath joins a relative path to
        // the directory current at the time of the call, so "ref" would now become ref/ref.
        ASSERT_FALSE(port::SetCurrentDirectory(ref));
        defines = dm.m_libsPage.GetLibDefines();
        ASSERT_FALSE(port::SetCurrentDirectory(Work()));
    });
    Run(dm, "");
    EXPECT_EQ(defines, "DEFINE lib1 Lib1\nDEFINE ext Ext\n");
    EXPECT_EQ(port::testing::ReadAll(ref + "/Ext/cell/f"), "external");
    EXPECT_EQ(port::testing::ReadAll(ref + "/Lib1/cell/f"), "in place");
    // This directory would appear if the location were resolved again after the change of
    // directory.
    EXPECT_FALSE(std::filesystem::exists(ref + "/ref"));
}
