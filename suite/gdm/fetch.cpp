// Fetching into a work area (with or without lock), cancel and cleanup.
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

svn_error_t* RemoteState(Operation& op, const std::string& url, bool deep, svn_node_kind_t* kind,
                         std::vector<RemoteLock>* locks, apr_pool_t* pool) {
    struct Baton {
        svn_node_kind_t* kind;
        std::vector<RemoteLock>* locks;
        bool first = true;
    } baton{kind, locks};
    svn_client_info_receiver2_t receiver = [](void* b, const char*, const svn_client_info2_t* info,
                                              apr_pool_t*) -> svn_error_t* {
        auto* bt = static_cast<Baton*>(b);
        if (bt->first) {
            *bt->kind = info->kind;
            bt->first = false;
        }
        if (info->lock && info->lock->owner)
            bt->locks->push_back({info->lock->owner, info->lock->token ? info->lock->token : "",
                                  info->URL ? info->URL : "",
                                  info->lock->comment ? info->lock->comment : ""});
        return SVN_NO_ERROR;
    };
    svn_opt_revision_t head = Head();
    return svn_client_info4(url.c_str(), &head, &head, deep ? svn_depth_infinity : svn_depth_empty,
                            FALSE, FALSE, FALSE, nullptr, receiver, &baton, op.ctx(), pool);
}
namespace {

// The comment of every lock gdm takes: who took it, on which host and into
// which work area. A lock that an interrupted check-out left in the vault
// without its token in the work area is recognised by it, and told apart
// from a lock the same user holds from another work area. Control
// characters of the path are written as \xNN (a lock comment must not hold
// them).
std::string LockComment(const std::string& user, const std::string& wcRoot) {
    std::string host;
    if (port::GetHostName(&host))
        host.clear(); // the work area's path alone then tells
    std::string where;
    for (unsigned char c : host + ":" + wcRoot) {
        if (c < 0x20 || c == 0x7f) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            where += esc;
        } else {
            where += static_cast<char>(c);
        }
    }
    return "Checked out by " + user + " into " + where;
}

// Whether a lock in the vault is the caller's own and this working copy
// holds no token for it: left behind by an interrupted operation. With
// `anyArea` false, only one taken into the work area at wcRoot counts.
bool IsLeftBehind(Operation& op, const RemoteLock& lock, const std::set<std::string>& tokens,
                  const std::string& wcRoot, bool anyArea) {
    if (lock.owner != op.svn().user() || tokens.count(lock.token))
        return false;
    return anyArea || lock.comment == LockComment(lock.owner, wcRoot);
}

// Every lock the vault holds at url and below it, in one request.
svn_error_t* VaultLocksBelow(Operation& op, const std::string& url, std::vector<RemoteLock>* out) {
    apr_pool_t* pool = svn_pool_create(op.pool());
    svn_ra_session_t* ra = nullptr;
    const char* root = nullptr;
    apr_hash_t* locks = nullptr;
    svn_error_t* err = svn_client_open_ra_session2(&ra, url.c_str(), nullptr, op.ctx(), pool, pool);
    if (!err)
        err = svn_ra_get_repos_root2(ra, &root, pool);
    if (!err)
        err = svn_ra_get_locks2(ra, &locks, "", svn_depth_infinity, pool);
    for (apr_hash_index_t* hi = err ? nullptr : apr_hash_first(pool, locks); hi;
         hi = apr_hash_next(hi)) {
        const auto* l = static_cast<const svn_lock_t*>(apr_hash_this_val(hi));
        if (!l->owner || !l->path)
            continue;
        out->push_back({l->owner, l->token ? l->token : "",
                        svn_path_url_add_component2(root, l->path + (*l->path == '/'), pool),
                        l->comment ? l->comment : ""});
    }
    svn_pool_destroy(pool);
    return err;
}

