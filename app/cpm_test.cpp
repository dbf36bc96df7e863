// `lwizard cpm` through the real binary, on a temporary installation tree
// and on the bundled one.
#include "port/os.h"
#include "port/testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using port::testing::ReadAll;
using port::testing::TempDir;

using CpmRun = port::testing::ProgramRun;

class Cpm : public ::testing::Test {
protected:
    void SetUp() override {
        const char* build = std::getenv("LWZ_BUILD_DIR");
        m_binary = std::string(build ? build : ".") + "/bin/lwizard";
        if (::access(m_binary.c_str(), X_OK) != 0)
            GTEST_SKIP() << "no " << m_binary;
        Install("START_GLOBAL\ntemp_dir temp\nshared base\nEND_GLOBAL\n"
                "START_GLOBAL_CONTROL_SETTINGS\ntemp_dir lock\nEND_GLOBAL_CONTROL_SETTINGS\n");
        m_project = tmp.Write("proj/p.cpm", "START_GLOBAL\nshared '$ROOT/mine' two\nEND_GLOBAL\n");
        tmp.Write("systmp/.keep", "");
        m_env = {{"TVX_SETUP_PATH", tmp / "home" + ":" + tmp / "inst/share"},
                 {"VANTREX_INST_DIR", tmp / "inst"},
                 {"HOME", tmp / "home"},
                 {"TMPDIR", tmp / "systmp"},
                 {"ROOT", "/r"}};
    }
    void Install(const std::string& text) {
        tmp.Write("inst/share/tvxsetup/projmgr/tvx.cpm", text);
    }

    // Runs `lwizard cpm ARGS` in the temporary tree with m_env set (an
    // empty value unsets the variable).
    CpmRun Lwz(std::vector<std::string> args) {
        const std::string out = tmp / "out", err = tmp / "err";
        return Wait(Start(std::move(args), out, err), out, err);
    }
    // The same in two steps, for runs at the same time. A run that hangs is
    // ended after a minute (status -1).
    pid_t Start(std::vector<std::string> args, const std::string& out, const std::string& err) {
        args.insert(args.begin(), {m_binary, "cpm"});
        return port::testing::StartProgram(std::move(args), m_env, tmp.path(), out, err);
    }
    CpmRun Wait(pid_t pid, const std::string& out, const std::string& err) {
        return port::testing::WaitProgram(pid, out, err);
    }

    TempDir tmp;
    std::string m_binary;
    std::string m_project;
    std::map<std::string, std::string> m_env;
};

