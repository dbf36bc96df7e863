// `lwizard cpm` through the real binary, on a temporary installation tree
// and on the bundled one.
#include "port/os.h"
#include "port/testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using port::testing::ReadAll;
using port::testing::TempDir;

struct CpmRun {
    int status = -1;
    std::string out;
    std::string err;
};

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
        args.insert(args.begin(), {m_binary, "cpm"});
        const std::string out = tmp / "out", err = tmp / "err";
        pid_t pid = ::fork();
        if (pid == 0) {
            for (auto& [name, value] : m_env)
                value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(o, 1);
            ::dup2(e, 2);
            if (::chdir(tmp.path().c_str()) != 0)
                ::_exit(126);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        CpmRun r;
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = ReadAll(out);
        r.err = ReadAll(err);
        return r;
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
