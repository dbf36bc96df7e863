#include "lwizard/dm/dmaccess.h"

#include "lwizard/dm/dmstate.h"
#include "platform/hb.h"
#include "platform/nmp.h"
#include "port/os.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

const char kNoLibrary[] = "\nCould not load gdm library\n";
const char kLockHint[] = "INFO:Perhaps the item is locked by another user. Please check status";
// After a message saying that a work area is locked by, or needs to finish,
// an interrupted operation (Subversion's E155004 and E155037).
const char kCleanupHint[] = "The work area was left by an interrupted operation: run \"lwizard dm "
                            "cleanup\" in it, then try again";

// Every text the layer prints goes through here.
void Print(const char* text) {
    // Until an output is installed, and again after DmResetState, texts go to stderr.
    if (DmOutputFn output = DmGetState().output)
        output(text);
    else
        std::fprintf(stderr, "%s\n", text);
}

// The directory a program's own installation keeps its libraries in: the
// directory of the shared object that holds this code (liblwizard.so), or
// lib/ beside the bin/ directory of a program that holds it itself.
std::string OwnLibraryDirectory() {
    std::string file = port::LoadedFrom(reinterpret_cast<const void*>(&DmLoadLibrary));
    if (file.empty())
        return {};
    if (port::path::FileName(file).find(".so") != std::string::npos)
        return port::path::ParentPath(file);
    std::string binDir = port::path::ParentPath(file);
    return port::path::Join(port::path::ParentPath(binDir), "lib");
}

void* OpenLibrary() {
    std::string path;
    // A library named by the variable is the only one tried: when it fails to load, the result is
    // null and no other place is searched.
    if (port::GetEnv("LWZ_GDM_LIBRARY", &path))
        return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::string dir = OwnLibraryDirectory();
    if (!dir.empty())
        if (void* handle = dlopen((dir + "/libgdm.so").c_str(), RTLD_NOW | RTLD_LOCAL))
            return handle;
    // Last resort: a bare name makes dlopen use the system's own search order.
    return dlopen("libgdm.so", RTLD_NOW | RTLD_LOCAL);
}

template <class Fn> void Resolve(void* handle, Fn& slot, const char* name) {
    // A name the library does not export leaves null in the slot, also when the slot was filled
    // before. Entry tests for that before a call.
    slot = reinterpret_cast<Fn>(dlsym(handle, name));
}

// The entry in `slot`, loading the library when the slot is empty; null
// after printing the failure when it stays empty.
template <class Fn> Fn Entry(Fn DmEntryTable::*slot) {
    DmEntryTable& entries = DmGetState().entries;
    // Loading fills the whole table, so later lookups find their slot set. An entry the library
    // lacks stays null, and each request for it loads again and prints the failure again.
    if (entries.*slot == nullptr)
        (void)DmLoadLibrary(); // the slot tells whether it worked
    if (entries.*slot == nullptr)
        Print(kNoLibrary);
    return entries.*slot;
}

// `name` mapped to the library's identifier form; null for a null or empty
// name. Released with free().
char* ToIdent(const char* name) {
    if (name == nullptr || *name == '\0')
        return nullptr;
    return nmpVantrexToIdent(name, nullptr, nullptr);
}

// `name` as the file system spells it; false when it cannot be mapped.
bool ToFilesys(const char* name, std::string& out) {
    std::vector<char> buf(NMP_MAPNAME_BUFSIZE);
    if (nmpMapName("Vantrex", "Filesys", name, buf.size(), buf.data()) != 0)
        return false;
    out = buf.data();
    return true;
}

// The directory of a library as the context's mapping file defines it.
bool LibraryDirectory(const char* mappedLib, std::string& dir) {
    std::vector<char> buf(260);
    for (;;) {
        int rc = qlaGetPath(DmGetState().library, 0, mappedLib, nullptr, nullptr, 0, buf.data(),
                            buf.size());
        // The size needed is not known, so the buffer grows from 260 to 1040, 4160 and so on until
        // the path fits; other errors end the search.
        if (rc == QLA_E_TOOLONG) {
            buf.resize(buf.size() * 4);
            continue;
        }
        if (rc != 0)
            return false;
        dir = buf.data();
        return true;
    }
}

