// Status and history of items.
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

namespace gdm::detail {

namespace {

// The URL an item in no working copy has in its area's vault ("" when none).
std::string VaultUrlOf(const Item& item, apr_pool_t* pool) {
    const std::string& area = Global().area;
    if (area.empty() || !IsBelowOrAt(item.abs, area))
        return {};
    std::string url, why;
    // An unreadable marker gives the same empty answer as an item outside the area, so callers
    // handle one "no URL" case only.
    if (gdm::ReadVaultMarker(area, &url, &why) != 0)
        return {};
    url = CanonicalUrl(url, pool);
    std::string rel = RelativeTo(item.abs, area);
    // An empty relative path means the item is the area itself. Otherwise the path is URI-encoded
    // as it is appended, so "a b.txt" ends the URL as "a%20b.txt".
    return rel.empty() ? url : svn_path_url_add_component2(url.c_str(), rel.c_str(), pool);
}

// The URL an item has in the vault of the working copy it lies in ("" when
// the working copy names none).
std::string WcUrlOf(Operation& op, const Item& item) {
    const char* rootUrl = nullptr;
    // Asks for the URL of the working copy's root rather than the item's, because the item may
    // have no entry there. The item's own URL is then built from its path below that root.
    if (svn_error_t* err = svn_client_url_from_path2(&rootUrl, item.wcRoot.c_str(), op.ctx(),
                                                     op.pool(), op.pool())) {
        svn_error_clear(err); // no URL: nothing to look up
        return {};
    }
    if (!rootUrl)
        return {};
    std::string rel = RelativeTo(item.abs, item.wcRoot);
    return rel.empty() ? rootUrl : svn_path_url_add_component2(rootUrl, rel.c_str(), op.pool());
}

} // namespace

// Gives one record per spec, in list order, and null only when the operation cannot begin. Each
// item is asked of its working copy first and of the vault only if the working copy does not keep
// it. The caller owns the result.
StatusGen* GenStatus(gdmSpec list) {
    auto gen = std::make_unique<StatusGen>();
    Operation op;
    op.report = false;
    if (!op.Begin())
        return nullptr;
    apr_pool_t* pool = op.pool();
    for (Spec* spec : SpecsOf(list)) {
        StatusRecord rec;
        // Stands in as the path if the spec does not resolve; such an item still gets a record, so
        // that one bad spec does not end the list.
        rec.path = spec->file ? spec->file.str() : spec->lib.str();
        Item item;
        if (!op.Resolve(spec, &item)) {
            gen->records.push_back(rec);
            continue;
        }
        rec.path = item.display;
        std::set<std::string> owners;
        // Whether the working copy keeps the item: one it does not (a
        // sparse work area, or a reference area made one by a fetch) is
        // looked up in the vault, as an item in no working copy is.
        bool kept = false;
        // An item that is gone from disk skips the working copy walk, which leaves `kept` false
        // and sends it to the vault lookup.
        if (!item.wcRoot.empty() && Exists(item.abs)) {
            // The callback is a plain C function pointer and can capture nothing, so it reaches
            // these locals through the baton. The pointers stay valid because the status call
            // returns before the block ends.
            struct Baton {
                StatusRecord* rec;
                std::set<std::string>* owners;
                std::string top;
                bool* kept;
            } baton{&rec, &owners, item.abs, &kept};
            svn_client_status_func_t collect = [](void* b, const char* p,
                                                  const svn_client_status_t* st,
                                                  apr_pool_t*) -> svn_error_t* {
                auto* bt = static_cast<Baton*>(b);
                // The walk also reports everything below the item. Only the item's own entry
                // decides `managed` and `kept`; entries below it add just modifications and lock
                // owners.
                if (bt->top == p) {
                    // An item scheduled for addition is versioned but not yet in the vault: it
                    // ends up kept, not managed, and modified.
                    bt->rec->managed = st->versioned && st->node_status != svn_wc_status_added;
                    *bt->kept = st->versioned;
                }
                switch (st->node_status) {
                case svn_wc_status_modified:
                case svn_wc_status_added:
                case svn_wc_status_deleted:
                case svn_wc_status_replaced:
                case svn_wc_status_conflicted:
                case svn_wc_status_missing:
                case svn_wc_status_obstructed:
                case svn_wc_status_incomplete:
                    // A directory reported as modified counts only if it has a property status.
                    // Added, deleted or missing directories always count, as does any file that
                    // gets here.
                    if (st->kind != svn_node_dir || st->node_status != svn_wc_status_modified ||
                        st->prop_status != svn_wc_status_none)
                        bt->rec->modified = 1;
                    break;
                default:
                    break;
                }
                // The vault's lock goes before the one recorded in the working copy. It is filled
                // in only because the status call below contacts the vault.
                const svn_lock_t* l = st->repos_lock ? st->repos_lock : st->lock;
                if (l && l->owner)
                    bt->owners->insert(l->owner);
                return SVN_NO_ERROR;
            };
            svn_opt_revision_t head = Head();
            // Unchanged and ignored entries are requested too: without them a clean item would
            // never reach the callback, and `kept` would stay false. Externals are left out.
            if (svn_error_t* err = svn_client_status6(
                    nullptr, op.ctx(), item.abs.c_str(), &head, svn_depth_infinity, TRUE, TRUE,
                    TRUE, TRUE, TRUE, FALSE, nullptr, collect, &baton, pool)) {
                if (err->apr_err == SVN_ERR_WC_PATH_NOT_FOUND ||
                    err->apr_err == SVN_ERR_WC_NOT_WORKING_COPY) {
                    svn_error_clear(err); // kept by no working copy: the vault tells
                } else {
                    // Any other failure is only a warning. Setting `kept` prevents the vault
                    // lookup, and the record goes out with whatever the walk had gathered.
                    SvnWarning(spec, err);
                    kept = true;
                }
            }
        }
        if (kept) {
            // as the working copy has it
        } else if (std::string url =
                       !item.wcRoot.empty() ? WcUrlOf(op, item) : VaultUrlOf(item, pool);
                   !url.empty() && Probe(url, spec)) {
            svn_node_kind_t kind = svn_node_none;
            std::vector<RemoteLock> locks;
            svn_error_t* err = RemoteState(op, url, true, &kind, &locks, pool);
            if (err && IsNotInVault(err)) {
                svn_error_clear(err); // not in the vault: not managed
            } else if (err) {
                // A vault that cannot tell (one that stops answering, say):
                // the status is not known, which is a problem.
                SvnError(spec, err);
            } else {
                rec.managed = 1;
                for (const RemoteLock& l : locks)
                    owners.insert(l.owner);
                const Kind local = LocalKind(item.abs);
                // Subversion stores a symbolic link as a file with a special property, so a local
                // link is compared as well. Directories found this way are not compared.
                if (kind == svn_node_file && (local == Kind::File || local == Kind::Link)) {
                    // Compared as the vault's copy streams in: a big file is
                    // never held whole.
                    svn_ra_session_t* ra = nullptr;
                    // The reads below all name this one revision, so a commit landing between them
                    // cannot mix two states of the file.
                    svn_revnum_t latest = SVN_INVALID_REVNUM;
                    svn_dirent_t* dirent = nullptr;
                    // Fetched without a content stream, so only the properties arrive here; the
                    // comparison needs to know just whether the special property is present.
                    apr_hash_t* props = nullptr;
                    LocalFile file;
                    bool same = false;
                    std::string md5;
                    // Each step runs only if the one before it succeeded, and `err` keeps the
                    // first failure. After full success it is null, which clearing accepts.
                    if (!(err = svn_client_open_ra_session2(&ra, url.c_str(), nullptr, op.ctx(),
                                                            pool, pool)) &&
                        !(err = svn_ra_get_latest_revnum(ra, &latest, pool)) &&
                        !(err = svn_ra_stat(ra, "", latest, &dirent, pool)) &&
                        !(err = svn_ra_get_file(ra, "", latest, nullptr, nullptr, &props, pool)) &&
                        !(err = LookAtLocal(item.abs, &file, pool)) &&
                        !(err = SameAsVaultFile(ra, "", latest, item.abs, file,
                                                props && svn_hash_gets(props, SVN_PROP_SPECIAL),
                                                dirent, &same, &md5, pool)))
                        rec.modified = !same;
                    svn_error_clear(err); // unreadable: reported as unmodified
                }
            }
        }
        // The set has dropped repeats and sorted the names: locks by b, a and b give "a, b".
        rec.owner = Join(std::vector<std::string>(owners.begin(), owners.end()), ", ");
        gen->records.push_back(rec);
    }
    return gen.release();
}

// Handles a single item and, unlike the status above, returns null on any failure. The caller owns
// the result.
HistoryGen* GenHistory(gdmSpec list) {
    Spec* spec = AsSpec(list);
    if (!spec)
        return nullptr;
    auto gen = std::make_unique<HistoryGen>();
    Operation op;
    op.report = false;
    if (!op.Begin())
        return nullptr;
    apr_pool_t* pool = op.pool();
    Item item;
    if (!op.Resolve(spec, &item))
        return nullptr;
    // A working copy path is passed as it is, since Subversion finds its URL itself; any other
    // item needs its vault URL.
    std::string target = item.wcRoot.empty() ? VaultUrlOf(item, pool) : item.abs;
    if (target.empty()) {
        Error(spec, item.shown + " is not in a vault");
        return nullptr;
    }
    if (svn_path_is_url(target.c_str()) && !Probe(target, spec))
        return nullptr;
    svn_opt_revision_t head = Head();
    svn_opt_revision_t first;
    first.kind = svn_opt_revision_number;
    first.value.number = 0;
    apr_array_header_t* ranges = apr_array_make(pool, 1, sizeof(svn_opt_revision_range_t*));
    auto* range =
        static_cast<svn_opt_revision_range_t*>(apr_pcalloc(pool, sizeof(svn_opt_revision_range_t)));
    // Running from the head down to revision 0 delivers the newest entry first, and the records
    // keep that order.
    range->start = head;
    range->end = first;
    APR_ARRAY_PUSH(ranges, svn_opt_revision_range_t*) = range;
    svn_log_entry_receiver_t receiver = [](void* b, svn_log_entry_t* e,
                                           apr_pool_t*) -> svn_error_t* {
        if (!SVN_IS_VALID_REVNUM(e->revision))
            return SVN_NO_ERROR;
        // A missing property, such as the author of an anonymous commit, becomes an empty string.
        auto get = [e](const char* name) {
            const svn_string_t* v =
                e->revprops ? static_cast<const svn_string_t*>(svn_hash_gets(e->revprops, name))
                            : nullptr;
            return v ? std::string(v->data, v->len) : std::string();
        };
        static_cast<HistoryGen*>(b)->records.push_back(
            {static_cast<long>(e->revision), get(SVN_PROP_REVISION_AUTHOR),
             get(SVN_PROP_REVISION_DATE), get(SVN_PROP_REVISION_LOG)});
        return SVN_NO_ERROR;
    };
    // The limit of 0 means no limit, history is followed across copies, and the null property list
    // asks for all revision properties. If the call fails midway, the entries already collected
    // are dropped with `gen`.
    if (svn_error_t* err =
            svn_client_log5(PathArray({target}, pool), &head, ranges, 0, FALSE, FALSE, FALSE,
                            nullptr, receiver, gen.get(), op.ctx(), pool)) {
        SvnError(spec, err);
        return nullptr;
    }
    return gen.release();
}

} // namespace gdm::detail
