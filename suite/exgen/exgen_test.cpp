// Runs the built exgen program on small temporary project trees.
#include "port/os.h"
#include "port/testing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives an empty string when the file cannot be opened, so a log that was not written shows up as
// a failed find in the test.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces a file that is there already; its directory must exist. The stream is closed on return,
// so exgen sees the full text.
void WriteAll(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// A project directory: tvx.lib mapping board_lib to worklib and lib1 to an
// absolute directory, the worklib directory and the temp directory the
// wizard makes before it runs the generator.
class ExgenTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_dir / "worklib");
        fs::create_directories(m_dir / "temp");
        fs::create_directories(m_dir / "ref" / "lib1");
        WriteAll(m_dir / "tvx.lib", "DEFINE board_lib worklib\nDEFINE lib1 " +
                                        (m_dir / "ref" / "lib1").string() + "\n");
    }
    // Empties the tree, so that SetUp can start a case afresh.
    void TearDown() override {
        for (const auto& entry : fs::directory_iterator(m_dir))
            fs::remove_all(entry.path());
    }

    static std::string Program() {
        const char* build = std::getenv("LWZ_BUILD_DIR");
        return std::string(build ? build : ".") + "/bin/exgen";
    }

    // Runs exgen in the project directory with these arguments.
    int Run(const std::vector<std::string>& args) {
        std::vector<std::string> argv{Program()};
        argv.insert(argv.end(), args.begin(), args.end());
        port::SpawnOptions options;
        options.workingDirectory = m_dir.string();
        // No exit status of exgen is -1, so a value that was not set cannot pass for a result.
        int exitCode = -1;
        EXPECT_FALSE(port::RunProcess(argv, options, &exitCode));
        return exitCode;
    }

    // The arguments the wizard passes for the package view, with one option
    // value replaced when given.
    static std::vector<std::string> Args(const std::string& option = "",
                                         const std::string& value = "") {
        // Options stand at even indexes and their values right behind them. Tests patch values by
        // index (1 -lib, 3 -cell, 5 -config, 9 -exptype, 13 -logfile) and cut out 6 and 7, so a
        // new order here breaks them.
        std::vector<std::string> a{
            "-lib",     "board_lib",           "-cell",    "dummy_root_design",
            "-config",  "cfg_package",         "-design",  "sch_1",
            "-exptype", "pcb_physical",        "-liblist", "board_lib",
            "-logfile", "temp/cfg_package.log"};
        // Steps over the values, so a value that reads like an option is not taken for one. The
        // default "" matches no option and leaves the list as it is.
        for (std::size_t i = 0; i + 1 < a.size(); i += 2)
            if (a[i] == option)
                a[i + 1] = value;
        return a;
    }

    std::string Log(const std::string& name = "cfg_package") {
        return ReadAll(m_dir / "temp" / (name + ".log"));
    }

    port::testing::TempDir m_tmp;
    fs::path m_dir = m_tmp.path();
};

