// The DM layer against the stand-in library: calls and their order, the
// texts printed, the status, and the permission walk.
#include "lwizard/dm/dm_testing.h"
#include "lwizard/dm/dmaccess.h"
#include "port/os.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using lwz::testing::DmTest;

// The text carries its own line feeds at both ends. Capture receives it exactly like this, while
// the standard-error fallback appends one more line feed.
const char kNoLibrary[] = "\nCould not load gdm library\n";

// Fixture for the layer's own functions. Each test gets a fresh work directory with a mapping file
// and two small files, which the tests name relative to that directory ("a.txt").
class DmAccess : public DmTest {
protected:
    void SetUp() override {
        DmTest::SetUp();
        // An empty mapping file defines no library, so file items work but the permission walk
        // stops at a library item. The test that needs a library rewrites this file before calling
        // Start.
        m_tvxLib = m_tmp.Write("work/tvx.lib", "");
        m_tmp.Write("work/a.txt", "a");
        m_tmp.Write("work/b.txt", "b");
    }
    // DmInitialize and the test's output, then the items; the log of these
    // calls is dropped.
    void Start(const Lines& files) {
        // The order matters: a DmInitialize that succeeds makes DmDefaultOutput the message
        // output, so Capture has to be installed after it or the test would record nothing.
        DmInitialize(m_tvxLib.c_str());
        DmSetMessageOutput(&Capture);
        for (const std::string& f : files)
            DmAddItem(nullptr, nullptr, nullptr, f.c_str());
        (void)Calls();
        Printed().clear();
    }
    std::string m_tvxLib;
};

TEST_F(DmAccess, CheckInCallsTheLibraryInOrderAndMakesTheItemsWritable) {
    Chmod("a.txt", 0444);
    Chmod("b.txt", 0444);
    DmInitialize(m_tvxLib.c_str());
    DmSetMessageOutput(&Capture);
    DmAddItem(nullptr, nullptr, nullptr, "a.txt");
    DmAddItem(nullptr, nullptr, nullptr, "b.txt");
    DmAddItem("lib1", "origin", nullptr, nullptr);
    EXPECT_EQ(DmCheckIn(nullptr), 1);
    EXPECT_EQ(Calls(),
              (Lines{
                  "gdmSetTvxlibFile \"" + m_tvxLib + "\"",
                  "gdmSetStatusHandler 0",
                  "gdmCreateSpec null null null \"a.txt\" 0",
                  "gdmCreateSpec null null null \"b.txt\" 0",
                  "gdmListSpec",
                  "gdmCreateSpec \"lib1\" \"origin\" null null 0",
                  "gdmListSpec",
                  "gdmCi [a.txt:ro, b.txt:ro, lib1/origin] \"Checked In by " + Login() + "\" 1 0",
                  "gdmFreeSpec",
              }));
    // The walk made a.txt and b.txt writable and stopped at the library the
    // mapping file does not define, which does not change the result; it
    // runs before the report.
    EXPECT_EQ(Printed(),
              (Lines{"\nPerforming check in operation...\n", "Cannot find path of library\n",
                     "The 'check in' operation was successful\n"}));
    EXPECT_EQ(Perm("a.txt"), "rw");
    EXPECT_EQ(Perm("b.txt"), "rw");

    // The context is consumed: the next operation has no items.
    EXPECT_EQ(DmGetState().specList, nullptr);
    EXPECT_TRUE(DmGetState().items.empty());
    Printed().clear();
    Start({"a.txt"});
    EXPECT_EQ(DmCheckIn("my comment"), 1);
    EXPECT_EQ(Calls(), (Lines{"gdmCi [a.txt:rw] \"my comment\" 1 0", "gdmFreeSpec"}));
}

