/*
 * Runs the port functions against the real file system, real child processes and the real
 * environment, and checks many results through plain POSIX calls. Functions whose result is
 * compared through .value() return std::error_code, so EXPECT_FALSE on them means success; GetEnv
 * and the Win32-style calls return truth instead, where EXPECT_FALSE means failure. Tests build
 * their files in a TempDir, and ModeOf and Names reduce permissions and listings to values that
 * compare directly. Failures that are hard to cause for real come from an Env wrapper installed
 * for a scope.
 */
#include "port/os.h"

#include "port/testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using port::testing::EnvVars;
using port::testing::ReadAll;
using port::testing::TempDir;

namespace {

// Follows links, as stat does. The mask keeps the set-id and sticky bits next to the rwx bits. A
// path that cannot be examined gives 0, the same as a file with no permissions. The LoadedFrom
// tests also use this function's address as code known to lie in the program itself.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Keeps the order of the listing, so comparing the result checks the sorting too. The "/" suffix
// puts isDirectory into the same string: a directory "Sub" becomes "Sub/".
std::vector<std::string> Names(const std::vector<port::DirEntry>& entries) {
    std::vector<std::string> v;
    for (const auto& e : entries)
        v.push_back(e.name + (e.isDirectory ? "/" : ""));
    return v;
}

using V = std::vector<std::string>;

} // namespace

TEST(ListDirectory, SortsWithoutRegardToCaseAndMatchesPatterns) {
    TempDir dir;
    for (const char* f : {"b", "a", "A", "B.tag", "c.TAG", "_x", "info"})
        dir.Write(f, "");
    ASSERT_EQ(::mkdir((dir / "Sub").c_str(), 0755), 0);

    // "_x" comes last because names compare as if in upper case: "_" lies after "Z" but before "a"
    // in ASCII. Names equal but for case put the capital first, "A" before "a". "*.*" also takes
    // names without a dot, as on Windows, while "*.tag" leaves out "." and "..". A pattern that
    // matches nothing is a success with an empty list.
    struct {
        std::string pattern;
        V want;
    } cases[] = {
        {dir / "*", {"./", "../", "A", "a", "b", "B.tag", "c.TAG", "info", "Sub/", "_x"}},
        {dir / "*.*", {"./", "../", "A", "a", "b", "B.tag", "c.TAG", "info", "Sub/", "_x"}},
        {dir / "*.tag", {"B.tag", "c.TAG"}},
        {dir / "INFO", {"info"}},
        {dir / "nothing*", {}},
    };
    for (const auto& c : cases) {
        std::vector<port::DirEntry> got;
        EXPECT_FALSE(port::ListDirectory(c.pattern, &got)) << c.pattern;
        EXPECT_EQ(Names(got), c.want) << c.pattern;
    }

    // Backslashes count as separators; a missing directory is an error.
    std::string back = dir.path() + "\\*.tag";
    std::vector<port::DirEntry> got;
    EXPECT_FALSE(port::ListDirectory(back, &got));
    EXPECT_EQ(Names(got), (V{"B.tag", "c.TAG"}));
    EXPECT_EQ(port::ListDirectory(dir / "missing/*", &got).value(), ENOENT);
}

