// The engine's bridge to the setup-file search and library-access services,
// and three small file and string utilities.
#pragma once

#include "lwizard/spi/spiapi.h"
#include "platform/qla.h"
#include "port/cstring.h"
#include "port/types.h"

// Finds a setup file such as "tvxsetup/projmgr/site.cpm": 0 found (`path`
// set, absolute when the service answered relative to the current
// directory); 1 not found; -1 the search service could not be initialised.
// Failures set the last message.
int SpiFindSetupFile(const char* relPath, CString& path);

// SpiFindSetupFile for the installation's project file; answered from a
// process-wide cache once found. The site and user files have theirs in
// lwizard/spi/spiapi.h.
int SpiGetInstallFilePath(CString& path);

// SpiFindSetupFile for the installation's "tvxsetup/tvx.lib" (not cached).
int SpiFindSetupLibFile(CString& path);

// (Re)initialises library access on the mapping file `libFile`; returns the
// service's result (0 success) and `messages` := every problem the service
// reported while reading (empty when there were none).
int SpiInitLibraryAccess(const char* libFile, CString& messages);

// The process-wide library-access handle made by the last successful
// SpiInitLibraryAccess or SpiGetLibraryPath (null when there is none), for
// callers that list the libraries of the mapping file (qlaIterateLibs). It
// stays owned by the engine; do not release it.
qlaHandle SpiGetLibraryHandle();

// 0 and `path` := the directory of library `lib` as `libFile` defines it;
// -1 on failure. The handle made for `libFile` is reused while the file name
// stays the same. `subName1` and `subName2` (cell, view) may be null.
int SpiGetLibraryPath(const char* libFile, const char* lib, const char* subName1,
                      const char* subName2, int mode, CString& path);

// The library-access message callback: appends one line per problem to the
// last message; 0 (go on) for the tolerable codes, the code itself otherwise.
extern "C" int SpiLibraryMessage(int code, const char* item, const char* file, int line);

// FALSE for an empty path; otherwise whether the file can be opened for
// reading.
BOOL SpiFileExists(const CString& path);

// A bare "tvx.lib" in `file` becomes dir + "/tvx.lib" first. TRUE when `file`
// can NOT be opened, FALSE when it can.
BOOL SpiCheckLibFile(const CString& dir, CString& file);

// Replaces every `from` by `to`.
void SpiReplaceChar(CString& text, char from, char to);
