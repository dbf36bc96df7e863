/*
 * Checks the C calls for the installation root, for items inside it and for the setup-file search
 * against real directory trees and environment settings. The fixture tests build a tree under
 * root_, point the variables at it through env_ and compare the text that the calls give back.
 * Both services read the environment at the time of the call, so one process can go through many
 * settings. The rewriting of a relative setting happens only while the library loads, so that test
 * starts a second process.
 */
#include "platform/qsf.h"
#include "platform/tvxpaths.h"
#include "port/testing.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Owns p: the library's strings come from strdup, so they are released with free once copied. A
// null result becomes the text "(null)", which lets a refused lookup stand in the same expectation
// tables as a found one.
std::string take(char* p) {
    std::string s = p ? p : "(null)";
    free(p);
    return s;
}

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x\n";
}

// TearDown runs before the members are destroyed, so the process has left the temporary tree by
// the time tmp_ goes. root_ must stay declared after tmp_, because its initializer reads it.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override { oldCwd_ = fs::current_path(); }
    void TearDown() override { fs::current_path(oldCwd_); }
    port::testing::TempDir tmp_;
    fs::path root_ = tmp_.path();
    fs::path oldCwd_;
    port::testing::EnvVars env_;
};

// The working directory the test program started in (when the libraries
// were loaded).
const fs::path kStartDirectory = fs::current_path();

// The prefix expected when no setting applies. It is canonical because the library derives its own
// prefix from an absolute path in normal form; an empty result means the variable is missing.
std::string buildDir() {
    const char* b = std::getenv("LWZ_BUILD_DIR");
    return b ? fs::canonical(b).string() : std::string();
}

TEST_F(PathsTest, InstallRootFromVariableOrLibraryPrefix) {
    struct Case {
        const char* value; // VANTREX_INST_DIR, null = unset
        std::string expected;
    };
    std::vector<Case> cases = {
        {"/opt/vx", "/opt/vx"}, {"/opt/vx/", "/opt/vx"}, {"/", "/"},
        {"", buildDir()}, // empty counts as unset
        {nullptr, buildDir()},
    };
    ASSERT_FALSE(buildDir().empty()) << "LWZ_BUILD_DIR is set by CTest";
    for (const Case& c : cases) {
        env_.Set("VANTREX_INST_DIR", c.value);
        EXPECT_EQ(take(tvxGetInstallRoot()), c.expected) << (c.value ? c.value : "(unset)");
    }
    // A relative setting is taken from the directory the program started
    // in, not from the current one: the paths made from it must survive a
    // change of directory.
    touch(root_ / "inst/share/tvxsetup/tvx.lib");
    // Built from the start directory, so it usually begins with "..": from /b/t to /tmp/X/inst it
    // is "../../tmp/X/inst".
    const std::string rel = fs::relative(root_ / "inst", kStartDirectory).string();
    // Deep enough that the value read from here names another directory.
    fs::path away = root_;
    // The count includes the root "/", so /b/t gives 3 and the loop adds four levels. The two ".."
    // of the example then end inside the temporary tree. From a shallow place such as /tmp they
    // would stop at "/" and reach the right directory by chance, hiding a lookup that used the
    // current directory.
    const auto depth = std::distance(kStartDirectory.begin(), kStartDirectory.end());
    for (long i = 0; i <= depth; ++i)
        away /= "d";
    fs::create_directories(away);
    fs::current_path(away);
    // Three spellings of one directory; each must come out in the same normal form. They are set
    // long after loading, so it is installRoot() itself that resolves them here.
    for (const std::string& value : {rel, "./" + rel + "/", rel + "/../inst"}) {
        env_.Set("VANTREX_INST_DIR", value.c_str());
        EXPECT_EQ(take(tvxGetInstallRoot()), (root_ / "inst").string()) << value;
        const std::string lib = take(tvxGetInstPath("/share/tvxsetup/tvx.lib"));
        EXPECT_EQ(lib, (root_ / "inst/share/tvxsetup/tvx.lib").string()) << value;
    }
}

