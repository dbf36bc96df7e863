/*
 * Exercises the listing, copying, directory-making and directory-query functions on real files
 * below a temporary directory. The fixture puts a headless window system in place for each test,
 * so a test can compare the message boxes and progress texts a call produces with an exact
 * transcript. Where the system's behaviour has to be counted or made to fail, a test declares an
 * environment wrapper and then a ScopedEnv that routes the library's calls through it. The wrapper
 * comes first so that it outlives the ScopedEnv. Copies that could block or write without end run
 * in a limited child process.
 */
#include "lwizard/util/libutil.h"

#include "lwizard/progress.h"
#include "lwizard/res/resources.h"
#include "port/os.h"
#include "port/testing.h"
#include "port/ui/headless.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Parents are made first because a stream creates the file but not its directories. An existing
// file is emptied before the write, which is how tests change a source between two copies.
void WriteAll(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// A missing file reads as an empty string, so comparing with non-empty text also proves that the
// file is there.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// GetNext returns the element at pos and moves pos on. The position becomes null after the last
// element, so an empty list skips the loop.
std::vector<std::string> ToVector(const CStringList& list) {
    std::vector<std::string> v;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        v.push_back(list.GetNext(pos).str());
    return v;
}

// Counts the directories made, per path, and can refuse to copy one file.
class CountingEnv : public port::EnvWrapper {
public:
    CountingEnv() : port::EnvWrapper(port::Env::Default()) {}
    std::error_code MakeDirectory(const std::string& path, mode_t mode) override {
        // The attempt is counted before its outcome is known, so a try on a directory that already
        // exists raises m_calls but not m_made. Keys are the paths exactly as passed, doubled
        // separators included.
        ++m_calls[path];
        std::error_code ec = port::EnvWrapper::MakeDirectory(path, mode);
        if (!ec)
            ++m_made[path];
        return ec;
    }
    std::error_code CopyToNewFile(const std::string& from, const std::string& to,
                                  bool* created) override {
        // The empty check is needed because every string ends with the empty string: without it an
        // unset m_failCopyOf would refuse all copies. The refusal happens before anything is
        // written, hence *created is false.
        if (!m_failCopyOf.empty() && from.ends_with(m_failCopyOf)) {
            *created = false;
            return port::ErrnoCode(ENOSPC);
        }
        return port::EnvWrapper::CopyToNewFile(from, to, created);
    }
    std::map<std::string, int> m_calls; // mkdir calls per path
    std::map<std::string, int> m_made;  // successful ones
    std::string m_failCopyOf;
};

// A temporary tree and a headless window system that records the boxes.
class LibUtilTest : public ::testing::Test {
protected:
    // The call hands back the backend that was active. TearDown puts it back before m_ui is
    // destroyed with the fixture, so no pointer to a dead backend stays installed.
    void SetUp() override { m_previous = AfxSetBackend(&m_ui); }
    void TearDown() override { AfxSetBackend(m_previous); }

    // The text is joined, not normalized: backslashes and a final separator in rel reach the
    // function under test as written.
    std::string At(const std::string& rel) const { return (m_root / rel).string(); }

    // The transcript lines f adds.
    template <class F> std::vector<std::string> Shown(F f) {
        // Clearing first drops the lines of earlier calls, so the result holds just what f caused
        // and an empty vector means nothing was shown.
        m_ui.ClearTranscript();
        f();
        return m_ui.Transcript();
    }
    // The path must be spelled as the library reports it. After a failed copy that includes the
    // doubled separator, as in "out//cell".
    static std::string FailureBox(const std::string& path) {
        return "box none ok " +
               port::ui::QuoteText("Error: Failed to create directory \"" + path + "\"") + " -> ok";
    }

    port::testing::TempDir m_tmp;
    // Initialized from m_tmp, so it has to stay declared after it: members are initialized in the
    // order of their declaration.
    fs::path m_root = m_tmp.path();
    port::ui::HeadlessBackend m_ui;
    port::ui::Backend* m_previous = nullptr;
};

// The cases share one tree and run in order: the second finds the directories that the first made.
// A failure must show exactly one box naming the path as typed, even when it is empty, and a
// success must show none.
TEST_F(LibUtilTest, CreateRecursiveDirectory) {
    WriteAll(m_root / "file", "x");
    struct Case {
        std::string path;
        int result;
        bool shown; // the failure message
    };
    const Case cases[] = {
        {At("a/b/c"), TRUE, false},    // parents made level by level
        {At("a/b/c"), TRUE, false},    // everything exists already
        {At("d\\e\\f"), TRUE, false},  // backslashes separate too
        {At("g/h/"), TRUE, false},     // a final separator
        {At("file/sub"), FALSE, true}, // a file in the way
        {At("file"), FALSE, true},     // the path is a file
        {"", FALSE, true},             // nothing to make
    };
    for (const Case& c : cases) {
        // Starts as neither TRUE nor FALSE, so a result that was never assigned fails the
        // comparison in every case.
        int result = -1;
        std::vector<std::string> shown =
            Shown([&] { result = LwzCreateRecursiveDirectory(c.path.c_str()); });
        EXPECT_EQ(result, c.result) << c.path;
        EXPECT_EQ(shown, c.shown ? std::vector<std::string>{FailureBox(c.path)}
                                 : std::vector<std::string>{})
            << c.path;
        if (c.result) {
            // The disk holds slash-separated directories, so "d\e\f" has to be converted before
            // the standard library can find d/e/f.
            EXPECT_TRUE(fs::is_directory(port::path::ConvertToSlash(c.path))) << c.path;
        }
    }
}

TEST_F(LibUtilTest, GetRecursiveFilesListsDepthFirstWithoutRevisionMarkers) {
    // The marker name appears in lower and upper case, at two depths, because it has to be left
    // out whatever its case. Each file's text is its own relative path.
    for (const char* f : {"a/x", "a/b/y", "a/vrcsroot", "a/b/VRCSROOT", "a/C.txt", "a/b/d/z"})
        WriteAll(m_root / f, f);
    // A directory without files adds no entry, so this one must leave no trace in the list.
    fs::create_directories(m_root / "a/empty");
    CStringList files;
    // Shows that the function appends to the caller's list and does not clear it.
    files.AddTail("kept");
    LwzGetRecursiveFiles(At("a").c_str(), files);
    // Entries in name order without regard to case; a subdirectory's files
    // come before the entries that follow it.
    std::vector<std::string> expected{"kept", At("a") + "/b/d/z", At("a") + "/b/y",
                                      At("a") + "/C.txt", At("a") + "/x"};
    // Below "a" the order without regard to case is b, C.txt, x; below "a/b" it is d, y. Walking
    // depth first gives b/d/z, b/y, C.txt, x. A comparison by byte value would put C.txt ahead of
    // b.
    EXPECT_EQ(ToVector(files), expected);

    CStringList none;
    LwzGetRecursiveFiles(At("missing").c_str(), none);
    LwzGetRecursiveFiles(At("a/x").c_str(), none); // a file is no directory
    EXPECT_TRUE(none.IsEmpty());
}

// The contents of the source go directly below the destination: lib/mylib/top becomes
// proj/mylib/top, with no further mylib level.
TEST_F(LibUtilTest, CopyLibraryCopiesBelowTheDestination) {
    WriteAll(m_root / "lib/mylib/cell/view/file", "data");
    WriteAll(m_root / "lib/mylib/cell/view/other", "more");
    WriteAll(m_root / "lib/mylib/top", "top");
    WriteAll(m_root / "lib/mylib/VRCSROOT", "marker");
    fs::permissions(m_root / "lib/mylib/top", fs::perms(0750));
    // The old text is longer than the new "top", so bytes left over from an overwrite without
    // truncation would show.
    WriteAll(m_root / "proj/mylib/top", "old contents, replaced");

    // Declared before the ScopedEnv, and so destroyed after it: the environment is uninstalled
    // while it still exists.
    CountingEnv env;
    port::ScopedEnv scoped(&env);
    ASSERT_TRUE(LwzCopyLibrary(At("lib/mylib").c_str(), At("proj/mylib").c_str()));

    // The relative path keeps its separator, so the joint is doubled.
    EXPECT_EQ(ReadAll(m_root / "proj/mylib/cell/view/file"), "data");
    EXPECT_EQ(ReadAll(m_root / "proj/mylib/cell/view/other"), "more");
    EXPECT_EQ(ReadAll(m_root / "proj/mylib/top"), "top");
    EXPECT_EQ(fs::status(m_root / "proj/mylib/top").permissions(), fs::perms(0750));
    EXPECT_FALSE(fs::exists(m_root / "proj/mylib/VRCSROOT"));
    // A directory is made for the files it holds, not once for each file:
    // besides its own turn it is at most tried once more on the way to a
    // directory below it.
    EXPECT_EQ(env.m_made[At("proj/mylib") + "//cell/view"], 1);
    // This limit alone would also hold for a path that was never passed, since operator[] then
    // yields 0. The check for exactly one made directory shows that the key is spelled as the copy
    // spells it. The view holds two files, so making it anew for each, on top of the pass to a
    // lower directory, would go over the limit.
    EXPECT_LE(env.m_calls[At("proj/mylib") + "//cell/view"], 2);
    EXPECT_LE(env.m_calls[At("proj/mylib") + "/"], 2);
}

TEST_F(LibUtilTest, CopyLibraryShowsEachFileInTheProgressWindow) {
    WriteAll(m_root / "lib/cell/view/f1", "1");
    WriteAll(m_root / "lib/top", "2");
    // Comes before Create, which builds the window from the resource id IDD.
    LwzRegisterResources();
    CPwizProgress progress;
    ASSERT_TRUE(progress.Create(CPwizProgress::IDD));
    progress.ShowWindow(SW_SHOW);
    LwzSetProgressWindow(&progress);
    // The window is created and shown outside this call, so the transcript holds the progress
    // texts alone. They name each file relative to the source with its leading separator, in list
    // order, so the file below cell precedes top.
    std::vector<std::string> shown = Shown([&] {
        EXPECT_TRUE(LwzCopyLibrary(At("lib").c_str(), At("out").c_str(), LwzSetProgressText));
    });
    // The pointer is cleared before the window is destroyed, so the progress callback cannot reach
    // a dead window. The second copy below relies on it being null.
    LwzSetProgressWindow(nullptr);
    progress.DestroyWindow();
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "progress \"Copying library files:: /cell/view/f1\"",
                         "progress \"Copying library files:: /top\"",
                     }));
    // Without a progress window nothing is shown.
    EXPECT_TRUE(Shown([&] {
                    EXPECT_TRUE(
                        LwzCopyLibrary(At("lib").c_str(), At("out2").c_str(), LwzSetProgressText));
                }).empty());
}

