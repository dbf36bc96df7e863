/*
 * Carries out file, path, environment, user and process calls on Linux and reports failures as
 * std::error_code. A free function in port cleans its path argument, turning backslashes into
 * slashes unless it came as AsIs, and hands it to Env::Current(), which is PosixEnv until
 * SetCurrent installs another. PosixEnv makes the system call, with a retry in many places where a
 * signal interrupts it. Some questions, such as those about symbolic links, go straight to the
 * system. The Win32-shaped functions at the end wrap the port ones, return BOOL and keep the error
 * code per thread for GetLastError.
 */
#include "port/os.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <link.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <vector>

extern char** environ;

namespace port {

namespace {

// Must run before any other library call, even a cleanup close, since that may overwrite errno.
// The callers below therefore take the code first and close afterwards.
std::error_code LastErrno() {
    return ErrnoCode(errno);
}

void FillStat(const struct stat& s, FileStat* st) {
    st->size = static_cast<std::uint64_t>(s.st_size);
    st->mtime = static_cast<std::int64_t>(s.st_mtime);
    // Status-change time in nanoseconds: 2 s and 5 ns become 2000000005. The cast comes before the
    // multiplication so that the product is computed in 64 bits.
    st->changed = static_cast<std::int64_t>(s.st_ctim.tv_sec) * 1000000000 + s.st_ctim.tv_nsec;
    st->mode = s.st_mode;
    st->isDirectory = S_ISDIR(s.st_mode);
    st->isRegular = S_ISREG(s.st_mode);
    st->device = static_cast<std::uint64_t>(s.st_dev);
    st->inode = static_cast<std::uint64_t>(s.st_ino);
    st->owner = s.st_uid;
    st->links = static_cast<std::uint64_t>(s.st_nlink);
    st->isSymlink = S_ISLNK(s.st_mode);
}

// Copies the rest of in to out: copy_file_range, then sendfile, then plain
// reads and writes, whichever the file systems support.
std::error_code CopyData(int in, int out) {
    // A flag once cleared stays cleared for the rest of the copy. A refused call has moved neither
    // data nor offsets, so the next method starts exactly where the last one stopped.
    bool tryRange = true, trySendfile = true;
    for (;;) {
        ssize_t n;
        if (tryRange) {
            // Null offsets make the kernel use and advance the descriptors' own positions, which
            // lets a fallback carry on midway. 1 << 30 caps a single call and is not the expected
            // length.
            n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                          errno == EOPNOTSUPP || errno == EPERM)) {
                tryRange = false;
                continue;
            }
        } else if (trySendfile) {
            n = ::sendfile(out, in, nullptr, 1 << 30);
            if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
                trySendfile = false;
                continue;
            }
        } else {
            char buf[65536];
            n = ::read(in, buf, sizeof buf);
            if (n > 0) {
                ssize_t done = 0;
                // write may accept less than it was given: if 65536 bytes were read and the first
                // write takes 4096, the next one offers the remaining 61440.
                while (done < n) {
                    ssize_t w = ::write(out, buf + done, n - done);
                    if (w < 0) {
                        if (errno == EINTR)
                            continue;
                        return LastErrno();
                    }
                    done += w;
                }
            }
        }
        if (n == 0)
            return {};
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return LastErrno();
        }
    }
}

// The device of the last source file system that refused a reflink, plus
// one (0: none yet), so that a tree on a file system without reflinks does
// not ask again for every file.
std::atomic<std::uint64_t> g_noCloneDevice{0};

// Copies size bytes of in (at its start) to the empty out: a reflink where
// the file system offers one, else copy_file_range, else CopyData. A size of
// 0 copies to the end of the file (files that report no size, such as those
// of /proc, still have contents).
std::error_code CopyContents(int in, int out, std::uint64_t size, std::uint64_t device) {
    if (size == 0)
        return CopyData(in, out);
    // After a refusal on device 7 the variable holds 8, so further files from device 7 skip the
    // ioctl, while one from device 9 compares 8 with 10 and asks. Relaxed order is enough because
    // the value is a mere hint: a thread that reads an old one makes one ioctl more.
    if (g_noCloneDevice.load(std::memory_order_relaxed) != device + 1) {
        if (::ioctl(out, FICLONE, in) == 0)
            return {};
        // EXDEV depends on the target and is asked again; any other answer
        // is the file system's.
        if (errno != EXDEV)
            g_noCloneDevice.store(device + 1, std::memory_order_relaxed);
    }
    std::uint64_t left = size;
    // Counts down from the size the caller saw, so bytes appended to the source meanwhile are not
    // copied by this loop. With 10 bytes left and a call that moves 4, the next call asks for 6.
    while (left > 0) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, left, 0);
        if (n > 0) {
            left -= static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0)
            return {}; // the file got shorter meanwhile
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
            errno == EPERM)
            return CopyData(in, out); // both offsets stand where the range stopped
        return LastErrno();
    }
    return {};
}

// Turns a directory entry's type into the S_IF bits that stat would give, so that ReadDirectory
// can treat both sources alike. 0 means the type was not told, and ReadDirectory then asks with
// fstatat.
mode_t TypeOf(unsigned char dtype) {
    switch (dtype) {
    case DT_REG:
        return S_IFREG;
    case DT_DIR:
        return S_IFDIR;
    case DT_LNK:
        return S_IFLNK;
    case DT_FIFO:
        return S_IFIFO;
    case DT_SOCK:
        return S_IFSOCK;
    case DT_CHR:
        return S_IFCHR;
    case DT_BLK:
        return S_IFBLK;
    default:
        return 0;
    }
}

