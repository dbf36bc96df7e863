#include "suite/gdm/svn.h"

#include "suite/gdm/vault.h"

#include "port/os.h"

#include <apr_general.h>
#include <svn_auth.h>
#include <svn_cmdline.h>
#include <svn_config.h>
#include <svn_dso.h>
#include <svn_fs.h>
#include <svn_hash.h>
#include <svn_utf.h>

#include <cstdio>
#include <cstring>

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

// The user name of the username credential Subversion cached for a realm,
// else the login name: what a vault without passwords (file://) records.
struct UsernameBaton {
    const char* configDir;
    const char* login;
};

svn_error_t* FirstUsername(void** credentials, void** iterBaton, void* providerBaton, apr_hash_t*,
                           const char* realm, apr_pool_t* pool) {
    auto* b = static_cast<UsernameBaton*>(providerBaton);
    *iterBaton = nullptr;
    const char* name = nullptr;
    apr_hash_t* cached = nullptr;
    if (b->configDir)
        svn_error_clear(svn_config_read_auth_data(&cached, SVN_AUTH_CRED_USERNAME, realm,
                                                  b->configDir, pool)); // unreadable: none
    if (cached)
        if (const svn_string_t* v =
                static_cast<const svn_string_t*>(svn_hash_gets(cached, "username")))
            name = v->data;
    if (!name)
        name = b->login;
    if (!name) {
        *credentials = nullptr;
        return SVN_NO_ERROR;
    }
    auto* cred =
        static_cast<svn_auth_cred_username_t*>(apr_pcalloc(pool, sizeof(svn_auth_cred_username_t)));
    cred->username = apr_pstrdup(pool, name);
    cred->may_save = FALSE;
    *credentials = cred;
    return SVN_NO_ERROR;
}

const svn_auth_provider_t kUsernameProvider = {SVN_AUTH_CRED_USERNAME, FirstUsername, nullptr,
                                               nullptr};

// A provider that hands out what another provides and tells the session
// which user name it handed out: the user the vault then knows.
struct NotingBaton {
    svn_auth_provider_object_t* inner;
    SvnSession* session;
};

void Note(NotingBaton* b, void* credentials) {
    if (!credentials)
        return;
    const char* kind = b->inner->vtable->cred_kind;
    const char* name = nullptr;
    if (std::strcmp(kind, SVN_AUTH_CRED_SIMPLE) == 0)
        name = static_cast<svn_auth_cred_simple_t*>(credentials)->username;
    else if (std::strcmp(kind, SVN_AUTH_CRED_USERNAME) == 0)
        name = static_cast<svn_auth_cred_username_t*>(credentials)->username;
    if (name && *name)
        b->session->NoteUser(name);
}

svn_error_t* NotingFirst(void** credentials, void** iterBaton, void* providerBaton,
                         apr_hash_t* parameters, const char* realm, apr_pool_t* pool) {
    auto* b = static_cast<NotingBaton*>(providerBaton);
    SVN_ERR(b->inner->vtable->first_credentials(credentials, iterBaton, b->inner->provider_baton,
                                                parameters, realm, pool));
    Note(b, *credentials);
    return SVN_NO_ERROR;
}

svn_error_t* NotingNext(void** credentials, void* iterBaton, void* providerBaton,
                        apr_hash_t* parameters, const char* realm, apr_pool_t* pool) {
    auto* b = static_cast<NotingBaton*>(providerBaton);
    SVN_ERR(b->inner->vtable->next_credentials(credentials, iterBaton, b->inner->provider_baton,
                                               parameters, realm, pool));
    Note(b, *credentials);
    return SVN_NO_ERROR;
}

svn_error_t* NotingSave(svn_boolean_t* saved, void* credentials, void* providerBaton,
                        apr_hash_t* parameters, const char* realm, apr_pool_t* pool) {
    auto* b = static_cast<NotingBaton*>(providerBaton);
    return b->inner->vtable->save_credentials(saved, credentials, b->inner->provider_baton,
                                              parameters, realm, pool);
}