// Gives up locks in the vault by their tokens (the vault checks that they
// are the caller's), through one session at the repository's root. The
// URLs of the released nodes go to *released; each refusal is reported.
int ReleaseVaultLocks(Operation& op, const std::vector<RemoteLock>& locks,
                      std::vector<std::string>* released) {
    if (locks.empty())
        return 0;
    if (!ProbeForWrite(locks.front().path, nullptr))
        return 1;
    apr_pool_t* pool = svn_pool_create(op.pool());
    svn_ra_session_t* ra = nullptr;
    const char* root = nullptr;
    svn_error_t* err =
        svn_client_open_ra_session2(&ra, locks.front().path.c_str(), nullptr, op.ctx(), pool, pool);
    if (!err)
        err = svn_ra_get_repos_root2(ra, &root, pool);
    if (!err)
        err = svn_ra_reparent(ra, root, pool);
    if (err) {
        SvnError(nullptr, err);
        svn_pool_destroy(pool);
        return 1;
    }
    apr_hash_t* tokens = apr_hash_make(pool);
    for (const RemoteLock& l : locks)
        if (const char* rel = svn_uri_skip_ancestor(root, l.path.c_str(), pool))
            svn_hash_sets(tokens, rel, apr_pstrdup(pool, l.token.c_str()));
    struct Baton {
        std::string root;
        std::vector<std::string>* released;
        int failures = 0;
    } baton{root, released};
    svn_ra_lock_callback_t done = [](void* b, const char* path, svn_boolean_t, const svn_lock_t*,
                                     svn_error_t* ra_err, apr_pool_t* p) -> svn_error_t* {
        auto* bt = static_cast<Baton*>(b);
        if (ra_err) {
            SvnError(nullptr, svn_error_dup(ra_err));
            bt->failures++;
        } else {
            bt->released->push_back(svn_path_url_add_component2(bt->root.c_str(), path, p));
        }
        return SVN_NO_ERROR;
    };
    err = svn_ra_unlock(ra, tokens, FALSE, done, &baton, pool);
    svn_pool_destroy(pool);
    if (err) {
        SvnError(nullptr, err);
        return baton.failures + 1;
    }
    return baton.failures;
}

// Modified files below path that the vault has changed too.
std::vector<std::string> ChangedOnBothSides(Operation& op, const std::string& path,
                                            apr_pool_t* pool) {
    std::vector<std::string> both;
    if (!Exists(path))
        return both;
    svn_client_status_func_t collect = [](void* baton, const char* p, const svn_client_status_t* st,
                                          apr_pool_t*) -> svn_error_t* {
        bool local = st->node_status == svn_wc_status_modified ||
                     st->node_status == svn_wc_status_conflicted;
        if (local && st->repos_node_status != svn_wc_status_none &&
            st->repos_node_status != svn_wc_status_normal)
            static_cast<std::vector<std::string>*>(baton)->push_back(p);
        return SVN_NO_ERROR;
    };
    svn_opt_revision_t head = Head();
    svn_error_clear(svn_client_status6(nullptr, op.ctx(), path.c_str(), &head, svn_depth_infinity,
                                       FALSE, TRUE, TRUE, TRUE, TRUE, FALSE, nullptr, collect,
                                       &both, pool));
    return both;
}

// What the working copy holds at path and below it: its versioned files
// (links included, as the links they are; nothing below a link is
// visited), and the nodes that a local file or directory of another kind
// stands in the way of.
struct WcContents {
    std::vector<std::string> files, obstructed;
};

svn_error_t* CollectWcContents(Operation& op, const std::string& path, WcContents* out,
                               apr_pool_t* pool) {
    svn_client_status_func_t collect = [](void* baton, const char* p, const svn_client_status_t* st,
                                          apr_pool_t*) -> svn_error_t* {
        auto* contents = static_cast<WcContents*>(baton);
        if (st->node_status == svn_wc_status_obstructed)
            contents->obstructed.push_back(p);
        else if (st->versioned && st->kind == svn_node_file &&
                 st->node_status != svn_wc_status_added && st->node_status != svn_wc_status_missing)
            contents->files.push_back(p);
        return SVN_NO_ERROR;
    };
    svn_opt_revision_t working;
    working.kind = svn_opt_revision_working;
    return svn_client_status6(nullptr, op.ctx(), path.c_str(), &working, svn_depth_infinity, TRUE,
                              FALSE, TRUE, TRUE, TRUE, FALSE, nullptr, collect, out, pool);
}

// Whether the working-copy file at path differs from its base.
bool LocallyModified(Operation& op, const std::string& path) {
    svn_boolean_t modified = FALSE;
    apr_pool_t* pool = svn_pool_create(op.pool());
    svn_error_t* err =
        svn_wc_text_modified_p2(&modified, op.ctx()->wc_ctx, path.c_str(), FALSE, pool);
    const bool unreadable = err != nullptr; // treated as changed
    svn_error_clear(err);
    svn_pool_destroy(pool);
    return unreadable || modified;
}

} // namespace

