// libgdm's work areas under trouble: fetches that fail or are obstructed,
// locks an interrupted check-out left behind, cancel of what the caller does
// not hold, a full disk, and vaults that stop answering. Against a local
// vault (file://) unless a case needs a server, which the test then runs
// itself on a loopback port.
#include "suite/gdm/gdm_testing.h"

#include "port/os.h"
#include "port/testing.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using gdm::testing::AllMessages;
using gdm::testing::Collect;
using gdm::testing::HasMessage;
using gdm::testing::Message;
using gdm::testing::Messages;
using gdm::testing::UserEnv;
using gdm::testing::Cancel;
using gdm::testing::Co;
using gdm::testing::Files;
using gdm::testing::OnFiles;
using gdm::testing::Update;

using gdm::testing::RunTool;
using gdm::testing::Writable;
using gdm::testing::WriteFile;
using port::testing::ReadAll;

int Ci(const std::vector<std::string>& files) {
    return OnFiles(files, [](gdmSpec list) { return gdmCi(list, "test", 1, 0); });
}
int Cleanup(const std::vector<std::string>& files, bool mine = false) {
    if (files.empty())
        return gdmCleanup(nullptr, mine, 1, 0);
    return OnFiles(files, [&](gdmSpec list) { return gdmCleanup(list, mine, 1, 0); });
}

// The lock owner of each item, as gdm's status reports it.
std::vector<std::string> Owners(const std::vector<std::string>& files) {
    std::vector<std::string> owners;
    OnFiles(files, [&](gdmSpec list) {
        gdmStatusGen st = nullptr;
        if (gdmGenStatus(list, &st) != 0)
            return 1;
        const char* owner = nullptr;
        while (gdmNextStatus(st, nullptr, nullptr, &owner, nullptr) == 1)
            owners.push_back(owner ? owner : "?");
        gdmFreeStatusGen(st);
        return 0;
    });
    return owners;
}

class WorkAreaTest : public gdm::testing::AreaTest {
protected:
    // Checks the files (below the reference area) into its local vault.
    void CheckInArea(const std::vector<std::string>& files) {
        std::vector<std::string> paths;
        for (const std::string& f : files) {
            WriteFile(m_area + "/" + f, "vault's " + f + "\n");
            paths.push_back(m_area + "/" + f);
        }
        ASSERT_EQ(Ci(paths), 0) << AllMessages();
    }
};

TEST_F(WorkAreaTest, FailedFetchLeavesNoWorkingCopy) {
    CheckInArea({"lib1/a.txt"});
    // From the reference area's parent, a path the vault does not hold
    // there: refused, and the directory stays no working copy.
    Messages().clear();
    EXPECT_NE(Update({"ref/lib1/a.txt"}), 0);
    EXPECT_TRUE(HasMessage(GDM_ERROR, "ref/lib1/a.txt is not in the vault")) << AllMessages();
    EXPECT_FALSE(fs::exists(m_root + "/.svn"));
    // So a later check-in from the reference area still goes straight in.
    WriteFile(m_area + "/lib1/a.txt", "second\n");
    Messages().clear();
    ASSERT_EQ(Ci({m_area + "/lib1/a.txt"}), 0) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Committed revision 2 to file://")) << AllMessages();

    // A fresh work area: one missing item among good ones makes it, a
    // missing one alone does not.
    std::string wa = Enter("work");
    EXPECT_NE(Co({"lib1/none.txt"}), 0);
    EXPECT_FALSE(fs::exists(wa + "/.svn"));
    EXPECT_NE(Update({"lib1/none.txt", "lib1/a.txt"}), 0);
    EXPECT_TRUE(fs::exists(wa + "/.svn"));
    EXPECT_EQ(ReadAll(wa + "/lib1/a.txt"), "second\n");
}

