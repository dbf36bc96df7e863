/*
 * Runs SendTeamMail against SMTP servers on this machine and checks both what the server received
 * and what the user was shown. The fixture clears the mail settings, puts a headless backend in
 * place of the real user interface and supplies a fixed login and host name. A test then starts a
 * server, names it through the GDM_MAIL_ variables, calls Send and compares the server's log and
 * messages and the box lines of the transcript with the expected ones. SmtpServer plays the
 * well-behaved or refusing server, while MisbehavingServer stalls, hangs up or answers slowly. The
 * server has to exist before the port variable is set, since its port is known only then.
 */
#include "lwizard/dm/teammail.h"

#include "lwizard/dm/smtp_testing.h"
#include "port/clock.h"
#include "port/os.h"
#include "port/testing.h"
#include "port/ui/headless.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using lwz::testing::MailMessage;
using lwz::testing::SmtpServer;

namespace {

// The login and host name the sender sees.
class IdentityEnv : public port::EnvWrapper {
public:
    // The two overrides below take the login and host name from plain members, so the expected
    // logs do not depend on the account or machine that runs the tests.
    IdentityEnv() : EnvWrapper(port::Env::Default()) {}
    std::error_code GetUserName(std::string* name) override {
        *name = login;
        return {};
    }
    // Serves as the envelope sender, the From field and the last recipient. It can be changed
    // before Send, as the test with a non-ASCII login does.
    std::string login = "owner";
    std::error_code GetHostName(std::string* name) override {
        *name = hostName;
        return {};
    }
    // Shows up in three places the tests check: the name given with EHLO, the part of the
    // Message-ID after the @, and the server to connect to when GDM_MAIL_HOSTNAME is unset.
    std::string hostName = "localhost";
};

// SetUp saves and clears exactly these variables and TearDown puts them back. A further setting
// read by the sender has to be added here, or its value in the developer's shell would reach the
// tests.
const char* const kMailVars[] = {"GDM_MAIL_HOSTNAME", "GDM_MAIL_PORTNUM", "GDM_MAIL_TIMEOUT"};

// Isolates each test from the process-wide state the sender uses: the mail variables and the user
// interface backend. Both are replaced in SetUp and restored in TearDown, so tests can run one
// after another in the same process.
class TeamMailTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kMailVars) {
            std::string value;
            // An unset variable is kept as nullopt, apart from one set to an empty string, so that
            // TearDown can unset the first and write back the second.
            m_saved[name] = port::GetEnv(name, &value) ? std::optional(value) : std::nullopt;
            ASSERT_FALSE(port::SetEnv(name, nullptr));
        }
        // The backend is installed by address, so it has to be swapped out again in TearDown,
        // before m_user is destroyed with the fixture.
        m_previous = AfxSetBackend(&m_user);
    }
    void TearDown() override {
        AfxSetBackend(m_previous);
        for (const auto& [name, value] : m_saved)
            EXPECT_FALSE(port::SetEnv(name, value ? value->c_str() : nullptr)) << name;
        // Failures the headless backend noted during the test surface only here, so this check has
        // to stay even for tests that expect no box.
        EXPECT_FALSE(m_user.Failed()) << m_user.Failure();
    }

    static void Set(const char* name, const std::string& value) {
        ASSERT_FALSE(port::SetEnv(name, value.c_str()));
    }
    // Calls the sender the way the wizard does, with a CStringList and no result. The identity is
    // in force only while this function runs; the recipients keep their order, which the expected
    // logs rely on. The text passes through c_str(), so it ends at the first NUL character.
    void Send(const std::string& text, const std::vector<std::string>& recipients) {
        CStringList list;
        for (const std::string& r : recipients)
            list.AddTail(r.c_str());
        port::ScopedEnv scoped(&m_identity);
        SendTeamMail(text.c_str(), &list);
    }
    // The message boxes shown, as the transcript has them.
    std::vector<std::string> Boxes() const {
        // The transcript grows over the whole test, so a test that sends more than once calls
        // ClearTranscript before each send whose boxes it compares. Lines that do not begin with
        // "box " are left out.
        std::vector<std::string> boxes;
        for (const std::string& line : m_user.Transcript())
            if (line.rfind("box ", 0) == 0)
                boxes.push_back(line);
        return boxes;
    }
    // Builds the complete transcript line for an error box with an OK button that was answered
    // with OK. Comparing whole lines checks the kind of box and its buttons as well as the text.
    static std::string ErrorBox(const std::string& text) {
        return "box error ok " + port::ui::QuoteText(text) + " -> ok";
    }

    port::testing::TempDir m_tmp;
    IdentityEnv m_identity;
    port::ui::HeadlessBackend m_user;

