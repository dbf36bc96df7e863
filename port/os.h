// The operating-system seam. Every file-system, environment, identity and
// process call of the code base goes through the current port::Env, so that
// tests can run against temporary trees and swap in an Env that injects
// faults (derive from port::EnvWrapper and override what should fail).
//
// Errors are values: each operation returns a std::error_code in the generic
// category holding the errno value (value() == 0 on success). Results the
// caller ignores on purpose should say so in a comment at the call.
//
// Path arguments of the free functions below may use "\" as a separator;
// they turn every "\" into "/" before the Env sees the path. Env methods
// themselves take paths as the OS takes them, and so do the free functions
// given a port::AsIs path: for paths made of names read from the disk, in
// which a "\" is part of a name.
#pragma once

#include "port/portapi.h"

#include "port/cstring.h"
#include "port/types.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace port {

// An errno value as an error code (0 = success).
inline std::error_code ErrnoCode(int err) {
    return std::error_code(err, std::generic_category());
}

struct PORT_API FileStat {
    std::uint64_t size = 0;
    std::int64_t mtime = 0; // seconds since the epoch
    // The last change of content or status, in nanoseconds since the epoch:
    // any write to the file moves it.
    std::int64_t changed = 0;
    mode_t mode = 0; // type and permission bits, as stat(2) gives them
    bool isDirectory = false;
    bool isRegular = false;
    // The file's identity: two paths name the same file when both agree.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    uid_t owner = 0;         // the owning user
    std::uint64_t links = 0; // the number of names (hard links) the file has
    bool isSymlink = false;  // only LinkStat reports a link itself
};

struct PORT_API DirEntry {
    std::string name;         // the entry's name within its directory, exactly as read
    bool isDirectory = false; // a directory, or a symbolic link to one
    // The entry's own file type (S_IFREG, S_IFDIR, S_IFLNK, S_IFIFO ...), a
    // symbolic link not followed; 0 when it could not be found out.
    mode_t type = 0;
    bool isSymlink = false; // the entry itself is a symbolic link (type S_IFLNK)
};

// A path to be given to the OS exactly as written: no "\" is turned into
// "/". Names read from a directory listing are joined into such paths.
struct PORT_API AsIs {
    explicit AsIs(std::string_view p) : path(p) {}
    std::string_view path;
};

// How a child process is started.
struct PORT_API SpawnOptions {
    std::string workingDirectory; // empty: the parent's current directory
};

class PORT_API Env {
public:
    virtual ~Env();

    // The POSIX implementation; lives for the whole process.
    static Env* Default();
    // The Env every free function of this header uses (Default() unless a
    // test installed another one).
    static Env* Current();
    // Installs env (null: back to Default()) and returns the previous one.
    // Not thread safe: install before the code under test runs.
    static Env* SetCurrent(Env* env);

    // ---- files by descriptor. Descriptors are plain fds, close-on-exec.
    // open(2) with oflags (O_RDONLY, O_WRONLY|O_CREAT|O_TRUNC, O_EXCL ...).
    [[nodiscard]] virtual std::error_code OpenFile(const std::string& path, int oflags, mode_t mode,
                                                   int* fd) = 0;
    // Reads up to n bytes; *got = 0 at end of file. Retries EINTR.
    [[nodiscard]] virtual std::error_code ReadFile(int fd, void* buf, std::size_t n,
                                                   std::size_t* got) = 0;
    // Writes all n bytes (or fails). Retries EINTR and short writes.
    [[nodiscard]] virtual std::error_code WriteFile(int fd, const void* buf, std::size_t n) = 0;
    [[nodiscard]] virtual std::error_code SeekFile(int fd, std::int64_t offset, int whence,
                                                   std::int64_t* pos) = 0;
    [[nodiscard]] virtual std::error_code SyncFile(int fd) = 0;
    [[nodiscard]] virtual std::error_code StatFile(int fd, FileStat* st) = 0;
    [[nodiscard]] virtual std::error_code TruncateFile(int fd, std::uint64_t length) = 0;
    [[nodiscard]] virtual std::error_code CloseFile(int fd) = 0;
    // flock(2) LOCK_EX | LOCK_NB: EWOULDBLOCK while another open file
    // description holds the advisory lock. Released when the descriptor (and
    // every copy of it) is closed, so also when the process dies.
    [[nodiscard]] virtual std::error_code TryLockFile(int fd) = 0;
    // mkostemp(3): *path is a template ending in "XXXXXX"; on success it
    // holds the new file's name and *fd the descriptor (mode 0600, opened
    // for reading and writing, close-on-exec).
    [[nodiscard]] virtual std::error_code MakeUniqueFile(std::string* path, int* fd) = 0;