TEST_F(WorkAreaTest, FetchOverAnObstructionIsReported) {
    CheckInArea({"lib1/a.txt", "lib1/b.txt"});
    std::string wa = Enter("work");
    ASSERT_EQ(Update({"lib1"}), 0) << AllMessages();
    // A versioned file replaced by a directory, the vault unchanged.
    fs::remove(wa + "/lib1/a.txt");
    fs::create_directory(wa + "/lib1/a.txt");
    for (const char* item : {"lib1", "lib1/a.txt"}) {
        SCOPED_TRACE(item);
        Messages().clear();
        EXPECT_NE(Update({item}), 0);
        EXPECT_TRUE(HasMessage(GDM_WARNING, "Not fetched: lib1/a.txt (a local file or directory "
                                            "is in the way)"))
            << AllMessages();
    }
    int modified = -1;
    OnFiles({"lib1/a.txt"}, [&](gdmSpec list) {
        gdmStatusGen st = nullptr;
        EXPECT_EQ(gdmGenStatus(list, &st), 0);
        EXPECT_EQ(gdmNextStatus(st, nullptr, nullptr, nullptr, &modified), 1);
        gdmFreeStatusGen(st);
        return 0;
    });
    EXPECT_EQ(modified, 1);
}

// A check-out with lock that stops after the vault took the locks but
// before the work area stored their tokens: the work area as it was before
// the check-out comes back, the vault keeps the locks.
void InterruptedCheckOut(const std::string& wa, const std::vector<std::string>& items) {
    ASSERT_EQ(RunTool({"cp", "-a", wa, wa + ".before"}), 0);
    ASSERT_EQ(Co(items), 0) << AllMessages();
    ASSERT_FALSE(port::SetCurrentDirectory("/"));
    fs::remove_all(wa);
    fs::rename(wa + ".before", wa);
    ASSERT_FALSE(port::SetCurrentDirectory(wa));
}

TEST_F(WorkAreaTest, LocksLeftBehindAreTakenOverOrReleased) {
    CheckInArea({"lib1/a.txt", "lib1/b.txt", "lib1/c.txt", "lib1/d.txt"});
    std::string wa = Enter("work"), second = m_root + "/second";
    ASSERT_EQ(Update({"lib1"}), 0) << AllMessages();
    // Bob holds d.txt; alice holds c.txt from a second work area.
    As("bob");
    Enter("bobs");
    ASSERT_EQ(Co({"lib1/d.txt"}), 0) << AllMessages();
    As("alice");
    Enter("second");
    ASSERT_EQ(Co({"lib1/c.txt"}), 0) << AllMessages();
    Enter("work");
    InterruptedCheckOut(wa, {"lib1/a.txt", "lib1/b.txt"});
    ASSERT_EQ(Owners({"lib1/a.txt", "lib1/b.txt"}), (std::vector<std::string>{"alice", "alice"}));
    EXPECT_FALSE(Writable(wa + "/lib1/a.txt"));

    // A check-out with lock takes alice's own locks over; cancel then gives
    // them up.
    Messages().clear();
    ASSERT_EQ(Co({"lib1/a.txt"}), 0) << AllMessages();
    EXPECT_TRUE(Writable(wa + "/lib1/a.txt"));
    WriteFile(wa + "/lib1/a.txt", "edited\n");
    ASSERT_EQ(Cancel({"lib1/a.txt"}), 0) << AllMessages();
    EXPECT_EQ(ReadAll(wa + "/lib1/a.txt"), "vault's lib1/a.txt\n");

    // Cancel releases a left-behind lock too.
    Messages().clear();
    ASSERT_EQ(Cancel({"lib1/b.txt"}), 0) << AllMessages();
    EXPECT_EQ(Owners({"lib1/a.txt", "lib1/b.txt"}), (std::vector<std::string>{"", ""}));

    // Cleanup of the whole work area releases what this work area left
    // behind, and neither alice's lock from the second work area nor bob's.
    InterruptedCheckOut(wa, {"lib1/a.txt", "lib1/b.txt"});
    Messages().clear();
    ASSERT_EQ(Cleanup({}), 0) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "Released the lock left behind on lib1/a.txt"))
        << AllMessages();
    EXPECT_EQ(Owners({"lib1/a.txt", "lib1/b.txt", "lib1/c.txt", "lib1/d.txt"}),
              (std::vector<std::string>{"", "", "alice", "bob"}));
    // Named with --mine, alice's own lock goes whatever work area took it;
    // bob's stays.
    Messages().clear();
    EXPECT_EQ(Cleanup({"lib1/c.txt", "lib1/d.txt"}, true), 0) << AllMessages();
    EXPECT_EQ(Owners({"lib1/c.txt", "lib1/d.txt"}), (std::vector<std::string>{"", "bob"}));
    // Bob can take what alice's interrupted check-out held.
    As("bob");
    Enter("bobs");
    EXPECT_EQ(Co({"lib1/a.txt"}), 0) << AllMessages();
}