TEST(FileOperations, CopyDeleteDirectoriesAndPermissions) {
    TempDir dir;
    std::string from = dir.Write("from.sh", "#!/bin/sh\necho hi\n");
    ::chmod(from.c_str(), 0750);
    // The target starts longer than the source, 23 bytes against 18, and with another mode, so a
    // copy that left the old tail or the old permissions in place would show.
    std::string to = dir.Write("to.sh", "old and longer contents");
    ::chmod(to.c_str(), 0600);
    EXPECT_FALSE(port::CopyFile(from, to));
    EXPECT_EQ(ReadAll(to), "#!/bin/sh\necho hi\n");
    EXPECT_EQ(ModeOf(to), 0750u);

    EXPECT_TRUE(port::CopyFile(from, from)); // refused: would truncate the source
    EXPECT_EQ(ReadAll(from), "#!/bin/sh\necho hi\n");
    EXPECT_EQ(port::CopyFile(dir / "missing", to).value(), ENOENT);

    // The Win32-style call reports failure as a zero result and leaves the reason in GetLastError,
    // which holds an errno value here, not a Windows error code.
    EXPECT_FALSE(CopyFile((dir / "from.sh").c_str(), to.c_str(), TRUE)); // exists: fails
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EEXIST));

    std::string sub = dir / "sub";
    EXPECT_FALSE(port::CreateDirectory(sub));
    EXPECT_TRUE(port::IsDirectory(sub));
    EXPECT_EQ(port::CreateDirectory(sub).value(), EEXIST);
    EXPECT_EQ(port::CreateDirectory(dir / "x/y").value(), ENOENT); // one level only
    // A directory with something in it is refused, not emptied: ENOTEMPTY while "f" is there,
    // success once it is deleted, here through a path with backslashes.
    dir.Write("sub/f", "");
    EXPECT_EQ(port::RemoveDirectory(sub).value(), ENOTEMPTY);
    EXPECT_FALSE(port::DeleteFile(dir.path() + "\\sub\\f"));
    EXPECT_FALSE(port::RemoveDirectory(sub));
    EXPECT_FALSE(port::FileExists(sub));

    ::chmod(to.c_str(), 0664);
    // The two calls are not inverses. SetReadOnly clears the write bit for everyone, 0664 to 0444;
    // SetWritable gives it back to the owner alone, 0444 to 0644, so the group's write bit is
    // lost.
    EXPECT_FALSE(port::SetReadOnly(to));
    EXPECT_EQ(ModeOf(to), 0444u);
    EXPECT_FALSE(port::SetWritable(to));
    EXPECT_EQ(ModeOf(to), 0644u);
}

TEST(Spawn, ExitCodesSignalsAndPathSearch) {
    // The returned error tells only whether the program could be run; how it ended goes to the
    // exit code, so "false" is a success with code 1. Death by a signal is reported as a shell
    // does, 128 plus the signal number: the shell that kills itself with KILL gives 137. Bare
    // names are searched for in PATH, "/bin/sh" is taken as it stands.
    struct {
        std::vector<std::string> argv;
        int exitCode;
    } cases[] = {
        {{"true"}, 0},
        {{"false"}, 1},
        {{"sh", "-c", "exit 7"}, 7},
        {{"sh", "-c", "kill -KILL $$"}, 128 + 9},
        {{"/bin/sh", "-c", "exit 0"}, 0},
    };
    for (const auto& c : cases) {
        // -1 is expected by no case, so a code that was not stored is noticed.
        int code = -1;
        EXPECT_FALSE(port::RunProcess(c.argv, {}, &code)) << c.argv.back();
        EXPECT_EQ(code, c.exitCode) << c.argv.back();
    }
    int code = -1;
    // A program that cannot be found is an error of the call itself, not an exit code such as a
    // shell's 127. An empty argument list names no program and gives EINVAL.
    EXPECT_EQ(port::RunProcess({"lwz-no-such-program"}, {}, &code).value(), ENOENT);
    EXPECT_EQ(port::RunProcess({}, {}, &code).value(), EINVAL);
}

