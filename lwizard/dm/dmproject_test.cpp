// Project check-in and check-out against the stand-in library: the items
// and their order, what the work area gets, the message boxes, and the
// current directory.
#include "lwizard/dm/dm_testing.h"
#include "lwizard/dm/dmlog.h"
#include "lwizard/dm/dmproject.h"
#include "lwizard/spi/spimsg.h"
#include "port/os.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using lwz::testing::DmTest;
using port::testing::ReadAll;

// Both '/' and '\\' separate, and whichever comes last decides: "/ref/sub\\proj.cpm" splits at the
// backslash, while "/ref\\sub/proj.cpm" splits at the slash and keeps the backslash in its
// directory. The separator belongs to neither half, so "/proj.cpm" gives the same empty directory
// as a bare name.
TEST(DmPaths, SplitAtTheLastSeparator) {
    struct Case {
        const char *path, *name, *dir;
    } cases[] = {
        {"D:\\ref\\proj.cpm", "proj.cpm", "D:\\ref"},
        {"/ref/sub\\proj.cpm", "proj.cpm", "/ref/sub"},
        {"/ref\\sub/proj.cpm", "proj.cpm", "/ref\\sub"},
        {"proj.cpm", "proj.cpm", ""},
        {"/proj.cpm", "proj.cpm", ""},
        {"/ref/", "", "/ref"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathFileName(c.path).str(), c.name) << c.path;
        EXPECT_EQ(PathDirectory(c.path).str(), c.dir) << c.path;
    }
    // The join adds a "/" whatever the work area ends with, so "/w/" yields "/w//proj.cpm"; of the
    // first path only the file name is used.
    EXPECT_EQ(WorkAreaProjectFile("D:\\ref\\proj.cpm", "D:\\work").str(), "D:\\work/proj.cpm");
    EXPECT_EQ(WorkAreaProjectFile("proj.cpm", "/w/").str(), "/w//proj.cpm");
}

// Fails changing into one directory.
class RefusingChdir : public port::EnvWrapper {
public:
    explicit RefusingChdir(const std::string& dir)
        : port::EnvWrapper(port::Env::Default()), m_dir(dir) {}
    // The match is on the exact text, so the directory must be spelled as the caller passes it.
    // Everything else goes to the real environment: with Work() as the refused directory, entering
    // the project still succeeds and only the way back fails.
    std::error_code SetCurrentDirectory(const std::string& dir) override {
        if (dir == m_dir)
            return port::ErrnoCode(EACCES);
        return target()->SetCurrentDirectory(dir);
    }

private:
    std::string m_dir;
};

// Each test starts from a small reference project, an empty work area "wa", an open message log
// and an emptied call record.
class DmProject : public DmTest {
protected:
    void SetUp() override {
        DmTest::SetUp();
        m_ref = m_tmp / "ref/proj";
        m_project = m_tmp.Write("ref/proj/proj.cpm", "START_GLOBAL\n"
                                                     "design_library mylib\n"
                                                     "temp_dir tmp_area\n"
                                                     "END_GLOBAL\n");
        // The path of lib1 is relative to this file: two levels up from ref/proj, then libs/lib1.
        // That directory does not exist yet; a test that needs it writes files there.
        m_tmp.Write("ref/proj/tvx.lib", "DEFINE mylib mylib_dir\nDEFINE lib1 ../../libs/lib1\n");
        m_tmp.Write("ref/proj/reftvx.lib", "INCLUDE " + m_ref + "/tvx.lib\n");
        m_tmp.Write("ref/proj/mylib_dir/origin/a.sch", "");
        std::filesystem::create_directories(m_tmp / "wa");
        std::filesystem::create_directories(m_tmp / "temp");
        // When the original directory cannot be re-entered, check-in ends up in $TEMP, so it has
        // to be a directory of the test's own.
        Env("TEMP", m_tmp / "temp");
        // The layer's lines go to the DM message log, as in a Finish sequence.
        ASSERT_TRUE(LwzOpenDmLog(CString(m_tmp / "dm.log")));
        (void)Calls();
    }
    void TearDown() override {
        // A test may have closed the log already to read it, so this close can be the second one.
        LwzCloseDmLog();
        DmTest::TearDown();
    }
    std::string Cwd() {
        std::string cwd;
        // The call returns an error code, which tests true on failure.
        EXPECT_FALSE(port::GetCurrentDirectory(&cwd));
        return cwd;
    }
    // The calls of a check-in of these files: from DmInitialize to the end.
    Lines CheckInCalls(const Lines& files) {
        Lines calls = {"gdmSetTvxlibFile \"" + m_ref + "/tvx.lib\"", "gdmSetStatusHandler 0"};
        std::string list;
        for (const std::string& f : files) {
            calls.push_back("gdmCreateSpec null null null \"" + f + "\" 0");
            // The first item handle is itself the list, so gdmListSpec is expected from the second
            // file on. After the first push the size is 3 (two opening calls and one item) and
            // nothing is added; after the second it is 4, and the append follows.
            if (calls.size() > 3)
                calls.push_back("gdmListSpec");
            // Each file has to be present and writable when gdmCi receives it.
            list += (list.empty() ? "" : ", ") + f + ":rw";
        }
        calls.push_back("gdmCi [" + list + "] \"Checked In by " + Login() + "\" 1 0");
        calls.push_back("gdmFreeSpec");
        return calls;
    }