    // ---- files and directories by path.
    // stat(2), following symbolic links.
    [[nodiscard]] virtual std::error_code Stat(const std::string& path, FileStat* st) = 0;
    // lstat(2): a symbolic link is reported itself (isSymlink).
    [[nodiscard]] virtual std::error_code LinkStat(const std::string& path, FileStat* st) = 0;
    // access(2) with R_OK / W_OK / X_OK / F_OK.
    [[nodiscard]] virtual std::error_code Access(const std::string& path, int amode) = 0;
    [[nodiscard]] virtual std::error_code Chmod(const std::string& path, mode_t mode) = 0;
    [[nodiscard]] virtual std::error_code Rename(const std::string& from,
                                                 const std::string& to) = 0;
    [[nodiscard]] virtual std::error_code Unlink(const std::string& path) = 0;
    [[nodiscard]] virtual std::error_code MakeDirectory(const std::string& path, mode_t mode) = 0;
    [[nodiscard]] virtual std::error_code RemoveDirectory(const std::string& path) = 0;
    // Every entry of dir, "." and ".." included, in the order readdir gives.
    [[nodiscard]] virtual std::error_code ReadDirectory(const std::string& dir,
                                                        std::vector<DirEntry>* entries) = 0;
    // Copies the contents and permission bits of from onto to, replacing to.
    [[nodiscard]] virtual std::error_code CopyFile(const std::string& from,
                                                   const std::string& to) = 0;
    // The text a symbolic link holds (readlink(2)), whatever its length.
    [[nodiscard]] virtual std::error_code ReadLink(const std::string& path,
                                                   std::string* target) = 0;
    // Makes a symbolic link at path holding target (symlink(2)); a path that
    // exists is EEXIST and stays as it is.
    [[nodiscard]] virtual std::error_code MakeLink(const std::string& target,
                                                   const std::string& path) = 0;
    // Copies the regular file from into a new file to, created here with
    // O_EXCL and the permission bits of from: an existing to (a link
    // included) is EEXIST and is left alone. from is never opened through a
    // final symbolic link (ELOOP), and anything but a regular file is EINVAL
    // without a byte read (a FIFO is not waited on). The data goes by reflink
    // where the file system offers one, else by copy_file_range, else by
    // read and write. *created tells whether to was made; after a failure a
    // made to is left for the caller to remove.
    [[nodiscard]] virtual std::error_code CopyToNewFile(const std::string& from,
                                                        const std::string& to, bool* created) = 0;