TEST_F(LibUtilTest, CopyLibraryOfEmptyOrMissingSourceCopiesNothing) {
    // Only a directory that holds no file is put here. Destination directories are made for the
    // files that go into them, so neither out1 nor its cell may appear, and having nothing to copy
    // still counts as success.
    fs::create_directories(m_root / "empty/cell");
    EXPECT_TRUE(LwzCopyLibrary(At("empty").c_str(), At("out1").c_str()));
    EXPECT_TRUE(LwzCopyLibrary(At("missing").c_str(), At("out2").c_str()));
    EXPECT_FALSE(fs::exists(m_root / "out1"));
    EXPECT_FALSE(fs::exists(m_root / "out2"));
}

TEST_F(LibUtilTest, CopyLibraryStopsAtTheFirstFailedCopy) {
    for (const char* f : {"lib/a", "lib/b", "lib/c"})
        WriteAll(m_root / f, f);
    CountingEnv env;
    // The leading "/lib" ties the suffix to the source file b. The list order is a, b, c, so a is
    // already copied when b is refused and c must never be started.
    env.m_failCopyOf = "/lib/b";
    port::ScopedEnv scoped(&env);
    EXPECT_FALSE(LwzCopyLibrary(At("lib").c_str(), At("out").c_str()));
    EXPECT_TRUE(fs::exists(m_root / "out/a"));
    EXPECT_FALSE(fs::exists(m_root / "out/b"));
    EXPECT_FALSE(fs::exists(m_root / "out/c"));
}

