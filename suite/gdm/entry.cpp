// The entry points of libgdm.
#include "suite/gdm/operation.h"

#include "platform/gdm.h"
#include "platform/nmp.h"
#include "platform/qla.h"
#include "port/os.h"
#include "suite/gdm/base.h"
#include "suite/gdm/svn.h"
#include "suite/gdm/vault.h"
#include <algorithm>
#include <apr_md5.h>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <strings.h>
#include <svn_config.h>
#include <svn_delta.h>
#include <svn_dirent_uri.h>
#include <svn_hash.h>
#include <svn_path.h>
#include <svn_pools.h>
#include <svn_props.h>
#include <svn_ra.h>
#include <svn_repos.h>
#include <svn_string.h>
#include <svn_subst.h>
#include <svn_time.h>
#include <vector>

using namespace gdm::detail;

namespace {

// Forms the C interface of the library: thin functions that turn C arguments into calls of the
// gdm::detail operations and their outcome into plain return codes. Work that may throw runs
// through Guarded, which reports an exception as GDM_INTERNAL and returns the given failure value,
// so that it does not cross into the C caller. Specs are made here on the heap, chained into
// lists, passed to the operations and freed by the caller through gdmFreeSpec. Status and history
// results are handed out as untyped generator handles, stepped through one record at a time and
// then freed. The handler, the mapping file and the integration area are shared through Global().
template <typename F> auto Guarded(F f, decltype(f()) onFailure) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& e) {
        Say(GDM_INTERNAL, 0, nullptr, "gdm", std::string("Internal error: ") + e.what());
    } catch (...) {
        Say(GDM_INTERNAL, 0, nullptr, "gdm", "Internal error");
    }
    return onFailure;
}

} // namespace

// Gives a generator to the caller (dropped when there is nowhere to put
// it); 0 when there is one.
template <typename Record> int HandOut(Generator<Record>* g, void** out) {
    // A null g is stored as well, so a caller that gets 1 back does not keep an old handle.
    if (out)
        *out = g;
    else
        delete g;
    return g ? 0 : 1;
}

// ---- entry points

extern "C" {

// Returns 1 on success and 0 on failure, the reverse of operations such as gdmCi. A file that is
// refused leaves the earlier settings in place.
GDM_API int gdmSetTvxlibFile(const char* path) {
    return Guarded(
        [&] {
            if (!path) {
                // Null unsets the mapping file, and the area with it, since the area is derived
                // from the file.
                Global().tvxlib.clear();
                Global().area.clear();
                return 1;
            }
            // Made absolute against the current directory as the system
            // names it: a "\" there is part of a name.
            std::string abs = Absolute(path, CurrentDirectory());
            port::FileStat st;
            // Stat and Access return non-zero on failure, so the path must name an existing,
            // regular and readable file.
            if (port::Stat(port::AsIs(abs), &st) || !st.isRegular ||
                port::Env::Current()->Access(abs, R_OK))
                return 0;
            Global().tvxlib = abs;
            // The integration area is the directory that holds the mapping file: /proj/maps/lib
            // gives /proj/maps.
            Global().area = port::path::ParentPath(abs);
            return 1;
        },
        0);
}

GDM_API int gdmSetStatusHandler(gdmStatusHandler handler, int) {
    Global().handler = handler;
    return 0;
}

GDM_API gdmSpec gdmCreateSpec(const char* library, const char* cell, const char* view,
                              const char* file, int) {
    return Guarded(
        [&]() -> gdmSpec {
            // A library or a file is required; a cell or view alone gives null.
            if ((!library || !*library) && (!file || !*file))
                return nullptr;
            auto* s = new Spec;
            s->lib.Set(library);
            s->cell.Set(cell);
            s->view.Set(view);
            s->file.Set(file);
            return s;
        },
        nullptr);
}

// Appends spec to list and returns the head, which the caller should keep: with a null list, spec
// itself becomes the head.
GDM_API gdmSpec gdmListSpec(gdmSpec list, gdmSpec spec) {
    Spec* head = AsSpec(list);
    Spec* s = AsSpec(spec);
    if (!head)
        return s;
    // Refuses a spec that is the head, is already in a list or heads a chain of its own. Linking
    // it could form a loop or put a spec in two lists, and gdmFreeSpec would then delete it twice.
    if (!s || s == head || s->listed || s->next)
        return head;
    Spec* last = head->tail ? head->tail : head;
    // The stored tail can lag behind when the list was extended through a later member. With a, b
    // linked and c then added through b, a's tail is still b, and the walk goes on to c.
    while (last->next)
        last = last->next;
    last->next = s;
    head->tail = s;
    s->listed = true;
    return head;
}

// Frees the given spec and those after it, so it has to be given the head; earlier members would
// keep a dangling link. Null is accepted.
GDM_API int gdmFreeSpec(gdmSpec list) {
    Spec* s = AsSpec(list);
    while (s) {
        // Read before the delete, as the link is part of the spec.
        Spec* next = s->next;
        delete s;
        s = next;
    }
    return 0;
}

GDM_API int gdmInspectSpec(gdmSpec spec, char** library, char** cell, char** view, char** file) {
    Spec* s = AsSpec(spec);
    if (!s)
        return 1;
    // Each output is optional: a null pointer skips that part.
    if (library)
        *library = s->lib.data();
    if (cell)
        *cell = s->cell.data();
    if (view)
        *view = s->view.data();
    if (file)
        *file = s->file.data();
    return 0;
}

GDM_API int gdmSetName(gdmSpec spec, const char* library, const char* cell, const char* view,
                       const char* file) {
    Spec* s = AsSpec(spec);
    if (!s)
        return 1;
    // A null part is left as it is; an empty one becomes absent.
    for (auto [part, value] :
         {std::pair{&s->lib, library}, {&s->cell, cell}, {&s->view, view}, {&s->file, file}})
        if (value)
            part->Set(value);
    return 0;
}

// Any non-zero report counts as true, and GDM_CI_FORCE is the only bit of flags that is looked at.
// An exception gives 1, like a failed check-in.
GDM_API int gdmCi(gdmSpec list, const char* comment, int report, int flags) {
    return Guarded([&] { return CheckIn(list, comment, report != 0, (flags & GDM_CI_FORCE) != 0); },
                   1);
}

// A check-out is a fetch that also locks, the same as gdmUpdate with a non-zero lock.
GDM_API int gdmCo(gdmSpec list, int, int report, int) {
    return Guarded([&] { return Fetch(list, true, report != 0); }, 1);
}

GDM_API int gdmUpdate(gdmSpec list, int, int lock, int report, int) {
    return Guarded([&] { return Fetch(list, lock != 0, report != 0); }, 1);
}

GDM_API int gdmCancel(gdmSpec list, int report, int) {
    return Guarded([&] { return Cancel(list, report != 0); }, 1);
}

// A non-zero mine widens the release to the caller's own left-behind locks from any work area;
// with 0, the lock's comment must name this one. A null list means the working copy around the
// current directory.
GDM_API int gdmCleanup(gdmSpec list, int mine, int report, int) {
    return Guarded([&] { return Cleanup(list, mine != 0, report != 0); }, 1);
}

} // extern "C"