    // ---- process state.
    // TRUE-ish: false when the variable is unset (an empty value is returned
    // as set; the free function GetEnv applies the non-empty rule).
    [[nodiscard]] virtual bool GetEnv(const std::string& name, std::string* value) = 0;
    // Sets name=value; unset when value is null.
    [[nodiscard]] virtual std::error_code SetEnv(const std::string& name, const char* value) = 0;
    [[nodiscard]] virtual std::error_code GetCurrentDirectory(std::string* dir) = 0;
    [[nodiscard]] virtual std::error_code SetCurrentDirectory(const std::string& dir) = 0;
    // Name of the effective user from the password database.
    [[nodiscard]] virtual std::error_code GetUserName(std::string* name) = 0;
    // Home directory of the effective user: $HOME if set, else the password
    // database.
    [[nodiscard]] virtual std::error_code GetHomeDirectory(std::string* dir) = 0;
    [[nodiscard]] virtual std::error_code GetHostName(std::string* name) = 0;
    virtual int GetProcessId() = 0;
    // Whether a process with this id runs (kill(pid, 0); a process of
    // another user counts).
    [[nodiscard]] virtual bool ProcessExists(int pid) = 0;
    // The effective user id.
    virtual uid_t GetUserId() = 0;

    // ---- child processes. No shell is involved: argv[0] is looked up on
    // PATH when it holds no "/", every argv element reaches the child as one
    // argument, unchanged. The child inherits environment and descriptors
    // (those not close-on-exec).
    [[nodiscard]] virtual std::error_code Spawn(const std::vector<std::string>& argv,
                                                const SpawnOptions& options, pid_t* pid) = 0;
    // Waits without limit for pid. *exitCode: the exit status, or 128 + the
    // signal number for a child killed by a signal (never 0 then).
    [[nodiscard]] virtual std::error_code Wait(pid_t pid, int* exitCode) = 0;
};

// Forwards every call to a target Env; derive and override to inject faults.
class PORT_API EnvWrapper : public Env {
public:
    explicit EnvWrapper(Env* target) : m_target(target) {}
    Env* target() const { return m_target; }

    std::error_code OpenFile(const std::string& path, int oflags, mode_t mode, int* fd) override {
        return m_target->OpenFile(path, oflags, mode, fd);
    }
    std::error_code ReadFile(int fd, void* buf, std::size_t n, std::size_t* got) override {
        return m_target->ReadFile(fd, buf, n, got);
    }
    std::error_code WriteFile(int fd, const void* buf, std::size_t n) override {
        return m_target->WriteFile(fd, buf, n);
    }
    std::error_code SeekFile(int fd, std::int64_t offset, int whence, std::int64_t* pos) override {
        return m_target->SeekFile(fd, offset, whence, pos);
    }
    std::error_code SyncFile(int fd) override { return m_target->SyncFile(fd); }
    std::error_code StatFile(int fd, FileStat* st) override { return m_target->StatFile(fd, st); }
    std::error_code TruncateFile(int fd, std::uint64_t length) override {
        return m_target->TruncateFile(fd, length);
    }
    std::error_code CloseFile(int fd) override { return m_target->CloseFile(fd); }
    std::error_code TryLockFile(int fd) override { return m_target->TryLockFile(fd); }
    std::error_code MakeUniqueFile(std::string* path, int* fd) override {
        return m_target->MakeUniqueFile(path, fd);
    }
    std::error_code Stat(const std::string& path, FileStat* st) override {
        return m_target->Stat(path, st);
    }
    std::error_code LinkStat(const std::string& path, FileStat* st) override {
        return m_target->LinkStat(path, st);
    }
    std::error_code Access(const std::string& path, int amode) override {
        return m_target->Access(path, amode);
    }
    std::error_code Chmod(const std::string& path, mode_t mode) override {
        return m_target->Chmod(path, mode);
    }
    std::error_code Rename(const std::string& from, const std::string& to) override {
        return m_target->Rename(from, to);
    }
    std::error_code Unlink(const std::string& path) override { return m_target->Unlink(path); }
    std::error_code MakeDirectory(const std::string& path, mode_t mode) override {
        return m_target->MakeDirectory(path, mode);
    }
    std::error_code RemoveDirectory(const std::string& path) override {
        return m_target->RemoveDirectory(path);
    }
    std::error_code ReadDirectory(const std::string& dir, std::vector<DirEntry>* entries) override {
        return m_target->ReadDirectory(dir, entries);
    }
    std::error_code CopyFile(const std::string& from, const std::string& to) override {
        return m_target->CopyFile(from, to);
    }
    std::error_code ReadLink(const std::string& path, std::string* target) override {
        return m_target->ReadLink(path, target);
    }
    std::error_code MakeLink(const std::string& target, const std::string& path) override {
        return m_target->MakeLink(target, path);
    }
    std::error_code CopyToNewFile(const std::string& from, const std::string& to,
                                  bool* created) override {
        return m_target->CopyToNewFile(from, to, created);
    }
    bool GetEnv(const std::string& name, std::string* value) override {
        return m_target->GetEnv(name, value);
    }
    std::error_code SetEnv(const std::string& name, const char* value) override {
        return m_target->SetEnv(name, value);
    }
    std::error_code GetCurrentDirectory(std::string* dir) override {
        return m_target->GetCurrentDirectory(dir);
    }
    std::error_code SetCurrentDirectory(const std::string& dir) override {
        return m_target->SetCurrentDirectory(dir);
    }
    std::error_code GetUserName(std::string* name) override { return m_target->GetUserName(name); }
    std::error_code GetHomeDirectory(std::string* dir) override {
        return m_target->GetHomeDirectory(dir);
    }
    std::error_code GetHostName(std::string* name) override { return m_target->GetHostName(name); }
    int GetProcessId() override { return m_target->GetProcessId(); }
    bool ProcessExists(int pid) override { return m_target->ProcessExists(pid); }
    uid_t GetUserId() override { return m_target->GetUserId(); }
    std::error_code Spawn(const std::vector<std::string>& argv, const SpawnOptions& options,
                          pid_t* pid) override {
        return m_target->Spawn(argv, options, pid);
    }
    std::error_code Wait(pid_t pid, int* exitCode) override {
        return m_target->Wait(pid, exitCode);
    }

private:
    Env* m_target;
};