// Keeps no state of its own, so the one object made by Default can serve the whole process. Paths
// must arrive ready for the system: separators are converted by the free functions, not here.
class PosixEnv final : public Env {
public:
    // O_CLOEXEC is added to the caller's flags so that programs started by Spawn do not inherit
    // the descriptor. On failure *fd is left as it was.
    std::error_code OpenFile(const std::string& path, int oflags, mode_t mode, int* fd) override {
        int f;
        do
            f = ::open(path.c_str(), oflags | O_CLOEXEC, mode);
        while (f < 0 && errno == EINTR);
        if (f < 0)
            return LastErrno();
        *fd = f;
        return {};
    }
    // A successful read may bring fewer than n bytes, and *got is 0 at the end of the file. A
    // caller that wants the whole file must loop, as ReadWhole does.
    std::error_code ReadFile(int fd, void* buf, std::size_t n, std::size_t* got) override {
        for (;;) {
            ssize_t r = ::read(fd, buf, n);
            if (r >= 0) {
                *got = static_cast<std::size_t>(r);
                return {};
            }
            if (errno != EINTR)
                return LastErrno();
        }
    }
    // Succeeds once all n bytes are accepted, moving p and n past what each write took. After an
    // error part of the data may already be in the file, and how much is not reported.
    std::error_code WriteFile(int fd, const void* buf, std::size_t n) override {
        const char* p = static_cast<const char*>(buf);
        while (n > 0) {
            ssize_t w = ::write(fd, p, n);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return LastErrno();
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return {};
    }
    std::error_code SeekFile(int fd, std::int64_t offset, int whence, std::int64_t* pos) override {
        off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
        if (r < 0)
            return LastErrno();
        if (pos)
            *pos = r;
        return {};
    }
    std::error_code SyncFile(int fd) override {
        return ::fsync(fd) == 0 ? std::error_code() : LastErrno();
    }
    std::error_code StatFile(int fd, FileStat* st) override {
        struct stat s;
        if (::fstat(fd, &s) != 0)
            return LastErrno();
        FillStat(s, st);
        return {};
    }
    std::error_code TruncateFile(int fd, std::uint64_t length) override {
        return ::ftruncate(fd, static_cast<off_t>(length)) == 0 ? std::error_code() : LastErrno();
    }
    std::error_code CloseFile(int fd) override {
        // The descriptor is gone even when close reports EINTR; never retry.
        return ::close(fd) == 0 || errno == EINTR ? std::error_code() : LastErrno();
    }
    // LOCK_NB makes this return at once, with EWOULDBLOCK when another open of the file holds the
    // lock. The lock belongs to the open file description and ends when its last descriptor is
    // closed.
    std::error_code TryLockFile(int fd) override {
        int r;
        do
            r = ::flock(fd, LOCK_EX | LOCK_NB);
        while (r != 0 && errno == EINTR);
        return r == 0 ? std::error_code() : LastErrno();
    }
    // The path comes in as a template ending in XXXXXX. mkostemp fills in the letters in place, so
    // it gets a copy, and *path changes only once the file exists.
    std::error_code MakeUniqueFile(std::string* path, int* fd) override {
        std::string name = *path;
        int f = ::mkostemp(name.data(), O_CLOEXEC);
        if (f < 0)
            return LastErrno();
        *path = std::move(name);
        *fd = f;
        return {};
    }

    std::error_code Stat(const std::string& path, FileStat* st) override {
        struct stat s;
        if (::stat(path.c_str(), &s) != 0)
            return LastErrno();
        FillStat(s, st);
        return {};
    }
    // Describes a link itself, where Stat describes what it points to: a dangling link succeeds
    // here and fails there.
    std::error_code LinkStat(const std::string& path, FileStat* st) override {
        struct stat s;
        if (::lstat(path.c_str(), &s) != 0)
            return LastErrno();
        FillStat(s, st);
        return {};
    }
    std::error_code Access(const std::string& path, int amode) override {
        return ::access(path.c_str(), amode) == 0 ? std::error_code() : LastErrno();
    }
    std::error_code Chmod(const std::string& path, mode_t mode) override {
        return ::chmod(path.c_str(), mode) == 0 ? std::error_code() : LastErrno();
    }
    std::error_code Rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : LastErrno();
    }
    std::error_code Unlink(const std::string& path) override {
        return ::unlink(path.c_str()) == 0 ? std::error_code() : LastErrno();
    }
    std::error_code MakeDirectory(const std::string& path, mode_t mode) override {
        return ::mkdir(path.c_str(), mode) == 0 ? std::error_code() : LastErrno();
    }
    std::error_code RemoveDirectory(const std::string& path) override {
        return ::rmdir(path.c_str()) == 0 ? std::error_code() : LastErrno();
    }
    // Lists the names in the order readdir gives them; ListOsPattern does the filtering and
    // sorting. An empty dir means the current one. The old entries are dropped once the directory
    // is open, and an error partway leaves those read so far.
    std::error_code ReadDirectory(const std::string& dir, std::vector<DirEntry>* entries) override {
        DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
        if (!d)
            return LastErrno();
        entries->clear();
        // readdir returns null both at the end and on failure, and sets errno just for a failure.
        // Clearing it beforehand is what tells the two apart after the loop.
        errno = 0;
        while (struct dirent* e = ::readdir(d)) {
            DirEntry entry;
            entry.name = e->d_name;
            entry.type = TypeOf(e->d_type);
            struct stat s;
            // Some file systems leave the type out, so it is asked for here without following a
            // link. If that fails too, the type stays 0 and the look below, which follows links,
            // is still tried.
            if (entry.type == 0 && ::fstatat(::dirfd(d), e->d_name, &s, AT_SYMLINK_NOFOLLOW) == 0)
                entry.type = s.st_mode & S_IFMT;
            entry.isSymlink = entry.type == S_IFLNK;
            if (entry.type == S_IFDIR) {
                entry.isDirectory = true;
            } else if (entry.type == S_IFLNK || entry.type == 0) {
                // Follow links: a link to a directory lists as a directory.
                if (::fstatat(::dirfd(d), e->d_name, &s, 0) == 0)
                    entry.isDirectory = S_ISDIR(s.st_mode);
            }
            entries->push_back(std::move(entry));
            // The fstatat calls above may have set errno, for example on a dangling link, and that
            // would pass for a readdir failure once the listing ends.
            errno = 0;
        }
        int err = errno;
        ::closedir(d);
        return err ? ErrnoCode(err) : std::error_code();
    }
    // Replaces the contents and the permission bits of the target, following links on both sides.
    // The target is truncated before the data arrives, so an error midway leaves it incomplete.
    std::error_code CopyFile(const std::string& from, const std::string& to) override {
        int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return LastErrno();
        struct stat s;
        if (::fstat(in, &s) != 0) {
            std::error_code ec = LastErrno();
            ::close(in);
            return ec;
        }
        if (S_ISDIR(s.st_mode)) {
            ::close(in);
            return ErrnoCode(EISDIR);
        }
        // Copying a file onto itself would truncate it first.
        struct stat t;
        // Comparing device and inode instead of names also catches a hard link, a symbolic link or
        // another spelling of the same path. If the target does not exist, stat fails and the copy
        // goes on.
        if (::stat(to.c_str(), &t) == 0 && t.st_dev == s.st_dev && t.st_ino == s.st_ino) {
            ::close(in);
            return ErrnoCode(EINVAL);
        }
        // 0600 keeps a new file private to its owner until the contents are in and fchmod gives it
        // the source's bits. An existing target keeps its own mode until then.
        int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0) {
            std::error_code ec = LastErrno();
            ::close(in);
            return ec;
        }
        std::error_code ec = CopyData(in, out);
        if (!ec && ::fchmod(out, s.st_mode & 07777) != 0)
            ec = LastErrno();
        // close can report a write error that the system had put off, so it fails the copy, but it
        // does not replace an earlier error.
        if (::close(out) != 0 && !ec && errno != EINTR)
            ec = LastErrno();
        ::close(in);
        return ec;
    }

    std::error_code ReadLink(const std::string& path, std::string* target) override {
        // readlink adds no terminator and cuts a long target without saying so. A result shorter
        // than the buffer is therefore complete, while one of exactly 256 bytes makes the buffer
        // grow to 512 and the link be read again.
        std::string buf(256, '\0');
        for (;;) {
            ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
            if (n < 0)
                return LastErrno();
            if (static_cast<std::size_t>(n) < buf.size()) {
                buf.resize(static_cast<std::size_t>(n));
                *target = std::move(buf);
                return {};
            }
            buf.resize(buf.size() * 2); // it may have been cut short
        }
    }
    std::error_code MakeLink(const std::string& target, const std::string& path) override {
        return ::symlink(target.c_str(), path.c_str()) == 0 ? std::error_code() : LastErrno();
    }
    // Copies a regular file to a name that must not exist yet. *created turns true as soon as the
    // target is made and stays true if the copy then fails, so the caller can tell a partial file
    // made here from one that was there before.
    std::error_code CopyToNewFile(const std::string& from, const std::string& to,
                                  bool* created) override {
        *created = false;
        // Non-blocking, so that a FIFO put in the file's place meanwhile is
        // not waited on; it is refused below without a read.
        int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (in < 0)
            return LastErrno();
        struct stat s;
        if (::fstat(in, &s) != 0) {
            std::error_code ec = LastErrno();
            ::close(in);
            return ec;
        }
        // Checked on the open descriptor and not on the name, so the answer holds for the very
        // file that is read.
        if (!S_ISREG(s.st_mode)) {
            ::close(in);
            return ErrnoCode(S_ISDIR(s.st_mode) ? EISDIR : EINVAL);
        }
        const mode_t mode = s.st_mode & 07777;
        // O_EXCL makes the check and the creation one step: an existing name, even a dangling
        // link, gives EEXIST and is left alone.
        int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (out < 0) {
            std::error_code ec = LastErrno();
            ::close(in);
            return ec;
        }
        *created = true;
        std::error_code ec = CopyContents(in, out, static_cast<std::uint64_t>(s.st_size),
                                          static_cast<std::uint64_t>(s.st_dev));
        // The umask may have taken bits away from the new file's mode (a
        // look at it is far cheaper than setting it on every file).
        struct stat made;
        // With a umask of 022 a source mode of 0664 creates the file as 0644; the two differ, so
        // fchmod sets 0664. If they agree, fchmod is not called, and if fstat fails, the mode is
        // set regardless.
        if (!ec && (::fstat(out, &made) != 0 || (made.st_mode & 07777) != mode) &&
            ::fchmod(out, mode) != 0)
            ec = LastErrno();
        if (::close(out) != 0 && !ec && errno != EINTR)
            ec = LastErrno();
        ::close(in);
        return ec;
    }

    // A variable set to an empty value counts as present here; the free GetEnv is the one that
    // treats it as missing.
    bool GetEnv(const std::string& name, std::string* value) override {
        const char* v = ::getenv(name.c_str());
        if (!v)
            return false;
        *value = v;
        return true;
    }
    std::error_code SetEnv(const std::string& name, const char* value) override {
        // A null value removes the variable. The 1 lets setenv replace an existing value.
        int r = value ? ::setenv(name.c_str(), value, 1) : ::unsetenv(name.c_str());
        return r == 0 ? std::error_code() : LastErrno();
    }
    std::error_code GetCurrentDirectory(std::string* dir) override {
        std::string buf(PATH_MAX, '\0');
        for (;;) {
            if (::getcwd(buf.data(), buf.size())) {
                // Cuts the buffer at the terminator getcwd wrote; otherwise the string would keep
                // its zero bytes up to the full buffer size.
                buf.resize(std::strlen(buf.c_str()));
                *dir = std::move(buf);
                return {};
            }
            if (errno != ERANGE)
                return LastErrno();
            buf.resize(buf.size() * 2);
        }
    }
    std::error_code SetCurrentDirectory(const std::string& dir) override {
        return ::chdir(dir.c_str()) == 0 ? std::error_code() : LastErrno();
    }
    std::error_code GetUserName(std::string* name) override {
        struct passwd* pw = nullptr;
        std::error_code ec = LookUpUser(&pw);
        if (ec)
            return ec;
        *name = pw->pw_name;
        return {};
    }
    // HOME goes before the user database. If it is unset or empty, the entry of the effective user
    // decides.
    std::error_code GetHomeDirectory(std::string* dir) override {
        const char* home = ::getenv("HOME");
        if (home && *home) {
            *dir = home;
            return {};
        }
        struct passwd* pw = nullptr;
        std::error_code ec = LookUpUser(&pw);
        if (ec)
            return ec;
        *dir = pw->pw_dir;
        return {};
    }
    std::error_code GetHostName(std::string* name) override {
        char buf[256];
        if (::gethostname(buf, sizeof buf) != 0)
            return LastErrno();
        // A name cut to fit may lack its terminator, and the assignment below reads up to one.
        buf[sizeof buf - 1] = '\0';
        *name = buf;
        return {};
    }
    int GetProcessId() override { return static_cast<int>(::getpid()); }
    bool ProcessExists(int pid) override {
        // Signal 0 delivers nothing and just checks the target; EPERM means the process exists but
        // may not be signalled by this user. The test for pid > 0 is needed because kill takes 0
        // and negative numbers as groups of processes.
        return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
    }
    uid_t GetUserId() override { return ::geteuid(); }

    // Starts argv[0], looked up in PATH when it has no slash, and returns without waiting. The
    // caller then has to pass *pid to Wait, or the ended child stays behind as a zombie.
    std::error_code Spawn(const std::vector<std::string>& argv, const SpawnOptions& options,
                          pid_t* pid) override {
        if (argv.empty() || argv[0].empty())
            return ErrnoCode(EINVAL);
        // posix_spawnp wants a null-terminated array of char pointers. These point into the
        // strings of argv, which outlive the call, so nothing is copied.
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!options.workingDirectory.empty())
            posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
        // A default signal mask and dispositions, whatever the parent uses.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        // The mask and the default set above take effect only because these flags name them.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        pid_t child = 0;
        int r = ::posix_spawnp(&child, args[0], &actions, &attr, args.data(), environ);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawnp returns the error number itself instead of leaving it in errno, so
        // LastErrno would be wrong here.
        if (r != 0)
            return ErrnoCode(r);
        *pid = child;
        return {};
    }
    // Blocks until the child ends and folds both kinds of ending into one number, as shells do:
    // exit 3 gives 3, death by SIGKILL (9) gives 128 + 9 = 137. This collects the child, so a pid
    // can be waited for successfully once.
    std::error_code Wait(pid_t pid, int* exitCode) override {
        int status = 0;
        for (;;) {
            pid_t r = ::waitpid(pid, &status, 0);
            if (r == pid)
                break;
            if (r < 0 && errno != EINTR)
                return LastErrno();
        }
        if (WIFEXITED(status))
            *exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            *exitCode = 128 + WTERMSIG(status);
        else
            *exitCode = 255;
        return {};
    }

