// Process-wide state of the design-management layer, kept in one place: the
// entry table of the loaded library and the one DM context.
#pragma once

#include "lwizard/dm/dmaccess.h"
#include "platform/gdm.h"
#include "platform/qla.h"

#include <vector>

// The library's entry points, resolved by name in this order. A slot stays
// null when its name is not found (or the library was never loaded). Each
// slot has the type of its entry's declaration in platform/gdm.h.
struct DmEntryTable {
    decltype(&gdmSetTvxlibFile) pfnSetTvxlibFile = nullptr;
    decltype(&gdmSetStatusHandler) pfnSetStatusHandler = nullptr;
    decltype(&gdmCreateSpec) pfnCreateSpec = nullptr;
    decltype(&gdmListSpec) pfnListSpec = nullptr;
    decltype(&gdmCi) pfnCi = nullptr;
    decltype(&gdmCancel) pfnCancel = nullptr;
    decltype(&gdmUpdate) pfnUpdate = nullptr;
    decltype(&gdmCo) pfnCo = nullptr;
    decltype(&gdmDelete) pfnDelete = nullptr;
    decltype(&gdmIsManageable) pfnIsManageable = nullptr;
    decltype(&gdmGenStatus) pfnGenStatus = nullptr;
    decltype(&gdmNextStatus) pfnNextStatus = nullptr;
    decltype(&gdmFreeStatusGen) pfnFreeStatusGen = nullptr;
    decltype(&gdmGenHistory) pfnGenHistory = nullptr;
    decltype(&gdmNextHistory) pfnNextHistory = nullptr;
    decltype(&gdmFreeHistoryGen) pfnFreeHistoryGen = nullptr;
    decltype(&gdmFreeSpec) pfnFreeSpec = nullptr;
    decltype(&gdmInspectSpec) pfnInspectSpec = nullptr;
    decltype(&gdmSetName) pfnSetName = nullptr;
};

// One pending item: copies (hbCopyString) of the texts DmAddItem received,
// before any mapping; each may be null.
struct DmItem {
    DmItem(const char* library, const char* cell, const char* view, const char* file);
    ~DmItem();
    DmItem(DmItem&& other) noexcept;
    DmItem& operator=(DmItem&&) = delete;
    DmItem(const DmItem&) = delete;
    DmItem& operator=(const DmItem&) = delete;

    char* pszLibrary;
    char* pszCell;
    char* pszView;
    char* pszFile;
};

struct DmState {
    DmEntryTable entries;
    // Receives every text the layer prints; null: standard error.
    DmOutputFn output = nullptr;
    // The pending item list; null when there is none.
    gdmSpec specList = nullptr;
    // The items added since the last operation, in order.
    std::vector<DmItem> items;
    int status = DM_STATUS_OK;
    // Opened by DmInitialize on the same mapping file; kept until the next.
    qlaHandle library = nullptr;
    // gdmCleanup, looked up by DmCleanup on its own (not one of the table's
    // entries); null until found.
    decltype(&gdmCleanup) pfnCleanup = nullptr;
    // The current operation has told the user to clean the work area up.
    bool cleanupHinted = false;
};

// The layer's state; created on first use, kept until the process ends.
DmState& DmGetState();

// Forgets the entry table, the context and its library-access handle, as if
// the process had just started (the library itself stays loaded). For
// tests; the wizard never calls it.
void DmResetState();
