// The library utilities the wizard uses beside the exported ones, private
// to the wizard.
#pragma once

#include "lwizard/util/libutil.h"

// LwzCreateRecursiveDirectory without a word to the user: what cannot be made
// is left for the caller to find.
void LwzCreateDirectoryLevels(const CString& path);

// Receives a text for each file LwzCopyLibrary is about to copy:
// "Copying library files:: " and the path below from.
using LwzCopyProgress = void (*)(const CString& strText);

// LwzCopyLibrary, telling showProgress about each file (null: nobody). The
// wizard passes the progress window's setter, which shows the text while a
// progress window is shown.
int LwzCopyLibrary(CString from, CString to, LwzCopyProgress showProgress);

// The same, telling why a copy failed: when it returns FALSE, *pFailure (when
// given) holds the first failure as "PATH: REASON", the path that failed (the
// destination as below to, or the source for a source that cannot be read)
// and the system's reason, "a FIFO, device or socket is not copied", or "the
// path is longer than the system allows". Left alone on TRUE.
int LwzCopyLibrary(CString from, CString to, LwzCopyProgress showProgress, CString* pFailure);

// TRUE when path exists and is a directory (null: FALSE). A typed location
// is taken as port::path::ExpandTypedPath gives it ("~" is the home
// directory).
BOOL LwzIsDirectory(const char* path);

// TRUE when dir holds a file (not a directory) named tvxinfo.tag, in any case.
// dir is a typed location, as for LwzIsDirectory.
BOOL LwzIsManageableDirectory(CString dir);