private:
    port::ui::Backend* m_previous = nullptr;
    std::map<std::string, std::optional<std::string>> m_saved;
};

// The lines that begin with dots are the hard part of this text. In SMTP a line holding a single
// dot ends the message, so the client doubles a leading dot and the server removes one again.
// Without the doubling the message would stop at the "." line and the last line would be lost.
const char kNotice[] = "SUBJECT: Added to new project: demo\n"
                       "You have been added to a new GDM managed project.\n"
                       "\tProject Name: demo\n"
                       ".hidden starts with a dot\n"
                       "..and this with two\n"
                       ".\n"
                       "\t\tLogin Id: ann ,Email Id: ann@example.com\n";
// Equals kNotice without its first line, which travels as a header field. The two have to be
// changed together.
const char kNoticeBody[] = "You have been added to a new GDM managed project.\n"
                           "\tProject Name: demo\n"
                           ".hidden starts with a dot\n"
                           "..and this with two\n"
                           ".\n"
                           "\t\tLogin Id: ann ,Email Id: ann@example.com\n";

// Where the server is and how the settings name it; every case delivers the
// same notice, built the same way.
struct DeliveryCase {
    const char* name;
    const char* serverHost;             // where the server listens
    std::optional<std::string> hostVar; // GDM_MAIL_HOSTNAME; unset: the local host name
    const char* portSuffix;             // appended to the port in GDM_MAIL_PORTNUM
    std::vector<std::string> recipients;
    const char* to; // the To field and the envelope's recipients
};

TEST_F(TeamMailTest, DeliversOneMessageWithHeaderFieldsAndTheTextAsBody) {
    // The second case leaves the host variable unset, so the sender has to fall back on the
    // identity's "localhost". Its suffix turns a port such as 2525 into "2525x9", which must still
    // be read as 2525: reading stops at the first character that is no digit, and the later 9 does
    // not count.
    const DeliveryCase cases[] = {
        {"named host",
         "127.0.0.1",
         "127.0.0.1",
         "",
         {"ann@example.com", "bob@example.org"},
         "ann@example.com, bob@example.org, owner"},
        {"local host name, leading digits of the port",
         "127.0.0.1",
         std::nullopt,
         "x9",
         {"ann@example.com"},
         "ann@example.com, owner"},
        {"IPv6 address, no recipients but the sender", "::1", "::1", "", {}, "owner"},
    };
    for (const DeliveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpServer server(m_tmp / c.name, SmtpServer::Options().Host(c.serverHost));
        ASSERT_NE(server.Port(), 0);
        if (c.hostVar)
            Set("GDM_MAIL_HOSTNAME", *c.hostVar);
        else
            ASSERT_FALSE(port::SetEnv("GDM_MAIL_HOSTNAME", nullptr));
        Set("GDM_MAIL_PORTNUM", server.PortText() + c.portSuffix);
        m_user.ClearTranscript();

        // The clock may move on to another second during the send. Taking the time before and
        // after gives the range of dates to accept: with 100 and 102, the forms of 100, 101 and
        // 102 all pass.
        const std::int64_t before = port::GetWallClockSeconds();
        Send(kNotice, c.recipients);
        const std::int64_t after = port::GetWallClockSeconds();

        EXPECT_EQ(Boxes(), std::vector<std::string>{});
        std::vector<std::string> log = {"EHLO localhost", "MAIL owner"};
        for (const std::string& r : c.recipients)
            log.push_back("RCPT " + r);
        // The current user comes after the listed recipients and gets the same single message, so
        // there is one DATA for the whole list.
        log.insert(log.end(), {"RCPT owner", "DATA"});
        EXPECT_EQ(server.Log(), log);

        std::vector<std::string> raw = server.RawMessages();
        ASSERT_EQ(raw.size(), 1u);
        // The text's first line leads the header as it was written.
        EXPECT_EQ(raw[0].rfind("SUBJECT: Added to new project: demo\n", 0), 0u);
        MailMessage m = MailMessage::Parse(raw[0]);
        // The text spells the name "SUBJECT" and the lookup "Subject"; header field names do not
        // depend on case.
        EXPECT_EQ(m.Field("Subject"), "Added to new project: demo");
        EXPECT_EQ(m.Field("From"), "owner");
        EXPECT_EQ(m.Field("To"), c.to);
        // The X- fields are added by the test server and tell what the envelope held, whereas From
        // and To are what the sender wrote into the message. Checking both catches a header that
        // disagrees with the actual delivery.
        EXPECT_EQ(m.Field("X-MailFrom"), "owner");
        EXPECT_EQ(m.Field("X-RcptTo"), c.to);
        // Date: the time of sending, in the mail form.
        std::vector<std::string> dates;
        for (std::int64_t t = before; t <= after; ++t)
            dates.push_back(port::FormatMailDate(t));
        EXPECT_THAT(dates, ::testing::Contains(m.Field("Date").value_or("(none)")));
        EXPECT_THAT(m.Field("Message-ID").value_or(""),
                    ::testing::MatchesRegex("<[^<>@ ]+@localhost>"));
        EXPECT_EQ(m.body, kNoticeBody);
        EXPECT_EQ(m.Field("MIME-Version"), "1.0");
        EXPECT_EQ(m.Field("Content-Type"), "text/plain; charset=UTF-8");
        // The notice is plain ASCII with short lines, so neither 8-bit transfer nor
        // quoted-printable is called for.
        EXPECT_EQ(m.Field("Content-Transfer-Encoding"), "7bit");
    }
}

