// The summary page, the Finish sequence, the creation steps and the expand
// configuration.
#include "lwizard/lwzprojsumpage.h"

#include "lwizard/dm/dmlog.h"
#include "lwizard/pages_testing.h"
#include "lwizard/progress.h"
#include "lwizard/spi/spiproject.h"
#include "platform/qla.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using port::testing::ReadAll;

namespace {

// The answers that take a non-DM wizard to its summary page.
std::string ToSummary(const std::string& name, const std::string& location) {
    // The script stops on page 7169 without leaving it, so a caller can inspect the summary before
    // adding "finish", "back" or "cancel". Passing pages 7168, 7188 and 7169 also puts three page
    // lines in front of the transcript, which tests that index it by position count on.
    return "page 7168\ntype 60300 " + port::ui::QuoteText(name) + "\ntype 60301 " +
           port::ui::QuoteText(location) + "\nnext\npage 7188\nnext\npage 7169\n";
}

// Lets chosen files fail to be created, and plays exgen: records what would
// be run and which directories were made, and answers with a given exit
// code, or fails to start.
class FakeEnv : public port::EnvWrapper {
public:
    // Everything not overridden below reaches the real file system, so a test gets real files and
    // directories except where it asks for a fault.
    FakeEnv() : EnvWrapper(port::Env::Default()) {}

    // Empty means no file is refused. The leading slash in a suffix matters: "/tvx.lib.lock"
    // leaves "/reftvx.lib.lock" alone, while "tvx.lib.lock" would match both.
    std::string failCreateSuffix; // creating a file whose path ends so fails
    bool failChdir = false;       // no directory can be entered
    int spawnError = 0;           // errno of a start that fails; 0: it starts
    int exitCode = 0;
    // Spawn and Wait both go by this flag. It has to stay the same between the two calls, or a
    // made-up process id would be handed to the real Wait.
    bool fakeSpawn = false; // false: the real exgen runs
    std::vector<std::vector<std::string>> runs;
    std::vector<std::string> madeDirs;

    std::error_code OpenFile(const std::string& path, int oflags, mode_t mode, int* fd) override {
        // Without O_CREAT an open passes, so existing files stay readable. The length test comes
        // before the subtraction because sizes are unsigned: a path shorter than the suffix would
        // give a huge start position, and compare would throw.
        if ((oflags & O_CREAT) && !failCreateSuffix.empty() &&
            path.size() >= failCreateSuffix.size() &&
            path.compare(path.size() - failCreateSuffix.size(), std::string::npos,
                         failCreateSuffix) == 0)
            return port::ErrnoCode(EACCES);
        return EnvWrapper::OpenFile(path, oflags, mode, fd);
    }
    std::error_code SetCurrentDirectory(const std::string& dir) override {
        if (failChdir)
            return port::ErrnoCode(EACCES);
        return EnvWrapper::SetCurrentDirectory(dir);
    }
    std::error_code MakeDirectory(const std::string& path, mode_t mode) override {
        // The path is recorded before the attempt, so a directory that already exists or cannot be
        // made is in the list too.
        madeDirs.push_back(path);
        return EnvWrapper::MakeDirectory(path, mode);
    }
    std::error_code Spawn(const std::vector<std::string>& argv, const port::SpawnOptions& options,
                          pid_t* pid) override {
        if (!fakeSpawn)
            return EnvWrapper::Spawn(argv, options, pid);
        // The arguments are recorded before spawnError is looked at, so a start that fails still
        // counts as a run.
        runs.push_back(argv);
        if (spawnError != 0)
            return port::ErrnoCode(spawnError);
        *pid = 4242;
        // The process id given out belongs to no child of the test. It is harmless because Wait,
        // while fakeSpawn is set, ignores it and answers with exitCode at once.
        return {};
    }
    std::error_code Wait(pid_t pid, int* code) override {
        if (!fakeSpawn)
            return EnvWrapper::Wait(pid, code);
        *code = exitCode;
        return {};
    }
};

// The fixture puts the build's exgen in reach, gives the wizard a temporary directory of its own
// and holds one sheet with a shortcut to its summary page. Tests that need several wizard runs
// make further local sheets, so that no run inherits pages from the one before.
class ProjSumTest : public lwz::testing::PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        // exgen of the build, as the host puts its own bin directory first.
        std::string path;
        // Whether PATH was set at all is kept apart from its value, so that TearDown can hand back
        // nullptr for an unset PATH instead of an empty string.
        m_hadPath = port::GetEnv("PATH", &m_savedPath);
        // The build's directory goes first because exgen is looked up on PATH and the first match
        // wins. The colon is added only when something follows it: an empty PATH entry would stand
        // for the current directory.
        path = BuildDir() + "/bin" + (m_hadPath ? ":" + m_savedPath : "");
        ASSERT_FALSE(port::SetEnv("PATH", path.c_str()));
        ASSERT_FALSE(port::SetEnv("TEMP", (m_tmp / "tmp").c_str()));
        fs::create_directories(m_tmp / "tmp");
    }
    void TearDown() override {
        // The environment is put back before the base class tears down, the reverse of the order
        // in SetUp.
        EXPECT_FALSE(port::SetEnv("PATH", m_hadPath ? m_savedPath.c_str() : nullptr));
        EXPECT_FALSE(port::SetEnv("TEMP", nullptr));
        PagesTest::TearDown();
    }

    // Runs the wizard to the summary page, runs `atSummary` there, then
    // finishes it.
    void Finish(
        const std::string& name, const std::string& location, const std::string& answers = "",
        std::function<void()> atSummary = [] {}) {
        // Three parts are queued in the order they must happen: the way to the summary, the check
        // there, then the finish. Nothing runs until DoModal. The answers stand before "finish"
        // because the boxes they are meant for come up while the finish is carried out.
        Script(ToSummary(name, location));
        Then(std::move(atSummary));
        Script(answers + "finish\n");
        // A creation that fails ends with ID_WIZFINISH as well, so this proves that the sheet
        // closed, not that a project was made. Callers read the outcome from the transcript.
        EXPECT_EQ(m_sheet.DoModal(), ID_WIZFINISH);
    }

    // The transcript from the Finish on.
    std::vector<std::string> FinishTranscript() const {
        // The first summary line counts, so a test that runs a second wizard must clear the
        // transcript in between. Without such a line the whole transcript is returned, which makes
        // a failed comparison show how far the wizard came.
        const std::vector<std::string>& all = Transcript();
        auto it = std::find(all.begin(), all.end(), "page 7169 \"New Project Wizard - Summary\"");
        return it == all.end() ? all : std::vector<std::string>(it + 1, all.end());
    }

    CLwzNewProjSheet m_sheet{"Project Wizard", 0};
    // The reference binds to a page inside m_sheet and therefore has to be declared after it,
    // since members are initialised in the order of declaration.
    CLwzProjSumPage& m_summary = m_sheet.m_projSumPage;
    std::string m_savedPath;
    bool m_hadPath = false;
};

} // namespace

