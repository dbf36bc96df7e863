// The vault as a team sees it through the real `lwizard dm` and libgdm.so:
// the administrator (root) checks in from the reference area, a member (a
// second login the test makes) works in a work area. On a shared file://
// vault: a check-in from the reference area never replaces the member's
// revisions, links go in as links. On Apache with mod_dav_svn and basic
// authentication on a loopback port: each login is the Subversion user its
// own Subversion knows, not its login name. Needs root for the second login.
#include "logins_testing.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace logins_testing;
using port::testing::ReadAll;

class DmVault : public LoginsTest {
protected:
    void SetUp() override {
        SetUpLogins({"/usr/bin/svnadmin"});
        if (IsSkipped() || HasFailure())
            return;
        for (const char* d : {"admin/home", "admin/tmp", "refs/lib1/cell"})
            fs::create_directories(m_root / d);
        Write("refs/tvx.lib", "DEFINE lib1 lib1\n");
        Write("refs/lib1/cell/f1.txt", "first\n");

        m_member = "lwz_vault_m" + std::to_string(::getpid());
        MakeLogin(m_member, m_root / "member/home");
        if (HasFailure())
            return;
        for (const char* d : {"member/home", "member/tmp", "member/ws"}) {
            fs::create_directories(m_root / d);
            Chown(m_root / d);
        }
    }

    void Chown(const fs::path& path) { LoginsTest::Chown(m_member, path, true); }

    // `lwizard dm ARGS` in cwd, as root (the administrator) or as the
    // member, with only that login's settings.
    Outcome Dm(bool asMember, const fs::path& cwd, std::vector<std::string> args) {
        std::string who = asMember ? "member" : "admin";
        std::vector<std::string> command;
        if (asMember)
            command = {"/usr/sbin/runuser", "-u", m_member, "--"};
        command.insert(command.end(),
                       {"/usr/bin/env", "-i", "-C", cwd.string(), "PATH=/usr/bin:/bin",
                        "HOME=" + (m_root / who / "home").string(),
                        "TMPDIR=" + (m_root / who / "tmp").string(), "GDM_VAULT_URL=" + m_vault,
                        "GDM_VAULT_TIMEOUT=20"});
        for (const std::string& setting : SanitizerSettings())
            command.push_back(setting);
        command.push_back(m_binary);
        command.push_back("dm");
        command.insert(command.end(), args.begin(), args.end());
        return Spawn(command, m_root / "out" / (who + ".out"));
    }

    std::string Lib() const { return (m_root / "refs/tvx.lib").string(); }

    // The member's fresh copy of a file without lock, read back.
    std::string VaultCopy(const std::string& rel) {
        fs::path dir = m_root / "member" / ("look" + std::to_string(++m_looks));
        fs::create_directories(dir);
        Chown(dir);
        Outcome r = Dm(true, dir, {"checkout", "--lib", Lib(), rel});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return ReadAll(dir / rel);
    }

    std::string m_member;
    int m_looks = 0;
};

// A shared file:// vault that both logins write.
class DmSharedVault : public DmVault {
protected:
    void SetUp() override {
        DmVault::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        MakeSharedVault();
    }
};

