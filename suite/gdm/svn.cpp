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
#include <svn_pools.h>
#include <svn_ra_svn.h>
#include <svn_utf.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace gdm {

namespace {

// What the watchdog cut off last, reported with the next error text ("" =
// nothing). Written by the watchdog thread, read by the operation's.
std::mutex g_stallMutex;
std::string g_stall;

void NoteStall(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_stallMutex);
    g_stall = text;
}

std::string TakeStall() {
    std::lock_guard<std::mutex> lock(g_stallMutex);
    std::string text;
    text.swap(g_stall);
    return text;
}

std::string NoAnswer(int seconds) {
    return "The vault does not answer within " + std::to_string(seconds) + " seconds";
}

// Inodes of the sockets the process has open now.
std::set<ino_t> OpenSockets(std::vector<int>* fds = nullptr) {
    std::set<ino_t> found;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d)
        return found;
    while (struct dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == ::dirfd(d))
            continue;
        struct stat st;
        if (::fstat(static_cast<int>(fd), &st) == 0 && S_ISSOCK(st.st_mode)) {
            found.insert(st.st_ino);
            if (fds)
                fds->push_back(static_cast<int>(fd));
        }
    }
    ::closedir(d);
    return found;
}

} // namespace

// Watches the TCP connections a session opens. A connection whose last
// traffic was a request of ours that has gone unanswered for the vault's
// timeout is shut down, which ends the wait of whatever reads from it (the
// svn:// protocol gives no timeout of its own). A connection that merely
// sits idle after an answer is left alone.
class Watchdog {
public:
    explicit Watchdog(int seconds) : m_seconds(seconds), m_before(OpenSockets()) {
        m_thread = std::thread([this] { Run(); });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stop; }))
            Look();
    }

    void Look() {
        std::vector<int> fds;
        OpenSockets(&fds);
        const unsigned limit = static_cast<unsigned>(m_seconds) * 1000u;
        for (int fd : fds) {
            struct stat st;
            if (::fstat(fd, &st) != 0 || m_before.count(st.st_ino))
                continue;
            int type = 0, domain = 0;
            socklen_t len = sizeof type;
            if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
                continue;
            len = sizeof domain;
            if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 ||
                (domain != AF_INET && domain != AF_INET6))
                continue;
            struct tcp_info info {};
            len = sizeof info;
            if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
                info.tcpi_state != TCP_ESTABLISHED)
                continue;
            // Waiting: nothing came back since we last sent, for too long.
            if (info.tcpi_last_data_recv >= info.tcpi_last_data_sent &&
                info.tcpi_last_data_sent >= limit) {
                // Noted first: the operation's thread reports the error as
                // soon as the connection is cut.
                NoteStall(NoAnswer(m_seconds));
                ::shutdown(fd, SHUT_RDWR);
            }
        }
    }

    const int m_seconds;
    const std::set<ino_t> m_before;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

