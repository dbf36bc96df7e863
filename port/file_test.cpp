#include "port/file.h"

#include "port/os.h"
#include "port/testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using port::testing::ReadAll;
using port::testing::TempDir;

namespace {

// Gives 0 when the file cannot be looked up, which no expected mode in these tests equals.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Fails one kind of call with a chosen errno once `after` bytes were written
// (WriteFile) or on the first call (SyncFile, Rename).
class FaultEnv : public port::EnvWrapper {
public:
    enum Point { kWrite, kSync, kRename };
    FaultEnv(Point point, int err, std::size_t after = 0)
        : EnvWrapper(port::Env::Default()), m_point(point), m_err(err), m_after(after) {}

    // Fails the whole call before anything is written, and counts only bytes passed on. With a
    // limit of 100000, a first write of 65538 passes and a second one of that size fails, since
    // 131076 is over it.
    std::error_code WriteFile(int fd, const void* buf, std::size_t n) override {
        if (m_point == kWrite && m_written + n > m_after)
            return port::ErrnoCode(m_err);
        m_written += n;
        return EnvWrapper::WriteFile(fd, buf, n);
    }
    std::error_code SyncFile(int fd) override {
        return m_point == kSync ? port::ErrnoCode(m_err) : EnvWrapper::SyncFile(fd);
    }
    std::error_code Rename(const std::string& from, const std::string& to) override {
        return m_point == kRename ? port::ErrnoCode(m_err) : EnvWrapper::Rename(from, to);
    }

private:
    Point m_point;
    int m_err;
    std::size_t m_after;
    std::size_t m_written = 0;
};

// On the atomic path Open looks only at the access bits and modeAtomicSave; the create, share and
// type bits change nothing there.
constexpr UINT kSaveFlags = CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive |
                            CFile::typeBinary | CFile::modeAtomicSave;

} // namespace

// Two bare "\n" make two empty lines, while an empty file makes none. A "\r" is dropped only right
// before the "\n", so one inside a line stays.
TEST(CStdioFile, ReadStringStripsLineEnds) {
    TempDir dir;
    struct {
        const char* content;
        std::vector<CString> lines;
    } cases[] = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nlast", {"a", "last"}},
        {"\n\n", {"", ""}},
        {"", {}},
        {"cr\rinside\r\n", {"cr\rinside"}},
    };
    for (const auto& c : cases) {
        std::string path = dir.Write("f.txt", c.content);
        CStdioFile f;
        ASSERT_TRUE(f.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone | CFile::typeText));
        std::vector<CString> got;
        // Starts with text in it, so a ReadString that failed to clear its argument would show in
        // the first line.
        CString line("stale");
        while (f.ReadString(line))
            got.push_back(line);
        EXPECT_EQ(got, c.lines) << c.content;
        // Asking again at end of file must give the same answer.
        EXPECT_FALSE(f.ReadString(line));
        f.Close();
    }
}

TEST(CStdioFile, LongLinesAndCharBufferForm) {
    TempDir dir;
    // Longer than three 64 KiB blocks (196608 bytes), so the line is put together from four fills
    // of the read buffer.
    std::string longLine(200000, 'q');
    std::string path = dir.Write("f.txt", longLine + "\r\nshort\n");
    CStdioFile f(path.c_str(), CFile::modeRead);
    CString line;
    ASSERT_TRUE(f.ReadString(line));
    EXPECT_EQ(line.str(), longLine);
    // Room for three characters and the zero: "short\n" comes back as "sho" and "rt\n".
    char buf[4];
    EXPECT_STREQ(f.ReadString(buf, sizeof buf), "sho");
    EXPECT_STREQ(f.ReadString(buf, sizeof buf), "rt\n");
    EXPECT_EQ(f.ReadString(buf, sizeof buf), nullptr);
}

