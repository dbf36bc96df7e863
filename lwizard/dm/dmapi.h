// The design-management (DM) layer's interface for hosts: put files or
// library cells under design management and check them in and out, as the
// wizard's Finish and `lwizard dm` do. liblwizard.so exports every function
// declared here.
//
// The layer loads the design-management library libgdm.so on first use,
// keeps one DM context (the pending items, a status and a message output),
// turns the library's messages into text lines ("GDM <label>:<text>"), runs
// one operation over the pending items, reports its outcome in one line
// ("The '<operation>' operation was successful" or "... had problems") and
// afterwards sets the items' file permissions.
//
// Calling order: DmInitialize, DmSetMessageOutput, one or more DmAddItem,
// then exactly one DmCheckIn, DmCheckOut or DmCleanup, or one DmItemStatus
// or DmItemHistory followed by DmReportResult. After it the pending items
// are gone.
//
// Where the library comes from: $LWZ_GDM_LIBRARY when it is set and not
// empty (the path of the library file; nothing else is tried); otherwise
// libgdm.so in the installation's lib directory (the directory of
// liblwizard.so), then libgdm.so on the system's library path. A library
// that cannot be loaded, or lacks an entry an operation needs, is reported
// as "\nCould not load gdm library\n" and the operation has problems.
//
// Not re-entrant: the layer keeps process-wide state (the context, the
// message output, the loaded library), shared with the wizard's own
// design-management steps, and locks nothing. One caller at a time, on one
// thread: the thread that runs the wizard, and never while a wizard is
// running its Finish.
#pragma once

#include "port/types.h"

#include <string>
#include <vector>

// Marks what liblwizard.so exports of the design-management layer;
// everything else is hidden. The layer has its own macro because it does not
// include the wizard above it.
#define DM_API __attribute__((visibility("default")))

// Check-out modes of DmCheckOut.
enum {
    DM_CHECKOUT_LOCK = 0,   // with lock (also every value not listed here)
    DM_CHECKOUT_NOLOCK = 1, // without lock
    DM_CHECKOUT_CANCEL = 2, // give the lock up and revert
    DM_CHECKOUT_NOLOCK2 = 3 // without lock, as 1
};

// Receives every text the layer prints (each a whole line or a part of
// one, with its own line feeds).
typedef void (*DmOutputFn)(const char* text);

// Installs the message output; null is ignored (the previous one stays).
// Until one is installed, texts go to standard error. The output stays
// installed until the next one (DmInitialize installs DmDefaultOutput).
DM_API void DmSetMessageOutput(DmOutputFn output);

// Writes the text and a line feed to standard output.
DM_API void DmDefaultOutput(const char* text);

// Starts a DM context on the library-mapping file `tvxLib` (the project's
// tvx.lib, whose directory is the integration area): forgets pending items,
// hands the file to the library and, when the library accepts it, installs
// the layer's status handler, makes DmDefaultOutput the message output and
// opens a library-access handle on the file. Install your output after it.
DM_API void DmInitialize(const char* tvxLib);

// Adds one item: a file path (library, cell and view null; relative to the
// current directory) or a library cell (library and cell given, view and
// file null), resolved through the mapping file.
DM_API void DmAddItem(const char* library, const char* cell, const char* view, const char* file);

// Checks the pending items in; a null comment means "Checked In by <login
// name>". 1 on success (the items are then writable), 0 on problems.
DM_API int DmCheckIn(const char* comment);

// DmCheckIn's flag for the library: send the reference area's copies even
// where the vault changed them since (or the area keeps no record of
// them); `lwizard dm checkin --force`.
enum { DM_CHECKIN_FORCE = 1 };
// DmCheckIn with flags (0 or DM_CHECKIN_FORCE).
DM_API int DmCheckIn(const char* comment, int flags);

// Checks the pending items out (mode: see above; selector is passed to the
// library unchanged, 0 everywhere in this system). 1 on success, 0 on
// problems. With and without lock make the items read-only before the
// library call; without lock and cancel make them writable after success.
DM_API int DmCheckOut(int mode, int selector);

// Recovers the work area of the pending items (none pending: of the current
// directory) after an interrupted operation; `mine` non-zero also gives up
// the caller's own locks on the items that another work area took. Prints
// "\nPerforming cleanup...\n" and the report line of "cleanup"; permissions
// are left as the library leaves them. 1 = success, 0 = problems.
DM_API int DmCleanup(BOOL mine);

// Prints "The '<operation>' operation was successful" (code 0 and no
// message above plain INFO since the last report) and returns 1, or
// "... had problems" and returns 0.
DM_API int DmReportResult(int code, const char* operation);

// ---- queries over the pending items (`lwizard dm status|history`).
// Each consumes the pending items as an operation does and passes on what
// the library reports, but leaves the report line to the caller: it returns
// the library's result code (0 success; 2 when the library or one of its
// entries is unavailable), to be handed to DmReportResult with "status" or
// "history" after the records are shown.

struct DmStatusRecord {
    std::string path;
    bool managed = false;  // in the vault
    std::string lockOwner; // empty: not locked
    bool modified = false; // the local copy differs from the vault's
};

struct DmHistoryRecord {
    long revision = 0;
    std::string author;
    std::string date; // ISO 8601, UTC
    std::string comment;
};

// One record per pending item.
DM_API int DmItemStatus(std::vector<DmStatusRecord>& records);
// One record per revision of the first pending item, newest first.
DM_API int DmItemHistory(std::vector<DmHistoryRecord>& records);