TEST_F(WorkAreaTest, CancelGivesUpOnlyWhatTheCallerHolds) {
    CheckInArea({"lib1/a.txt", "lib1/b.txt", "lib1/c.txt"});
    As("bob");
    Enter("bobs");
    ASSERT_EQ(Co({"lib1/c.txt"}), 0) << AllMessages();
    As("alice");
    std::string wa = Enter("work");
    ASSERT_EQ(Update({"lib1"}), 0) << AllMessages();
    ASSERT_EQ(Co({"lib1/a.txt"}), 0) << AllMessages();
    // A second check-out with lock of a file alice holds keeps it writable,
    // though the caller took the write bit before it.
    chmod((wa + "/lib1/a.txt").c_str(), 0444);
    Messages().clear();
    ASSERT_EQ(Co({"lib1/a.txt"}), 0) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_INFO, "lib1/a.txt is checked out by you already")) << AllMessages();
    EXPECT_TRUE(Writable(wa + "/lib1/a.txt"));
    // So does a fetch without lock of it.
    chmod((wa + "/lib1/a.txt").c_str(), 0444);
    ASSERT_EQ(Update({"lib1"}), 0) << AllMessages();
    EXPECT_TRUE(Writable(wa + "/lib1/a.txt"));
    EXPECT_FALSE(Writable(wa + "/lib1/b.txt"));

    WriteFile(wa + "/lib1/a.txt", "mine\n");
    WriteFile(wa + "/lib1/b.txt", "edited without a lock\n");
    WriteFile(wa + "/lib1/c.txt", "bob holds this\n");
    Messages().clear();
    EXPECT_NE(Cancel({"lib1/a.txt", "lib1/b.txt", "lib1/c.txt"}), 0);
    EXPECT_TRUE(
        HasMessage(GDM_WARNING, "lib1/b.txt is not checked out by you: it is left as it is"))
        << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_WARNING, "lib1/c.txt is not checked out by you")) << AllMessages();
    EXPECT_EQ(ReadAll(wa + "/lib1/a.txt"), "vault's lib1/a.txt\n");
    EXPECT_EQ(ReadAll(wa + "/lib1/b.txt"), "edited without a lock\n");
    EXPECT_EQ(ReadAll(wa + "/lib1/c.txt"), "bob holds this\n");
    EXPECT_EQ(Owners({"lib1/a.txt", "lib1/c.txt"}), (std::vector<std::string>{"", "bob"}));
}

