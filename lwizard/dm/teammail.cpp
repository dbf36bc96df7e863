#include "lwizard/dm/teammail.h"

#include "port/clock.h"
#include "port/os.h"
#include "port/socket.h"
#include "port/ui/msgbox.h"

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Timeout = port::TcpConnection::Timeout;

constexpr const char* kNotSent = "Mail will not be sent.\n";
constexpr std::size_t kMaxReply = 65536; // characters of one reply, all its lines

void ErrorBox(const std::string& text) {
    AfxMessageBox(text.c_str(), MB_OK | MB_ICONSTOP);
}

// The text as a box shows it: control characters written as escapes.
std::string Shown(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// An address goes between angle brackets on a command line of its own: a
// line break, another control character or a bracket would let it end that
// command early and start another.
bool IsSendableAddress(std::string_view address) {
    for (unsigned char c : address)
        if (c < 0x20 || c == 0x7f || c == '<' || c == '>')
            return false;
    return true;
}

// Leading decimal digits after optional blanks; none gives 0, and so does a
// number too large for a port.
int ParsePort(const std::string& value) {
    std::size_t i = value.find_first_not_of(" \t");
    long port = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        port = port * 10 + (value[i] - '0');
        if (port > 65535)
            return 0;
    }
    return static_cast<int>(port);
}

// $GDM_MAIL_TIMEOUT in seconds ("2", "0.5"; read without the locale), else
// 30 seconds; anything else than a positive number up to a day is ignored.
Timeout MailTimeout() {
    const Timeout fallback = std::chrono::seconds(30);
    std::string value;
    if (!port::GetEnv("GDM_MAIL_TIMEOUT", &value))
        return fallback;
    // Seconds, then optional decimals; digits past the third decimal count
    // for nothing.
    long long whole = 0, ms = 0;
    int decimals = -1; // -1 before the point
    bool digits = false;
    for (char c : value) {
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9')
            return fallback;
        digits = true;
        if (decimals < 0) {
            whole = whole * 10 + (c - '0');
            if (whole > 86400)
                return fallback;
        } else if (decimals < 3) {
            ms += (c - '0') * (decimals == 0 ? 100 : decimals == 1 ? 10 : 1);
            ++decimals;
        }
    }
    ms += whole * 1000;
    if (!digits || ms <= 0)
        return fallback;
    return Timeout(ms);
}

// A first line "Name: value" with a field name of printable characters.
bool IsHeaderField(std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    for (unsigned char c : line.substr(0, colon))
        if (c <= 32 || c >= 127)
            return false;
    return true;
}

// The message as lines without line ends: the text's first line (when it is
// a header field), From, To, Date and Message-ID, an empty line, and the
// rest of the text. A bare CR, which mail may not carry, becomes a blank.
std::vector<std::string> ComposeMessage(const std::string& text, const std::string& login,
                                        const std::vector<std::string>& to,
                                        const std::string& idHost) {
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t lf = text.find('\n', pos);
        std::size_t end = lf == std::string::npos ? text.size() : lf;
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        for (char& c : line)
            if (c == '\r')
                c = ' ';
        lines.push_back(std::move(line));
        pos = lf == std::string::npos ? text.size() : lf + 1;
    }
    std::vector<std::string> message;
    std::size_t bodyStart = 0;
    if (!lines.empty() && IsHeaderField(lines[0])) {
        message.push_back(lines[0]);
        bodyStart = 1;
    }
    message.push_back("From: " + login);
    std::string field = "To: ";
    for (std::size_t i = 0; i < to.size(); ++i) {
        // 78 characters a line at most, the comma that may follow included.
        if (i > 0 && field.size() + 2 + to[i].size() + 1 > 78) {
            message.push_back(field + ",");
            field = " ";
        } else if (i > 0) {
            field += ", ";
        }
        field += to[i];
    }
    message.push_back(field);
    const std::int64_t now = port::GetWallClockSeconds();
    message.push_back("Date: " + port::FormatMailDate(now));
    static unsigned serial = 0;
    message.push_back("Message-ID: <" + std::to_string(now) + "." +
                      std::to_string(port::GetCurrentProcessId()) + "." + std::to_string(++serial) +
                      ".lwizard@" + idHost + ">");
    message.emplace_back();
    message.insert(message.end(), lines.begin() + static_cast<std::ptrdiff_t>(bodyStart),
                   lines.end());
    return message;
}

