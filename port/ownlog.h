// Logs written at a name that others can see and create first (a shared
// temporary directory, a directory someone else made): only ever the
// caller's own file.
#pragma once

#include <string>
#include <system_error>

namespace port {

// Opens `path` only as the caller's own regular file: never through a final
// symbolic link; a new file is created with O_EXCL and mode 0600; an existing
// one is used only when it is a regular file of the effective user with no
// other name (hard link). Anything else at `path` is left alone and a private
// file made with mkstemp beside it ("<path>.XXXXXX") is used instead, which
// is said on standard error. oflags: O_WRONLY or O_RDWR, with O_TRUNC to
// empty the file and O_APPEND as open(2) takes them. *fd: a close-on-exec
// descriptor for port::Env's file calls; *used: the name opened. Errors: the
// directory cannot be written or does not exist, and the like.
[[nodiscard]] std::error_code OpenOwnFile(const std::string& path, int oflags, int* fd,
                                          std::string* used);

} // namespace port
