#include "suite/gdm/svn.h"

#include "suite/gdm/vault.h"

#include "port/os.h"

#include <apr_general.h>
#include <svn_cmdline.h>
#include <svn_config.h>
#include <svn_dso.h>
#include <svn_fs.h>
#include <svn_hash.h>
#include <svn_utf.h>

#include <cstdio>

namespace gdm {

apr_pool_t* GlobalPool() {
    static apr_pool_t* pool = [] {
        apr_initialize();
        apr_pool_t* p = nullptr;
        apr_pool_create(&p, nullptr);
        svn_error_clear(svn_dso_initialize2());
        // File names on this system are UTF-8 whatever the locale says, so
        // libsvn takes them as they are (a C locale would refuse non-ASCII).
        svn_utf_initialize2(TRUE, p);
        svn_error_clear(svn_fs_initialize(p));
        return p;
    }();
    return pool;
}

std::string ErrorText(svn_error_t* err) {
    if (!err)
        return {};
    std::string out, last;
    char buf[512];
    for (const svn_error_t* e = svn_error_purge_tracing(err); e; e = e->child) {
        const char* msg = e->message ? e->message : svn_strerror(e->apr_err, buf, sizeof buf);
        char line[32];
        std::snprintf(line, sizeof line, "svn: E%06d: ", static_cast<int>(e->apr_err));
        std::string text = std::string(line) + msg;
        if (text == last)
            continue; // Subversion repeats some messages down the chain
        last = text;
        if (!out.empty())
            out += "\n";
        out += text;
    }
    svn_error_clear(err);
    return out;
}

bool HasError(const svn_error_t* err, apr_status_t code) {
    for (const svn_error_t* e = err; e; e = e->child)
        if (e->apr_err == code)
            return true;
    return false;
}

namespace {

void NotifyThunk(void* baton, const svn_wc_notify_t* notify, apr_pool_t*) {
    auto* session = static_cast<SvnSession*>(baton);
    if (session->onNotify)
        session->onNotify(notify);
}

svn_error_t* LogMessageThunk(const char** logMsg, const char** tmpFile, const apr_array_header_t*,
                             void* baton, apr_pool_t* pool) {
    auto* session = static_cast<SvnSession*>(baton);
    *logMsg = apr_pstrdup(pool, session->logMessage.c_str());
    *tmpFile = nullptr;
    return SVN_NO_ERROR;
}

} // namespace

SvnSession::SvnSession() {
    apr_pool_create(&m_pool, GlobalPool());
}

SvnSession::~SvnSession() {
    apr_pool_destroy(m_pool);
}

svn_error_t* SvnSession::Open() {
    if (port::GetUserName(&m_user))
        m_user.clear(); // Subversion then falls back to its own default user
    std::string home;
    std::string configDir;
    if (!port::Env::Current()->GetHomeDirectory(&home) && !home.empty())
        configDir = port::path::Join(home, ".subversion");

    // The auth baton keeps these pointers: they live in the session's pool.
    const char* dir = configDir.empty() ? nullptr : apr_pstrdup(m_pool, configDir.c_str());
    const char* user = m_user.empty() ? nullptr : apr_pstrdup(m_pool, m_user.c_str());
    apr_hash_t* config = nullptr;
    SVN_ERR(svn_config_get_config(&config, dir, m_pool));
    // An http(s) vault that does not answer must not hold the caller up.
    if (svn_config_t* servers =
            static_cast<svn_config_t*>(svn_hash_gets(config, SVN_CONFIG_CATEGORY_SERVERS)))
        svn_config_set(servers, SVN_CONFIG_SECTION_GLOBAL, SVN_CONFIG_OPTION_HTTP_TIMEOUT,
                       std::to_string(VaultTimeoutSeconds()).c_str());
    svn_config_t* cfg =
        static_cast<svn_config_t*>(svn_hash_gets(config, SVN_CONFIG_CATEGORY_CONFIG));

    SVN_ERR(svn_client_create_context2(&m_ctx, config, m_pool));
    // Non-interactive: credentials come from the auth cache or the user's
    // configured helpers only, and nothing is ever written to the cache.
    svn_auth_baton_t* auth = nullptr;
    SVN_ERR(svn_cmdline_create_auth_baton2(&auth, TRUE, user, nullptr, dir, TRUE, FALSE, FALSE,
                                           FALSE, FALSE, FALSE, cfg, nullptr, nullptr, m_pool));
    m_ctx->auth_baton = auth;
    m_ctx->notify_func2 = NotifyThunk;
    m_ctx->notify_baton2 = this;
    m_ctx->log_msg_func3 = LogMessageThunk;
    m_ctx->log_msg_baton3 = this;
    m_ctx->conflict_func2 = nullptr; // conflicts are postponed, never resolved for the user
    return SVN_NO_ERROR;
}

} // namespace gdm