TEST_F(LibUtilTest, CopyLibraryFailsWhenTheDestinationCannotBeMade) {
    WriteAll(m_root / "lib/cell/f", "f");
    WriteAll(m_root / "out", "a file where the library should go");
    std::vector<std::string> shown =
        Shown([&] { EXPECT_FALSE(LwzCopyLibrary(At("lib").c_str(), At("out").c_str())); });
    // The message names the directory the copy asked for, not the level that was in the way, which
    // is out itself. Only one box may appear.
    EXPECT_EQ(shown, std::vector<std::string>{FailureBox(At("out") + "//cell")});
}

// A directory is manageable when it holds the tag as a file, in any case of letters. A
// subdirectory with the tag's name (dironly) or a file with a merely similar name (other) is not
// enough.
TEST_F(LibUtilTest, DirectoryQueries) {
    WriteAll(m_root / "tagged/TVXINFO.TAG", "");
    fs::create_directories(m_root / "dironly/tvxinfo.tag");
    WriteAll(m_root / "other/info.tag", "");
    WriteAll(m_root / "file", "");
    struct Case {
        std::string path;
        BOOL isDirectory;
        BOOL manageable;
    };
    const Case cases[] = {
        {At("tagged"), TRUE, TRUE}, {At("dironly"), TRUE, FALSE},  {At("other"), TRUE, FALSE},
        {At("file"), FALSE, FALSE}, {At("missing"), FALSE, FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LwzIsDirectory(c.path.c_str()), c.isDirectory) << c.path;
        EXPECT_EQ(LwzIsManageableDirectory(c.path.c_str()), c.manageable) << c.path;
    }
    EXPECT_FALSE(LwzIsDirectory(nullptr));

    // A typed location: "~" is the home directory.
    std::string savedHome;
    // Whether HOME was set is kept apart from its value, because an unset variable has to be unset
    // again at the end, not left empty.
    bool hadHome = port::GetEnv("HOME", &savedHome);
    // SetEnv returns an error, so false means success. From here to the line that restores HOME
    // only EXPECT checks are used: a failing ASSERT would return early and leave the changed HOME
    // to later tests.
    ASSERT_FALSE(port::SetEnv("HOME", m_root.c_str()));
    for (const char* typed : {"~/tagged", "~\\tagged"}) {
        EXPECT_TRUE(LwzIsDirectory(typed)) << typed;
        EXPECT_TRUE(LwzIsManageableDirectory(typed)) << typed;
    }
    EXPECT_FALSE(LwzIsManageableDirectory("~/other"));
    (void)port::SetEnv("HOME", hadHome ? savedHome.c_str() : nullptr);
}

// A copy that runs out of room after part of the file: it makes the file
// it was given, writes what fits, then fails.
class FullDiskEnv : public port::EnvWrapper {
public:
    FullDiskEnv() : port::EnvWrapper(port::Env::Default()) {}
    std::error_code CopyToNewFile(const std::string& from, const std::string& to,
                                  bool* created) override {
        // With m_failCopyOf empty this test is never true and every copy fails, unlike in
        // CountingEnv, so the name has to be set before the first copy.
        if (!from.ends_with(m_failCopyOf))
            return port::EnvWrapper::CopyToNewFile(from, to, created);
        *created = false;
        // O_EXCL makes the open fail when the target already exists. In that case *created stays
        // false and the caller has no file of ours to remove.
        int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            return port::ErrnoCode(errno);
        *created = true;
        // Three bytes stand for what still fitted on the disk, so the source must be at least that
        // long. With *created already true, the error tells the caller that a partial file is left
        // at the target.
        std::string part = ReadAll(from).substr(0, 3);
        EXPECT_EQ(::write(fd, part.data(), part.size()), 3);
        ::close(fd);
        return port::ErrnoCode(ENOSPC);
    }
    std::string m_failCopyOf;
};