private:
    // The entry lives in storage of the C library that a later lookup may reuse, so the callers
    // copy the field they need at once. getpwuid may return null without setting errno when the
    // user has no entry; that becomes ENOENT.
    static std::error_code LookUpUser(struct passwd** out) {
        errno = 0;
        struct passwd* pw = ::getpwuid(::geteuid());
        if (!pw)
            return ErrnoCode(errno ? errno : ENOENT);
        *out = pw;
        return {};
    }
};

// Null stands for Default(). This is a plain pointer without a lock, so set it while no other
// thread is making port calls.
Env* g_current = nullptr;

// The two Clean overloads are where the string_view and AsIs forms part: a\b becomes a/b here,
// while AsIs keeps the backslash, which Linux allows in a file name.
std::string Clean(std::string_view p) {
    return path::ConvertToSlash(p);
}

std::string Clean(AsIs p) {
    return std::string(p.path);
}

char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Names compared upper-cased, so that "_" sorts after the letters, as on
// the file systems whose listing order users know; ties by byte order.
bool LessNoCaseThenBytes(const DirEntry& a, const DirEntry& b) {
    const std::string& x = a.name;
    const std::string& y = b.name;
    std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char cx = static_cast<unsigned char>(AsciiUpper(x[i]));
        unsigned char cy = static_cast<unsigned char>(AsciiUpper(y[i]));
        if (cx != cy)
            return cx < cy;
    }
    // Case aside, one name is now a prefix of the other, and the shorter goes first: "ab" before
    // "abc". At equal length the bytes decide, so "A" comes before "a" and two different names
    // never tie.
    if (x.size() != y.size())
        return x.size() < y.size();
    return x < y;
}

} // namespace