// ---- summary and project values ---------------------------------------------

TEST_F(ProjSumTest, SummaryAndProjectValuesAreRecomputedOnEveryVisit) {
    const std::string dir = Work() + "/proj";
    // The mixed-case name shows the conversion to lower case ("MyProj" becomes myproj), and the
    // relative location shows that it is resolved against the working directory.
    Script(ToSummary("MyProj", "proj"));
    // The checks run while the summary page is active, between the two scripts, because the second
    // visit overwrites these same members.
    Then([&] {
        EXPECT_EQ(m_summary.m_strSummary.str(),
                  "Project:\r\n   name: myproj\r\n   location: " + dir +
                      "\r\n\r\nReference libraries: \r\n   connectors\r\n   stdgates\r\n\r\n");
        // Comparing the control with the member shows that the recomputed text was also sent to
        // the window, not just stored.
        EXPECT_EQ(ShownText(m_sheet, 2010), m_summary.m_strSummary.str());
        EXPECT_EQ(m_summary.m_strProjName, "myproj");
        EXPECT_EQ(m_summary.m_strProjDir.str(), dir);
        EXPECT_EQ(m_summary.m_strLibFile.str(), dir + "/tvx.lib");
        EXPECT_EQ(m_summary.m_bLibFileExists, 0);
        EXPECT_EQ(m_summary.m_strLibName, "myproj_lib");
        // The installation's file is named here because the project has no tvx.lib yet. With one
        // present this member is empty, as the next test shows.
        EXPECT_EQ(m_summary.m_strSetupLibFile.str(), BuildDir() + "/share/tvxsetup/tvx.lib");
        EXPECT_EQ(m_summary.m_bNeedWorkLib, 1);
        EXPECT_EQ(m_summary.m_strWorkLibDir.str(), dir + "/worklib");
        EXPECT_EQ(m_summary.m_strTempDir.str(), dir + "/temp");
    });
    // Back to the first page, another name and location, and forth again.
    Script("back\npage 7188\nselect 2022 0\nclick 2026\nback\npage 7168\n"
           "type 60300 \"Other\"\ntype 60301 \"/elsewhere/o\"\nnext\nnext\npage 7169\n");
    // The second visit must show nothing left over from the first: connectors was removed on the
    // libraries page, the name and everything derived from it changed, and an absolute location is
    // taken as it stands.
    Then([&] {
        EXPECT_EQ(m_summary.m_strSummary.str(),
                  "Project:\r\n   name: other\r\n   location: /elsewhere/o\r\n\r\n"
                  "Reference libraries: \r\n   stdgates\r\n\r\n");
        EXPECT_EQ(m_summary.m_strLibName, "other_lib");
        EXPECT_EQ(m_summary.m_strWorkLibDir, "/elsewhere/o/worklib");
    });
    // Leaving with cancel keeps the test free of side effects: computing the values makes no
    // directory, so /elsewhere/o does not have to be writable.
    Script("cancel\n");
    EXPECT_EQ(m_sheet.DoModal(), IDCANCEL);
}

