// Helpers for tests: a temporary directory tree that removes itself,
// environment settings that undo themselves, child programs, held lock files.
// Header only; not used by the library.
#pragma once

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace port::testing {

// Removes name below the directory parent (a descriptor, or AT_FDCWD) with
// everything in it, walking by descriptors, so that a tree deeper than the
// system's longest path goes too. Links are removed, never followed.
inline void RemoveTreeAt(int parent, const char* name) {
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parent, name, 0);
        return;
    }
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    for (const std::string& n : names)
        RemoveTreeAt(::dirfd(d), n.c_str());
    ::closedir(d);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Makes `levels` directories named `name` one inside the other below dir
// (made first), walking by descriptors, and an empty file "deep" at the
// bottom: a tree whose deepest path can exceed the system's limit.
inline void MakeDeepTree(const std::string& dir, const std::string& name, int levels) {
    std::filesystem::create_directories(dir);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < levels; ++i) {
        if (::mkdirat(fd, name.c_str(), 0755) != 0) {
            ::close(fd);
            throw std::runtime_error("cannot make a level of the deep tree");
        }
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        throw std::runtime_error("cannot open a level of the deep tree");
    ::close(::openat(fd, "deep", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ::close(fd);
}

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lwz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = tmpl;
    }
    // With LWZ_TEST_KEEP set the tree stays, for a look after the test.
    ~TempDir() {
        if (std::getenv("LWZ_TEST_KEEP"))
            return;
        std::error_code ec;
        // Make everything writable again so that removal cannot fail.
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
        if (ec) // deeper than the longest path, say
            RemoveTreeAt(AT_FDCWD, m_path.c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    // path() + "/" + rel
    std::string operator/(std::string_view rel) const { return m_path + "/" + std::string(rel); }

    // Writes a file (parents created) and returns its path.
    std::string Write(std::string_view rel, std::string_view content) const {
        std::string p = *this / rel;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
        return p;
    }

private:
    std::string m_path;
};

// Sets environment variables for the life of the object; each variable set
// gets its old value back afterwards, or is unset again when it was unset.
class EnvVars {
public:
    EnvVars() = default;
    ~EnvVars() {
        for (const auto& [name, value] : m_saved)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    EnvVars(const EnvVars&) = delete;
    EnvVars& operator=(const EnvVars&) = delete;

    // Sets name to value; a null value unsets it.
    void Set(const std::string& name, const char* value) {
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name.c_str());
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        value ? ::setenv(name.c_str(), value, 1) : ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// The whole content of a file ("" when it cannot be read).
inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program run by a test: its exit status (-1 when it did not exit) and
// what it printed.
struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// Starts args[0] (a path) with args in dir, with env set on top of the
// test's environment (an empty value unsets the variable), its standard
// output and error going to the files out and err. A run that hangs is ended
// after a minute.
inline pid_t StartProgram(std::vector<std::string> args,
                          const std::map<std::string, std::string>& env, const std::string& dir,
                          const std::string& out, const std::string& err) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);
        for (const auto& [name, value] : env)
            value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for a program StartProgram started and reads what it printed.
inline ProgramRun WaitProgram(pid_t pid, const std::string& out, const std::string& err) {
    ProgramRun r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
}

// A lock file "<file>.lock" as a save that still runs holds it: written
// with `content` and kept under an advisory lock (flock) for the life of the
// object, which leaves the file in place. A lock file without such a holder
// is a stale one, which the next save removes.
class HeldLockFile {
public:
    HeldLockFile(const std::string& path, std::string_view content) {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0 || ::write(m_fd, content.data(), content.size()) < 0 ||
            ::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
            throw std::runtime_error("cannot hold " + path);
    }
    ~HeldLockFile() { ::close(m_fd); }
    HeldLockFile(const HeldLockFile&) = delete;
    HeldLockFile& operator=(const HeldLockFile&) = delete;

private:
    int m_fd = -1;
};

} // namespace port::testing