// What a later reader of the variable sees (the mapping files'
// $VANTREX_INST_DIR, a child such as exgen that starts elsewhere): the
// absolute value the library made of a relative one when it was loaded. The
// test runs this program again with a relative setting; the second run only
// writes down what it finds.
TEST(PathsStartTest, RelativeSettingReachesLaterReadersAbsolute) {
    // Branch of the second run: it records the variable and returns, which also keeps it from
    // starting a further run.
    if (const char* out = std::getenv("LWZ_PATHS_SETTING_OUT")) {
        const char* value = std::getenv("VANTREX_INST_DIR");
        std::ofstream(out) << (value ? value : "(unset)");
        return;
    }
    port::testing::TempDir dir;
    fs::create_directories(dir / "start/inst");
    // Canonical, since the second run builds its absolute value from the working directory the
    // system reports, in which links are resolved.
    const std::string start = fs::canonical(dir / "start").string();
    // "inst/" must become start + "/inst", without the trailing slash. The filter limits the
    // second run to this test.
    pid_t pid = port::testing::StartProgram(
        {"/proc/self/exe", "--gtest_filter=PathsStartTest.*"},
        {{"VANTREX_INST_DIR", "inst/"}, {"LWZ_PATHS_SETTING_OUT", dir / "setting"}}, start,
        dir / "out", dir / "err");
    port::testing::ProgramRun run = port::testing::WaitProgram(pid, dir / "out", dir / "err");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(port::testing::ReadAll(dir / "setting"), start + "/inst");
}

TEST_F(PathsTest, InstPathResolvesOnlyExistingItemsInside) {
    touch(root_ / "share/tvxsetup/lman/origin/sch_1/f");
    env_.Set("VANTREX_INST_DIR", root_.c_str());
    std::string r = root_.string();
    struct Case {
        const char* path;
        std::string expected;
    };
    // A directory counts as an item, and backslashes are accepted. "/share/../share" does exist
    // but is refused for its "..", and "share/tvxsetup" for lacking the leading slash.
    for (const Case& c : std::vector<Case>{
             {"/share/tvxsetup/lman/origin", r + "/share/tvxsetup/lman/origin"},
             {"\\share\\tvxsetup", r + "/share/tvxsetup"},
             {"/share/missing", "(null)"},
             {"share/tvxsetup", "(null)"},
             {"/share/../share", "(null)"},
             {"", "(null)"},
         })
        EXPECT_EQ(take(tvxGetInstPath(c.path)), c.expected) << c.path;
    EXPECT_EQ(tvxGetInstPath(nullptr), nullptr);
}

// With the variable unset the root is the prefix of the loaded library, so these items must be
// present in the tree the library was built into.
TEST_F(PathsTest, BundledTreeIsFoundWithoutSettings) {
    env_.Set("VANTREX_INST_DIR", nullptr);
    for (const char* item : {"/share/tvxsetup/lman/origin", "/share/tvxsetup/projmgr/tvx.cpm",
                             "/share/tvxsetup/tvx.lib", "/share/library"})
        EXPECT_NE(take(tvxGetInstPath(item)), "(null)") << item;
}

// Which setup tree wins: each case lists the trees that hold the file.
TEST_F(PathsTest, SearchOrderFirstHitWins) {
    const std::string rel = "tvxsetup/projmgr/site.cpm";
    const fs::path cwd = root_ / "cwd", home = root_ / "home", site = root_ / "site",
                   inst = root_ / "inst";
    for (const fs::path& d : {cwd, home, site, inst / "share"})
        fs::create_directories(d);
    fs::current_path(cwd);
    // A value here would replace all the default trees, and the order under test would not come
    // into play.
    env_.Set("TVX_SETUP_PATH", nullptr);
    env_.Set("HOME", home.c_str());
    env_.Set("TVX_SITE", site.c_str());
    env_.Set("VANTREX_INST_DIR", inst.c_str());

    struct Case {
        std::vector<fs::path> holders;
        std::string expected;
    };
    // Each case drops the holder that won the one before, so the next tree in the order must take
    // over. A hit in the current directory is given as "./" plus the relative path, not as an
    // absolute one.
    std::vector<Case> cases = {
        {{cwd, home, site, inst / "share"}, "./" + rel},
        {{home, site, inst / "share"}, home.string() + "/" + rel},
        {{site, inst / "share"}, site.string() + "/" + rel},
        {{inst / "share"}, inst.string() + "/share/" + rel},
    };
    qsfHandle h = nullptr;
    ASSERT_EQ(qsfInitialize(&h), 0);
    for (const Case& c : cases) {
        // Files left from the previous case would still win, so all four trees are emptied first.
        for (const fs::path& d : {cwd, home, site, inst / "share"})
            fs::remove_all(d / "tvxsetup");
        for (const fs::path& d : c.holders)
            touch(d / rel);
        char buf[260];
        ASSERT_EQ(qsfSearch(h, rel.c_str(), buf, sizeof buf), 0) << c.expected;
        EXPECT_EQ(std::string(buf), c.expected);
    }

    // A directory of that name is not a hit; an unset or empty TVX_SITE is skipped.
    for (const fs::path& d : {cwd, home, site, inst / "share"})
        fs::remove_all(d / "tvxsetup");
    // Takes the file's name with a directory in the first tree, leaving the installation's copy as
    // the only regular file.
    fs::create_directories(cwd / rel);
    touch(inst / "share" / rel);
    env_.Set("TVX_SITE", "");
    char buf[260];
    ASSERT_EQ(qsfSearch(h, rel.c_str(), buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), inst.string() + "/share/" + rel);
}