TEST(CFile, WriteSeekReadRoundTrip) {
    TempDir dir;
    std::string path = dir / "data.bin";
    {
        CStdioFile f;
        ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite));
        f.WriteString("hello\n");
        f.WriteString("world\n");
        // GetLength flushes the pending 12 bytes before asking for the size, so the count includes
        // them.
        EXPECT_EQ(f.GetLength(), 12u);
        EXPECT_EQ(f.GetPosition(), 12u);
        f.SeekToBegin();
        CString line;
        ASSERT_TRUE(f.ReadString(line));
        EXPECT_EQ(line, "hello");
        // The whole file was read ahead, so the descriptor stands at 12; taking off the 6 unread
        // bytes gives 6.
        EXPECT_EQ(f.GetPosition(), 6u);
        f.Write("W", 1); // overwrites at the logical position, not after the read-ahead
        // Flushes the "W" to offset 6 first, then goes to 11, where the last "\n" is.
        f.Seek(-1, CFile::end);
        char c = 0;
        EXPECT_EQ(f.Read(&c, 1), 1u);
        EXPECT_EQ(c, '\n');
        EXPECT_EQ(f.Read(&c, 1), 0u);
        EXPECT_EQ(f.GetFilePath(), path.c_str());
        EXPECT_EQ(f.GetFileName(), "data.bin");
        f.Close();
    }
    EXPECT_EQ(ReadAll(path), "hello\nWorld\n");

    // modeNoTruncate keeps the contents; plain modeCreate empties the file.
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
        EXPECT_EQ(f.SeekToEnd(), 12u);
    }
    EXPECT_EQ(ReadAll(path), "hello\nWorld\n");
    { CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite); }
    EXPECT_EQ(ReadAll(path), "");
}

TEST(CFileException, CausesFromRealFailures) {
    TempDir dir;
    std::string file = dir.Write("plain", "x");
    // The chmod that follows takes away all permission bits, so even opening for reading is
    // refused.
    std::string ro = dir.Write("ro", "x");
    ::chmod(ro.c_str(), 0);
    bool root = ::geteuid() == 0;
    struct {
        std::string path;
        UINT flags;
        int cause;
        int err;
    } cases[] = {
        {dir / "missing", CFile::modeRead, CFileException::fileNotFound, ENOENT},
        {dir / "no/such/dir/f", CFile::modeCreate | CFile::modeWrite, CFileException::fileNotFound,
         ENOENT},
        {file + "/below", CFile::modeRead, CFileException::badPath, ENOTDIR},
        {dir.path(), CFile::modeRead, CFileException::accessDenied, EISDIR},
        {dir.path(), CFile::modeWrite, CFileException::accessDenied, EISDIR},
        {ro, CFile::modeRead, CFileException::accessDenied, EACCES},
    };
    // A directory fails with EISDIR in two ways: for writing the open itself refuses, for reading
    // the open succeeds and the check on the descriptor refuses.
    for (const auto& c : cases) {
        if (root && c.err == EACCES) {
            // Permissions do not stop root: try as an unprivileged user in a child.
            pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // The group goes first, because after setuid the process may no longer change it.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(100);
                // The child hands its cause back as the exit status. 100 (could not drop root) and
                // 101 (the open succeeded) differ from the expected cause, so both fail the
                // comparison; _exit skips the cleanup that belongs to the parent.
                CFileException e;
                CFile f;
                ::_exit(f.Open(c.path.c_str(), c.flags, &e) ? 101 : e.m_cause);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), c.cause) << c.path;
            continue;
        }
        CFileException e;
        CFile f;
        EXPECT_FALSE(f.Open(c.path.c_str(), c.flags, &e)) << c.path;
        EXPECT_EQ(e.m_cause, c.cause) << c.path;
        EXPECT_EQ(e.m_lOsError, c.err) << c.path;
        EXPECT_EQ(e.m_strFileName, c.path.c_str());
        EXPECT_FALSE(f.IsOpen());
    }

    // The throwing constructor throws a heap record that Delete frees.
    try {
        CStdioFile f((dir / "missing").c_str(), CFile::modeRead);
        FAIL() << "no exception";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::fileNotFound);
        // The check against a base class goes through the run-time class records, not through C++
        // RTTI.
        EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CException)));
        char text[256];
        EXPECT_TRUE(e->GetErrorMessage(text, sizeof text));
        EXPECT_NE(std::string(text).find("missing"), std::string::npos);
        e->Delete();
    }
}