std::string Join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : sep) + p;
    return out;
}
namespace {

// A fetch into a working copy made of a reference area: the area's files
// that its base record knows and the working copy does not hold yet are
// taken over at their recorded revision first, so that the fetch brings in
// what the vault changed since (or refuses where both sides changed)
// instead of keeping the area's older copy as a change over the vault's.
void AdoptAtRecordedBase(Operation& op, const std::string& root, const std::vector<Item>& items) {
    const std::string& area = Global().area;
    std::string url, why;
    if (area.empty() || !IsBelowOrAt(root, area) || gdm::ReadVaultMarker(area, &url, &why) != 0)
        return;
    gdm::BaseRecord record;
    if (!record.Load(area, &why)) {
        Warn(nullptr, why);
        return;
    }
    apr_pool_t* pool = op.pool();
    svn_ra_session_t* ra = nullptr;
    svn_revnum_t latest = SVN_INVALID_REVNUM;
    svn_error_t* err = svn_client_open_ra_session2(&ra, CanonicalUrl(url, pool).c_str(), nullptr,
                                                   op.ctx(), pool, pool);
    if (!err)
        err = svn_ra_get_latest_revnum(ra, &latest, pool);
    if (err) {
        SvnWarning(nullptr, err); // the fetch reports the vault
        return;
    }
    apr_pool_t* iter = svn_pool_create(pool);
    std::map<svn_revnum_t, std::vector<std::string>> byRevision;
    for (const Item& item : items) {
        if (!item.spec || item.wcRoot != root)
            continue;
        std::vector<std::string> files = LocalKind(item.abs) == Kind::Directory
                                             ? FilesBelow(item.abs)
                                             : std::vector<std::string>{item.abs};
        for (const std::string& f : files) {
            if (!IsBelowOrAt(f, area))
                continue;
            const gdm::BaseEntry* base = record.Find(RelativeTo(f, area));
            if (!base || !Exists(f))
                continue;
            svn_pool_clear(iter);
            svn_node_kind_t kind = svn_node_unknown;
            svn_dirent_t* dirent = nullptr;
            // Only where the vault changed the file since its base: else
            // the latest revision is the base.
            err = svn_wc_read_kind2(&kind, op.ctx()->wc_ctx, f.c_str(), FALSE, FALSE, iter);
            if (!err && kind == svn_node_none)
                err = svn_ra_stat(ra, RelativeTo(f, area).c_str(), latest, &dirent, iter);
            if (err)
                svn_error_clear(err); // the fetch reports it
            else if (kind == svn_node_none && dirent && dirent->kind == svn_node_file &&
                     dirent->created_rev > base->revision)
                byRevision[base->revision].push_back(f);
        }
    }
    svn_pool_destroy(iter);
    op.onNotify = nullptr;
    (void)UpdateToRevisions(op, byRevision,
                            pool); // a refusal: the fetch goes on as without a record
}

// While one lives, Subversion's own wait for timestamps is left out (its
// switch for that, an environment variable, is set and then put back as it
// was); the caller waits itself.
class TimestampWaitHeldBack {
public:
    TimestampWaitHeldBack() {
        m_wasSet = port::Env::Current()->GetEnv(kSwitch, &m_value);
        (void)port::SetEnv(kSwitch, "yes"); // without it Subversion only waits longer
    }
    ~TimestampWaitHeldBack() { (void)port::SetEnv(kSwitch, m_wasSet ? m_value.c_str() : nullptr); }
    TimestampWaitHeldBack(const TimestampWaitHeldBack&) = delete;
    TimestampWaitHeldBack& operator=(const TimestampWaitHeldBack&) = delete;

private:
    static constexpr const char* kSwitch =
        "SVN_I_LOVE_CORRUPTED_WORKING_COPIES_SO_DISABLE_SLEEP_FOR_TIMESTAMPS";
    bool m_wasSet = false;
    std::string m_value;
};

// The vault's URL of an item that lies in no working copy yet, when it is
// fetched into the current directory: the integration area's vault, then
// the current directory's path in the area (when it lies in the area),
// then the item's path below the current directory. "" (reported) when
// the area names no usable vault.
std::string NewWorkAreaUrl(Operation& op, const Item& item, std::string* rootUrl) {
    apr_pool_t* pool = op.pool();
    std::string url, why;
    int rc = Global().area.empty() ? 1 : gdm::ReadVaultMarker(Global().area, &url, &why);
    if (rc != 0) {
        Error(item.spec,
              rc == 1 ? "No vault for " + item.shown + ": " +
                            (Global().area.empty()
                                 ? std::string("no library mapping file is set")
                                 : EscapedName(port::path::Join(Global().area, gdm::kVaultMarker)) +
                                       " does not exist")
                      : why);
        return {};
    }
    url = CanonicalUrl(url, pool);
    if (!Probe(url, item.spec))
        return {};
    // A directory of the integration area itself mirrors its path in the
    // vault, as a check-in from there does.
    if (IsBelowOrAt(op.cwd(), Global().area) && op.cwd() != Global().area)
        url = svn_path_url_add_component2(url.c_str(), RelativeTo(op.cwd(), Global().area).c_str(),
                                          pool);
    *rootUrl = url;
    return svn_path_url_add_component2(url.c_str(), RelativeTo(item.abs, op.cwd()).c_str(), pool);
}

// The vault URL of the working copy at root, once the vault answers; null,
// with the failure counted and reported, otherwise.
const char* ReachableRootUrl(Operation& op, const std::string& root) {
    const char* rootUrl = nullptr;
    if (svn_error_t* err =
            svn_client_url_from_path2(&rootUrl, root.c_str(), op.ctx(), op.pool(), op.pool())) {
        SvnError(nullptr, err);
        op.failures++;
        return nullptr;
    }
    if (!Probe(rootUrl, nullptr)) {
        op.failures++;
        return nullptr;
    }
    return rootUrl;
}

} // namespace