Env::~Env() = default;

Env* Env::Default() {
    static PosixEnv* env = new PosixEnv; // never destroyed: used until exit
    return env;
}

Env* Env::Current() {
    return g_current ? g_current : Default();
}

// Returns the Env in force until now, Default() included, so that a caller can put it back later.
// Null goes back to the default. Ownership does not pass: the object must live for as long as it
// is installed.
Env* Env::SetCurrent(Env* env) {
    Env* previous = Current();
    g_current = env;
    return previous;
}

namespace path {

std::string ConvertToSlash(std::string_view p) {
    std::string s(p);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

bool IsAbsolute(std::string_view p) {
    return !p.empty() && p[0] == '/';
}

// Expands "~" and "~/x"; "~user/x" comes back unchanged, and so does the whole path when no home
// directory is known.
std::string ExpandTilde(std::string_view p) {
    if (p.empty() || p[0] != '~' || (p.size() > 1 && p[1] != '/'))
        return std::string(p);
    std::string home;
    if (Env::Current()->GetHomeDirectory(&home) || home.empty())
        return std::string(p);
    // With the home "/" and the path "~/x" this leaves an empty home, so the result is "/x" and
    // not "//x". A lone "~" skips the step and keeps "/".
    if (p.size() > 1 && !home.empty() && home.back() == '/')
        home.pop_back();
    return home + std::string(p.substr(1));
}

// The order matters: "~\docs" must become "~/docs" before ExpandTilde can recognize it.
std::string ExpandTypedPath(std::string_view p) {
    return ExpandTilde(ConvertToSlash(p));
}

// An absolute b replaces a altogether. "a" and "a/" joined with "b" both give "a/b", and an empty
// b leaves a with a slash at its end.
std::string Join(std::string_view a, std::string_view b) {
    if (a.empty() || IsAbsolute(b))
        return std::string(b);
    std::string s(a);
    if (s.back() != '/')
        s += '/';
    s += b;
    return s;
}

// Works on the text alone: "a/b" gives "a", "/a" gives "/", "a" gives an empty string, and "a/b/"
// gives "a/b".
std::string ParentPath(std::string_view p) {
    std::size_t n = p.rfind('/');
    if (n == std::string_view::npos)
        return std::string();
    if (n == 0)
        return "/";
    return std::string(p.substr(0, n));
}

std::string FileName(std::string_view p) {
    std::size_t n = p.rfind('/');
    return std::string(n == std::string_view::npos ? p : p.substr(n + 1));
}

// The added slashes let one search find ".." at the start, in the middle or at the end. "a..b"
// holds no such part and gives false.
bool HasDotDot(std::string_view path) {
    std::string in = "/" + ConvertToSlash(path) + "/";
    return in.find("/../") != std::string::npos;
}

std::string LexicallyNormal(std::string_view path) {
    return LexicallyNormal(AsIs(ConvertToSlash(path)));
}

// Resolves "." and ".." in the text without asking the file system, so "link/.." is dropped even
// where the link leads elsewhere. "a/./b/../c/" gives "a/c".
std::string LexicallyNormal(AsIs path) {
    const std::string in(path.path);
    bool absolute = !in.empty() && in[0] == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= in.size()) {
        size_t j = in.find('/', i);
        if (j == std::string::npos)
            j = in.size();
        std::string part = in.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".")
            continue;
        // ".." cancels a name before it but not another "..": "a/../../b" drops a, keeps the
        // second ".." and gives "../b".
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
            continue;
        }
        if (part == ".." && absolute)
            continue; // nothing above the root
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k)
            out += '/';
        out += parts[k];
    }
    // A relative path that cancels out, such as "a/..", becomes "." so that it still names a
    // directory. An empty input stays empty.
    if (out.empty())
        out = absolute ? "/" : (in.empty() ? "" : ".");
    return out;
}

} // namespace path