TEST(Spawn, ArgumentsReachTheChildVerbatim) {
    TempDir dir;
    // Each of these would be split, expanded, dropped or run if a shell or a quoting step stood
    // between RunProcess and the child.
    std::vector<std::string> args = {"a b", "\"quoted\"", "'single'",   "$HOME",
                                     "",    "x;rm -rf /", "back\\slash"};
    // The last "sh" becomes $0 of the script, so "$@" begins with the first of args. The brackets
    // keep the empty argument visible, as "[]". "out" is a relative name and so lands in the
    // child's working directory.
    std::vector<std::string> argv = {
        "sh", "-c", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > out", "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    port::SpawnOptions options;
    options.workingDirectory = dir.path();
    int code = -1;
    ASSERT_FALSE(port::RunProcess(argv, options, &code));
    EXPECT_EQ(code, 0);
    std::string want;
    for (const auto& a : args)
        want += "[" + a + "]\n";
    EXPECT_EQ(ReadAll(dir / "out"), want); // also shows the working directory was used
}

TEST(Environment, TempDirectoriesFallBackInOrder) {
    EnvVars vars;
    // GetTempPath takes TEMP, then TMPDIR, then /tmp, and ends in exactly one slash: "/t/temp"
    // gains one, "/t/temp/" gets no second. GetSystemTempDirectory does not look at TEMP and adds
    // no slash. A null entry stands for a variable that is not set.
    struct {
        const char* temp;
        const char* tmpdir;
        const char* tempPath;
        const char* systemTemp;
    } cases[] = {
        {"/t/temp", "/t/tmpdir", "/t/temp/", "/t/tmpdir"},
        {"/t/temp/", nullptr, "/t/temp/", "/tmp"},
        {"", "/t/tmpdir", "/t/tmpdir/", "/t/tmpdir"},
        {nullptr, nullptr, "/tmp/", "/tmp"},
    };
    for (const auto& c : cases) {
        vars.Set("TEMP", c.temp);
        vars.Set("TMPDIR", c.tmpdir);
        EXPECT_EQ(port::GetTempPath(), c.tempPath);
        EXPECT_EQ(port::GetSystemTempDirectory(), c.systemTemp);
    }

    // Empty counts as unset.
    vars.Set("LWZ_PORT_TEST", "");
    // The old text shows that GetEnv leaves the output alone when it returns false; a caller can
    // put its default there first.
    std::string v = "unchanged";
    EXPECT_FALSE(port::GetEnv("LWZ_PORT_TEST", &v));
    EXPECT_EQ(v, "unchanged");
    CString cv;
    EXPECT_FALSE(GetEnvironmentVariable("LWZ_PORT_TEST", cv));
    EXPECT_TRUE(SetEnvironmentVariable("LWZ_PORT_TEST", "on"));
    EXPECT_TRUE(GetEnvironmentVariable("LWZ_PORT_TEST", cv));
    EXPECT_EQ(cv, "on");
    // A null value removes the variable. The check uses getenv itself because port::GetEnv answers
    // the same for an empty variable as for a missing one.
    EXPECT_TRUE(SetEnvironmentVariable("LWZ_PORT_TEST", NULL));
    EXPECT_EQ(::getenv("LWZ_PORT_TEST"), nullptr);
}

TEST(Environment, IdentityAndCurrentDirectory) {
    EnvVars vars;
    // A false USER shows that the name comes from the password entry of the effective user and not
    // from the environment.
    vars.Set("USER", "someone-else");
    std::string user;
    ASSERT_FALSE(port::GetUserName(&user));
    EXPECT_EQ(user, ::getpwuid(::geteuid())->pw_name);
    std::string host;
    EXPECT_FALSE(port::GetHostName(&host));
    EXPECT_FALSE(host.empty());
    EXPECT_EQ(port::GetCurrentProcessId(), ::getpid());

    TempDir dir;
    // The current directory belongs to the whole process, so it is saved here and put back at the
    // end, while dir still exists; later tests would otherwise run from a directory that may be
    // gone.
    std::string before;
    ASSERT_FALSE(port::GetCurrentDirectory(&before));
    ASSERT_FALSE(port::SetCurrentDirectory(dir.path()));
    std::string now;
    EXPECT_FALSE(port::GetCurrentDirectory(&now));
    char real[4096];
    // The system reports the current directory with links resolved, and the temporary directory
    // may itself be reached through one, so the expected path is resolved first.
    EXPECT_EQ(now, ::realpath(dir.path().c_str(), real));
    EXPECT_EQ(port::SetCurrentDirectory(dir / "missing").value(), ENOENT);
    ASSERT_FALSE(port::SetCurrentDirectory(before));
}

// The program's own code is named by the program's file, whatever name it
// was started by; a library's code by the library, in normal form; an
// address outside every loaded file by nothing.
TEST(LoadedFrom, NamesTheProgramOrTheLibraryThatHoldsTheCode) {
    // A null address asks for the program itself. equivalent compares the files and not the
    // spelling, so any path to the running executable would pass; the code address on the next
    // lines must then give the very same string.
    const std::string program = port::LoadedFrom(nullptr);
    ASSERT_TRUE(port::path::IsAbsolute(program)) << program;
    EXPECT_TRUE(std::filesystem::equivalent(program, "/proc/self/exe"));
    EXPECT_EQ(port::LoadedFrom(reinterpret_cast<const void*>(&ModeOf)), program);

    const std::string lib = port::LoadedFrom(reinterpret_cast<const void*>(&port::LoadedFrom));
    // Only the start of the name is compared, which leaves room for a version after ".so".
    EXPECT_EQ(port::path::FileName(lib).rfind("libport.so", 0), 0u) << lib;
    // Programs and libraries are expected in sibling directories: a program /b/bin/t has its
    // library in /b/lib. The inner ParentPath takes off the file name, the outer one the
    // directory.
    EXPECT_EQ(port::path::ParentPath(lib),
              port::path::ParentPath(port::path::ParentPath(program)) + "/lib");
    // Normalizing a path already in normal form changes nothing, so equality here proves the form.
    EXPECT_EQ(lib, port::path::LexicallyNormal(lib));

    const auto heap = std::make_unique<int>(0);
    EXPECT_EQ(port::LoadedFrom(heap.get()), "");
}

// A library the loader found by a relative name (a relative
// LD_LIBRARY_PATH) is taken from the directory the program started in, not
// the one it is in when it asks; a program started by another name (a
// relative link) is still named by its own file. The test runs this program
// again that way; the second run only writes what it finds.
TEST(LoadedFrom, NamesTheFileWhateverNameItWasFoundBy) {
    std::string out;
    // The variable decides the role: when it is set, this is the second run and its value is the
    // file to write to. That path is absolute, so it still holds after the change of directory.
    // The directory is left before LoadedFrom is asked, so that a relative library name resolved
    // only then would point to the wrong place.
    if (port::GetEnv("LWZ_LOADED_FROM_OUT", &out)) {
        TempDir elsewhere;
        ASSERT_FALSE(port::SetCurrentDirectory(elsewhere.path()));
        std::ofstream(out) << port::LoadedFrom(reinterpret_cast<const void*>(&port::LoadedFrom))
                           << "\n"
                           << port::LoadedFrom(reinterpret_cast<const void*>(&ModeOf)) << "\n";
        return;
    }
    TempDir dir;
    // The expected names begin with this path, so links in it are resolved first to match what the
    // second run learns about its starting directory.
    const std::string root = std::filesystem::canonical(dir.path()).string();
    const std::string program = port::LoadedFrom(nullptr);
    const std::string lib = port::LoadedFrom(reinterpret_cast<const void*>(&port::LoadedFrom));
    const std::string name = port::path::FileName(lib);
    std::filesystem::create_directories(root + "/sub");
    std::filesystem::create_symlink(lib, root + "/sub/" + name);
    std::filesystem::create_symlink(program, root + "/started");
    // The filter limits the second run to this test. Started in root, it gets "sub" as a relative
    // library path and "./started" as its own name, so neither file is found by its full name.
    pid_t pid = port::testing::StartProgram(
        {"./started", "--gtest_filter=LoadedFrom.NamesTheFileWhateverNameItWasFoundBy"},
        {{"LD_LIBRARY_PATH", "sub"}, {"LWZ_LOADED_FROM_OUT", root + "/found"}}, root, root + "/out",
        root + "/err");
    port::testing::ProgramRun run = port::testing::WaitProgram(pid, root + "/out", root + "/err");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The two lines follow different rules: the library is named by the link it was loaded
    // through, made absolute, while the program's link is resolved to the real file.
    EXPECT_EQ(ReadAll(root + "/found"), root + "/sub/" + name + "\n" + program + "\n");
}

TEST(Path, Helpers) {
    EnvVars vars;
    // The slash at the end matters: "~/lib" must not become "/home/me//lib", and "~" alone gives
    // the value unchanged.
    vars.Set("HOME", "/home/me/");
    namespace p = port::path;
    EXPECT_EQ(p::ConvertToSlash("a\\b/c\\"), "a/b/c/");
    EXPECT_TRUE(p::IsAbsolute("/x"));
    EXPECT_FALSE(p::IsAbsolute("x/y"));
    // A drive letter has no meaning here, so this is a relative path.
    EXPECT_FALSE(p::IsAbsolute("C:/x"));
    struct {
        const char* in;
        const char* want;
    } tilde[] = {
        {"~", "/home/me/"},
        {"~/lib", "/home/me/lib"},
        {"~user/x", "~user/x"},
        {"a/~", "a/~"},
    };
    for (const auto& c : tilde)
        EXPECT_EQ(p::ExpandTilde(c.in), c.want) << c.in;
    // A typed location may use "\" after the "~" as well.
    EXPECT_EQ(p::ExpandTypedPath("~\\lib\\x"), "/home/me/lib/x");
    EXPECT_EQ(p::ExpandTypedPath("~"), "/home/me/");
    EXPECT_EQ(p::ExpandTypedPath("a\\~"), "a/~");
    // Join adds a slash only where one is lacking, and an empty left side adds nothing. An
    // absolute right side replaces the left one altogether.
    EXPECT_EQ(p::Join("a", "b"), "a/b");
    EXPECT_EQ(p::Join("a/", "b"), "a/b");
    EXPECT_EQ(p::Join("", "b"), "b");
    EXPECT_EQ(p::Join("a", "/b"), "/b");
    EXPECT_EQ(p::ParentPath("/a/b/c"), "/a/b");
    // The root stays its own slash, whereas a bare name has an empty parent. FileName is whatever
    // follows the last slash, which is nothing for "a/".
    EXPECT_EQ(p::ParentPath("/a"), "/");
    EXPECT_EQ(p::ParentPath("a"), "");
    EXPECT_EQ(p::FileName("/a/b.cpm"), "b.cpm");
    EXPECT_EQ(p::FileName("b"), "b");
    EXPECT_EQ(p::FileName("a/"), "");
}

TEST(Path, LexicallyNormal) {
    // Works on the text alone, so ".." cancels the name before it even if that name were a link.
    // In "a/../../b" the first ".." cancels "a" and the second has nothing left to cancel, so it
    // stays: "../b". In "/a/../../b" the extra one is dropped at the root: "/b". Empty input stays
    // empty, but a path that cancels out becomes ".".
    struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"", ""},
        {".", "."},
        {"./", "."},
        {"a/..", "."},
        {"/", "/"},
        {"//", "/"},
        {"/..", "/"}, // nothing above the root
        {"/../a", "/a"},
        {"/a/../../b", "/b"},
        {"/a/./b//c/", "/a/b/c"},
        {"\\a\\b\\..\\c", "/a/c"},
        {"a/b/../c", "a/c"},
        {"../a", "../a"}, // a relative path keeps its leading ".."
        {"a/../../b", "../b"},
        {"../../a/..", "../.."},
        {"a/.../b", "a/.../b"}, // "..." is a name
    };
    for (const auto& c : cases)
        EXPECT_EQ(port::path::LexicallyNormal(c.in), c.want) << '"' << c.in << '"';
    // Only a whole component counts, with either separator, and it counts even where normalizing
    // would remove it, as in "a/..". Dots inside a longer name do not.
    for (const char* p : {"..", "../a", "a/..", "a\\..\\b", "/x/../y"})
        EXPECT_TRUE(port::path::HasDotDot(p)) << p;
    for (const char* p : {"", "a..", "..a/b", "a/.../b", "./a"})
        EXPECT_FALSE(port::path::HasDotDot(p)) << p;
}

