// liblwizard.so's exported entry point.
#include "lwizard/lwzapi.h"
#include "lwizard/lwznewprojsheet.h"

extern "C" LWZ_API int createLibraryProject(CWnd* pParentWnd, char* pszBuffer) {
    return LwzRunNewProjectWizard(pParentWnd, pszBuffer);
}

// For a host that loads the library at run time: 1 when the last Finish
// told the user "New project creation failed.", else 0.
extern "C" LWZ_API int lwzLastCreationFailed() {
    return LwzLastCreationFailed() ? 1 : 0;
}