// An empty value counts as unset and leaves *value alone, so GetTempPath moves on from an empty
// TEMP to TMPDIR.
bool GetEnv(std::string_view name, std::string* value) {
    std::string v;
    if (!Env::Current()->GetEnv(std::string(name), &v) || v.empty())
        return false;
    *value = std::move(v);
    return true;
}

std::error_code SetEnv(std::string_view name, const char* value) {
    return Env::Current()->SetEnv(std::string(name), value);
}

std::error_code GetCurrentDirectory(std::string* dir) {
    return Env::Current()->GetCurrentDirectory(dir);
}

std::error_code SetCurrentDirectory(std::string_view dir) {
    return Env::Current()->SetCurrentDirectory(Clean(dir));
}

// The result ends in a slash, so a file name can be appended directly. Since GetEnv turns down
// empty values, dir has at least one character when back() is called.
std::string GetTempPath() {
    std::string dir;
    if (!GetEnv("TEMP", &dir) && !GetEnv("TMPDIR", &dir))
        dir = "/tmp";
    dir = Clean(dir);
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

// Unlike GetTempPath, this ignores TEMP and gives the value as it stands, with no slash added.
std::string GetSystemTempDirectory() {
    std::string dir;
    if (!GetEnv("TMPDIR", &dir))
        dir = "/tmp";
    return dir;
}

std::error_code GetUserName(std::string* name) {
    return Env::Current()->GetUserName(name);
}
std::error_code GetHostName(std::string* name) {
    return Env::Current()->GetHostName(name);
}
int GetCurrentProcessId() {
    return Env::Current()->GetProcessId();
}
bool ProcessExists(int pid) {
    return Env::Current()->ProcessExists(pid);
}
// Counts the processors the calling thread may run on, which can be fewer than the machine has.
// The answer is at least 1, even when the mask cannot be read.
int AvailableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

namespace {

// The working directory when this library was loaded (before main for a
// program that links it): what a library the loader found by a relative
// name is relative to.
const std::string& LoadDirectory() {
    static const std::string dir = [] {
        std::string cwd;
        if (GetCurrentDirectory(&cwd))
            cwd.clear(); // unknown: a relative name then stays unknown
        return cwd;
    }();
    return dir;
}
// Calls LoadDirectory during static initialization. Without this the first LoadedFrom call would
// record whatever directory is current by then.
[[maybe_unused]] const std::string& g_loadDirectory = LoadDirectory();

} // namespace

// Finds the file that holds the given address; null asks for the program itself, which is read
// from /proc/self/exe. An empty result means unknown.
std::string LoadedFrom(const void* code) {
    if (code != nullptr) {
        Dl_info info{};
        link_map* map = nullptr;
        if (::dladdr1(code, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
            map == nullptr)
            return {};
        // The program's own entry has no name (the loader would give the
        // name it was started by, which need not lead to it).
        if (map->l_name != nullptr && *map->l_name != '\0') {
            std::string file = map->l_name;
            if (!path::IsAbsolute(file)) {
                if (LoadDirectory().empty())
                    return {};
                file = path::Join(LoadDirectory(), file);
            }
            return path::LexicallyNormal(file);
        }
    }
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n <= 0)
            return {};
        if (static_cast<size_t>(n) < buf.size())
            return path::LexicallyNormal(std::string_view(buf.data(), static_cast<size_t>(n)));
        buf.resize(buf.size() * 2);
    }
}

