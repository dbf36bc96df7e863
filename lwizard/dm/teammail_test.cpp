/*
 * Runs SendTeamMail against a real SMTP server on a loopback port and compares the delivered
 * message, the commands the server logged and the boxes the user would have seen with what is
 * expected. The fixture unsets the mail variables and installs a recording message box backend,
 * then undoes both. A test starts its server first, because the port is known only then, puts the
 * address into the variables and sends under a fixed login and host name.
 */
#include "lwizard/dm/teammail.h"

#include "lwizard/dm/smtp_testing.h"
#include "port/clock.h"
#include "port/os.h"
#include "port/testing.h"
#include "port/ui/headless.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>

using lwz::testing::MailMessage;
using lwz::testing::SmtpServer;

namespace {

// The login and host name the sender sees.
class IdentityEnv : public port::EnvWrapper {
public:
    IdentityEnv() : EnvWrapper(port::Env::Default()) {}
    std::error_code GetUserName(std::string* name) override {
        *name = "owner";
        return {};
    }
    std::error_code GetHostName(std::string* name) override {
        *name = hostName;
        return {};
    }
    // Deliver uses it as the mail host when GDM_MAIL_HOSTNAME is unset, as the HELO name and after
    // the @ of the Message-ID.
    std::string hostName = "localhost";
};

// The variables teammail.cpp reads. One missing here would let the setting of the machine running
// the tests into the results.
const char* const kMailVars[] = {"GDM_MAIL_HOSTNAME", "GDM_MAIL_PORTNUM", "GDM_MAIL_TIMEOUT"};

class TeamMailTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kMailVars) {
            std::string value;
            // No value means GetEnv found none; TearDown then unsets the variable again.
            m_saved[name] = port::GetEnv(name, &value) ? std::optional(value) : std::nullopt;
            ASSERT_FALSE(port::SetEnv(name, nullptr));
        }
        m_previous = AfxSetBackend(&m_user);
    }
    void TearDown() override {
        // m_user dies with the fixture, so the previous backend has to be back in place before
        // that.
        AfxSetBackend(m_previous);
        for (const auto& [name, value] : m_saved)
            EXPECT_FALSE(port::SetEnv(name, value ? value->c_str() : nullptr)) << name;
        EXPECT_FALSE(m_user.Failed()) << m_user.Failure();
    }

    // A failed ASSERT leaves only this helper; the calling test goes on, marked as failed.
    static void Set(const char* name, const std::string& value) {
        ASSERT_FALSE(port::SetEnv(name, value.c_str()));
    }
    // The login name is not passed in recipients: SendTeamMail appends it itself, as the last one.
    void Send(const std::string& text, const std::vector<std::string>& recipients) {
        CStringList list;
        for (const std::string& r : recipients)
            list.AddTail(r.c_str());
        port::ScopedEnv scoped(&m_identity);
        SendTeamMail(text.c_str(), &list);
    }
    // The message boxes shown, as the transcript has them.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> boxes;
        for (const std::string& line : m_user.Transcript())
            if (line.rfind("box ", 0) == 0)
                boxes.push_back(line);
        return boxes;
    }
    // The transcript line that an error box with this text leaves, for comparison with Boxes().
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

// The lines that begin with a dot test the doubling in DataSection: ".hidden" travels as
// "..hidden" and the lone "." as "..". Sent as it stands, the lone dot would end the message there
// and the Login Id line would be lost.
const char kNotice[] = "SUBJECT: Added to new project: demo\n"
                       "You have been added to a new GDM managed project.\n"
                       "\tProject Name: demo\n"
                       ".hidden starts with a dot\n"
                       "..and this with two\n"
                       ".\n"
                       "\t\tLogin Id: ann ,Email Id: ann@example.com\n";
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
    // With "x9", port 40123 becomes "40123x9", and ParsePort stops at the x and returns 40123.
    const char* portSuffix;             // appended to the port in GDM_MAIL_PORTNUM
    std::vector<std::string> recipients;
    const char* to; // the To field and the envelope's recipients
};

TEST_F(TeamMailTest, DeliversOneMessageWithHeaderFieldsAndTheTextAsBody) {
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
        // A directory for each case keeps the log and maildir of one case out of the next.
        SmtpServer server(m_tmp / c.name, SmtpServer::Options().Host(c.serverHost));
        // The constructor can only record a failure, not end the test; the port is then still 0.
        ASSERT_NE(server.Port(), 0);
        if (c.hostVar)
            Set("GDM_MAIL_HOSTNAME", *c.hostVar);
        else
            ASSERT_FALSE(port::SetEnv("GDM_MAIL_HOSTNAME", nullptr));
        Set("GDM_MAIL_PORTNUM", server.PortText() + c.portSuffix);
        m_user.ClearTranscript();

        // The Date field has whole seconds and the clock may tick during the send, so any second
        // from before to after is accepted.
        const std::int64_t before = port::GetWallClockSeconds();
        Send(kNotice, c.recipients);
        const std::int64_t after = port::GetWallClockSeconds();

        EXPECT_EQ(Boxes(), std::vector<std::string>{});
        std::vector<std::string> log = {"HELO localhost", "MAIL owner"};
        for (const std::string& r : c.recipients)
            log.push_back("RCPT " + r);
        log.insert(log.end(), {"RCPT owner", "DATA"});
        EXPECT_EQ(server.Log(), log);

        std::vector<std::string> raw = server.RawMessages();
        ASSERT_EQ(raw.size(), 1u);
        // The text's first line leads the header as it was written.
        EXPECT_EQ(raw[0].rfind("SUBJECT: Added to new project: demo\n", 0), 0u);
        MailMessage m = MailMessage::Parse(raw[0]);
        EXPECT_EQ(m.Field("Subject"), "Added to new project: demo");
        EXPECT_EQ(m.Field("From"), "owner");
        EXPECT_EQ(m.Field("To"), c.to);
        // The X- fields show the envelope the server received, which Deliver builds separately
        // from the From and To fields.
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
    }
}

