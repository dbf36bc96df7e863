// liblwizard.so's exported entry point.
#include "lwizard/lwzapi.h"

class CWnd;

extern "C" LWZ_API int createLibraryProject(CWnd* /*parent*/, char* /*buffer*/) { return 2; }
