// liblwizard.so's entry point for a host program.
#pragma once

#include "lwizard/lwzapi.h"
#include "port/ui/wnd.h"

// Runs the New Build Area wizard modally over pParentWnd (may be null).
// After Finish (result 12325, ID_WIZFINISH) the path of the project file is
// written into pszBuffer with its terminating NUL; the caller gives room for
// a full path. After Cancel (2, IDCANCEL) the buffer is not touched.
extern "C" LWZ_API int createLibraryProject(CWnd* pParentWnd, char* pszBuffer);

// How the last Finish sequence of this process ended, for a host that runs
// the wizard (the sheet closes with ID_WIZFINISH in every case): 0 the
// project was created; 1 the creation failed (the final box said "New
// project creation failed."), also when no Finish sequence has run; 2 the
// project was created but steps failed, which the final box lists after
// "New project creation successful.".
extern "C" LWZ_API int LwzLastCreationOutcome(void);

// Whether the last Finish sequence of this process told the user that the
// creation failed (LwzLastCreationOutcome() is 1 after a Finish).
LWZ_API bool LwzLastCreationFailed();