TEST_F(ExgenTest, WritesExpandConfigurationIntoTheViewDirectory) {
    ASSERT_EQ(Run(Args("-liblist", "board_lib, lib1")), 0) << Log();
    fs::path cfg = m_dir / "worklib" / "dummy_root_design" / "cfg_package" / "expand.cfg";
    ASSERT_TRUE(fs::exists(cfg)) << Log();
    std::string text = ReadAll(cfg);
    // Keys are padded to 16 columns: "library" has 7 letters and gets 9 blanks. The last text
    // spans two lines and so checks the order of the libraries too.
    for (const char* line :
         {"library         board_lib\n", "design          dummy_root_design\n",
          "schematic_view  sch_1\n", "config_view     cfg_package\n",
          "expansion_type  pcb_physical\n", "search_library  board_lib\nsearch_library  lib1\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_NE(Log().find("exgen: done"), std::string::npos);
}

TEST_F(ExgenTest, NamesComeBackFromTheVerilogNameSpace) {
    // Mixed-case names give lower-case directories; an escaped identifier in
    // the library list may hold a comma; the library is found regardless of case.
    std::vector<std::string> a = Args("-liblist", "\\odd,name , lib1");
    a[1] = "BOARD_LIB";
    a[3] = "Top_Design";
    a[5] = "Cfg_VHDL";
    a[9] = "pcb_vhdl";
    a[13] = "temp/Cfg_VHDL.log";
    ASSERT_EQ(Run(a), 0) << Log("Cfg_VHDL");
    std::string text = ReadAll(m_dir / "worklib" / "top_design" / "cfg_vhdl" / "expand.cfg");
    // Lower case is for the directory names; the setting keeps the capitals of the design.
    EXPECT_NE(text.find("design          Top_Design\n"), std::string::npos) << text;
    // The leading backslash and the blank that ends the escaped identifier are gone, the comma
    // within it is kept.
    EXPECT_NE(text.find("search_library  odd,name\nsearch_library  lib1\n"), std::string::npos)
        << text;
    // odd,name is not in tvx.lib: a warning only.
    EXPECT_NE(Log("Cfg_VHDL").find("WARNING: library odd,name"), std::string::npos);
}

TEST_F(ExgenTest, NamesVerilogCannotHoldComeAsTheyAre) {
    // A project named "My Über": its library and a view with a blank and a
    // non-ASCII letter, as the wizard passes them.
    WriteAll(m_dir / "tvx.lib", "DEFINE \"my \u00fcber_lib\" worklib\n");
    std::vector<std::string> a = Args("-liblist", "my \u00fcber_lib");
    a[1] = "my \u00fcber_lib";
    a[5] = "Cfg Pic";
    ASSERT_EQ(Run(a), 0) << Log();
    std::string text = ReadAll(m_dir / "worklib" / "dummy_root_design" / "cfg pic" / "expand.cfg");
    EXPECT_NE(text.find("library         my \u00fcber_lib\n"), std::string::npos) << text;
    EXPECT_NE(text.find("search_library  my \u00fcber_lib\n"), std::string::npos) << text;
}

TEST_F(ExgenTest, EmptyLibraryListAndExistingDirectories) {
    fs::create_directories(m_dir / "worklib" / "dummy_root_design" / "cfg_package");
    // An empty value still counts as given: the option is not missing, and the list has no items.
    ASSERT_EQ(Run(Args("-liblist", "")), 0) << Log();
    std::string text =
        ReadAll(m_dir / "worklib" / "dummy_root_design" / "cfg_package" / "expand.cfg");
    EXPECT_EQ(text.find("search_library"), std::string::npos);
}

TEST_F(ExgenTest, BadOptionsExitTwoWithTheReasonInTheLog) {
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    std::vector<std::string> extra = Args();
    extra.push_back("-verbose");
    std::vector<std::string> twice = Args();
    twice.insert(twice.begin(), {"-cell", "x"});
    std::vector<std::string> missing = Args();
    missing.erase(missing.begin() + 6, missing.begin() + 8); // no -design
    std::vector<std::string> noValue = Args();
    noValue.push_back("-lib");
    const Case cases[] = {
        {extra, "unknown option or stray argument \"-verbose\""},
        {twice, "option -cell is given twice"},
        {missing, "option -design is missing"},
        {noValue, "option -lib needs a value"},
        {Args("-exptype", "physical"), "is not an expansion type"},
        {Args("-exptype", "pcb_"), "is not an expansion type"},
        {Args("-liblist", "a, b,"), "is not a list of library names"},
        // A name Verilog could spell comes spelled; only one it cannot hold
        // (a blank, a non-ASCII letter) may come as it is.
        {Args("-liblist", "a-b"), "-liblist item \"a-b\" is not a library name"},
        {Args("-lib", "my-lib"), "-lib \"my-lib\" is not a library name"},
        {Args("-lib", "a/b"), "is not a library name"},
        {Args("-cell", ""), "is not a design name"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.args), 2) << c.reason;
        std::string log = Log();
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_NE(log.find("exgen: failed"), std::string::npos) << log;
    }
    EXPECT_FALSE(fs::exists(m_dir / "worklib" / "dummy_root_design"));
}

TEST_F(ExgenTest, FailuresExitOneWithTheReasonInTheLog) {
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& dir);
        const char* reason;
    };
    const Case cases[] = {
        {"unknown library", [](const fs::path& d) { WriteAll(d / "tvx.lib", "DEFINE x y\n"); },
         "library board_lib is not defined in"},
        {"no mapping file", [](const fs::path& d) { fs::remove(d / "tvx.lib"); },
         "cannot read the library-mapping file"},
        {"library directory missing", [](const fs::path& d) { fs::remove_all(d / "worklib"); },
         "does not exist"},
        // A file where the design directory belongs: the directory cannot be made.
        {"design directory blocked",
         [](const fs::path& d) { WriteAll(d / "worklib" / "dummy_root_design", ""); },
         "cannot create directory"},
        // A directory where expand.cfg belongs: the file cannot be written.
        {"file blocked",
         [](const fs::path& d) {
             // The parents are made as well, so the run gets past both directories and fails at
             // the file.
             fs::create_directories(d / "worklib" / "dummy_root_design" / "cfg_package" /
                                    "expand.cfg");
         },
         "cannot write"},
    };
    for (const Case& c : cases) {
        // The framework has set up a project already; it is dropped and a fresh one made for the
        // case, because prepare damages the tree. The last one goes with the framework's own
        // TearDown.
        TearDown();
        SetUp();
        c.prepare(m_dir);
        EXPECT_EQ(Run(Args()), 1) << c.name;
        std::string log = Log();
        EXPECT_NE(log.find(std::string("ERROR: ")), std::string::npos) << c.name << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.name << "\n" << log;
        EXPECT_NE(log.find("exgen: failed"), std::string::npos) << c.name;
    }
}

