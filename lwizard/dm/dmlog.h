// The DM message log: where the design-management layer's text goes while
// a Finish sequence runs, and the process-wide pointer to the open log.
#pragma once

#include "lwizard/dm/dmapi.h"
#include "port/cstring.h"
#include "port/types.h"

class CStdioFile;

// The DM message log of this process: the log directory (TEMP, else TMPDIR,
// else "/tmp"), "/pwz_dm_msgs-" and the process id. Every wizard run of a
// process uses the same file.
CString LwzDmLogPath();

// The open DM message log while a Finish sequence runs; null at any other
// time. Only the Finish sequence opens (LwzOpenDmLog) and closes
// (LwzCloseDmLog) it.
CStdioFile* LwzGetDmLog();
// Creates or truncates the log file and publishes it. Only the caller's own
// regular file at strPath is used; anything else there is left alone and a
// private file beside it is used instead (port::OpenOwnFile): the open log's
// GetFilePath() names the file used. FALSE when no file can be opened:
// messages then go to standard error.
BOOL LwzOpenDmLog(const CString& strPath);
// Writes out and closes the log (when one is open) and clears the pointer.
void LwzCloseDmLog();

// The message output of the design-management layer: `text` and a line feed
// go to the DM message log, or to standard error when no log is open. A null
// text writes nothing.
void DmLogMessage(const char* text);

// For outside callers: `text` and a line feed go to standard error, which is
// flushed; never to the DM message log. A null text writes nothing.
extern "C" DM_API void gdmMessageHandler(const char* text);