// An item that is a file path alone (no library, cell or view).
bool IsFileItem(const DmItem& item) {
    auto empty = [](const char* s) { return s == nullptr || *s == '\0'; };
    return empty(item.pszLibrary) && empty(item.pszCell) && empty(item.pszView) &&
           !empty(item.pszFile);
}

// The path an item's permissions are set on; false when its library cannot
// be found (printed unless `quiet`: the walk stops) and `skip` set when a
// name of it has no file-system spelling (nothing to touch).
bool ItemPath(const DmItem& item, std::string& path, bool& skip, bool quiet = false) {
    auto empty = [](const char* s) { return s == nullptr || *s == '\0'; };
    skip = false;
    if (IsFileItem(item)) {
        path = item.pszFile;
        return true;
    }
    std::string lib;
    if (!empty(item.pszLibrary) && !ToFilesys(item.pszLibrary, lib))
        lib.clear();
    if (!LibraryDirectory(lib.c_str(), path)) {
        if (!quiet)
            Print("Cannot find path of library\n");
        return false;
    }
    for (const char* name : {item.pszCell, item.pszView}) {
        if (empty(name))
            continue;
        std::string mapped;
        // A name without a spelling would leave the path at its parent
        // and touch every file of it.
        if (!ToFilesys(name, mapped) || mapped.empty()) {
            skip = true;
            return true;
        }
        path += "/" + mapped;
    }
    if (!empty(item.pszFile))
        path += std::string("/") + item.pszFile;
    return true;
}

// The administrative directory of a Subversion working copy (libgdm's
// work areas): its files belong to Subversion.
const char kAdminDirectory[] = ".svn";

// Whether a path names the administrative directory or something in it.
bool InAdminDirectory(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, kAdminDirectory) == 0 &&
            end - start == std::strlen(kAdminDirectory))
            return true;
        start = end + 1;
    }
    return false;
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The lock hint applies to the library's texts about items that someone
// else holds.
bool ReportsLock(const char* text) {
    if (*text == '\0')
        return false;
    // Both the beginning and the later phrase must match: "Files in top are already checked out."
    // counts, "Files in top are new." does not.
    return (StartsWith(text, "Nothing from") && std::strstr(text, "will be checked out.")) ||
           (StartsWith(text, "Files in ") && std::strstr(text, "are already checked out."));
}

// Calls `fn` with the path of every pending item whose path can be found,
// in order (a library's directory that cannot be found ends the walk,
// printed unless `quiet`); false when `fn` said false for one.
bool ForEachItemPath(bool quiet, const std::function<bool(const char*)>& fn) {
    bool all = true;
    for (const DmItem& item : DmGetState().items) {
        std::string path;
        bool skip = false;
        if (!ItemPath(item, path, skip, quiet))
            return all;
        if (skip)
            continue;
        CString strPath(path);
        // A file item's path comes as a listing found it (a "\" in a name
        // is part of the name) or already in "/" form from its caller. A
        // file item that is a symbolic link is the link itself (a listing
        // gives links as items): nothing of what it names is the item's.
        if (IsFileItem(item) && port::IsSymbolicLink(port::AsIs(path)))
            continue;
        if (!IsFileItem(item))
            DmNormalizePath(strPath);
        if (!fn(strPath))
            all = false;
    }
    return all;
}

// Calls `fn` with a path that is a file, or with every file below a
// directory; false when `fn` said false for one (the walk goes on). The
// path and the names listed below it go to the file system as they are: a
// "\" in them is part of a name (a typed path had its "\" turned where it
// was typed). A working copy's own bookkeeping is left out, and no link is
// followed to what it names: a link in a work area may point anywhere. The
// path itself may be a link to a directory (a library item's directory kept
// elsewhere; file items that are links never get here); a link to a file
// is left out.
bool ForEachFile(const std::string& path, const std::function<bool(const std::string&)>& fn) {
    if (path.empty() || InAdminDirectory(path))
        return true;
    const port::AsIs asIs(path);
    port::FileStat st;
    if (port::LinkStat(asIs, &st))
        return true; // nothing there
    const bool directory = st.isSymlink ? port::IsDirectory(asIs) : st.isDirectory;
    if (st.isSymlink && !directory)
        return true;
    if (!directory)
        return fn(path);
    std::vector<port::DirEntry> entries;
    if (port::ListDirectory(port::AsIs(path + "/*.*"), &entries))
        return true; // a directory that cannot be listed has nothing to walk
    bool all = true;
    for (const port::DirEntry& e : entries) {
        if (e.name == "." || e.name == ".." || e.name == kAdminDirectory || e.isSymlink)
            continue;
        const std::string sub = path + "/" + e.name;
        if (!(e.isDirectory ? ForEachFile(sub, fn) : fn(sub)))
            all = false;
    }
    return all;
}