// A project whose temporary directory has another name has no temp/ yet:
// the log's directory is made. A log that cannot be written at all fails.
TEST_F(ExgenTest, LogDirectoryIsMadeButAnUnwritableLogFails) {
    fs::remove(m_dir / "temp");
    EXPECT_EQ(Run(Args("-logfile", "temp/sub/cfg_package.log")), 0);
    EXPECT_NE(ReadAll(m_dir / "temp" / "sub" / "cfg_package.log").find("exgen: done"),
              std::string::npos);
    // A log of this user's own from an earlier run is written over.
    WriteAll(m_dir / "temp" / "sub" / "cfg_package.log", std::string(4096, '#'));
    EXPECT_EQ(Run(Args("-logfile", "temp/sub/cfg_package.log")), 0);
    EXPECT_EQ(ReadAll(m_dir / "temp" / "sub" / "cfg_package.log").rfind("exgen: exgen ", 0), 0u);
    EXPECT_EQ(ReadAll(m_dir / "temp" / "sub" / "cfg_package.log").find('#'), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "temp" / "sub"), {}), 1);

    fs::remove_all(m_dir / "worklib" / "dummy_root_design");
    EXPECT_EQ(Run(Args("-logfile", "tvx.lib/cfg.log")), 1);
    EXPECT_FALSE(fs::exists(m_dir / "worklib" / "dummy_root_design"));
}

// Another login made the log directory and the view directory first, world
// writable, and put a link to the victim's files at the log's and at
// expand.cfg's names, and a file of its own at another log's name. The
// victim's run writes through none of them: the links and the other user's
// file are left alone, the logs go to private files beside them, and
// expand.cfg replaces the link.
TEST_F(ExgenTest, AnotherUsersLinksAndFilesAreNeverWrittenThrough) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a second login with useradd";
    for (const char* tool : {"/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/sbin/runuser"})
        if (::access(tool, X_OK) != 0)
            GTEST_SKIP() << "no " << tool;
    auto run = [](std::vector<std::string> argv) {
        int status = -1;
        EXPECT_FALSE(port::RunProcess(argv, port::SpawnOptions(), &status));
        return status;
    };
    const std::string other = "lwz_inputs_m" + std::to_string(::getpid());
    ASSERT_EQ(run({"/usr/sbin/useradd", "--no-create-home", "--shell", "/bin/sh", other}), 0);
    struct UserGone {
        std::function<void()> fn;
        ~UserGone() { fn(); }
    } userGone{[&] { (void)run({"/usr/sbin/userdel", other}); }};
    auto asOther = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"/usr/sbin/runuser", "-u", other, "--"});
        return run(argv);
    };

    const fs::path view = m_dir / "worklib" / "dummy_root_design" / "cfg_package";
    fs::create_directories(view);
    for (const fs::path& d : {m_dir, m_dir / "worklib", view.parent_path()})
        ASSERT_EQ(::chmod(d.c_str(), 0755), 0);
    for (const fs::path& d : {m_dir / "temp", view}) {
        ASSERT_EQ(run({"/bin/chown", other, d.string()}), 0);
        ASSERT_EQ(::chmod(d.c_str(), 0777), 0); // world writable, no sticky bit
    }
    WriteAll(m_dir / "victim.txt", "mine\n");
    WriteAll(m_dir / "victim2.txt", "mine too\n");
    ASSERT_EQ(asOther({"/bin/ln", "-s", (m_dir / "victim.txt").string(),
                       (m_dir / "temp/cfg_package.log").string()}),
              0);
    ASSERT_EQ(asOther({"/bin/ln", "-s", (m_dir / "victim2.txt").string(),
                       (view / "expand.cfg").string()}),
              0);
    ASSERT_EQ(asOther({"/bin/sh", "-c", "echo theirs > \"$0\"; chmod 666 \"$0\"",
                       (m_dir / "temp/cfg_verilog.log").string()}),
              0);

    std::vector<std::string> verilog = Args("-config", "cfg_verilog");
    verilog[13] = "temp/cfg_verilog.log";
    ASSERT_EQ(Run(Args()), 0);
    ASSERT_EQ(Run(verilog), 0);

    EXPECT_EQ(ReadAll(m_dir / "victim.txt"), "mine\n");
    EXPECT_EQ(ReadAll(m_dir / "victim2.txt"), "mine too\n");
    EXPECT_EQ(ReadAll(m_dir / "temp/cfg_verilog.log"), "theirs\n");
    EXPECT_TRUE(fs::is_symlink(m_dir / "temp/cfg_package.log"));
    // Each log went to a private file of this user beside the name.
    for (const char* log : {"cfg_package.log.", "cfg_verilog.log."}) {
        int found = 0;
        for (const auto& e : fs::directory_iterator(m_dir / "temp")) {
            if (e.path().filename().string().rfind(log, 0) != 0)
                continue;
            ++found;
            struct stat st;
            ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 077) == 0)
                << e.path();
            EXPECT_NE(ReadAll(e.path()).find("exgen: done"), std::string::npos) << e.path();
        }
        EXPECT_EQ(found, 1) << log;
    }
    // expand.cfg took the link's place.
    EXPECT_FALSE(fs::is_symlink(view / "expand.cfg"));
    EXPECT_NE(ReadAll(view / "expand.cfg").find("config_view     cfg_package\n"),
              std::string::npos);
}

} // namespace