// Where the design library lives: the project's own tvx.lib decides once it
// exists, the installation's before that.
TEST_F(ProjSumTest, TheDesignLibraryIsLookedUpWhereItIsMapped) {
    const std::string proj = Work() + "/proj";
    // The mapping is relative, so the expected directory is the one beside this tvx.lib. The
    // directory designs is not made here: the mapping alone decides that no worklib is needed.
    m_tmp.Write("work/proj/tvx.lib", "DEFINE myproj_lib designs\n");
    // This stand-alone installation maps other_lib and nothing else of interest, which makes it
    // certain where the second lookup got its answer.
    port::testing::TempDir inst;
    std::string instLib =
        inst.Write("share/tvxsetup/tvx.lib", "DEFINE other_lib /srv/libs/other_lib\n");
    inst.Write("share/tvxsetup/projmgr/tvx.cpm", "START_GLOBAL\nEND_GLOBAL\n");
    ASSERT_FALSE(port::SetEnv("VANTREX_INST_DIR", inst.path().c_str()));
    // The reset has to follow the change of VANTREX_INST_DIR, so that setup data cached from
    // another installation is not used for this one.
    SpiResetSetupCaches();

    Script(ToSummary("myproj", "proj"));
    Then([&] {
        EXPECT_EQ(m_summary.m_bLibFileExists, 1);
        // With a mapping file of its own the project no longer consults the installation's, and
        // the member is emptied instead of keeping an unused path.
        EXPECT_EQ(m_summary.m_strSetupLibFile, "");
        EXPECT_EQ(m_summary.m_bNeedWorkLib, 0);
        EXPECT_EQ(m_summary.m_strWorkLibDir.str(), proj + "/designs");
    });
    Script("back\nback\npage 7168\ntype 60300 \"other\"\ntype 60301 \"other\"\nnext\nnext\n"
           "page 7169\n");
    // The directory "other" holds no tvx.lib, so the lookup moves to the installation. Its mapping
    // also makes a worklib unnecessary, although the project has no mapping file: the two flags
    // are independent of each other.
    Then([&] {
        EXPECT_EQ(m_summary.m_bLibFileExists, 0);
        EXPECT_EQ(m_summary.m_strSetupLibFile.str(), instLib);
        EXPECT_EQ(m_summary.m_bNeedWorkLib, 0);
        EXPECT_EQ(m_summary.m_strWorkLibDir, "/srv/libs/other_lib");
    });
    Script("cancel\n");
    EXPECT_EQ(m_sheet.DoModal(), IDCANCEL);
}

TEST_F(ProjSumTest, ANonDMWizardGivesTheNoteRoomToTheSummary) {
    for (int bUsingDM : {0, 1}) {
        SCOPED_TRACE(bUsingDM);
        // Each pass needs a sheet of its own, because the layout is settled once, when the page's
        // window is initialised. A second pass on the same sheet would see the layout of the
        // first.
        CLwzNewProjSheet sheet("Project Wizard", 0);
        Script("page 7168\n");
        Then([&] {
            // The summary's window is made when it is first shown.
            sheet.m_bUsingDM = bUsingDM;
            // The jump leads straight from the name page to the summary. m_bUsingDM must already
            // be set at this point, since this call makes the window that reads it.
            ASSERT_TRUE(sheet.SetActivePage(&sheet.m_projSumPage));
            CWnd* pNote = sheet.GetActivePage()->GetDlgItem(60310);
            CWnd* pSummary = sheet.GetActivePage()->GetDlgItem(2010);
            ASSERT_TRUE(pNote && pSummary);
            CRect rcNote, rcSummary;
            pNote->GetWindowRect(&rcNote);
            pSummary->GetWindowRect(&rcSummary);
            if (bUsingDM) {
                EXPECT_TRUE(pNote->IsWindowVisible());
                // With the note visible the summary starts below it; in the other branch it starts
                // exactly at the note's own top edge.
                EXPECT_GT(rcSummary.top, rcNote.bottom);
            } else {
                EXPECT_FALSE(pNote->IsWindowVisible());
                EXPECT_EQ(rcSummary.top, rcNote.top);
            }
            // The flag goes back to 0 so that the cancel that follows runs as in a plain wizard.
            sheet.m_bUsingDM = 0;
        });
        Script("cancel\n");
        EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    }
}

// ---- the Finish sequence ----------------------------------------------------

TEST_F(ProjSumTest, FinishCreatesTheProjectAndSaysSo) {
    // Two missing parent directories are part of the path, so success also shows that the whole
    // chain is made.
    const std::string dir = Work() + "/a/b/board";
    Finish("board", "a/b/board");
    // The whole list is compared to fix the order of the steps and to show that no extra box
    // appears. Writing reftvx.lib has no progress line, so its success is checked further down
    // through the file itself. No process is faked in this test: the build's exgen runs.
    EXPECT_EQ(FinishTranscript(),
              (std::vector<std::string>{
                  "progress \"Creating project directory.\"",
                  "progress \"Creating tvx.lib.\"",
                  "progress \"Copying library files:: /sch_1/sch_1.1\"",
                  "progress \"Copying library files:: /sym_1/sym_1.1\"",
                  "progress \"Copying library files:: /tvxinfo.tag\"",
                  "progress \"Creating project file.\"",
                  "progress \"Creating configuration file for view cfg_package.\"",
                  "progress \"Creating configuration file for view cfg_verilog.\"",
                  "progress \"Creating configuration file for view cfg_vhdl.\"",
                  "progress \"Creating configuration file for view cfg_pic.\"",
                  "box none ok \"New project creation successful.\\n\" -> ok",
                  "end finish",
              }));
    EXPECT_EQ(m_sheet.m_strProjectFile.str(), dir + "/board.cpm");
    // The project directory stays the working directory.
    std::string cwd;
    ASSERT_FALSE(port::GetCurrentDirectory(&cwd));
    // The later steps use paths relative to the project directory, such as temp/cfg_pic.log, which
    // is why the sequence enters it. Tests that run a second wizard with a relative location must
    // first go back to Work().
    EXPECT_EQ(cwd, dir);
    // Window and log are gone; the (empty) log file stays.
    EXPECT_EQ(LwzGetProgressWindow(), nullptr);
    EXPECT_EQ(LwzGetDmLog(), nullptr);
    EXPECT_TRUE(port::IsRegularFile(LwzDmLogPath().str()));
    EXPECT_EQ(ReadAll(LwzDmLogPath().str()), "");

    // What the library-access service makes of the new project's files.
    qlaHandle h = nullptr;
    // Reading the file through the service checks more than its text would: the relative entry
    // "worklib" has to resolve to the directory beside tvx.lib.
    ASSERT_EQ(qlaInitialize((dir + "/tvx.lib").c_str(), nullptr, &h), 0);
    char buf[4096];
    ASSERT_EQ(qlaGetPath(h, 0, "board_lib", nullptr, nullptr, QLA_MODE_EXISTING, buf, sizeof buf),
              0);
    EXPECT_EQ(std::string(buf), dir + "/worklib");
    qlaReleaseHandle(h);
    ASSERT_EQ(qlaInitialize((dir + "/reftvx.lib").c_str(), nullptr, &h), 0);
    // The design library has to be found from reftvx.lib too, next to the two reference libraries
    // chosen in the wizard.
    for (const char* lib : {"connectors", "stdgates", "board_lib"})
        EXPECT_EQ(qlaGetPath(h, 0, lib, nullptr, nullptr, QLA_MODE_EXISTING, buf, sizeof buf), 0)
            << lib;
    qlaReleaseHandle(h);
    // These files come from the generator itself, so their presence shows that the directories
    // were made, exgen was found on PATH and its arguments were accepted for all four views.
    for (const char* view : {"cfg_package", "cfg_verilog", "cfg_vhdl", "cfg_pic"})
        EXPECT_TRUE(port::IsRegularFile(dir + "/worklib/dummy_root_design/" + view + "/expand.cfg"))
            << view;

    // The project file through the engine: the new directives, and the
    // installation's defaults, which the file itself leaves out.
    CSpiProject project;
    ASSERT_EQ(project.OpenProject(m_sheet.m_strProjectFile), 0);
    // The Global section is selected first, since the directive values read below are those of the
    // selected section.
    ASSERT_EQ(project.SelectProgram("Global"), 0);
    for (auto [directive, value] : {std::pair{"design_name", "dummy_root_design"},
                                    {"design_library", "board_lib"},
                                    {"library", "board_lib"},
                                    {"temp_dir", "temp"},
                                    {"cpm_version", "16.0"}}) {
        CString v;
        EXPECT_EQ(project.GetDirectiveValue(directive, v), 0) << directive;
        EXPECT_EQ(v, value) << directive;
    }
    EXPECT_EQ(ReadAll(dir + "/board.cpm").find("temp_dir"), std::string::npos);
}