// modeRegular: the readers of project and mapping files get a regular file
// or cause 5 at once, never a stream that has no end or waits for a writer.
TEST(CFile, RegularOnlyRefusesFifosAndDevicesAtOnce) {
    TempDir dir;
    const std::string file = dir.Write("plain", "x");
    const std::string fifo = dir / "fifo", zero = dir / "zero", link = dir / "link";
    // Nobody opens the writing end, so an open that blocked would hang the test instead of failing
    // it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Reached through a link, so it is the type of what the link leads to that has to be refused.
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    const UINT flags = CFile::modeRead | CFile::shareDenyNone | CFile::modeRegular;
    for (const std::string& path : {fifo, zero, std::string("/dev/null")}) {
        CFileException e;
        CFile f;
        EXPECT_FALSE(f.Open(path.c_str(), flags, &e)) << path;
        EXPECT_EQ(e.m_cause, CFileException::accessDenied) << path;
        EXPECT_FALSE(f.IsOpen());
    }
    // Nor is a device or a FIFO replaced by an atomic save.
    for (const std::string& path : {fifo, zero}) {
        CFileException e;
        CFile f;
        EXPECT_FALSE(f.Open(path.c_str(), kSaveFlags, &e)) << path;
        EXPECT_EQ(e.m_cause, CFileException::accessDenied) << path;
        // The type test comes before the lock file is created, so a refusal leaves nothing behind.
        EXPECT_FALSE(port::FileExists(path + ".lock"));
    }
    // A link to a regular file passes, since modeRegular does not forbid links; only modeNoFollow
    // does.
    for (const std::string& path : {file, link}) {
        CStdioFile f;
        ASSERT_TRUE(f.Open(path.c_str(), flags)) << path;
        CString line;
        EXPECT_TRUE(f.ReadString(line));
        EXPECT_EQ(line.str(), "x");
    }
}

