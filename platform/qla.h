// Library access: reads a library-mapping file (tvx.lib) and answers which
// libraries it defines and where their directories are.
//
// Mapping-file format, one statement per line:
//   DEFINE name dir      defines library `name` with directory `dir`
//   UNDEFINE name        forgets library `name`
//   INCLUDE path         reads another mapping file here; it must exist
//   SOFTINCLUDE path     the same, but a missing file is only a warning
// Keywords are matched without regard to case. Arguments are separated by
// blanks or tabs; an argument may be enclosed in double quotes to hold
// blanks (no escapes). A comment starts with "#" or "--" at the beginning of
// a word (at the start of the line or after a blank or tab, outside quotes)
// and runs to the end of the line. Blank lines are ignored; a CR before the
// line end is ignored.
//
// In directories and include paths, "$VAR" and "${VAR}" are replaced by the
// value of the environment variable VAR (names of letters, digits and
// underscores), a leading "~" or "~/" by $HOME, and backslashes count as
// slashes. A relative directory or include path is relative to the directory
// of the file that holds the line. Directories are kept absolute: the
// including file's directory (made absolute against the current directory
// at the time of qlaInitialize) + "/" + the relative part, with doubled
// slashes removed and "." and ".." components resolved lexically.
//
// Library names are compared without regard to case and kept as first
// written. A second DEFINE of a known library (code QLA_W_REDEFINED) replaces
// its directory and keeps its place in the iteration order, which is the
// order of first definition; UNDEFINE removes the library, and a later
// DEFINE appends it again at the end.
//
// Problems and the message callback. Every problem found while reading is
// passed to the callback as (code, item, file, line): `item` is the text the
// problem is about (library name, directory, path, keyword or variable),
// `file` the mapping file that holds the line (the top-level file as given
// to qlaInitialize, an included file by its absolute path), `line` its
// 1-based number (0 when the problem concerns the file as a whole). Library
// directories are reported absolute. The callback's result decides how
// reading goes on:
//   0         go on: the statement in question is skipped (for
//             QLA_W_REDEFINED the new directory is taken; for QLA_W_NODIR,
//             QLA_W_NOTDIR, QLA_W_DIRACCESS and QLA_W_EXTRAARGS the
//             statement still takes effect);
//   non-zero  stop: qlaInitialize returns that value and makes no handle.
// Without a callback, the tolerable codes (qlaIsTolerable) go on and every
// other code stops, returning the code.
// A top-level file that cannot be opened or read always fails qlaInitialize
// with QLA_E_OPEN or QLA_E_READ (after the callback has seen it), whatever the
// callback says. Going on past QLA_E_BINARY skips that file's content.
//
// Implemented by libqla.so (suite/qla). C linkage. Not thread-safe: one
// caller at a time, as the wizard runs on one thread.
#pragma once

#include <stddef.h>

#define QLA_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef void* qlaHandle;   // one read mapping file
typedef void* qlaIterator; // an iteration over a handle's libraries

// Message callback: see above. Returns 0 to go on, non-zero to stop.
typedef int (*qlaMessageCallback)(int code, const char* item, const char* file, int line);

