// Deleting items from the vault.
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

// Deletes the listed items from the vault in two ways. The list is first resolved and split: items
// in a working copy are grouped by its root, and items strictly below the integration area are
// named to Subversion by their vault URLs in one call. Each working copy is then handled on its
// own, with a scheduled deletion followed by a commit. Failures are counted in op and do not stop
// the remaining groups, so a result of 1 can follow a partly completed run.
int Delete(gdmSpec list, const char* comment, bool report) {
    Operation op;
    op.report = report;
    if (!op.Begin())
        return 1;
    apr_pool_t* pool = op.pool();
    // A null or empty comment gives a default: for the user ann it is "Deleted by ann".
    std::string message = comment && *comment ? comment : "Deleted by " + op.svn().user();
    std::map<std::string, std::vector<Item>> byWc;
    std::vector<std::string> roots;
    std::vector<Item> direct;
    for (Spec* spec : SpecsOf(list)) {
        Item item;
        if (!op.Resolve(spec, &item)) {
            op.failures++;
            continue;
        }
        if (!item.wcRoot.empty()) {
            // roots keeps the order of first mention, which the map, sorted by path, would lose.
            // The test must come before byWc[...], which creates the entry.
            if (!byWc.count(item.wcRoot))
                roots.push_back(item.wcRoot);
            byWc[item.wcRoot].push_back(item);
        } else if (!Global().area.empty() && IsBelowOrAt(item.abs, Global().area) &&
                   item.abs != Global().area) {
            // With the area at /a, the item /a/lib comes here, while /a itself falls through to
            // the error below.
            direct.push_back(item);
        } else {
            Error(spec, item.shown + " lies in no working copy and outside the integration area");
            op.failures++;
        }
    }
    apr_hash_t* revprops = apr_hash_make(pool);
    svn_hash_sets(revprops, SVN_PROP_REVISION_LOG, svn_string_create(message.c_str(), pool));
    if (!direct.empty()) {
        std::string url, why;
        int rc = gdm::ReadVaultMarker(Global().area, &url, &why);
        // A result of 1 means the marker file is absent; for other non-zero values the text is in
        // why.
        if (rc != 0) {
            Error(nullptr,
                  rc == 1 ? "No vault: " +
                                EscapedName(port::path::Join(Global().area, gdm::kVaultMarker)) +
                                " does not exist"
                          : why);
            op.failures++;
        } else if (Probe(CanonicalUrl(url, pool), nullptr)) {
            url = CanonicalUrl(url, pool);
            // Each path relative to the area is appended to the vault's URL and URI-encoded:
            // "lib/a b" adds "/lib/a%20b".
            std::vector<std::string> urls;
            for (const Item& item : direct)
                urls.push_back(svn_path_url_add_component2(
                    url.c_str(), RelativeTo(item.abs, Global().area).c_str(), pool));
            svn_revnum_t rev = SVN_INVALID_REVNUM;
            if (svn_error_t* err = svn_client_delete4(PathArray(urls, pool), FALSE, FALSE, revprops,
                                                      StoreRevision, &rev, op.ctx(), pool)) {
                SvnError(nullptr, err);
                op.failures++;
            } else {
                if (op.report)
                    for (const Item& item : direct)
                        Info(item.spec, "Deleted " + item.shown + " from the vault");
                Info(nullptr, "Committed revision " + std::to_string(rev));
            }
        } else {
            op.failures++;
        }
    }
    for (const std::string& root : roots) {
        std::vector<std::string> paths;
        for (const Item& item : byWc[root])
            paths.push_back(item.abs);
        // Without force, Subversion refuses items with local changes or unversioned content. The
        // local files go too, as keep_local is FALSE. After a refusal nothing is committed for
        // this root.
        if (svn_error_t* err = svn_client_delete4(PathArray(paths, pool), FALSE, FALSE, nullptr,
                                                  nullptr, nullptr, op.ctx(), pool)) {
            SvnError(nullptr, err);
            op.failures++;
            continue;
        }
        std::vector<std::string> committed;
        op.onNotify = [&](const svn_wc_notify_t* n) {
            if (n->action == svn_wc_notify_commit_deleted)
                committed.push_back(n->path);
        };
        // The commit below is passed no revision properties, so the message is set here
        // beforehand.
        op.svn().logMessage = message;
        svn_revnum_t rev = SVN_INVALID_REVNUM;
        svn_error_t* err =
            svn_client_commit6(PathArray(paths, pool), svn_depth_infinity, FALSE, FALSE, TRUE,
                               FALSE, FALSE, nullptr, nullptr, StoreRevision, &rev, op.ctx(), pool);
        // The callback refers to committed, which lives for one pass of the loop, so it is removed
        // before either way out of the pass.
        op.onNotify = nullptr;
        if (err) {
            SvnError(nullptr, err);
            op.failures++;
            continue;
        }
        // Reported only after the commit succeeded, from the paths Subversion announced.
        if (op.report)
            for (const std::string& p : committed)
                Info(op.SpecOf(p), "Deleted " + op.Shown(p) + " from the vault");
        Info(nullptr, "Committed revision " + std::to_string(rev));
    }
    return op.failures == 0 ? 0 : 1;
}

} // namespace gdm::detail