    std::string m_ref;     // the reference area, the project's directory
    std::string m_project; // its project file
};

TEST_F(DmProject, ANewProjectWithoutLibrariesChecksInItsThreeFiles) {
    EXPECT_EQ(CheckInProject(m_project, FALSE), 1);
    // The a.sch under mylib_dir stays out: the project file names mylib as its design library but
    // has no "library" line.
    EXPECT_EQ(Calls(), CheckInCalls({m_ref + "/tvx.lib", m_ref + "/reftvx.lib", m_project}));
    EXPECT_EQ(Cwd(), Work());
    EXPECT_TRUE(Transcript().empty());
    // Closing first makes sure the file holds everything that was logged.
    LwzCloseDmLog();
    EXPECT_EQ(ReadAll(m_tmp / "dm.log"), "\nPerforming check in operation...\n\n"
                                         "The 'check in' operation was successful\n\n");
}

TEST_F(DmProject, ANewProjectChecksInTheFilesOfEveryLibraryItFinds) {
    // No DEFINE exists for nolib; check-in passes over it without a box and still succeeds.
    m_tmp.Write("ref/proj/proj.cpm", "START_GLOBAL\nlibrary nolib lib1\nEND_GLOBAL\n");
    m_tmp.Write("libs/lib1/b.txt", "");
    m_tmp.Write("libs/lib1/A/x.sch", "");
    m_tmp.Write("libs/lib1/VRCSROOT", "");
    CString dir;
    ASSERT_TRUE(GetLibraryDirectory("lib1", CString(m_ref + "/tvx.lib"), dir));
    // The relative path comes back resolved against the mapping file's directory, with no ".."
    // left in it.
    EXPECT_EQ(dir.str(), m_tmp / "libs/lib1");
    EXPECT_FALSE(GetLibraryDirectory("nolib", CString(m_ref + "/tvx.lib"), dir));
    EXPECT_FALSE(GetLibraryDirectory("lib1", CString(m_tmp / "none.lib"), dir));

    EXPECT_EQ(CheckInProject(m_project, FALSE), 1);
    // Library files precede the project's own three, and A/x.sch precedes b.txt although it was
    // written later. The VRCSROOT marker is left out.
    EXPECT_EQ(Calls(), CheckInCalls({m_tmp / "libs/lib1/A/x.sch", m_tmp / "libs/lib1/b.txt",
                                     m_ref + "/tvx.lib", m_ref + "/reftvx.lib", m_project}));
}

TEST_F(DmProject, AConvertedAreaChecksInItsWholeTreeButTheVaultMarkers) {
    m_tmp.Write("ref/proj/VRCSROOT", "");
    // A marker is recognized in any letter case and below the top directory too.
    m_tmp.Write("ref/proj/sub/vrcsroot", "");
    m_tmp.Write("ref/proj/sub/f.txt", "");
    EXPECT_EQ(CheckInProject(m_project, TRUE), 1);
    // The tree is listed in name order with directories and files mixed, so tvx.lib comes last
    // here instead of leading the three project files.
    EXPECT_EQ(Calls(),
              CheckInCalls({m_ref + "/mylib_dir/origin/a.sch", m_project, m_ref + "/reftvx.lib",
                            m_ref + "/sub/f.txt", m_ref + "/tvx.lib"}));
}

