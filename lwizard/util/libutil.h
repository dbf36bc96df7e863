// Library utilities: list, copy and create library trees (a library is a
// plain directory tree of library, cell and view directories and their
// files), and recognise directories that design management can take over.
//
// Paths may use "/" or "\" as separators; the functions build paths with "/".
#pragma once

#include "lwizard/lwzapi.h"
#include "port/coll.h"
#include "port/cstring.h"
#include "port/types.h"

// Creates the directory and every missing parent. TRUE when the path then
// names a directory. Otherwise shows "Error: Failed to create directory
// \"<path>\"" (OK button, no icon) and returns FALSE; it is the only function
// here that tells the user anything.
LWZ_API int LwzCreateRecursiveDirectory(CString path);

// Appends the path of every file below dir to files (files is not emptied
// first): each directory's entries in listing order, a subdirectory's files
// before the entries that follow it. Paths are dir + "/" + name at every
// level. Files named VRCSROOT (any case) are left out; a directory that
// cannot be listed adds nothing. Symbolic links are followed, except one
// that leads back to a directory on the current path (the same device and
// inode as dir or one of the directories between): each directory of the
// walk is entered once, and a link loop ends.
LWZ_API void LwzGetRecursiveFiles(CString dir, CStringList& files);

// Copies every file below from to the same relative place below to
// (to + "/" + the path below from, which begins with its own "/"), making
// the directories it needs and replacing existing files. Each file is
// copied into a temporary file beside its destination and renamed over it,
// so that a destination holds its old contents or the whole new file; the
// copy gets the source's permission bits. A destination that exists but may
// not be written (no write permission for this user) is not replaced: that
// copy fails. Stops at the first file that cannot be copied and returns
// FALSE (files already copied stay, the failed one leaves nothing behind);
// TRUE otherwise, also for an empty or missing source tree. The source tree
// is walked as LwzGetRecursiveFiles walks it.
LWZ_API int LwzCopyLibrary(CString from, CString to);
