// Project check-in and check-out: the two sequences that put a newly created
// project (or a converted reference area) under design management and give a
// user a local work area, on top of the DM layer (dmaccess.h), and the small
// path functions they and the Finish sequence use.
//
// The DM layer's text goes to the DM message log (DmLogMessage). Every
// failure is shown in a message box and reported as 0. Both sequences change
// the process's current directory while they run and restore it.
#pragma once

#include "port/cstring.h"
#include "port/types.h"

// Checks a project in from its directory (the part of projectFile before its
// last separator), through the directory's tvx.lib. wholeTree FALSE (a new
// project): every file of each library the project file's Global "library"
// directive lists, then tvx.lib, reftvx.lib and the project file; TRUE (a
// converted reference area): every file below the directory. 1 on success,
// 0 on failure (shown to the user).
int CheckInProject(CString projectFile, BOOL wholeTree);

// Checks a project out into a work area: fetches the project file and
// reftvx.lib without lock, writes the work area's tvx.lib (one DEFINE line
// for the design library), creates the design-library directory and the
// project's temporary directory, and fetches the design library's origin
// cell. projectFile is the project file in the reference area; workArea an
// existing directory. 1 on success, 0 on failure (shown to the user; a
// failed origin check-out appears only in the DM message log).
int CheckOutProject(CString projectFile, CString workArea);

// workArea + "/" + PathFileName(projectFile): the project file of the work
// area.
CString WorkAreaProjectFile(CString projectFile, CString workArea);

// The part after the last separator ("/" or "\"); the whole path when it
// has none.
CString PathFileName(CString path);

// The part before the last separator; empty when it has none.
CString PathDirectory(CString path);

// dir := the directory that tvxLibFile defines for library libName, read
// with a library-access handle of its own. FALSE when the file cannot be
// read or does not define the library.
BOOL GetLibraryDirectory(CString libName, CString tvxLibFile, CString& dir);

// Fetches the "origin" cell of library libName without lock, through the
// mapping file tvxLibFile. 1 on success, 0 on problems (in the DM message
// log).
int CheckOutLibraryOrigin(CString tvxLibFile, CString libName);
