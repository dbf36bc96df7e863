// Setup-file search: finds a file such as "tvxsetup/projmgr/site.cpm" in the
// setup trees of the user, the site and the installation.
//
// Search order, first hit wins:
//   - when $TVX_SETUP_PATH is set and not empty, exactly the directories it
//     lists, colon separated, in order; empty entries are skipped;
//   - otherwise: the current directory ".", $HOME, $TVX_SITE (when set and
//     not empty), and the installation root + "/share" (see tvxpaths.h).
// A hit is a path that exists and is not a directory. The result is the
// search directory, "/" and the relative path; a hit in "." (from either
// list) is returned as "./" + relative path, i.e. relative to the current
// directory.
//
// The search path is evaluated at every qsfSearch call, so a change of the
// environment is seen by the next search; the handle only proves that the
// service was initialised.
//
// Implemented by libtvxpaths.so (suite/paths). C linkage.
#pragma once

#include <stddef.h>

#define QSF_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef void* qsfHandle;

// Result codes of qsfInitialize and qsfSearch.
enum {
    QSF_OK = 0,
    QSF_E_BADARG = 1,   // null handle, slot, path or buffer; zero size
    QSF_E_BADPATH = 2,  // the relative path is empty, absolute or has a ".." component
    QSF_E_NOTFOUND = 3, // no setup tree holds the file
    QSF_E_TOOLONG = 4,  // the path found does not fit into the buffer (buffer set to "")
    QSF_E_NOMEM = 5,    // out of memory
};

// Stores a search handle into *handle and returns 0; QSF_E_BADARG for a null
// slot. The handle lives until the process ends (it is never released).
QSF_API int qsfInitialize(qsfHandle* handle);

// Looks up `relPath` (slash separated, relative to a setup tree; backslashes
// count as slashes) and writes the path found into `buffer` (NUL-terminated,
// at most `size` bytes including the NUL). Returns 0 on success or one of the
// codes above; on failure `buffer` (when usable) holds "".
QSF_API int qsfSearch(qsfHandle handle, const char* relPath, char* buffer, size_t size);

// Describes a code of qsfInitialize or qsfSearch. Static text, never null
// (an unknown code gives "unknown setup-file search error").
QSF_API const char* qsfGetErrorMsg(int code);

#ifdef __cplusplus
}
#endif