svn_auth_provider_object_t* Noting(svn_auth_provider_object_t* inner, SvnSession* session,
                                   apr_pool_t* pool) {
    const char* kind = inner->vtable->cred_kind;
    if (std::strcmp(kind, SVN_AUTH_CRED_SIMPLE) != 0 &&
        std::strcmp(kind, SVN_AUTH_CRED_USERNAME) != 0)
        return inner;
    auto* vtable =
        static_cast<svn_auth_provider_t*>(apr_pcalloc(pool, sizeof(svn_auth_provider_t)));
    vtable->cred_kind = inner->vtable->cred_kind;
    vtable->first_credentials = NotingFirst;
    vtable->next_credentials = inner->vtable->next_credentials ? NotingNext : nullptr;
    vtable->save_credentials = inner->vtable->save_credentials ? NotingSave : nullptr;
    auto* baton = static_cast<NotingBaton*>(apr_pcalloc(pool, sizeof(NotingBaton)));
    baton->inner = inner;
    baton->session = session;
    auto* outer = static_cast<svn_auth_provider_object_t*>(
        apr_pcalloc(pool, sizeof(svn_auth_provider_object_t)));
    outer->vtable = vtable;
    outer->provider_baton = baton;
    return outer;
}

} // namespace

SvnSession::SvnSession() {
    apr_pool_create(&m_pool, GlobalPool());
}

SvnSession::~SvnSession() {
    apr_pool_destroy(m_pool);
}

svn_error_t* SvnSession::Open() {
    if (port::GetUserName(&m_login))
        m_login.clear(); // Subversion then falls back to its own default user
    m_user = m_login;
    std::string home;
    std::string configDir;
    if (!port::Env::Current()->GetHomeDirectory(&home) && !home.empty())
        configDir = port::path::Join(home, ".subversion");

    // The auth baton keeps these pointers: they live in the session's pool.
    const char* dir = configDir.empty() ? nullptr : apr_pstrdup(m_pool, configDir.c_str());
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
    // No user name is imposed: the credential cached for the vault's realm
    // names its own user, and the login name is the last resort.
    apr_array_header_t* providers = nullptr;
    SVN_ERR(svn_auth_get_platform_specific_client_providers(&providers, cfg, m_pool));
    svn_auth_provider_object_t* provider = nullptr;
    svn_auth_get_simple_provider2(&provider, nullptr, nullptr, m_pool);
    APR_ARRAY_PUSH(providers, svn_auth_provider_object_t*) = provider;
    auto* username = static_cast<UsernameBaton*>(apr_pcalloc(m_pool, sizeof(UsernameBaton)));
    username->configDir = dir;
    username->login = m_login.empty() ? nullptr : apr_pstrdup(m_pool, m_login.c_str());
    provider = static_cast<svn_auth_provider_object_t*>(
        apr_pcalloc(m_pool, sizeof(svn_auth_provider_object_t)));
    provider->vtable = &kUsernameProvider;
    provider->provider_baton = username;
    APR_ARRAY_PUSH(providers, svn_auth_provider_object_t*) = provider;
    svn_auth_get_ssl_server_trust_file_provider(&provider, m_pool);
    APR_ARRAY_PUSH(providers, svn_auth_provider_object_t*) = provider;
    svn_auth_get_ssl_client_cert_file_provider(&provider, m_pool);
    APR_ARRAY_PUSH(providers, svn_auth_provider_object_t*) = provider;
    svn_auth_get_ssl_client_cert_pw_file_provider2(&provider, nullptr, nullptr, m_pool);
    APR_ARRAY_PUSH(providers, svn_auth_provider_object_t*) = provider;
    for (int i = 0; i < providers->nelts; ++i)
        APR_ARRAY_IDX(providers, i, svn_auth_provider_object_t*) =
            Noting(APR_ARRAY_IDX(providers, i, svn_auth_provider_object_t*), this, m_pool);
    svn_auth_baton_t* auth = nullptr;
    svn_auth_open(&auth, providers, m_pool);
    svn_auth_set_parameter(auth, SVN_AUTH_PARAM_NON_INTERACTIVE, "");
    svn_auth_set_parameter(auth, SVN_AUTH_PARAM_NO_AUTH_CACHE, "");
    svn_auth_set_parameter(auth, SVN_AUTH_PARAM_DONT_STORE_PASSWORDS, "");
    if (dir)
        svn_auth_set_parameter(auth, SVN_AUTH_PARAM_CONFIG_DIR, dir);
    m_ctx->auth_baton = auth;
    m_ctx->notify_func2 = NotifyThunk;
    m_ctx->notify_baton2 = this;
    m_ctx->log_msg_func3 = LogMessageThunk;
    m_ctx->log_msg_baton3 = this;
    m_ctx->conflict_func2 = nullptr; // conflicts are postponed, never resolved for the user
    return SVN_NO_ERROR;
}

} // namespace gdm
