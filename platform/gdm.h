// libgdm: design management of a library project over Subversion.
//
// The one declaration of libgdm's entry points: libgdm.so (suite/gdm)
// defines exactly these, the tests' stand-in (lwizard/dm/testing) as well,
// and the DM layer, which loads the library at run time and looks each entry
// up by name, takes its pointer types from them. Installed as
// include/gdm/gdm.h; it includes nothing of this tree, and compiles as C.
//
// A host loads libgdm.so at run time (dlopen) and looks the entry points up
// by name, or links against it. C linkage; not thread-safe: one caller at a
// time, as the wizard runs on one thread.
//
// ---- Items and item handles
// An item is either a file item (a path; a relative path is taken against
// the current directory at the time of the operation; a directory means
// every file below it) or a library item (library name, optionally a cell
// and a view, resolved through the mapping file given to gdmSetTvxlibFile:
// the library's directory, then "/" cell, then "/" view, then "/" file when
// a file name is given as well). An item handle holds one item; several
// joined with gdmListSpec form an item list, whose handle is its first item handle.
//
// ---- Integration area and vault
// The integration area is the directory of the mapping file given to
// gdmSetTvxlibFile. The vault is a Subversion repository whose tree mirrors
// the integration area: a file at lib1/cell/sch_1/a.txt below the area is
// lib1/cell/sch_1/a.txt below the vault's root URL.
//   - The vault's URL is the first line of the file VRCSROOT in the
//     integration area. A VRCSROOT whose first line is not a Subversion URL
//     (file://, svn://, svn+ssh://, http://, https://) is an ERROR naming the
//     file, and the operation does nothing.
//   - An area without VRCSROOT gets one at its first check-in: the vault is
//     $GDM_VAULT_URL when set (used as is), else a local repository that gdm
//     creates: $XDG_DATA_HOME/gdm/vaults/NAME, or ~/.local/share/gdm/vaults/
//     NAME when XDG_DATA_HOME is unset or not absolute, where NAME is the
//     last component of the area's directory followed by "-" and eight hex
//     digits of a hash of the area's absolute path (a further "-2", "-3"...
//     when that directory exists already). The URL is written into VRCSROOT.
//   - An item that lies in a Subversion working copy belongs to that working
//     copy's repository, at its own URL there. An item below the integration
//     area that is in no working copy is checked in straight into the vault
//     (no working copy is made) at its path relative to the area.
//   - A work area is a sparse working copy of the vault's root that holds
//     only the items fetched into it. The first fetch into a current
//     directory that is not yet a working copy makes it one (of the vault
//     named by the integration area); the item's path relative to the
//     current directory is then its path in the vault.
//   - The file VRCSROOT itself is never checked in, nor VRCSROOT.lock,
//     VRCSROOT.base and VRCSROOT.base.lock (names compared without regard
//     to case): VRCSROOT.lock is taken while
//     the marker is written (the vault is created only once it is held; a
//     lock file whose holder is gone is removed and said so), and
//     VRCSROOT.base is the area's base record.
//   - The base record keeps, for each file checked in straight from the
//     area, the vault's revision the area's copy was last checked in or
//     found equal at (with its size, time and MD5). A changed file is sent
//     against that revision, so a file the vault changed since is never
//     replaced: it is left out with a WARNING naming it (Subversion's
//     out-of-date text and the hint to fetch it first) and the rest goes in
//     in one commit; the check-in then fails. A file the vault removed
//     since is not added again (a changed one is refused). A file the
//     record does not know that differs from the vault's latest copy is
//     left out the same way, unless the check-in is forced (GDM_CI_FORCE).
//   - A symbolic link is versioned as a link (Subversion's svn:special),
//     never as what it points to; a dangling link is an ordinary item. Below
//     a directory item no link is followed.
//   - A file whose name (below the area or working copy) is not UTF-8 or
//     holds a control character (line feed, carriage return, tab ...) is
//     left out with a WARNING naming it (escaped) and the check-in fails; the
//     others go in. A "\" in an item's path is part of a name, never a
//     separator.
//
// ---- Who
// The Subversion user is the one the user's Subversion knows for the vault:
// the user name of the credential cached for the vault's realm below
// $HOME/.subversion (or given by its configured helpers) when there is one,
// else the login name of the effective user (password database). Lock
// owners are reported as Subversion names them, and "checked out by you"
// means locked by that user. gdm never asks for, stores, logs or prints a
// password and never prompts: a missing credential is an ERROR message.
//
// ---- Time
// Every wait on a vault is bounded by $GDM_VAULT_TIMEOUT seconds (default
// 30): a vault that leaves a request unanswered that long fails the
// operation with an ERROR message ("The vault does not answer within N
// seconds"). An svn:// server must greet within that time and answer each
// request within it (a watchdog cuts a connection left waiting); an
// http(s) server likewise; svn+ssh:// runs ssh ($SVN_SSH, else ssh) with
// BatchMode=yes and ConnectTimeout=N, so it never prompts, and cuts a
// tunnel that stays silent; a file:// vault whose write locks another
// process holds that long (a stalled commit) fails the operations that
// write to it (check-in, lock, unlock).
//
// ---- Messages
// Every outcome goes to the status handler: an INFO per file handled,
// WARNING / ERROR with Subversion's own error text, and the item handle of
// the item concerned (null when none). Sources: "gdm" for gdm's own
// messages, "svn" for Subversion's errors. An item locked by another user
// gives the INFO text "Nothing from \"ITEM\" will be checked out. It is
// locked by OWNER." (a file item) or "Files in \"ITEM\" are already checked
// out. Locked by OWNER: FILE, ..." (a directory or library item); the item
// is then neither fetched nor locked and the operation fails.
//
// ---- Results
// gdmCi, gdmCo, gdmUpdate, gdmCancel, gdmCleanup and gdmDelete return 0 on success and
// non-zero when anything failed (an item refused by a lock included).
#pragma once