TEST_F(DmAccess, EachModeCallsItsEntryAndSetsPermissionsAroundIt) {
    struct Case {
        int mode;
        std::string first, call, afterA, afterB;
    } cases[] = {
        // a.txt starts writable, b.txt read-only.
        {0, "\nPerforming checkout with lock...\n", "gdmCo [a.txt:ro, b.txt:ro] 5 1 0", "ro", "ro"},
        // Any other mode is a check-out with lock, but not afterwards.
        {7, "\nPerforming checkout with lock...\n", "gdmCo [a.txt:ro, b.txt:ro] 5 1 0", "rw", "rw"},
        {1, "\nPerforming checkout without lock...\n", "gdmUpdate [a.txt:ro, b.txt:ro] 5 0 1 0",
         "rw", "rw"},
        {3, "\nPerforming checkout without lock...\n", "gdmUpdate [a.txt:ro, b.txt:ro] 5 0 1 0",
         "rw", "rw"},
        {2, "\nPerforming cancel checkout...\n", "gdmCancel [a.txt:rw, b.txt:ro] 1 0", "rw", "rw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Both files are set again in each round, because the previous case leaves them alike
        // (both "ro" or both "rw") and the cases need one of each.
        Chmod("a.txt", 0644);
        Chmod("b.txt", 0444);
        Start({"a.txt", "b.txt"});
        EXPECT_EQ(DmCheckOut(c.mode, 5), 1);
        EXPECT_EQ(Calls(), (Lines{c.call, "gdmFreeSpec"}));
        EXPECT_EQ(Printed(), (Lines{c.first, "The 'check out' operation was successful\n"}));
        EXPECT_EQ(Perm("a.txt"), c.afterA);
        EXPECT_EQ(Perm("b.txt"), c.afterB);
    }

    // A failed fetch leaves what the layer made read-only before it.
    Env("GDM_STANDIN_RESULT_gdmUpdate", "1");
    // Starts writable, so the "ro" at the end can only come from the step before the library call;
    // the step that makes items writable is skipped on failure.
    Chmod("a.txt", 0644);
    Start({"a.txt"});
    EXPECT_EQ(DmCheckOut(1, 0), 0);
    EXPECT_EQ(Printed().back(), "The 'check out' operation had problems\n");
    EXPECT_EQ(Perm("a.txt"), "ro");
}

TEST_F(DmAccess, MessagesArePrintedWithTheirLabelAndDecideTheResult) {
    // The hint is put between the label and the library's text, and the message then counts as a
    // warning. The match is narrow: "are checked out" without "already" gets no hint, nor does
    // "Nothing from" after a leading blank.
    const std::string lockHint =
        "GDM INFO:Perhaps the item is locked by another user. Please check status:";
    struct Case {
        std::string say; // GDM_STANDIN_SAY_gdmCi
        Lines printed;   // between the first line and the result line
        int ok;
    } cases[] = {
        {"0|0|-|-|Checked in a.txt", {"GDM INFO:Checked in a.txt\n"}, 1},
        {"1|0|svn|0|disk nearly full",
         {"(svn): file \"a.txt\": ", "\n", "GDM WARNING:disk nearly full\n"},
         0},
        {"2|0|-|0|conflict", {"file \"a.txt\": ", "\n", "GDM ERROR:conflict\n"}, 0},
        {"2|0|svn|-|no vault", {"(svn): ", "\n", "GDM ERROR:no vault\n"}, 0},
        {"2|0|gdm|0|no vault", {"GDM ERROR:no vault\n"}, 0},
        {"1|1|svn|0|w\n0|1|-|-|fine", {"GDM WARNING:w\n", "GDM INFO:fine\n"}, 1},
        {"0|1|-|-|fine\n1|1|-|-|w", {"GDM INFO:fine\n", "GDM WARNING:w\n"}, 0},
        {"0|1|-|-|Files in lib1/c are already checked out.",
         {lockHint + "Files in lib1/c are already checked out.\n"},
         0},
        {"0|1|-|-|Nothing from lib1/c (locked by ann) will be checked out.",
         {lockHint + "Nothing from lib1/c (locked by ann) will be checked out.\n"},
         0},
        {"0|1|-|-|Files in lib1 are checked out.",
         {"GDM INFO:Files in lib1 are checked out.\n"},
         1},
        {"0|1|-|-| Nothing from x will be checked out.",
         {"GDM INFO: Nothing from x will be checked out.\n"},
         1},
        {"0|1|-|-|", {"GDM INFO:\n"}, 1},
        {"3|1|-|-|f", {"GDM FATAL:f\n"}, 0},
        {"4|1|-|-|i", {"GDM INTERNAL:i\n"}, 0},
        {"9|1|-|-|m", {"GDM MESSAGE:m\n"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.say);
        Env("GDM_STANDIN_SAY_gdmCi", c.say);
        // Has to be read-only again in each round, since a successful case leaves the file
        // writable and would hide a failing case that wrongly changed it.
        Chmod("a.txt", 0444);
        Start({"a.txt"});
        EXPECT_EQ(DmCheckIn(nullptr), c.ok);
        Lines expected = {"\nPerforming check in operation...\n"};
        expected.insert(expected.end(), c.printed.begin(), c.printed.end());
        expected.push_back(c.ok ? "The 'check in' operation was successful\n"
                                : "The 'check in' operation had problems\n");
        EXPECT_EQ(Printed(), expected);
        // Only a successful check-in makes the items writable, even when the
        // library itself returned 0.
        EXPECT_EQ(Perm("a.txt"), c.ok ? "rw" : "ro");
        // The report resets the status on success and on failure alike; otherwise one FATAL
        // message would make the following operation fail too.
        EXPECT_EQ(DmGetState().status, DM_STATUS_OK);
    }
}

TEST_F(DmAccess, TheItemsNameInAMessagesPrefixIsSpelledAsMessagesSpellNames) {
    // A line break in the name must not split the prefix line, nor a
    // backslash read as an escape.
    Env("GDM_STANDIN_SAY_gdmCi", "1|0|svn|0|w");
    Start({"n\nl\\x.txt"});
    EXPECT_EQ(DmCheckIn(nullptr), 0);
    const Lines printed = Printed();
    ASSERT_GE(printed.size(), 2u);
    EXPECT_EQ(printed[1], "(svn): file \"n\\nl\\\\x.txt\": ");
}

TEST_F(DmAccess, ARejectedMappingFileInstallsNothing) {
    DmSetMessageOutput(&Capture);
    // An item can be added before any DmInitialize. It is here so that the rejected call below has
    // an old list to forget.
    DmAddItem(nullptr, nullptr, nullptr, "a.txt");
    // For this entry 0 means rejected, the reverse of gdmCi and gdmUpdate, where 0 is success.
    Env("GDM_STANDIN_RESULT_gdmSetTvxlibFile", "0");
    (void)Calls();
    DmInitialize(m_tvxLib.c_str());
    // The earlier item list is dropped without gdmFreeSpec.
    EXPECT_EQ(Calls(), (Lines{"gdmSetTvxlibFile \"" + m_tvxLib + "\""}));
    // DmDefaultOutput replaces the output only after the library has accepted the file, so Capture
    // is still in place.
    EXPECT_EQ(DmGetState().output, &Capture);
    EXPECT_EQ(DmGetState().specList, nullptr);
    EXPECT_TRUE(DmGetState().items.empty());

    // Accepted without a path: still no handler.
    Env("GDM_STANDIN_RESULT_gdmSetTvxlibFile", std::nullopt);
    DmInitialize(nullptr);
    EXPECT_EQ(Calls(), (Lines{"gdmSetTvxlibFile null"}));
    EXPECT_EQ(DmGetState().output, &Capture);

    // Null does not switch the output off; the installed function stays.
    DmSetMessageOutput(nullptr);
    EXPECT_EQ(DmGetState().output, &Capture);
}

// The table holds every entry of the library's declaration (platform/gdm.h),
// and the stand-in takes each with the library's arguments, also those the
// layer resolves without calling.
TEST_F(DmAccess, TheTableResolvesTheDeclaredEntriesAndTheStandInTakesThemAll) {
    ASSERT_EQ(DmLoadLibrary(), 1);
    const DmEntryTable& t = DmGetState().entries;
    const std::pair<const char*, const void*> slots[] = {
        {"gdmSetTvxlibFile", reinterpret_cast<const void*>(t.pfnSetTvxlibFile)},
        {"gdmSetStatusHandler", reinterpret_cast<const void*>(t.pfnSetStatusHandler)},
        {"gdmCreateSpec", reinterpret_cast<const void*>(t.pfnCreateSpec)},
        {"gdmListSpec", reinterpret_cast<const void*>(t.pfnListSpec)},
        {"gdmCi", reinterpret_cast<const void*>(t.pfnCi)},
        {"gdmCancel", reinterpret_cast<const void*>(t.pfnCancel)},
        {"gdmUpdate", reinterpret_cast<const void*>(t.pfnUpdate)},
        {"gdmCo", reinterpret_cast<const void*>(t.pfnCo)},
        {"gdmDelete", reinterpret_cast<const void*>(t.pfnDelete)},
        {"gdmIsManageable", reinterpret_cast<const void*>(t.pfnIsManageable)},
        {"gdmGenStatus", reinterpret_cast<const void*>(t.pfnGenStatus)},
        {"gdmNextStatus", reinterpret_cast<const void*>(t.pfnNextStatus)},
        {"gdmFreeStatusGen", reinterpret_cast<const void*>(t.pfnFreeStatusGen)},
        {"gdmGenHistory", reinterpret_cast<const void*>(t.pfnGenHistory)},
        {"gdmNextHistory", reinterpret_cast<const void*>(t.pfnNextHistory)},
        {"gdmFreeHistoryGen", reinterpret_cast<const void*>(t.pfnFreeHistoryGen)},
        {"gdmFreeSpec", reinterpret_cast<const void*>(t.pfnFreeSpec)},
        {"gdmInspectSpec", reinterpret_cast<const void*>(t.pfnInspectSpec)},
        {"gdmSetName", reinterpret_cast<const void*>(t.pfnSetName)},
    };
    for (const auto& [name, slot] : slots)
        EXPECT_NE(slot, nullptr) << name;

    Start({"a.txt", "b.txt"});
    gdmSpec list = DmGetState().specList;
    EXPECT_EQ(t.pfnIsManageable(list), 1);
    EXPECT_EQ(t.pfnSetName(list, "lib1", "cell", nullptr, ""), 0);
    char *library = nullptr, *cell = nullptr, *file = nullptr;
    EXPECT_EQ(t.pfnInspectSpec(list, &library, &cell, nullptr, &file), 0);
    EXPECT_STREQ(library, "lib1");
    EXPECT_STREQ(cell, "cell");
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(t.pfnInspectSpec(nullptr, nullptr, nullptr, nullptr, &file), 1);
    Env("GDM_STANDIN_RESULT_gdmDelete", "1");
    EXPECT_EQ(t.pfnDelete(list, "gone", 1, 0), 1);
    EXPECT_EQ(Calls(), (Lines{
                           "gdmIsManageable [a.txt:rw, b.txt:rw]",
                           "gdmSetName [a.txt:rw, b.txt:rw] \"lib1\" \"cell\" null \"\"",
                           "gdmDelete [lib1/cell, b.txt:rw] \"gone\" 1 0",
                       }));
}

TEST_F(DmAccess, AMissingLibraryIsReportedByEveryOperation) {
    // With this variable set no other place is searched, so a path that does not exist makes
    // loading fail even on a machine that has the real library.
    Env("LWZ_GDM_LIBRARY", m_tmp / "nowhere/libgdm.so");
    ::testing::internal::CaptureStderr();
    DmInitialize(m_tvxLib.c_str());
    // No output is installed yet, so the text goes to standard error, with the additional line
    // feed that the fallback writes.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(kNoLibrary) + "\n");
    EXPECT_EQ(DmLoadLibrary(), 0);

    DmSetMessageOutput(&Capture);
    DmAddItem(nullptr, nullptr, nullptr, "a.txt");
    EXPECT_EQ(DmCheckIn(nullptr), 0);
    // The first message comes from DmAddItem, the second from DmCheckIn after its heading: a
    // failed load is not remembered, and each call that needs the library tries again.
    EXPECT_EQ(Printed(), (Lines{kNoLibrary, "\nPerforming check in operation...\n", kNoLibrary,
                                "The 'check in' operation had problems\n"}));
    Printed().clear();
    // A check-out gives up without a report line.
    EXPECT_EQ(DmCheckOut(1, 0), 0);
    EXPECT_EQ(Printed(), (Lines{"\nPerforming checkout without lock...\n", kNoLibrary}));
    EXPECT_EQ(Perm("a.txt"), "rw");
}

// Separators are taken in pairs and the result is not scanned again. In "a///b" the second slash
// is dropped and the third starts a new pair, which gives "a//b"; "a////b" is two pairs and gives
// the same. A leading "//" also shrinks to one slash.
TEST_F(DmAccess, NormalisedPathsUseSlashesAndKeepCase) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"X://Lib/Cell", "X:/Lib/Cell"},
        {"a\\b\\\\c", "a/b/c"},
        {"a///b", "a//b"},
        {"a////b", "a//b"},
        {"//net/x/", "/net/x/"},
        {"", ""},
        {"Mixed Case.TXT", "Mixed Case.TXT"},
    };
    for (const Case& c : cases) {
        CString path = c.in;
        DmNormalizePath(path);
        EXPECT_EQ(path.str(), c.out) << c.in;
    }
}