// A work area on a small file system that fills up during the fetch: no
// file is reported fetched that is not on disk as the vault has it.
TEST_F(WorkAreaTest, FullDiskReportsOnlyWhatWasWritten) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    std::vector<std::string> files;
    for (int i = 0; i < 24; ++i)
        files.push_back("lib1/f" + std::to_string(100 + i) + ".txt");
    std::vector<std::string> paths;
    for (const std::string& f : files) {
        std::string text;
        for (int n = 0; text.size() < 64 * 1024; ++n)
            text += f + " line " + std::to_string(n * 7919 % 100003) + "\n";
        WriteFile(m_area + "/" + f, text);
        paths.push_back(m_area + "/" + f);
    }
    ASSERT_EQ(Ci(paths), 0) << AllMessages();
    std::string wa = m_root + "/small";
    fs::create_directories(wa);
    if (mount("tmpfs", wa.c_str(), "tmpfs", 0, "size=1200k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string dir;
        ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
    } unmount{wa};
    ASSERT_FALSE(port::SetCurrentDirectory(wa));
    Messages().clear();
    EXPECT_NE(Update({"lib1"}), 0);
    int fetched = 0;
    for (const Message& m : Messages()) {
        const std::string prefix = "Fetched ";
        if (m.text.rfind(prefix, 0) != 0)
            continue;
        ++fetched;
        std::string rel = m.text.substr(prefix.size());
        EXPECT_TRUE(ReadAll(wa + "/" + rel) == ReadAll(m_area + "/" + rel))
            << rel << " is reported fetched but not as the vault has it";
    }
    EXPECT_LT(fetched, static_cast<int>(files.size())) << AllMessages();
    EXPECT_TRUE(HasMessage(GDM_ERROR, "No space left on device")) << AllMessages();
    ASSERT_FALSE(port::SetCurrentDirectory(m_root));
}

// A server on a loopback port that takes connections and never answers a
// request: it sends `greeting` (may be empty) on each connection, reads
// what comes, and keeps the connection open until it is destroyed.
class StallingServer {
public:
    explicit StallingServer(std::string greeting) : m_greeting(std::move(greeting)) {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listen, 8);
        socklen_t len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~StallingServer() {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
        for (int fd : m_open)
            close(fd);
    }
    int port() const { return m_port; }

private:
    void Serve() {
        while (!m_stop) {
            int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            m_open.push_back(fd);
            if (!m_greeting.empty())
                (void)!write(fd, m_greeting.data(), m_greeting.size());
        }
    }

    std::string m_greeting;
    int m_listen = -1, m_port = 0;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_open; // read by nobody: the peer's data stays unread
    std::thread m_thread;
};

