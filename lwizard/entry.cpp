// liblwizard.so's exported entry point.
#include "lwizard/lwzapi.h"
#include "lwizard/lwznewprojsheet.h"

extern "C" LWZ_API int createLibraryProject(CWnd* pParentWnd, char* pszBuffer) {
    return LwzRunNewProjectWizard(pParentWnd, pszBuffer);
}
