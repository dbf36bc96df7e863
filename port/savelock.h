// The lock files of the lock-file save (CFile::modeAtomicSave), inside port.
//
// A lock file "<file>.lock" is taken with O_CREAT | O_EXCL and, for as long
// as its save runs, carries an advisory lock (flock) on its descriptor. A
// lock file whose advisory lock nobody holds belongs to a save whose process
// is gone: it is removed (said on standard error) and the save goes on. Only
// the holder of the advisory lock ever removes or renames the file at the
// lock's name, and only after checking that the name still names its file,
// so a save can never take away or rename a lock file that another save
// holds.
//
// While a save runs, SIGINT, SIGTERM and SIGHUP remove its lock file and then
// end the process as the signal would have (an earlier handler of the signal
// is called in its place). exit() in the middle of a save removes them too.
#pragma once

#include "port/portapi.h"

#include <string>
#include <system_error>

namespace port::savelock {

// Takes the lock file `lock` for writing (oflags: O_WRONLY or O_RDWR). EEXIST
// when another save holds it, or when what is at that name cannot be taken
// as a stale lock (a link, a directory, a file that cannot be removed);
// another errno when the file cannot be created.
[[nodiscard]] PORT_API std::error_code Take(const std::string& lock, int oflags, int* fd);

// Ends a save: renames the lock file over `target` (when given) or removes
// it. Nothing is renamed or removed when `lock` no longer names the file of
// fd (ENOENT then). The descriptor stays open; the caller closes it after.
// After a failed rename the lock still belongs to the save.
[[nodiscard]] PORT_API std::error_code Finish(int fd, const std::string& lock,
                                              const std::string* target);

} // namespace port::savelock