int Fetch(gdmSpec list, bool lock, bool report) {
    Operation op;
    op.report = report;
    if (!op.Begin())
        return 1;
    apr_pool_t* pool = op.pool();
    std::vector<Item> items;
    for (Spec* spec : SpecsOf(list)) {
        Item item;
        if (!op.Resolve(spec, &item)) {
            op.failures++;
            continue;
        }
        items.push_back(item);
    }
    // The first fetch into a directory that is not a working copy makes it
    // one, of the vault the integration area names, once an item is known
    // to be in the vault: a fetch that finds nothing leaves no working copy.
    std::string madeWorkArea; // the working copy this call made
    for (Item& item : items) {
        if (!item.wcRoot.empty())
            continue;
        if (!IsBelowOrAt(item.abs, op.cwd()) || item.abs == op.cwd()) {
            Error(item.spec, item.shown +
                                 " lies outside the working copy: it is in no working copy and "
                                 "not below the current directory " +
                                 op.cwd());
            op.failures++;
            item.spec = nullptr;
            continue;
        }
        std::string rootUrl, url = NewWorkAreaUrl(op, item, &rootUrl);
        svn_node_kind_t kind = svn_node_none;
        std::vector<RemoteLock> ignored;
        if (!url.empty()) {
            if (svn_error_t* err = RemoteState(op, url, false, &kind, &ignored, pool)) {
                if (IsNotInVault(err))
                    Error(item.spec, item.shown + " is not in the vault");
                SvnError(item.spec, err);
                url.clear();
            }
        }
        if (url.empty()) {
            op.failures++;
            item.spec = nullptr;
            continue;
        }
        if (madeWorkArea.empty()) {
            svn_opt_revision_t head = Head();
            op.onNotify = nullptr;
            if (svn_error_t* err =
                    svn_client_checkout3(nullptr, rootUrl.c_str(), op.cwd().c_str(), &head, &head,
                                         svn_depth_empty, FALSE, TRUE, op.ctx(), pool)) {
                SvnError(item.spec, err);
                op.failures++;
                item.spec = nullptr;
                continue;
            }
            madeWorkArea = op.cwd();
            op.ForgetWcRoots();
            Info(nullptr, "Made " + EscapedName(op.cwd()) + " a work area of " + rootUrl);
        }
        item.wcRoot = op.cwd();
    }
    bool fetchedIntoNew = false; // something landed in the working copy this call made

    std::vector<std::string> roots;
    for (const Item& item : items)
        if (item.spec && std::find(roots.begin(), roots.end(), item.wcRoot) == roots.end())
            roots.push_back(item.wcRoot);
    for (const std::string& root : roots) {
        const char* rootUrl = ReachableRootUrl(op, root);
        if (!rootUrl)
            continue;
        AdoptAtRecordedBase(op, root, items);
        const std::string comment = LockComment(op.svn().user(), root);
        std::vector<std::string> paths;
        std::vector<const Item*> fetched;
        // The caller's own locks taken into this work area that it lost the
        // tokens of: taken over by this check-out.
        std::vector<RemoteLock> takeOver;
        for (const Item& item : items) {
            if (!item.spec || item.wcRoot != root)
                continue;
            std::string url =
                svn_path_url_add_component2(rootUrl, RelativeTo(item.abs, root).c_str(), pool);
            svn_node_kind_t kind = svn_node_unknown;
            std::vector<RemoteLock> locks;
            if (svn_error_t* err = RemoteState(op, url, lock, &kind, &locks, pool)) {
                if (IsNotInVault(err))
                    Error(item.spec, item.shown + " is not in the vault");
                SvnError(item.spec, err);
                op.failures++;
                continue;
            }
            if (lock) {
                LocalLocks mine;
                svn_error_clear(CollectLocalLocks(op, item.abs, svn_depth_infinity, &mine,
                                                  pool)); // not fetched yet: none
                std::vector<std::string> others;
                std::vector<RemoteLock> ours;
                std::set<std::string> owners;
                for (const RemoteLock& l : locks) {
                    if (l.owner == op.svn().user() && mine.tokens.count(l.token))
                        continue;
                    if (IsLeftBehind(op, l, mine.tokens, root, false)) {
                        ours.push_back(l);
                        continue;
                    }
                    owners.insert(l.owner);
                    std::string rel = l.path.size() > url.size() ? l.path.substr(url.size() + 1)
                                                                 : port::path::FileName(item.abs);
                    others.push_back(EscapedName(svn_path_uri_decode(rel.c_str(), pool)));
                }
                if (!others.empty()) {
                    std::string who =
                        Join(std::vector<std::string>(owners.begin(), owners.end()), ", ");
                    if (kind == svn_node_file)
                        Info(item.spec, "Nothing from \"" + item.shown +
                                            "\" will be checked out. It is locked by " + who + ".");
                    else
                        Info(item.spec, "Files in \"" + item.shown +
                                            "\" are already checked out. Locked by " + who + ": " +
                                            Join(others, ", "));
                    op.failures++;
                    continue;
                }
                takeOver.insert(takeOver.end(), ours.begin(), ours.end());
            }
            std::vector<std::string> both = ChangedOnBothSides(op, item.abs, pool);
            if (!both.empty()) {
                for (std::string& b : both)
                    b = op.Shown(b);
                Warn(item.spec, "Not fetched: " + item.shown +
                                    " holds local changes to files the vault has changed "
                                    "since the last fetch: " +
                                    Join(both, ", "));
                op.failures++;
                continue;
            }
            paths.push_back(item.abs);
            fetched.push_back(&item);
        }
        if (paths.empty())
            continue;
        // Paths not fetched (nothing below them is locked), local files
        // that were in the way and are now the working copy's own, and
        // what the fetch wrote (reported once it is known to be on disk).
        std::vector<std::string> failed, adopted, added, updated;
        op.onNotify = [&](const svn_wc_notify_t* n) {
            Spec* spec = op.SpecOf(n->path);
            switch (n->action) {
            case svn_wc_notify_exists:
                if (n->kind == svn_node_file)
                    adopted.push_back(n->path);
                break;
            case svn_wc_notify_update_add:
                if (n->kind == svn_node_file)
                    added.push_back(n->path);
                break;
            case svn_wc_notify_update_update:
                if (n->content_state == svn_wc_notify_state_conflicted) {
                    Warn(spec, "Conflict in " + op.Shown(n->path) +
                                   ": the vault's changes could not be merged");
                    failed.push_back(n->path);
                    op.failures++;
                } else if (n->kind == svn_node_file) {
                    updated.push_back(n->path);
                }
                break;
            case svn_wc_notify_tree_conflict:
            case svn_wc_notify_update_skip_obstruction:
            case svn_wc_notify_skip:
            case svn_wc_notify_skip_conflicted:
                Warn(spec, "Not fetched: " + op.Shown(n->path) +
                               (n->action == svn_wc_notify_tree_conflict
                                    ? " (tree conflict)"
                                    : " (a local file or directory is in the way)"));
                failed.push_back(n->path);
                op.failures++;
                break;
            case svn_wc_notify_update_delete:
                if (op.report)
                    Info(spec, "Removed " + op.Shown(n->path) + ": no longer in the vault");
                break;
            default:
                break;
            }
        };
        // Local files where the vault has files of the same name are taken
        // over, not replaced: one that differs stays as it is, as a local
        // change, and is reported.
        // After a fetch Subversion waits until the timestamps of the files
        // it wrote lie in the past, so that an edit in the same instant is
        // still seen as one. Given more than one path it cannot tell
        // whether the file system keeps sub-second times and waits for the
        // next whole second; the wait is taken here instead, once, on a
        // file just written, which tells.
        svn_opt_revision_t head = Head();
        svn_error_t* err;
        {
            TimestampWaitHeldBack heldBack;
            err = svn_client_update4(nullptr, PathArray(paths, pool), &head, svn_depth_infinity,
                                     TRUE, FALSE, TRUE, TRUE, TRUE, op.ctx(), pool);
        }
        for (const std::vector<std::string>* written : {&added, &updated, &adopted})
            if (!written->empty()) {
                svn_io_sleep_for_timestamps(written->front().c_str(), pool);
                break;
            }
        op.onNotify = nullptr;
        // A file counts as fetched only once it is on disk as the vault has
        // it: a fetch that failed part way (a full disk) may have announced
        // files it never wrote.
        auto reportWritten = [&](const std::vector<std::string>& files, const char* verb) {
            for (const std::string& f : files) {
                if (err && (!port::FileExists(port::AsIs(f)) || LocallyModified(op, f)))
                    continue;
                if (root == madeWorkArea)
                    fetchedIntoNew = true;
                if (op.report)
                    Info(op.SpecOf(f), verb + op.Shown(f));
            }
        };
        reportWritten(added, "Fetched ");
        reportWritten(updated, "Updated ");
        if (err) {
            SvnError(nullptr, err);
            op.failures++;
            continue;
        }
        if (root == madeWorkArea)
            fetchedIntoNew = true;
        for (const std::string& a : adopted) {
            if (!LocallyModified(op, a))
                continue;
            Warn(op.SpecOf(a), "Not fetched: " + op.Shown(a) +
                                   " was here already and differs from the vault's copy; it is "
                                   "kept as a local change");
            failed.push_back(a);
            op.failures++;
        }
        // What the working copy holds now; a node a local file or directory
        // of another kind stands in the way of was not fetched.
        std::map<const Item*, WcContents> contents;
        for (const Item* item : fetched) {
            WcContents& c = contents[item];
            if (svn_error_t* e = CollectWcContents(op, item->abs, &c, pool)) {
                SvnError(item->spec, e);
                op.failures++;
                failed.push_back(item->abs);
                continue;
            }
            for (const std::string& o : c.obstructed) {
                if (std::find(failed.begin(), failed.end(), o) != failed.end())
                    continue;
                Warn(item->spec,
                     "Not fetched: " + op.Shown(o) + " (a local file or directory is in the way)");
                failed.push_back(o);
                op.failures++;
            }
        }
        auto notFetched = [&](const std::string& path) {
            return std::any_of(failed.begin(), failed.end(),
                               [&](const std::string& f) { return IsBelowOrAt(path, f); });
        };
        // Files this working copy holds the locks of keep them, and stay
        // writable, whatever the caller's permission step before the fetch
        // did to them. With lock, every other fetched file is locked.
        std::vector<std::string> files;
        for (const Item* item : fetched) {
            LocalLocks mine;
            svn_error_clear(CollectLocalLocks(op, item->abs, svn_depth_infinity, &mine,
                                              pool)); // none then
            const std::set<std::string> held(mine.paths.begin(), mine.paths.end());
            for (const std::string& f : contents[item].files) {
                if (!held.count(f)) {
                    if (lock && !notFetched(f))
                        files.push_back(f);
                    continue;
                }
                if (lock)
                    Info(item->spec, op.Shown(f) + " is checked out by you already");
                port::FileStat st;
                if (!port::LinkStat(port::AsIs(f), &st) && st.isRegular)
                    if (std::error_code ec = port::SetWritable(port::AsIs(f)))
                        Warn(item->spec,
                             "Cannot make " + op.Shown(f) + " writable: " + ec.message());
            }
        }
        // The caller's own locks whose tokens this work area lost are given
        // up first and taken again below, with tokens kept here.
        if (!takeOver.empty()) {
            std::vector<std::string> released;
            op.failures += ReleaseVaultLocks(op, takeOver, &released);
        }
        if (files.empty())
            continue;
        if (!ProbeForWrite(rootUrl, nullptr)) {
            op.failures++;
            continue;
        }
        op.onNotify = [&](const svn_wc_notify_t* n) {
            Spec* spec = op.SpecOf(n->path);
            if (n->action == svn_wc_notify_locked) {
                if (op.report)
                    Info(spec, "Checked out " + op.Shown(n->path) + " with lock");
            } else if (n->action == svn_wc_notify_failed_lock) {
                if (n->err)
                    SvnError(spec, svn_error_dup(n->err));
                else
                    Error(spec, "Cannot lock " + op.Shown(n->path));
                op.failures++;
            }
        };
        err = svn_client_lock(PathArray(files, pool), comment.c_str(), FALSE, op.ctx(), pool);
        op.onNotify = nullptr;
        if (err) {
            SvnError(nullptr, err);
            op.failures++;
        }
    }
    // A working copy this call made that received nothing is taken away
    // again: the directory stays as it was.
    if (!madeWorkArea.empty() && !fetchedIntoNew) {
        std::string admin = port::path::Join(madeWorkArea, kAdminDirectory);
        if (svn_error_t* err = svn_io_remove_dir2(admin.c_str(), TRUE, nullptr, nullptr, pool))
            SvnWarning(nullptr, err);
        else
            Info(nullptr,
                 EscapedName(madeWorkArea) + " is no work area: nothing was fetched into it");
    }
    return op.failures == 0 ? 0 : 1;
}
namespace {

// ---- cancel and cleanup

// The items of a list grouped by working copy, in order of first mention;
// an item in no working copy is reported (`what` names the operation).
bool GroupByWorkArea(Operation& op, gdmSpec list, const char* what,
                     std::map<std::string, std::vector<Item>>* byWc,
                     std::vector<std::string>* roots) {
    for (Spec* spec : SpecsOf(list)) {
        Item item;
        if (!op.Resolve(spec, &item)) {
            op.failures++;
            continue;
        }
        if (item.wcRoot.empty()) {
            Error(spec, item.shown + " lies in no working copy: nothing to " + what);
            op.failures++;
            continue;
        }
        if (!byWc->count(item.wcRoot))
            roots->push_back(item.wcRoot);
        (*byWc)[item.wcRoot].push_back(item);
    }
    return !roots->empty();
}

// The local path of a node of the vault in the working copy at root ("" when
// it lies outside it).
std::string LocalPathOf(const std::string& url, const std::string& root, const char* rootUrl,
                        apr_pool_t* pool) {
    const char* rel = svn_uri_skip_ancestor(rootUrl, url.c_str(), pool);
    if (!rel)
        return {};
    return *rel ? port::path::Join(root, rel) : root;
}

} // namespace

