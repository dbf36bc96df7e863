/*
 * Tests port::TcpConnection against real sockets on the loopback interface. A test starts a Peer,
 * which listens on a port the system picks and plays the server from its own thread, then connects
 * to that port and checks the lines and error codes that come back. Peer's destructor joins its
 * thread, so a peer is declared before the connection that talks to it: the connection then closes
 * first, and a server still blocked in recv gets to its end.
 */
#include "port/socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A loopback listener whose one accepted connection is handed to `serve`
// on a thread of its own.
class Peer {
public:
    Peer(const char* address, std::function<void(int fd)> serve) {
        bool v6 = std::string(address).find(':') != std::string::npos;
        m_listen = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        // The zeroed structure leaves the port at 0, so bind picks a free one and getsockname then
        // tells which.
        sockaddr_storage ss{};
        socklen_t len;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
            a->sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, address, &a->sin6_addr);
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&ss);
            a->sin_family = AF_INET;
            ::inet_pton(AF_INET, address, &a->sin_addr);
            len = sizeof *a;
        }
        // A failed set-up leaves Port() at 0 and starts no thread, which is how a test can tell it
        // from a usable peer.
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
            ::listen(m_listen, 4) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
            return;
        m_port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                          : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
        m_thread = std::thread([this, serve] {
            int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd >= 0) {
                serve(fd);
                ::close(fd);
            }
        });
    }
    ~Peer() {
        ::shutdown(m_listen, SHUT_RDWR); // ends an accept still waiting
        // The listener is closed only after the join, so the thread never calls accept on a
        // descriptor number that has been closed.
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }
    int Port() const { return m_port; }

private:
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

void Say(int fd, const std::string& s) {
    ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
}

TEST(TcpConnection, ReadsLinesAcrossPiecesUntilThePeerCloses) {
    std::string heard;
    Peer peer("127.0.0.1", [&](int fd) {
        // The pieces break inside a word and between CR and LF, so ReadLine has to keep a partial
        // line from one receive to the next.
        Say(fd, "220 first\r\n250-sec");
        std::this_thread::sleep_for(50ms);
        Say(fd, "ond\r");
        std::this_thread::sleep_for(50ms);
        Say(fd, "\nbare lf\n\r\nno end");
        char buf[64];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        heard.assign(buf, n > 0 ? n : 0);
    });
    ASSERT_NE(peer.Port(), 0);
    port::TcpConnection c;
    ASSERT_FALSE(c.Connect("127.0.0.1", peer.Port(), 5s));
    ASSERT_FALSE(c.Send("QUIT\r\n", 5s));
    std::string line;
    for (const char* want : {"220 first", "250-second", "bare lf", ""}) {
        ASSERT_FALSE(c.ReadLine(&line, 5s));
        EXPECT_EQ(line, want);
    }
    // The peer has closed after "no end", which has no LF: such a rest is reported as an error,
    // not returned as a line.
    EXPECT_EQ(c.ReadLine(&line, 5s), std::errc::no_message_available);
    // The thread fills heard before it closes the socket, and the read above has just met that
    // close.
    EXPECT_EQ(heard, "QUIT\r\n");
}

TEST(TcpConnection, WaitsAreBounded) {
    Peer silent("127.0.0.1", [](int fd) {
        char buf[16];
        ::recv(fd, buf, sizeof buf, 0); // until the client closes
    });
    port::TcpConnection c;
    ASSERT_FALSE(c.Connect("127.0.0.1", silent.Port(), 5s));
    std::string line;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.ReadLine(&line, 200ms), std::errc::timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    c.Close();
    EXPECT_EQ(c.ReadLine(&line, 200ms), std::errc::not_connected);
}

TEST(TcpConnection, LineLongerThanTheLimitIsAnError) {
    // 100 characters against a limit of 99: one too many.
    Peer peer("127.0.0.1", [](int fd) { Say(fd, std::string(100, 'x') + "\r\n"); });
    port::TcpConnection c;
    ASSERT_FALSE(c.Connect("127.0.0.1", peer.Port(), 5s));
    std::string line;
    EXPECT_EQ(c.ReadLine(&line, 5s, 99), std::errc::message_size);
}

TEST(TcpConnection, ConnectsOverIPv6AndReportsWhatCannotConnect) {
    Peer peer("::1", [](int fd) { Say(fd, "hello\n"); });
    if (peer.Port() == 0)
        GTEST_SKIP() << "no IPv6 loopback";
    port::TcpConnection c;
    ASSERT_FALSE(c.Connect("::1", peer.Port(), 5s));
    std::string line;
    EXPECT_FALSE(c.ReadLine(&line, 5s));
    EXPECT_EQ(line, "hello");

    // Nobody listens on the port the peer used any more once it is gone.
    int unused;
    {
        Peer gone("127.0.0.1", [](int) {});
        unused = gone.Port();
        port::TcpConnection once;
        ASSERT_FALSE(once.Connect("127.0.0.1", unused, 5s));
    }
    // c is still open from the IPv6 part; Connect closes it first, so the failed attempt leaves it
    // closed.
    EXPECT_EQ(c.Connect("127.0.0.1", unused, 5s), std::errc::connection_refused);
    EXPECT_FALSE(c.IsOpen());
    EXPECT_EQ(c.Connect("127.0.0.1", 0, 5s), std::errc::invalid_argument);
    EXPECT_EQ(c.Connect("127.0.0.1", 65536, 5s), std::errc::invalid_argument);
}

} // namespace