TEST_F(DmAccess, ThePermissionWalkFollowsItemsThroughTheMappingFile) {
    // lib1 lives in ../libs/Lib1; its origin cell holds files and a view.
    m_tmp.Write("libs/Lib1/origin/sch/a.sch", "");
    m_tmp.Write("libs/Lib1/origin/tvxinfo.tag", "");
    m_tmp.Write("libs/Lib1/other/b.sch", "");
    m_tmp.Write("work/tree/x/y.txt", "");
    m_tmp.Write("work/tree/.hidden", "");
    // The relative directory counts from the mapping file's own directory, so from work it leads
    // to libs/Lib1. The file must be written before Start, which hands it to DmInitialize.
    m_tvxLib = m_tmp.Write("work/tvx.lib", "DEFINE lib1 ../libs/Lib1\n");
    Start({});
    DmAddItem("lib1", "origin", nullptr, nullptr);
    DmAddItem(nullptr, nullptr, nullptr, "tree");
    DmAddItem(nullptr, nullptr, nullptr, "a.txt");
    // A path that does not exist is passed over without a message and the walk continues, as the
    // item after it and the empty output below show.
    DmAddItem(nullptr, nullptr, nullptr, "missing.txt");
    DmAddItem("lib1", "origin", "sch", "a.sch");
    DmSetItemPermissions(TRUE);
    for (const char* f : {"libs/Lib1/origin/sch/a.sch", "libs/Lib1/origin/tvxinfo.tag",
                          "work/tree/x/y.txt", "work/tree/.hidden", "work/a.txt"})
        EXPECT_EQ(Perm(m_tmp / f), "ro") << f;
    // The item names only the cell "origin", so a neighbouring cell of the same library is not
    // touched.
    EXPECT_EQ(Perm(m_tmp / "libs/Lib1/other/b.sch"), "rw");
    EXPECT_EQ(Perm(m_tmp / "libs/Lib1/origin/sch"), "rw") << "directories keep theirs";
    EXPECT_EQ(Perm(m_tmp / "work/tree"), "rw");
    EXPECT_TRUE(Printed().empty());

    // A view item reaches only its own file when made writable again.
    DmFreeSpecList();
    // The files are still read-only from the first walk, which is what makes the effect of FALSE
    // visible here and in the last part.
    Start({});
    DmAddItem("lib1", "origin", "sch", "a.sch");
    DmSetItemPermissions(FALSE);
    EXPECT_EQ(Perm(m_tmp / "libs/Lib1/origin/sch/a.sch"), "rw");
    EXPECT_EQ(Perm(m_tmp / "libs/Lib1/origin/tvxinfo.tag"), "ro");

    // A library the mapping file does not define ends the walk.
    DmFreeSpecList();
    // The undefined library stands between two good items on purpose: a.txt before it is made
    // writable, tree after it is never reached and keeps its read-only files.
    Start({"a.txt"});
    DmAddItem("nolib", "origin", nullptr, nullptr);
    DmAddItem(nullptr, nullptr, nullptr, "tree");
    DmSetItemPermissions(FALSE);
    EXPECT_EQ(Printed(), (Lines{"Cannot find path of library\n"}));
    EXPECT_EQ(Perm("a.txt"), "rw");
    EXPECT_EQ(Perm("tree/x/y.txt"), "ro");
}

