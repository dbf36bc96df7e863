// The host program, run as a user runs it.
#include "port/testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs the built `lwizard` with args (a shell word list) in a temporary
// working directory; `script`, when given, is written to answers.script there.
Result Lwizard(const std::string& args, const std::string& script = "") {
    static port::testing::TempDir dir;
    const char* build = std::getenv("LWZ_BUILD_DIR");
    EXPECT_NE(build, nullptr);
    if (!script.empty())
        dir.Write("answers.script", script);
    // No display either: the desktop user interface would wait for a user.
    std::string cmd =
        "cd '" + dir.path() +
        "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM VANTREX_INST_DIR='" + build +
        "' '" + build + "/bin/lwizard' " + args + " >out 2>err </dev/null";
    Result r;
    int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = port::testing::ReadAll(dir / "out");
    r.err = port::testing::ReadAll(dir / "err");
    return r;
}

} // namespace

TEST(LwizardProgram, CommandLine) {
    struct Case {
        const char* args;
        int status;
        const char* inOut; // expected in standard output ("" = nothing)
        const char* inErr; // expected in standard error
    } cases[] = {
        {"--help", 0, "lwizard new [options]", ""},
        {"new --help", 0, "--non-dm", ""},
        {"", 2, "", "no command given"},
        {"bogus", 2, "", "unknown command 'bogus'"},
        {"new", 2, "", "run an answer file with --script FILE"},
        {"new --ui headless", 2, "", "run an answer file with --script FILE"},
        {"new --ui tty", 2, "", "the terminal user interface cannot start"},
        {"new --ui qt", 2, "", "the desktop user interface cannot start"},
        {"new --ui curses", 2, "", "unknown user interface 'curses'"},
        {"new --ui qt --script answers.script", 2, "", "--script runs the headless"},
        {"new --transcript t", 2, "", "--transcript goes with --script"},
        {"new --script", 2, "", "--script needs a file"},
        {"new --frobnicate", 2, "", "unknown option '--frobnicate'"},
        {"new --script missing.script", 3, "", "missing.script"},
        {"new --script .", 3, "", ".: cannot read the script"},
        // The version, and options with their values after "=".
        {"--version", 0, "lwizard " LWZ_VERSION "\n", ""},
        {"-V", 0, "lwizard " LWZ_VERSION "\n", ""},
        {"new --script=missing.script", 3, "", "missing.script"},
        {"new --ui=curses", 2, "", "unknown user interface 'curses'"},
        {"new --transcript=t", 2, "", "--transcript goes with --script"},
        {"new --non-dm=yes", 2, "", "option '--non-dm' takes no value"},
        {"new --frobnicate=1", 2, "", "unknown option '--frobnicate=1'"},
        {"dm status --lib=missing.lib x", 2, "",
         "cannot read the library mapping file 'missing.lib'"},
        // The keys of the terminal and the environment the program reads.
        {"--help", 0, "Esc ", ""},
        {"--help", 0, "Ctrl-C ", ""},
        {"--help", 0, "GDM_MAIL_TIMEOUT", ""},
        {"--help", 0, "VANTREX_INST_DIR", ""},
    };
    for (const Case& c : cases) {
        Result r = Lwizard(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        if (*c.inOut == '\0')
            EXPECT_EQ(r.out, "") << c.args;
        else
            EXPECT_NE(r.out.find(c.inOut), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << c.args << "\n" << r.err;
    }
}

TEST(LwizardProgram, ScriptTakenWithEquals) {
    Result r = Lwizard("new --script=answers.script --transcript=t.txt", "page 7183\ncancel\n");
    EXPECT_EQ(r.status, 1) << r.err;
}

TEST(LwizardProgram, ExitStatusFollowsHowTheWizardEnded) {
    struct Case {
        const char* args;
        const char* script;
        int status;
    } cases[] = {
        {"new --script answers.script", "page 7183\ncancel\n", 1},
        {"new --non-dm --script answers.script", "page 7168\ncancel\n", 1},
        // The script expects another page than the wizard shows.
        {"new --script answers.script", "page 7168\ncancel\n", 3},
        // The wizard is still open when the script ends.
        {"new --script answers.script", "next\n", 3},
    };
    for (const Case& c : cases) {
        Result r = Lwizard(c.args, c.script);
        EXPECT_EQ(r.status, c.status) << c.script << "\n" << r.err;
    }
}

// What is read as an answer file and where the transcript may go: a table
// of runs through the real program, each ending before or after the first
// page.
TEST(LwizardProgram, AnswerFilesAreReadSafelyAndTranscriptsWrittenTruly) {
    using std::string_literals::operator""s;
    const std::string cancel = "page 7183\ncancel\n";
    struct Case {
        const char* args;
        std::string script; // written to answers.script
        int status;
        const char* inErr;
    } cases[] = {
        // A device or a directory is no answer file (/dev/zero never ends).
        {"new --script /dev/zero", cancel, 3,
         "/dev/zero: cannot read the script: it is not a regular file or a pipe"},
        {"new --script /dev/null", cancel, 3,
         "/dev/null: cannot read the script: it is not a regular file or a pipe"},
        {"new --script .", cancel, 3, ".: cannot read the script: it is not a regular file"},
        // A NUL byte is an error at its line instead of cutting the text.
        {"new --script answers.script", "page 7183\ntype 60300 \"de\0mo\"\ncancel\n"s, 3,
         "answers.script:2: the line holds a NUL byte"},
        {"new --script answers.script", "# " + std::string(70000, 'x') + "\n" + cancel, 3,
         "answers.script:1: the line is longer than 65536 bytes"},
        // A transcript that cannot be written fails the run.
        {"new --script answers.script --transcript /dev/full", cancel, 3,
         "/dev/full: cannot write the transcript: No space left on device"},
        // The transcript would empty the answer file: refused before the run.
        {"new --script answers.script --transcript ./answers.script", cancel, 3,
         "./answers.script: the transcript would overwrite the answer file answers.script"},
    };
    for (const Case& c : cases) {
        Result r = Lwizard(c.args, c.script);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.err.find("page 7183"), std::string::npos) << c.args;
    }
    // The refused transcript left the answer file alone.
    port::testing::TempDir dir;
    const char* build = std::getenv("LWZ_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    dir.Write("answers.script", cancel);
    dir.Write("run.sh",
              "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY VANTREX_INST_DIR='" +
                  build + "' '" + build + "/bin/lwizard' " +
                  "new --script answers.script --transcript answers.script 2>/dev/null\n" +
                  // A pipe is an answer file, as `--script <(...)` gives it.
                  "'" + build + "/bin/lwizard' new --script <(printf 'page 7183\\ncancel\\n') " +
                  "--transcript piped.transcript\n");
    int raw = std::system(("bash '" + dir / "run.sh" + "'").c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_EQ(port::testing::ReadAll(dir / "answers.script"), cancel);
    const std::string piped = port::testing::ReadAll(dir / "piped.transcript");
    EXPECT_EQ(piped.rfind("page 7183 ", 0), 0u) << piped;
    EXPECT_NE(piped.find("\nend cancel\n"), std::string::npos) << piped;
}