// EEXIST maps to the general cause 1 here; Open itself puts sharingViolation in its place when the
// lock file exists.
TEST(CFileException, ErrnoMapping) {
    struct {
        int err, cause;
    } cases[] = {
        {0, 0},      {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EINVAL, 3}, {ELOOP, 3},
        {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5},  {EPERM, 5},        {EROFS, 5},  {EISDIR, 5},
        {EBADF, 6},  {EIO, 10},   {ENOSPC, 13}, {EDQUOT, 13},      {EEXIST, 1}, {EAGAIN, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFileException::ErrnoToException(c.err), c.cause) << c.err;
}

TEST(AtomicSave, ReplacesTargetKeepingItsPermissions) {
    TempDir dir;
    std::string target = dir.Write("p.cpm", "old contents\n");
    ::chmod(target.c_str(), 0640);
    std::string big;
    {
        CStdioFile f;
        CFileException e;
        ASSERT_TRUE(f.Open(target.c_str(), kSaveFlags, &e)) << e.m_cause;
        EXPECT_EQ(ReadAll(target), "old contents\n"); // untouched until the commit
        EXPECT_TRUE(port::FileExists(target + ".lock"));
        for (int i = 0; i < 20000; ++i) {
            CString line;
            line.Format("directive_%d 'value %d'\n", i, i);
            big += line.str();
            f.WriteString(line);
        }
        f.Close();
    }
    EXPECT_EQ(ReadAll(target), big);
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_FALSE(port::FileExists(target + ".lock"));

    // A new file is created the same way.
    std::string fresh = dir / "new.cpm";
    CFile f;
    ASSERT_TRUE(f.Open(fresh.c_str(), kSaveFlags));
    f.Write("x", 1);
    CFileException e;
    EXPECT_TRUE(f.Commit(&e));
    EXPECT_EQ(ReadAll(fresh), "x");
    const mode_t newMode = ModeOf(fresh);

    // A link at the name is replaced by a file with a new file's mode: the
    // mode of what the link named (someone else's 0666 file) is not taken,
    // and that file is left as it was.
    std::string named = dir.Write("named", "theirs\n");
    ::chmod(named.c_str(), 0666);
    std::string linked = dir / "linked.cfg";
    ASSERT_EQ(::symlink(named.c_str(), linked.c_str()), 0);
    CFile l;
    ASSERT_TRUE(l.Open(linked.c_str(), kSaveFlags, &e)) << e.m_cause;
    l.Write("y", 1);
    EXPECT_TRUE(l.Commit(&e));
    struct stat st;
    ASSERT_EQ(::lstat(linked.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, newMode);
    EXPECT_EQ(ReadAll(linked), "y");
    EXPECT_EQ(ReadAll(named), "theirs\n");
    EXPECT_EQ(ModeOf(named), 0666u);
}

TEST(AtomicSave, RefusesBeforeTouchingAnything) {
    TempDir dir;
    std::string target = dir.Write("p.cpm", "old");

    // A save that still runs holds its lock: cause 11, the record names the
    // lock file, and the lock file stays.
    CFile f;
    {
        port::testing::HeldLockFile theirs(target + ".lock", "theirs");
        CFileException e;
        EXPECT_FALSE(f.Open(target.c_str(), kSaveFlags, &e));
        EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
        EXPECT_EQ(e.m_strFileName, (target + ".lock").c_str());
        EXPECT_EQ(ReadAll(target + ".lock"), "theirs");
        EXPECT_EQ(ReadAll(target), "old");
    }
    ::unlink((target + ".lock").c_str());

    // Something at the lock's name that is no lock file is never removed.
    ASSERT_EQ(::symlink("elsewhere", (target + ".lock").c_str()), 0);
    CFileException eLink;
    EXPECT_FALSE(f.Open(target.c_str(), kSaveFlags, &eLink));
    EXPECT_EQ(eLink.m_cause, CFileException::sharingViolation);
    struct stat st;
    EXPECT_EQ(::lstat((target + ".lock").c_str(), &st), 0);
    ::unlink((target + ".lock").c_str());

    // A read-only target (no write bit; holds for root too): cause 5.
    ::chmod(target.c_str(), 0444);
    CFileException e2;
    EXPECT_FALSE(f.Open(target.c_str(), kSaveFlags, &e2));
    EXPECT_EQ(e2.m_cause, CFileException::accessDenied);
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_FALSE(port::FileExists(target + ".lock"));
    EXPECT_EQ(ModeOf(target), 0444u);
}

TEST(AtomicSave, FailureKeepsOldFileWhole) {
    // With 11-byte chunks the write buffer goes out at 65538 bytes; the first flush stays under
    // the limit of 100000 and the second fails inside Write. A chunk of 110000 bypasses the buffer
    // and fails at once. In the sync and rename cases all writes succeed and only Commit fails.
    struct {
        FaultEnv::Point point;
        int err;
        int cause;
        std::size_t chunk; // bytes per write call
    } cases[] = {
        {FaultEnv::kWrite, ENOSPC, CFileException::diskFull, 11},
        {FaultEnv::kWrite, ENOSPC, CFileException::diskFull, 110000},
        {FaultEnv::kSync, EIO, CFileException::hardIO, 11},
        {FaultEnv::kRename, EIO, CFileException::hardIO, 11},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string target = dir.Write("p.cpm", "old contents\n");
        FaultEnv faults(c.point, c.err, 100000);
        // Declared after the faults it points to and before f, so the file is destroyed while the
        // wrapper is still installed and alive.
        port::ScopedEnv scoped(&faults);
        CStdioFile f;
        ASSERT_TRUE(f.Open(target.c_str(), kSaveFlags));
        bool threw = false;
        try {
            std::string chunk(c.chunk, 'x');
            for (std::size_t done = 0; done < 220000; done += c.chunk)
                f.Write(chunk.data(), static_cast<UINT>(chunk.size()));
        } catch (CFileException* e) {
            threw = true;
            EXPECT_EQ(e->m_cause, c.cause);
            e->Delete();
        }
        EXPECT_EQ(threw, c.point == FaultEnv::kWrite);
        // After a failed write the contents are incomplete: nothing may commit.
        CFileException e;
        // After a failed write the remembered errno stops Commit at its flush, which is why the
        // cause is the same as the one thrown.
        EXPECT_FALSE(f.Commit(&e)) << c.point;
        EXPECT_EQ(e.m_cause, c.cause);
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(ReadAll(target), "old contents\n");
        EXPECT_FALSE(port::FileExists(target + ".lock"));
    }
}

TEST(AtomicSave, CloseThrowsAndDestructorDiscards) {
    TempDir dir;
    std::string target = dir.Write("p.cpm", "old");
    {
        CFile f(target.c_str(), kSaveFlags);
        // The 7 bytes are still in the write buffer when the destructor runs; they are dropped
        // together with the lock file.
        f.Write("partial", 7);
        // Destroyed without Close, as when an exception unwinds the caller.
    }
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_FALSE(port::FileExists(target + ".lock"));

    // The rename is the last step, so here the data is already synced and the descriptor closed
    // when the save fails.
    FaultEnv faults(FaultEnv::kRename, EIO);
    port::ScopedEnv scoped(&faults);
    CFile f(target.c_str(), kSaveFlags);
    f.Write("new", 3);
    // The exception is a heap object that its catcher must free, so it is caught and deleted
    // inside the statement, and an int is thrown for the macro to see.
    EXPECT_THROW(
        try { f.Close(); } catch (CFileException* e) {
            e->Delete();
            throw 1;
        },
        int);
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_FALSE(port::FileExists(target + ".lock"));
}
