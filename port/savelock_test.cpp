// The lock files of the lock-file save: stale ones, signals, the directory
// sync, and the lines a refused save adds to its message.
#include "port/file.h"

#include "port/os.h"
#include "port/testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using port::testing::HeldLockFile;
using port::testing::ReadAll;
using port::testing::TempDir;

namespace {

constexpr UINT kSaveFlags =
    CFile::modeCreate | CFile::modeWrite | CFile::typeBinary | CFile::modeAtomicSave;

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Records the order of renames and syncs, and which descriptors are
// directories.
class RecordingEnv : public port::EnvWrapper {
public:
    RecordingEnv() : EnvWrapper(port::Env::Default()) {}
    std::error_code OpenFile(const std::string& path, int oflags, mode_t mode, int* fd) override {
        std::error_code ec = EnvWrapper::OpenFile(path, oflags, mode, fd);
        if (!ec && (oflags & O_DIRECTORY))
            m_dirFd = *fd, m_dir = path;
        return ec;
    }
    std::error_code SyncFile(int fd) override {
        m_calls += fd == m_dirFd ? "sync-dir(" + m_dir + ") " : "sync-file ";
        return EnvWrapper::SyncFile(fd);
    }
    std::error_code Rename(const std::string& from, const std::string& to) override {
        m_calls += "rename ";
        return EnvWrapper::Rename(from, to);
    }
    std::string m_calls;

private:
    int m_dirFd = -1;
    std::string m_dir;
};

} // namespace

TEST(AtomicSave, StaleLockIsRemovedSaidAndTheSaveGoesOn) {
    TempDir dir;
    std::string target = dir.Write("p.cpm", "old");
    // Left by a save that was killed: nobody holds it any more.
    dir.Write("p.cpm.lock", "half of a new");
    testing::internal::CaptureStderr();
    CFile f;
    CFileException e;
    ASSERT_TRUE(f.Open(target.c_str(), kSaveFlags, &e)) << e.m_cause;
    f.Write("new", 3);
    EXPECT_TRUE(f.Commit(&e));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Removed the stale lock file \"" + target +
                  ".lock\" of a save that did not finish.\n");
    EXPECT_EQ(ReadAll(target), "new");
    EXPECT_FALSE(Exists(target + ".lock"));

    // While one save runs, a second one in the same process is refused:
    // the advisory lock is per open file, not per process.
    CFile first, second;
    ASSERT_TRUE(first.Open(target.c_str(), kSaveFlags));
    CFileException e2;
    EXPECT_FALSE(second.Open(target.c_str(), kSaveFlags, &e2));
    EXPECT_EQ(e2.m_cause, CFileException::sharingViolation);
    first.Write("first", 5);
    first.Close();
    EXPECT_EQ(ReadAll(target), "first");
    EXPECT_FALSE(Exists(target + ".lock"));
}

TEST(AtomicSave, DirectoryIsSyncedAfterTheRename) {
    TempDir dir;
    std::string target = dir.Write("p.cpm", "old");
    RecordingEnv rec;
    port::ScopedEnv scoped(&rec);
    CFile f;
    ASSERT_TRUE(f.Open(target.c_str(), kSaveFlags));
    f.Write("new", 3);
    f.Close();
    EXPECT_EQ(rec.m_calls, "sync-file rename sync-dir(" + dir.path() + ") ");
    EXPECT_EQ(ReadAll(target), "new");
}