TEST_F(LibUtilTest, AFailedCopyKeepsTheOldFileAndLeavesNoPartialFile) {
    WriteAll(m_root / "lib/cell/old", "new contents of old");
    WriteAll(m_root / "lib/cell/new", "contents of new");
    WriteAll(m_root / "out/cell/old", "the good old file");
    FullDiskEnv env;
    port::ScopedEnv scoped(&env);
    // "new" is copied before "old".
    struct Case {
        const char* failing;
        std::vector<std::string> left;
    };
    // The cases share the target. When "new" fails, its partial file must go and "old" is not
    // reached, which leaves only "old", the state the second case starts from. There "new"
    // succeeds and stays, while the failing "old" must keep its former contents.
    const Case cases[] = {{"/cell/new", {"old"}}, {"/cell/old", {"new", "old"}}};
    for (const Case& c : cases) {
        env.m_failCopyOf = c.failing;
        EXPECT_FALSE(LwzCopyLibrary(At("lib").c_str(), At("out").c_str())) << c.failing;
        EXPECT_EQ(ReadAll(m_root / "out/cell/old"), "the good old file") << c.failing;
        std::vector<std::string> left;
        // Listing the directory, instead of asking for known names, also catches a temporary file
        // left under some other name.
        for (const auto& e : fs::directory_iterator(m_root / "out/cell"))
            left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left) << c.failing;
    }
}

TEST_F(LibUtilTest, ACopyTakesTheSourcesPermissionBits) {
    WriteAll(m_root / "lib/cell/script", "#!/bin/sh\n");
    WriteAll(m_root / "lib/cell/data", "d");
    WriteAll(m_root / "out/cell/data", "old");
    fs::permissions(m_root / "lib/cell/script", fs::perms(0754));
    fs::permissions(m_root / "lib/cell/data", fs::perms(0640));
    // The old target gets bits that differ from the source's 0640, so a copy that kept the
    // replaced file's mode would be noticed.
    fs::permissions(m_root / "out/cell/data", fs::perms(0600));
    EXPECT_TRUE(LwzCopyLibrary(At("lib").c_str(), At("out").c_str()));
    EXPECT_EQ(fs::status(m_root / "out/cell/script").permissions(), fs::perms(0754));
    EXPECT_EQ(fs::status(m_root / "out/cell/data").permissions(), fs::perms(0640));
    EXPECT_EQ(ReadAll(m_root / "out/cell/data"), "d");

    // A destination this user may not write is not replaced.
    class ReadOnlyEnv : public port::EnvWrapper {
    public:
        // The refusal is simulated because real permission bits would not stop a test run as root.
        ReadOnlyEnv() : port::EnvWrapper(port::Env::Default()) {}
        std::error_code Access(const std::string& path, int amode) override {
            // Both the source and the target end in /cell/data, so the "/out/" part picks out the
            // target. The path out//cell/data matches too. Checks without W_OK pass through
            // unchanged.
            if ((amode & W_OK) && path.find("/out/") != std::string::npos &&
                path.ends_with("/cell/data"))
                return port::ErrnoCode(EACCES);
            return port::EnvWrapper::Access(path, amode);
        }
    } env;
    port::ScopedEnv scoped(&env);
    // The source text changes to "new", so the "d" found afterwards proves that the target was not
    // replaced.
    WriteAll(m_root / "lib/cell/data", "new");
    EXPECT_FALSE(LwzCopyLibrary(At("lib").c_str(), At("out").c_str()));
    EXPECT_EQ(ReadAll(m_root / "out/cell/data"), "d");
}

// Makes a symbolic link at p holding target.
void Link(const std::string& target, const fs::path& p) {
    fs::create_directories(p.parent_path());
    // The target text is stored without being checked, so it may name nothing. The call fails if p
    // already exists, so p has to be a fresh name.
    ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0) << p;
}

// Uses symlink_status, which looks at the link itself, and returns the stored text unresolved. A
// plain file or a missing path gives "<no link>", so a mismatch is readable in the test output.
std::string LinkText(const fs::path& p) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p)) ? fs::read_symlink(p, ec).string() : "<no link>";
}