// Problem codes passed to the callback. The tolerable ones (a user can live
// with them) are exactly 3, 4, 5, 8, 11, 12 and 15 to 21.
enum {
    QLA_OK = 0,
    QLA_E_OPEN = 1,            // the mapping file cannot be opened
    QLA_E_READ = 2,            // reading the mapping file failed
    QLA_W_REDEFINED = 3,       // a library is defined again; the new directory is taken
    QLA_W_NODIR = 4,           // the library directory does not exist
    QLA_W_UNSETVAR = 5,        // an unset variable in a directory; the definition is skipped
    QLA_E_SYNTAX = 6,          // unknown keyword or malformed line (unclosed quote)
    QLA_E_CYCLE = 7,           // a file includes itself, directly or through others
    QLA_W_SOFTMISSING = 8,     // a SOFTINCLUDE file does not exist
    QLA_E_INCLUDEMISSING = 9,  // an INCLUDE file cannot be opened
    QLA_E_MISSINGARG = 10,     // a statement lacks a name, directory or path
    QLA_W_UNDEFUNKNOWN = 11,   // UNDEFINE of a library that is not defined
    QLA_W_EXTRAARGS = 12,      // extra words after the arguments; they are ignored
    QLA_E_BINARY = 13,         // the file holds a NUL byte: not a mapping file
    QLA_E_DEPTH = 14,          // includes nested deeper than 64 files
    QLA_W_NOTDIR = 15,         // the library directory is a file, not a directory
    QLA_W_DUPINCLUDE = 16,     // a file already read is included again; skipped
    QLA_W_BADREF = 17,         // malformed variable reference ("${" without "}")
    QLA_W_DIRACCESS = 18,      // the library directory cannot be searched (permission)
    QLA_W_BADNAME = 19,        // a library name with a slash, backslash or control character
    QLA_W_EMPTYDIR = 20,       // a directory that expands to nothing; skipped
    QLA_W_SOFTUNREADABLE = 21, // a SOFTINCLUDE file exists but cannot be read; skipped
    // Results of the operations below (never passed to the callback).
    QLA_E_BADARG = 22,     // null handle, iterator, slot or buffer; bad mode
    QLA_E_UNKNOWNLIB = 23, // qlaGetPath: the library is not defined
    QLA_E_TOOLONG = 24,    // qlaGetPath: the path does not fit into the buffer
    QLA_E_END = 25,        // qlaNextLib: no further library
    QLA_E_NOMEM = 26,      // out of memory
    QLA_E_NOTFOUND = 27,   // qlaGetPath with QLA_MODE_EXISTING: no such directory
};

// Modes of qlaGetPath.
enum {
    QLA_MODE_DEFINED = 0,  // the directory as the file defines it
    QLA_MODE_EXISTING = 1, // the same, but only when it is an existing directory
};

// Whether a problem code is one a user can live with (3, 4, 5, 8, 11, 12, 15..21).
QLA_API int qlaIsTolerable(int code);

// Reads `libFile` (with its includes) and stores a new handle into *handle.
// Returns 0 on success; otherwise no handle is made (*handle is set to null)
// and the result is QLA_E_OPEN, QLA_E_BADARG, QLA_E_NOMEM or the non-zero
// value with which the callback (or, without callback, the default rule)
// stopped the reading. `callback` may be null.
QLA_API int qlaInitialize(const char* libFile, qlaMessageCallback callback, qlaHandle* handle);

// Releases a handle. Null is accepted. Returns 0. An iteration still open
// on it stays usable until qlaIterateEnd; the names handed out stay valid
// until both the handle is released and every iteration over it is ended.
QLA_API int qlaReleaseHandle(qlaHandle handle);

// Starts an iteration over the handle's libraries in definition order and
// stores it into *iterator. Returns 0, or QLA_E_BADARG.
QLA_API int qlaIterateLibs(qlaHandle handle, qlaIterator* iterator);

// Stores the next library name into *name and returns 0; at the end stores
// null and returns QLA_E_END. The name is owned by the service (see
// qlaReleaseHandle for how long it lives).
QLA_API int qlaNextLib(qlaIterator iterator, const char** name);

// Ends an iteration (frees the iterator). Null is accepted. Returns 0.
QLA_API int qlaIterateEnd(qlaIterator iterator);

// Writes the directory of library `lib` (case-insensitive) into `buffer`:
// the directory as the file defines it, expanded and absolute. With a `cell`
// the result is that directory + "/" + cell, with a `view` as well + "/" +
// view (null or empty names are left out). `reserved` must be 0. `mode` is
// QLA_MODE_DEFINED or QLA_MODE_EXISTING. Returns 0, QLA_E_UNKNOWNLIB,
// QLA_E_NOTFOUND, QLA_E_TOOLONG (the path and its NUL need more than `size`
// bytes; nothing is cut) or QLA_E_BADARG; on failure `buffer` (when usable)
// holds "".
QLA_API int qlaGetPath(qlaHandle handle, int reserved, const char* lib, const char* cell,
                       const char* view, int mode, char* buffer, size_t size);

// Describes a code: static text, never null.
QLA_API const char* qlaGetErrorMsg(int code);

#ifdef __cplusplus
}
#endif