namespace {

// Fails the n-th read (from 1) with EIO.
class FailingReadEnv : public port::EnvWrapper {
public:
    explicit FailingReadEnv(int failAt) : EnvWrapper(port::Env::Default()), m_failAt(failAt) {}
    std::error_code ReadFile(int fd, void* buf, std::size_t n, std::size_t* got) override {
        // Counted before the comparison, so failAt 1 means the first read. Only that one read
        // fails; later ones go through again.
        if (++m_reads == m_failAt)
            return std::error_code(EIO, std::generic_category());
        return EnvWrapper::ReadFile(fd, buf, n, got);
    }
    // Open to the test, which checks how many reads were tried.
    int m_reads = 0;

private:
    int m_failAt;
};

} // namespace

TEST(FileOperations, ReadWholeFile) {
    TempDir dir;
    const std::string big(100000, 'x'); // more than one read
    dir.Write("big", big);
    dir.Write("empty", "");
    ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);

    // Old text in the output shows that the content is replaced, not added to.
    std::string content = "old";
    EXPECT_FALSE(port::ReadWholeFile(dir.path() + "/big", &content));
    EXPECT_EQ(content, big);
    EXPECT_FALSE(port::ReadWholeFile(dir.path() + "\\empty", &content));
    EXPECT_EQ(content, "");
    struct {
        const char* name;
        int err;
    } refused[] = {
        {"/missing", ENOENT},
        {"", EISDIR},      // the directory itself
        {"/fifo", EINVAL}, // would block
    };
    // The output is reset for each case because it must end up empty on failure too, so a caller
    // cannot take earlier text for the file's.
    for (const auto& c : refused) {
        content = "old";
        EXPECT_EQ(port::ReadWholeFile(dir.path() + c.name, &content).value(), c.err) << c.name;
        EXPECT_EQ(content, "") << c.name;
    }

    // A failed read is reported, through Env, and leaves nothing half read.
    FailingReadEnv env(2);
    port::ScopedEnv scoped(&env);
    content = "old";
    EXPECT_EQ(port::ReadWholeFile(dir.path() + "/big", &content).value(), EIO);
    EXPECT_EQ(content, "");
    EXPECT_EQ(env.m_reads, 2);
}

