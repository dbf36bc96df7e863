// The design-management (DM) layer inside the wizard: its interface for
// hosts (dmapi.h, installed) and the parts the wizard and the tests use
// besides: the status, the library load, the status handler and the
// permission walk.
//
// Everything runs on the user-interface thread; nothing is locked.
#pragma once

#include "lwizard/dm/dmapi.h"
#include "port/cstring.h"
#include "port/types.h"

// Status codes of the DM context: the severity of the last message.
enum {
    DM_STATUS_OK = 100,
    DM_STATUS_MESSAGE = 101,
    DM_STATUS_WARNING = 102,
    DM_STATUS_ERROR = 103,
    DM_STATUS_FATAL = 104,
    DM_STATUS_INTERNAL = 105,
};

// Loads the library anew and looks up all 19 entries, whether or not each is
// found. 0 when the library cannot be loaded, else 1. (Where the library
// comes from: see dmapi.h; a program that holds the layer itself looks in
// lib/ beside its bin/ directory.)
int DmLoadLibrary();

// Hands the pending item list back to the library.
void DmFreeSpecList();

// The status handler given to the library: prints a line naming source and
// file (unless bare or from "gdm"), then "GDM <label>:<text>", and sets the
// status from the severity. INFO texts that report a lock held by someone
// else get a hint and count as a warning.
void DmStatusHandler(unsigned int severity, int bare, void* item, const char* source,
                     const char* text);

// Sets the permissions of every pending item's file or tree.
void DmSetItemPermissions(BOOL readOnly);

// Turns every "\" into "/" and drops the second of two separators in a row;
// case is kept.
void DmNormalizePath(CString& path);

// Sets the permissions of a file, or of every file below a directory
// (directories themselves are left as they are); nothing for a path that
// does not exist. No symbolic link below the path is followed and no
// link's target is changed (the path itself may be a link to a directory,
// not to a file), and a working copy's administrative directory (.svn) and
// everything in it keep their permissions.
void DmChangePermissions(const char* path, BOOL readOnly);

// Read-only clears every write bit; writable adds the owner's write bit.
// A refusal prints "Could not change permissions for the file: <path>".
void DmSetFilePermission(const char* path, BOOL readOnly);