// The views come from the settings (the package view from the directive
// spelled view_config_phsycal), while the progress texts keep the default
// names; defaults that give no temp_dir leave it to the project file.
TEST_F(ProjSumTest, ViewsAndTempDirComeFromTheSettings) {
    port::testing::TempDir inst, site;
    inst.Write("share/tvxsetup/projmgr/tvx.cpm", "START_GLOBAL\nEND_GLOBAL\n");
    // Both spellings of the package directive are given with different values, so reading the
    // wrong one would show up as 'wrong'. The verilog and vhdl views are left out to show their
    // defaults, and the capital in 'Pic2' separates the argument, which keeps it, from the
    // directory name, which does not.
    site.Write("tvxsetup/projmgr/site.cpm",
               "START_GLOBAL\nview_schematic 'schem'\nview_config_phsycal 'pkg'\n"
               "view_config_physical 'wrong'\nview_config_pic 'Pic2'\nEND_GLOBAL\n");
    ASSERT_FALSE(port::SetEnv("VANTREX_INST_DIR", inst.path().c_str()));
    ASSERT_FALSE(port::SetEnv("TVX_SITE", site.path().c_str()));
    SpiResetSetupCaches();
    FakeEnv env;
    // What matters here is what exgen would be asked to do, so no process is started and the views
    // need not exist.
    env.fakeSpawn = true;
    {
        port::ScopedEnv scoped(&env);
        Finish("board", "board");
    }
    const std::vector<std::string> transcript = FinishTranscript();
    for (const char* view : {"cfg_package", "cfg_verilog", "cfg_vhdl", "cfg_pic"})
        EXPECT_NE(std::find(transcript.begin(), transcript.end(),
                            std::string("progress \"Creating configuration file for view ") + view +
                                ".\""),
                  transcript.end())
            << view;
    // The count is asserted, not just expected, because the loop below indexes runs by position.
    ASSERT_EQ(env.runs.size(), 4u);
    const char* views[] = {"pkg", "cfg_verilog", "cfg_vhdl", "Pic2"};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(views[i]);
        const std::vector<std::string>& argv = env.runs[i];
        // The program name and seven pairs of option and value make 15 words, so the values sit at
        // the even positions: 6 for -config, 8 for -design, 14 for -logfile.
        ASSERT_EQ(argv.size(), 15u);
        EXPECT_EQ(argv[6], views[i]); // -config
        EXPECT_EQ(argv[8], "schem");  // -design
        EXPECT_EQ(argv[14], std::string("temp/") + views[i] + ".log");
        // On disk the view's directory is in lower case: the view Pic2 is passed to exgen as
        // written but gets the directory pic2.
        EXPECT_TRUE(port::IsDirectory(Work() + "/board/worklib/dummy_root_design/" +
                                      CString(views[i]).MakeLower().GetString()));
    }
    const std::string text = ReadAll(Work() + "/board/board.cpm");
    EXPECT_NE(text.find("library 'board_lib'\ntemp_dir 'temp'\ncpm_version '16.0'\nEND_GLOBAL"),
              std::string::npos)
        << text;
    EXPECT_TRUE(port::IsDirectory(Work() + "/board/temp"));
}