// Whether the owner may write the file at path (taken as is).
bool OwnerWritable(const std::string& path) {
    port::FileStat st;
    return !port::LinkStat(port::AsIs(path), &st) && !st.isSymlink && (st.mode & S_IWUSR) != 0;
}

// Whether the file at path (taken as is) is still there, and a file the
// owner may not write.
bool LostOwnerWrite(const std::string& path) {
    port::FileStat st;
    return !port::LinkStat(port::AsIs(path), &st) && !st.isSymlink && !st.isDirectory &&
           (st.mode & S_IWUSR) == 0;
}

// Reports an operation's outcome (DmReportResult). A successful one first
// makes the items writable when `writable` says so; a permission change
// the layer could not make, then or before the library call (`permitted`
// false), is a problem of the operation.
int ReportAfterPermissions(int result, const char* operation, bool permitted, bool writable) {
    DmState& st = DmGetState();
    if (writable && result == 0 && st.status == DM_STATUS_OK && !DmSetItemPermissions(FALSE))
        permitted = false;
    if (!permitted)
        st.status = DM_STATUS_ERROR;
    return DmReportResult(result, operation);
}

} // namespace

// ---- state -----------------------------------------------------------------

DmItem::DmItem(const char* library, const char* cell, const char* view, const char* file)
    : pszLibrary(hbCopyString(library)), pszCell(hbCopyString(cell)), pszView(hbCopyString(view)),
      pszFile(hbCopyString(file)) {}

// The strings are copies made by hbCopyString in the constructor, so they are released with hbFree
// and not with free or delete.
DmItem::~DmItem() {
    hbFree(pszLibrary);
    hbFree(pszCell);
    hbFree(pszView);
    hbFree(pszFile);
}

// The source is left with null pointers, so each string keeps one owner and is not released a
// second time when the source is destroyed.
DmItem::DmItem(DmItem&& other) noexcept
    : pszLibrary(std::exchange(other.pszLibrary, nullptr)),
      pszCell(std::exchange(other.pszCell, nullptr)),
      pszView(std::exchange(other.pszView, nullptr)),
      pszFile(std::exchange(other.pszFile, nullptr)) {}

DmState& DmGetState() {
    static DmState state;
    return state;
}

void DmResetState() {
    DmState& st = DmGetState();
    if (st.library != nullptr)
        (void)qlaReleaseHandle(st.library); // always 0
    st.library = nullptr;
    st.entries = DmEntryTable();
    st.output = nullptr;
    st.specList = nullptr;
    st.items.clear();
    st.status = DM_STATUS_OK;
    st.pfnCleanup = nullptr;
    st.cleanupHinted = false;
}

// ---- the layer -------------------------------------------------------------

int DmLoadLibrary() {
    // The handle is not kept: the library stays loaded for the life of the
    // process, and each load only adds a reference.
    void* handle = OpenLibrary();
    // The table is left as it was when no library opens, so entries from an earlier load stay
    // usable.
    if (handle == nullptr)
        return 0;
    DmEntryTable& t = DmGetState().entries;
    Resolve(handle, t.pfnSetTvxlibFile, "gdmSetTvxlibFile");
    Resolve(handle, t.pfnSetStatusHandler, "gdmSetStatusHandler");
    Resolve(handle, t.pfnCreateSpec, "gdmCreateSpec");
    Resolve(handle, t.pfnListSpec, "gdmListSpec");
    Resolve(handle, t.pfnCi, "gdmCi");
    Resolve(handle, t.pfnCancel, "gdmCancel");
    Resolve(handle, t.pfnUpdate, "gdmUpdate");
    Resolve(handle, t.pfnCo, "gdmCo");
    Resolve(handle, t.pfnDelete, "gdmDelete");
    Resolve(handle, t.pfnIsManageable, "gdmIsManageable");
    Resolve(handle, t.pfnGenStatus, "gdmGenStatus");
    Resolve(handle, t.pfnNextStatus, "gdmNextStatus");
    Resolve(handle, t.pfnFreeStatusGen, "gdmFreeStatusGen");
    Resolve(handle, t.pfnGenHistory, "gdmGenHistory");
    Resolve(handle, t.pfnNextHistory, "gdmNextHistory");
    Resolve(handle, t.pfnFreeHistoryGen, "gdmFreeHistoryGen");
    Resolve(handle, t.pfnFreeSpec, "gdmFreeSpec");
    Resolve(handle, t.pfnInspectSpec, "gdmInspectSpec");
    Resolve(handle, t.pfnSetName, "gdmSetName");
    // Tells that a library was opened, not that each name was found in it; missing entries show as
    // null slots.
    return 1;
}