#include <stddef.h>

#define GDM_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// An item handle (one item, or the first of an item list).
typedef void* gdmSpec;
// Generators of gdmGenStatus and gdmGenHistory.
typedef void* gdmStatusGen;
typedef void* gdmHistoryGen;

// Message severities passed to the status handler.
enum {
    GDM_INFO = 0,
    GDM_WARNING = 1,
    GDM_ERROR = 2,
    GDM_FATAL = 3,
    GDM_INTERNAL = 4,
};

// Status handler: severity, bare flag (non-zero: the text stands alone and
// needs no prefix naming source and file), the item handle the message concerns
// (may be null), the source ("gdm" or "svn"; may be null) and the text.
typedef void (*gdmStatusHandler)(unsigned severity, int bare, gdmSpec item, const char* source,
                                 const char* text);

// Sets the library-mapping file whose directory is the integration area.
// Null clears it (file items only). Returns 1 when accepted, 0 when the file
// is not a readable regular file (the previous setting stays).
GDM_API int gdmSetTvxlibFile(const char* path);

// Installs the status handler (null: messages are dropped). `flags` is
// reserved (pass 0). Returns 0.
GDM_API int gdmSetStatusHandler(gdmStatusHandler handler, int flags);

// A new item handle for one item: library, cell and view (each may be null) and a
// file name (may be null). At least the library or the file must be given.
// `flags` is reserved (pass 0). Returns null when neither is given.
GDM_API gdmSpec gdmCreateSpec(const char* library, const char* cell, const char* view,
                              const char* file, int flags);

// Appends `item` (which must not be in a list yet) to `list` and returns the
// list's handle. A null list makes `item` the list.
GDM_API gdmSpec gdmListSpec(gdmSpec list, gdmSpec item);

// Frees an item list and every item handle in it. Null is accepted. Returns 0.
GDM_API int gdmFreeSpec(gdmSpec list);

// Reads an item handle's texts: each non-null pointer receives the library, cell,
// view or file name (owned by the item handle; null when not given). Returns 0, or
// 1 for a null item handle.
GDM_API int gdmInspectSpec(gdmSpec item, char** library, char** cell, char** view, char** file);

// Changes an item handle's item: each non-null argument replaces that text (an empty
// text clears it). Returns 0, or 1 for a null item handle.
GDM_API int gdmSetName(gdmSpec item, const char* library, const char* cell, const char* view,
                       const char* file);

// gdmCi's flags: send files the vault changed since the area's copy (or
// that the area's base record does not know) all the same.
#define GDM_CI_FORCE 1

// Check-in: adds what is new and commits what changed, with `comment` as the
// log message (null: "Checked in by LOGIN"), in one commit per vault (one
// commit per call when all items share a vault). New files get
// svn:needs-lock, so that Subversion keeps them read-only in a working copy
// unless locked. Locks the user holds on the items are released. A file
// changed in the vault since the working copy's last fetch is not committed
// (Subversion's out-of-date error); nothing is overwritten. Straight from
// an integration area, see the base record above.
// `report` non-zero: an INFO per file; `flags` 0 or GDM_CI_FORCE.
GDM_API int gdmCi(gdmSpec list, const char* comment, int report, int flags);

