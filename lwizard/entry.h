// liblwizard.so's entry point for a host program.
#pragma once

#include "lwizard/lwzapi.h"
#include "port/ui/wnd.h"

// Runs the New Build Area wizard modally over pParentWnd (may be null).
// After Finish (result 12325, ID_WIZFINISH) the path of the project file is
// written into pszBuffer with its terminating NUL; the caller gives room for
// a full path. After Cancel (2, IDCANCEL) the buffer is not touched.
extern "C" LWZ_API int createLibraryProject(CWnd* pParentWnd, char* pszBuffer);