// Installs an Env for the life of the object (tests).
class PORT_API ScopedEnv {
public:
    explicit ScopedEnv(Env* env) : m_previous(Env::SetCurrent(env)) {}
    ~ScopedEnv() { Env::SetCurrent(m_previous); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    Env* m_previous;
};

// ---- path helpers (pure text, no file-system access).
namespace path {
// Every "\" turned into "/".
PORT_API std::string ConvertToSlash(std::string_view path);
// Begins with "/".
[[nodiscard]] PORT_API bool IsAbsolute(std::string_view path);
// "~" and "~/rest" become the home directory (and "/rest"); anything else,
// "~user" included, is returned unchanged. Also unchanged when the home
// directory cannot be found.
PORT_API std::string ExpandTilde(std::string_view path);
// A location as the user typed it, in the form the file system takes:
// backslashes turned into slashes, then a leading "~" expanded
// (ExpandTilde). Every typed location goes through this before it is used;
// texts that show the location keep it as typed.
PORT_API std::string ExpandTypedPath(std::string_view path);
// a + "/" + b, without doubling a "/" that ends a; b alone when a is empty
// or b is absolute.
PORT_API std::string Join(std::string_view a, std::string_view b);
// The text before the last "/" ("" when there is none; "/" for "/x").
PORT_API std::string ParentPath(std::string_view path);
// The text after the last "/" (the whole path when there is none).
PORT_API std::string FileName(std::string_view path);
// Whether a component of the path is ".." (either separator).
[[nodiscard]] PORT_API bool HasDotDot(std::string_view path);
// Backslashes turned into slashes, doubled separators and "." components
// dropped, ".." resolved as text (not through links; nothing above "/", a
// relative path keeps its leading ".."), no trailing separator except for
// "/". An empty path stays empty; a path that resolves to nothing is ".".
PORT_API std::string LexicallyNormal(std::string_view path);
// The same for a path taken as is: a "\" stays part of a name.
PORT_API std::string LexicallyNormal(AsIs path);
} // namespace path

// ---- names in messages

// The length of the valid UTF-8 sequence at s[i], 0 when there is none.
[[nodiscard]] PORT_API std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);
// A name as a message spells it, so that it cannot read as another name or
// break its line: a backslash doubled, a line feed, carriage return and tab
// as "\n", "\r", "\t", any other control character and a byte that is no
// UTF-8 as "\xHH".
PORT_API std::string EscapedName(std::string_view name);

