#include "lwizard/util/libutil.h"

#include "lwizard/progress.h"
#include "lwizard/res/resources.h"
#include "lwizard/util/libutilimpl.h"
#include "port/os.h"
#include "port/ui/headless.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void WriteAll(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
        ++m_calls[path];
        std::error_code ec = port::EnvWrapper::MakeDirectory(path, mode);
        if (!ec)
            ++m_made[path];
        return ec;
    }
    std::error_code CopyFile(const std::string& from, const std::string& to) override {
        if (!m_failCopyOf.empty() && from.ends_with(m_failCopyOf))
            return port::ErrnoCode(ENOSPC);
        return port::EnvWrapper::CopyFile(from, to);
    }
    std::map<std::string, int> m_calls; // mkdir calls per path
    std::map<std::string, int> m_made;  // successful ones
    std::string m_failCopyOf;
};

// A temporary tree and a headless window system that records the boxes.
class LibUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "libutil-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_root = tmpl;
        m_previous = AfxSetBackend(&m_ui);
    }
    void TearDown() override {
        AfxSetBackend(m_previous);
        fs::remove_all(m_root);
    }

    std::string At(const std::string& rel) const { return (m_root / rel).string(); }

    // The transcript lines f adds.
    template <class F> std::vector<std::string> Shown(F f) {
        m_ui.ClearTranscript();
        f();
        return m_ui.Transcript();
    }
    static std::string FailureBox(const std::string& path) {
        return "box none ok " +
               port::ui::QuoteText("Error: Failed to create directory \"" + path + "\"") + " -> ok";
    }

    fs::path m_root;
    port::ui::HeadlessBackend m_ui;
    port::ui::Backend* m_previous = nullptr;
};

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
        int result = -1;
        std::vector<std::string> shown =
            Shown([&] { result = LwzCreateRecursiveDirectory(c.path.c_str()); });
        EXPECT_EQ(result, c.result) << c.path;
        EXPECT_EQ(shown, c.shown ? std::vector<std::string>{FailureBox(c.path)}
                                 : std::vector<std::string>{})
            << c.path;
        if (c.result) {
            EXPECT_TRUE(fs::is_directory(port::path::ConvertToSlash(c.path))) << c.path;
        }
    }
}

TEST_F(LibUtilTest, GetRecursiveFilesListsDepthFirstWithoutRevisionMarkers) {
    for (const char* f : {"a/x", "a/b/y", "a/vrcsroot", "a/b/VRCSROOT", "a/C.txt", "a/b/d/z"})
        WriteAll(m_root / f, f);
    fs::create_directories(m_root / "a/empty");
    CStringList files;
    files.AddTail("kept");
    LwzGetRecursiveFiles(At("a").c_str(), files);
    // Entries in name order without regard to case; a subdirectory's files
    // come before the entries that follow it.
    std::vector<std::string> expected{"kept", At("a") + "/b/d/z", At("a") + "/b/y",
                                      At("a") + "/C.txt", At("a") + "/x"};
    EXPECT_EQ(ToVector(files), expected);

    CStringList none;
    LwzGetRecursiveFiles(At("missing").c_str(), none);
    LwzGetRecursiveFiles(At("a/x").c_str(), none); // a file is no directory
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(LibUtilTest, CopyLibraryCopiesBelowTheDestination) {
    WriteAll(m_root / "lib/mylib/cell/view/file", "data");
    WriteAll(m_root / "lib/mylib/cell/view/other", "more");
    WriteAll(m_root / "lib/mylib/top", "top");
    WriteAll(m_root / "lib/mylib/VRCSROOT", "marker");
    fs::permissions(m_root / "lib/mylib/top", fs::perms(0750));
    WriteAll(m_root / "proj/mylib/top", "old contents, replaced");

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
    EXPECT_LE(env.m_calls[At("proj/mylib") + "//cell/view"], 2);
    EXPECT_LE(env.m_calls[At("proj/mylib") + "/"], 2);
}

TEST_F(LibUtilTest, CopyLibraryShowsEachFileInTheProgressWindow) {
    WriteAll(m_root / "lib/cell/view/f1", "1");
    WriteAll(m_root / "lib/top", "2");
    LwzRegisterResources();
    CPwizProgress progress;
    ASSERT_TRUE(progress.Create(CPwizProgress::IDD));
    progress.ShowWindow(SW_SHOW);
    LwzSetProgressWindow(&progress);
    std::vector<std::string> shown = Shown([&] {
        EXPECT_TRUE(LwzCopyLibrary(At("lib").c_str(), At("out").c_str(), LwzSetProgressText));
    });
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
    EXPECT_EQ(shown, std::vector<std::string>{FailureBox(At("out") + "//cell")});
}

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
    bool hadHome = port::GetEnv("HOME", &savedHome);
    ASSERT_FALSE(port::SetEnv("HOME", m_root.c_str()));
    for (const char* typed : {"~/tagged", "~\\tagged"}) {
        EXPECT_TRUE(LwzIsDirectory(typed)) << typed;
        EXPECT_TRUE(LwzIsManageableDirectory(typed)) << typed;
    }
    EXPECT_FALSE(LwzIsManageableDirectory("~/other"));
    (void)port::SetEnv("HOME", hadHome ? savedHome.c_str() : nullptr);
}