// The current directory holds the file throughout, yet the last case expects QSF_E_NOTFOUND: once
// the list is set, "." is searched only if the list names it.
TEST_F(PathsTest, SetupPathVariableReplacesTheDefaultTrees) {
    const std::string rel = "tvxsetup/tvx.lib";
    fs::create_directories(root_ / "cwd");
    fs::current_path(root_ / "cwd");
    touch(root_ / "cwd" / rel);
    touch(root_ / "b" / rel);
    touch(root_ / "c" / rel);
    qsfHandle h = nullptr;
    ASSERT_EQ(qsfInitialize(&h), 0);
    struct Case {
        std::string list;
        int rc;
        std::string expected;
    };
    std::string r = root_.string();
    // The directory a is never created, so it is passed over and b wins over c. In "::" the empty
    // entries are skipped, and the slash ending "/c/" is dropped before the path is joined.
    for (const Case& c : std::vector<Case>{
             {r + "/a:" + r + "/b:" + r + "/c", 0, r + "/b/" + rel},
             {"::" + r + "/c/", 0, r + "/c/" + rel},
             {r + "/a:.", 0, "./" + rel},
             {r + "/a", QSF_E_NOTFOUND, ""},
         }) {
        env_.Set("TVX_SETUP_PATH", c.list.c_str());
        // Filled beforehand to show that a failed search leaves an empty string, not the old
        // content.
        char buf[260] = "junk";
        EXPECT_EQ(qsfSearch(h, rel.c_str(), buf, sizeof buf), c.rc) << c.list;
        EXPECT_EQ(std::string(buf), c.expected) << c.list;
    }
}

TEST_F(PathsTest, SearchErrors) {
    const std::string rel = "tvxsetup/tvx.lib";
    // The file exists in the searched tree, so the errors below come from the arguments and not
    // from a missing file.
    touch(root_ / "t" / rel);
    env_.Set("TVX_SETUP_PATH", (root_ / "t").c_str());
    qsfHandle h = nullptr;
    ASSERT_EQ(qsfInitialize(&h), 0);
    EXPECT_EQ(qsfInitialize(nullptr), QSF_E_BADARG);
    char buf[260];
    EXPECT_EQ(qsfSearch(nullptr, rel.c_str(), buf, sizeof buf), QSF_E_BADARG);
    EXPECT_EQ(qsfSearch(h, nullptr, buf, sizeof buf), QSF_E_BADARG);
    // "../t/tvxsetup/tvx.lib" would lead back to the existing file; it is refused for its form,
    // before any tree is looked at.
    for (const char* bad : {"", "/etc/passwd", "../t/tvxsetup/tvx.lib", "tvxsetup/../../x"})
        EXPECT_EQ(qsfSearch(h, bad, buf, sizeof buf), QSF_E_BADPATH) << bad;
    // Eight bytes cannot hold the path and its terminating NUL. Nothing is cut short: the buffer
    // comes back empty.
    char small[8] = "junk";
    EXPECT_EQ(qsfSearch(h, rel.c_str(), small, sizeof small), QSF_E_TOOLONG);
    EXPECT_STREQ(small, "");
    // The unknown code 999 must give a text too, so callers can print the result without a check.
    for (int code :
         std::vector<int>{QSF_E_BADARG, QSF_E_BADPATH, QSF_E_NOTFOUND, QSF_E_TOOLONG, 999})
        EXPECT_GT(std::string(qsfGetErrorMsg(code)).size(), 0u);
}

} // namespace