TEST_F(LibUtilTest, LinksAreListedAndCopiedAsLinksNeverFollowed) {
    WriteAll(m_root / "lib/cell/f", "f");
    WriteAll(m_root / "outside/secret", "secret");
    fs::permissions(m_root / "outside/secret", fs::perms(0400));
    WriteAll(m_root / "outside/dir/g", "g");
    Link(At("outside/secret"), m_root / "lib/pw"); // a file outside the tree
    Link("../outside/dir", m_root / "lib/ext");    // a directory outside it
    Link("..", m_root / "lib/cell/up");            // back into the walk
    Link("missing", m_root / "lib/dangling");      // names nothing
    Link("lib", m_root / "libLink");               // the root may be a link

    CStringList files;
    LwzGetRecursiveFiles(At("libLink").c_str(), files);
    const std::string r = At("libLink");
    // Each link is one entry, whatever it names. Following ext would list ext/g, following up
    // would lead back into the tree without end, and dangling would be lost if its target had to
    // exist. Only the root link is entered, and the paths keep its name.
    EXPECT_EQ(ToVector(files), (std::vector<std::string>{r + "/cell/f", r + "/cell/up",
                                                         r + "/dangling", r + "/ext", r + "/pw"}));

    ASSERT_TRUE(LwzCopyLibrary(At("libLink").c_str(), At("out").c_str()));
    EXPECT_EQ(ReadAll(m_root / "out/cell/f"), "f");
    EXPECT_EQ(LinkText(m_root / "out/pw"), At("outside/secret"));
    // The text is copied as it stands: a relative link is neither made absolute nor adjusted to
    // its new place.
    EXPECT_EQ(LinkText(m_root / "out/ext"), "../outside/dir");
    EXPECT_EQ(LinkText(m_root / "out/cell/up"), "..");
    EXPECT_EQ(LinkText(m_root / "out/dangling"), "missing");

    // Again onto the copy: each link is replaced by the same link.
    ASSERT_TRUE(LwzCopyLibrary(At("lib").c_str(), At("out").c_str()));
    EXPECT_EQ(LinkText(m_root / "out/pw"), At("outside/secret"));
    EXPECT_EQ(LinkText(m_root / "out/ext"), "../outside/dir");
    // Writing through the existing link out/pw would have changed this file, so the second copy
    // must have replaced the link itself.
    EXPECT_EQ(ReadAll(m_root / "outside/secret"), "secret");
}

TEST_F(LibUtilTest, ACopyDoesNotWriteThroughLinksInItsTarget) {
    WriteAll(m_root / "lib/cell/f", "new f");
    WriteAll(m_root / "lib/top", "new top");
    Link("somewhere", m_root / "lib/was_file");
    WriteAll(m_root / "victim/f", "victim's f");
    WriteAll(m_root / "victim/top", "victim's top");
    // A target whose files are links to another user's files: the copy
    // replaces the links, the files they name stay as they are.
    Link(At("victim/top"), m_root / "out1/top");
    // The reverse case: an ordinary file in the target has to give way to a link from the source.
    WriteAll(m_root / "out1/was_file", "a file, now a link");
    WriteAll(m_root / "out1/cell/f", "old f");
    ASSERT_TRUE(LwzCopyLibrary(At("lib").c_str(), At("out1").c_str()));
    EXPECT_EQ(ReadAll(m_root / "out1/top"), "new top");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(m_root / "out1/top")));
    EXPECT_EQ(LinkText(m_root / "out1/was_file"), "somewhere");
    EXPECT_EQ(ReadAll(m_root / "out1/cell/f"), "new f");
    EXPECT_EQ(ReadAll(m_root / "victim/top"), "victim's top");

    // A link where the copy needs a directory is not entered: the copy
    // fails there and nothing is written through it.
    Link(At("victim"), m_root / "out2/cell");
    std::vector<std::string> shown =
        Shown([&] { EXPECT_FALSE(LwzCopyLibrary(At("lib").c_str(), At("out2").c_str())); });
    EXPECT_EQ(shown, std::vector<std::string>{FailureBox(At("out2") + "//cell")});
    EXPECT_EQ(ReadAll(m_root / "victim/f"), "victim's f");
    // The files of cell come before top in list order, so the copy stops at the refused directory
    // and never reaches top.
    EXPECT_FALSE(fs::exists(m_root / "out2/top"));
}

TEST_F(LibUtilTest, ABackslashInANameReadFromTheDiskIsPartOfTheName) {
    // Treating these backslashes as separators would turn the path into a/b/c/d, inside the real
    // directory a/b of the next line. That makes a mix-up visible both in the list and in the
    // copied tree.
    WriteAll(m_root / "lib/a\\b/c\\d", "1");
    WriteAll(m_root / "lib/a/b/x", "2");
    CStringList files;
    LwzGetRecursiveFiles(At("lib").c_str(), files);
    EXPECT_EQ(ToVector(files),
              (std::vector<std::string>{At("lib") + "/a/b/x", At("lib") + "/a\\b/c\\d"}));
    // The root is a typed path: its "\" separates.
    CStringList typed;
    LwzGetRecursiveFiles((m_root.string() + "\\lib").c_str(), typed);
    EXPECT_EQ(ToVector(typed), ToVector(files));

    std::vector<std::string> shown;
    // The callback lambda captures nothing and reaches the vector through this static pointer. It
    // has to be set before each run of the test's copy, because the vector it names is a local.
    static std::vector<std::string>* s_shown;
    s_shown = &shown;
    ASSERT_TRUE(LwzCopyLibrary(At("lib").c_str(), At("out").c_str(),
                               [](const CString& text) { s_shown->push_back(text.str()); }));
    EXPECT_EQ(ReadAll(m_root / "out/a\\b/c\\d"), "1");
    EXPECT_EQ(ReadAll(m_root / "out/a/b/x"), "2");
    EXPECT_FALSE(fs::exists(m_root / "out/a/b/c"));
    EXPECT_EQ(shown, (std::vector<std::string>{"Copying library files:: /a/b/x",
                                               "Copying library files:: /a\\b/c\\d"}));
}