TEST_F(TeamMailTest, MessageIdsDifferAndLongRecipientListsAreFolded) {
    SmtpServer server(m_tmp / "smtp");
    ASSERT_NE(server.Port(), 0);
    Set("GDM_MAIL_HOSTNAME", server.Host());
    Set("GDM_MAIL_PORTNUM", server.PortText());
    std::vector<std::string> many;
    std::string to;
    // Twelve addresses of 24 or 25 characters with their separators, followed by "owner", make a
    // To value of 319 characters. That cannot fit on one line of 78, so the field has to be
    // folded.
    for (int i = 0; i < 12; ++i) {
        many.push_back("member" + std::to_string(i) + "@team.example.com");
        to += many.back() + ", ";
    }
    Send(kNotice, many);
    Send(kNotice, {"ann@example.com"});

    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    std::vector<std::string> raw = server.RawMessages();
    ASSERT_EQ(raw.size(), 2u);
    std::vector<MailMessage> m = {MailMessage::Parse(raw[0]), MailMessage::Parse(raw[1])};
    EXPECT_NE(m[0].Field("Message-ID"), m[1].Field("Message-ID"));
    // The sender's own header lines (the server appends its X- fields).
    std::string header = raw[0].substr(0, raw[0].find("\nX-Peer:"));
    // The condition looks at the line feed found in the previous round, so the last line, which
    // has none after the cut above, is checked as well. For it lf is npos and substr takes the
    // rest of the string. 78 is the line length RFC 5322 recommends, far stricter than the limit
    // of 998.
    for (std::size_t pos = 0, lf = 0; lf != std::string::npos; pos = lf + 1) {
        lf = header.find('\n', pos);
        EXPECT_LE(header.substr(pos, lf - pos).size(), 78u) << header.substr(pos, lf - pos);
    }
    EXPECT_NE(header.find(",\n "), std::string::npos) << header;
    // Folding may only add line breaks in front of existing spaces, so the parsed value has to be
    // the unfolded list again.
    EXPECT_EQ(m[0].Field("To"), to + "owner");
}