TEST_F(DmProject, CheckInFailuresAreShownAndTheDirectoryIsRestored) {
    Env("GDM_STANDIN_RESULT_gdmCi", "1");
    EXPECT_EQ(CheckInProject(m_project, FALSE), 0);
    EXPECT_EQ(Cwd(), Work());
    // The forced result must go, or the next case would fail in gdmCi and not on the way back.
    Env("GDM_STANDIN_RESULT_gdmCi", std::nullopt);

    {
        RefusingChdir env(Work());
        port::ScopedEnv scoped(&env);
        // The check-in itself succeeds here; failing to return is enough for a result of 0.
        EXPECT_EQ(CheckInProject(m_project, FALSE), 0);
    }
    // The system reports the current directory with symbolic links resolved, so the expected path
    // is resolved as well.
    EXPECT_EQ(Cwd(), std::filesystem::canonical(m_tmp / "temp").string());

    // A current directory that is gone cannot be saved.
    std::filesystem::create_directories(m_tmp / "gone");
    ASSERT_FALSE(port::SetCurrentDirectory(m_tmp / "gone"));
    std::filesystem::remove(m_tmp / "gone");
    (void)Calls();
    EXPECT_EQ(CheckInProject(m_project, FALSE), 0);
    // The current directory is saved before the library is called at all.
    EXPECT_TRUE(Calls().empty());

    EXPECT_EQ(Transcript(),
              (Lines{Box("error", "Checkin of project: " + m_project + " reported failures.\n"),
                     Box("error", "Error: Could not change directory back to original project."),
                     Box("error", "Fatal error: Could not get current directory. Check-in "
                                  "aborted.")}));
}

TEST_F(DmProject, CheckOutFillsTheWorkArea) {
    const std::string wa = m_tmp / "wa";
    m_tmp.Write("wa/proj.cpm", "");
    EXPECT_EQ(CheckOutProject(m_project, wa), 1);
    // Two contexts run in turn. The first uses the reference mapping file and fetches the project
    // files, named without a directory because the work area is current. The second uses the work
    // area's own tvx.lib, which must therefore be written in between, and fetches the origin of
    // mylib.
    EXPECT_EQ(Calls(), (Lines{
                           "gdmSetTvxlibFile \"" + m_ref + "/tvx.lib\"",
                           "gdmSetStatusHandler 0",
                           "gdmCreateSpec null null null \"proj.cpm\" 0",
                           "gdmCreateSpec null null null \"reftvx.lib\" 0",
                           "gdmListSpec",
                           "gdmUpdate [proj.cpm:ro, reftvx.lib:missing] 0 0 1 0",
                           "gdmFreeSpec",
                           "gdmSetTvxlibFile \"" + wa + "/tvx.lib\"",
                           "gdmSetStatusHandler 0",
                           "gdmCreateSpec \"mylib\" \"origin\" null null 0",
                           "gdmUpdate [mylib/origin] 0 0 1 0",
                           "gdmFreeSpec",
                       }));
    // Only the design library is carried over; the reference file's lib1 is not.
    EXPECT_EQ(ReadAll(wa + "/tvx.lib"), "DEFINE mylib mylib_dir\n");
    EXPECT_TRUE(std::filesystem::is_directory(wa + "/mylib_dir"));
    EXPECT_TRUE(std::filesystem::is_directory(wa + "/tmp_area"));
    // The same file was recorded as "ro" at gdmUpdate, so it has to be made writable afterwards.
    EXPECT_EQ(Perm(wa + "/proj.cpm"), "rw");
    EXPECT_EQ(Cwd(), Work());
    EXPECT_TRUE(Transcript().empty());
}