TEST(FileOperations, AsIsPathsKeepTheirBackslashes) {
    TempDir dir;
    // Two files whose paths differ only in the separator. Their sizes, 22 and 14 bytes, tell which
    // one a call reached.
    dir.Write("a\\b", "named with a backslash");
    dir.Write("a/b", "in a directory");
    port::FileStat st;
    ASSERT_FALSE(port::Stat(port::AsIs(dir / "a\\b"), &st));
    EXPECT_EQ(st.size, 22u);
    ASSERT_FALSE(port::Stat(dir / "a\\b", &st)); // a typed path: "\" separates
    EXPECT_EQ(st.size, 14u);

    std::vector<port::DirEntry> got;
    ASSERT_FALSE(port::ListDirectory(port::AsIs(dir.path() + "/*"), &got));
    EXPECT_EQ(Names(got), (V{"./", "../", "a/", "a\\b"}));
    for (const port::DirEntry& e : got)
        EXPECT_EQ(e.type, e.name == "a\\b" ? S_IFREG : S_IFDIR) << e.name;

    ASSERT_FALSE(port::RenameFile(port::AsIs(dir / "a\\b"), port::AsIs(dir / "c\\d")));
    ASSERT_FALSE(port::SetReadOnly(port::AsIs(dir / "c\\d")));
    EXPECT_EQ(ModeOf(dir / "c\\d") & 0222, 0u);
    // Deleting works although the file was just made read-only: that needs write permission on the
    // directory, not on the file.
    ASSERT_FALSE(port::DeleteFile(port::AsIs(dir / "c\\d")));
    EXPECT_FALSE(port::FileExists(port::AsIs(dir / "c\\d")));
    // The file in the directory has come through the rename and the delete, so none of the calls
    // above took the backslash for a separator.
    EXPECT_TRUE(port::IsRegularFile(dir / "a\\b"));
}