TEST_F(DmSharedVault, ReferenceAreaCheckInNeverReplacesTheMembersRevisions) {
    const fs::path refs = m_root / "refs", ws = m_root / "member/ws";
    Outcome first = Dm(false, refs, {"checkin", "lib1"});
    ASSERT_EQ(first.status, 0) << first.out << first.err;

    // The member locks f1.txt, changes it and checks it in.
    Outcome lock = Dm(true, ws, {"checkout", "--lib", Lib(), "--lock", "lib1/cell/f1.txt"});
    ASSERT_EQ(lock.status, 0) << lock.out << lock.err;
    Write("member/ws/lib1/cell/f1.txt", "member's\n");
    Outcome memberIn = Dm(true, ws, {"checkin", "--lib", Lib(), "lib1/cell/f1.txt"});
    ASSERT_EQ(memberIn.status, 0) << memberIn.out << memberIn.err;

    // The administrator adds a file and checks the library in: the new file
    // goes in, f1.txt stays the member's.
    Write("refs/lib1/cell/f2.txt", "new\n");
    Outcome second = Dm(false, refs, {"checkin", "lib1"});
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_TRUE(Contains(second.out, "Checked in lib1/cell/f2.txt")) << second.out;
    EXPECT_FALSE(Contains(second.out, "Checked in lib1/cell/f1.txt")) << second.out;
    EXPECT_EQ(VaultCopy("lib1/cell/f1.txt"), "member's\n");

    // Changed on both sides: refused with Subversion's text, the rest goes in.
    Write("refs/lib1/cell/f1.txt", "administrator's\n");
    Write("refs/lib1/cell/f2.txt", "newer\n");
    Outcome refused = Dm(false, refs, {"checkin", "lib1"});
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_TRUE(Contains(refused.out, "GDM WARNING:Not checked in: lib1/cell/f1.txt was changed "
                                      "in the vault"))
        << refused.out;
    EXPECT_TRUE(Contains(refused.out, "svn: E160028: File '/lib1/cell/f1.txt' is out of date"))
        << refused.out;
    EXPECT_TRUE(Contains(refused.out, "Fetch it first")) << refused.out;
    EXPECT_TRUE(Contains(refused.out, "Checked in lib1/cell/f2.txt")) << refused.out;
    EXPECT_TRUE(Contains(refused.out, "The 'check in' operation had problems")) << refused.out;
    EXPECT_EQ(VaultCopy("lib1/cell/f1.txt"), "member's\n");
    EXPECT_EQ(VaultCopy("lib1/cell/f2.txt"), "newer\n");

    // The administrator has looked: --force sends the area's copy.
    Outcome forced = Dm(false, refs, {"checkin", "--force", "lib1/cell/f1.txt"});
    EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
    EXPECT_EQ(VaultCopy("lib1/cell/f1.txt"), "administrator's\n");

    // An area checked in before it kept a record: a differing file waits
    // for --force.
    fs::remove(refs / "VRCSROOT.base");
    Write("refs/lib1/cell/f2.txt", "unrecorded\n");
    Outcome unknown = Dm(false, refs, {"checkin", "lib1"});
    EXPECT_EQ(unknown.status, 1) << unknown.out;
    EXPECT_TRUE(Contains(unknown.out, "lib1/cell/f2.txt differs from the vault's latest copy"))
        << unknown.out;
    EXPECT_EQ(VaultCopy("lib1/cell/f2.txt"), "newer\n");
    Outcome unknownForced = Dm(false, refs, {"checkin", "--force", "lib1"});
    EXPECT_EQ(unknownForced.status, 0) << unknownForced.out << unknownForced.err;
    EXPECT_EQ(VaultCopy("lib1/cell/f2.txt"), "unrecorded\n");
    // The record is the area's bookkeeping: never in the vault.
    fs::path look = m_root / "member/look_base";
    fs::create_directories(look);
    Chown(look);
    Outcome noBase = Dm(true, look, {"checkout", "--lib", Lib(), "VRCSROOT.base"});
    EXPECT_EQ(noBase.status, 1) << noBase.out;
}