TEST_F(TeamMailTest, MessageIdsDifferAndLongRecipientListsAreFolded) {
    SmtpServer server(m_tmp / "smtp");
    ASSERT_NE(server.Port(), 0);
    Set("GDM_MAIL_HOSTNAME", server.Host());
    Set("GDM_MAIL_PORTNUM", server.PortText());
    std::vector<std::string> many;
    std::string to;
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
    // Both messages come from one process and often from the same second, so the serial number is
    // what keeps the IDs apart.
    EXPECT_NE(m[0].Field("Message-ID"), m[1].Field("Message-ID"));
    // The sender's own header lines (the server appends its X- fields).
    std::string header = raw[0].substr(0, raw[0].find("\nX-Peer:"));
    // The last line has no line feed after it: lf becomes npos, substr stops at the end of the
    // text and the loop ends.
    for (std::size_t pos = 0, lf = 0; lf != std::string::npos; pos = lf + 1) {
        lf = header.find('\n', pos);
        EXPECT_LE(header.substr(pos, lf - pos).size(), 78u) << header.substr(pos, lf - pos);
    }
    EXPECT_NE(header.find(",\n "), std::string::npos) << header;
    // Parse joins folded lines with their leading blank, so "a," and " b" give "a, b" again.
    EXPECT_EQ(m[0].Field("To"), to + "owner");
}

// Each failure ends in exactly one error box, soon, and nothing is delivered.
TEST_F(TeamMailTest, FailuresEndInOneBoxWithinTheTimeLimit) {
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
    // The logs show where the dialogue stopped. After bob is refused, neither carl nor the login
    // name is offered; a refused message comes after all recipients were accepted. An empty log
    // beside a delivering server means that Deliver gave up before it connected, over the port or
    // an address.
    const Case cases[] = {
        {"refused recipient",
         Delivering,
         SmtpServer::Options().Refuse("bob@example.org"),
         "",
         {"ann@example.com", "bob@example.org", "carl@example.net"},
         "The mail server refused the recipient bob@example.org:\n"
         "550-5.1.1 <bob@example.org>: Recipient address rejected\n"
         "550 5.1.1 <bob@example.org>: No such user here\n" +
             notSent,
         {"HELO localhost", "MAIL owner", "RCPT ann@example.com", "REFUSED bob@example.org"}},
        {"refused message",
         Delivering,
         SmtpServer::Options().RefuseData("554 5.6.0 Message refused by policy"),
         "",
         {"ann@example.com"},
         "The mail server refused the mail:\n554 5.6.0 Message refused by policy\n" + notSent,
         {"HELO localhost", "MAIL owner", "RCPT ann@example.com", "RCPT owner", "DATA REFUSED"}},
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
        {"address with a line break",
         Delivering,
         {},
         "",
         {"ann@example.com", "bob@example.org\r\nRCPT TO:<eve@example.net>"},
         "The mail address \"bob@example.org\\r\\nRCPT TO:<eve@example.net>\" holds a line break, "
         "a control character or an angle bracket. " +
             notSent,
         {}},
        {"address with an angle bracket",
         Delivering,
         {},
         "",
         {"eve@example.net>"},
         "The mail address \"eve@example.net>\" holds a line break, a control character or an "
         "angle bracket. " +
             notSent,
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
        // A case without a server must name a port, as there is no server to ask.
        Set("GDM_MAIL_PORTNUM", c.port.empty() ? server->PortText() : c.port);
        m_user.ClearTranscript();

        // Server start-up is not timed. With "0.5" the wait for the greeting ends after 500 ms,
        // and no QUIT follows a timeout, so there is no second wait.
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

// Needs both conditions: SetUp has unset GDM_MAIL_HOSTNAME, and the host name lookup fails here.
// Deliver then returns before it connects.
TEST_F(TeamMailTest, NoMailHostAndNoHostNameSendsNothingAndSaysNothing) {
    class NoHostEnv : public IdentityEnv {
        std::error_code GetHostName(std::string*) override { return port::ErrnoCode(EFAULT); }
    } noHost;
    // Calls SendTeamMail directly, because Send would install m_identity, whose host name lookup
    // succeeds.
    port::ScopedEnv scoped(&noHost);
    CStringList list;
    list.AddTail("ann@example.com");
    SendTeamMail(kNotice, &list);
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

} // namespace