TEST(FileOperations, LinksAndEntryTypes) {
    TempDir dir;
    dir.Write("f", "f");
    ASSERT_EQ(::symlink("f", (dir / "to_f").c_str()), 0);
    // Points back to its own directory: the entry is a link by type and a directory by
    // isDirectory, so a walk going by isDirectory alone would enter the same directory again.
    ASSERT_EQ(::symlink(".", (dir / "to_dot").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    std::vector<port::DirEntry> got;
    ASSERT_FALSE(port::ListDirectory(dir.path() + "/*", &got));
    std::map<std::string, std::pair<mode_t, bool>> types;
    for (const port::DirEntry& e : got)
        types[e.name] = {e.type, e.isDirectory};
    EXPECT_EQ(types["f"], std::make_pair(mode_t(S_IFREG), false));
    EXPECT_EQ(types["fifo"], std::make_pair(mode_t(S_IFIFO), false));
    EXPECT_EQ(types["to_f"], std::make_pair(mode_t(S_IFLNK), false));
    EXPECT_EQ(types["to_dot"], std::make_pair(mode_t(S_IFLNK), true)); // isDirectory follows

    port::Env* env = port::Env::Current();
    port::FileStat st;
    ASSERT_FALSE(env->LinkStat(dir / "to_dot", &st));
    EXPECT_EQ(st.mode & S_IFMT, mode_t(S_IFLNK));
    std::string text;
    ASSERT_FALSE(env->ReadLink(dir / "to_f", &text));
    EXPECT_EQ(text, "f");
    // readlink cuts a long target short without an error, so a target of 1000 characters checks
    // that the whole text comes back. The target need not exist.
    std::string longText(1000, 'x');
    ASSERT_FALSE(env->MakeLink(longText, dir / "long"));
    ASSERT_FALSE(env->ReadLink(dir / "long", &text));
    EXPECT_EQ(text, longText);
    EXPECT_EQ(env->MakeLink("g", dir / "f"), std::errc::file_exists);
    EXPECT_EQ(ReadAll(dir / "f"), "f");
}

TEST(FileOperations, CopyToNewFile) {
    TempDir dir;
    dir.Write("src", "contents");
    ::chmod((dir / "src").c_str(), 0754);
    dir.Write("old", "old");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("src", (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    port::Env* env = port::Env::Current();
    // Under this mask a file created with mode 0754 gets only 0700, so the expected 0754 needs the
    // mode set again after creation.
    mode_t umask = ::umask(077); // takes bits the copy must put back
    bool created = true;
    EXPECT_FALSE(env->CopyToNewFile(dir / "src", dir / "new", &created));
    EXPECT_TRUE(created);
    EXPECT_EQ(ReadAll(dir / "new"), "contents");
    EXPECT_EQ(ModeOf(dir / "new"), 0754u);
    ::umask(umask);
    struct Case {
        const char* from;
        const char* to;
        std::errc error;
    };
    const Case cases[] = {
        {"src", "old", std::errc::file_exists},      // never replaced
        {"src", "dangling", std::errc::file_exists}, // nor written through a link
        {"fifo", "x", std::errc::invalid_argument},  // not waited on
        {"link", "x", std::errc::too_many_symbolic_link_levels},
        {".", "x", std::errc::is_a_directory},
    };
    for (const Case& c : cases) {
        // created is still true from the copy above, so the first case shows that a refusal resets
        // it.
        EXPECT_EQ(env->CopyToNewFile(dir / c.from, dir / c.to, &created), c.error) << c.from;
        EXPECT_FALSE(created) << c.from;
    }
    EXPECT_EQ(ReadAll(dir / "old"), "old");
    // A refused source leaves no empty target behind. "nowhere" would appear if the copy had been
    // created through the dangling link.
    EXPECT_FALSE(port::FileExists(dir / "x"));
    EXPECT_FALSE(port::FileExists(dir / "nowhere"));
}
