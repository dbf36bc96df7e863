// liblwizard.so's exported entry point.
#include "lwizard/entry.h"

#include "lwizard/lwznewprojsheet.h"
#include "lwizard/res/resources.h"

namespace {

// A host may show the wizard's templates and strings (a sheet built from a
// string resource, a project dialog) before anything of the wizard ran, so
// they are there as soon as the library is loaded. libport.so, which holds
// the resource tables, is initialised before its users.
__attribute__((constructor)) void RegisterResourcesOnLoad() {
    LwzRegisterResources();
}

} // namespace

extern "C" LWZ_API int createLibraryProject(CWnd* pParentWnd, char* pszBuffer) {
    return LwzRunNewProjectWizard(pParentWnd, pszBuffer);
}
