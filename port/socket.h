// TCP connections for line-based protocols, with a bounded wait on every
// step: connecting, each send and each line read. Nothing here waits without
// limit except the host-name look-up, which is bounded by the resolver's own
// settings.
//
// Errors are values as in port/os.h: generic-category errno codes, plus the
// resolver category for a host name that cannot be looked up. The codes a
// caller can tell apart:
//   ETIMEDOUT     the wait ran out (connect, send or read)
//   ENODATA       the peer closed the connection before a whole line came
//   EMSGSIZE      a line longer than the reader's limit
//   EINVAL        a port outside 1..65535
//   ENOTCONN      no connection is open
//   ECONNREFUSED, ECONNRESET, EPIPE ...  as the system reports them
#pragma once

#include "port/portapi.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace port {

// Errors of the host-name look-up (getaddrinfo's EAI_ values; message from
// gai_strerror).
PORT_API const std::error_category& ResolverCategory();

class PORT_API TcpConnection {
public:
    using Timeout = std::chrono::milliseconds;

    TcpConnection() = default;
    ~TcpConnection(); // closes
    TcpConnection(TcpConnection&& other) noexcept;
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Looks up host (a name, a dotted IPv4 address or an IPv6 address) and
    // tries every address the look-up gives, IPv4 and IPv6, in its order,
    // until one connects; each attempt waits at most `timeout`. The error of
    // the last attempt is returned when none connects. An open connection is
    // closed first.
    [[nodiscard]] std::error_code Connect(const std::string& host, int port, Timeout timeout);

    // Sends all of data; waits at most `timeout` for room each time the
    // system's buffer is full. Never raises SIGPIPE.
    [[nodiscard]] std::error_code Send(std::string_view data, Timeout timeout);

    // Reads one line ending in LF; *line gets it without the LF and without
    // a CR just before it. The whole line must come within `timeout` and
    // hold at most maxLength characters.
    [[nodiscard]] std::error_code ReadLine(std::string* line, Timeout timeout,
                                           std::size_t maxLength = 65536);

    // Closes the connection (nothing happens when none is open).
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::string m_pending; // received, not yet returned by ReadLine
};

} // namespace port