// A link to a file only the administrator may read goes into the vault as
// a link: the member gets the link, never the content.
TEST_F(DmSharedVault, LinkToAPrivateFileGoesInAsALink) {
    Write("admin/private/secret.txt", "the administrator's secret\n");
    ASSERT_EQ(::chmod((m_root / "admin/private/secret.txt").c_str(), 0400), 0);
    const std::string target = (m_root / "admin/private/secret.txt").string();
    fs::create_symlink(target, m_root / "refs/lib1/cell/secret.lnk");
    fs::create_symlink("nowhere", m_root / "refs/lib1/cell/dangling.lnk");
    Outcome in = Dm(false, m_root / "refs", {"checkin", "lib1"});
    ASSERT_EQ(in.status, 0) << in.out << in.err;
    EXPECT_TRUE(Contains(in.out, "Checked in lib1/cell/dangling.lnk")) << in.out;

    const fs::path ws = m_root / "member/ws";
    Outcome out = Dm(true, ws, {"checkout", "--lib", Lib(), "lib1"});
    ASSERT_EQ(out.status, 0) << out.out << out.err;
    ASSERT_TRUE(fs::is_symlink(ws / "lib1/cell/secret.lnk"));
    EXPECT_EQ(fs::read_symlink(ws / "lib1/cell/secret.lnk").string(), target);
    EXPECT_TRUE(fs::is_symlink(ws / "lib1/cell/dangling.lnk"));
    for (const auto& e : fs::recursive_directory_iterator(ws)) {
        if (!e.is_symlink() && e.is_regular_file() && !Contains(e.path().string(), "/.svn/")) {
            EXPECT_FALSE(Contains(ReadAll(e.path()), "secret")) << e.path();
        }
    }
}

// A mapping file the member may not read: the reason, before anything runs.
TEST_F(DmSharedVault, UnreadableMappingFileSaysWhy) {
    Write("admin/private.lib", "DEFINE lib1 lib1\n");
    ASSERT_EQ(::chmod((m_root / "admin/private.lib").c_str(), 0600), 0);
    Outcome r = Dm(true, m_root / "member/ws",
                   {"status", "--lib", (m_root / "admin/private.lib").string(), "x"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, "cannot read the library mapping file '" +
                                    (m_root / "admin/private.lib").string() +
                                    "': Permission denied"))
        << r.err;
}

