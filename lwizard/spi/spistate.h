// Process-wide state of the project-file engine, kept in one place.
//
// Everything here is shared by every project object of the process and is
// only touched from the user-interface thread: the last message, the report
// buffer of the project log, the expansion buffers, the switch for the
// notices about values that are not honoured, the setup-file search handle
// with its three path caches, the library-access handle with the name of its
// mapping file and the library paths the library lists keep, and the name
// mapper's allocation ring.
#pragma once

#include "platform/nmp.h"
#include "platform/qla.h"
#include "platform/qsf.h"
#include "port/cstring.h"

#include <deque>
#include <string>

struct SpiState {
    // Failures and notes of the last operation that set one.
    CString lastMsg;
    // The report of one directive, built piece by piece for the project log.
    CString report;
    // SpiExpandEnv's result and error text; the pointers it hands out point
    // into these and stay valid until its next call.
    std::string expandResult;
    std::string expandError;
    // Notices about values that are not honoured; off only while the
    // defaults are read for pruning.
    bool notices = true;
    // Setup-file search.
    bool haveSearch = false;
    qsfHandle search = nullptr;
    CString installPath;
    CString sitePath;
    CString userPath;
    // Library access.
    qlaHandle library = nullptr;
    CString libraryFile;
    // The library paths the library lists of the process keep as item data
    // (LwzKeepLibraryPath); a deque never moves what it holds.
    std::deque<std::string> libraryPaths;
    // The name mapper's ring of result buffers.
    nmpRing ring = nullptr;
};

// The engine's state; created on first use, kept until the process ends.
SpiState& SpiGetState();

// Forgets the setup-file caches and releases the library-access handle, so
// that the next look-up searches again. For tests and tools that switch
// installation trees inside one process; the wizard never calls it.
void SpiResetSetupCaches();