// Each signal ends a process in the middle of a save: its lock file goes, the
// old file stays, and the process ends as the signal ends it; an earlier
// handler of the signal (here one that exits 130) is what then runs.
TEST(AtomicSave, SignalDuringASaveRemovesTheLockFile) {
    struct {
        int sig;
        bool ownHandler;
        bool relative; // saved by a relative name, then the directory changes
    } cases[] = {{SIGINT, false, false},
                 {SIGTERM, false, false},
                 {SIGHUP, false, false},
                 {SIGINT, true, false},
                 {SIGTERM, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "signal " << c.sig << " handler " << c.ownHandler
                                          << " relative " << c.relative);
        TempDir dir;
        std::string target = dir.Write("p.cpm", "old");
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::alarm(20);
            if (c.ownHandler) {
                struct sigaction sa {};
                sa.sa_handler = [](int) { ::_exit(130); };
                ::sigaction(c.sig, &sa, nullptr);
            }
            CFile f;
            if (c.relative && ::chdir(dir.path().c_str()) != 0)
                ::_exit(5);
            if (!f.Open(c.relative ? "p.cpm" : target.c_str(), kSaveFlags))
                ::_exit(3);
            f.Write("partial", 7);
            if (c.relative && ::chdir("/") != 0)
                ::_exit(5);
            ::raise(c.sig);
            ::_exit(4); // the signal did not end the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (c.ownHandler) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 130);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.sig);
        }
        EXPECT_EQ(ReadAll(target), "old");
        EXPECT_FALSE(Exists(target + ".lock"));
    }
}

// exit() in the middle of a save (a front end that ends on a key) leaves no
// lock file either; a forked child that exits leaves its parent's lock alone.
TEST(AtomicSave, ExitDuringASaveRemovesOnlyItsOwnLockFile) {
    TempDir dir;
    std::string target = dir.Write("p.cpm", "old");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        CFile f;
        if (!f.Open(target.c_str(), kSaveFlags))
            ::_exit(3);
        std::exit(130);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    EXPECT_FALSE(Exists(target + ".lock"));

    CFile f;
    ASSERT_TRUE(f.Open(target.c_str(), kSaveFlags));
    pid = ::fork();
    if (pid == 0)
        std::exit(0);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(Exists(target + ".lock"));
    f.Close();
}

TEST(AtomicSave, SaveFailureNoteNamesTheLockOrTheDirectory) {
    TempDir dir;
    std::string target = dir.Write("p.cpm", "old");
    const std::string lock = target + ".lock";

    // Held by a save that runs.
    {
        HeldLockFile theirs(lock, "");
        CFile f;
        CFileException e;
        ASSERT_FALSE(f.Open(target.c_str(), kSaveFlags, &e));
        EXPECT_EQ(port::SaveFailureNote(e).str(), "\nThe lock file is \"" + lock + "\".");
    }
    ::unlink(lock.c_str());

    // A directory that cannot be written (root writes anywhere, so the
    // refusal is injected).
    class NoWriteEnv : public port::EnvWrapper {
    public:
        NoWriteEnv() : EnvWrapper(port::Env::Default()) {}
        std::error_code OpenFile(const std::string& path, int oflags, mode_t mode,
                                 int* fd) override {
            if (oflags & O_CREAT)
                return port::ErrnoCode(EACCES);
            return EnvWrapper::OpenFile(path, oflags, mode, fd);
        }
        std::error_code Access(const std::string& path, int amode) override {
            return amode == W_OK && port::IsDirectory(path) ? port::ErrnoCode(EACCES)
                                                            : EnvWrapper::Access(path, amode);
        }
    } noWrite;
    {
        port::ScopedEnv scoped(&noWrite);
        CFile f;
        CFileException e;
        ASSERT_FALSE(f.Open(target.c_str(), kSaveFlags, &e));
        EXPECT_EQ(e.m_cause, CFileException::accessDenied);
        EXPECT_EQ(port::SaveFailureNote(e).str(),
                  "\nSaving needs a writable directory: \"" + dir.path() + "\" cannot be written.");
    }

    // Any other failure adds nothing: a read-only target, a full disk.
    ::chmod(target.c_str(), 0444);
    CFile f;
    CFileException e;
    ASSERT_FALSE(f.Open(target.c_str(), kSaveFlags, &e));
    EXPECT_EQ(port::SaveFailureNote(e).str(), "");
    EXPECT_EQ(port::SaveFailureNote(CFileException(CFileException::diskFull)).str(), "");
}