int Cancel(gdmSpec list, bool report) {
    Operation op;
    op.report = report;
    if (!op.Begin())
        return 1;
    apr_pool_t* pool = op.pool();
    std::map<std::string, std::vector<Item>> byWc;
    std::vector<std::string> roots;
    GroupByWorkArea(op, list, "cancel", &byWc, &roots);
    for (const std::string& root : roots) {
        const char* rootUrl = nullptr;
        if (svn_error_t* err =
                svn_client_url_from_path2(&rootUrl, root.c_str(), op.ctx(), pool, pool)) {
            SvnError(nullptr, err);
            op.failures++;
            continue;
        }
        // The locks given up: those this working copy holds, and the
        // caller's own that an interrupted check-out into it left without
        // their tokens. Only what was released is reverted.
        std::vector<std::string> locked, released;
        std::vector<RemoteLock> leftBehind;
        for (const Item& item : byWc[root]) {
            LocalLocks mine;
            if (svn_error_t* err =
                    CollectLocalLocks(op, item.abs, svn_depth_infinity, &mine, pool)) {
                SvnError(item.spec, err);
                op.failures++;
                continue;
            }
            std::size_t before = leftBehind.size();
            std::string url =
                svn_path_url_add_component2(rootUrl, RelativeTo(item.abs, root).c_str(), pool);
            std::vector<RemoteLock> locks;
            if (svn_error_t* err = VaultLocksBelow(op, url, &locks))
                svn_error_clear(err); // not in the vault: only local locks can be given up
            for (const RemoteLock& l : locks)
                if (IsLeftBehind(op, l, mine.tokens, root, false))
                    leftBehind.push_back(l);
            if (mine.paths.empty() && leftBehind.size() == before) {
                Warn(item.spec, item.shown + " is not checked out by you: it is left as it is");
                op.failures++;
                continue;
            }
            locked.insert(locked.end(), mine.paths.begin(), mine.paths.end());
        }
        op.onNotify = [&](const svn_wc_notify_t* n) {
            Spec* spec = op.SpecOf(n->path);
            switch (n->action) {
            case svn_wc_notify_unlocked:
                released.push_back(n->path);
                if (op.report)
                    Info(spec, "Cancelled the check-out of " + op.Shown(n->path));
                break;
            case svn_wc_notify_failed_unlock:
                if (n->err)
                    SvnError(spec, svn_error_dup(n->err));
                else
                    Error(spec, "Cannot unlock " + op.Shown(n->path));
                op.failures++;
                break;
            case svn_wc_notify_revert:
                if (op.report)
                    Info(spec, "Reverted " + op.Shown(n->path));
                break;
            case svn_wc_notify_failed_revert:
                Error(spec, "Cannot revert " + op.Shown(n->path));
                op.failures++;
                break;
            default:
                break;
            }
        };
        if (!locked.empty() && !ProbeForWrite(rootUrl, nullptr)) {
            op.failures++;
            locked.clear();
        }
        if (!locked.empty())
            if (svn_error_t* err =
                    svn_client_unlock(PathArray(locked, pool), FALSE, op.ctx(), pool)) {
                SvnError(nullptr, err);
                op.failures++;
            }
        std::vector<std::string> urls;
        op.failures += ReleaseVaultLocks(op, leftBehind, &urls);
        for (const std::string& u : urls) {
            std::string path = LocalPathOf(u, root, rootUrl, pool);
            if (path.empty())
                continue;
            released.push_back(path);
            if (op.report)
                Info(op.SpecOf(path), "Cancelled the check-out of " + op.Shown(path));
        }
        if (!released.empty())
            if (svn_error_t* err =
                    svn_client_revert4(PathArray(released, pool), svn_depth_empty, nullptr, FALSE,
                                       FALSE, TRUE, op.ctx(), pool)) {
                SvnError(nullptr, err);
                op.failures++;
            }
        op.onNotify = nullptr;
    }
    return op.failures == 0 ? 0 : 1;
}

