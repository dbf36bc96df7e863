// The design-management (DM) layer: loads the design-management library
// libgdm.so on first use, keeps one process-wide DM context (the pending
// items, a status and a message output), turns the library's messages into
// text lines, runs one check-in or check-out over the pending items,
// reports the outcome in one line and afterwards sets the items' file
// permissions.
//
// Calling order: DmInitialize, DmSetMessageOutput, one or more DmAddItem,
// then exactly one DmCheckIn or DmCheckOut (or, for `lwizard dm`, one
// DmItemStatus or DmItemHistory). After it the pending items are gone.
//
// Where the library comes from: $LWZ_GDM_LIBRARY when it is set and not
// empty (the path of the library file; nothing else is tried, which lets
// tests put a stand-in in its place); otherwise libgdm.so in the
// installation's lib directory (the directory of liblwizard.so, or lib/
// beside the bin/ directory of a program that holds the layer itself), then
// libgdm.so on the system's library path.
//
// Everything runs on the user-interface thread; nothing is locked.
#pragma once

#include "lwizard/lwzapi.h"
#include "port/cstring.h"
#include "port/types.h"

#include <string>
#include <vector>

// Status codes of the DM context: the severity of the last message.
enum {
    DM_STATUS_OK = 100,
    DM_STATUS_MESSAGE = 101,
    DM_STATUS_WARNING = 102,
    DM_STATUS_ERROR = 103,
    DM_STATUS_FATAL = 104,
    DM_STATUS_INTERNAL = 105,
};

// Check-out modes of DmCheckOut.
enum {
    DM_CHECKOUT_LOCK = 0,   // with lock (also every value not listed here)
    DM_CHECKOUT_NOLOCK = 1, // without lock
    DM_CHECKOUT_CANCEL = 2, // give the lock up and revert
    DM_CHECKOUT_NOLOCK2 = 3 // without lock, as 1
};

// Receives every text the layer prints.
typedef void (*DmOutputFn)(const char* text);

// Loads the library anew and looks up all 19 entries, whether or not each is
// found. 0 when the library cannot be loaded, else 1.
int DmLoadLibrary();

// Installs the message output; null is ignored (the previous one stays).
// Until one is installed, texts go to standard error.
LWZ_API void DmSetMessageOutput(DmOutputFn output);

// Starts a DM context on the library-mapping file `tvxLib` (the project's
// tvx.lib): forgets pending items, hands the file to the library and, when
// the library accepts it, installs DmStatusHandler, makes DmDefaultOutput
// the message output and opens a library-access handle on the file.
LWZ_API void DmInitialize(const char* tvxLib);

// Adds one item: a file path (library, cell and view null) or a library
// cell (library and cell given, view and file null). Names are mapped to
// identifiers for the library; the item keeps the texts as given.
LWZ_API void DmAddItem(const char* library, const char* cell, const char* view, const char* file);

// Checks the pending items in; a null comment means "Checked In by <login
// name>". 1 on success (the items are then writable), 0 on problems (a
// permission change refused included).
LWZ_API int DmCheckIn(const char* comment);

// DmCheckIn's flag for the library: send the reference area's copies even
// where the vault changed them since (or the area keeps no record of
// them); `lwizard dm checkin --force`.
enum { DM_CHECKIN_FORCE = 1 };
// DmCheckIn with flags passed to the library's check-in as they are.
LWZ_API int DmCheckIn(const char* comment, int flags);

// Checks the pending items out (mode: see above; selector is passed to the
// library unchanged, 0 everywhere in this system). 1 on success, 0 on
// problems (a permission change refused included). Without lock and cancel
// make the items writable after success, before the report line; with and
// without lock make them read-only before the library call.
LWZ_API int DmCheckOut(int mode, int selector);

// Hands the pending item list back to the library.
void DmFreeSpecList();

// Prints "The '<operation>' operation was successful" (code 0 and no message
// above plain INFO since the status was last reset) and returns 1, or
// "... had problems" and returns 0. Resets the status either way.
LWZ_API int DmReportResult(int code, const char* operation);

// The status handler given to the library: prints a line naming source and
// file (unless bare or from "gdm"), then "GDM <label>:<text>", and sets the
// status from the severity. INFO texts that report a lock held by someone
// else get a hint and count as a warning.
void DmStatusHandler(unsigned int severity, int bare, void* item, const char* source,
                     const char* text);

// Sets the permissions of every pending item's file or tree; false when a
// change was refused (the walk goes on). DmCheckIn and DmCheckOut report
// such a refusal as a problem of the operation ("had problems"); the
// writable walk after a successful library call runs before that report.
bool DmSetItemPermissions(BOOL readOnly);

// Turns every "\" into "/" and drops the second of two separators in a row;
// case is kept.
void DmNormalizePath(CString& path);

// Sets the permissions of a file, or of every file below a directory
// (directories themselves are left as they are); nothing for a path that
// does not exist. The path is taken as is and so are the names listed
// below it: a "\" in them is part of a name, never a separator. No
// symbolic link below the path is followed and no link's target is changed
// (the path itself may be a link to a directory, not to a file), and a
// working copy's administrative directory (.svn) and everything in it keep
// their permissions. False when a change was refused (the walk goes on).
bool DmChangePermissions(const char* path, BOOL readOnly);

// Read-only clears every write bit; writable adds the owner's write bit;
// the path is taken as is. A refusal prints "Could not change permissions
// for the file: <path>" and gives false.
bool DmSetFilePermission(const char* path, BOOL readOnly);

// Writes the text and a line feed to standard output.
LWZ_API void DmDefaultOutput(const char* text);

// Recovers the work area of the pending items (none pending: of the current
// directory) after an interrupted operation, through the library's
// gdmCleanup, which this looks up by itself (it is none of the 19 entries
// DmLoadLibrary resolves); mine passes on whether the caller's own locks on
// the items go whatever work area took them. Prints
// "\nPerforming cleanup...\n" and the report line of "cleanup"; permissions
// are left as the library leaves them. 1 = success, 0 = problems (also when
// the library has no gdmCleanup: "\nCould not load gdm library\n").
LWZ_API int DmCleanup(BOOL mine);

// ---- queries over the pending items (for `lwizard dm status|history`).
// Each consumes the pending items as an operation does and passes on what
// the library reports through the status handler, but leaves the report
// line to the caller: it returns the library's result code (0 success; 2
// when the library or one of its entries is unavailable), to be handed to
// DmReportResult with "status" or "history" after the records are shown.

struct DmStatusRecord {
    std::string path;
    bool managed = false;
    std::string lockOwner; // empty: not locked
    bool modified = false;
};

struct DmHistoryRecord {
    long revision = 0;
    std::string author;
    std::string date;
    std::string comment;
};

// One record per pending item.
LWZ_API int DmItemStatus(std::vector<DmStatusRecord>& records);
// One record per revision of the first pending item.
LWZ_API int DmItemHistory(std::vector<DmHistoryRecord>& records);
