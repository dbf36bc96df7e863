/*
 * Finds, records and checks the Subversion vault behind an integration area. ReadVaultMarker turns
 * the marker file into a URL that IsVaultUrl accepts, and DefaultVaultDirectory picks a directory
 * for a new local repository. Changes to an area's file go through LockFile: Take first, then
 * Write for leading parts if needed, then Commit, with the destructor cleaning up whatever was not
 * committed. ProbeVault and WaitForLocalVault each handle one URL scheme and let the others pass.
 * Failures come back as a return value with a text in *error, and the functions share no state
 * beyond the LockFile passed between them.
 */
#include "suite/gdm/vault.h"

#include "port/os.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace gdm {

namespace {

bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string ErrnoText(std::error_code ec) {
    return ec.message();
}

// Reads a whole (small) regular file through the port layer; anything else
// (a FIFO put where the file belongs) is EINVAL and never waited on.
std::error_code ReadWholeFile(const std::string& path, std::string* text) {
    port::Env* env = port::Env::Current();
    int fd = -1;
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer. The kind
    // is then checked on the descriptor, so a file swapped in after the caller's own Stat is still
    // caught.
    if (std::error_code ec = env->OpenFile(path, O_RDONLY | O_NONBLOCK, 0, &fd))
        return ec;
    port::FileStat st;
    std::error_code statError = env->StatFile(fd, &st);
    if (statError || !st.isRegular) {
        (void)env->CloseFile(fd); // the file's kind is what counts
        return statError ? statError : std::make_error_code(std::errc::invalid_argument);
    }
    text->clear();
    char buf[4096];
    for (;;) {
        std::size_t got = 0;
        if (std::error_code ec = env->ReadFile(fd, buf, sizeof buf, &got)) {
            (void)env->CloseFile(fd); // the read error is what counts
            return ec;
        }
        if (got == 0)
            break;
        text->append(buf, got);
        // The size is tested after the append, so text can end up to one buffer longer than 1 MiB.
        // What follows is dropped without an error.
        if (text->size() > (1 << 20))
            break; // only the first line matters
    }
    return env->CloseFile(fd);
}

// Creates dir and its missing parents.
std::error_code MakeDirectories(const std::string& dir) {
    if (dir.empty() || port::IsDirectory(port::AsIs(dir)))
        return {};
    std::string parent = port::path::ParentPath(dir);
    // A path that is its own parent, as a root may be, must not recurse into itself.
    if (!parent.empty() && parent != dir)
        if (std::error_code ec = MakeDirectories(parent))
            return ec;
    std::error_code ec = port::CreateDirectory(port::AsIs(dir));
    // Another process may have made the directory since the test above; the directory is there, so
    // the error is dropped.
    if (ec && port::IsDirectory(port::AsIs(dir)))
        return {};
    return ec;
}

// 32-bit FNV-1a: xor the byte in, then multiply, wrapping modulo 2^32. The unsigned char keeps
// bytes above 0x7f from being sign-extended. DefaultVaultDirectory puts the result into directory
// names, so a different hash would give the same area a different name.
std::uint32_t Fnv1a(const std::string& s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

} // namespace

bool IsVaultUrl(const std::string& url) {
    // A control character would not survive the marker file, where the URL ends at the first
    // newline.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f)
            return false;
    static const char* const kSchemes[] = {"file://", "svn://", "http://", "https://"};
    for (const char* scheme : kSchemes)
        if (StartsWith(url, scheme))
            return url.size() > std::strlen(scheme);
    if (StartsWith(url, "svn+")) {
        std::size_t sep = url.find("://");
        if (sep == std::string::npos || sep <= 4 || url.size() <= sep + 3)
            return false;
        for (std::size_t i = 4; i < sep; ++i)
            if (!std::isalnum(static_cast<unsigned char>(url[i])) && url[i] != '-' && url[i] != '_')
                return false;
        return true;
    }
    return false;
}

// Compares whole names, so "vrcsroot.LOCK" matches and "VRCSROOT.bak" does not. The ".lock" suffix
// must stay the one LockFile::Take appends.
bool IsBookkeepingName(const std::string& name) {
    const std::string marker = kVaultMarker, base = kBaseRecord;
    for (const std::string& n : {marker, marker + ".lock", base, base + ".lock"})
        if (strcasecmp(name.c_str(), n.c_str()) == 0)
            return true;
    return false;
}

int ReadVaultMarker(const std::string& area, std::string* url, std::string* error) {
    std::string path = port::path::Join(area, kVaultMarker);
    port::FileStat st;
    if (port::Stat(port::AsIs(path), &st))
        return 1;
    if (!st.isRegular) {
        *error = "The vault marker " + path + " is not a regular file";
        return 2;
    }
    std::string text;
    if (std::error_code ec = ReadWholeFile(path, &text)) {
        *error = "Cannot read the vault marker " + path + ": " + ErrnoText(ec);
        return 2;
    }
    // Without a newline find() gives npos and substr takes the whole text, so an unterminated line
    // is accepted. The trimming below also drops the '\r' of a CRLF file.
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    std::size_t start = line.find_first_not_of(" \t");
    // A blank line becomes the empty string, which IsVaultUrl refuses. *url is set only after that
    // check, so a failure leaves the caller's value alone.
    line = start == std::string::npos ? std::string() : line.substr(start);
    if (!IsVaultUrl(line)) {
        *error = "The vault marker " + path + " does not hold a Subversion URL on its first line";
        return 2;
    }
    *url = line;
    return 0;
}

LockFile::~LockFile() {
    // Negative when nothing was taken or when Commit has renamed the file away. In both cases the
    // lock path is not ours, and unlinking it could remove another holder's file.
    if (m_fd < 0)
        return;
    // Removed while still held, so that nobody takes it for a leftover.
    (void)port::Env::Current()->Unlink(m_lock);
    (void)port::Env::Current()->CloseFile(m_fd); // nothing was written through it
}

// Each round first tries to create the lock file. If one exists, the round tests with flock
// whether somebody holds it: a held one ends the call, an abandoned one is removed and the next
// round tries to create again. Five rounds bound the contest with other processes doing the same.
// *notice is set as soon as a leftover is removed, even if a later round fails.
bool LockFile::Take(const std::string& target, std::string* error, std::string* notice) {
    port::Env* env = port::Env::Current();
    m_target = target;
    m_lock = target + ".lock";
    for (int attempt = 0; attempt < 5; ++attempt) {
        int fd = -1;
        std::error_code ec = env->OpenFile(m_lock, O_RDWR | O_CREAT | O_EXCL, 0666, &fd);
        if (!ec) {
            // Another caller may have found the file before the flock and
            // taken it for a leftover: the lock counts only while the path
            // still names this file.
            port::FileStat mine, now;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && !env->StatFile(fd, &mine) &&
                !env->Stat(m_lock, &now) && mine.device == now.device && mine.inode == now.inode) {
                m_fd = fd;
                return true;
            }
            (void)env->CloseFile(fd); // not ours after all; try again
            continue;
        }
        if (ec != std::errc::file_exists) {
            *error = "Cannot make the lock file " + m_lock + ": " + ErrnoText(ec);
            return false;
        }
        int old = -1;
        if (env->OpenFile(m_lock, O_RDONLY | O_NONBLOCK, 0, &old))
            continue; // gone meanwhile
        // The kernel drops a flock when its holder's descriptors are closed, also on a crash, so
        // getting the lock here means that no running holder has it.
        if (::flock(old, LOCK_EX | LOCK_NB) != 0) {
            (void)env->CloseFile(old); // only looked at
            *error = "The lock file " + m_lock +
                     " is held by another operation on this area; try again when it has finished";
            return false;
        }
        port::FileStat held, now;
        // Between the open and the flock the path may have been given to a new file. Unlink works
        // by name, so without comparing device and inode it could delete the lock of an operation
        // that is running.
        if (!env->StatFile(old, &held) && !env->Stat(m_lock, &now) && held.device == now.device &&
            held.inode == now.inode && !env->Unlink(m_lock))
            *notice =
                "Removed the stale lock file " + m_lock + ": the operation that made it is gone";
        (void)env->CloseFile(old); // only looked at
    }
    *error = "Cannot take the lock file " + m_lock + ": it keeps changing";
    return false;
}

