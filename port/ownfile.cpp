// Logs and other files written at a name that others can see and create
// first (a shared temporary directory): only ever the caller's own file.
#include "port/file.h"

#include "port/os.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <unistd.h>

namespace port {

namespace {

Env* env() {
    return Env::Current();
}

// The private files used in place of names that belong to someone else, for
// the life of the process: later opens of the name go to the same file.
struct Substitutes {
    std::mutex mutex;
    std::map<std::string, std::string> byName;
};

Substitutes& TheSubstitutes() {
    static Substitutes substitutes;
    return substitutes;
}

bool FindSubstitute(const std::string& path, std::string* substitute) {
    Substitutes& s = TheSubstitutes();
    std::lock_guard<std::mutex> guard(s.mutex);
    auto it = s.byName.find(path);
    if (it == s.byName.end())
        return false;
    *substitute = it->second;
    return true;
}

// A regular file of the effective user with no other name: what a log may be.
bool IsOwnPlainFile(const FileStat& st) {
    return st.isRegular && st.owner == env()->GetUserId() && st.links == 1;
}

enum class Found { kOpened, kForeign, kError };

// Opens `path` when it is (or is created as) the caller's own file.
// Without mayCreate only an existing file is opened.
Found OpenIfOwn(const std::string& path, int access, bool truncate, int extra, bool mayCreate,
                int* fd, std::error_code* error) {
    for (int round = 0; round < 2; ++round) {
        int f = -1;
        std::error_code ec =
            mayCreate
                ? env()->OpenFile(path, access | O_CREAT | O_EXCL | O_NOFOLLOW | extra, 0600, &f)
                : ErrnoCode(EEXIST);
        if (!ec) {
            *fd = f;
            return Found::kOpened;
        }
        if (ec.value() != EEXIST) {
            *error = ec;
            return Found::kError;
        }
        // Not blocking: a FIFO at the name would wait for a reader.
        ec = env()->OpenFile(path, access | O_NOFOLLOW | O_NONBLOCK | extra, 0, &f);
        if (ec) {
            if (ec.value() == ENOENT && mayCreate)
                continue; // removed meanwhile: create it
            // A link (ELOOP), a FIFO without reader (ENXIO), a file this user
            // may not write: not the caller's.
            return Found::kForeign;
        }
        FileStat st;
        if (env()->StatFile(f, &st) || !IsOwnPlainFile(st)) {
            (void)env()->CloseFile(f); // left alone; nothing was written
            return Found::kForeign;
        }
        if (truncate) {
            if (std::error_code t = env()->TruncateFile(f, 0)) {
                (void)env()->CloseFile(f); // the truncation is the failure reported
                *error = t;
                return Found::kError;
            }
        }
        *fd = f;
        return Found::kOpened;
    }
    *error = ErrnoCode(EEXIST);
    return Found::kError;
}

} // namespace

std::error_code OpenOwnFile(const std::string& name, int oflags, int* fd, std::string* used) {
    const std::string path = path::ConvertToSlash(name);
    const int access = oflags & O_ACCMODE;
    const bool truncate = (oflags & O_TRUNC) != 0;
    const int extra = oflags & O_APPEND;
    std::error_code error;

    // A private file used before, as long as it is there; once it is gone
    // (removed for a fresh start), the name itself is tried again.
    std::string substitute;
    if (FindSubstitute(path, &substitute) &&
        OpenIfOwn(substitute, access, truncate, extra, false, fd, &error) == Found::kOpened) {
        *used = substitute;
        return {};
    }
    switch (OpenIfOwn(path, access, truncate, extra, true, fd, &error)) {
    case Found::kOpened:
        *used = path;
        return {};
    case Found::kError:
        return error;
    case Found::kForeign:
        break;
    }

    std::string unique = path + ".XXXXXX";
    int f = -1;
    if (std::error_code ec = env()->MakeUniqueFile(&unique, &f))
        return ec;
    {
        Substitutes& s = TheSubstitutes();
        std::lock_guard<std::mutex> guard(s.mutex);
        s.byName[path] = unique;
    }
    std::fprintf(stderr,
                 "\"%s\" is not this user's own file and was left alone; writing \"%s\" instead.\n",
                 path.c_str(), unique.c_str());
    std::fflush(stderr);
    *fd = f;
    *used = unique;
    return {};
}

void RemoveOwnFile(const std::string& name) {
    const std::string path = path::ConvertToSlash(name);
    std::vector<std::string> names{path};
    std::string substitute;
    if (FindSubstitute(path, &substitute))
        names.push_back(substitute);
    for (const std::string& n : names) {
        FileStat st;
        if (!env()->LinkStat(n, &st) && IsOwnPlainFile(st))
            (void)env()->Unlink(n); // a file that cannot be removed is written over later
    }
}

std::error_code CopyOwnFile(const std::string& fromName, const std::string& to, std::string* used) {
    const std::string from = path::ConvertToSlash(fromName);
    int in = -1;
    if (std::error_code ec = env()->OpenFile(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, &in))
        return ec;
    FileStat st;
    std::error_code ec = env()->StatFile(in, &st);
    if (!ec && !IsOwnPlainFile(st))
        ec = ErrnoCode(EPERM);
    int out = -1;
    if (!ec)
        ec = OpenOwnFile(to, O_WRONLY | O_TRUNC, &out, used);
    if (!ec) {
        std::string buf(64 * 1024, '\0');
        for (;;) {
            std::size_t got = 0;
            if ((ec = env()->ReadFile(in, buf.data(), buf.size(), &got)) || got == 0)
                break;
            if ((ec = env()->WriteFile(out, buf.data(), got)))
                break;
        }
        std::error_code closed = env()->CloseFile(out);
        if (!ec)
            ec = closed;
    }
    (void)env()->CloseFile(in); // only read
    return ec;
}

} // namespace port