std::error_code Stat(std::string_view p, FileStat* st) {
    return Env::Current()->Stat(Clean(p), st);
}
std::error_code Stat(AsIs p, FileStat* st) {
    return Env::Current()->Stat(Clean(p), st);
}
std::error_code LinkStat(std::string_view p, FileStat* st) {
    return Env::Current()->LinkStat(Clean(p), st);
}
std::error_code LinkStat(AsIs p, FileStat* st) {
    return Env::Current()->LinkStat(Clean(p), st);
}

// Follows a chain of links to the final file and gives its absolute path. What is not a link comes
// back merely cleaned.
std::string ResolveSymlink(std::string_view p) {
    std::string path = Clean(p);
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return path; // a dangling link: saving makes a file in its place
    std::string resolved = real;
    std::free(real);
    return resolved;
}

namespace {
// What stat says of an OS path: 0 nothing there, else 1 + whether it is a
// directory (2) or a regular file (4).
int Kind(const std::string& p) {
    FileStat st;
    if (p.empty() || Env::Current()->Stat(p, &st))
        return 0;
    // A directory gives 1 | 2 = 3, a regular file 1 | 4 = 5 and a device 1. PosixEnv's Stat
    // follows links, so a link to a directory also gives 3 and a dangling one 0.
    return 1 | (st.isDirectory ? 2 : 0) | (st.isRegular ? 4 : 0);
}

std::error_code ListOsPattern(const std::string& pat, std::vector<DirEntry>* entries);
} // namespace

bool FileExists(std::string_view p) {
    return Kind(Clean(p)) != 0;
}
bool FileExists(AsIs p) {
    return Kind(Clean(p)) != 0;
}
bool IsDirectory(std::string_view p) {
    return (Kind(Clean(p)) & 2) != 0;
}
bool IsDirectory(AsIs p) {
    return (Kind(Clean(p)) & 2) != 0;
}
bool IsRegularFile(std::string_view p) {
    return (Kind(Clean(p)) & 4) != 0;
}
// Asks lstat directly, so an Env installed with SetCurrent does not affect the answer, unlike in
// FileExists and IsDirectory.
bool IsSymbolicLink(std::string_view p) {
    struct stat s;
    return !p.empty() && ::lstat(Clean(p).c_str(), &s) == 0 && S_ISLNK(s.st_mode);
}
bool IsSymbolicLink(AsIs p) {
    struct stat s;
    return !p.path.empty() && ::lstat(Clean(p).c_str(), &s) == 0 && S_ISLNK(s.st_mode);
}

