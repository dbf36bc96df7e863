/*
 * Gives a TCP client calls that wait up to a timeout, on top of a non-blocking socket. Connect
 * resolves the host and keeps the first address that answers; Send and ReadLine then use that
 * descriptor, trying the system call first and polling only when it would block. Bytes received
 * beyond one line stay in m_pending for the next ReadLine. Close drops both the descriptor and
 * those bytes.
 */
#include "port/socket.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace port {

namespace {

using Clock = std::chrono::steady_clock;

class ResolverErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "resolver"; }
    std::string message(int ev) const override { return ::gai_strerror(ev); }
};

std::error_code LastErrno() {
    return std::error_code(errno, std::generic_category());
}

// Waits until fd is ready for `events` or the deadline passes (ETIMEDOUT).
std::error_code WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Worked out again on each pass, so signals do not extend the wait. Rounding up turns 0.4
        // ms left into 1 instead of an early timeout.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::make_error_code(std::errc::timed_out);
        pollfd p{fd, events, 0};
        // poll takes an int, so a wait is capped at 2^30 ms, about 12 days; when a capped wait
        // ends, the loop checks the clock again.
        int n = ::poll(&p, 1, left.count() > 1 << 30 ? 1 << 30 : static_cast<int>(left.count()));
        // An error or hang-up also counts as ready; the caller's next socket call reports it.
        if (n > 0)
            return {};
        if (n < 0 && errno != EINTR)
            return LastErrno();
    }
}

// One connection attempt to one address, non-blocking with a deadline.
std::error_code ConnectOne(const addrinfo* ai, Clock::time_point deadline, int* out) {
    // Close-on-exec keeps the socket out of child processes.
    int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0)
        return LastErrno();
    std::error_code ec;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
        // An interrupted connect carries on in the background just like one in progress, so both
        // are waited for, not started again.
        if (errno != EINPROGRESS && errno != EINTR) {
            ec = LastErrno();
        } else if (!(ec = WaitFor(fd, POLLOUT, deadline))) {
            // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded or,
            // for example, was refused.
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                ec = LastErrno();
            else if (err != 0)
                ec = std::error_code(err, std::generic_category());
        }
    }
    if (ec) {
        ::close(fd);
        return ec;
    }
    *out = fd;
    return {};
}

} // namespace

// Error categories compare by address, so there must be just one object.
const std::error_category& ResolverCategory() {
    static const ResolverErrorCategory category;
    return category;
}

TcpConnection::~TcpConnection() {
    Close();
}

// The source is left with -1, so its destructor does not close the descriptor now owned here.
TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_pending(std::move(other.m_pending)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_pending = std::move(other.m_pending);
    }
    return *this;
}

std::error_code TcpConnection::Connect(const std::string& host, int port, Timeout timeout) {
    // Done before the port check, so even a rejected call leaves the object disconnected.
    Close();
    if (port < 1 || port > 65535)
        return std::make_error_code(std::errc::invalid_argument);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    // Here the real cause is in errno; other resolver codes are not errno values and need their
    // own category.
    if (rc == EAI_SYSTEM)
        return LastErrno();
    if (rc != 0)
        return std::error_code(rc, ResolverCategory());
    // Returned only for an empty list; otherwise the last address's error replaces it.
    std::error_code ec = std::make_error_code(std::errc::host_unreachable);
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        int fd = -1;
        // The timeout starts anew for each address, so three silent ones can take three times as
        // long.
        ec = ConnectOne(ai, Clock::now() + timeout, &fd);
        if (!ec) {
            m_fd = fd;
            break;
        }
    }
    ::freeaddrinfo(list);
    return ec;
}

std::error_code TcpConnection::Send(std::string_view data, Timeout timeout) {
    if (m_fd < 0)
        return std::make_error_code(std::errc::not_connected);
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that
        // could end the process.
        ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Each wait gets the full timeout, so it limits a stall and not the whole transfer.
            // ReadLine instead has one deadline for the line.
            if (std::error_code ec = WaitFor(m_fd, POLLOUT, Clock::now() + timeout))
                return ec;
        } else if (n < 0 && errno != EINTR) {
            return LastErrno();
        }
    }
    return {};
}

std::error_code TcpConnection::ReadLine(std::string* line, Timeout timeout, std::size_t maxLength) {
    if (m_fd < 0)
        return std::make_error_code(std::errc::not_connected);
    const auto deadline = Clock::now() + timeout;
    std::size_t searched = 0;
    for (;;) {
        std::size_t lf = m_pending.find('\n', searched);
        if (lf != std::string::npos) {
            // With "ab\r\ncd" pending, lf is 3 and end is 2: the line is "ab" and "cd" remains.
            std::size_t end = (lf > 0 && m_pending[lf - 1] == '\r') ? lf - 1 : lf;
            if (end > maxLength)
                return std::make_error_code(std::errc::message_size);
            line->assign(m_pending, 0, end);
            m_pending.erase(0, lf + 1);
            return {};
        }
        // Without its LF the line holds all of m_pending, maybe less a CR.
        if (m_pending.size() > maxLength + 1)
            return std::make_error_code(std::errc::message_size);
        // Everything so far has no LF, so the next search begins at the new bytes.
        searched = m_pending.size();
        char buf[4096];
        ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n > 0) {
            m_pending.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            // The peer has closed; an unfinished last line is not returned as a line.
            return std::make_error_code(std::errc::no_message_available);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (std::error_code ec = WaitFor(m_fd, POLLIN, deadline))
                return ec;
        } else if (errno != EINTR) {
            return LastErrno();
        }
    }
}

void TcpConnection::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // Leftover bytes must not become the first line of the next connection.
    m_pending.clear();
}

} // namespace port