TEST_F(DmAccess, ThePermissionWalkFollowsNoLinkAndLeavesWorkingCopyFilesAlone) {
    namespace fs = std::filesystem;
    m_tmp.Write("outside/secret.txt", "");
    m_tmp.Write("outside/dir/inner.txt", "");
    m_tmp.Write("linked/z.txt", "");
    m_tmp.Write("work/tree/own.txt", "");
    m_tmp.Write("work/tree/.svn/wc.db", "");
    m_tmp.Write("work/.svn/wc.db", "");
    fs::create_symlink(m_tmp / "outside/secret.txt", m_tmp / "work/tree/link");
    fs::create_symlink(m_tmp / "outside/dir", m_tmp / "work/tree/dirlink");
    fs::create_symlink(m_tmp / "nowhere", m_tmp / "work/tree/dangling");
    fs::create_symlink(m_tmp / "linked", m_tmp / "work/linkedtree");
    // "." is the work area itself, ".svn/wc.db" a file of its bookkeeping;
    // an item that is itself a link (to a directory, as a listing gives
    // "tree/dirlink") is the link: what it names is left alone.
    Start({"tree", "tree/link", "tree/dirlink", ".", ".svn/wc.db", "linkedtree"});
    DmSetItemPermissions(TRUE);
    for (const char* f : {"work/tree/own.txt", "work/a.txt"})
        EXPECT_EQ(Perm(m_tmp / f), "ro") << f;
    for (const char* f : {"outside/secret.txt", "outside/dir/inner.txt", "linked/z.txt",
                          "work/tree/.svn/wc.db", "work/.svn/wc.db"})
        EXPECT_EQ(Perm(m_tmp / f), "rw") << f;
    EXPECT_TRUE(Printed().empty());
}