// Every scheme's wait on a vault that stops answering ends with the vault
// timeout: the command fails instead of hanging.
TEST_F(WorkAreaTest, StalledVaultsFailWithinTheTimeout) {
    ASSERT_FALSE(port::SetEnv("GDM_VAULT_TIMEOUT", "1"));
    WriteFile(m_area + "/lib1/a.txt", "a\n");
    StallingServer greets(
        "( success ( 2 2 ( ) ( edit-pipeline svndiff1 accepts-svndiff2 absent-entries depth "
        "mergeinfo log-revprops ) ) ) ");
    StallingServer silent("");
    const std::string args = m_root + "/ssh-args";
    WriteFile(m_root + "/fake-ssh", "#!/bin/sh\necho \"$@\" > '" + args + "'\nexec sleep 30\n");
    chmod((m_root + "/fake-ssh").c_str(), 0755);
    struct Case {
        const char* name;
        std::string url, ssh; // $SVN_SSH ("" unset)
    } cases[] = {
        {"svn:// greets, then stalls", "svn://127.0.0.1:" + std::to_string(greets.port()) + "/v",
         ""},
        {"http:// takes the request, never answers",
         "http://127.0.0.1:" + std::to_string(silent.port()) + "/v", ""},
        {"svn+ssh:// tunnel that never answers", "svn+ssh://127.0.0.1/v", m_root + "/fake-ssh"},
        {"svn+ssh:// to a server that says nothing",
         "svn+ssh://127.0.0.1:" + std::to_string(silent.port()) + "/v", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ssh.empty() && c.url.rfind("svn+ssh", 0) == 0 && !fs::exists("/usr/bin/ssh"))
            continue; // no ssh client here
        ASSERT_FALSE(port::SetEnv("SVN_SSH", c.ssh.empty() ? nullptr : c.ssh.c_str()));
        WriteFile(m_area + "/VRCSROOT", c.url + "\n");
        Messages().clear();
        EXPECT_NE(Ci({m_area + "/lib1/a.txt"}), 0);
        EXPECT_TRUE(HasMessage(GDM_ERROR, "The vault does not answer within 1 seconds"))
            << AllMessages();
        // The status of an item the vault does not tell about is no answer:
        // an error, never "not managed".
        Messages().clear();
        (void)Owners({m_area + "/lib1/a.txt"}); // the messages tell
        EXPECT_TRUE(HasMessage(GDM_ERROR, "The vault does not answer within 1 seconds"))
            << AllMessages();
        // A fetch says the vault did not answer, not that the item is missing.
        Messages().clear();
        EXPECT_NE(Update({m_area + "/lib1/a.txt"}), 0);
        EXPECT_TRUE(HasMessage(GDM_ERROR, "The vault does not answer within 1 seconds"))
            << AllMessages();
        EXPECT_FALSE(HasMessage(GDM_ERROR, "is not in the vault")) << AllMessages();
    }
    ASSERT_FALSE(port::SetEnv("SVN_SSH", nullptr));
    // The tunnel is never interactive and connects within the timeout.
    EXPECT_NE(ReadAll(args).find("-o BatchMode=yes -o ConnectTimeout=1"), std::string::npos)
        << ReadAll(args);
    fs::remove(m_area + "/VRCSROOT");

    // A local vault whose write lock another process holds (a stalled
    // commit): the check-out with lock fails instead of waiting for it.
    ASSERT_EQ(Ci({m_area + "/lib1/a.txt"}), 0) << AllMessages();
    std::string vault = ReadAll(m_area + "/VRCSROOT");
    vault = vault.substr(7, vault.find('\n') - 7);
    Enter("work");
    ASSERT_EQ(Update({"lib1/a.txt"}), 0) << AllMessages();
    const std::string held = m_root + "/held";
    pid_t holder = -1;
    ASSERT_FALSE(port::SpawnProcess(
        {"python3", "-c",
         "import fcntl, sys, time\nf = open(sys.argv[1], 'r+')\nfcntl.lockf(f, fcntl.LOCK_EX)\n"
         "open(sys.argv[2], 'w').close()\ntime.sleep(60)\n",
         vault + "/db/write-lock", held},
        {}, &holder));
    for (int i = 0; i < 500 && !fs::exists(held); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Messages().clear();
    EXPECT_NE(Co({"lib1/a.txt"}), 0);
    EXPECT_TRUE(HasMessage(GDM_ERROR, "does not answer within 1 seconds: " + vault +
                                          "/db/write-lock is held by process"))
        << AllMessages();
    kill(holder, SIGKILL);
    int code = 0;
    EXPECT_FALSE(port::WaitProcess(holder, &code));
    EXPECT_EQ(Co({"lib1/a.txt"}), 0) << AllMessages();
}

} // namespace