// Apache with mod_dav_svn on a loopback port, basic authentication against
// a password file whose users are not the logins: each login's Subversion
// has the password of its own user cached for the realm.
class DmApacheVault : public DmVault {
protected:
    void SetUp() override {
        DmVault::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        const std::string modules = "/usr/lib/apache2/modules";
        for (const std::string& f : {std::string("/usr/sbin/apache2"),
                                     std::string("/usr/bin/htpasswd"), modules + "/mod_dav_svn.so"})
            if (::access(f.c_str(), F_OK) != 0)
                GTEST_SKIP() << "no " << f;
        const fs::path dir = m_root / "apache";
        fs::create_directories(dir / "run");
        ASSERT_EQ(
            Spawn({"/usr/bin/svnadmin", "create", (dir / "repo").string()}, m_root / "out/svnadmin")
                .status,
            0);
        ASSERT_EQ(Spawn({"/usr/bin/htpasswd", "-bc", (dir / "htpasswd").string(), "vault.admin",
                         "adminpw"},
                        m_root / "out/htpasswd")
                      .status,
                  0);
        ASSERT_EQ(Spawn({"/usr/bin/htpasswd", "-b", (dir / "htpasswd").string(), "team.member",
                         "memberpw"},
                        m_root / "out/htpasswd")
                      .status,
                  0);
        // A free port: bind to 0, read it, close, hand it to Apache.
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
        const std::string port = std::to_string(ntohs(addr.sin_port));
        ::close(s);
        std::string conf = "ServerRoot \"" + dir.string() + "\"\nServerName 127.0.0.1\n" +
                           "Listen 127.0.0.1:" + port + "\nPidFile " +
                           (dir / "httpd.pid").string() + "\nDefaultRuntimeDir " +
                           (dir / "run").string() + "\nErrorLog " + (dir / "error.log").string() +
                           "\n";
        for (const char* m : {"mpm_prefork", "authn_core", "authn_file", "authz_core", "authz_user",
                              "auth_basic", "dav", "dav_svn"})
            conf += std::string("LoadModule ") + m + "_module " + modules + "/mod_" + m + ".so\n";
        conf += "<Location /vault>\n  DAV svn\n  SVNPath " + (dir / "repo").string() +
                "\n  AuthType Basic\n  AuthName \"lwz vault\"\n  AuthUserFile " +
                (dir / "htpasswd").string() + "\n  Require valid-user\n</Location>\n";
        Write("apache/httpd.conf", conf);
        Chown(dir);
        // The server runs as the member, who owns the repository.
        m_server = ::fork();
        if (m_server == 0) {
            ::setpgid(0, 0);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl("/usr/sbin/runuser", "runuser", "-u", m_member.c_str(), "--",
                    "/usr/sbin/apache2", "-f", (dir / "httpd.conf").c_str(), "-DFOREGROUND",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        bool up = false;
        for (int i = 0; i < 200 && !up; ++i) {
            int c = ::socket(AF_INET, SOCK_STREAM, 0);
            up = ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(c);
            if (!up)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(up) << ReadAll(dir / "error.log");
        m_vault = "http://127.0.0.1:" + port + "/vault";
        const std::string realm = "<http://127.0.0.1:" + port + "> lwz vault";
        CacheCredential("admin", "vault.admin", "adminpw", realm);
        CacheCredential("member", "team.member", "memberpw", realm);
        Chown(m_root / "member/home");
    }

    void TearDown() override {
        if (m_server > 0) {
            ::kill(-m_server, SIGTERM);
            int status = 0;
            ::waitpid(m_server, &status, 0);
        }
        DmVault::TearDown();
    }

    // What `svn` leaves in a login's auth cache after a successful login:
    // the file named after the realm's MD5.
    void CacheCredential(const std::string& who, const std::string& user,
                         const std::string& password, const std::string& realm) {
        Write("out/realm", realm);
        std::string hash =
            Spawn({"/usr/bin/md5sum", (m_root / "out/realm").string()}, m_root / "out/md5sum")
                .out.substr(0, 32);
        std::string text;
        auto kv = [&](const std::string& k, const std::string& v) {
            text += "K " + std::to_string(k.size()) + "\n" + k + "\nV " + std::to_string(v.size()) +
                    "\n" + v + "\n";
        };
        kv("passtype", "simple");
        kv("password", password);
        kv("svn:realmstring", realm);
        kv("username", user);
        text += "END\n";
        Write(who + "/home/.subversion/auth/svn.simple/" + hash, text);
    }

    pid_t m_server = -1;
};

TEST_F(DmApacheVault, EachLoginIsTheSubversionUserItsSubversionKnows) {
    const fs::path refs = m_root / "refs", ws = m_root / "member/ws";
    Outcome in = Dm(false, refs, {"checkin", "lib1"});
    ASSERT_EQ(in.status, 0) << in.out << in.err;

    Outcome lock = Dm(true, ws, {"checkout", "--lib", Lib(), "--lock", "lib1/cell/f1.txt"});
    ASSERT_EQ(lock.status, 0) << lock.out << lock.err;
    // The member's own lock is the member's: asked again, it is kept.
    Outcome again = Dm(true, ws, {"checkout", "--lib", Lib(), "--lock", "lib1/cell/f1.txt"});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_TRUE(Contains(again.out, "lib1/cell/f1.txt is checked out by you already")) << again.out;
    Outcome status = Dm(true, ws, {"status", "--lib", Lib(), "lib1/cell/f1.txt"});
    EXPECT_TRUE(Contains(status.out, "lib1/cell/f1.txt\tmanaged\tlocked by team.member\t"))
        << status.out << status.err;
    // The administrator is refused with the member's Subversion name.
    Outcome refused = Dm(false, refs, {"status", "lib1/cell/f1.txt"});
    EXPECT_TRUE(Contains(refused.out, "locked by team.member")) << refused.out;

    Write("member/ws/lib1/cell/f1.txt", "member's\n");
    Outcome memberIn = Dm(true, ws, {"checkin", "--lib", Lib(), "-m", "edit", "lib1/cell/f1.txt"});
    ASSERT_EQ(memberIn.status, 0) << memberIn.out << memberIn.err;
    Outcome history = Dm(true, ws, {"history", "--lib", Lib(), "lib1/cell/f1.txt"});
    EXPECT_EQ(history.status, 0) << history.out << history.err;
    EXPECT_TRUE(Contains(history.out, "2\tteam.member\t")) << history.out;
    EXPECT_TRUE(Contains(history.out, "1\tvault.admin\t")) << history.out;
}

} // namespace
