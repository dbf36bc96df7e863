// The progress window that tells the user which step of the Finish
// sequence runs, the DM message log, and the process-wide pointers through
// which the rest of the program reaches both.
#pragma once

#include "lwizard/lwzapi.h"
#include "port/cstring.h"
#include "port/ui/dialog.h"

class CStdioFile;

class CPwizProgress : public CDialog {
public:
    enum { IDD = 7186 };

    explicit CPwizProgress(CWnd* pParent = nullptr);

    // Stores the text and shows it in the window at once.
    void SetProgressText(CString strText);

    CString m_strText; // shown in static text 2020

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

// The progress window while a Finish sequence runs; null at any other time.
// Only the Finish sequence sets it (after constructing the window object) and
// clears it (after destroying the window).
CPwizProgress* LwzGetProgressWindow();
void LwzSetProgressWindow(CPwizProgress* pWnd);

// Sets the text of the progress window when one is shown; nothing otherwise.
void LwzSetProgressText(const CString& strText);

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
// With bKeepUnwritten FALSE a log that nothing was written to since it was
// opened is removed as well: nothing is left to name when no message names
// it.
void LwzCloseDmLog(BOOL bKeepUnwritten = TRUE);

// The message output of the design-management layer: `text` and a line feed
// go to the DM message log, or to standard error when no log is open. A null
// text writes nothing.
void DmLogMessage(const char* text);

// For outside callers: `text` and a line feed go to standard error, which is
// flushed; never to the DM message log. A null text writes nothing.
extern "C" LWZ_API void gdmMessageHandler(const char* text);