// Each failure ends in exactly one error box, soon, and nothing is delivered.
TEST_F(TeamMailTest, FailuresEndInOneBoxWithinTheTimeLimit) {
    // None starts no server, so such a case has to give a port of its own. Delivering servers have
    // their log and messages compared afterwards; for a Silent one only the box and the time are
    // checked.
    enum Server { None, Delivering, Silent };
    struct Case {
        const char* name;
        Server server;
        SmtpServer::Options options;
        std::string port; // "" : the server's port
        std::vector<std::string> recipients;
        std::string box;
        std::vector<std::string> log; // what the server got
    };
    const std::string notSent = "Mail will not be sent.\n";
    // The refusals span two lines, "550-" for a continued reply and "550 " for its last line, and
    // both have to reach the box. In the last case a server is running although the port setting
    // does not name it; its empty log shows that it was not contacted.
    const Case cases[] = {
        {"every recipient refused",
         Delivering,
         SmtpServer::Options().Refuse("bob@example.org").Refuse("owner"),
         "",
         {"bob@example.org"},
         "The mail server refused the recipient bob@example.org:\n"
         "550-5.1.1 <bob@example.org>: Recipient address rejected\n"
         "550 5.1.1 <bob@example.org>: No such user here\n"
         "The mail server refused the recipient owner:\n"
         "550-5.1.1 <owner>: Recipient address rejected\n"
         "550 5.1.1 <owner>: No such user here\n" +
             notSent,
         {"EHLO localhost", "MAIL owner", "REFUSED bob@example.org", "REFUSED owner"}},
        {"refused message",
         Delivering,
         SmtpServer::Options().RefuseData("554 5.6.0 Message refused by policy"),
         "",
         {"ann@example.com"},
         "The mail server refused the mail:\n554 5.6.0 Message refused by policy\n" + notSent,
         {"EHLO localhost", "MAIL owner", "RCPT ann@example.com", "RCPT owner", "DATA REFUSED"}},
        {"server that never answers",
         Silent,
         SmtpServer::Options().Silent(),
         "",
         {"ann@example.com"},
         "The mail server 127.0.0.1 did not answer in time. " + notSent,
         {}},
        {"connection refused",
         None,
         {},
         std::to_string(SmtpServer::UnusedPort()),
         {"ann@example.com"},
         "Socket creation failed. Mail will not be sent.\n",
         {}},
        {"port without digits",
         Delivering,
         {},
         "smtp",
         {"ann@example.com"},
         "Socket creation failed. Mail will not be sent.\n",
         {}},
    };
    Set("GDM_MAIL_HOSTNAME", "127.0.0.1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Short for the server that never answers; enough for a loaded
        // machine where the server answers.
        Set("GDM_MAIL_TIMEOUT", c.server == Silent ? "0.5" : "5");
        std::optional<SmtpServer> server;
        if (c.server != None) {
            server.emplace(m_tmp / c.name, c.options);
            ASSERT_NE(server->Port(), 0);
        }
        // The server is dereferenced only when the case gives no port, which keeps the None case
        // from reading an empty optional.
        Set("GDM_MAIL_PORTNUM", c.port.empty() ? server->PortText() : c.port);
        m_user.ClearTranscript();

        // The steady clock is used because a change of the system time during the send would
        // distort a wall clock measurement.
        auto start = std::chrono::steady_clock::now();
        Send(kNotice, c.recipients);
        auto took = std::chrono::steady_clock::now() - start;

        EXPECT_EQ(Boxes(), std::vector<std::string>{ErrorBox(c.box)});
        // Far below the 30 s that apply without the setting.
        EXPECT_LT(took, std::chrono::seconds(15));
        if (c.server == Delivering) {
            EXPECT_EQ(server->Log(), c.log);
            EXPECT_EQ(server->RawMessages().size(), 0u);
        }
    }
}