// What the DATA section carries: CRLF line ends, a line that begins with "."
// gets another in front (the server takes it away again), and the lone "."
// that ends the message.
std::string DataSection(const std::vector<std::string>& message) {
    std::string data;
    for (const std::string& line : message) {
        if (!line.empty() && line[0] == '.')
            data += '.';
        data += line;
        data += "\r\n";
    }
    data += ".\r\n";
    return data;
}

// One SMTP dialogue, each command answered before the next is sent.
class Dialogue {
public:
    enum class Outcome { Ok, Refused, Timeout, Closed, Garbled, Broken };

    Dialogue(port::TcpConnection& connection, Timeout timeout)
        : m_connection(connection), m_timeout(timeout) {}

    // Reads one reply (all its lines) and checks its code.
    Outcome Expect(std::initializer_list<int> accepted) {
        m_reply.clear();
        m_size = 0;
        const auto deadline = std::chrono::steady_clock::now() + m_timeout;
        int code = 0;
        for (bool more = true; more;) {
            auto left =
                std::chrono::duration_cast<Timeout>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return Outcome::Timeout;
            std::string line;
            std::error_code ec = m_connection.ReadLine(&line, left, kMaxReply);
            if (ec == std::errc::timed_out)
                return Outcome::Timeout;
            if (ec == std::errc::no_message_available)
                return Outcome::Closed;
            if (ec == std::errc::message_size)
                return Outcome::Garbled;
            if (ec)
                return Outcome::Broken;
            m_size += line.size();
            m_reply.push_back(line);
            if (m_size > kMaxReply || !ReplyLine(line, &code, &more))
                return Outcome::Garbled;
        }
        for (int a : accepted)
            if (code == a)
                return Outcome::Ok;
        return Outcome::Refused;
    }

    // Sends a command line and reads its reply.
    Outcome Command(const std::string& line, std::initializer_list<int> accepted) {
        if (Outcome o = Send(line + "\r\n"); o != Outcome::Ok)
            return o;
        return Expect(accepted);
    }

    Outcome Send(std::string_view data) {
        std::error_code ec = m_connection.Send(data, m_timeout);
        if (ec == std::errc::timed_out)
            return Outcome::Timeout;
        return ec ? Outcome::Broken : Outcome::Ok;
    }

    // The lines of the last reply as a box shows them.
    std::string ShownReply() const {
        std::string text;
        for (std::size_t i = 0; i < m_reply.size(); ++i)
            text += (i > 0 ? "\n" : "") + Shown(m_reply[i]);
        return text;
    }

private:
    // "250-text" (more lines follow), "250 text" or "250" (the last line);
    // every line of a reply carries the same code.
    static bool ReplyLine(const std::string& line, int* code, bool* more) {
        if (line.size() < 3 || line[0] < '2' || line[0] > '5' || line[1] < '0' || line[1] > '9' ||
            line[2] < '0' || line[2] > '9')
            return false;
        if (line.size() > 3 && line[3] != ' ' && line[3] != '-')
            return false;
        int c = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        if (*code != 0 && c != *code)
            return false;
        *code = c;
        *more = line.size() > 3 && line[3] == '-';
        return true;
    }

    port::TcpConnection& m_connection;
    Timeout m_timeout;
    std::vector<std::string> m_reply;
    std::size_t m_size = 0;
};