// A copy that runs out of room after part of the file: it writes what fits
// into the file it was given, then fails.
class FullDiskEnv : public port::EnvWrapper {
public:
    FullDiskEnv() : port::EnvWrapper(port::Env::Default()) {}
    std::error_code CopyFile(const std::string& from, const std::string& to) override {
        if (!from.ends_with(m_failCopyOf))
            return port::EnvWrapper::CopyFile(from, to);
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out << ReadAll(from).substr(0, 3);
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
    const Case cases[] = {{"/cell/new", {"old"}}, {"/cell/old", {"new", "old"}}};
    for (const Case& c : cases) {
        env.m_failCopyOf = c.failing;
        EXPECT_FALSE(LwzCopyLibrary(At("lib").c_str(), At("out").c_str())) << c.failing;
        EXPECT_EQ(ReadAll(m_root / "out/cell/old"), "the good old file") << c.failing;
        std::vector<std::string> left;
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
    fs::permissions(m_root / "out/cell/data", fs::perms(0600));
    EXPECT_TRUE(LwzCopyLibrary(At("lib").c_str(), At("out").c_str()));
    EXPECT_EQ(fs::status(m_root / "out/cell/script").permissions(), fs::perms(0754));
    EXPECT_EQ(fs::status(m_root / "out/cell/data").permissions(), fs::perms(0640));
    EXPECT_EQ(ReadAll(m_root / "out/cell/data"), "d");

    // A destination this user may not write is not replaced.
    class ReadOnlyEnv : public port::EnvWrapper {
    public:
        ReadOnlyEnv() : port::EnvWrapper(port::Env::Default()) {}
        std::error_code Access(const std::string& path, int amode) override {
            if ((amode & W_OK) && path.find("/out/") != std::string::npos &&
                path.ends_with("/cell/data"))
                return port::ErrnoCode(EACCES);
            return port::EnvWrapper::Access(path, amode);
        }
    } env;
    port::ScopedEnv scoped(&env);
    WriteAll(m_root / "lib/cell/data", "new");
    EXPECT_FALSE(LwzCopyLibrary(At("lib").c_str(), At("out").c_str()));
    EXPECT_EQ(ReadAll(m_root / "out/cell/data"), "d");
}

TEST_F(LibUtilTest, LinksBackIntoTheWalkAreNotFollowedOthersAre) {
    WriteAll(m_root / "lib/cell/f", "f");
    WriteAll(m_root / "elsewhere/g", "g");
    fs::create_directory_symlink(".", m_root / "lib/s1");
    fs::create_directory_symlink(".", m_root / "lib/s2");
    fs::create_directory_symlink("..", m_root / "lib/cell/up");
    fs::create_directory_symlink("../elsewhere", m_root / "lib/ext");
    CStringList files;
    LwzGetRecursiveFiles(At("lib").c_str(), files);
    EXPECT_EQ(ToVector(files),
              (std::vector<std::string>{At("lib") + "/cell/f", At("lib") + "/ext/g"}));

    EXPECT_TRUE(LwzCopyLibrary(At("lib").c_str(), At("out").c_str()));
    EXPECT_EQ(ReadAll(m_root / "out/cell/f"), "f");
    EXPECT_EQ(ReadAll(m_root / "out/ext/g"), "g");
    EXPECT_FALSE(fs::exists(m_root / "out/s1"));
}

} // namespace