apr_pool_t* GlobalPool() {
    static apr_pool_t* pool = [] {
        apr_initialize();
        // An allocator that hands memory back once more than a few MB of
        // it lie unused: a pool cleared per file keeps what it needs, and
        // what an operation's peak took is not held for the whole process.
        apr_pool_t* p = nullptr;
        apr_pool_create(&p, nullptr);
        apr_allocator_max_free_set(apr_pool_allocator_get(p), SVN_ALLOCATOR_RECOMMENDED_MAX_FREE);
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
    std::string out = TakeStall(), last;
    // An http(s) vault's own timeout says it in its words.
    if (out.empty() && HasError(err, SVN_ERR_RA_DAV_CONN_TIMEOUT))
        out = NoAnswer(VaultTimeoutSeconds());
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

// ---- svn+ssh: gdm's own ssh tunnel

// One ssh child: its pipes and its process.
struct Tunnel {
    pid_t pid = -1;
    int to = -1, from = -1; // the child's standard input and output
    int seconds = 30;
};

// Waits until the child's pipe `fd` is ready for `events`, at most the
// tunnel's time limit.
svn_error_t* WaitForTunnel(const Tunnel* t, int fd, short events) {
    pollfd p{fd, events, 0};
    int rc;
    do
        rc = ::poll(&p, 1, t->seconds * 1000);
    while (rc < 0 && errno == EINTR);
    if (rc == 0)
        return svn_error_create(SVN_ERR_RA_SVN_CONNECTION_CLOSED, nullptr,
                                NoAnswer(t->seconds).c_str());
    return SVN_NO_ERROR;
}

svn_error_t* TunnelRead(void* baton, char* buffer, apr_size_t* len) {
    auto* t = static_cast<Tunnel*>(baton);
    SVN_ERR(WaitForTunnel(t, t->from, POLLIN));
    ssize_t n;
    do
        n = ::read(t->from, buffer, *len);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return svn_error_wrap_apr(errno, "Cannot read from the ssh tunnel");
    *len = static_cast<apr_size_t>(n);
    return SVN_NO_ERROR;
}

svn_error_t* TunnelReadFull(void* baton, char* buffer, apr_size_t* len) {
    apr_size_t got = 0;
    while (got < *len) {
        apr_size_t n = *len - got;
        SVN_ERR(TunnelRead(baton, buffer + got, &n));
        if (n == 0)
            break;
        got += n;
    }
    *len = got;
    return SVN_NO_ERROR;
}

svn_error_t* TunnelWrite(void* baton, const char* data, apr_size_t* len) {
    auto* t = static_cast<Tunnel*>(baton);
    apr_size_t done = 0;
    while (done < *len) {
        SVN_ERR(WaitForTunnel(t, t->to, POLLOUT));
        ssize_t n = ::write(t->to, data + done, *len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return svn_error_wrap_apr(errno, "Cannot write to the ssh tunnel");
        done += static_cast<apr_size_t>(n);
    }
    return SVN_NO_ERROR;
}

svn_error_t* TunnelDataAvailable(void* baton, svn_boolean_t* available) {
    auto* t = static_cast<Tunnel*>(baton);
    pollfd p{t->from, POLLIN, 0};
    *available = ::poll(&p, 1, 0) == 1;
    return SVN_NO_ERROR;
}

void CloseTunnel(void* closeBaton, void*) {
    auto* t = static_cast<Tunnel*>(closeBaton);
    if (t->to >= 0)
        ::close(t->to);
    if (t->from >= 0)
        ::close(t->from);
    t->to = t->from = -1;
    if (t->pid > 0) {
        int status = 0;
        // ssh ends when its input closes; one that does not is ended.
        for (int i = 0; i < 50 && ::waitpid(t->pid, &status, WNOHANG) == 0; ++i) {
            if (i == 10)
                ::kill(t->pid, SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (::waitpid(t->pid, &status, WNOHANG) == 0) {
            ::kill(t->pid, SIGKILL);
            ::waitpid(t->pid, &status, 0);
        }
        t->pid = -1;
    }
}

apr_status_t CleanupTunnel(void* data) {
    CloseTunnel(data, nullptr);
    return APR_SUCCESS;
}

svn_boolean_t HandlesTunnel(void*, const char* name) {
    return std::strcmp(name, "ssh") == 0;
}

// ssh as the user's Subversion would run it ($SVN_SSH, else ssh), but never
// interactive and with a connect timeout: a vault that asks for a password
// or does not answer fails instead of waiting.
svn_error_t* OpenTunnel(svn_stream_t** request, svn_stream_t** response,
                        svn_ra_close_tunnel_func_t* closeFunc, void** closeBaton, void*,
                        const char*, const char* user, const char* hostname, int port,
                        svn_cancel_func_t, void*, apr_pool_t* pool) {
    const int seconds = VaultTimeoutSeconds();
    std::vector<std::string> argv;
    std::string command;
    if (!port::GetEnv("SVN_SSH", &command))
        command = "ssh";
    std::istringstream words(command);
    for (std::string w; words >> w;)
        argv.push_back(w);
    if (argv.empty())
        argv.push_back("ssh");
    argv.insert(argv.end(),
                {"-q", "-o", "BatchMode=yes", "-o", "ConnectTimeout=" + std::to_string(seconds),
                 "-o", "ControlMaster=no"});
    if (port > 0 && port != SVN_RA_SVN_PORT)
        argv.insert(argv.end(), {"-p", std::to_string(port)});
    if (user && *user)
        argv.insert(argv.end(), {"-l", user});
    argv.insert(argv.end(), {"--", hostname, "svnserve", "-t"});

    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return svn_error_wrap_apr(errno, "Cannot make the ssh tunnel");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(in[0]);
        ::close(in[1]);
        return svn_error_wrap_apr(e, "Cannot make the ssh tunnel");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return svn_error_wrap_apr(rc, "Cannot run %s", args[0]);
    }
    auto* t = static_cast<Tunnel*>(apr_pcalloc(pool, sizeof(Tunnel)));
    t->pid = pid;
    t->to = in[1];
    t->from = out[0];
    t->seconds = seconds;
    apr_pool_cleanup_register(pool, t, CleanupTunnel, apr_pool_cleanup_null);
    *request = svn_stream_create(t, pool);
    svn_stream_set_write(*request, TunnelWrite);
    *response = svn_stream_create(t, pool);
    svn_stream_set_read2(*response, TunnelRead, TunnelReadFull);
    svn_stream_set_data_available(*response, TunnelDataAvailable);
    *closeFunc = CloseTunnel;
    *closeBaton = t;
    return SVN_NO_ERROR;
}

} // namespace

SvnSession::SvnSession() {
    apr_pool_create(&m_pool, GlobalPool());
}

SvnSession::~SvnSession() {
    apr_pool_destroy(m_pool);
    m_watchdog.reset();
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
    m_ctx->check_tunnel_func = HandlesTunnel;
    m_ctx->open_tunnel_func = OpenTunnel;
    m_ctx->tunnel_baton = this;
    TakeStall(); // what an earlier session cut off is no news now
    m_watchdog = std::make_unique<Watchdog>(VaultTimeoutSeconds());
    return SVN_NO_ERROR;
}

} // namespace gdm