// Each failing step shows its own error, then the final message names what
// failed; the sheet still closes with Finish.
TEST_F(ProjSumTest, AFailingStepEndsTheSequenceWithItsFailureText) {
    struct Case {
        const char* failCreate; // suffix of the file that cannot be created
        const char* stepError;  // start of the step's own message
        const char* final;
        // Progress lines up to and including that of the failing step: 1 for the directory, 2 with
        // tvx.lib, 5 with the three copied origin files, 6 with the project file. A failure in
        // reftvx.lib also gives 5, as that step shows no line.
        std::size_t progressLines;
        bool failChdir = false;
    } cases[] = {
        // A project directory that exists but cannot be entered counts as
        // not made: every later step works relative to it.
        {"", "box none ok \"Error: Failed to create directory \\\"@DIR@\\\"\" -> ok",
         "box error ok \"New project creation failed.\\nCreation of project directory failed\" "
         "-> ok",
         1, true},
        // The mapping files are saved through their lock files, and a
        // reference mapping file that cannot be written fails the creation.
        {"/tvx.lib.lock", "box none ok \"Error: Failed to create \\\"@DIR@/tvx.lib\\\", ",
         "box error ok \"New project creation failed.\\nCreation of tvx.lib file failed\" -> ok",
         2},
        {"/reftvx.lib.lock", "box none ok \"Error: Failed to create \\\"@DIR@/reftvx.lib\\\", ",
         "box error ok \"New project creation failed.\\nCreation of reftvx.lib file failed\" "
         "-> ok",
         5},
        {"/proj.cpm.lock",
         "box error ok \"SPI_ERROR: Failed to create project file \\\"@DIR@/proj.cpm\\\". ",
         "box error ok \"New project creation failed.\\n\" -> ok", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failChdir ? "chdir" : c.failCreate);
        // A fresh directory for each case keeps files written before one failure from being found,
        // and kept, by the next.
        port::testing::TempDir where;
        const std::string dir = where / "proj";
        FakeEnv env;
        env.failCreateSuffix = c.failCreate;
        env.failChdir = c.failChdir;
        // The faults are in force from here to the end of the pass, which is why the clean-up
        // below has to go around them.
        port::ScopedEnv scoped(&env);
        m_user.ClearTranscript();
        CLwzNewProjSheet sheet("Project Wizard", 0);
        Script(ToSummary("proj", dir) + "finish\n");
        EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);

        std::vector<std::string> lines = Transcript();
        // The least a run can show is three page lines, the progress lines, the step's own error,
        // the final message and "end finish". The check keeps the positions used below inside the
        // list.
        ASSERT_GE(lines.size(), 3 + c.progressLines + 3);
        std::string stepError = c.stepError;
        // Every case's text has to contain the placeholder once: it is replaced at the position
        // find returns, over its five characters.
        stepError.replace(stepError.find("@DIR@"), 5, dir);
        const std::string& shown = lines[3 + c.progressLines];
        // Just the beginning is compared, because some step messages go on with a reason that the
        // table does not spell out. For tvx.lib the error stands at position 3 + 2 = 5, after
        // three page and two progress lines.
        EXPECT_EQ(shown.compare(0, stepError.size(), stepError), 0) << shown;
        EXPECT_EQ(lines[lines.size() - 2], c.final);
        EXPECT_EQ(lines.back(), "end finish");
        // Window and log must be closed on the failing paths too, or the next run would find them
        // still open.
        EXPECT_EQ(LwzGetProgressWindow(), nullptr);
        EXPECT_EQ(LwzGetDmLog(), nullptr);
        // Past the fault-injecting Env, which may refuse every chdir.
        EXPECT_FALSE(port::Env::Default()->SetCurrentDirectory(Work()));
    }
}

TEST_F(ProjSumTest, ExistingMappingFilesAreKeptAndTheProjectFileIsWrittenAnew) {
    // p_lib is mapped to lib rather than worklib, so the origin cell has to follow the mapping and
    // a worklib directory would be a mistake.
    m_tmp.Write("work/p/tvx.lib", "DEFINE p_lib lib\n");
    m_tmp.Write("work/p/reftvx.lib", "# mine\n");
    m_tmp.Write("work/p/p.cpm", "START_GLOBAL\nlibrary 'old'\nEND_GLOBAL\n");
    fs::create_directories(m_tmp / "work/p/lib");
    // This is queued ahead of Finish, not passed as its answers, because the question comes on the
    // way to the summary and not during the finish.
    Script("answer yes\n"); // to replacing p.cpm, asked at Next on the name page
    Finish("p", "p");
    EXPECT_EQ(ReadAll(m_tmp / "work/p/tvx.lib"), "DEFINE p_lib lib\n");
    EXPECT_EQ(ReadAll(m_tmp / "work/p/reftvx.lib"), "# mine\n");
    EXPECT_EQ(ReadAll(m_tmp / "work/p/p.cpm").find("'old'"), std::string::npos);
    // The existing mapping makes m_bNeedWorkLib 0, so no second design directory appears beside
    // the mapped one, and the copied cell ends up in lib.
    EXPECT_FALSE(port::FileExists(m_tmp / "work/p/worklib"));
    EXPECT_TRUE(port::IsDirectory(m_tmp / "work/p/lib/origin"));
    // The last entry is "end finish", so the final message is the one before it.
    EXPECT_EQ(Transcript().end()[-2], "box none ok \"New project creation successful.\\n\" -> ok");
}