TEST_F(Cpm, ShowGetAndCheck) {
    CpmRun show = Lwz({"show", m_project});
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(show.out, "GLOBAL\n"
                        "  temp_dir 'temp'  (from tvx.cpm)  [tvx.cpm: lock]\n"
                        "  shared '/r/mine' 'two'  (from " +
                            m_project + ")\n");

    CpmRun get = Lwz({"get", m_project, "global", "SHARED"});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, "/r/mine\ntwo\n");

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"check", m_project}, 0, ""},
        {{"check", tmp / "proj/none.cpm"},
         1,
         "SPI_ERROR: Failed to open project file \"" + tmp / "proj/none.cpm" +
             "\". The file could not be located.\n"},
        {{"get", m_project, "GDM", "x"}, 1, "SPI_NOTE: Can't find the program \"GDM\"\n"},
        {{"get", m_project, "GLOBAL", "x"}, 1, "SPI_NOTE: Can't find the directive \"x\"\n"},
    };
    for (const Case& c : cases) {
        CpmRun r = Lwz(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
}

TEST_F(Cpm, SetSavesOrRefuses) {
    EXPECT_EQ(Lwz({"set", m_project, "GLOBAL", "shared", "a b", "c"}).status, 0);
    EXPECT_EQ(Lwz({"get", m_project, "GLOBAL", "shared"}).out, "a b\nc\n");
    EXPECT_EQ(Lwz({"set", m_project, "Tools", "flag", "on"}).status, 0);
    EXPECT_EQ(Lwz({"get", m_project, "TOOLS", "flag"}).out, "on\n");
    EXPECT_EQ(Lwz({"set", m_project, "GLOBAL", "shared"}).status, 0); // no values: cleared
    EXPECT_EQ(Lwz({"get", m_project, "GLOBAL", "shared"}).out, "");
    const std::string saved = ReadAll(m_project);
    EXPECT_NE(saved.find("START_GLOBAL\nshared\nEND_GLOBAL\n\nSTART_TOOLS\nflag 'on'\nEND_TOOLS\n"),
              std::string::npos)
        << saved;

    // A locked directive: the refusal goes to standard error, nothing is saved.
    CpmRun r = Lwz({"set", m_project, "GLOBAL", "temp_dir", "/elsewhere"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find(
            "The directive temp_dir cannot be set to value /elsewhere because the directive \n"
            "is locked at tvx.cpm"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(ReadAll(m_project), saved);
    EXPECT_NE(ReadAll(tmp / "systmp/cpm.log").find("Error------"), std::string::npos);
}

// What the project file format cannot hold is refused at the save, and the
// user file is no project to change: either way the files stay as they were.
TEST_F(Cpm, SetLeavesFilesAloneWhenTheChangeCannotBeKept) {
    const std::string user =
        tmp.Write("home/tvxsetup/projmgr/user.cpm", "START_GLOBAL\nu 1\nEND_GLOBAL\n");
    const std::string project = ReadAll(m_project);
    CpmRun r = Lwz({"set", m_project, "GLOBAL", "note", "two\nlines"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "SPI_ERROR: Failed to save project file \"" + m_project +
                         "\". A value of directive \"GLOBAL:note\" holds a line break.\n");
    EXPECT_EQ(ReadAll(m_project), project);
    EXPECT_EQ(Lwz({"check", m_project}).status, 0);

    r = Lwz({"set", user, "GLOBAL", "x", "1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is the user file"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(user), "START_GLOBAL\nu 1\nEND_GLOBAL\n");
}

// `cpm set` of a 10 MB project under address-space limits from too small to
// enough: short of memory while it reads or while it saves, every run ends
// with the engine's message for that step and "Not enough memory." as its
// reason (no abort, no other text), the old file whole and no lock left; a
// run with enough memory saves.
TEST_F(Cpm, SetShortOfMemoryFailsCleanly) {
    std::string text = "START_GLOBAL\n";
    for (int i = 0; text.size() < 10 * 1024 * 1024; ++i)
        text += "d_" + std::to_string(i) + " 'value number " + std::to_string(i) +
                " for this one' \"$HOME/p/" + std::to_string(i) + "\" plain tail\n";
    text += "END_GLOBAL\n";
    auto limited = [&](int kilobytes, const char* command = "set \"$1\" GLOBAL added yes") {
        tmp.Write("proj/p.cpm", text);
        const std::string out = tmp / "out", err = tmp / "err";
        return Wait(port::testing::StartProgram(
                        {"/bin/sh", "-c",
                         "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" cpm " +
                             command,
                         m_binary, m_project},
                        m_env, tmp.path(), out, err),
                    out, err);
    };
    // A build whose runtime needs more address space than this (the
    // sanitizers' shadow memory) cannot be tested so.
    if (limited(400000).status != 0)
        GTEST_SKIP() << "the program does not run under a memory limit here";
    // The least the program needs to start and read a small project; below
    // that it fails before the engine runs.
    const std::string big = text;
    text = "START_GLOBAL\nEND_GLOBAL\n";
    int least = 2000;
    while (least < 400000 && limited(least, "check \"$1\"").status != 0)
        least += 1000;
    text = big;
    int readFailures = 0, saveFailures = 0, saved = 0;
    for (int kilobytes = least; kilobytes <= least + 96000; kilobytes += 3000) {
        SCOPED_TRACE("ulimit -v " + std::to_string(kilobytes));
        const CpmRun r = limited(kilobytes);
        EXPECT_FALSE(std::filesystem::exists(m_project + ".lock"));
        if (r.status == 0) {
            ++saved;
            EXPECT_NE(ReadAll(m_project).find("\nadded 'yes'\n"), std::string::npos);
            continue;
        }
        ASSERT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(ReadAll(m_project) == text);
        const bool reading =
            r.err.starts_with("SPI_ERROR: Failed to read line ") &&
            r.err.ends_with(" in \"" + m_project + "\". Not enough memory.\n");
        const bool saving = r.err == "SPI_ERROR: Failed to save project file \"" + m_project +
                                         "\". Not enough memory.\n";
        EXPECT_TRUE(reading || saving) << r.err;
        readFailures += reading;
        saveFailures += saving;
    }
    EXPECT_GT(readFailures, 0);
    EXPECT_GT(saveFailures, 0);
    EXPECT_GT(saved, 0);
}

// Each run that exits 0 keeps its change: the lock is held from before the
// read to the rename, and a run that finds it held is refused with the lock
// text. A large file makes the read long enough for writers to overlap.
TEST_F(Cpm, ConcurrentSettersLoseNoChange) {
    std::string text = "START_GLOBAL\n";
    for (int i = 0; i < 12000; ++i)
        text += "filler_" + std::to_string(i) + " 'some value for the read to take time'\n";
    text += "END_GLOBAL\n";
    tmp.Write("proj/p.cpm", text);
    constexpr int kRounds = 3, kSetters = 40;
    int saved = 0, refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<pid_t> pids;
        for (int i = 0; i < kSetters; ++i) {
            const std::string n = std::to_string(round) + "_" + std::to_string(i);
            pids.push_back(Start({"set", m_project, "GLOBAL", "d" + n, "v" + n}, tmp / ("out" + n),
                                 tmp / ("err" + n)));
        }
        std::vector<std::string> kept;
        for (int i = 0; i < kSetters; ++i) {
            const std::string n = std::to_string(round) + "_" + std::to_string(i);
            CpmRun r =
                Wait(pids[static_cast<std::size_t>(i)], tmp / ("out" + n), tmp / ("err" + n));
            if (r.status == 0) {
                kept.push_back(n);
                ++saved;
                continue;
            }
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("Another tool which is running has a lock on the cpm file"),
                      std::string::npos)
                << r.err;
            ++refused;
        }
        CpmRun show = Lwz({"show", m_project});
        ASSERT_EQ(show.status, 0) << show.err;
        for (const std::string& n : kept)
            EXPECT_NE(show.out.find("  d" + n + " 'v" + n + "'"), std::string::npos)
                << "the change of setter " << n << " that exited 0 is lost";
        EXPECT_FALSE(port::FileExists(m_project + ".lock"));
    }
    EXPECT_GT(saved, 0);
    std::printf("%d saved, %d refused\n", saved, refused);
}

// The installation, site and user files are levels every project reads:
// `set` refuses them however the path is spelled, and writes nothing.
TEST_F(Cpm, SetRefusesEveryLevelFileInAnySpelling) {
    const std::string site =
        tmp.Write("home/tvxsetup/projmgr/site.cpm", "START_GLOBAL\nsite_only 1\nc 2\nEND_GLOBAL\n");
    const std::string inst = tmp / "inst/share/tvxsetup/projmgr/tvx.cpm";
    const std::string instText = ReadAll(inst), siteText = ReadAll(site);
    ASSERT_EQ(::symlink(inst.c_str(), (tmp / "proj/inst-link.cpm").c_str()), 0);
    ASSERT_EQ(::symlink(site.c_str(), (tmp / "proj/site-link.cpm").c_str()), 0);
    ASSERT_EQ(::link(inst.c_str(), (tmp / "proj/inst-hard.cpm").c_str()), 0);
    struct Case {
        std::string file;
        int status;
        std::string err; // found in standard error
    } cases[] = {
        {site, 2, "is the site file, which every project reads"},
        {tmp / "home/tvxsetup//projmgr/./site.cpm", 2, "is the site file"},
        {tmp / "proj/site-link.cpm", 2, "is the site file"},
        {inst, 1, "SPI_ERROR: Not allow to open the installed project file"},
        {tmp / "inst/share/tvxsetup//projmgr/tvx.cpm", 1,
         "SPI_ERROR: Not allow to open the installed project file \"" +
             tmp / "inst/share/tvxsetup//projmgr/tvx.cpm\""},
        {tmp / "proj/inst-link.cpm", 1, "Not allow to open the installed project file"},
        {tmp / "proj/inst-hard.cpm", 1, "Not allow to open the installed project file"},
    };
    for (const Case& c : cases) {
        CpmRun r = Lwz({"set", c.file, "GLOBAL", "c", "3"});
        EXPECT_EQ(r.status, c.status) << c.file;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.file << ": " << r.err;
        EXPECT_EQ(ReadAll(inst), instText) << c.file;
        EXPECT_EQ(ReadAll(site), siteText) << c.file;
        EXPECT_FALSE(port::FileExists(inst + ".lock") || port::FileExists(site + ".lock"));
    }
    // Opening the installation's file as a project is refused by identity too.
    EXPECT_EQ(Lwz({"check", tmp / "proj/inst-link.cpm"}).status, 1);
}

// A change the reader would not read back as written is refused at the
// save: `set` exits 1 and the file stays as it was. Names are compared
// without regard to case, so a name without values read back upper case is
// kept.
TEST_F(Cpm, SetRefusesNamesThatWouldNotReadBack) {
    const std::string before = ReadAll(m_project);
    struct Case {
        std::vector<std::string> change; // PROGRAM DIRECTIVE [VALUE ...]
        std::string err;
    } cases[] = {
        {{"my prog", "d", "v"}, "The name of program \"my prog\" would not read back as written."},
        {{"tab\tprog", "d", "v"}, "would not read back as written"},
        {{"x{y", "d", "v"}, "The name of program \"x{y\" would not read back as written."},
        {{"Tools_Control_Settings", "d", "v"},
         "The name of program \"Tools_Control_Settings\" would be read as a control section."},
        {{"GLOBAL", "\"quoted", "v"},
         "The name of directive \"GLOBAL:\"quoted\" would not read back as written."},
        {{"GLOBAL", "'x", "v"}, "The name of directive \"GLOBAL:'x\" would not read back"},
        {{"GLOBAL", "x{y"}, "The name of directive \"GLOBAL:x{y\" would not read back"},
        {{"GLOBAL", "a\tb"}, "The name of directive \"GLOBAL:a\tb\" would not read back"},
        {{"GLOBAL", "\tlead", "v"}, "would not read back as written"},
        {{"GLOBAL", "trail\t"}, "would not read back as written"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"set", m_project};
        args.insert(args.end(), c.change.begin(), c.change.end());
        CpmRun r = Lwz(args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(ReadAll(m_project), before) << c.err;
    }
    // What does read back is saved and read as it was set.
    struct Good {
        std::vector<std::string> change;
        std::vector<std::string> get; // PROGRAM DIRECTIVE to read it with
        std::string out;
    } good[] = {
        {{"GLOBAL", "x{y", "v"}, {"GLOBAL", "x{y"}, "v\n"},
        {{"GLOBAL", "a b", "v w"}, {"GLOBAL", "A B"}, "v w\n"},
        {{"GLOBAL", "'quoted name"}, {"GLOBAL", "'QUOTED NAME"}, ""},
        {{"GLOBAL", "flag"}, {"GLOBAL", "FLAG"}, ""},
        {{"GLOBAL", "in\tside", "v"}, {"GLOBAL", "in\tside"}, "v\n"},
    };
    for (const Good& g : good) {
        std::vector<std::string> args = {"set", m_project};
        args.insert(args.end(), g.change.begin(), g.change.end());
        CpmRun r = Lwz(args);
        EXPECT_EQ(r.status, 0) << g.change[1] << ": " << r.err;
        CpmRun got = Lwz({"get", m_project, g.get[0], g.get[1]});
        EXPECT_EQ(got.status, 0) << g.change[1] << ": " << got.err;
        EXPECT_EQ(got.out, g.out) << g.change[1];
    }
}

// Only regular files are read: a link to a device or a FIFO is cause 5 at
// once (no endless read, no wait for a writer), with a clear message.
TEST_F(Cpm, HostileFilesFailCleanly) {
    ASSERT_EQ(::symlink("/dev/zero", (tmp / "z.cpm").c_str()), 0);
    ASSERT_EQ(::mkfifo((tmp / "fifo.cpm").c_str(), 0600), 0);
    for (const std::string name : {"z.cpm", "fifo.cpm"}) {
        for (const char* command : {"check", "show"}) {
            CpmRun r = Lwz({command, name});
            EXPECT_EQ(r.status, 1) << name;
            EXPECT_EQ(r.err, "SPI_ERROR: Failed to open project file \"" + name +
                                 "\". The file could not be accessed.\n")
                << name;
        }
        CpmRun r = Lwz({"set", name, "GLOBAL", "a", "1"});
        EXPECT_EQ(r.status, 1) << name << ": " << r.err;
        EXPECT_NE(r.err.find("The file could not be accessed."), std::string::npos) << r.err;
    }
    EXPECT_FALSE(port::FileExists("/dev/zero.lock"));
    // A FIFO in place of the site file is no site file: the search passes
    // it by, and nothing waits for a writer.
    tmp.Write("home/tvxsetup/projmgr/.keep", "");
    ASSERT_EQ(::mkfifo((tmp / "home/tvxsetup/projmgr/site.cpm").c_str(), 0600), 0);
    CpmRun r = Lwz({"check", m_project});
    EXPECT_EQ(r.status, 0) << r.err;
}

// A refused save names the file it saves as the full path, however FILE
// was typed; a lock held by a save that runs is named in a line of its own,
// and a lock left by a save that did not finish no longer blocks the next.
TEST_F(Cpm, SaveRefusalsNameTheFullPathAndTheLockFile) {
    const std::string lockSentence =
        "\nAnother tool which is running has a lock on the cpm file. Exit from other "
        "tools invoked on the same project before starting a new one";
    const std::string saved = ReadAll(m_project);
    ::chmod(m_project.c_str(), 0444);
    CpmRun r = Lwz({"set", "proj/p.cpm", "GLOBAL", "shared", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "SPI_ERROR: Failed to save project file \"" + m_project +
                         "\". The file could not be accessed.\n");
    ::chmod(m_project.c_str(), 0644);

    {
        port::testing::HeldLockFile running(m_project + ".lock", "");
        r = Lwz({"set", "proj/p.cpm", "GLOBAL", "shared", "x"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "SPI_ERROR: Failed to save project file \"" + m_project +
                             "\". SHARE.EXE was not loaded, or a shared region was locked." +
                             lockSentence + "\nThe lock file is \"" + m_project + ".lock\".\n");
        EXPECT_EQ(ReadAll(m_project), saved);
    }

    // The same lock file once its holder is gone.
    r = Lwz({"set", "proj/p.cpm", "GLOBAL", "shared", "x"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Removed the stale lock file \"" + m_project +
                         ".lock\" of a save that did not finish.\n");
    EXPECT_EQ(Lwz({"get", m_project, "GLOBAL", "shared"}).out, "x\n");
    EXPECT_FALSE(port::FileExists(m_project + ".lock"));
}

TEST_F(Cpm, UsageErrors) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"frobnicate", "x"},
                                               {"show"},
                                               {"show", "a", "b"},
                                               {"get", "a", "b"},
                                               {"set", "a", "b"}}) {
        CpmRun r = Lwz(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(r.err.find("usage: lwizard cpm"), std::string::npos);
    }
}

TEST_F(Cpm, WorksOnTheBundledInstallationTree) {
    m_env = {{"TVX_SETUP_PATH", ""},
             {"VANTREX_INST_DIR", ""},
             {"TVX_SITE", ""},
             {"HOME", tmp / "home"},
             {"TMPDIR", tmp / "systmp"}};
    tmp.Write("home/.keep", "");
    CpmRun r = Lwz({"get", m_project, "GLOBAL", "temp_dir"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "temp\n");
}

} // namespace