// Every recipient the server accepts gets the notice; the ones it refuses
// and those that cannot be written safely are named in one box.
TEST_F(TeamMailTest, EveryAcceptedRecipientGetsTheNoticeAndTheOthersAreNamed) {
    SmtpServer server(m_tmp / "smtp", SmtpServer::Options().Refuse("tpyo@example.org"));
    ASSERT_NE(server.Port(), 0);
    Set("GDM_MAIL_HOSTNAME", server.Host());
    Set("GDM_MAIL_PORTNUM", server.PortText());
    // Written out as it stands, the third address would end the RCPT command at its line break and
    // start a second one for another recipient. The expected log therefore has no trace of it or
    // of the fourth address.
    Send(kNotice, {"ann@example.com", "tpyo@example.org",
                   "bob@example.org\r\nRCPT TO:<eve@example.net>", "eve@example.net>"});
    // The box is grouped by kind and not by list order: the two addresses rejected before anything
    // is sent for them come first, although the refused one stands ahead of them in the list. Line
    // breaks inside an address appear as the visible characters \r\n, so they cannot break up the
    // box text.
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{ErrorBox(
                  "The mail address \"bob@example.org\\r\\nRCPT TO:<eve@example.net>\" holds a "
                  "line break, a control character or an angle bracket.\n"
                  "The mail address \"eve@example.net>\" holds a line break, a control character "
                  "or an angle bracket.\n"
                  "The mail server refused the recipient tpyo@example.org:\n"
                  "550-5.1.1 <tpyo@example.org>: Recipient address rejected\n"
                  "550 5.1.1 <tpyo@example.org>: No such user here\n"
                  "The notice was sent to the other recipients.\n")});
    EXPECT_EQ(server.Log(),
              (std::vector<std::string>{"EHLO localhost", "MAIL owner", "RCPT ann@example.com",
                                        "REFUSED tpyo@example.org", "RCPT owner", "DATA"}));
    std::vector<MailMessage> m = server.Messages();
    ASSERT_EQ(m.size(), 1u);
    // To leaves out the refused address, so the header can be composed only after the server has
    // answered every RCPT.
    EXPECT_EQ(m[0].Field("To"), "ann@example.com, owner");
    EXPECT_EQ(m[0].Field("X-RcptTo"), "ann@example.com, owner");
    EXPECT_EQ(m[0].body, kNoticeBody);
}

// Quoted-printable back to the text (soft line breaks joined).
std::string FromQuotedPrintable(const std::string& body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '=') {
            out += body[i];
        } else if (i + 1 < body.size() && body[i + 1] == '\n') {
            ++i;
        } else if (i + 2 < body.size()) {
            out += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
    }
    return out;
}

// A header value of RFC 2047 encoded words (Base64) back to its text.
std::string FromEncodedWords(const std::string& value) {
    static const std::string kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Takes one encoded word per round and joins the results. Whatever stands between words is
    // skipped, as RFC 2047 asks for the white space between neighbouring words. A value without
    // any encoded word yields an empty string, so a header sent as raw text fails the comparison.
    for (std::size_t pos = 0; (pos = value.find("=?UTF-8?B?", pos)) != std::string::npos;) {
        pos += 10;
        std::size_t end = value.find("?=", pos);
        unsigned bits = 0;
        int count = 0;
        for (char c : value.substr(pos, end - pos)) {
            if (c == '=')
                break;
            // Each digit adds six bits, and a byte is taken out as soon as eight are waiting. For
            // "YW4=", Y and W give 12 bits: the upper eight are 97, "a", and four remain. The 4
            // makes ten: the next eight are 110, "n", and the two left over are padding. Older
            // bits may run off the top of the unsigned value, since only the low ones are still
            // needed.
            bits = (bits << 6) | static_cast<unsigned>(kDigits.find(c));
            if ((count += 6) >= 8)
                out += static_cast<char>((bits >> (count -= 8)) & 0xFF);
        }
        pos = end;
    }
    return out;
}