// A disk that fills while a mapping file is written: the file stays as it
// was (here: absent), so that the next creation into the directory writes
// it whole and the design library is mapped.
TEST_F(ProjSumTest, AMappingFileWriteThatFailsLeavesNoPartialFile) {
    class FullDiskEnv : public port::EnvWrapper {
    public:
        FullDiskEnv() : EnvWrapper(port::Env::Default()) {}
        std::string full; // writes to files whose path ends so fail
        // Writes are given a descriptor and no path, so the descriptors of the chosen files are
        // remembered when they are opened.
        std::set<int> fds;
        std::error_code OpenFile(const std::string& path, int oflags, mode_t mode,
                                 int* fd) override {
            std::error_code ec = EnvWrapper::OpenFile(path, oflags, mode, fd);
            // The open itself succeeds, as on a full disk, and the failure comes with the first
            // write. The test for an empty suffix is needed because every path ends with the empty
            // string.
            if (!ec && !full.empty() && path.ends_with(full))
                fds.insert(*fd);
            return ec;
        }
        std::error_code WriteFile(int fd, const void* buf, std::size_t n) override {
            if (fds.contains(fd))
                return port::ErrnoCode(ENOSPC);
            return EnvWrapper::WriteFile(fd, buf, n);
        }
        std::error_code CloseFile(int fd) override {
            // The number is forgotten before the close, since the system may give it to the next
            // file opened, whose writes would then fail as well.
            fds.erase(fd);
            return EnvWrapper::CloseFile(fd);
        }
    };
    for (const char* file : {"tvx.lib", "reftvx.lib"}) {
        SCOPED_TRACE(file);
        port::testing::TempDir where;
        const std::string dir = where / "proj";
        {
            FullDiskEnv env;
            // The lock file is the one that fills up, because the new text is written there and
            // takes the place of the real file afterwards.
            env.full = std::string("/") + file + ".lock";
            port::ScopedEnv scoped(&env);
            m_user.ClearTranscript();
            CLwzNewProjSheet sheet("Project Wizard", 0);
            Script(ToSummary("proj", dir) + "finish\n");
            EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
            // Searching backwards from position 0 can match at the very start and nowhere else, so
            // this tests for a prefix.
            EXPECT_EQ(
                Transcript().end()[-2].rfind("box error ok \"New project creation failed.", 0), 0u)
                << Transcript().end()[-2];
        }
        // Neither the target nor its lock file may remain: a partial mapping file would count as
        // existing and be kept by the next creation.
        EXPECT_FALSE(port::FileExists(dir + "/" + file));
        EXPECT_FALSE(port::FileExists(dir + "/" + file + ".lock"));
        (void)port::SetCurrentDirectory(Work());

        m_user.ClearTranscript();
        // The second run uses the same directory without the fault. In the reftvx.lib pass it
        // finds the tvx.lib that the first run had already completed and keeps it, so the content
        // expected below is the same in both passes.
        CLwzNewProjSheet sheet("Project Wizard", 0);
        Script(ToSummary("proj", dir) + "finish\n");
        EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
        EXPECT_EQ(Transcript().end()[-2],
                  "box none ok \"New project creation successful.\\n\" -> ok");
        EXPECT_EQ(ReadAll(dir + "/tvx.lib"), "DEFINE proj_lib worklib\n");
        (void)port::SetCurrentDirectory(Work());
    }
}

// Every mapping line goes through the one writer: a design library whose
// name would start a comment is quoted, and a library whose path cannot be written
// readably stops the creation before anything is made.
TEST_F(ProjSumTest, MappingLinesAreWrittenReadablyOrRefusedFirst) {
    // The name gives the library #board_lib. Unquoted, the # would turn the rest of the line into
    // a comment and the library would stay unmapped.
    Finish("#Board", "b");
    EXPECT_EQ(ReadAll(Work() + "/b/tvx.lib"), "DEFINE \"#board_lib\" worklib\n");
    EXPECT_EQ(Transcript().end()[-2], "box none ok \"New project creation successful.\\n\" -> ok");
    (void)port::SetCurrentDirectory(Work());

    // FinishTranscript starts at the first summary line it finds, so without this it would return
    // the successful run above.
    m_user.ClearTranscript();
    CLwzNewProjSheet sheet("Project Wizard", 0);
    Script(ToSummary("proj", "p"));
    Then([&] {
        CListBox& libs = sheet.m_libsPage.m_listLibs;
        // The returned index is used for the item data, because a sorted list box need not put the
        // new entry last. The path holds both a blank and a double quote, a combination that the
        // mapping file has no spelling for.
        int i = libs.AddString("odd");
        libs.SetItemData(i, reinterpret_cast<DWORD_PTR>(LwzKeepLibraryPath("/libs/a \"b")));
    });
    Script("finish\n");
    EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
    // The progress line for the directory appears although nothing is made: the mapping lines are
    // composed after that text is shown but before the first directory. That is also why the
    // refusal of reftvx.lib comes without a line for tvx.lib.
    EXPECT_EQ(FinishTranscript(),
              (std::vector<std::string>{
                  "progress \"Creating project directory.\"",
                  "box error ok \"Error: \\\"a \\\"b\\\" cannot be written to a library "
                  "mapping file: a double quote cannot stand at its start or together with a "
                  "blank or a tab.\" -> ok",
                  "box error ok \"New project creation failed.\\nCreation of reftvx.lib file "
                  "failed\" -> ok",
                  "end finish",
              }));
    EXPECT_FALSE(port::FileExists(Work() + "/p"));
}