// Parts go through the same descriptor as Commit's text and so land before it in the file. The
// target stays untouched until the rename.
bool LockFile::Write(const std::string& part, std::string* error) {
    if (std::error_code ec = port::Env::Current()->WriteFile(m_fd, part.data(), part.size())) {
        *error = "Cannot write " + m_target + ": " + ErrnoText(ec);
        return false; // the destructor removes the lock file
    }
    return true;
}

// The order matters: write, sync, copy the mode, rename. Readers of the target see either the old
// file or the complete new one, and syncing first keeps a crash from leaving the target's name on
// data that never reached the disk.
bool LockFile::Commit(const std::string& text, std::string* error) {
    port::Env* env = port::Env::Current();
    std::error_code ec = env->WriteFile(m_fd, text.data(), text.size());
    if (!ec)
        ec = env->SyncFile(m_fd);
    port::FileStat old;
    // Done before the rename, while m_lock still names the new file, so that the target does not
    // appear with the lock file's own bits. The mask keeps the permission bits: 0100664 gives
    // 0664.
    if (!ec && !port::Stat(port::AsIs(m_target), &old))
        (void)env->Chmod(m_lock, old.mode & 07777); // the old file's bits, when it can
    if (!ec)
        ec = env->Rename(m_lock, m_target);
    if (ec) {
        *error = "Cannot write " + m_target + ": " + ErrnoText(ec);
        return false; // the destructor removes the lock file
    }
    (void)env->CloseFile(m_fd); // written and synced already
    // Tells the destructor that there is nothing left to remove.
    m_fd = -1;
    return true;
}

