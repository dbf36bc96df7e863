// Work areas of a DM team under trouble, through the real `lwizard dm` and
// the real libgdm.so over one shared Subversion vault, with two logins: the
// administrator (root) and a member, a login the test makes. A versioned
// link must not let a check-out change files elsewhere, `checkout .` must
// keep the work area whole, an interrupted `checkout --lock` must be
// recoverable, and `cancel` must touch only what the caller holds. Needs
// root to make the second login.
#include "logins_testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace logins_testing;
using port::testing::ReadAll;

// Starts a command in a process group of its own, for Interrupt.
pid_t StartGroup(const std::vector<std::string>& command, const fs::path& outFile) {
    return Start(command, outFile, {.ownGroup = true});
}

// Sends sig to the whole group StartGroup made (runuser and the program it
// runs) and waits until all of it has gone.
Outcome Interrupt(pid_t pid, int sig, const fs::path& outFile) {
    ::kill(-pid, sig);
    Outcome r = Finish(pid, outFile);
    for (int i = 0; i < 10000 && ::kill(-pid, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return r;
}

mode_t Mode(const fs::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool Writable(const fs::path& path) {
    return (Mode(path) & 0200) != 0;
}

class DmWorkArea : public LoginsTest {
protected:
    void SetUp() override {
        SetUpLogins();
        if (IsSkipped() || HasFailure())
            return;
        // Both logins write the vault: what either makes there stays
        // writable for the other.
        m_umask = ::umask(0);
        for (const char* d : {"admin/home", "admin/wa", "refs", "out"})
            fs::create_directories(m_root / d);
        ASSERT_EQ(::chmod((m_root / "out").c_str(), 0777), 0);
        m_member = "lwz_wc_m" + std::to_string(::getpid());
        MakeLogin(m_member, m_root / "member/home");
        if (HasFailure())
            return;
        for (const char* d : {"member/home", "member/wa"}) {
            fs::create_directories(m_root / d);
            Chown(m_member, m_root / d, false);
            if (HasFailure())
                return;
        }
        MakeSharedVault();
        if (HasFailure())
            return;
        Write("refs/tvx.lib", "DEFINE lib1 lib1\n");
        Write("refs/VRCSROOT", m_vault + "\n");
    }

    void TearDown() override {
        LoginsTest::TearDown();
        if (m_umask != static_cast<mode_t>(-1))
            ::umask(m_umask);
    }

    // A command line run in cwd as the administrator or as the member, with
    // only the settings of that login.
    std::vector<std::string> As(bool asMember, const fs::path& cwd,
                                const std::vector<std::string>& argv) {
        std::string who = asMember ? "member" : "admin";
        std::vector<std::string> command;
        if (asMember)
            command = {"/usr/sbin/runuser", "-u", m_member, "--"};
        command.insert(command.end(),
                       {"/usr/bin/env", "-i", "-C", cwd.string(), "PATH=/usr/bin:/bin",
                        "HOME=" + (m_root / who / "home").string()});
        for (const std::string& setting : SanitizerSettings())
            command.push_back(setting);
        command.insert(command.end(), argv.begin(), argv.end());
        return command;
    }

    // `lwizard dm ARGS` with the reference area's mapping file.
    std::vector<std::string> DmCommand(bool asMember, const fs::path& cwd,
                                       std::vector<std::string> args) {
        args.insert(args.begin() + 1, {"--lib", (m_root / "refs/tvx.lib").string()});
        args.insert(args.begin(), {m_binary, "dm"});
        return As(asMember, cwd, args);
    }

    Outcome Dm(bool asMember, const fs::path& cwd, const std::vector<std::string>& args) {
        return Spawn(DmCommand(asMember, cwd, args),
                     m_root / "out" / (asMember ? "member.out" : "admin.out"));
    }

    // The locks the vault holds (svnadmin's listing, one "Owner:" each).
    std::vector<std::string> VaultLockOwners() {
        Outcome r = Spawn({"/usr/bin/svnadmin", "lslocks", (m_root / "vault").string()},
                          m_root / "out/lslocks");
        std::vector<std::string> owners;
        for (std::size_t at = 0; (at = r.out.find("Owner: ", at)) != std::string::npos;) {
            at += 7;
            owners.push_back(r.out.substr(at, r.out.find('\n', at) - at));
        }
        return owners;
    }

    // Whether the vault holds a few locks yet (cheap enough to poll): its
    // lock files, not the temporary files they are written through.
    bool VaultHasLocks() {
        std::error_code ec;
        int found = 0;
        for (auto it = fs::recursive_directory_iterator(m_root / "vault/db/locks", ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec) && it->path().filename().string().rfind("svn-", 0) != 0 &&
                ++found >= 20)
                return true;
        return false;
    }

    std::string m_member;
    mode_t m_umask = static_cast<mode_t>(-1);
};

TEST_F(DmWorkArea, VersionedLinksAndTheWorkingCopyKeepTheirPermissions) {
    Write("refs/lib1/a.txt", "a\n");
    Write("refs/lib1/cell/b.txt", "b\n");
    Outcome ci = Dm(false, m_root / "refs", {"checkin", "lib1"});
    ASSERT_EQ(ci.status, 0) << ci.out << ci.err;
    // Files of the administrator's that the member's links will name.
    Write("admin/home/secret.txt", "private\n");
    Write("admin/home/dir/inner.txt", "inner\n");
    ASSERT_EQ(::chmod((m_root / "admin/home/secret.txt").c_str(), 0640), 0);
    ASSERT_EQ(::chmod((m_root / "admin/home/dir/inner.txt").c_str(), 0444), 0);

    // The member commits two links with Subversion's own client.
    fs::path svnWc = m_root / "member/home/wc";
    Outcome co = Spawn(As(true, m_root / "member/home",
                          {"/usr/bin/svn", "checkout", "-q", m_vault + "/lib1", svnWc.string()}),
                       m_root / "out/svn");
    ASSERT_EQ(co.status, 0) << co.err;
    fs::create_symlink(m_root / "admin/home/secret.txt", svnWc / "cell/evil");
    fs::create_symlink(m_root / "admin/home/dir", svnWc / "cell/evildir");
    Outcome add = Spawn(As(true, svnWc, {"/usr/bin/svn", "add", "-q", "cell/evil", "cell/evildir"}),
                        m_root / "out/svn");
    ASSERT_EQ(add.status, 0) << add.err;
    Outcome commit =
        Spawn(As(true, svnWc, {"/usr/bin/svn", "commit", "-q", "-m", "links"}), m_root / "out/svn");
    ASSERT_EQ(commit.status, 0) << commit.err;

    // The administrator fetches the library and locks the cell: the links
    // come as links, and what they name keeps its permissions.
    fs::path wa = m_root / "admin/wa";
    Outcome fetch = Dm(false, wa, {"checkout", "lib1"});
    ASSERT_EQ(fetch.status, 0) << fetch.out << fetch.err;
    EXPECT_TRUE(fs::is_symlink(wa / "lib1/cell/evil"));
    Outcome lock = Dm(false, wa, {"checkout", "--lock", "lib1/cell"});
    EXPECT_EQ(lock.status, 0) << lock.out << lock.err;
    EXPECT_TRUE(Writable(wa / "lib1/cell/b.txt"));
    EXPECT_EQ(Mode(m_root / "admin/home/secret.txt"), 0640);
    EXPECT_EQ(Mode(m_root / "admin/home/dir/inner.txt"), 0444);
    Outcome cancel = Dm(false, wa, {"cancel", "lib1/cell"});
    EXPECT_EQ(cancel.status, 0) << cancel.out << cancel.err;
    EXPECT_EQ(Mode(m_root / "admin/home/secret.txt"), 0640);
    EXPECT_EQ(Mode(m_root / "admin/home/dir/inner.txt"), 0444);

    // `checkout .` in the work area fetches it whole and leaves its
    // working-copy files as Subversion keeps them: later commands work.
    mode_t db = Mode(wa / ".svn/wc.db");
    Outcome all = Dm(false, wa, {"checkout", "."});
    EXPECT_EQ(all.status, 0) << all.out << all.err;
    EXPECT_EQ(Mode(wa / ".svn/wc.db"), db);
    Outcome status = Dm(false, wa, {"status", "lib1/a.txt"});
    EXPECT_EQ(status.status, 0) << status.out << status.err;
    EXPECT_TRUE(Contains(status.out, "lib1/a.txt\tmanaged\tnot locked\tunmodified")) << status.out;
    Outcome again = Dm(false, wa, {"checkout", "--lock", "lib1/a.txt"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
}

TEST_F(DmWorkArea, CancelTouchesOnlyWhatTheCallerHolds) {
    for (const char* f : {"a.txt", "b.txt", "c.txt"})
        Write(std::string("refs/lib1/") + f, std::string(f) + "\n");
    ASSERT_EQ(Dm(false, m_root / "refs", {"checkin", "lib1"}).status, 0);
    fs::path adminWa = m_root / "admin/wa", wa = m_root / "member/wa";
    ASSERT_EQ(Dm(false, adminWa, {"checkout", "--lock", "lib1/c.txt"}).status, 0);
    ASSERT_EQ(Dm(true, wa, {"checkout", "lib1"}).status, 0);

    // A second check-out with lock of a file the member holds leaves it
    // writable.
    ASSERT_EQ(Dm(true, wa, {"checkout", "--lock", "lib1/a.txt"}).status, 0);
    Outcome twice = Dm(true, wa, {"checkout", "--lock", "lib1/a.txt"});
    EXPECT_EQ(twice.status, 0) << twice.out;
    EXPECT_TRUE(Writable(wa / "lib1/a.txt"));

    // The member edits a.txt (locked), b.txt (no lock) and c.txt (the
    // administrator's), then cancels all three.
    auto edit = [&](const char* name, const char* text) {
        Spawn(As(true, wa, {"/bin/chmod", "u+w", std::string("lib1/") + name}), m_root / "out/x");
        Spawn(As(true, wa, {"/bin/sh", "-c", std::string("echo ") + text + " > lib1/" + name}),
              m_root / "out/x");
    };
    edit("a.txt", "mine");
    edit("b.txt", "unlocked");
    edit("c.txt", "theirs");
    Outcome cancel = Dm(true, wa, {"cancel", "lib1/a.txt", "lib1/b.txt", "lib1/c.txt"});
    EXPECT_EQ(cancel.status, 1) << cancel.out;
    EXPECT_TRUE(Contains(cancel.out, "GDM WARNING:lib1/b.txt is not checked out by you: it is "
                                     "left as it is"))
        << cancel.out;
    EXPECT_TRUE(Contains(cancel.out, "GDM WARNING:lib1/c.txt is not checked out by you"))
        << cancel.out;
    EXPECT_FALSE(Contains(cancel.out, "Reverted lib1/b.txt")) << cancel.out;
    EXPECT_EQ(ReadAll(wa / "lib1/a.txt"), "a.txt\n");
    EXPECT_EQ(ReadAll(wa / "lib1/b.txt"), "unlocked\n");
    EXPECT_EQ(ReadAll(wa / "lib1/c.txt"), "theirs\n");
    EXPECT_EQ(VaultLockOwners(), std::vector<std::string>{"root"});
}

// A "\\" in a name the disk holds is a character for the permission walk,
// and a permission the walk cannot change is a problem of the operation.
// After a check-in with problems the files that went in are writable, as
// after a successful one; the files that did not go in stay as they were.
TEST_F(DmWorkArea, PermissionsAfterAwkwardNamesAndPartialCheckIns) {
    Write("refs/lib1/odd/back\\slash", "odd\n");
    Write("refs/lib1/odd/plain.txt", "plain\n");
    Write("refs/lib1/cell/c.txt", "c\n");
    Outcome first = Dm(false, m_root / "refs", {"checkin", "lib1"});
    ASSERT_EQ(first.status, 0) << first.out;
    // The name spelled as the warnings spell names: its backslash doubled.
    EXPECT_TRUE(Contains(first.out, "GDM INFO:Checked in lib1/odd/back\\\\slash\n")) << first.out;
    fs::path wa = m_root / "member/wa", adminWa = m_root / "admin/wa";
    const fs::path odd = wa / "lib1/odd/back\\slash";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"checkout", "lib1/odd"},
                                                 {"checkout", "--lock", "lib1/odd"},
                                                 {"cancel", "lib1/odd"}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        Outcome r = Dm(true, wa, args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_FALSE(Contains(r.out, "Could not change permissions")) << r.out;
        EXPECT_TRUE(Writable(odd));
        EXPECT_FALSE(fs::exists(wa / "lib1/odd/back/slash"));
    }
    // One the walk may not change (a file of someone else's) ends in "had
    // problems".
    fs::create_directories(wa / "lib1/odd/foreign");
    Write("member/wa/lib1/odd/foreign/f.txt", "f\n");
    Outcome refused = Dm(true, wa, {"checkout", "lib1/odd"});
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_TRUE(Contains(refused.out, "Could not change permissions for the file: "
                                      "lib1/odd/foreign/f.txt\n"
                                      "The 'check out' operation had problems"))
        << refused.out;
    fs::remove_all(wa / "lib1/odd/foreign");

    // A check-in with a name Subversion cannot keep: the rest goes in and
    // can be edited again; the file left out is as it was.
    ASSERT_EQ(Dm(true, wa, {"checkout", "lib1/cell"}).status, 0);
    auto write = [&](const std::string& rel, const std::string& text) {
        return Spawn(As(true, wa, {"/bin/sh", "-c", "printf '" + text + "' > '" + rel + "'"}),
                     m_root / "out/x");
    };
    ASSERT_EQ(write("lib1/cell/good3.txt", "g\\n").status, 0);
    ASSERT_EQ(write("lib1/cell/t\tab", "b\\n").status, 0);
    ASSERT_EQ(::chmod((wa / "lib1/cell/t\tab").c_str(), 0640), 0);
    Outcome ci = Dm(true, wa, {"checkin", "lib1"});
    EXPECT_EQ(ci.status, 1) << ci.out;
    EXPECT_TRUE(Contains(ci.out, "GDM WARNING:Left out lib1/cell/t\\tab")) << ci.out;
    EXPECT_TRUE(Contains(ci.out, "Checked in lib1/cell/good3.txt")) << ci.out;
    EXPECT_TRUE(Writable(wa / "lib1/cell/good3.txt"));
    EXPECT_EQ(write("lib1/cell/good3.txt", "g2\\n").status, 0);
    EXPECT_EQ(ReadAll(wa / "lib1/cell/good3.txt"), "g2\n");
    EXPECT_EQ(Mode(wa / "lib1/cell/t\tab"), 0640);
    ASSERT_EQ(::unlink((wa / "lib1/cell/t\tab").c_str()), 0);

    // c.txt, changed here without lock, was changed in the vault too: it
    // stays out as it is, good3.txt goes in.
    ASSERT_EQ(Dm(false, adminWa, {"checkout", "--lock", "lib1/cell/c.txt"}).status, 0);
    Write("admin/wa/lib1/cell/c.txt", "administrator's\n");
    ASSERT_EQ(Dm(false, adminWa, {"checkin", "lib1/cell/c.txt"}).status, 0);
    ASSERT_EQ(write("lib1/cell/c.txt", "mine\\n").status, 0);
    ci = Dm(true, wa, {"checkin", "lib1"});
    EXPECT_EQ(ci.status, 1) << ci.out;
    EXPECT_TRUE(Contains(ci.out, "GDM WARNING:Not checked in: lib1/cell/c.txt was changed in the "
                                 "vault"))
        << ci.out;
    EXPECT_TRUE(Contains(ci.out, "Checked in lib1/cell/good3.txt")) << ci.out;
    EXPECT_TRUE(Writable(wa / "lib1/cell/good3.txt"));
    EXPECT_EQ(ReadAll(wa / "lib1/cell/c.txt"), "mine\n");
    EXPECT_TRUE(Writable(wa / "lib1/cell/c.txt"));
}

// A fetch into the reference area makes it a sparse working copy; status
// still tells what the vault holds, and a check-in with one file the vault
// changed since refuses that file alone.
TEST_F(DmWorkArea, ReferenceAreaMadeAWorkAreaKeepsTellingAndCheckingIn) {
    for (const char* f : {"a.txt", "cell/c.txt", "cell/d.txt"})
        Write(std::string("refs/lib1/") + f, std::string(f) + "\n");
    const fs::path refs = m_root / "refs", wa = m_root / "member/wa";
    ASSERT_EQ(Dm(false, refs, {"checkin", "lib1"}).status, 0);
    Outcome fetch = Dm(false, refs, {"checkout", "lib1/cell/c.txt"});
    ASSERT_EQ(fetch.status, 0) << fetch.out;
    ASSERT_TRUE(fs::is_directory(refs / ".svn")) << fetch.out;
    Write("refs/lib1/local.txt", "not in the vault\n");
    Outcome status = Dm(false, refs, {"status", "lib1/a.txt", "lib1/cell", "lib1/local.txt"});
    EXPECT_EQ(status.status, 0) << status.out;
    EXPECT_TRUE(Contains(status.out, "lib1/a.txt\tmanaged\tnot locked\tunmodified\n"))
        << status.out;
    EXPECT_TRUE(Contains(status.out, "lib1/cell\tmanaged\t")) << status.out;
    EXPECT_TRUE(Contains(status.out, "lib1/local.txt\tnot managed\t")) << status.out;
    Write("refs/lib1/a.txt", "changed here\n");
    status = Dm(false, refs, {"status", "lib1/a.txt"});
    EXPECT_TRUE(Contains(status.out, "lib1/a.txt\tmanaged\tnot locked\tmodified\n")) << status.out;

    // The member changes c.txt in the vault; the administrator changes it
    // too, and d.txt, and adds a file.
    ASSERT_EQ(Dm(true, wa, {"checkout", "--lock", "lib1/cell/c.txt"}).status, 0);
    Spawn(As(true, wa, {"/bin/sh", "-c", "echo member > lib1/cell/c.txt"}), m_root / "out/x");
    ASSERT_EQ(Dm(true, wa, {"checkin", "lib1/cell/c.txt"}).status, 0);
    Write("refs/lib1/cell/c.txt", "administrator\n");
    Write("refs/lib1/cell/d.txt", "administrator\n");
    Write("refs/lib1/cell/new.txt", "new\n");
    Outcome ci = Dm(false, refs, {"checkin", "lib1/cell"});
    EXPECT_EQ(ci.status, 1) << ci.out;
    EXPECT_TRUE(Contains(ci.out, "GDM WARNING:Not checked in: lib1/cell/c.txt was changed in the "
                                 "vault"))
        << ci.out;
    EXPECT_TRUE(Contains(ci.out, "File '/lib1/cell/c.txt' is out of date\nFetch it first"))
        << ci.out;
    EXPECT_FALSE(Contains(ci.out, "(svn): ")) << ci.out;
    EXPECT_FALSE(Contains(ci.out, "E155011")) << ci.out;
    EXPECT_TRUE(Contains(ci.out, "Checked in lib1/cell/d.txt")) << ci.out;
    EXPECT_TRUE(Contains(ci.out, "Checked in lib1/cell/new.txt")) << ci.out;
    EXPECT_EQ(ci.out.find("Committed revision"), ci.out.rfind("Committed revision")) << ci.out;
    EXPECT_TRUE(Contains(ci.out, "The 'check in' operation had problems")) << ci.out;

    // What the vault holds now, seen from the member's work area.
    Outcome update = Dm(true, wa, {"checkout", "lib1/cell"});
    EXPECT_EQ(update.status, 0) << update.out;
    EXPECT_EQ(ReadAll(wa / "lib1/cell/c.txt"), "member\n");
    EXPECT_EQ(ReadAll(wa / "lib1/cell/d.txt"), "administrator\n");
    EXPECT_EQ(ReadAll(wa / "lib1/cell/new.txt"), "new\n");
}

TEST_F(DmWorkArea, InterruptedCheckOutWithLockIsRecovered) {
    const int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i)
        Write("refs/lib1/big/f" + std::to_string(10000 + i) + ".txt", std::to_string(i) + "\n");
    Outcome ci = Dm(false, m_root / "refs", {"checkin", "lib1"});
    ASSERT_EQ(ci.status, 0) << ci.out.substr(0, 2000) << ci.err;
    fs::path wa = m_root / "member/wa", adminWa = m_root / "admin/wa";
    const fs::path out = m_root / "out/interrupted";
    const std::string one = "lib1/big/f10000.txt";

    // Killed while it fetches: the work area is left mid-operation, and the
    // next command says how to recover.
    pid_t pid = StartGroup(DmCommand(true, wa, {"checkout", "--lock", "lib1/big"}), out);
    for (int i = 0; i < 20000 && !fs::exists(wa / one); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Interrupt(pid, SIGKILL, out);
    Outcome stuck = Dm(true, wa, {"checkout", "--lock", "lib1/big"});
    EXPECT_EQ(stuck.status, 1) << stuck.out.substr(0, 3000);
    EXPECT_TRUE(Contains(stuck.out, "run \"lwizard dm cleanup\" in it, then try again"))
        << stuck.out.substr(0, 3000);
    Outcome cleanup = Dm(true, wa, {"cleanup"});
    EXPECT_EQ(cleanup.status, 0) << cleanup.out << cleanup.err;

    // Interrupted (kill -9, then Ctrl-C) while the vault takes the locks:
    // locks without their tokens in the work area are left.
    for (int sig : {SIGKILL, SIGINT}) {
        SCOPED_TRACE(sig);
        ASSERT_TRUE(VaultLockOwners().empty());
        pid = StartGroup(DmCommand(true, wa, {"checkout", "--lock", "lib1/big"}), out);
        for (int i = 0; i < 60000 && !VaultHasLocks(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        Outcome killed = Interrupt(pid, sig, out);
        ASSERT_NE(killed.status, 0) << "finished before the signal: " << killed.out;
        std::vector<std::string> owners = VaultLockOwners();
        ASSERT_FALSE(owners.empty());
        EXPECT_LT(owners.size(), static_cast<std::size_t>(kFiles));
        EXPECT_EQ(owners.front(), m_member);
        // Nobody else can lock them meanwhile.
        Outcome refused = Dm(false, adminWa, {"checkout", "--lock", "lib1/big"});
        EXPECT_EQ(refused.status, 1) << refused.out.substr(0, 2000);
        EXPECT_TRUE(Contains(refused.out, "Locked by " + m_member)) << refused.out.substr(0, 2000);

        if (sig == SIGKILL) {
            // Cleanup releases them; the administrator then gets the lock.
            Outcome released = Dm(true, wa, {"cleanup", "lib1/big"});
            EXPECT_EQ(released.status, 0) << released.out.substr(0, 2000);
            EXPECT_TRUE(VaultLockOwners().empty());
            Outcome admin = Dm(false, adminWa, {"checkout", "--lock", one});
            EXPECT_EQ(admin.status, 0) << admin.out;
            EXPECT_EQ(Dm(false, adminWa, {"cancel", one}).status, 0);
        } else {
            // The work area is told to be cleaned up; after that the
            // member's check-out with lock goes through.
            Outcome stuck = Dm(true, wa, {"checkout", "--lock", "lib1/big"});
            EXPECT_EQ(stuck.status, 1) << stuck.out.substr(0, 2000);
            EXPECT_TRUE(Contains(stuck.out, "\"lwizard dm cleanup\"")) << stuck.out;
            Outcome cleaned = Dm(true, wa, {"cleanup"});
            EXPECT_EQ(cleaned.status, 0) << cleaned.out.substr(0, 2000);
            EXPECT_TRUE(Contains(cleaned.out, "Released the lock left behind on lib1/big/"))
                << cleaned.out.substr(0, 2000);
            Outcome retaken = Dm(true, wa, {"checkout", "--lock", "lib1/big"});
            EXPECT_EQ(retaken.status, 0) << retaken.out.substr(0, 2000);
            EXPECT_EQ(VaultLockOwners().size(), static_cast<std::size_t>(kFiles));
            EXPECT_TRUE(Writable(wa / one));
            Outcome cancel = Dm(true, wa, {"cancel", "lib1/big"});
            EXPECT_EQ(cancel.status, 0) << cancel.out.substr(0, 2000);
            EXPECT_TRUE(VaultLockOwners().empty());
        }
    }
}

} // namespace
