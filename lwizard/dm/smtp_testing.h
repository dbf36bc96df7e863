// Test fixture: a real SMTP server (tests/smtpd.py, Debian's aiosmtpd) on a
// free loopback port, started for one test and stopped with it, and the
// messages it delivered, read back from its maildir.
//
//   lwz::testing::SmtpServer server(tmp / "smtp");        // delivers
//   lwz::testing::SmtpServer refusing(dir, {.refuse = {"bad@x"}});
//   lwz::testing::SmtpServer mute(dir, {.silent = true});   // never answers
//   setenv GDM_MAIL_HOSTNAME=server.Host(), GDM_MAIL_PORTNUM=server.Port()
//   ... server.Messages(), server.Log()
//
// Header only; needs LWZ_SOURCE_DIR (set by CTest) to find the script.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace lwz::testing {

// One delivered message: its header fields (unfolded, in order) and body.
struct MailMessage {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;

    // The value of the first field called name (names ignore case).
    std::optional<std::string> Field(const std::string& name) const {
        for (const auto& [n, v] : fields)
            if (std::equal(n.begin(), n.end(), name.begin(), name.end(), [](char a, char b) {
                    return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
                }))
                return v;
        return std::nullopt;
    }

    // Splits a message as stored (LF or CRLF line ends) at the first empty line.
    static MailMessage Parse(const std::string& raw) {
        MailMessage m;
        std::size_t pos = 0;
        while (pos < raw.size()) {
            std::size_t lf = raw.find('\n', pos);
            std::size_t next = lf == std::string::npos ? raw.size() : lf + 1;
            std::string line = raw.substr(pos, (lf == std::string::npos ? raw.size() : lf) - pos);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            pos = next;
            if (line.empty())
                break;
            if ((line[0] == ' ' || line[0] == '\t') && !m.fields.empty()) {
                m.fields.back().second += line; // unfold
                continue;
            }
            std::size_t colon = line.find(':');
            std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
            std::size_t start = value.find_first_not_of(" \t");
            value.erase(0, start == std::string::npos ? value.size() : start);
            m.fields.emplace_back(line.substr(0, colon), value);
        }
        m.body = raw.substr(std::min(pos, raw.size()));
        return m;
    }
};

// How the server behaves: SmtpServerOptions().Refuse("bob@x").
struct SmtpServerOptions {
    std::vector<std::string> refuse; // recipients answered with a two-line 550
    std::string refuseData;          // reply to the message instead of delivering it
    bool silent = false;             // accepts connections and never answers
    std::string host = "127.0.0.1";  // address to listen on ("::1" for IPv6)
    bool noEhlo = false;             // EHLO is answered with 502: HELO only
    bool no8BitMime = false;         // EHLO does not offer 8BITMIME
    bool smtpUtf8 = false;           // EHLO offers SMTPUTF8

    SmtpServerOptions& NoEhlo() {
        noEhlo = true;
        return *this;
    }
    SmtpServerOptions& No8BitMime() {
        no8BitMime = true;
        return *this;
    }
    SmtpServerOptions& SmtpUtf8() {
        smtpUtf8 = true;
        return *this;
    }

    SmtpServerOptions& Refuse(std::string address) {
        refuse.push_back(std::move(address));
        return *this;
    }
    SmtpServerOptions& RefuseData(std::string reply) {
        refuseData = std::move(reply);
        return *this;
    }
    SmtpServerOptions& Silent() {
        silent = true;
        return *this;
    }
    SmtpServerOptions& Host(std::string address) {
        host = std::move(address);
        return *this;
    }
};

class SmtpServer {
public:
    using Options = SmtpServerOptions;

    // Starts the server with its files under dir (created); fails the
    // current test when it does not come up within 20 seconds.
    explicit SmtpServer(std::filesystem::path dir, Options options = {})
        : m_dir(std::move(dir)), m_host(options.host) {
        std::filesystem::create_directories(m_dir);
        const char* src = std::getenv("LWZ_SOURCE_DIR");
        if (!src) {
            ADD_FAILURE() << "LWZ_SOURCE_DIR is set by CTest";
            return;
        }
        std::vector<std::string> args = {"/usr/bin/python3", std::string(src) + "/tests/smtpd.py",
                                         "--ready",          (m_dir / "ready").string(),
                                         "--host",           options.host};
        if (options.silent) {
            args.push_back("--silent");
        } else {
            args.insert(args.end(), {"--maildir", (m_dir / "maildir").string(), "--log",
                                     (m_dir / "log").string()});
        }
        for (const std::string& a : options.refuse)
            args.insert(args.end(), {"--refuse", a});
        if (!options.refuseData.empty())
            args.insert(args.end(), {"--refuse-data", options.refuseData});
        if (options.noEhlo)
            args.push_back("--no-ehlo");
        if (options.no8BitMime)
            args.push_back("--no-8bitmime");
        if (options.smtpUtf8)
            args.push_back("--smtputf8");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
            ADD_FAILURE() << "cannot start " << args[1];
            return;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            std::ifstream ready(m_dir / "ready");
            if (ready >> m_port)
                return;
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                ADD_FAILURE() << "the SMTP server ended before it was ready";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the SMTP server did not come up";
    }
    ~SmtpServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    const std::string& Host() const { return m_host; }
    int Port() const { return m_port; }
    std::string PortText() const { return std::to_string(m_port); }

    // Every delivered message, raw, in the order of their file names.
    std::vector<std::string> RawMessages() const {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const char* sub : {"new", "cur"})
            for (const auto& e : std::filesystem::directory_iterator(m_dir / "maildir" / sub, ec))
                files.push_back(e.path());
        // In the order of delivery: the maildir's names begin with the time
        // in seconds and carry the server's delivery count after "Q"; the
        // microseconds between them are not padded, so the names themselves
        // do not sort by time.
        auto order = [](const std::filesystem::path& p) {
            const std::string n = p.filename().string();
            const std::size_t q = n.find('Q');
            return std::make_pair(std::atoll(n.c_str()),
                                  q == std::string::npos ? 0LL : std::atoll(n.c_str() + q + 1));
        };
        std::sort(files.begin(), files.end(),
                  [&](const auto& a, const auto& b) { return order(a) < order(b); });
        std::vector<std::string> out;
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return out;
    }
    std::vector<MailMessage> Messages() const {
        std::vector<MailMessage> out;
        for (const std::string& raw : RawMessages())
            out.push_back(MailMessage::Parse(raw));
        return out;
    }
    // The commands the server got, one line each ("HELO name", "EHLO name",
    // "MAIL a [PARAMETER...]", "RCPT a", "REFUSED a", "DATA", "DATA REFUSED").
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::ifstream in(m_dir / "log");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // A loopback port nobody listens on (bound once, then released).
    static int UnusedPort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        ::close(fd);
        return port;
    }

private:
    std::filesystem::path m_dir;
    std::string m_host;
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace lwz::testing