// A null output is ignored and the current one stays. DmInitialize installs DmDefaultOutput when
// it gets as far as the status handler, so an output of one's own has to be set after it.
void DmSetMessageOutput(DmOutputFn output) {
    if (output != nullptr)
        DmGetState().output = output;
}

void DmInitialize(const char* tvxLib) {
    DmState& st = DmGetState();
    // A list left over from before belongs to a context that is gone.
    st.specList = nullptr;
    st.items.clear();
    auto setTvxlib = Entry(&DmEntryTable::pfnSetTvxlibFile);
    if (setTvxlib == nullptr || setTvxlib(tvxLib) == 0)
        return;
    st.status = DM_STATUS_OK;
    if (tvxLib == nullptr)
        return;
    auto setHandler = Entry(&DmEntryTable::pfnSetStatusHandler);
    if (setHandler == nullptr)
        return;
    (void)setHandler(&DmStatusHandler, 0); // its result means nothing here
    st.output = &DmDefaultOutput;
    if (st.library != nullptr)
        (void)qlaReleaseHandle(st.library); // always 0
    st.library = nullptr;
    // Without a handle the permission walk reports the libraries it cannot
    // find; nothing else depends on it.
    if (qlaInitialize(tvxLib, nullptr, &st.library) != 0)
        st.library = nullptr;
}

void DmAddItem(const char* library, const char* cell, const char* view, const char* file) {
    DmState& st = DmGetState();
    auto createSpec = Entry(&DmEntryTable::pfnCreateSpec);
    if (createSpec == nullptr)
        return;
    decltype(&gdmListSpec) listSpec = nullptr;
    if (st.specList != nullptr && (listSpec = Entry(&DmEntryTable::pfnListSpec)) == nullptr)
        return;
    char* lib = ToIdent(library);
    char* cel = ToIdent(cell);
    char* vw = ToIdent(view);
    gdmSpec spec = createSpec(lib, cel, vw, file, 0);
    st.specList = listSpec ? listSpec(st.specList, spec) : spec;
    std::free(lib);
    std::free(cel);
    std::free(vw);
    st.items.emplace_back(library, cell, view, file);
}

int DmCheckIn(const char* comment) {
    return DmCheckIn(comment, 0);
}

int DmCheckIn(const char* comment, int flags) {
    DmState& st = DmGetState();
    CString strComment;
    if (comment != nullptr) {
        strComment = comment;
    } else {
        std::string login;
        if (!port::GetUserName(&login))
            strComment.Format("Checked In by %s", login.c_str());
        else
            strComment = "Checked In";
    }
    Print("\nPerforming check in operation...\n");
    st.status = DM_STATUS_OK;
    // The files the owner may write now. One that goes in loses that to the
    // library when the caller holds no lock on it any more (a managed file
    // is read-only without its lock); a check-in with problems gives it
    // back, as a successful one makes every item writable, and a file that
    // did not go in stays as it is.
    std::vector<std::string> writable;
    (void)ForEachItemPath(true, [&](const char* item) {
        return ForEachFile(item, [&](const std::string& file) {
            if (OwnerWritable(file))
                writable.push_back(file);
            return true;
        });
    }); // always true
    int result = 2;
    if (auto ci = Entry(&DmEntryTable::pfnCi))
        result = ci(st.specList, strComment, 1, flags);
    DmFreeSpecList();
    bool permitted = true;
    if (result != 0 || st.status != DM_STATUS_OK)
        for (const std::string& file : writable)
            if (LostOwnerWrite(file) && !DmSetFilePermission(file.c_str(), FALSE))
                permitted = false;
    int ok = ReportAfterPermissions(result, "check in", permitted, true);
    st.items.clear();
    return ok;
}