// A data-managed project's reference mapping file only includes its tvx.lib.
TEST_F(ProjSumTest, ADMProjectsRefTvxLibIncludesItsTvxLib) {
    const std::string dir = m_tmp / "dm/ref";
    Script(ToSummary("p", "p"));
    Then([&] {
        // The flag and the directory are set after the page computed its values, since another
        // visit would overwrite m_strProjDir. WriteRefLibFile is then called by itself, so it
        // composes its own text, and none of the other DM steps run.
        m_sheet.m_bUsingDM = 1;
        m_summary.m_strProjDir = dir.c_str();
        fs::create_directories(dir);
        EXPECT_EQ(m_summary.WriteRefLibFile(), 1);
        m_sheet.m_bUsingDM = 0;
    });
    Script("cancel\n");
    EXPECT_EQ(m_sheet.DoModal(), IDCANCEL);
    // The include names tvx.lib by its absolute path, and no library of the wizard's list is
    // repeated in the file.
    EXPECT_EQ(ReadAll(dir + "/reftvx.lib"), "INCLUDE " + dir + "/tvx.lib\n");
}

// ---- expand configuration ---------------------------------------------------

TEST(ExpandConfiguration, ExpansionTypeLibraryListAndLogFile) {
    // The last two rows are the edge cases: a directive without an underscore falls back to
    // pcb_physical, while one that ends in an underscore has an empty last word and gives just
    // "pcb_".
    struct {
        const char* directive;
        const char* type;
    } types[] = {
        {"view_config_pcb_physical", "pcb_physical"},
        {"view_config_pcb_vhdl", "pcb_vhdl"},
        {"viewconfig", "pcb_physical"},
        {"trailing_", "pcb_"},
    };
    for (const auto& t : types)
        EXPECT_EQ(LwzExpansionType(t.directive), t.type) << t.directive;

    port::ui::HeadlessBackend user;
    // Creating the controls needs a backend. The one in place before is kept and set again at the
    // end, because the setting outlives this test.
    port::ui::Backend* previous = AfxSetBackend(&user);
    CWnd parent;
    ASSERT_TRUE(parent.Create(nullptr, "p", 0, CRect(0, 0, 10, 10), nullptr, 0));
    CComboBox combo;
    ASSERT_TRUE(combo.Create(CBS_DROPDOWNLIST | WS_CHILD, CRect(0, 0, 0, 0), &parent, 0));
    // An empty box gives an empty string, with no separator and no blank item.
    EXPECT_EQ(LwzExpandLibraryList(combo), "");
    for (const char* lib : {"lib1", "lib2", "lib3"})
        combo.AddString(lib);
    EXPECT_EQ(LwzExpandLibraryList(combo), "lib1, lib2, lib3");
    // Names that are no plain Verilog identifiers are escaped; names Verilog
    // cannot hold at all go as they are, and exgen reads them as such.
    combo.ResetContent();
    for (const char* lib : {"9lib", "my lib", "\u00fcber", "ok"})
        combo.AddString(lib);
    // In Verilog an escaped name starts with a backslash and lasts until the next blank, so the
    // blank before the first comma belongs to the name \9lib and must not be trimmed.
    EXPECT_EQ(LwzExpandLibraryList(combo), "\\9lib , my lib, \u00fcber, ok");
    AfxSetBackend(previous);

    EXPECT_EQ(LwzExpandLogFile("cfg_pic"), "temp/cfg_pic.log");
}

TEST(ExpandConfiguration, CommandLineAndArgumentVectorCarryTheSameValues) {
    const CString args[] = {"\"lib1, lib2\"",        "pcb_vhdl", "\"board_lib\"",
                            "\"dummy_root_design\"", "sch_1",    "cfg_vhdl",
                            "temp/cfg_vhdl.log"};
    // One helper passes the same seven values to both functions, so the shown text and the words
    // that are run cannot be checked against different input.
    auto call = [&](auto fn) {
        return fn(args[0], args[1], args[2], args[3], args[4], args[5], args[6]);
    };
    // The options come in a different order from the parameters: the library list is the first
    // parameter but the sixth option.
    EXPECT_EQ(call(LwzExpandCommandLine),
              "exgen -lib \"board_lib\" -cell \"dummy_root_design\" -config cfg_vhdl -design sch_1 "
              "-exptype pcb_vhdl -liblist \"lib1, lib2\" -logfile temp/cfg_vhdl.log");
    // Values in quotes lose them and stay one word each, so "lib1, lib2" is a single argument
    // despite its blank.
    EXPECT_EQ(
        call(LwzExpandArguments),
        (std::vector<std::string>{"exgen", "-lib", "board_lib", "-cell", "dummy_root_design",
                                  "-config", "cfg_vhdl", "-design", "sch_1", "-exptype", "pcb_vhdl",
                                  "-liblist", "lib1, lib2", "-logfile", "temp/cfg_vhdl.log"}));
    // An empty list is still one (empty) argument.
    const CString empty = "\"\"";
    // Position 12 holds the value of -liblist. If the empty word were dropped, "-logfile" would
    // move there and exgen would take it for the list.
    EXPECT_EQ(LwzExpandArguments(empty, args[1], args[2], args[3], args[4], args[5], args[6])[12],
              "");
}

