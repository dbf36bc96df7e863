// Installation paths: where the suite is installed.
//
// The installation root is the directory that holds bin/, lib/ and share/.
// It is taken from $VANTREX_INST_DIR when that is set and not empty;
// otherwise it is the prefix of the installed (or built) libtvxpaths.so: the
// directory above the lib/ directory the library was loaded from. The build
// tree has the same layout (build/lib, build/share), so running from the
// build tree finds the bundled tree in build/share.
//
// A relative $VANTREX_INST_DIR is taken from the directory the program
// started in (the working directory when libtvxpaths.so was loaded), never
// from the current one. When the library is loaded it replaces such a value
// in the environment by the absolute one, so that the mapping files'
// $VANTREX_INST_DIR and child processes name the same installation.
//
// Implemented by libtvxpaths.so (suite/paths). C linkage.
#pragma once

#include <stddef.h>

#define TVX_PATHS_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// The installation root, without a trailing slash (except for "/" itself).
// Newly allocated with malloc: the caller releases it with free(). Never
// null: when the root cannot be determined at all (no variable and the
// library's own location unknown), the result is "." so that callers that
// copy it unconditionally still get a usable relative root. Null only when
// memory runs out.
TVX_PATHS_API char* tvxGetInstallRoot(void);

// The absolute path of an item inside the installation: the root followed by
// `path`, which begins with a slash ("/share/tvxsetup/lman/origin";
// backslashes count as slashes).
// Returns null when `path` is null or empty, does not begin with "/", holds a
// ".." component, or when the item does not exist. The result is newly
// allocated with malloc; the caller releases it with free() (callers that
// keep it for the life of the process may leave it).
TVX_PATHS_API char* tvxGetInstPath(const char* path);

#ifdef __cplusplus
}
#endif