int DmCheckOut(int mode, int selector) {
    DmState& st = DmGetState();
    st.status = DM_STATUS_OK;
    int result;
    bool permitted = true; // every permission change before the library call was made
    if (mode == DM_CHECKOUT_NOLOCK || mode == DM_CHECKOUT_NOLOCK2) {
        Print("\nPerforming checkout without lock...\n");
        permitted = DmSetItemPermissions(TRUE);
        auto update = Entry(&DmEntryTable::pfnUpdate);
        if (update == nullptr)
            return 0;
        result = update(st.specList, selector, 0, 1, 0);
    } else if (mode == DM_CHECKOUT_CANCEL) {
        Print("\nPerforming cancel checkout...\n");
        auto cancel = Entry(&DmEntryTable::pfnCancel);
        if (cancel == nullptr)
            return 0;
        result = cancel(st.specList, 1, 0);
    } else {
        Print("\nPerforming checkout with lock...\n");
        permitted = DmSetItemPermissions(TRUE);
        auto co = Entry(&DmEntryTable::pfnCo);
        if (co == nullptr)
            return 0;
        result = co(st.specList, selector, 1, 0);
    }
    DmFreeSpecList();
    // A locked copy stays as the library left it.
    int ok = ReportAfterPermissions(result, "check out", permitted, mode != DM_CHECKOUT_LOCK);
    st.items.clear();
    return ok;
}

void DmFreeSpecList() {
    DmState& st = DmGetState();
    if (st.specList == nullptr)
        return;
    auto freeSpec = Entry(&DmEntryTable::pfnFreeSpec);
    if (freeSpec == nullptr)
        return;
    (void)freeSpec(st.specList); // its result means nothing here
    st.specList = nullptr;
}

int DmReportResult(int code, const char* operation) {
    DmState& st = DmGetState();
    int ok = code == 0 && st.status == DM_STATUS_OK;
    CString line;
    line.Format(ok ? "The '%s' operation was successful\n" : "The '%s' operation had problems\n",
                operation);
    Print(line);
    st.status = DM_STATUS_OK;
    st.cleanupHinted = false;
    return ok;
}

void DmStatusHandler(unsigned int severity, int bare, void* item, const char* source,
                     const char* text) {
    DmState& st = DmGetState();
    if (text == nullptr)
        text = "";
    if (bare == 0) {
        CString prefix;
        bool fromGdm = false;
        if (source != nullptr) {
            fromGdm = std::strcmp(source, "gdm") == 0;
            if (!fromGdm)
                prefix.Format("(%s): ", source);
        }
        if (!fromGdm && item != nullptr) {
            auto inspect = Entry(&DmEntryTable::pfnInspectSpec);
            if (inspect == nullptr)
                return;
            char* name = nullptr;
            (void)inspect(item, nullptr, nullptr, nullptr, &name); // the name tells
            if (name != nullptr && *name != '\0')
                prefix.AppendFormat("file \"%s\": ", port::EscapedName(name).c_str());
        }
        if (!prefix.IsEmpty()) {
            Print(prefix);
            Print("\n");
        }
    }
    const char* label;
    switch (severity) {
    case GDM_INFO:
        label = "INFO";
        st.status = DM_STATUS_OK;
        if (ReportsLock(text)) {
            label = kLockHint;
            st.status = DM_STATUS_WARNING;
        }
        break;
    case GDM_WARNING:
        label = "WARNING";
        st.status = DM_STATUS_WARNING;
        break;
    case GDM_ERROR:
        label = "ERROR";
        st.status = DM_STATUS_ERROR;
        break;
    case GDM_FATAL:
        label = "FATAL";
        st.status = DM_STATUS_FATAL;
        break;
    case GDM_INTERNAL:
        label = "INTERNAL";
        st.status = DM_STATUS_INTERNAL;
        break;
    default:
        label = "MESSAGE";
        st.status = DM_STATUS_MESSAGE;
        break;
    }
    CString line;
    line.Format("GDM %s:%s\n", label, text);
    Print(line);
    if (!st.cleanupHinted && (std::strstr(text, "E155004") || std::strstr(text, "E155037"))) {
        st.cleanupHinted = true;
        Print(kCleanupHint);
    }
}

bool DmSetItemPermissions(BOOL readOnly) {
    return ForEachItemPath(false,
                           [&](const char* path) { return DmChangePermissions(path, readOnly); });
}