// The fixture calls the static function without any wizard, with two libraries in a real combo box
// and a faked exgen, so the directories, the arguments and the messages can each be checked alone.
class CreateExpandCfgFileTest : public lwz::testing::WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        m_env.fakeSpawn = true;
        ASSERT_TRUE(m_parent.Create(nullptr, "p", 0, CRect(0, 0, 10, 10), nullptr, 0));
        ASSERT_TRUE(m_combo.Create(CBS_DROPDOWNLIST | WS_CHILD, CRect(0, 0, 0, 0), &m_parent, 0));
        m_combo.AddString("board_lib");
        m_combo.AddString("stdgates");
    }
    void Create(const std::string& libFile) {
        // The faked environment is in force during the call alone, so madeDirs and runs hold what
        // the function did and nothing from the test's own preparations.
        port::ScopedEnv scoped(&m_env);
        CLwzProjSumPage::LwzCreateExpandCfgFile(m_combo, "view_config_pcb_vhdl", libFile.c_str(),
                                                "board_lib", "dummy_root_design", "sch_1",
                                                "cfg_vhdl");
    }
    // The arguments expected from every successful or failing start in these tests: the type comes
    // from the directive's last word, the list from the two items in the box, and the log name
    // from the view.
    const std::vector<std::string> kArgs = {"exgen",
                                            "-lib",
                                            "board_lib",
                                            "-cell",
                                            "dummy_root_design",
                                            "-config",
                                            "cfg_vhdl",
                                            "-design",
                                            "sch_1",
                                            "-exptype",
                                            "pcb_vhdl",
                                            "-liblist",
                                            "board_lib, stdgates",
                                            "-logfile",
                                            "temp/cfg_vhdl.log"};

    port::testing::TempDir m_tmp;
    FakeEnv m_env;
    CWnd m_parent;
    CComboBox m_combo;
};

TEST_F(CreateExpandCfgFileTest, MakesTheViewDirectoriesInTheDesignLibraryThenRunsExgen) {
    std::string libFile = m_tmp.Write("tvx.lib", "DEFINE board_lib lib\n");
    // The library directory exists beforehand, so the two directories made are the design's and,
    // inside it, the view's. The parent must come first, since each call makes a single level.
    fs::create_directories(m_tmp / "lib");
    Create(libFile);
    EXPECT_EQ(m_env.madeDirs, (std::vector<std::string>{m_tmp / "lib/dummy_root_design",
                                                        m_tmp / "lib/dummy_root_design/cfg_vhdl"}));
    EXPECT_TRUE(port::IsDirectory(m_tmp / "lib/dummy_root_design/cfg_vhdl"));
    ASSERT_EQ(m_env.runs.size(), 1u);
    EXPECT_EQ(m_env.runs[0], kArgs);
    EXPECT_TRUE(Transcript().empty()); // exit code 0: nothing to tell
}

// Unlike a lookup at the root of the file system, a library that cannot be
// looked up gets no directories; the generator runs all the same.
TEST_F(CreateExpandCfgFileTest, ALibraryThatCannotBeLookedUpGetsNoDirectories) {
    Create(m_tmp / "missing/tvx.lib");
    // The failed lookup leaves no base path. Joining the design name to an empty one would have
    // aimed at the root of the file system.
    EXPECT_TRUE(m_env.madeDirs.empty());
    ASSERT_EQ(m_env.runs.size(), 1u);
    EXPECT_EQ(m_env.runs[0], kArgs);
}

TEST_F(CreateExpandCfgFileTest, AFailingGeneratorOffersItsLog) {
    std::string cwd;
    ASSERT_FALSE(port::GetCurrentDirectory(&cwd));
    // The log's name is relative, so the working directory has to be the one that contains temp
    // for the viewer to find it.
    ASSERT_FALSE(port::SetCurrentDirectory(m_tmp.path()));
    m_tmp.Write("temp/cfg_vhdl.log", "exgen: failed\n");
    m_env.exitCode = 1;
    Script("answer yes\n");
    Create(m_tmp / "missing/tvx.lib");
    // A code other than 1 is treated the same way: whatever is not 0 leads to the question about
    // the log.
    m_env.exitCode = 130; // killed by a signal
    Script("answer no\n");
    Create(m_tmp / "missing/tvx.lib");
    // A log the generator never wrote cannot be shown; the user is told so.
    fs::remove(m_tmp / "temp/cfg_vhdl.log");
    Script("answer yes\n");
    Create(m_tmp / "missing/tvx.lib");
    // The old working directory is restored before the checks and before the fixture's temporary
    // directory goes away, so later tests do not start in a removed directory.
    ASSERT_FALSE(port::SetCurrentDirectory(cwd));
    const std::string box = "box error yesno \"Error: exgen failed on creating expand.cfg file for "
                            "cfg_vhdl.\\nDo you want to read log file?\" -> ";
    // Three runs give three questions. The first "yes" opens the log, the "no" adds nothing, and
    // the second "yes" meets the removed file. The reason is taken from strerror because its
    // wording depends on the system.
    EXPECT_EQ(Transcript(), (std::vector<std::string>{
                                box + "yes", "view \"temp/cfg_vhdl.log\"", box + "no", box + "yes",
                                "box error ok \"Cannot show \\\"temp/cfg_vhdl.log\\\": " +
                                    std::string(std::strerror(ENOENT)) + "\" -> ok"}));
}

TEST_F(CreateExpandCfgFileTest, AGeneratorThatCannotStartIsReportedWithTheSystemsReason) {
    // A start that fails has no exit code and no log, so a single message is expected and no
    // question about reading the log.
    m_env.spawnError = ENOENT;
    Create(m_tmp / "missing/tvx.lib");
    // The command is shown with its inner quotes, unlike the argument vector, so that the user
    // could type it into a shell. The system's reason follows on a line of its own.
    EXPECT_EQ(Transcript(),
              std::vector<std::string>{
                  "box none ok \"Error: Failed to invoke \\\"exgen -lib \\\"board_lib\\\" -cell "
                  "\\\"dummy_root_design\\\" -config cfg_vhdl -design sch_1 -exptype pcb_vhdl "
                  "-liblist \\\"board_lib, stdgates\\\" -logfile temp/cfg_vhdl.log\\\" as a child "
                  "process.\\n" +
                  std::string(std::strerror(ENOENT)) + "\" -> ok"});
}