// The file written is the target given to Take, so the lock must have been taken on the marker.
// The URL is not checked here.
bool WriteVaultMarker(LockFile& lock, const std::string& url, std::string* error) {
    std::string why;
    if (lock.Commit(url + "\n", &why))
        return true;
    *error = "Cannot write the vault marker: " + why;
    return false;
}

std::string DefaultVaultDirectory(const std::string& area) {
    std::string base;
    std::string xdg;
    // A relative XDG_DATA_HOME is ignored and the home directory is used instead.
    if (port::GetEnv("XDG_DATA_HOME", &xdg) && port::path::IsAbsolute(xdg)) {
        base = xdg;
    } else {
        std::string home;
        // "" leaves a relative base; caught below.
        (void)port::Env::Current()->GetHomeDirectory(&home);
        base = port::path::Join(home, ".local/share");
    }
    base = port::path::Join(base, "gdm/vaults");
    std::string name = port::path::FileName(port::path::LexicallyNormal(port::AsIs(area)));
    // An area such as "/" has no last component that could serve as a directory name.
    if (name.empty() || name == "/" || name == "." || name == "..")
        name = "vault";
    char hash[16];
    // The hash covers the whole normalized path, so /a/src and /b/src get different directories
    // although both start with "src-". Eight hex digits and the terminator fit the buffer.
    std::snprintf(hash, sizeof hash, "%08x", Fnv1a(port::path::LexicallyNormal(port::AsIs(area))));
    std::string dir = port::path::Join(base, name + "-" + hash);
    for (int n = 2; port::FileExists(port::AsIs(dir)); ++n)
        dir = port::path::Join(base, name + "-" + hash + "-" + std::to_string(n));
    // The parent must exist for the repository to be created in it.
    MakeDirectories(base); // a failure shows when the repository is created
    return dir;
}

int VaultTimeoutSeconds() {
    std::string value;
    if (port::GetEnv("GDM_VAULT_TIMEOUT", &value)) {
        char* end = nullptr;
        long n = std::strtol(value.c_str(), &end, 10);
        // "30s" stops before the end and "" gives 0, so both fall back to the default, as does an
        // overflowing number, which strtol clamps. The upper bound also keeps the milliseconds in
        // ProbeVault within an int: 86399 * 1000 = 86399000.
        if (end && *end == '\0' && n > 0 && n < 86400)
            return static_cast<int>(n);
    }
    return 30;
}