// The id of a process that has ended.
int DeadProcessId() {
    // The child is waited for, so its id no longer names even a zombie, which a signal check would
    // still find. It leaves through _exit so that it does not run the exit handlers inherited from
    // the test program.
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return static_cast<int>(pid);
}

TEST_F(LibUtilTest, TemporariesOfCopiesAreLeftOutAndStaleOnesRemoved) {
    const std::string dead = std::to_string(DeadProcessId());
    // The parent runs as long as the test does and is a different process from the one that makes
    // the copy.
    const std::string alive = std::to_string(::getppid());
    WriteAll(m_root / "lib/cell/f", "f");
    WriteAll(m_root / ("lib/cell/.f.lwz" + dead), "half of f"); // a killed copy's
    WriteAll(m_root / ("lib/cell/.g.lwz" + alive), "g");        // a running copy's
    // Names that are no temporaries.
    for (const char* name : {"a.lwz12", ".b.lwz", ".lwz12", ".c.lwz12x"})
        WriteAll(m_root / "lib/cell" / name, name);
    CStringList files;
    LwzGetRecursiveFiles(At("lib").c_str(), files);
    const std::string c = At("lib") + "/cell/";
    // Both temporaries are left out, whether or not their process still runs. The four lookalikes
    // stay, as each misses one part of the pattern: the leading dot, the digits, the name between
    // dot and ".lwz", or an end right after the digits.
    EXPECT_EQ(ToVector(files), (std::vector<std::string>{c + ".b.lwz", c + ".c.lwz12x",
                                                         c + ".lwz12", c + "a.lwz12", c + "f"}));

    // In the target: the temporaries of a killed copy go, a running one's stay.
    WriteAll(m_root / ("out/cell/.f.lwz" + dead), "half of f");
    // The source has no file h, so removal cannot depend on the file being copied at the moment.
    // It goes by the process id in the name, and the running process's file for the same h stays.
    WriteAll(m_root / ("out/cell/.h.lwz" + dead), "half of h");
    WriteAll(m_root / ("out/cell/.h.lwz" + alive), "h, still being written");
    // No source file lies directly in the root of lib, yet the root of the target has to be
    // cleared of stale temporaries as well.
    WriteAll(m_root / ("out/.top.lwz" + dead), "half of top");
    ASSERT_TRUE(LwzCopyLibrary(At("lib").c_str(), At("out").c_str()));
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(m_root / "out"))
        if (!e.is_directory())
            left.push_back(fs::relative(e.path(), m_root / "out").string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"cell/.b.lwz", "cell/.c.lwz12x", "cell/.h.lwz" + alive,
                                        "cell/.lwz12", "cell/a.lwz12", "cell/f"}));
}

// Runs f in a child process that may write at most 1 MiB per file and is
// ended after 20 seconds; its exit code, or 128 + the signal that ended it.
template <class F> int InChild(F f) {
    // Flushes before the fork; otherwise text still in the buffers would exist in both processes
    // and could be printed twice. Test failures recorded in the child are lost to the parent, so f
    // has to report through its return value.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        // The limit is 1 << 20 = 1,048,576 bytes. With SIGXFSZ ignored, a write beyond it fails
        // with an error instead of ending the child, so a copy of an endless source returns
        // failure.
        struct rlimit limit {
            1 << 20, 1 << 20
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
        ::_exit(f());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child stopped by the alarm gives 128 + 14 = 142 on Linux, which cannot be mistaken for the
    // 0 or 1 that the callers return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(LibUtilTest, AFifoSocketOrDeviceFailsTheCopyAndIsNeverOpened) {
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make; // false: not possible here
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; }},
        {"socket",
         [](const fs::path& p) {
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             struct sockaddr_un addr {};
             addr.sun_family = AF_UNIX;
             // The path has to fit with its terminating zero, hence >= and not >. A long temporary
             // directory therefore skips the case and does not overrun the array in strcpy.
             if (p.string().size() >= sizeof addr.sun_path)
                 return false;
             std::strcpy(addr.sun_path, p.c_str());
             // Binding is what creates the socket's file. It stays on the disk after the
             // descriptor is closed.
             bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
             ::close(fd);
             return ok;
         }},
        {"device",
         [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0; }},
    };
    for (const Case& c : cases) {
        // The special file becomes b, between two ordinary files, so the result shows that a was
        // copied, b refused and c not started.
        const fs::path lib = m_root / c.name / "lib";
        WriteAll(lib / "a", "a");
        WriteAll(lib / "c", "c");
        if (!c.make(lib / "b")) {
            std::printf("no %s here (not root?), case skipped\n", c.name);
            continue;
        }
        CStringList files;
        LwzGetRecursiveFiles(lib.c_str(), files);
        // The list leaves the special file out, but the copy must still fail because of it, so a
        // copy cannot count as complete just because every listed file was copied.
        EXPECT_EQ(ToVector(files),
                  (std::vector<std::string>{lib.string() + "/a", lib.string() + "/c"}))
            << c.name;
        const fs::path out = m_root / c.name / "out";
        // The child returns 0 when the copy reports failure. Opening a fifo without a writer would
        // block, and the alarm would then give a different exit code.
        EXPECT_EQ(InChild([&] { return LwzCopyLibrary(lib.c_str(), out.c_str()) ? 1 : 0; }), 0)
            << c.name;
        EXPECT_EQ(ReadAll(out / "a"), "a") << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(out / "b"))) << c.name;
        EXPECT_FALSE(fs::exists(out / "c")) << c.name;
    }

    // A link to a device is a link like any other: copied, never read.
    WriteAll(m_root / "zero/lib/a", "a");
    Link("/dev/zero", m_root / "zero/lib/z");
    // Here 1 stands for success. Had the link been followed, the endless data would have hit the
    // file size limit and failed the copy.
    EXPECT_EQ(InChild([&] {
                  return LwzCopyLibrary(At("zero/lib").c_str(), At("zero/out").c_str()) ? 1 : 0;
              }),
              1);
    EXPECT_EQ(LinkText(m_root / "zero/out/z"), "/dev/zero");
}

