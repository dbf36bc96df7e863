// Saves of a large file interrupted by real signals sent to the real
// `lwizard cpm set` and `lwizard new`: SIGINT, SIGTERM and SIGHUP remove the
// lock file and end the program as the signal does; kill -9 leaves a stale
// lock file, which the next save removes. Whatever the moment, the file is
// either the old one or the new one, whole.
//
// To hit the save itself and not only the reading before it, some runs go
// under strace, which holds each fsync for a moment (the lock file is then
// complete and not yet renamed); the others are signalled at several delays
// after the lock file appears.
#include "port/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using port::testing::ReadAll;

const char kStrace[] = "/usr/bin/strace";

struct Ended {
    int status = 0; // as waitpid gives it
    std::string err;
};

std::string Describe(int status) {
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

// Ends by `sig` as a program does by default: killed by it, or, where a
// front end turns it into an exit, 128 + its number (130 after SIGINT).
bool EndedBy(int status, int sig) {
    return (WIFSIGNALED(status) && WTERMSIG(status) == sig) ||
           (WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig);
}

// A saved file without the line of its header that says when it was saved.
std::string Body(const std::string& path) {
    std::string text = ReadAll(path);
    const std::string mark = "{ Last modified was ";
    std::size_t at = text.find(mark);
    if (at != std::string::npos)
        text.erase(at, text.find('\n', at) + 1 - at);
    return text;
}

off_t SizeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class InterruptedSave : public ::testing::Test {
protected:
    void SetUp() override {
        const char* build = std::getenv("LWZ_BUILD_DIR");
        ASSERT_NE(build, nullptr) << "LWZ_BUILD_DIR is set by CTest";
        m_binary = std::string(build) + "/bin/lwizard";
        ASSERT_EQ(::access(m_binary.c_str(), X_OK), 0) << m_binary;
        m_root = m_tmp.path();
        fs::create_directories(m_root / "inst/share");
        fs::copy(fs::path(build) / "share", m_root / "inst/share",
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        for (const char* d : {"home/tvxsetup/projmgr", "work", "tmp", "out"})
            fs::create_directories(m_root / d);
        // The site lets the user file set `big`, so that reading it logs
        // nothing.
        Write("home/tvxsetup/projmgr/site.cpm",
              "START_TOOLS_CONTROL_SETTINGS\nbig allow_user_cpm\nEND_TOOLS_CONTROL_SETTINGS\n");
        m_env = {{"HOME", (m_root / "home").string()},
                 {"TEMP", (m_root / "tmp").string()},
                 {"TMPDIR", (m_root / "tmp").string()},
                 {"VANTREX_INST_DIR", (m_root / "inst").string()},
                 {"TVX_SETUP_PATH", ""},
                 {"TVX_SITE", ""},
                 {"ZTRX_LIB_INST_DIR", ""},
                 {"TVX_INST_DIR", ""},
                 {"PROJMGR_USE_GDM", ""},
                 {"DISPLAY", ""},
                 {"WAYLAND_DISPLAY", ""}};
    }

    void Write(const std::string& rel, const std::string& text) {
        std::ofstream(m_root / rel, std::ios::binary | std::ios::trunc) << text;
    }

    // Starts `lwizard ARGS` in work/, under strace holding each fsync for
    // a moment when `slowSync`. Returns the pid to wait for; *target is the
    // pid of lwizard itself, to send signals to.
    pid_t Start(std::vector<std::string> args, bool slowSync, pid_t* target) {
        args.insert(args.begin(), m_binary);
        if (slowSync)
            args.insert(args.begin(), {kStrace, "-o", "/dev/null", "-f", "-qq", "-e", "trace=fsync",
                                       "-e", "inject=fsync:delay_enter=150000"});
        const std::string out = (m_root / "out/out").string(), err = (m_root / "out/err").string();
        pid_t pid = port::testing::StartProgram(args, m_env, (m_root / "work").string(), out, err);
        *target = slowSync ? TracedChild(pid) : pid;
        return pid;
    }

    // strace's child that runs lwizard (strace starts short-lived children
    // of its own first, to probe the kernel).
    pid_t TracedChild(pid_t strace) const {
        const fs::path binary = fs::canonical(m_binary);
        for (int i = 0; i < 5000; ++i) {
            std::ifstream children("/proc/" + std::to_string(strace) + "/task/" +
                                   std::to_string(strace) + "/children");
            pid_t child = 0;
            while (children >> child) {
                std::error_code ec;
                if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec) == binary)
                    return child;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }

    Ended Wait(pid_t pid) {
        Ended e;
        ::waitpid(pid, &e.status, 0);
        e.err = ReadAll((m_root / "out/err").string());
        return e;
    }

    // Waits until `lock` exists with at least `size` bytes, or the program
    // ended (false).
    static bool WaitForLock(const std::string& lock, off_t size, pid_t pid) {
        for (int i = 0; i < 200000; ++i) {
            if (SizeOf(lock) >= size)
                return true;
            siginfo_t info{};
            if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return false;
    }

    port::testing::TempDir m_tmp;
    fs::path m_root;
    std::string m_binary;
    std::map<std::string, std::string> m_env;
};

// A project file of about 9 MB, and what `cpm set` makes of it.
class InterruptedCpmSet : public InterruptedSave {
protected:
    void SetUp() override {
        InterruptedSave::SetUp();
        if (HasFatalFailure())
            return;
        std::string text = "START_GLOBAL\n";
        for (int i = 0; i < 200000; ++i)
            text += "d" + std::to_string(i) + " 'value number " + std::to_string(i) + "'\n";
        text += "END_GLOBAL\n";
        m_project = (m_root / "work/p.cpm").string();
        Write("work/p.cpm", text);
        // One save without interruption gives the new contents; then back.
        pid_t target;
        Ended e = Wait(Start(Args(), false, &target));
        ASSERT_EQ(e.status, 0) << e.err;
        m_new = Body(m_project);
        Write("work/p.cpm", text);
        m_old = Body(m_project);
        ASSERT_NE(m_old, m_new);
    }
    std::vector<std::string> Args() const { return {"cpm", "set", "p.cpm", "GLOBAL", "x", "1"}; }

    std::string m_project, m_old, m_new;
};

TEST_F(InterruptedCpmSet, SignalsDuringTheSaveRemoveTheLockAndEndTheProgram) {
    if (::access(kStrace, X_OK) != 0)
        GTEST_SKIP() << "no " << kStrace;
    const std::string lock = m_project + ".lock";
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(::testing::Message() << "signal " << sig);
        pid_t target = -1;
        pid_t pid = Start(Args(), true, &target);
        ASSERT_GT(target, 0);
        // The whole new contents are in the lock file; its fsync is held.
        ASSERT_TRUE(WaitForLock(lock, static_cast<off_t>(m_new.size()), pid));
        ASSERT_EQ(::kill(target, sig), 0);
        Ended e = Wait(pid);
        EXPECT_TRUE(EndedBy(e.status, sig)) << Describe(e.status) << "\n" << e.err;
        EXPECT_TRUE(Body(m_project) == m_old);
        if (sig != SIGKILL) {
            EXPECT_FALSE(fs::exists(lock));
            continue;
        }
        // kill -9 leaves the lock file, and the next save recovers from it.
        ASSERT_TRUE(fs::exists(lock));
        Ended next = Wait(Start(Args(), false, &target));
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(next.err,
                  "Removed the stale lock file \"" + lock + "\" of a save that did not finish.\n");
        EXPECT_TRUE(Body(m_project) == m_new);
        EXPECT_FALSE(fs::exists(lock)) << Describe(e.status) << "\n" << e.err;
        fs::remove(lock); // so that the next run is watched from its own lock
        Write("work/p.cpm", m_old);
    }
}

// Signals at several moments after the lock is taken (reading, writing,
// renaming, or already done): never a lock file left, never a partial file.
TEST_F(InterruptedCpmSet, SignalsAtAnyMomentLeaveAWholeFileAndNoLock) {
    const std::string lock = m_project + ".lock";
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    int n = 0;
    for (int delayUs : {0, 200, 1000, 3000, 10000, 30000, 60000, 100000, 200000}) {
        const int sig = signals[n++ % 3];
        SCOPED_TRACE(::testing::Message() << "signal " << sig << " after " << delayUs << " us");
        pid_t target = -1;
        pid_t pid = Start(Args(), false, &target);
        if (WaitForLock(lock, 0, pid)) {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            (void)::kill(target, sig); // it may have ended already
        }
        Ended e = Wait(pid);
        EXPECT_TRUE(EndedBy(e.status, sig) || (WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0))
            << Describe(e.status) << "\n"
            << e.err;
        const std::string now = Body(m_project);
        EXPECT_TRUE(now == m_old || now == m_new) << now.size() << " bytes";
        EXPECT_FALSE(fs::exists(lock)) << Describe(e.status) << "\n" << e.err;
        fs::remove(lock); // so that the next run is watched from its own lock
        Write("work/p.cpm", m_old);
    }
}

// `lwizard new` saves the user file (about 9 MB here) with the project
// file; a signal in the middle of that save removes user.cpm.lock, and a
// stale one left by kill -9 no longer blocks the next project.
TEST_F(InterruptedSave, SignalsDuringTheWizardsSaveOfTheUserFile) {
    if (::access(kStrace, X_OK) != 0)
        GTEST_SKIP() << "no " << kStrace;
    std::string values;
    for (int i = 0; i < 400000; ++i)
        values += " 'value number " + std::to_string(i) + "'";
    const std::string user = (m_root / "home/tvxsetup/projmgr/user.cpm").string();
    Write("home/tvxsetup/projmgr/user.cpm", "START_TOOLS\nbig" + values + "\nEND_TOOLS\n");
    // Saved once, so that every later save writes the same bytes.
    Write("work/small.cpm", "START_GLOBAL\na 1\nEND_GLOBAL\n");
    pid_t target = -1;
    Ended first = Wait(Start({"cpm", "set", "small.cpm", "GLOBAL", "a", "2"}, false, &target));
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string old = Body(user);
    const std::string lock = user + ".lock";
    int run = 0;
    auto wizard = [&](bool slowSync, pid_t* target) {
        const std::string name = "board" + std::to_string(run++);
        const std::string script = (m_root / "out" / (name + ".script")).string();
        std::ofstream(script) << "page 7168\ntype 60300 \"" << name << "\"\ntype 60301 \"proj/"
                              << name << "\"\nnext\npage 7188\nnext\npage 7169\nfinish\n";
        return Start({"new", "--non-dm", "--script", script, "--transcript",
                      (m_root / "out" / (name + ".transcript")).string()},
                     slowSync, target);
    };
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(::testing::Message() << "signal " << sig);
        pid_t pid = wizard(true, &target);
        ASSERT_GT(target, 0);
        // The whole new contents are in the lock file; its fsync is held.
        ASSERT_TRUE(WaitForLock(lock, static_cast<off_t>(ReadAll(user).size()), pid));
        ASSERT_EQ(::kill(target, sig), 0);
        Ended e = Wait(pid);
        EXPECT_TRUE(EndedBy(e.status, sig)) << Describe(e.status) << "\n" << e.err;
        EXPECT_TRUE(Body(user) == old);
        if (sig != SIGKILL) {
            EXPECT_FALSE(fs::exists(lock));
            continue;
        }
        ASSERT_TRUE(fs::exists(lock));
        Ended next = Wait(wizard(false, &target));
        EXPECT_EQ(next.status, 0) << Describe(next.status) << "\n" << next.err;
        EXPECT_NE(next.err.find("Removed the stale lock file \"" + lock + "\""), std::string::npos)
            << next.err;
        EXPECT_FALSE(fs::exists(lock));
        EXPECT_TRUE(fs::exists(m_root / "work/proj" / ("board" + std::to_string(run - 1)) /
                               ("board" + std::to_string(run - 1) + ".cpm")));
    }
}

} // namespace