TEST_F(DmProject, AProjectWithoutDesignLibraryStillGetsAWorkAreaTvxLib) {
    m_tmp.Write("ref/proj/proj.cpm", "START_GLOBAL\nEND_GLOBAL\n");
    EXPECT_EQ(CheckOutProject(m_project, m_tmp / "wa"), 1);
    // Name and directory are both empty, which leaves just the blanks around them.
    EXPECT_EQ(ReadAll(m_tmp / "wa/tvx.lib"), "DEFINE  \n");
    EXPECT_EQ(Transcript(),
              (Lines{"box none ok \"Error: Failed to create directory \\\"\\\"\" -> ok"}));
    Lines calls = Calls();
    // Guards the index below, which would wrap around on a shorter list.
    ASSERT_GE(calls.size(), 3u);
    // Third from the end is the item of the second context, before its gdmUpdate and gdmFreeSpec.
    // The missing library name is passed as null.
    EXPECT_EQ(calls[calls.size() - 3], "gdmCreateSpec null \"origin\" null null 0");
}

TEST_F(DmProject, NamesTheMappingFileCannotHoldAreRefused) {
    const std::string wa = m_tmp / "wa";
    m_tmp.Write("ref/proj/tvx.lib", "DEFINE mylib \"my lib\"\n");
    EXPECT_EQ(CheckOutProject(m_project, wa), 1);
    // A directory with a blank is written back in quotes, while the directory on disk has none.
    EXPECT_EQ(ReadAll(wa + "/tvx.lib"), "DEFINE mylib \"my lib\"\n");
    EXPECT_TRUE(std::filesystem::is_directory(wa + "/my lib"));

    // Single quotes let the project file hold a double quote, which the mapping file has no way to
    // write.
    m_tmp.Write("ref/proj/proj.cpm", "START_GLOBAL\ndesign_library 'my\"lib'\nEND_GLOBAL\n");
    EXPECT_EQ(CheckOutProject(m_project, wa), 0);
    // The name has to be checked before the file is opened for writing, or the old contents would
    // be lost.
    EXPECT_EQ(ReadAll(wa + "/tvx.lib"), "DEFINE mylib \"my lib\"\n") << "the old file stays";
    EXPECT_EQ(Transcript().back(),
              Box("none", "Error: Failed to create \"tvx.lib\", a library mapping file cannot "
                          "hold the name my\"lib."));
    EXPECT_EQ(Cwd(), Work());
}

TEST_F(DmProject, CheckOutFailuresAreShownAndTheDirectoryIsRestored) {
    const std::string wa = m_tmp / "wa";
    CString cause;
    // The expected cause is taken from the function that words it, so the test does not depend on
    // that wording.
    SpiFileExceptionText(cause, 5);

    // The library reports problems: nothing is made in the work area.
    Env("GDM_STANDIN_RESULT_gdmUpdate", "1");
    EXPECT_EQ(CheckOutProject(m_project, wa), 0);
    EXPECT_TRUE(std::filesystem::is_empty(wa));
    EXPECT_EQ(Cwd(), Work());
    Env("GDM_STANDIN_RESULT_gdmUpdate", std::nullopt);

    // A work area that cannot be entered.
    (void)Calls();
    EXPECT_EQ(CheckOutProject(m_project, m_tmp / "no/such/dir"), 0);
    // Entering the work area comes before the first library call.
    EXPECT_TRUE(Calls().empty());

    // A directory where the work area's tvx.lib should be.
    std::filesystem::create_directories(wa + "/tvx.lib");
    EXPECT_EQ(CheckOutProject(m_project, wa), 0);
    EXPECT_EQ(Cwd(), Work());
    EXPECT_EQ(Calls().back(), "gdmFreeSpec") << "no origin check-out";
    // Removed so that the next case can create the file and get as far as the way back.
    std::filesystem::remove(wa + "/tvx.lib");

    // The way back is refused: no origin check-out either.
    {
        RefusingChdir env(Work());
        port::ScopedEnv scoped(&env);
        EXPECT_EQ(CheckOutProject(m_project, wa), 0);
    }
    EXPECT_EQ(Calls().back(), "gdmFreeSpec");

    // One box per case, in the order above; the one for tvx.lib carries the system's cause and no
    // error icon.
    EXPECT_EQ(
        Transcript(),
        (Lines{Box("error", "Checkout of project: " + m_project + " reported failures.\n"),
               Box("error", "Fatal error: Could not change directory to work area. "
                            "Check-out aborted."),
               Box("none", "Error: Failed to create \"tvx.lib\", " + cause.str()),
               Box("error", "Fatal error: Could not change directory to project directory.")}));
}

} // namespace