// Makes dir/name/name/... deep enough that its paths are longer than the
// system takes, with a file at the bottom; made and removed relative to
// open directories, as no path reaches it.
TEST_F(LibUtilTest, APathLongerThanTheSystemTakesStopsTheWalkAndFailsTheCopy) {
    WriteAll(m_root / "lib/a", "a");
    WriteAll(m_root / "lib/d/shallow", "s");
    WriteAll(m_root / "lib/z", "z");
    const std::string name(200, 'n');
    // With a PATH_MAX of 4096 this makes 4096 / 200 + 1 = 21 levels. Each adds 200 characters and
    // a separator, so the names below lib/d alone come to 21 * 201 = 4221 characters.
    port::testing::MakeDeepTree(m_root / "lib/d", name, PATH_MAX / 200 + 1);
    const std::string lib = At("lib");

    CStringList files;
    CString tooLong;
    EXPECT_FALSE(LwzGetRecursiveFiles(lib.c_str(), files, &tooLong));
    // Everything before the long path, nothing after it.
    EXPECT_EQ(ToVector(files), (std::vector<std::string>{lib + "/a"}));
    EXPECT_TRUE(tooLong.str().starts_with(lib + "/d/" + name + "/" + name)) << tooLong.str();
    // Equality already counts as too long, because PATH_MAX includes the terminating zero.
    EXPECT_GE(tooLong.GetLength(), PATH_MAX);
    CStringList same;
    LwzGetRecursiveFiles(lib.c_str(), same);
    EXPECT_EQ(ToVector(same), ToVector(files));
    CStringList whole;
    // The third argument may be null: the walk still reports the failure, only without naming the
    // path.
    EXPECT_TRUE(LwzGetRecursiveFiles((lib + "/d/" + name).c_str(), whole, nullptr) == FALSE);

    EXPECT_FALSE(LwzCopyLibrary(lib.c_str(), At("out").c_str()));
    EXPECT_EQ(ReadAll(m_root / "out/a"), "a");
    EXPECT_FALSE(fs::exists(m_root / "out/z"));

    // Both trees are removed before the fixture goes, starting from an open directory because
    // their deepest entries cannot be named by a path.
    int root = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY);
    port::testing::RemoveTreeAt(root, "lib");
    port::testing::RemoveTreeAt(root, "out");
    ::close(root);
}

// Counts what a copy asks of the system; thread safe, as a larger copy runs
// on several threads. Can make the copy of one file fail, after a pause in
// which the other threads go on.
class CopyWatchEnv : public port::EnvWrapper {
public:
    CopyWatchEnv() : port::EnvWrapper(port::Env::Default()) {}
    std::error_code Rename(const std::string& from, const std::string& to) override {
        ++m_renames;
        return port::EnvWrapper::Rename(from, to);
    }
    int GetProcessId() override {
        ++m_pidCalls;
        return port::EnvWrapper::GetProcessId();
    }
    std::error_code CopyToNewFile(const std::string& from, const std::string& to,
                                  bool* created) override {
        {
            // The lock covers both containers and is released at the end of this block. Holding it
            // during the copy itself would make the threads copy one at a time.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_targets.push_back(to);
            m_threads.insert(std::this_thread::get_id());
        }
        if (!m_failCopyOf.empty() && from.ends_with(m_failCopyOf)) {
            // The pause gives other threads time to copy items that follow this one in the list,
            // which is the state the caller has to clean up after.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            *created = false;
            return port::ErrnoCode(ENOSPC);
        }
        return port::EnvWrapper::CopyToNewFile(from, to, created);
    }
    // Atomic because several threads of one copy may count at the same time.
    std::atomic<int> m_renames{0}, m_pidCalls{0};
    std::mutex m_mutex;
    std::vector<std::string> m_targets;
    std::set<std::thread::id> m_threads;
    // Read by the copying threads without the lock, so it may be changed only between copies.
    std::string m_failCopyOf;
};