// Non-ASCII text and long lines arrive as the text was, in the encoding the
// server takes, with every line of the message within the limit of mail.
TEST_F(TeamMailTest, TheNoticeIsMimeTextThatEveryServerTakes) {
    // Well over the 998 characters a mail line may have, and pure ASCII, so it forces
    // quoted-printable for its length alone, even on a server that offers 8BITMIME.
    const std::string longLine(2500, 'x');
    const std::string subject = "Added to new project: \u00fcber";
    const std::string utf8Body = "Project Name: \u00fcber\n\t\tLogin Id: j\u00f6rg\n";
    struct Case {
        const char* name;
        SmtpServer::Options options;
        std::string body;
        const char* encoding;
        std::vector<std::string> log;
    };
    // The MAIL entry of each log has to agree with the encoding: BODY=8BITMIME appears only with
    // "8bit". A server that knows only HELO announces no extensions, so it is treated like one
    // without 8BITMIME. The "after =" line checks that a literal equals sign is escaped.
    const Case cases[] = {
        {"8BITMIME offered",
         {},
         utf8Body,
         "8bit",
         {"EHLO localhost", "MAIL owner BODY=8BITMIME", "RCPT ann@example.com", "RCPT owner",
          "DATA"}},
        {"no 8BITMIME",
         SmtpServer::Options().No8BitMime(),
         utf8Body,
         "quoted-printable",
         {"EHLO localhost", "MAIL owner", "RCPT ann@example.com", "RCPT owner", "DATA"}},
        {"HELO only",
         SmtpServer::Options().NoEhlo(),
         utf8Body,
         "quoted-printable",
         {"EHLO localhost", "HELO localhost", "MAIL owner", "RCPT ann@example.com", "RCPT owner",
          "DATA"}},
        {"a line longer than mail allows",
         {},
         "before\n" + longLine + "\nafter =\n",
         "quoted-printable",
         {"EHLO localhost", "MAIL owner", "RCPT ann@example.com", "RCPT owner", "DATA"}},
    };
    Set("GDM_MAIL_HOSTNAME", "127.0.0.1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpServer server(m_tmp / c.name, c.options);
        ASSERT_NE(server.Port(), 0);
        Set("GDM_MAIL_PORTNUM", server.PortText());
        m_user.ClearTranscript();
        Send("SUBJECT: " + subject + "\n" + c.body, {"ann@example.com"});
        EXPECT_EQ(Boxes(), std::vector<std::string>{});
        EXPECT_EQ(server.Log(), c.log);
        std::vector<std::string> raw = server.RawMessages();
        ASSERT_EQ(raw.size(), 1u);
        for (std::size_t pos = 0, lf = 0; lf != std::string::npos; pos = lf + 1) {
            lf = raw[0].find('\n', pos);
            EXPECT_LE(raw[0].substr(pos, lf - pos).size(), 998u);
        }
        MailMessage m = MailMessage::Parse(raw[0]);
        EXPECT_EQ(m.Field("MIME-Version"), "1.0");
        EXPECT_EQ(m.Field("Content-Type"), "text/plain; charset=UTF-8");
        EXPECT_EQ(m.Field("Content-Transfer-Encoding"), c.encoding);
        EXPECT_EQ(FromEncodedWords(m.Field("Subject").value_or("")), subject);
        // An 8-bit body has to match byte for byte without decoding. The others are decoded first,
        // which also joins the pieces of the long line.
        EXPECT_EQ(std::string(c.encoding) == "8bit" ? m.body : FromQuotedPrintable(m.body), c.body);
    }
}

// A non-ASCII address goes where the server offers SMTPUTF8, and is left out
// and named where it does not.
TEST_F(TeamMailTest, NonAsciiAddressesNeedSmtpUtf8) {
    const std::string juergen = "j\u00fcrgen@example.org";
    Set("GDM_MAIL_HOSTNAME", "127.0.0.1");
    {
        // The notice is ASCII, so the address alone brings the SMTPUTF8 parameter onto the MAIL
        // command.
        SmtpServer server(m_tmp / "utf8", SmtpServer::Options().SmtpUtf8());
        ASSERT_NE(server.Port(), 0);
        Set("GDM_MAIL_PORTNUM", server.PortText());
        Send(kNotice, {juergen});
        EXPECT_EQ(Boxes(), std::vector<std::string>{});
        EXPECT_EQ(server.Log(),
                  (std::vector<std::string>{"EHLO localhost", "MAIL owner SMTPUTF8",
                                            "RCPT " + juergen, "RCPT owner", "DATA"}));
    }
    {
        SmtpServer server(m_tmp / "ascii");
        ASSERT_NE(server.Port(), 0);
        Set("GDM_MAIL_PORTNUM", server.PortText());
        m_user.ClearTranscript();
        // With the only listed address left out, the current user is still a valid recipient, so
        // the message goes out and the box speaks of the other recipients.
        Send(kNotice, {juergen});
        EXPECT_EQ(Boxes(), std::vector<std::string>{ErrorBox(
                               "The mail address \"" + juergen +
                               "\" holds a non-ASCII character, which the mail server does not "
                               "take.\nThe notice was sent to the other recipients.\n")});
        EXPECT_EQ(server.Log(),
                  (std::vector<std::string>{"EHLO localhost", "MAIL owner", "RCPT owner", "DATA"}));
    }
}