// ---- environment. The free functions go through Env::Current().

// The value of a variable that is set with a non-empty value; false (value
// untouched) otherwise.
[[nodiscard]] PORT_API bool GetEnv(std::string_view name, std::string* value);
// Sets a variable; a null value unsets it.
[[nodiscard]] PORT_API std::error_code SetEnv(std::string_view name, const char* value);

[[nodiscard]] PORT_API std::error_code GetCurrentDirectory(std::string* dir);
[[nodiscard]] PORT_API std::error_code SetCurrentDirectory(std::string_view dir);

// The user's temporary directory: TEMP, else TMPDIR, else "/tmp", always
// ending with "/".
PORT_API std::string GetTempPath();
// The system's temporary directory: TMPDIR, else "/tmp" (no final "/").
PORT_API std::string GetSystemTempDirectory();

// Login name of the effective user (password database, never $USER).
[[nodiscard]] PORT_API std::error_code GetUserName(std::string* name);
[[nodiscard]] PORT_API std::error_code GetHostName(std::string* name);
PORT_API int GetCurrentProcessId();
// Whether a process with this id runs (Env::ProcessExists).
[[nodiscard]] PORT_API bool ProcessExists(int pid);
// The processors this process may run on (its affinity mask), at least 1.
PORT_API int AvailableProcessors();

// The file the code at `code` was loaded from, as an absolute path in normal
// form: the shared library that holds it, under the name the loader found
// it by (a link in that name is kept), or the program itself, for a null
// `code` and for code linked into the program. A library found by a
// relative name is taken from the directory the process was in when this
// library (libport) was loaded. Empty when `code` lies in no loaded file or
// the program's file cannot be told.
PORT_API std::string LoadedFrom(const void* code);

// ---- files and directories.
[[nodiscard]] PORT_API bool FileExists(std::string_view path); // anything at path (following links)
[[nodiscard]] PORT_API bool IsDirectory(std::string_view path);
[[nodiscard]] PORT_API bool IsRegularFile(std::string_view path);
// Whether path itself is a symbolic link (not followed).
[[nodiscard]] PORT_API bool IsSymbolicLink(std::string_view path);
[[nodiscard]] PORT_API bool IsSymbolicLink(AsIs path);
[[nodiscard]] PORT_API std::error_code Stat(std::string_view path, FileStat* st);
// The same for a path taken as is.
[[nodiscard]] PORT_API bool FileExists(AsIs path);
[[nodiscard]] PORT_API bool IsDirectory(AsIs path);
[[nodiscard]] PORT_API std::error_code Stat(AsIs path, FileStat* st);
// The entry itself, a symbolic link not followed (Env::LinkStat).
[[nodiscard]] PORT_API std::error_code LinkStat(std::string_view path, FileStat* st);
[[nodiscard]] PORT_API std::error_code LinkStat(AsIs path, FileStat* st);
// The file a symbolic link names, as an absolute path with every link
// resolved, when `path` itself is a link to an existing file; otherwise
// `path` unchanged (backslashes turned into slashes). Saving through the
// result replaces the file instead of the link.
PORT_API std::string ResolveSymlink(std::string_view path);

// Lists a pattern "dir/pattern" (pattern with fnmatch wildcards; "*.*"
// matches every name; no "/" means the current directory). Name matching
// ignores case, as the listing order does: entries are sorted by name without
// regard to case, ties by byte order. "." and ".." are included when they
// match. An unreadable or missing directory is an error; no match is not.
[[nodiscard]] PORT_API std::error_code ListDirectory(std::string_view pattern,
                                            std::vector<DirEntry>* entries);