// A check-in of a new directory whose commit fails (as one that is killed
// does) leaves the directory scheduled for addition: a later check-in of it,
// or of one of its files, still goes in.
TEST_F(WorkAreaTest, CheckInOfANewDirectoryGoesInAfterAFailedOne) {
    CheckInArea({"lib1/a.txt"});
    std::string vault = ReadAll(m_area + "/VRCSROOT");
    while (!vault.empty() && (vault.back() == '\n' || vault.back() == '\r'))
        vault.pop_back();
    ASSERT_EQ(vault.rfind("file://", 0), 0u) << vault;
    const std::string hook = vault.substr(7) + "/hooks/pre-commit";
    for (const char* target : {"lib1/p7", "lib1/p8/f1.txt"}) {
        SCOPED_TRACE(target);
        std::string wa = Enter(std::string("work-") + port::path::FileName(target));
        ASSERT_EQ(Update({"lib1"}), 0) << AllMessages();
        const std::string dir = port::path::ParentPath(target) == "lib1" ? target : "lib1/p8";
        WriteFile(wa + "/" + dir + "/f1.txt", "one\n");
        WriteFile(wa + "/" + dir + "/f2.txt", "two\n");
        WriteFile(wa + "/" + dir + "/sub/f3.txt", "three\n");
        WriteFile(hook, "#!/bin/sh\necho refused >&2\nexit 1\n");
        ASSERT_EQ(chmod(hook.c_str(), 0755), 0);
        EXPECT_NE(Ci({dir}), 0) << AllMessages();
        fs::remove(hook);
        // The failed one took back what it scheduled: nothing is left to go
        // in that the next check-in does not name.
        std::string status = m_root + "/status-" + port::path::FileName(target);
        ASSERT_EQ(RunTool({"sh", "-c", "svn status -q '" + wa + "' > '" + status + "'"}), 0);
        EXPECT_EQ(ReadAll(status), "");
        Messages().clear();
        ASSERT_EQ(Ci({target}), 0) << AllMessages();
        EXPECT_TRUE(HasMessage(GDM_INFO, "Committed revision")) << AllMessages();
        // What the second check-in named is in the vault.
        std::string seen = m_root + "/seen-" + port::path::FileName(target);
        ASSERT_EQ(RunTool({"svn", "export", "-q", vault + "/" + target, seen}), 0);
        EXPECT_TRUE(fs::exists(seen + (dir == target ? "/sub/f3.txt" : "")));
        if (dir != target) {
            EXPECT_NE(RunTool({"svn", "export", "-q", vault + "/lib1/p8/f2.txt", seen + "-f2"}), 0)
                << "a file the check-in did not name went in";
        }
    }
}

// A name Subversion cannot keep stays out of a work-area check-in, of the
// directory or of a file beside it, and the rest goes in.
TEST_F(WorkAreaTest, AwkwardNamesStayOutOfAWorkAreaCheckIn) {
    CheckInArea({"lib1/a.txt"});
    std::string vault = ReadAll(m_area + "/VRCSROOT");
    while (!vault.empty() && (vault.back() == '\n' || vault.back() == '\r'))
        vault.pop_back();
    for (const char* target : {"lib1/p9/ok.txt", "lib1/p9"}) {
        SCOPED_TRACE(target);
        std::string wa = Enter(std::string("work-") + port::path::FileName(target));
        ASSERT_EQ(Update({"lib1"}), 0) << AllMessages();
        WriteFile(wa + "/lib1/p9/ok.txt", "ok\n");
        WriteFile(wa + "/lib1/p9/\xff" "bad", "bad\n");
        WriteFile(wa + "/lib1/p9/sub/\xfe" "worse", "bad\n");
        Messages().clear();
        // Named, the directory's awkward names are reported; beside a file
        // named, they are no business of the check-in.
        const bool whole = std::string(target) == "lib1/p9";
        EXPECT_EQ(Ci({target}), whole ? 1 : 0) << AllMessages();
        EXPECT_TRUE(HasMessage(GDM_INFO, "Committed revision")) << AllMessages();
        EXPECT_EQ(HasMessage(GDM_WARNING, "Left out lib1/p9/\\xFFbad: Subversion cannot keep "
                                          "its name (it is not UTF-8)"),
                  whole)
            << AllMessages();
        std::string seen = m_root + "/seen-" + port::path::FileName(target);
        ASSERT_EQ(RunTool({"svn", "export", "-q", "--force", vault + "/lib1/p9/ok.txt", seen}), 0);
        // Nothing is stuck: the file changed goes in again.
        WriteFile(wa + "/lib1/p9/ok.txt", "ok again\n");
        Messages().clear();
        EXPECT_EQ(Ci({"lib1/p9/ok.txt"}), 0) << AllMessages();
        EXPECT_TRUE(HasMessage(GDM_INFO, "Committed revision")) << AllMessages();
        ASSERT_EQ(RunTool({"svn", "rm", "-q", "-m", "again", vault + "/lib1/p9"}), 0);
    }
}
