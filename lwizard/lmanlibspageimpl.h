// The libraries page's helpers, private to the wizard.
#pragma once

#include "lwizard/lmanlibspage.h"

// The last component of a library directory: a final "/" or "\" is dropped,
// then the text after the last separator that is not the first character.
// "/libs/mylib/" gives "mylib", "mylib" gives "mylib", "/mylib" gives
// "/mylib", "" gives "".
CString LibraryDirName(const CString& path);

// `path` written relative to the first of TVX_SITE, VANTREX_INST_DIR and
// ZTRX_LIB_INST_DIR that is set, not empty and a leading part of the path
// ending at a component boundary: "$VAR" and the rest with slashes only.
// Otherwise the path unchanged.
CString ToInstallRelativePath(const CString& path);

// A copy of `path` that stays valid until the process ends: what the
// library lists keep as item data.
const char* LwzKeepLibraryPath(const char* path);

// The library path of item nIndex of a library list; null when the item has
// none.
const char* LwzLibraryItemPath(const CListBox& list, int nIndex);

// The index of the item of a library list named strName, compared without
// regard to case (the mapping files name libraries in lower case); -1 when
// there is none. A library is listed once, however it is added.
int LwzFindLibraryItem(const CListBox& list, const CString& strName);