std::error_code ListDirectory(std::string_view pattern, std::vector<DirEntry>* entries) {
    return ListOsPattern(Clean(pattern), entries);
}
std::error_code ListDirectory(AsIs pattern, std::vector<DirEntry>* entries) {
    return ListOsPattern(Clean(pattern), entries);
}

namespace {
std::error_code ListOsPattern(const std::string& pat, std::vector<DirEntry>* entries) {
    std::string dir, glob;
    std::size_t slash = pat.rfind('/');
    if (slash == std::string::npos) {
        dir = ".";
        glob = pat;
    } else {
        dir = slash == 0 ? "/" : pat.substr(0, slash);
        glob = pat.substr(slash + 1);
    }
    std::vector<DirEntry> all;
    std::error_code ec = Env::Current()->ReadDirectory(dir, &all);
    if (ec)
        return ec;
    entries->clear();
    // fnmatch would demand a dot for "*.*", but as in Windows patterns it stands for all names
    // here, "Makefile" included.
    bool everything = glob == "*" || glob == "*.*";
    for (DirEntry& e : all)
        if (everything || ::fnmatch(glob.c_str(), e.name.c_str(), FNM_CASEFOLD) == 0)
            entries->push_back(std::move(e));
    std::sort(entries->begin(), entries->end(), LessNoCaseThenBytes);
    return {};
}
} // namespace

std::error_code CopyFile(std::string_view from, std::string_view to) {
    return Env::Current()->CopyFile(Clean(from), Clean(to));
}
namespace {
// Leaves content either complete or empty: it is cleared at the start and again after an error
// midway.
std::error_code ReadWhole(const std::string& path, std::string* content) {
    content->clear();
    Env* env = Env::Current();
    FileStat st;
    // Looked at before opening, because opening a FIFO for reading could wait for a writer.
    if (std::error_code ec = env->Stat(path, &st))
        return ec;
    if (st.isDirectory)
        return std::error_code(EISDIR, std::generic_category());
    if (!st.isRegular)
        return std::error_code(EINVAL, std::generic_category());
    int fd = -1;
    if (std::error_code ec = env->OpenFile(path, O_RDONLY, 0, &fd))
        return ec;
    std::error_code result;
    // The file may have been replaced between the two looks.
    if (std::error_code ec = env->StatFile(fd, &st))
        result = ec;
    else if (!st.isRegular)
        result = std::error_code(st.isDirectory ? EISDIR : EINVAL, std::generic_category());
    char buf[8192];
    while (!result) {
        std::size_t got = 0;
        if (std::error_code ec = env->ReadFile(fd, buf, sizeof buf, &got))
            result = ec;
        else if (got == 0)
            break;
        else
            content->append(buf, got);
    }
    // A read-only descriptor: closing it cannot lose data.
    (void)env->CloseFile(fd);
    if (result)
        content->clear();
    return result;
}
} // namespace

std::error_code ReadWholeFile(std::string_view p, std::string* content) {
    return ReadWhole(Clean(p), content);
}
std::error_code ReadWholeFile(AsIs p, std::string* content) {
    return ReadWhole(Clean(p), content);
}

std::error_code DeleteFile(std::string_view p) {
    return Env::Current()->Unlink(Clean(p));
}
std::error_code DeleteFile(AsIs p) {
    return Env::Current()->Unlink(Clean(p));
}

// The umask still applies to 0777: 022 gives 0755. The parent must exist, and a name already taken
// gives EEXIST.
std::error_code CreateDirectory(std::string_view p) {
    return Env::Current()->MakeDirectory(Clean(p), 0777);
}
std::error_code CreateDirectory(AsIs p) {
    return Env::Current()->MakeDirectory(Clean(p), 0777);
}

std::error_code RemoveDirectory(std::string_view p) {
    return Env::Current()->RemoveDirectory(Clean(p));
}
std::error_code RenameFile(std::string_view from, std::string_view to) {
    return Env::Current()->Rename(Clean(from), Clean(to));
}
std::error_code RenameFile(AsIs from, AsIs to) {
    return Env::Current()->Rename(Clean(from), Clean(to));
}

namespace {
// Read-only clears every write bit; writable adds the owner's.
std::error_code ChangeWriteBits(const std::string& p, bool writable) {
    FileStat st;
    if (std::error_code ec = Env::Current()->Stat(p, &st))
        return ec;
    // 0664 made read-only becomes 0444, and made writable again 0644, so the group's write bit
    // does not come back. The mask removes the file type, leaving permission bits for Chmod.
    const mode_t bits = st.mode & 07777;
    return Env::Current()->Chmod(p, writable ? (bits | S_IWUSR) : (bits & ~mode_t(0222)));
}
} // namespace

std::error_code SetReadOnly(std::string_view p) {
    return ChangeWriteBits(Clean(p), false);
}
std::error_code SetReadOnly(AsIs p) {
    return ChangeWriteBits(Clean(p), false);
}
std::error_code SetWritable(std::string_view p) {
    return ChangeWriteBits(Clean(p), true);
}
std::error_code SetWritable(AsIs p) {
    return ChangeWriteBits(Clean(p), true);
}
std::error_code SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options,
                             pid_t* pid) {
    // A copy, because the caller's options are const and the directory needs its slashes
    // converted. argv goes through unchanged, backslashes included.
    SpawnOptions o = options;
    o.workingDirectory = Clean(o.workingDirectory);
    return Env::Current()->Spawn(argv, o, pid);
}