// A login the server cannot take as an address is no sender on the
// envelope; the From field names it in encoded words.
TEST_F(TeamMailTest, ALoginThatIsNoAddressForTheServerStillSends) {
    SmtpServer server(m_tmp / "smtp");
    ASSERT_NE(server.Port(), 0);
    Set("GDM_MAIL_HOSTNAME", server.Host());
    Set("GDM_MAIL_PORTNUM", server.PortText());
    // The login is both sender and recipient, so the one name has two effects: MAIL gets the empty
    // reverse path "<>", and the user's own RCPT is dropped and named in the box. The From field
    // can still carry the name, because encoded words are ASCII.
    m_identity.login = "j\u00f6rg";
    Send(kNotice, {"ann@example.com"});
    EXPECT_EQ(Boxes(), std::vector<std::string>{ErrorBox(
                           "The mail address \"j\u00f6rg\" holds a non-ASCII character, which the "
                           "mail server does not take.\nThe notice was sent to the other "
                           "recipients.\n")});
    EXPECT_EQ(server.Log(), (std::vector<std::string>{"EHLO localhost", "MAIL <>",
                                                      "RCPT ann@example.com", "DATA"}));
    std::vector<MailMessage> m = server.Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(FromEncodedWords(m[0].Field("From").value_or("")), "j\u00f6rg");
}

// A server of this test's own on a loopback port that speaks just enough
// SMTP for one conversation, and then misbehaves as told.
class MisbehavingServer {
public:
    // SlowReplies waits 300 ms before each reply, CloseAfterRcpt accepts the first recipient and
    // then ends the connection, and SilentAfterMessage reads the whole message but never confirms
    // it.
    enum Fault { SlowReplies, CloseAfterRcpt, SilentAfterMessage };

    // Binds to port 0, so the system picks a free port, which getsockname then reads back. If a
    // step fails the port stays 0, which the test checks for. The socket is listening before the
    // thread starts, so a client may connect as soon as the constructor returns.
    explicit MisbehavingServer(Fault fault) : m_fault(fault) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(m_listen, 1) == 0 &&
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~MisbehavingServer() {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        // The shutdown makes a recv that is still waiting return, which ends ReadLine and with it
        // Serve. The descriptor is closed only after the join, as its number could otherwise be
        // reused while the thread still reads from it.
        if (m_conn >= 0)
            ::shutdown(m_conn, SHUT_RDWR);
        m_thread.join();
        if (m_conn >= 0)
            ::close(m_conn);
    }
    int Port() const { return m_port; }

private:
    // Handles one connection on the server's thread. Outside of a message, any command without a
    // case of its own gets "250 ok", so EHLO succeeds without announcing any extension.
    void Serve() {
        m_conn = ::accept(m_listen, nullptr, nullptr);
        if (m_conn < 0)
            return;
        Reply("220 test");
        bool bData = false;
        for (std::string line; ReadLine(&line);) {
            if (bData) {
                // Message lines are dropped until the lone dot, which is where an undoubled dot
                // line in the notice would end the message too early.
                if (line != ".")
                    continue;
                bData = false;
                // Going on reading keeps the connection open, so the client runs into its time
                // limit and does not see a closed connection.
                if (m_fault == SilentAfterMessage)
                    continue; // never answers again
                Reply("250 queued");
            } else if (line.rfind("DATA", 0) == 0) {
                bData = true;
                Reply("354 go on");
            } else if (line.rfind("RCPT", 0) == 0 && m_fault == CloseAfterRcpt) {
                // The recipient is accepted before the connection ends, so the client meets the
                // close while it is in the middle of the list and not as a refusal.
                Reply("250 ok");
                ::shutdown(m_conn, SHUT_RDWR);
                return;
            } else {
                Reply(line.rfind("QUIT", 0) == 0 ? "221 bye" : "250 ok");
            }
        }
    }
    void Reply(const std::string& text) {
        if (m_fault == SlowReplies)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // MSG_NOSIGNAL matters because the client may have given up already; without it, writing
        // to a closed connection could raise SIGPIPE and end the test program.
        std::string line = text + "\r\n";
        (void)::send(m_conn, line.data(), line.size(), MSG_NOSIGNAL);
    }
    bool ReadLine(std::string* line) {
        line->clear();
        // Reads byte by byte, so nothing beyond the line feed is taken and no buffer has to be
        // kept between calls. On a close or an error it returns false, and an unfinished line does
        // not count as a command.
        for (char c; ::recv(m_conn, &c, 1, 0) == 1;) {
            if (c == '\n') {
                if (!line->empty() && line->back() == '\r')
                    line->pop_back();
                return true;
            }
            *line += c;
        }
        return false;
    }

