// The entry points of the design-management library libgdm.so, as the DM
// layer calls them. The layer never links against the library: it loads it
// at run time and looks each entry up by name (dmaccess.h).
//
// A handle is an opaque pointer owned by the library. An item handle describes one
// item (a library cell, or a file); an item list is an item handle that others have
// been appended to with gdmListSpec, so the first item handle itself serves as a
// list of one. The four operations (gdmCi, gdmCo, gdmUpdate, gdmCancel)
// return 0 on success and any other value on failure, and report what they
// do through the status handler.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef void* gdmHandle;

// Severities passed to the status handler.
enum {
    GDM_SEVERITY_INFO = 0,
    GDM_SEVERITY_WARNING = 1,
    GDM_SEVERITY_ERROR = 2,
    GDM_SEVERITY_FATAL = 3,
    GDM_SEVERITY_INTERNAL = 4,
};

// Called by the library for every message: severity, a bare flag (non-zero:
// print the text alone, without the line naming source and file), the item handle
// the message concerns (may be null), the component that issued it (may be
// null) and the text.
typedef void (*gdmStatusHandlerFn)(unsigned int severity, int bare, gdmHandle item,
                                   const char* source, const char* text);

// Starts a context on a library-mapping file (may be null); non-zero when
// the library accepts it.
typedef int (*gdmSetTvxlibFileFn)(const char* tvxLibFile);
// Installs the status handler; the second argument is 0. Result ignored.
typedef int (*gdmSetStatusHandlerFn)(gdmStatusHandlerFn handler, int reserved);
// A new item handle; library, cell and view are identifiers (name-mapped), each
// may be null; file may be null; the last argument is 0.
typedef gdmHandle (*gdmCreateSpecFn)(const char* lib, const char* cell, const char* view,
                                     const char* file, int reserved);
// Appends `item` to `list`; returns the list to use from then on.
typedef gdmHandle (*gdmListSpecFn)(gdmHandle list, gdmHandle item);
// Check-in with a comment (log message); the layer passes 1, 0.
typedef int (*gdmCiFn)(gdmHandle list, const char* comment, int a, int b);
// Cancel a check-out: give the lock up and revert; the layer passes 1, 0.
typedef int (*gdmCancelFn)(gdmHandle list, int a, int b);
// Fetch without a lock; the layer passes selector, 0, 1, 0.
typedef int (*gdmUpdateFn)(gdmHandle list, int selector, int a, int b, int c);
// Check-out with a lock; the layer passes selector, 1, 0.
typedef int (*gdmCoFn)(gdmHandle list, int selector, int a, int b);
// Recovers a work area after an interrupted operation (Subversion's cleanup)
// and gives up the caller's own locks the work area lost the tokens of
// (mine non-zero: those on the items whatever work area took them); a null
// list means the work area of the current directory. The layer passes
// mine, 1, 0. Not one of the table's entries: looked up on its own.
typedef int (*gdmCleanupFn)(gdmHandle list, int mine, int a, int b);
// Releases an item list with every item handle in it. Result ignored.
typedef int (*gdmFreeSpecFn)(gdmHandle list);
// Reads an item handle's parts: each non-null address receives a text owned by the
// library (may be null or empty). The layer asks for the file only.
typedef int (*gdmInspectSpecFn)(gdmHandle item, const char** lib, const char** cell,
                                const char** view, const char** file);

// Status of the items of an item list, one record per item:
//   gdmGenStatus (list, &gen)      0 on success (gen set), else failure
//   gdmNextStatus (gen, &path, &managed, &lockOwner, &modified)
//                                  1 while there is a record, 0 at the end;
//                                  path is the item's path, managed non-zero
//                                  when it is under design management,
//                                  lockOwner the login name of the lock's
//                                  owner ("" or null when nobody holds one),
//                                  modified non-zero when the local copy has
//                                  changes not checked in
//   gdmFreeStatusGen (gen)
// Texts are owned by the generator and stay valid until the next
// gdmNextStatus or gdmFreeStatusGen on it.
typedef int (*gdmGenStatusFn)(gdmHandle list, void** gen);
typedef int (*gdmNextStatusFn)(void* gen, const char** path, int* managed, const char** lockOwner,
                               int* modified);
typedef void (*gdmFreeStatusGenFn)(void* gen);

// History of one item (the first item handle of the list), one record per
// revision, newest first:
//   gdmGenHistory (item handle, &gen)     0 on success (gen set), else failure
//   gdmNextHistory (gen, &revision, &author, &date, &comment)
//                                  1 while there is a record, 0 at the end
//   gdmFreeHistoryGen (gen)
// Texts as for the status generator.
typedef int (*gdmGenHistoryFn)(gdmHandle item, void** gen);
typedef int (*gdmNextHistoryFn)(void* gen, long* revision, const char** author, const char** date,
                                const char** comment);
typedef void (*gdmFreeHistoryGenFn)(void* gen);

// Entries the layer resolves but never calls; their signatures are the
// library's business.
typedef void (*gdmProcFn)(void);

#ifdef __cplusplus
}
#endif