extern "C" {

GDM_API int gdmDelete(gdmSpec list, const char* comment, int report, int) {
    return Guarded([&] { return Delete(list, comment, report != 0); }, 1);
}

// Answers from the item's location, using the same split as Delete: in a working copy, or strictly
// below the area. A null spec, a failed Begin or an unresolved item gives 0.
GDM_API int gdmIsManageable(gdmSpec spec) {
    return Guarded(
        [&] {
            Spec* s = AsSpec(spec);
            if (!s)
                return 0;
            Operation op;
            op.report = false;
            if (!op.Begin())
                return 0;
            Item item;
            // Marker files are excluded first, even inside a working copy.
            if (!op.Resolve(s, &item) || IsMarkerName(port::path::FileName(item.abs)))
                return 0;
            if (!item.wcRoot.empty())
                return 1;
            const std::string& area = Global().area;
            return !area.empty() && IsBelowOrAt(item.abs, area) && item.abs != area ? 1 : 0;
        },
        0);
}

// An exception in GenStatus becomes a null generator, which HandOut turns into a result of 1.
GDM_API int gdmGenStatus(gdmSpec list, gdmStatusGen* gen) {
    return HandOut(Guarded([&] { return GenStatus(list); }, nullptr), gen);
}

GDM_API int gdmNextStatus(gdmStatusGen gen, const char** path, int* managed, const char** owner,
                          int* modified) {
    auto* g = static_cast<StatusGen*>(gen);
    // A null handle acts like an exhausted generator: 0 is returned and the outputs stay
    // untouched.
    const StatusRecord* next = g ? g->Next() : nullptr;
    if (!next)
        return 0;
    const StatusRecord& r = *next;
    if (path)
        *path = r.path.c_str();
    if (managed)
        *managed = r.managed;
    if (owner)
        *owner = r.owner.c_str();
    if (modified)
        *modified = r.modified;
    return 1;
}

GDM_API void gdmFreeStatusGen(gdmStatusGen gen) {
    // The handle carries no type, so the cast must match the function that made it: a history
    // generator goes to gdmFreeHistoryGen instead. Null is harmless.
    delete static_cast<StatusGen*>(gen);
}

GDM_API int gdmGenHistory(gdmSpec list, gdmHistoryGen* gen) {
    return HandOut(Guarded([&] { return GenHistory(list); }, nullptr), gen);
}

GDM_API int gdmNextHistory(gdmHistoryGen gen, long* revision, const char** author,
                           const char** date, const char** comment) {
    // Works as gdmNextStatus does, with borrowed strings and optional outputs, but only for
    // handles from gdmGenHistory.
    auto* g = static_cast<HistoryGen*>(gen);
    const HistoryRecord* next = g ? g->Next() : nullptr;
    if (!next)
        return 0;
    const HistoryRecord& r = *next;
    if (revision)
        *revision = r.revision;
    if (author)
        *author = r.author.c_str();
    if (date)
        *date = r.date.c_str();
    if (comment)
        *comment = r.comment.c_str();
    return 1;
}

GDM_API void gdmFreeHistoryGen(gdmHistoryGen gen) {
    delete static_cast<HistoryGen*>(gen);
}

} // extern "C"
