// Library utilities: list, copy and create library trees (a library is a
// plain directory tree of library, cell and view directories and their
// files), and recognise directories that design management can take over.
//
// Paths may use "/" or "\" as separators; the functions build paths with "/".
#pragma once

#include "lwizard/util/utilapi.h"
#include "port/coll.h"
#include "port/cstring.h"
#include "port/types.h"

// Creates the directory and every missing parent. TRUE when the path then
// names a directory. Otherwise shows "Error: Failed to create directory
// \"<path>\"" (OK button, no icon) and returns FALSE; it is the only function
// here that tells the user anything.
UTIL_API int LwzCreateRecursiveDirectory(CString path);

// The same without a word to the user: what cannot be made is left for the
// caller to find.
void LwzCreateDirectoryLevels(const CString& path);

// Appends the path of every file below dir to files (files is not emptied
// first): each directory's entries in listing order, a subdirectory's files
// before the entries that follow it. Paths are dir + "/" + name at every
// level, dir with its "\" turned into "/" as for any typed path; the names
// below it are kept exactly as read (a "\" in one is part of the name), so
// every path is one the OS takes as is (port::AsIs). Below dir no symbolic
// link is followed (dir itself may be one): a link is listed itself,
// whatever it names, dangling or not. Only regular files and links are
// listed (no FIFO, socket or device), and neither the vault's bookkeeping
// (VRCSROOT, VRCSROOT.lock, VRCSROOT.base and VRCSROOT.base.lock, any case)
// nor the temporaries of LwzCopyLibrary (".NAME.lwzPID"). A directory
// that cannot be listed adds nothing. A path longer than the system takes
// ends the walk: it and what would follow are left out.
UTIL_API void LwzGetRecursiveFiles(CString dir, CStringList& files);

// The same, telling whether the whole tree was taken in: FALSE when the walk
// stopped at a path longer than the system takes, which *pTooLong (when
// given) then holds; the files before it are in files. A caller that takes
// the list for the whole tree (a check-in) treats FALSE as a failure.
UTIL_API BOOL LwzGetRecursiveFiles(CString dir, CStringList& files, CString* pTooLong);

// Copies every file below from to the same relative place below to
// (to + "/" + the path below from, which begins with its own "/"), making
// the directories it needs and replacing existing files, for the items
// LwzGetRecursiveFiles lists, in its order. A link is copied as a link with
// the same text (as `cp -r` does), never as what it names. A file that is
// new below to is written in place, created with O_EXCL, and removed again
// when its copy fails; an existing one gets the copy in a temporary file
// beside it (".NAME.lwzPID") that is renamed over it, so that it holds its
// old contents or the whole new file. The copy gets the source's permission
// bits. A destination that exists but may not be written (no write
// permission for this user), or is a directory, is not replaced: that copy
// fails. Below to a directory must be one, not a link. Temporaries that
// copies by processes which no longer run left in a directory of to are
// removed. Stops at the first item that cannot be copied and returns FALSE
// (items already copied stay, the failed one leaves nothing behind): a FIFO,
// socket or device in the tree (never opened), or a path longer than the
// system takes, fails the copy as an unreadable file does. TRUE otherwise,
// also for an empty or missing source tree. Larger trees are copied by
// several threads when there are processors for them; the result is the
// same as in order.
UTIL_API int LwzCopyLibrary(CString from, CString to);

// Receives a text for each file LwzCopyLibrary is about to copy:
// "Copying library files:: " and the path below from.
using LwzCopyProgress = void (*)(const CString& strText);

// LwzCopyLibrary, telling showProgress about each file (null: nobody). The
// wizard passes the progress window's setter, which shows the text while a
// progress window is shown.
int LwzCopyLibrary(CString from, CString to, LwzCopyProgress showProgress);

// TRUE when path exists and is a directory (null: FALSE). A typed location
// is taken as port::path::ExpandTypedPath gives it ("~" is the home
// directory).
BOOL LwzIsDirectory(const char* path);

// TRUE when dir holds a file (not a directory) named tvxinfo.tag, in any case.
// dir is a typed location, as for LwzIsDirectory.
BOOL LwzIsManageableDirectory(CString dir);
