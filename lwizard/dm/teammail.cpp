#include "lwizard/dm/teammail.h"

#include "port/clock.h"
#include "port/os.h"
#include "port/socket.h"
#include "port/ui/msgbox.h"

#include <algorithm>
#include <cctype>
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

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

// The longest a line of the message may be, its CRLF aside (RFC 5322).
constexpr std::size_t kMaxLine = 998;
// Header lines are folded to this length where they can be.
constexpr std::size_t kFoldAt = 78;

std::string Base64(std::string_view bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

// `text` as RFC 2047 encoded words ("=?UTF-8?B?...?="), each at most 75
// characters and cut only between characters, for a header line each.
std::vector<std::string> EncodedWords(std::string_view text) {
    constexpr std::size_t kBytes = 45; // 60 Base64 characters
    std::vector<std::string> words;
    std::size_t pos = 0;
    do {
        std::size_t end = std::min(text.size(), pos + kBytes);
        // Never in the middle of a UTF-8 sequence.
        while (end < text.size() && end > pos + 1 &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        words.push_back("=?UTF-8?B?" + Base64(text.substr(pos, end - pos)) + "?=");
        pos = end;
    } while (pos < text.size());
    return words;
}

// A header field as lines: "Name: value" when the value is printable
// ASCII and short enough, else its value as encoded words, folded a word a
// line.
void AddField(std::vector<std::string>& message, const std::string& name,
              const std::string& value) {
    const bool bPrintable = std::none_of(value.begin(), value.end(),
                                         [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    if (IsAscii(value) && bPrintable && name.size() + 2 + value.size() <= kFoldAt) {
        message.push_back(name + ": " + value);
        return;
    }
    std::vector<std::string> words = EncodedWords(value);
    message.push_back(name + ": " + words[0]);
    for (std::size_t i = 1; i < words.size(); ++i)
        message.push_back(" " + words[i]);
}

// The lines as quoted-printable (RFC 2045): at most 76 characters a line,
// a longer line broken with "=" at its end.
std::vector<std::string> QuotedPrintable(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        std::string current;
        for (std::size_t i = 0; i < line.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(line[i]);
            const bool last = i + 1 == line.size();
            std::string token;
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last)) {
                token = static_cast<char>(c);
            } else {
                char buf[4];
                std::snprintf(buf, sizeof buf, "=%02X", c);
                token = buf;
            }
            if (current.size() + token.size() > 75) {
                out.push_back(current + "=");
                current.clear();
            }
            current += token;
        }
        out.push_back(current);
    }
    return out;
}

// What the mail server offers in its answer to EHLO.
struct Extensions {
    bool b8BitMime = false;
    bool bSmtpUtf8 = false;
};

// The message as lines without line ends: the text's first line (when it is
// a header field), From, To, Date, Message-ID and the MIME fields, an empty
// line, and the rest of the text in the transfer encoding the server takes.
// A bare CR, which mail may not carry, becomes a blank. *pb8Bit tells
// whether the body goes as 8-bit text (BODY=8BITMIME).
std::vector<std::string> ComposeMessage(const std::string& text, const std::string& from,
                                        const std::vector<std::string>& to,
                                        const std::string& idHost, const Extensions& ext,
                                        bool* pb8Bit) {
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
        const std::string& first = lines[0];
        const std::size_t colon = first.find(':');
        std::size_t valueStart = first.find_first_not_of(" \t", colon + 1);
        AddField(message, first.substr(0, colon),
                 valueStart == std::string::npos ? "" : first.substr(valueStart));
        bodyStart = 1;
    }
    // A name the server cannot take as it is goes as encoded words.
    if (IsSendableAddress(from) && (IsAscii(from) || ext.bSmtpUtf8))
        message.push_back("From: " + from);
    else
        AddField(message, "From", from);
    std::string field = "To: ";
    for (std::size_t i = 0; i < to.size(); ++i) {
        // 78 characters a line at most, the comma that may follow included.
        if (i > 0 && field.size() + 2 + to[i].size() + 1 > kFoldAt) {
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

    std::vector<std::string> body(lines.begin() + static_cast<std::ptrdiff_t>(bodyStart),
                                  lines.end());
    bool b8Bit = false, bLong = false;
    for (const std::string& line : body) {
        b8Bit = b8Bit || !IsAscii(line);
        bLong = bLong || line.size() > kMaxLine;
    }
    // 8-bit text where the server takes it; quoted-printable where it does
    // not, and wherever a line is too long for mail.
    const char* pszEncoding = "7bit";
    *pb8Bit = false;
    if (bLong || (b8Bit && !ext.b8BitMime)) {
        pszEncoding = "quoted-printable";
        body = QuotedPrintable(body);
    } else if (b8Bit) {
        pszEncoding = "8bit";
        *pb8Bit = true;
    }
    message.push_back("MIME-Version: 1.0");
    message.push_back("Content-Type: text/plain; charset=UTF-8");
    message.push_back(std::string("Content-Transfer-Encoding: ") + pszEncoding);
    message.emplace_back();
    message.insert(message.end(), body.begin(), body.end());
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

// One SMTP dialogue, each command answered before the next is sent. Every
// wait ends at the dialogue's deadline as well as after the timeout.
class Dialogue {
public:
    enum class Outcome { Ok, Refused, Timeout, Closed, Garbled, Broken };
    using Clock = std::chrono::steady_clock;

    Dialogue(port::TcpConnection& connection, Timeout timeout, Clock::time_point end)
        : m_connection(connection), m_timeout(timeout), m_end(end) {}

    // Reads one reply (all its lines) and checks its code.
    Outcome Expect(std::initializer_list<int> accepted) {
        m_reply.clear();
        m_size = 0;
        const auto deadline = std::min(Clock::now() + m_timeout, m_end);
        int code = 0;
        for (bool more = true; more;) {
            auto left = std::chrono::duration_cast<Timeout>(deadline - Clock::now());
            if (left.count() <= 0)
                return Outcome::Timeout;
            std::string line;
            std::error_code ec = m_connection.ReadLine(&line, left, kMaxReply);
            if (ec == std::errc::timed_out)
                return Outcome::Timeout;
            if (ec == std::errc::no_message_available || ec == std::errc::connection_reset)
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
        m_code = code;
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
        auto left = std::chrono::duration_cast<Timeout>(m_end - Clock::now());
        if (left.count() <= 0)
            return Outcome::Timeout;
        std::error_code ec = m_connection.Send(data, std::min(left, m_timeout));
        if (ec == std::errc::timed_out)
            return Outcome::Timeout;
        // The server went away: it closed the connection, as a reply would
        // have shown.
        if (ec == std::errc::broken_pipe || ec == std::errc::connection_reset)
            return Outcome::Closed;
        return ec ? Outcome::Broken : Outcome::Ok;
    }

    // The lines of the last reply as a box shows them.
    std::string ShownReply() const {
        std::string text;
        for (std::size_t i = 0; i < m_reply.size(); ++i)
            text += (i > 0 ? "\n" : "") + Shown(m_reply[i]);
        return text;
    }
    const std::vector<std::string>& Reply() const { return m_reply; }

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
    Clock::time_point m_end;
    std::vector<std::string> m_reply;
    std::size_t m_size = 0;
    int m_code = 0;
};

// The keywords of an EHLO reply (the lines after the first), upper-cased.
Extensions ReadExtensions(const std::vector<std::string>& reply) {
    Extensions ext;
    for (std::size_t i = 1; i < reply.size(); ++i) {
        std::string word = reply[i].size() > 4 ? reply[i].substr(4) : "";
        word = word.substr(0, word.find(' '));
        for (char& c : word)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ext.b8BitMime = ext.b8BitMime || word == "8BITMIME";
        ext.bSmtpUtf8 = ext.bSmtpUtf8 || word == "SMTPUTF8";
    }
    return ext;
}

std::string UnsafeAddressLine(const std::string& address) {
    return "The mail address \"" + Shown(address) +
           "\" holds a line break, a control character or an angle bracket.\n";
}

// TRUE when every recipient got the notice (or nothing was to be sent).
bool Deliver(const std::string& text, CStringList* recipients) {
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

    std::string mailHost;
    if (!port::GetEnv("GDM_MAIL_HOSTNAME", &mailHost)) {
        if (!haveLocalHost)
            return true; // no host to send to; the user is not told
        mailHost = localHost;
    }
    std::string portText = "25";
    (void)port::GetEnv("GDM_MAIL_PORTNUM", &portText); // unset or empty: the default stays
    const int portNumber = ParsePort(portText);
    const Timeout timeout = MailTimeout();
    // The whole conversation, not only each wait, ends in that time.
    const auto end = Dialogue::Clock::now() + timeout;

    port::TcpConnection connection;
    if (portNumber == 0 || connection.Connect(mailHost, portNumber, timeout)) {
        ErrorBox("Socket creation failed. Mail will not be sent.\n");
        return false;
    }

    const std::string heloName = haveLocalHost ? localHost : "Unknown host";
    const std::string idHost =
        haveLocalHost && IsSendableAddress(localHost) && localHost.find(' ') == std::string::npos
            ? localHost
            : "localhost";
    Dialogue smtp(connection, timeout, end);
    using O = Dialogue::Outcome;
    O outcome = smtp.Expect({220});
    Extensions ext;
    if (outcome == O::Ok) {
        outcome = smtp.Command("EHLO " + heloName, {250});
        if (outcome == O::Ok)
            ext = ReadExtensions(smtp.Reply());
        else if (outcome == O::Refused) // a server of the old kind
            outcome = smtp.Command("HELO " + heloName, {250});
    }

    // Addresses that cannot be written safely, or not at all to this
    // server, are left out and named; the others still get the notice.
    std::string problems;
    std::vector<std::string> sendable;
    for (const std::string& address : to) {
        if (!IsSendableAddress(address))
            problems += UnsafeAddressLine(address);
        else if (!IsAscii(address) && !ext.bSmtpUtf8)
            problems += "The mail address \"" + Shown(address) +
                        "\" holds a non-ASCII character, which the mail server does not take.\n";
        else
            sendable.push_back(address);
    }
    bool bUtf8 = false;
    for (const std::string& address : sendable)
        bUtf8 = bUtf8 || !IsAscii(address);
    const bool bSenderWritable = IsSendableAddress(login) && (IsAscii(login) || ext.bSmtpUtf8);
    bUtf8 = bUtf8 || (bSenderWritable && !IsAscii(login));

    // The body's encoding decides what MAIL FROM says.
    bool b8Bit = false;
    (void)ComposeMessage(text, login, sendable, idHost, ext, &b8Bit);
    std::string mailFrom = "MAIL FROM:<" + (bSenderWritable ? login : std::string()) + ">";
    if (b8Bit)
        mailFrom += " BODY=8BITMIME";
    if (bUtf8)
        mailFrom += " SMTPUTF8";
    if (outcome == O::Ok)
        outcome = smtp.Command(mailFrom, {250});

    std::vector<std::string> accepted;
    for (const std::string& address : sendable) {
        if (outcome != O::Ok)
            break;
        outcome = smtp.Command("RCPT TO:<" + address + ">", {250, 251});
        if (outcome == O::Refused) {
            problems += "The mail server refused the recipient " + Shown(address) + ":\n" +
                        smtp.ShownReply() + "\n";
            outcome = O::Ok;
        } else if (outcome == O::Ok) {
            accepted.push_back(address);
        }
    }
    bool bNobody = outcome == O::Ok && accepted.empty();
    bool bMessageSent = false;
    if (outcome == O::Ok && !bNobody)
        outcome = smtp.Command("DATA", {354});
    if (outcome == O::Ok && !bNobody) {
        outcome =
            smtp.Send(DataSection(ComposeMessage(text, login, accepted, idHost, ext, &b8Bit)));
        bMessageSent = outcome == O::Ok;
    }
    if (outcome == O::Ok && !bNobody)
        outcome = smtp.Expect({250});

    const std::string reply = smtp.ShownReply();
    if (outcome == O::Ok || outcome == O::Refused) {
        // The server still talks: say goodbye. Once the message is accepted
        // it is on its way, so the answer to QUIT no longer matters.
        (void)smtp.Command("QUIT", {221});
    }
    connection.Close();

    const std::string server = "The mail server " + Shown(mailHost);
    // Said after a broken dialogue once the server had the whole message.
    const std::string maybe =
        bMessageSent ? "The whole message had been sent: it may have been delivered.\n" : "";
    std::string failure;
    switch (outcome) {
    case O::Ok:
        if (bNobody)
            failure = kNotSent;
        else if (!problems.empty())
            failure = "The notice was sent to the other recipients.\n";
        break;
    case O::Refused:
        failure = "The mail server refused the mail:\n" + reply + "\n" + kNotSent;
        break;
    case O::Timeout:
        failure = server + " did not answer in time. " + kNotSent + maybe;
        break;
    case O::Closed:
        failure = server + " closed the connection. " + kNotSent + maybe;
        break;
    case O::Garbled:
        failure = server + " did not answer in SMTP:\n" + reply + "\n" + kNotSent;
        break;
    case O::Broken:
        failure = "File exception while creating socket file.";
        break;
    }
    if (problems.empty() && failure.empty())
        return true;
    ErrorBox(problems + failure);
    return false;
}

} // namespace

void SendTeamMail(CString text, CStringList* recipients) {
    (void)LwzSendTeamMail(text, recipients); // the user has seen every failure
}

BOOL LwzSendTeamMail(const CString& text, CStringList* recipients) {
    try {
        return Deliver(text.str(), recipients) ? TRUE : FALSE;
    } catch (const std::bad_alloc&) {
        ErrorBox("Memory exception while creating socket file.");
    } catch (const std::length_error&) {
        ErrorBox("Memory exception while creating socket file.");
    }
    return FALSE;
}