int Cleanup(gdmSpec list, bool anyArea, bool report) {
    Operation op;
    op.report = report;
    if (!op.Begin())
        return 1;
    apr_pool_t* pool = op.pool();
    std::map<std::string, std::vector<Item>> byWc;
    std::vector<std::string> roots;
    if (list) {
        GroupByWorkArea(op, list, "clean up", &byWc, &roots);
    } else if (std::string root = op.WcRootOf(op.cwd()); !root.empty()) {
        roots.push_back(root);
        byWc[root]; // the whole work area
    } else {
        Error(nullptr, EscapedName(op.cwd()) + " lies in no working copy: nothing to clean up");
        op.failures++;
    }
    for (const std::string& root : roots) {
        // What an interrupted operation left in the working copy is
        // finished or rolled back first.
        if (svn_error_t* err =
                svn_client_cleanup2(root.c_str(), TRUE, TRUE, TRUE, TRUE, FALSE, op.ctx(), pool)) {
            SvnError(nullptr, err);
            op.failures++;
            continue;
        } else {
            Info(nullptr, "Cleaned up the work area " + EscapedName(root));
        }
        const char* rootUrl = ReachableRootUrl(op, root);
        if (!rootUrl)
            continue;
        std::vector<std::pair<std::string, Spec*>> targets;
        for (const Item& item : byWc[root])
            targets.emplace_back(item.abs, item.spec);
        if (targets.empty())
            targets.emplace_back(root, nullptr);
        std::vector<RemoteLock> leftBehind;
        for (const auto& [path, spec] : targets) {
            LocalLocks here;
            if (svn_error_t* err = CollectLocalLocks(op, path, svn_depth_infinity, &here, pool)) {
                SvnError(spec, err);
                op.failures++;
                continue;
            }
            std::string url =
                svn_path_url_add_component2(rootUrl, RelativeTo(path, root).c_str(), pool);
            std::vector<RemoteLock> locks;
            if (svn_error_t* err = VaultLocksBelow(op, url, &locks)) {
                if (IsNotInVault(err))
                    Error(spec, op.Shown(path) + " is not in the vault");
                SvnError(spec, err);
                op.failures++;
                continue;
            }
            for (const RemoteLock& l : locks)
                if (IsLeftBehind(op, l, here.tokens, root, anyArea))
                    leftBehind.push_back(l);
        }
        std::vector<std::string> urls;
        op.failures += ReleaseVaultLocks(op, leftBehind, &urls);
        for (const std::string& u : urls) {
            std::string path = LocalPathOf(u, root, rootUrl, pool);
            if (op.report)
                Info(path.empty() ? nullptr : op.SpecOf(path),
                     "Released the lock left behind on " +
                         (path.empty() ? std::string(svn_path_uri_decode(u.c_str(), pool))
                                       : op.Shown(path)));
        }
        if (leftBehind.empty())
            Info(nullptr, "No lock of yours was left behind in " + EscapedName(root));
    }
    return op.failures == 0 ? 0 : 1;
}

} // namespace gdm::detail