// Check-out with lock: fetches the latest version of every item into its
// working copy and locks its versioned files (the lock owner is the
// Subversion user, see Who), so that they become writable. Every lock's comment names the user,
// the host and the work area's path ("Checked out by USER into
// HOST:PATH"). A file the caller has locked in this working copy already
// keeps its lock and is made writable. A lock of the caller's that was
// taken into this work area but whose token the work area does not hold
// (an interrupted check-out) is taken over. `selector` is reserved (pass 0).
GDM_API int gdmCo(gdmSpec list, int selector, int report, int flags);

// Fetch without lock: the latest version of every item into its working
// copy. Local changes are kept: a file changed both locally and in the vault
// is left as it is and reported (WARNING), as is a versioned node that a
// local file or directory of another kind stands in the way of. A file is
// reported as fetched only once it is written. A fetch that makes a
// directory a work area makes it only for an item the vault holds, and
// takes the working copy away again when nothing could be fetched into it.
// `selector`, `lock` (must be 0) and `flags` are reserved; `report` as for
// gdmCi.
GDM_API int gdmUpdate(gdmSpec list, int selector, int lock, int report, int flags);

// Cancel a check-out: gives up the user's locks on the items (those this
// working copy holds, and those taken into it whose tokens it lost) and
// reverts the local changes of the files it released, and only of those.
// An item without such a lock is left exactly as it is (WARNING; the
// operation fails).
GDM_API int gdmCancel(gdmSpec list, int report, int flags);

// Recovers a work area after an interrupted operation: Subversion's
// cleanup of every working copy the items lie in (null list: the working
// copy of the current directory, as a whole), which finishes or rolls back
// what the interrupted operation left; then gives up the caller's own locks
// on the items (all of the work area's for a null list) whose tokens the
// working copy does not hold and that were taken into this work area (the
// lock comment tells). With `mine` non-zero, the caller's own token-less
// locks on the items go whatever work area took them. Locks of other users,
// and locks the working copy holds the tokens of, are never touched.
// `report` as for gdmCi; `flags` reserved (pass 0).
GDM_API int gdmCleanup(gdmSpec list, int mine, int report, int flags);

// Removes the items from the vault in one commit (working-copy items are
// removed from the working copy as well; other local files stay).
GDM_API int gdmDelete(gdmSpec list, const char* comment, int report, int flags);

// 1 when the item can be put under design management (it resolves to a path
// inside a working copy or below the integration area, and is not VRCSROOT),
// else 0.
GDM_API int gdmIsManageable(gdmSpec item);

// Status of every item of a list, one record per item in list order:
//   gdmGenStatus (list, &gen)   0 on success (*gen set), 1 on failure
//                               (reported)
//   gdmNextStatus (gen, &path, &managed, &owner, &modified)
//                               1 while there is a record, 0 at the end;
//                               path is the item's local path (relative to
//                               the current directory when below it),
//                               managed 1 when the item is in the vault,
//                               owner the Subversion users holding locks
//                               ("" when nobody holds one), modified 1 when
//                               the local copy differs from the vault's
//   gdmFreeStatusGen (gen)
// Each address may be null. Texts are owned by the generator and stay valid
// until the next gdmNextStatus or gdmFreeStatusGen on it.
GDM_API int gdmGenStatus(gdmSpec list, gdmStatusGen* gen);
GDM_API int gdmNextStatus(gdmStatusGen gen, const char** path, int* managed, const char** owner,
                          int* modified);
GDM_API void gdmFreeStatusGen(gdmStatusGen gen);

// History of one item (the first item handle of the list), newest revision first:
//   gdmGenHistory (list, &gen)  0 on success (*gen set), 1 on failure
//   gdmNextHistory (gen, &revision, &author, &date, &comment)
//                               1 while there is a record, 0 at the end;
//                               date in ISO 8601, UTC
//   gdmFreeHistoryGen (gen)
// Texts as for the status generator.
GDM_API int gdmGenHistory(gdmSpec list, gdmHistoryGen* gen);
GDM_API int gdmNextHistory(gdmHistoryGen gen, long* revision, const char** author,
                           const char** date, const char** comment);
GDM_API void gdmFreeHistoryGen(gdmHistoryGen gen);

#ifdef __cplusplus
}
#endif