void DmNormalizePath(CString& path) {
    // Refers to the caller's own string, so the result is built separately and assigned at the
    // end.
    const std::string& in = path.str();
    std::string out;
    out.reserve(in.size());
    auto isSep = [](char c) { return c == '/' || c == '\\'; };
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (!isSep(in[i])) {
            out += in[i];
            continue;
        }
        out += '/';
        // Separators are taken in pairs: "a\\b" written with two backslashes gives "a/b", while
        // three in a row leave two slashes.
        if (i + 1 < in.size() && isSep(in[i + 1]))
            ++i; // the second of two separators in a row
    }
    path = out;
}

bool DmChangePermissions(const char* path, BOOL readOnly) {
    return ForEachFile(path ? path : "", [&](const std::string& file) {
        return DmSetFilePermission(file.c_str(), readOnly);
    });
}

bool DmSetFilePermission(const char* path, BOOL readOnly) {
    const port::AsIs asIs(path);
    std::error_code ec = readOnly ? port::SetReadOnly(asIs) : port::SetWritable(asIs);
    if (ec) {
        CString text;
        text.Format("Could not change permissions for the file: %s", path);
        Print(text);
        return false;
    }
    return true;
}

// Adds a newline of its own, so a message that already ends in one is followed by an empty line.
void DmDefaultOutput(const char* text) {
    std::printf("%s\n", text);
}

int DmCleanup(BOOL mine) {
    DmState& st = DmGetState();
    if (st.pfnCleanup == nullptr)
        if (void* handle = OpenLibrary())
            st.pfnCleanup = reinterpret_cast<decltype(&gdmCleanup)>(dlsym(handle, "gdmCleanup"));
    Print("\nPerforming cleanup...\n");
    st.status = DM_STATUS_OK;
    int result = 2;
    if (st.pfnCleanup != nullptr)
        result = st.pfnCleanup(st.specList, mine ? 1 : 0, 1, 0);
    else
        Print(kNoLibrary);
    DmFreeSpecList();
    int ok = DmReportResult(result, "cleanup");
    st.items.clear();
    return ok;
}

int DmItemStatus(std::vector<DmStatusRecord>& records) {
    DmState& st = DmGetState();
    st.status = DM_STATUS_OK;
    int result = 2;
    auto gen = Entry(&DmEntryTable::pfnGenStatus);
    decltype(&gdmNextStatus) next = gen ? Entry(&DmEntryTable::pfnNextStatus) : nullptr;
    decltype(&gdmFreeStatusGen) end = next ? Entry(&DmEntryTable::pfnFreeStatusGen) : nullptr;
    gdmStatusGen g = nullptr;
    if (end != nullptr && (result = gen(st.specList, &g)) == 0) {
        const char *path = nullptr, *owner = nullptr;
        int managed = 0, modified = 0;
        while (next(g, &path, &managed, &owner, &modified) == 1) {
            DmStatusRecord r;
            r.path = path ? path : "";
            r.managed = managed != 0;
            r.lockOwner = owner ? owner : "";
            r.modified = modified != 0;
            records.push_back(std::move(r));
        }
        end(g);
    }
    DmFreeSpecList();
    st.items.clear();
    return result;
}

int DmItemHistory(std::vector<DmHistoryRecord>& records) {
    DmState& st = DmGetState();
    st.status = DM_STATUS_OK;
    int result = 2;
    auto gen = Entry(&DmEntryTable::pfnGenHistory);
    decltype(&gdmNextHistory) next = gen ? Entry(&DmEntryTable::pfnNextHistory) : nullptr;
    decltype(&gdmFreeHistoryGen) end = next ? Entry(&DmEntryTable::pfnFreeHistoryGen) : nullptr;
    gdmHistoryGen g = nullptr;
    if (end != nullptr && (result = gen(st.specList, &g)) == 0) {
        long revision = 0;
        const char *author = nullptr, *date = nullptr, *comment = nullptr;
        while (next(g, &revision, &author, &date, &comment) == 1) {
            DmHistoryRecord r;
            r.revision = revision;
            r.author = author ? author : "";
            r.date = date ? date : "";
            r.comment = comment ? comment : "";
            records.push_back(std::move(r));
        }
        end(g);
    }
    DmFreeSpecList();
    st.items.clear();
    return result;
}
