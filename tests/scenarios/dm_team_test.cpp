// A DM project worked on by two logins through the real `lwizard` and the
// real libgdm.so over one Subversion vault: the administrator creates the
// project with a work area; a registered member, a second login made for
// the test, first tries a work area it cannot write, then joins into a new
// one; both then ask for the same file with a lock, and the second is
// refused with the hint. Needs root to make the second login.
#include "logins_testing.h"
#include "lwizard/dm/smtp_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace logins_testing;
using port::testing::ReadAll;

class DmTeam : public LoginsTest {
protected:
    void SetUp() override {
        // Everyone may read the tree (the member reads the reference area).
        SetUpLogins();
        if (IsSkipped() || HasFailure())
            return;
        fs::create_directories(m_root / "inst/share");
        fs::copy(m_build / "share", m_root / "inst/share",
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        for (const char* d : {"admin/home", "admin/tmp", "refs", "ws", "out"})
            fs::create_directories(m_root / d);
        Write("refs/tvxinfo.tag", "");
        Write("ws/tvxinfo.tag", "");

        m_member = "lwzjoin" + std::to_string(::getpid());
        MakeLogin(m_member, m_root / "member/home");
        if (HasFailure())
            return;
        for (const char* d : {"member/home", "member/tmp", "member/ws"}) {
            fs::create_directories(m_root / d);
            Chown(m_member, m_root / d, false);
            if (HasFailure())
                return;
        }
        // A work area the member may not write to.
        fs::create_directories(m_root / "member/closed");

        // One vault for the team, which both logins write (locks included).
        MakeSharedVault();
    }

    // `lwizard ARGS` in cwd, as root (the administrator) or as the member,
    // with only the settings of that login.
    Outcome Lwizard(bool asMember, const fs::path& cwd, std::vector<std::string> args) {
        std::string who = asMember ? "member" : "admin";
        std::vector<std::string> command;
        if (asMember)
            command = {"/usr/sbin/runuser", "-u", m_member, "--"};
        command.insert(command.end(),
                       {"/usr/bin/env", "-i", "-C", cwd.string(), "PATH=/usr/bin:/bin",
                        "HOME=" + (m_root / who / "home").string(),
                        "TEMP=" + (m_root / who / "tmp").string(),
                        "TMPDIR=" + (m_root / who / "tmp").string(),
                        "VANTREX_INST_DIR=" + (m_root / "inst").string(),
                        "GDM_VAULT_URL=" + m_vault, "GDM_MAIL_HOSTNAME=127.0.0.1",
                        "GDM_MAIL_PORTNUM=" + m_mailPort, "GDM_MAIL_TIMEOUT=10", m_binary});
        // The sanitizers' settings of a checked build go through.
        for (const std::string& setting : SanitizerSettings())
            command.insert(command.end() - 1, setting);
        command.insert(command.end(), args.begin(), args.end());
        return Spawn(command, m_root / "out" / (who + ".out"));
    }

    // Runs an answer file; the transcript comes back in *transcript.
    Outcome Wizard(bool asMember, const std::string& script, std::string* transcript) {
        std::string who = asMember ? "member" : "admin";
        fs::path file = m_root / "out" / (who + ".script"), tr = m_root / "out" / (who + ".tr");
        Write("out/" + who + ".script", script);
        Spawn({"/bin/chmod", "a+rw", (m_root / "out").string(), file.string()},
              m_root / "out/chmod");
        std::error_code ec;
        fs::remove(tr, ec);
        Outcome r = Lwizard(asMember, m_root / (asMember ? "member" : "."),
                            {"new", "--script", file.string(), "--transcript", tr.string()});
        *transcript = ReadAll(tr);
        return r;
    }

    std::string JoinScript(const std::string& workArea) {
        return "page 7183\nnext\npage 7178\nnext\npage 7185\n"
               "type 2018 \"" +
               (m_root / "refs/board.cpm").string() + "\"\ntype 60301 \"" + workArea +
               "\"\nnext\nanswer yes\npage 7169\nfinish\n";
    }

    std::string m_member, m_mailPort = "1";
};

TEST_F(DmTeam, MemberJoinsAsSecondLoginAndTheLockKeepsThemApart) {
    lwz::testing::SmtpServer mail(m_root / "mail");
    m_mailPort = mail.PortText();
    const fs::path refs = m_root / "refs", ws = m_root / "ws";
    std::string transcript;

    // The administrator's project, with the member in its team.
    Outcome create = Wizard(false,
                            "page 7183\nnext\npage 7178\nclick 60314\nnext\npage 7181\n"
                            "type 60300 \"board\"\ntype 60301 \"" +
                                refs.string() +
                                "\"\nnext\npage 7188\nnext\npage 7184\n"
                                "cell 60320 1 1 \"Jo\"\ncell 60320 1 3 \"jo@example.org\"\n"
                                "cell 60320 1 4 \"" +
                                m_member + "\"\nnext\npage 7179\ntype 60322 \"" + ws.string() +
                                "\"\nnext\npage 7169\nfinish\n",
                            &transcript);
    ASSERT_EQ(create.status, 0) << create.out << create.err << transcript;
    ASSERT_TRUE(Contains(transcript, "New project creation successful.")) << transcript;
    EXPECT_EQ(create.out, (ws / "board.cpm").string() + "\n");
    ASSERT_EQ(mail.Messages().size(), 1u);

    // A work area the member cannot write: the check-out fails, and so
    // does the join, with the log hint; no result path.
    std::string closed = (m_root / "member/closed").string();
    Outcome refused = Wizard(true, JoinScript(closed), &transcript);
    EXPECT_EQ(refused.status, 4) << refused.out;
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(Contains(transcript,
                         "box error ok \"Checkout of project: " + (refs / "board.cpm").string() +
                             " reported failures.\\n\" -> ok"))
        << transcript;
    EXPECT_TRUE(Contains(transcript, "New project creation failed.\\nCould not successfully join "
                                     "project " +
                                         (refs / "board.cpm").string() + "\\nLook at " +
                                         (m_root / "member/tmp").string() + "/pwz_dm_msgs-"))
        << transcript;
    EXPECT_TRUE(fs::is_empty(closed));

    // The join proper, into a new work area of the member's own.
    fs::path mine = m_root / "member/ws/board";
    Outcome join = Wizard(true, JoinScript(mine.string()), &transcript);
    ASSERT_EQ(join.status, 0) << join.out << join.err << transcript;
    EXPECT_TRUE(
        Contains(transcript, "progress \"Joining project " + (refs / "board.cpm").string() + "\""))
        << transcript;
    EXPECT_TRUE(Contains(transcript, "New project creation successful.\\nLook at ")) << transcript;
    EXPECT_EQ(join.out, (mine / "board.cpm").string() + "\n");
    EXPECT_EQ(ReadAll(mine / "board.cpm"), ReadAll(refs / "board.cpm"));
    EXPECT_EQ(ReadAll(mine / "tvx.lib"), "DEFINE board_lib worklib\n");
    EXPECT_TRUE(fs::exists(mine / "worklib/origin/tvxinfo.tag"));
    struct stat st;
    ASSERT_EQ(::stat((mine / "board.cpm").c_str(), &st), 0);
    EXPECT_NE(st.st_uid, 0u) << "the member's copy belongs to the member";

    // Both want board.cpm with a lock: the administrator gets it, the
    // member is told who holds it, with the hint.
    Outcome lockAdmin = Lwizard(false, ws, {"dm", "checkout", "--lock", "board.cpm"});
    EXPECT_EQ(lockAdmin.status, 0) << lockAdmin.out;
    Outcome lockMember = Lwizard(true, mine, {"dm", "checkout", "--lock", "board.cpm"});
    EXPECT_EQ(lockMember.status, 1) << lockMember.out;
    EXPECT_TRUE(Contains(lockMember.out, "It is locked by root.")) << lockMember.out;
    EXPECT_TRUE(Contains(lockMember.out, "Perhaps the item is locked by another user. Please "
                                         "check status"))
        << lockMember.out;
    // What the member sees of it: the lock owner, and the project's one
    // revision by the administrator.
    Outcome status = Lwizard(true, mine, {"dm", "status", "board.cpm"});
    EXPECT_EQ(status.status, 0) << status.out << status.err;
    EXPECT_TRUE(Contains(status.out, "board.cpm\tmanaged\tlocked by root\tunmodified\n"))
        << status.out;
    Outcome history = Lwizard(true, mine, {"dm", "history", "board.cpm"});
    EXPECT_EQ(history.status, 0) << history.out << history.err;
    EXPECT_TRUE(Contains(history.out, "1\troot\t")) << history.out;
}

} // namespace