void Deliver(const std::string& text, CStringList* recipients) {
    std::string login;
    if (port::GetUserName(&login) || login.empty())
        login = "Unknown user";
    std::string localHost;
    const bool haveLocalHost = !port::GetHostName(&localHost) && !localHost.empty();

    std::vector<std::string> to;
    if (recipients)
        for (POSITION pos = recipients->GetHeadPosition(); pos;)
            to.push_back(recipients->GetNext(pos).str());
    to.push_back(login);
    for (const std::string& address : to) {
        if (!IsSendableAddress(address)) {
            ErrorBox("The mail address \"" + Shown(address) +
                     "\" holds a line break, a control character or an angle bracket. " + kNotSent);
            return;
        }
    }

    std::string mailHost;
    if (!port::GetEnv("GDM_MAIL_HOSTNAME", &mailHost)) {
        if (!haveLocalHost)
            return; // no host to send to; the user is not told
        mailHost = localHost;
    }
    std::string portText = "25";
    (void)port::GetEnv("GDM_MAIL_PORTNUM", &portText); // unset or empty: the default stays
    const int portNumber = ParsePort(portText);
    const Timeout timeout = MailTimeout();

    port::TcpConnection connection;
    if (portNumber == 0 || connection.Connect(mailHost, portNumber, timeout)) {
        ErrorBox("Socket creation failed. Mail will not be sent.\n");
        return;
    }

    const std::string heloName = haveLocalHost ? localHost : "Unknown host";
    const std::string idHost =
        haveLocalHost && IsSendableAddress(localHost) && localHost.find(' ') == std::string::npos
            ? localHost
            : "localhost";
    Dialogue smtp(connection, timeout);
    using O = Dialogue::Outcome;
    O outcome = smtp.Expect({220});
    const std::string* refusedRecipient = nullptr;
    if (outcome == O::Ok)
        outcome = smtp.Command("HELO " + heloName, {250});
    if (outcome == O::Ok)
        outcome = smtp.Command("MAIL FROM:<" + login + ">", {250});
    for (const std::string& address : to) {
        if (outcome != O::Ok)
            break;
        outcome = smtp.Command("RCPT TO:<" + address + ">", {250, 251});
        if (outcome == O::Refused)
            refusedRecipient = &address;
    }
    if (outcome == O::Ok)
        outcome = smtp.Command("DATA", {354});
    if (outcome == O::Ok)
        outcome = smtp.Send(DataSection(ComposeMessage(text, login, to, idHost)));
    if (outcome == O::Ok)
        outcome = smtp.Expect({250});

    const std::string reply = smtp.ShownReply();
    if (outcome == O::Ok || outcome == O::Refused) {
        // The server still talks: say goodbye. Once the message is accepted
        // it is on its way, so the answer to QUIT no longer matters.
        (void)smtp.Command("QUIT", {221});
    }
    connection.Close();

    const std::string server = "The mail server " + Shown(mailHost);
    switch (outcome) {
    case O::Ok:
        break;
    case O::Refused:
        if (refusedRecipient)
            ErrorBox("The mail server refused the recipient " + *refusedRecipient + ":\n" + reply +
                     "\n" + kNotSent);
        else
            ErrorBox("The mail server refused the mail:\n" + reply + "\n" + kNotSent);
        break;
    case O::Timeout:
        ErrorBox(server + " did not answer in time. " + kNotSent);
        break;
    case O::Closed:
        ErrorBox(server + " closed the connection. " + kNotSent);
        break;
    case O::Garbled:
        ErrorBox(server + " did not answer in SMTP:\n" + reply + "\n" + kNotSent);
        break;
    case O::Broken:
        ErrorBox("File exception while creating socket file.");
        break;
    }
}

} // namespace

void SendTeamMail(CString text, CStringList* recipients) {
    try {
        Deliver(text.str(), recipients);
    } catch (const std::bad_alloc&) {
        ErrorBox("Memory exception while creating socket file.");
    } catch (const std::length_error&) {
        ErrorBox("Memory exception while creating socket file.");
    }
}
