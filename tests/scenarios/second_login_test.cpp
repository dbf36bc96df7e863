// Two real logins on one machine, made for the test with useradd: another
// user prepares the shared temporary directory (links and files at the
// names of the engine's log and the DM message log), then the victim runs the
// real `lwizard`. Nothing the other user prepared is written, truncated or
// copied; the victim's logs go to private files. Also: a save into a
// directory the victim cannot write says that saving needs one. Needs root.
#include "logins_testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace logins_testing;
using port::testing::ReadAll;

// Each command here ends within a minute.
pid_t StartCommand(const std::vector<std::string>& command, const fs::path& outFile) {
    return Start(command, outFile, {.alarmSeconds = 60});
}

Outcome RunCommand(const std::vector<std::string>& command, const fs::path& outFile) {
    return Finish(StartCommand(command, outFile), outFile);
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class SecondLogin : public LoginsTest {
protected:
    void SetUp() override {
        SetUpLogins();
        if (IsSkipped() || HasFailure())
            return;
        ASSERT_EQ(::chmod((m_root / "out").c_str(), 0777), 0);
        // A sticky directory everyone writes, as /tmp is.
        fs::create_directories(m_root / "shared");
        ASSERT_EQ(::chmod((m_root / "shared").c_str(), 01777), 0);

        const std::string suffix = std::to_string(::getpid() % 100000);
        for (std::string* who : {&m_other, &m_victim}) {
            *who = (who == &m_other ? "lwz_engine_mal" : "lwz_engine_vic") + suffix;
            fs::path home = m_root / (who == &m_other ? "other" : "victim");
            MakeLogin(*who, home);
            if (HasFailure())
                return;
            fs::create_directories(home);
        }
        m_home = m_root / "victim";

        // The installation locks temp_dir: a project's own value of it is
        // reported in the log as not honoured, which is how the other user's
        // text reached the victim's file.
        fs::create_directories(m_root / "inst/share/tvxsetup/projmgr");
        WriteFile(m_root / "inst/share/tvxsetup/projmgr/tvx.cpm",
                  "START_GLOBAL\ntemp_dir temp\nEND_GLOBAL\n"
                  "START_GLOBAL_CONTROL_SETTINGS\ntemp_dir lock\nEND_GLOBAL_CONTROL_SETTINGS\n");
        fs::create_directories(m_home / "proj/temp");
        WriteFile(m_home / "proj/p.cpm", "START_GLOBAL\ntemp_dir 'x; touch " +
                                             (m_home / "pwned").string() + "'\nEND_GLOBAL\n");
        WriteFile(m_home / "victim.txt", "echo the victim's own script\n");
        ChownToVictim(m_home);
    }

    static void WriteFile(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    void ChownToVictim(const fs::path& path) { Chown(m_victim, path, true); }

    // A shell command as the other user.
    void AsOther(const std::string& command) {
        Outcome r = RunCommand({"/usr/sbin/runuser", "-u", m_other, "--", "/bin/sh", "-c", command},
                               m_root / "out/other");
        ASSERT_EQ(r.status, 0) << command << "\n" << r.err;
    }

    // The victim's command line: `prefix` (a shell wrapper, or nothing) and
    // then lwizard with ARGS, with only the victim's settings.
    std::vector<std::string> AsVictim(std::vector<std::string> args,
                                      std::vector<std::string> prefix = {}) {
        std::vector<std::string> command = {"/usr/sbin/runuser", "-u", m_victim, "--"};
        command.insert(command.end(), prefix.begin(), prefix.end());
        command.insert(
            command.end(),
            {"/usr/bin/env", "-i", "-C", m_home.string(), "PATH=/usr/bin:/bin",
             "HOME=" + m_home.string(), "TEMP=" + (m_root / "shared").string(),
             "TMPDIR=" + (m_root / "shared").string(),
             "TVX_SETUP_PATH=" + m_home.string() + ":" + (m_root / "inst/share").string(),
             "VANTREX_INST_DIR=" + (m_root / "inst").string(), m_binary});
        for (const std::string& setting : SanitizerSettings())
            command.insert(command.end() - 1, setting);
        command.insert(command.end(), args.begin(), args.end());
        return command;
    }

    uid_t VictimUid() const {
        struct stat st;
        return ::stat(m_home.c_str(), &st) == 0 ? st.st_uid : 0;
    }

    fs::path m_home;
    std::string m_other, m_victim;
};

} // namespace

// The engine's log at its one name for every user: a link there, or a file of
// the other user (readable, or even writable by all), is left alone; the
// victim's blocks go to a private file beside it and from there to the
// project's temp directory, which gets nothing of the other user's file.
TEST_F(SecondLogin, TheEngineLogIsOnlyEverTheCallersOwnFile) {
    const std::string shared = (m_root / "shared").string();
    const std::string log = shared + "/cpm.log";
    struct Case {
        const char* what;
        std::string plant; // as the other user
        bool isLink;
    } cases[] = {
        {"link to the victim's file", "ln -s " + (m_home / "victim.txt").string() + " " + log,
         true},
        {"the other user's readable file",
         "printf 'THE OTHER USER TEXT\\n' >" + log + " && chmod 644 " + log, false},
        {"the other user's file that everyone may write",
         "printf 'THE OTHER USER TEXT\\n' >" + log + " && chmod 666 " + log, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(log);
        fs::remove(m_home / "proj/temp/cpm.log");
        WriteFile(m_home / "victim.txt", "echo the victim's own script\n");
        AsOther(c.plant);
        const std::string planted = c.isLink ? "" : ReadAll(log);

        Outcome r = RunCommand(AsVictim({"cpm", "show", (m_home / "proj/p.cpm").string()}),
                               m_root / "out/victim");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadAll((m_home / "victim.txt").string()), "echo the victim's own script\n");
        EXPECT_FALSE(fs::exists(m_home / "pwned"));
        if (c.isLink)
            EXPECT_TRUE(fs::is_symlink(log));
        else
            EXPECT_EQ(ReadAll(log), planted);
        EXPECT_EQ(Count(r.err, "\"" + log + "\" is not this user's own file and was left alone"),
                  1u)
            << r.err;

        // The victim's log, moved into the project's temp directory.
        const fs::path moved = m_home / "proj/temp/cpm.log";
        const std::string text = ReadAll(moved.string());
        EXPECT_NE(text.find("is not being honoured"), std::string::npos) << text;
        EXPECT_EQ(text.find("THE OTHER USER TEXT"), std::string::npos) << text;
        struct stat st;
        ASSERT_EQ(::lstat(moved.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, VictimUid());
        // The private file was taken along: nothing of the victim's stays in
        // the shared directory.
        for (const auto& entry : fs::directory_iterator(shared))
            EXPECT_EQ(entry.path().string().rfind(log + ".", 0), std::string::npos) << entry.path();
    }
}

// The DM message log: the other user made the file at the name the victim's
// next run will use (its process id), writable by everyone. The victim's run
// neither empties nor writes it and logs to a private file of its own.
TEST_F(SecondLogin, TheDmLogAtAnotherUsersFileGoesToAPrivateOne) {
    const fs::path shared = m_root / "shared";
    WriteFile(m_home / "new.script", "page 7168\ntype 60300 \"board\"\ntype 60301 \"" +
                                         (m_home / "proj/board").string() +
                                         "\"\nnext\npage 7188\nnext\npage 7169\nfinish\n");
    // Only the share tree of the build knows the libraries the pages list.
    const char* build = std::getenv("LWZ_BUILD_DIR");
    fs::remove_all(m_root / "inst/share");
    fs::copy(fs::path(build) / "share", m_root / "inst/share",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    ChownToVictim(m_home);

    // The victim's program tells its process id, then waits for a go.
    const fs::path pidFile = m_root / "out/victim.pid", go = m_root / "out/go";
    pid_t pid =
        StartCommand(AsVictim({"new", "--non-dm", "--script", (m_home / "new.script").string(),
                               "--transcript", (m_home / "new.transcript").string()},
                              {"/bin/sh", "-c",
                               "echo $$ >" + pidFile.string() + "; while [ ! -e " + go.string() +
                                   " ]; do sleep 0.02; done; exec \"$@\"",
                               "sh"}),
                     m_root / "out/victim");
    std::string victimPid;
    for (int i = 0; i < 3000 && victimPid.empty(); ++i) {
        std::ifstream(pidFile) >> victimPid;
        if (victimPid.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(victimPid.empty());
    const std::string name = "pwz_dm_msgs-" + victimPid;
    const std::string bait = (shared / name).string();
    AsOther("printf 'bait\\n' >" + bait + " && chmod 666 " + bait);
    WriteFile(go, "");
    Outcome r = Finish(pid, m_root / "out/victim");
    EXPECT_EQ(r.status, 0) << r.err << ReadAll((m_home / "new.transcript").string());

    EXPECT_EQ(ReadAll(bait), "bait\n");
    EXPECT_EQ(Count(r.err, "\"" + bait + "\" is not this user's own file and was left alone"), 1u)
        << r.err;
    // The private log beside it got nothing (a project without design
    // management) and no box names it: it is gone again.
    int privates = 0;
    for (const auto& entry : fs::directory_iterator(shared))
        if (entry.path().filename().string().rfind(name + ".", 0) == 0)
            ++privates;
    EXPECT_EQ(privates, 0);
}

// The lock-file save needs to create "<file>.lock" beside the file: in a
// directory the victim cannot write, a file the victim may write is still
// refused, and the message says why.
TEST_F(SecondLogin, ASaveIntoADirectoryThatCannotBeWrittenSaysSo) {
    const fs::path closed = m_root / "closed";
    fs::create_directories(closed);
    ASSERT_EQ(::chmod(closed.c_str(), 0755), 0);
    const std::string project = (closed / "p.cpm").string();
    WriteFile(project, "START_GLOBAL\na 1\nEND_GLOBAL\n");
    ASSERT_EQ(::chmod(project.c_str(), 0666), 0);
    Outcome r =
        RunCommand(AsVictim({"cpm", "set", project, "GLOBAL", "a", "2"}), m_root / "out/victim");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "SPI_ERROR: Failed to save project file \"" + project +
                         "\". The file could not be accessed.\n"
                         "Saving needs a writable directory: \"" +
                         closed.string() + "\" cannot be written.\n");
    EXPECT_EQ(ReadAll(project), "START_GLOBAL\na 1\nEND_GLOBAL\n");
}