std::error_code WaitProcess(pid_t pid, int* exitCode) {
    return Env::Current()->Wait(pid, exitCode);
}

// The returned code says whether the program could be started and waited for; the program's own
// result is in *exitCode, which stays untouched when the start fails.
std::error_code RunProcess(const std::vector<std::string>& argv, const SpawnOptions& options,
                           int* exitCode) {
    pid_t pid = 0;
    if (std::error_code ec = SpawnProcess(argv, options, &pid))
        return ec;
    return WaitProcess(pid, exitCode);
}

// Returns the length, 1 to 4, of the valid UTF-8 sequence at s[i], or 0 if there is none. i must
// be below s.size(), since s[i] is read before any check.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80           ? 1
                          : (c >> 5) == 0x6  ? 2
                          : (c >> 4) == 0xe  ? 3
                          : (c >> 3) == 0x1e ? 4
                                             : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    // The mask keeps the payload of the first byte: for n = 3, 0x7f >> 3 is 0x0f. E2 82 AC starts
    // with 0x2, grows to 0x82 and ends as 0x20AC.
    std::uint32_t cp = n == 1 ? c : c & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d >> 6) != 0x2)
            return 0;
        cp = (cp << 6) | (d & 0x3f);
    }
    // The smallest code point that needs n bytes. C0 AF decodes to 0x2F, which is below 0x80, so
    // this overlong form is refused. The same test turns down surrogates and values above
    // 0x10FFFF.
    static const std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return n;
}

// Makes a name printable on one line while keeping valid UTF-8 outside the control codes escaped
// here. The backslash is doubled so that one in the name cannot be mistaken for the start of an
// escape.
std::string EscapedName(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        const std::size_t n = Utf8SequenceLength(name, i);
        if (c == '\\' || c == '\n' || c == '\r' || c == '\t') {
            out += '\\';
            out += c == '\\' ? '\\' : c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
        } else if (n == 0 || c < 0x20 || c == 0x7f) {
            char buf[8];
            // A broken sequence is escaped byte by byte, since i then moves on by 1: a lone E2 82
            // gives \xE2\x82. Each escape takes four characters and a terminator, which fit in
            // buf.
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out.append(name, i, n);
            i += n;
            continue;
        }
        ++i;
    }
    return out;
}

} // namespace port

// ---- Win32-shaped forms.

namespace {
// Kept per thread, so that a failure in one thread does not replace the code another is about to
// read. The functions below store errno values in it, not Win32 numbers.
thread_local DWORD t_lastError = 0;

// Success stores 0 too, so a caller must read GetLastError before its next call that ends here.
BOOL Done(std::error_code ec) {
    t_lastError = static_cast<DWORD>(ec.value());
    return ec ? FALSE : TRUE;
}

// Building a string_view from a null pointer is undefined, so null becomes an empty text.
std::string_view Text(LPCTSTR p) {
    return p ? std::string_view(p) : std::string_view();
}
} // namespace

// port::GetEnv turns down empty values, so a variable set to nothing fails with ENOENT just like a
// missing one, and value is not touched.
BOOL GetEnvironmentVariable(LPCTSTR lpName, CString& value) {
    std::string v;
    if (!lpName || !port::GetEnv(lpName, &v)) {
        t_lastError = ENOENT;
        return FALSE;
    }
    value = v;
    t_lastError = 0;
    return TRUE;
}

// A null lpValue removes the variable, while a null or empty name is refused with EINVAL.
BOOL SetEnvironmentVariable(LPCTSTR lpName, LPCTSTR lpValue) {
    if (!lpName || !*lpName)
        return Done(port::ErrnoCode(EINVAL));
    return Done(port::SetEnv(lpName, lpValue));
}

BOOL GetCurrentDirectory(CString& dir) {
    std::string d;
    BOOL ok = Done(port::GetCurrentDirectory(&d));
    if (ok)
        dir = d;
    return ok;
}

BOOL SetCurrentDirectory(LPCTSTR lpPathName) {
    return Done(port::SetCurrentDirectory(Text(lpPathName)));
}

BOOL GetUserName(CString& name) {
    std::string n;
    BOOL ok = Done(port::GetUserName(&n));
    if (ok)
        name = n;
    return ok;
}

// With bFailIfExists an existing target gives EEXIST before a file is opened; without it the
// target is overwritten.
BOOL CopyFile(LPCTSTR lpExistingFileName, LPCTSTR lpNewFileName, BOOL bFailIfExists) {
    if (bFailIfExists && port::FileExists(Text(lpNewFileName)))
        return Done(port::ErrnoCode(EEXIST));
    return Done(port::CopyFile(Text(lpExistingFileName), Text(lpNewFileName)));
}

// The second argument is ignored: permissions come from the mode and umask in
// port::CreateDirectory.
BOOL CreateDirectory(LPCTSTR lpPathName, LPVOID) {
    return Done(port::CreateDirectory(Text(lpPathName)));
}

DWORD GetLastError() {
    return t_lastError;
}

void SetLastError(DWORD dwErrCode) {
    t_lastError = dwErrCode;
}