TEST_F(LibUtilTest, ANewTargetIsWrittenInPlaceAnExistingOneThroughARename) {
    for (const char* f : {"lib/a", "lib/cell/b", "lib/cell/c", "lib/cell/view/d"})
        WriteAll(m_root / f, f);
    CopyWatchEnv env;
    port::ScopedEnv scoped(&env);
    ASSERT_TRUE(LwzCopyLibrary(At("lib").c_str(), At("out").c_str()));
    EXPECT_EQ(env.m_renames, 0);
    // The process id is asked for at most once in a whole copy, not once for each of the four
    // files.
    EXPECT_LE(env.m_pidCalls, 1);
    // Has to run before the second copy, which adds targets to the same vector and does use a
    // temporary name.
    for (const std::string& to : env.m_targets)
        EXPECT_EQ(to.find(".lwz"), std::string::npos) << to;
    EXPECT_EQ(ReadAll(m_root / "out/cell/view/d"), "lib/cell/view/d");

    // Only the file that exists goes through a temporary file and a rename.
    WriteAll(m_root / "out2/cell/c", "old");
    env.m_renames = 0;
    ASSERT_TRUE(LwzCopyLibrary(At("lib").c_str(), At("out2").c_str()));
    // Only cell/c exists in out2, so one of the four files takes the way through a rename and the
    // other three are written directly.
    EXPECT_EQ(env.m_renames, 1);
    EXPECT_EQ(ReadAll(m_root / "out2/cell/c"), "lib/cell/c");
}

// Every file below dir, relative to it, sorted.
std::vector<std::string> FilesBelow(const fs::path& dir) {
    std::vector<std::string> v;
    // A missing directory gives an empty list; without the check the iterator would throw. Hidden
    // names are included, so temporary files left behind show up in a comparison.
    if (!fs::exists(dir))
        return v;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory())
            v.push_back(fs::relative(e.path(), dir).string());
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(LibUtilTest, ALargeCopyRunsOnSeveralThreadsAndEndsAsTheCopyInOrder) {
    std::vector<std::string> rels; // in list order
    for (int d = 0; d < 40; ++d)
        for (int f = 0; f < 8; ++f) {
            char rel[32];
            // The directory number is padded to two digits so that the order of creation is also
            // the name order of the list: unpadded, d10 would come before d2. The loops make 40 *
            // 8 = 320 files, each holding its own path.
            std::snprintf(rel, sizeof rel, "/d%02d/f%d", d, f);
            rels.push_back(rel);
            WriteAll(m_root / ("lib" + std::string(rel)), rel);
        }
    static std::vector<std::string>* s_shown;
    std::vector<std::string> shown;
    s_shown = &shown;
    // Empties the record before each copy, so one run's progress is not mixed with another's. The
    // callback appends without a lock and thus relies on being called by one thread at a time.
    auto copy = [&](const char* to) {
        shown.clear();
        return LwzCopyLibrary(At("lib").c_str(), At(to).c_str(),
                              [](const CString& t) { s_shown->push_back(t.str()); });
    };
    // Builds the texts expected for the first n items in list order, whichever thread copied them.
    auto progress = [&](std::size_t n) {
        std::vector<std::string> v;
        for (std::size_t i = 0; i < n; ++i)
            v.push_back("Copying library files:: " + rels[i]);
        return v;
    };

    CopyWatchEnv env;
    port::ScopedEnv scoped(&env);
    ASSERT_TRUE(copy("out"));
    EXPECT_EQ(shown, progress(rels.size()));
    for (const std::string& rel : rels)
        ASSERT_EQ(ReadAll(m_root / ("out" + rel)), rel);
    // With a single processor the copy may stay on one thread, so the count is checked only when
    // there are more.
    if (port::AvailableProcessors() > 1) {
        EXPECT_GT(env.m_threads.size(), 1u);
    }

    // The copy of item 150 fails while the other threads go on: the tree
    // ends as a copy in order leaves it, new and replaced files alike.
    const std::size_t k = 150;
    // Item 150 is /d18/f6, as 150 = 18 * 8 + 6. No other source path ends this way, so exactly one
    // copy fails.
    env.m_failCopyOf = rels[k];
    EXPECT_FALSE(copy("out_new"));
    // The text for an item comes before its copy, so the failing item is announced too: 151 lines,
    // and none for the later items that other threads may have copied.
    EXPECT_EQ(shown, progress(k + 1));
    std::vector<std::string> expected;
    // Items 0 to 149 remain: the directories d00 to d17 in full (144 files) and f0 to f5 of d18.
    // Anything copied beyond them has to be gone again.
    for (std::size_t i = 0; i < k; ++i)
        expected.push_back(rels[i].substr(1));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesBelow(m_root / "out_new"), expected);
    // No directory made for an item after it is left.
    EXPECT_FALSE(fs::exists(m_root / "out_new" / rels[k + 8].substr(1, 3)));

    for (const std::string& rel : rels)
        WriteAll(m_root / ("out_old" + rel), "old");
    EXPECT_FALSE(copy("out_old"));
    // Every target existed here, so those from item 150 on must hold "old" again or still, even if
    // another thread had got to them before the failure.
    for (std::size_t i = 0; i < rels.size(); ++i)
        ASSERT_EQ(ReadAll(m_root / ("out_old" + rels[i])), i < k ? rels[i] : "old") << rels[i];
    std::vector<std::string> all;
    for (const std::string& rel : rels)
        all.push_back(rel.substr(1));
    std::sort(all.begin(), all.end());
    // All 320 names and no others: restoring the old files may not lose one or leave a temporary
    // beside it.
    EXPECT_EQ(FilesBelow(m_root / "out_old"), all); // and no temporary file
}

} // namespace
