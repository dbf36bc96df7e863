// A Subversion client session for one gdm operation: a memory pool, a client
// context with the user's configuration, non-interactive authentication as
// the user the user's Subversion knows for the vault (see user()), and the
// notifications routed to a callback.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <apr_pools.h>
#include <svn_client.h>
#include <svn_error.h>

namespace gdm {

// The process-wide pool; libsvn is set up on first use (never torn down).
apr_pool_t* GlobalPool();

// Subversion's own text of an error chain, one "svn: E000000: ..." line per
// error (as the svn program prints them), after a line saying so when the
// session's watchdog cut a vault off that stopped answering. Clears the
// error.
std::string ErrorText(svn_error_t* err);
// True when some error of the chain has this code.
bool HasError(const svn_error_t* err, apr_status_t code);

class Watchdog;

// Every wait of a session on a vault is bounded by VaultTimeoutSeconds():
// an http(s) vault through Subversion's own timeout; an svn+ssh:// vault
// through gdm's own ssh tunnel (never interactive: BatchMode=yes and a
// connect timeout; a tunnel that gives no answer within the time is cut);
// an svn:// (or any TCP) connection the session opened through a watchdog
// that cuts it when the vault has left a request unanswered for that long;
// a file:// vault through WaitForLocalVault before the session writes to it.
class SvnSession {
public:
    SvnSession();
    ~SvnSession();
    SvnSession(const SvnSession&) = delete;
    SvnSession& operator=(const SvnSession&) = delete;

    // Reads the configuration and sets up authentication; the error is
    // Subversion's (or null).
    svn_error_t* Open();

    apr_pool_t* pool() const { return m_pool; }
    svn_client_ctx_t* ctx() const { return m_ctx; }
    // The Subversion user: the user name of the last credential handed to
    // a vault (the one cached for its realm, else the login name); the
    // login name until a vault has asked.
    const std::string& user() const { return m_user; }
    void NoteUser(const std::string& user) { m_user = user; }

    // Receives every notification of the client calls.
    std::function<void(const svn_wc_notify_t*)> onNotify;
    // The log message of the next commit made through the working copy.
    std::string logMessage;

private:
    std::unique_ptr<Watchdog> m_watchdog;
    apr_pool_t* m_pool = nullptr;
    svn_client_ctx_t* m_ctx = nullptr;
    std::string m_user, m_login;
};

} // namespace gdm