bool ProbeVault(const std::string& url, int seconds, std::string* error) {
    if (!StartsWith(url, "svn://"))
        return true;
    // svn://host[:port]/path, host possibly in brackets (IPv6).
    std::string rest = url.substr(6);
    std::string hostport = rest.substr(0, rest.find('/'));
    std::size_t at = hostport.rfind('@');
    if (at != std::string::npos)
        hostport = hostport.substr(at + 1);
    std::string host = hostport, port = "3690";
    if (!hostport.empty() && hostport[0] == '[') {
        std::size_t close = hostport.find(']');
        host = hostport.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        if (close != std::string::npos && close + 1 < hostport.size() && hostport[close + 1] == ':')
            port = hostport.substr(close + 2);
    } else if (std::size_t colon = hostport.rfind(':'); colon != std::string::npos) {
        host = hostport.substr(0, colon);
        port = hostport.substr(colon + 1);
    }
    std::string noAnswer =
        "The vault " + url + " does not answer within " + std::to_string(seconds) + " seconds";
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        *error = "Cannot find the vault's host " + host + ": " + gai_strerror(rc);
        return false;
    }
    std::string lastError = noAnswer;
    bool answered = false;
    // Tries the host's addresses in turn until one answers. The limit applies to each connect and
    // each greeting separately, so two addresses at 30 seconds can take up to 120 seconds.
    for (addrinfo* ai = found; ai && !answered; ai = ai->ai_next) {
        int fd =
            socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0)
            continue;
        int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
        pollfd p{fd, POLLOUT, 0};
        // A non-blocking connect normally reports EINPROGRESS, and the socket becomes writable
        // when the attempt ends, whether it succeeded or not. SO_ERROR below tells which.
        if (rc != 0 && errno == EINPROGRESS)
            rc = poll(&p, 1, seconds * 1000) == 1 ? 0 : -1;
        else if (rc != 0)
            lastError = "Cannot connect to the vault " + url + ": " + std::strerror(errno);
        if (rc == 0) {
            int soError = 0;
            socklen_t len = sizeof soError;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
            if (soError != 0) {
                lastError = "Cannot connect to the vault " + url + ": " + std::strerror(soError);
            } else {
                // A server greets at once; wait for the first byte. A
                // connection cut only once the time was up (the session's
                // watchdog cuts unanswered connections) is one that did not
                // answer.
                pollfd in{fd, POLLIN, 0};
                const auto start = std::chrono::steady_clock::now();
                if (poll(&in, 1, seconds * 1000) == 1) {
                    char c;
                    // poll also wakes for a closed connection, where recv returns 0, so only a
                    // byte actually read counts as an answer.
                    answered = recv(fd, &c, 1, 0) == 1;
                    // With 30 seconds, a close before 29.9 seconds is reported as such; a later
                    // one keeps the message already in lastError.
                    if (!answered && std::chrono::steady_clock::now() - start <
                                         std::chrono::seconds(seconds) -
                                             std::chrono::milliseconds(100))
                        lastError = "The vault " + url + " closed the connection";
                }
            }
        }
        close(fd);
    }
    freeaddrinfo(found);
    if (!answered)
        *error = lastError;
    return answered;
}

bool WaitForLocalVault(const std::string& url, int seconds, std::string* error) {
    if (!StartsWith(url, "file://"))
        return true;
    // file://[host]/path, %XX-encoded.
    std::string rest = url.substr(7);
    std::size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return true;
    std::string path;
    for (std::size_t i = slash; i < rest.size(); ++i) {
        // "/my%20repo" becomes "/my repo". A '%' without two hex digits after it is kept as it
        // stands, so stoi sees valid digits only.
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit((unsigned char)rest[i + 1]) &&
            std::isxdigit((unsigned char)rest[i + 2])) {
            path += static_cast<char>(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    // The repository is the nearest directory up that holds db/fs-type.
    std::string root = port::path::LexicallyNormal(port::AsIs(path));
    // The URL may point inside the repository: for /srv/v/trunk the walk goes up to /srv/v if that
    // holds db/fs-type. Reaching the top without a match lets the vault pass.
    while (!port::FileExists(port::AsIs(port::path::Join(root, "db/fs-type")))) {
        if (root == "/" || root.empty())
            return true;
        root = port::path::ParentPath(root);
    }
    // A writer holds one of these (POSIX record locks) while it writes;
    // asking whether a lock could be placed takes none.
    const char* const kLocks[] = {"db/write-lock", "db/txn-current-lock"};
    // One deadline covers both lock files, so the second gets just the time the first has left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (const char* name : kLocks) {
        std::string file = port::path::Join(root, name);
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        for (;;) {
            // F_GETLK overwrites the structure with the lock in the way, so it is built anew each
            // round. Zero start and length mean the whole file, and a write lock conflicts with
            // read and write locks alike.
            struct flock l {};
            l.l_type = F_WRLCK;
            l.l_whence = SEEK_SET;
            if (::fcntl(fd, F_GETLK, &l) != 0 || l.l_type == F_UNLCK)
                break;
            // Tested after the lock has been looked at, so even a limit of 0 seconds gives a free
            // vault one chance to pass.
            if (std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                *error = "The vault " + url + " does not answer within " + std::to_string(seconds) +
                         " seconds: " + file + " is held by process " + std::to_string(l.l_pid);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::close(fd);
    }
    return true;
}

} // namespace gdm