// The same for a pattern taken as is: only its last "/" ends the directory.
[[nodiscard]] PORT_API std::error_code ListDirectory(AsIs pattern, std::vector<DirEntry>* entries);

// The whole content of a regular file, read through Env (content emptied
// first). A directory is EISDIR and any other file that is not a regular
// file (a FIFO, a device) EINVAL, so that the read cannot block.
[[nodiscard]] PORT_API std::error_code ReadWholeFile(std::string_view path, std::string* content);
[[nodiscard]] PORT_API std::error_code ReadWholeFile(AsIs path, std::string* content);

// Copies contents and permission bits; replaces an existing target.
[[nodiscard]] PORT_API std::error_code CopyFile(std::string_view from, std::string_view to);
[[nodiscard]] PORT_API std::error_code DeleteFile(std::string_view path);
// One level; the parent must exist. Mode 0777 before the umask.
[[nodiscard]] PORT_API std::error_code CreateDirectory(std::string_view path);
// Empty directories only.
[[nodiscard]] PORT_API std::error_code RemoveDirectory(std::string_view path);
[[nodiscard]] PORT_API std::error_code RenameFile(std::string_view from, std::string_view to);
// Read-only clears every write bit; writable adds the owner's write bit.
[[nodiscard]] PORT_API std::error_code SetReadOnly(std::string_view path);
[[nodiscard]] PORT_API std::error_code SetWritable(std::string_view path);
// The same for paths taken as is.
[[nodiscard]] PORT_API std::error_code DeleteFile(AsIs path);
[[nodiscard]] PORT_API std::error_code CreateDirectory(AsIs path);
[[nodiscard]] PORT_API std::error_code RenameFile(AsIs from, AsIs to);
[[nodiscard]] PORT_API std::error_code SetReadOnly(AsIs path);
[[nodiscard]] PORT_API std::error_code SetWritable(AsIs path);

// ---- child processes.
// Starts argv (see Env::Spawn) and returns its pid.
[[nodiscard]] PORT_API std::error_code SpawnProcess(const std::vector<std::string>& argv,
                                           const SpawnOptions& options, pid_t* pid);
[[nodiscard]] PORT_API std::error_code WaitProcess(pid_t pid, int* exitCode);
// Spawn, then wait; *exitCode as Env::Wait gives it.
[[nodiscard]] PORT_API std::error_code RunProcess(const std::vector<std::string>& argv,
                                         const SpawnOptions& options, int* exitCode);

} // namespace port

// ---- Win32-shaped forms for code written against that interface. They
// return TRUE / FALSE and keep the errno of a failure for GetLastError()
// (per thread). Paths may use "\" as a separator.
// TRUE: set and non-empty.
[[nodiscard]] PORT_API BOOL GetEnvironmentVariable(LPCTSTR lpName, CString& value);
[[nodiscard]] PORT_API BOOL SetEnvironmentVariable(LPCTSTR lpName, LPCTSTR lpValue); // null value unsets
[[nodiscard]] PORT_API BOOL GetCurrentDirectory(CString& dir);
[[nodiscard]] PORT_API BOOL SetCurrentDirectory(LPCTSTR lpPathName);
[[nodiscard]] PORT_API BOOL GetUserName(CString& name);
[[nodiscard]] PORT_API BOOL CopyFile(LPCTSTR lpExistingFileName, LPCTSTR lpNewFileName, BOOL bFailIfExists);
[[nodiscard]] PORT_API BOOL CreateDirectory(LPCTSTR lpPathName, LPVOID lpSecurityAttributes = NULL);
// errno of the last failed call above on this thread (0 after a success).
PORT_API DWORD GetLastError();
// Sets what GetLastError() gives on this thread, for code that reports a
// failure of its own calls (for example a child process that cannot start).
PORT_API void SetLastError(DWORD dwErrCode);