    Fault m_fault;
    int m_listen = -1;
    // Atomic because the server thread stores it after accept while the destructor reads it on the
    // test's thread; -1 means that no connection was taken.
    std::atomic<int> m_conn{-1};
    int m_port = 0;
    std::thread m_thread;
};

// The connection closed by the server gets its own text, a server that
// stops answering once it has the message may have delivered it, and the
// time limit holds for the whole conversation, not only each reply.
TEST_F(TeamMailTest, ClosedConnectionsStallsAndSlowServersEndInTheirBox) {
    const std::string notSent = "Mail will not be sent.\n";
    struct Case {
        const char* name;
        MisbehavingServer::Fault fault;
        const char* timeout;
        std::string box;
    };
    const Case cases[] = {
        {"closes after RCPT", MisbehavingServer::CloseAfterRcpt, "5",
         "The mail server 127.0.0.1 closed the connection. " + notSent},
        {"silent after the message", MisbehavingServer::SilentAfterMessage, "1",
         "The mail server 127.0.0.1 did not answer in time. " + notSent +
             "The whole message had been sent: it may have been delivered.\n"},
        // Every reply comes well within the limit; 14 of them do not.
        {"slow replies", MisbehavingServer::SlowReplies, "1.5",
         "The mail server 127.0.0.1 did not answer in time. " + notSent},
    };
    Set("GDM_MAIL_HOSTNAME", "127.0.0.1");
    // Eight members and the login make nine RCPT commands. With the greeting, EHLO, MAIL, DATA and
    // the end of the message that is 14 replies, or 4.2 s at 300 ms each. A limit applied to each
    // reply alone would let this pass; the 1.5 s for the whole conversation must not.
    std::vector<std::string> team;
    for (int i = 0; i < 8; ++i)
        team.push_back("member" + std::to_string(i) + "@example.com");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MisbehavingServer server(c.fault);
        ASSERT_NE(server.Port(), 0);
        Set("GDM_MAIL_PORTNUM", std::to_string(server.Port()));
        Set("GDM_MAIL_TIMEOUT", c.timeout);
        m_user.ClearTranscript();
        Send(kNotice, team);
        EXPECT_EQ(Boxes(), std::vector<std::string>{ErrorBox(c.box)});
    }
}

TEST_F(TeamMailTest, NoMailHostAndNoHostNameSendsNothingAndSaysNothing) {
    // Keeps the login of IdentityEnv and makes only the host name unreadable. SetUp has already
    // unset GDM_MAIL_HOSTNAME, so neither source of a mail host is left.
    class NoHostEnv : public IdentityEnv {
        std::error_code GetHostName(std::string*) override { return port::ErrnoCode(EFAULT); }
    } noHost;
    // SendTeamMail is called directly because Send would install m_identity, whose host name is
    // readable. Declared after noHost, this object is destroyed first, so the environment is
    // switched back while noHost still exists.
    port::ScopedEnv scoped(&noHost);
    CStringList list;
    list.AddTail("ann@example.com");
    SendTeamMail(kNotice, &list);
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

} // namespace