// Refuses to change the permissions of one file.
class RefusingChmod : public port::EnvWrapper {
public:
    RefusingChmod(const std::string& path) : port::EnvWrapper(port::Env::Default()), m_path(path) {}
    std::error_code Chmod(const std::string& path, mode_t mode) override {
        // The comparison is by exact text, so the path given to the constructor must be spelled as
        // the layer builds it: "tree/1.txt", not an absolute path.
        if (path == m_path)
            return port::ErrnoCode(EPERM);
        return target()->Chmod(path, mode);
    }

private:
    std::string m_path;
};

TEST_F(DmAccess, ARefusedPermissionChangeIsPrintedAndTheWalkGoesOn) {
    m_tmp.Write("work/tree/1.txt", "");
    m_tmp.Write("work/tree/2.txt", "");
    Start({});
    RefusingChmod env("tree/1.txt");
    port::ScopedEnv scoped(&env);
    EXPECT_FALSE(DmChangePermissions("tree", TRUE));
    EXPECT_EQ(Printed(), (Lines{"Could not change permissions for the file: tree/1.txt"}));
    EXPECT_EQ(Perm("tree/1.txt"), "rw");
    EXPECT_EQ(Perm("tree/2.txt"), "ro");

    // The operation around it has problems: refused after the library call
    // (check-in, cancel) or before it (check-out with lock, whose own
    // result is fine).
    struct Case {
        int mode; // -1: check-in
        std::string first, report;
    } cases[] = {
        {-1, "\nPerforming check in operation...\n", "The 'check in' operation had problems\n"},
        {DM_CHECKOUT_CANCEL, "\nPerforming cancel checkout...\n",
         "The 'check out' operation had problems\n"},
        {DM_CHECKOUT_LOCK, "\nPerforming checkout with lock...\n",
         "The 'check out' operation had problems\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Start({"tree"});
        EXPECT_EQ(c.mode < 0 ? DmCheckIn(nullptr) : DmCheckOut(c.mode, 0), 0);
        EXPECT_EQ(
            Printed(),
            (Lines{c.first, "Could not change permissions for the file: tree/1.txt", c.report}));
    }
}

// Names read from the disk keep a "\" as a character: the walk reaches the
// file itself, not a path made of its name's parts.
TEST_F(DmAccess, ThePermissionWalkTakesABackslashInANameAsACharacter) {
    m_tmp.Write("work/odd/back\\slash", "");
    m_tmp.Write("work/odd/back/slash", "");
    Start({"odd"});
    EXPECT_TRUE(DmSetItemPermissions(TRUE));
    EXPECT_EQ(Perm("odd/back\\slash"), "ro");
    EXPECT_EQ(Perm("odd/back/slash"), "ro");
    EXPECT_TRUE(DmChangePermissions("odd/back\\slash", FALSE));
    EXPECT_EQ(Perm("odd/back\\slash"), "rw");
    EXPECT_EQ(Perm("odd/back/slash"), "ro");
    EXPECT_TRUE(Printed().empty());
}

} // namespace
