#include "port/ownlog.h"

#include "port/os.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace port {

namespace {

enum class Found { kOpened, kForeign, kError };

// A regular file of the effective user with no other name: what a log may
// be. Asked of the descriptor, so that the file judged is the file written.
bool IsOwnPlainFile(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           st.st_nlink == 1;
}

// Opens `path` when it is (or is created as) the caller's own file.
Found OpenIfOwn(const std::string& path, int access, bool truncate, int extra, int* fd,
                std::error_code* error) {
    Env* env = Env::Current();
    for (int round = 0; round < 2; ++round) {
        int f = -1;
        std::error_code ec =
            env->OpenFile(path, access | O_CREAT | O_EXCL | O_NOFOLLOW | extra, 0600, &f);
        if (!ec) {
            *fd = f;
            return Found::kOpened;
        }
        if (ec.value() != EEXIST) {
            *error = ec;
            return Found::kError;
        }
        // Not blocking: a FIFO at the name would wait for a reader.
        ec = env->OpenFile(path, access | O_NOFOLLOW | O_NONBLOCK | extra, 0, &f);
        if (ec) {
            if (ec.value() == ENOENT)
                continue; // removed meanwhile: create it
            // A link (ELOOP), a FIFO without a reader (ENXIO), a file this
            // user may not write: not the caller's.
            return Found::kForeign;
        }
        if (!IsOwnPlainFile(f)) {
            (void)env->CloseFile(f); // left alone; nothing was written
            return Found::kForeign;
        }
        // Blocking again for the writes; it changes nothing on a regular file.
        (void)::fcntl(f, F_SETFL, ::fcntl(f, F_GETFL) & ~O_NONBLOCK);
        if (truncate) {
            if (std::error_code t = env->TruncateFile(f, 0)) {
                (void)env->CloseFile(f); // the truncation is the failure reported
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
    switch (OpenIfOwn(path, access, truncate, extra, fd, &error)) {
    case Found::kOpened:
        *used = path;
        return {};
    case Found::kError:
        return error;
    case Found::kForeign:
        break;
    }
    std::string unique = path + ".XXXXXX";
    int f = ::mkostemp(unique.data(), O_CLOEXEC | extra);
    if (f < 0)
        return ErrnoCode(errno);
    std::fprintf(stderr,
                 "\"%s\" is not this user's own file and was left alone; writing \"%s\" instead.\n",
                 path.c_str(), unique.c_str());
    std::fflush(stderr);
    *fd = f;
    *used = unique;
    return {};
}

} // namespace port
