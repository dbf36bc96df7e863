/*
 * Writes small mapping files under a temporary directory, reads them through the C interface of
 * platform/qla.h, and checks the library list, the resolved directories and the problems passed to
 * the callback. The callbacks are plain functions without a context argument, so they share
 * g_problems and g_stopAt with the tests. The fixture resets both before a test; a test that
 * collects from several readings clears g_problems in between. The handle of a successful reading
 * is released before handle_ is used for the next one. The last test reads the mapping file of a
 * built tree instead and needs LWZ_BUILD_DIR.
 */
#include "platform/qla.h"
#include "port/testing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Owns copies of the callback's strings, so the checks after qlaInitialize do not depend on how
// long the passed pointers live.
struct Problem {
    int code;
    std::string item, file;
    int line;
};

// Kept in the order of the calls: tests index it, compare the whole sequence of codes, or take
// back() as the problem that ended a reading.
std::vector<Problem> g_problems;
int g_stopAt = -1; // the callback stops at this code; -1: like the engine's callback

// Collects every problem; goes on for the tolerable codes, stops with the
// code for the others, as the wizard's engine does.
int collect(int code, const char* item, const char* file, int line) {
    // A std::string must not be built from a null pointer, so a null item or file is stored as "".
    g_problems.push_back({code, item ? item : "", file ? file : "", line});
    // With g_stopAt set, even fatal codes are passed over. With QLA_W_NODIR, for example, a
    // QLA_E_SYNTAX on an earlier line returns 0 and the reading gets as far as the missing
    // directory.
    if (g_stopAt >= 0)
        return code == g_stopAt ? code : 0;
    // 0 tells the reader to go on; a nonzero answer ends the reading and becomes the result of
    // qlaInitialize.
    return qlaIsTolerable(code) ? 0 : code;
}

// Answers 0 whatever the code and ignores g_stopAt, which shows what the reader does after a fatal
// problem it was told to pass over.
int goOn(int code, const char* item, const char* file, int line) {
    g_problems.push_back({code, item ? item : "", file ? file : "", line});
    return 0;
}

// Reduces the problems to their codes in order, so that one comparison also catches an extra,
// missing or swapped report.
std::vector<int> codes() {
    std::vector<int> c;
    for (const Problem& p : g_problems)
        c.push_back(p.code);
    return c;
}

class QlaTest : public ::testing::Test {
protected:
    // The globals outlive a single test, so leftovers of the previous one are cleared here. The
    // current directory is process-wide too and is saved for TearDown.
    void SetUp() override {
        g_problems.clear();
        g_stopAt = -1;
        oldCwd_ = fs::current_path();
    }
    // handle_ is still null when no reading succeeded, so the release is also called with null.
    // The old current directory is restored before tmp_ is destroyed along with the fixture.
    void TearDown() override {
        qlaReleaseHandle(handle_);
        fs::current_path(oldCwd_);
    }
    void write(const std::string& rel, const std::string& content) {
        fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        // Binary mode keeps "\r\n" and zero bytes as given. Opening truncates, so a name such as
        // case.lib can be reused, and the temporary stream closes at the end of the statement,
        // before anything reads the file.
        std::ofstream(p, std::ios::binary) << content;
    }
    void mkdir(const std::string& rel) { fs::create_directories(root_ / rel); }
    std::string path(const std::string& rel) const { return (root_ / rel).string(); }
    std::vector<std::string> libs() {
        std::vector<std::string> names;
        qlaIterator it = nullptr;
        EXPECT_EQ(qlaIterateLibs(handle_, &it), 0);
        const char* name = nullptr;
        // Any nonzero code ends the loop, not just QLA_E_END.
        while (qlaNextLib(it, &name) == 0)
            names.push_back(name);
        // The call that ends the iteration must also reset the name, or it would still point at
        // the last library.
        EXPECT_EQ(name, nullptr);
        qlaIterateEnd(it);
        return names;
    }
    // Puts a failure into the returned string as "error N", so a test can expect a path or an
    // error code with the same comparison.
    std::string dirOf(const char* lib) {
        char buf[260];
        int rc = qlaGetPath(handle_, 0, lib, nullptr, nullptr, 0, buf, sizeof buf);
        return rc == 0 ? std::string(buf) : "error " + std::to_string(rc);
    }

    port::testing::TempDir tmp_;
    // Members are initialised in the order of declaration, so tmp_ has to stay above root_, which
    // takes its path.
    fs::path root_ = tmp_.path(), oldCwd_;
    port::testing::EnvVars env_;
    qlaHandle handle_ = nullptr;
};

TEST_F(QlaTest, ReadsDefinitionsVariablesIncludesAndComments) {
    for (const char* d : {"libs/a", "libs/b", "abs", "var/c", "home/h", "sub/inc", "with blank"})
        mkdir(d);
    // The variables must be set before the reading, which is when $QLA_T_ROOT and ~ are expected
    // to be expanded: $QLA_T_ROOT/c becomes var/c under root_.
    env_.Set("QLA_T_ROOT", path("var").c_str());
    env_.Set("HOME", path("home").c_str());
    // The file lies in main/, so ../libs/a means libs/a under root_. The lines also vary keyword
    // case, quoting, line ends and separators, and ../libs//b/. has to come out as libs/b.
    write("main/tvx.lib", "# a comment line\n"
                          "\n"
                          "DEFINE liba ../libs/a   -- trailing comment\n"
                          "define LibB ../libs//b/.\r\n"
                          "Define abs " +
                              path("abs") +
                              "\n"
                              "DEFINE c1 $QLA_T_ROOT/c\n"
                              "DEFINE c2 ${QLA_T_ROOT}/c\n"
                              "DEFINE h ~/h\n"
                              "DEFINE bl \"../with blank\"\n"
                              "DEFINE bs ..\\libs\\a\n"
                              "INCLUDE ../sub/inner.lib\n"
                              "SOFTINCLUDE nowhere.lib\n"
                              "UNDEFINE abs\n"
                              "DEFINE liba ../libs/b\n");
    // Paths in an included file are relative to that file.
    write("sub/inner.lib", "DEFINE inner inc\n\tdefine Abs2 inc # here\n");

    ASSERT_EQ(qlaInitialize(path("main/tvx.lib").c_str(), collect, &handle_), 0);
    EXPECT_EQ(libs(), (std::vector<std::string>{"liba", "LibB", "c1", "c2", "h", "bl", "bs",
                                                "inner", "Abs2"}));
    EXPECT_EQ(dirOf("liba"), path("libs/b")) << "redefinition takes the new directory";
    EXPECT_EQ(dirOf("LIBB"), path("libs/b")) << "names ignore case";
    EXPECT_EQ(dirOf("c1"), path("var/c"));
    EXPECT_EQ(dirOf("c2"), path("var/c"));
    EXPECT_EQ(dirOf("h"), path("home/h"));
    EXPECT_EQ(dirOf("bl"), path("with blank"));
    EXPECT_EQ(dirOf("bs"), path("libs/a"));
    EXPECT_EQ(dirOf("inner"), path("sub/inc"));
    EXPECT_EQ(dirOf("abs"), "error " + std::to_string(QLA_E_UNKNOWNLIB));

    ASSERT_EQ(g_problems.size(), 2u);
    EXPECT_EQ(g_problems[0].code, QLA_W_SOFTMISSING);
    // The item is the resolved path, not the text "nowhere.lib" as written.
    EXPECT_EQ(g_problems[0].item, path("main/nowhere.lib"));
    EXPECT_EQ(g_problems[0].file, path("main/tvx.lib"));
    EXPECT_EQ(g_problems[0].line, 12);
    EXPECT_EQ(g_problems[1].code, QLA_W_REDEFINED);
    EXPECT_EQ(g_problems[1].item, "liba");
    EXPECT_EQ(g_problems[1].line, 14);
}

TEST_F(QlaTest, RelativeFileIsReadAgainstTheCurrentDirectory) {
    // The current directory's names are the system's: a "\\" in one is no
    // separator. What the file writes may use either.
    for (const std::string dir : {"p", "back\\slash"}) {
        SCOPED_TRACE(dir);
        mkdir(dir + "/worklib/sub");
        // The file itself holds a single backslash in worklib\sub. In the second round the
        // directory name has one as well, and that one must survive while the written one turns
        // into a slash.
        write(dir + "/tvx.lib", "DEFINE board_lib worklib\nDEFINE sub_lib worklib\\sub\n");
        fs::current_path(root_ / dir);
        // The second round would otherwise overwrite, and so leak, the handle of the first; in the
        // first round it is still null.
        qlaReleaseHandle(handle_);
        handle_ = nullptr;
        g_problems.clear();
        ASSERT_EQ(qlaInitialize("tvx.lib", collect, &handle_), 0);
        // The system reports the current directory with links resolved, while root_ may pass
        // through a link, so the expected path is made canonical.
        EXPECT_EQ(dirOf("board_lib"), fs::canonical(root_ / dir / "worklib").string());
        EXPECT_EQ(dirOf("sub_lib"), fs::canonical(root_ / dir / "worklib/sub").string());
        EXPECT_TRUE(g_problems.empty());
    }
}

TEST_F(QlaTest, IncludeCycleStopsOrIsSkipped) {
    mkdir("l");
    write("a.lib", "DEFINE la l\nINCLUDE b.lib\nDEFINE after l\n");
    write("b.lib", "DEFINE lb l\nINCLUDE ./a.lib\n");
    // b.lib writes ./a.lib, while the reading began with the full path of a.lib; both must be
    // recognised as the same file for the cycle to be seen.
    EXPECT_EQ(qlaInitialize(path("a.lib").c_str(), collect, &handle_), QLA_E_CYCLE);
    EXPECT_EQ(handle_, nullptr);
    ASSERT_EQ(codes(), std::vector<int>{QLA_E_CYCLE});
    EXPECT_EQ(g_problems[0].file, path("b.lib"));
    EXPECT_EQ(g_problems[0].line, 2);

    g_problems.clear();
    // Passing over the cycle drops just the INCLUDE line in b.lib. The rest of a.lib is still
    // read, hence "after" behind lb.
    ASSERT_EQ(qlaInitialize(path("a.lib").c_str(), goOn, &handle_), 0);
    EXPECT_EQ(libs(), (std::vector<std::string>{"la", "lb", "after"}));

    // A file included twice without a cycle is read once.
    qlaReleaseHandle(handle_);
    handle_ = nullptr;
    g_problems.clear();
    write("d.lib", "DEFINE ld l\n");
    // The UNDEFINE makes the skipped second INCLUDE visible: read again, d.lib would bring ld back
    // and the list would not be empty.
    write("top.lib", "INCLUDE d.lib\nUNDEFINE ld\nINCLUDE d.lib\n");
    ASSERT_EQ(qlaInitialize(path("top.lib").c_str(), collect, &handle_), 0);
    EXPECT_EQ(codes(), std::vector<int>{QLA_W_DUPINCLUDE});
    EXPECT_TRUE(libs().empty());
}

// One problem per fixture: the code reported, and what qlaInitialize gives
// with the engine-like callback (stop at the fatal codes) and without one.
TEST_F(QlaTest, EachProblemAndItsOutcome) {
    mkdir("dir");
    write("afile", "x");
    write("good.lib", "DEFINE g dir\n");
    // A variable that is set but empty is expected to give the same code as an unset one.
    env_.Set("QLA_T_EMPTY", "");
    env_.Set("QLA_T_UNSET", nullptr);
    // Builds a chain from deep0.lib to deep70.lib. The QLA_E_DEPTH case needs the nesting limit to
    // be reached before deep70.lib, so a higher limit in the reader needs a longer chain here.
    for (int i = 0; i < 70; ++i)
        write("deep" + std::to_string(i) + ".lib",
              "INCLUDE deep" + std::to_string(i + 1) + ".lib\n");
    write("deep70.lib", "DEFINE bottom dir\n");
    // Not regular files: read, they would wait for a writer or never end.
    ASSERT_EQ(::mkfifo(path("fifo.lib").c_str(), 0644), 0);

    // An empty item means that the reported item is not compared.
    struct Case {
        std::string content;
        int code;
        std::string item;
    };
    // The case with a zero byte gives its length because a plain literal would end at the zero: 13
    // characters up to the first line end, the zero and another line end make 15.
    const std::vector<Case> cases = {
        {"DEFINE g dir\nDEFINE G dir\n", QLA_W_REDEFINED, "G"},
        {"DEFINE x missing\n", QLA_W_NODIR, path("missing")},
        {"DEFINE x $QLA_T_UNSET/y\n", QLA_W_UNSETVAR, "QLA_T_UNSET"},
        {"DEFINE x ${QLA_T_EMPTY}\n", QLA_W_UNSETVAR, "QLA_T_EMPTY"},
        {"DEFIN x dir\n", QLA_E_SYNTAX, "DEFIN"},
        {"DEFINE x \"dir\n", QLA_E_SYNTAX, "DEFINE x \"dir"},
        {"SOFTINCLUDE none.lib\n", QLA_W_SOFTMISSING, path("none.lib")},
        {"INCLUDE none.lib\n", QLA_E_INCLUDEMISSING, path("none.lib")},
        {"INCLUDE dir\n", QLA_E_INCLUDEMISSING, path("dir")},
        {"INCLUDE fifo.lib\n", QLA_E_INCLUDEMISSING, path("fifo.lib")},
        {"SOFTINCLUDE fifo.lib\n", QLA_W_SOFTUNREADABLE, path("fifo.lib")},
        {"INCLUDE /dev/zero\n", QLA_E_INCLUDEMISSING, "/dev/zero"},
        {"DEFINE x\n", QLA_E_MISSINGARG, "DEFINE"},
        {"include\n", QLA_E_MISSINGARG, "include"},
        {"UNDEFINE nothing\n", QLA_W_UNDEFUNKNOWN, "nothing"},
        {"DEFINE x dir more words\n", QLA_W_EXTRAARGS, "more words"},
        {std::string("DEFINE x dir\n\0\n", 15), QLA_E_BINARY, ""},
        {"INCLUDE deep0.lib\n", QLA_E_DEPTH, ""},
        {"DEFINE x afile\n", QLA_W_NOTDIR, path("afile")},
        {"INCLUDE good.lib\nINCLUDE good.lib\n", QLA_W_DUPINCLUDE, path("good.lib")},
        {"DEFINE x ${QLA_T_ROOT\n", QLA_W_BADREF, "${QLA_T_ROOT"},
        {"DEFINE x ${A-B}\n", QLA_W_BADREF, "${A-B}"},
        {"DEFINE a/b dir\n", QLA_W_BADNAME, "a/b"},
        {"DEFINE x \"\"\n", QLA_W_EMPTYDIR, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        write("case.lib", c.content);
        g_problems.clear();
        qlaHandle h = nullptr;
        int rc = qlaInitialize(path("case.lib").c_str(), collect, &h);
        ASSERT_FALSE(g_problems.empty());
        // back() is used because earlier problems may precede the expected one; for a fatal code
        // it is the report at which collect stopped the reading.
        EXPECT_EQ(g_problems.back().code, c.code);
        if (!c.item.empty()) {
            EXPECT_EQ(g_problems.back().item, c.item);
        }
        // 9999 stands for an unknown code, so the tested code must have a text of its own. The
        // std::string makes this a comparison of texts instead of pointers.
        EXPECT_NE(std::string(qlaGetErrorMsg(c.code)), qlaGetErrorMsg(9999));
        const bool tolerable = qlaIsTolerable(c.code);
        // A tolerable code must give 0 and a handle, a fatal one its own value and a null handle.
        EXPECT_EQ(rc, tolerable ? 0 : c.code);
        EXPECT_EQ(h != nullptr, tolerable);
        qlaReleaseHandle(h);

        h = nullptr;
        // Without a callback the reader has to apply the same split between tolerable and fatal
        // codes by itself.
        EXPECT_EQ(qlaInitialize(path("case.lib").c_str(), nullptr, &h), tolerable ? 0 : c.code);
        qlaReleaseHandle(h);
    }
}

TEST_F(QlaTest, UnreadableFileFailsWhateverTheCallbackSays) {
    // goOn answers 0, but without the main file there is nothing to go on with, so the result
    // stays QLA_E_OPEN.
    EXPECT_EQ(qlaInitialize(path("missing.lib").c_str(), goOn, &handle_), QLA_E_OPEN);
    EXPECT_EQ(handle_, nullptr);
    ASSERT_EQ(codes(), std::vector<int>{QLA_E_OPEN});
    EXPECT_EQ(g_problems[0].line, 0);
    mkdir("adir");
    EXPECT_EQ(qlaInitialize(path("adir").c_str(), nullptr, &handle_), QLA_E_OPEN);
    // Opening a pipe for reading normally blocks until a writer comes, so this call must fail
    // without waiting for one.
    ASSERT_EQ(::mkfifo(path("fifo.lib").c_str(), 0644), 0);
    EXPECT_EQ(qlaInitialize(path("fifo.lib").c_str(), nullptr, &handle_), QLA_E_OPEN);
    EXPECT_EQ(qlaInitialize(nullptr, nullptr, &handle_), QLA_E_BADARG);
    EXPECT_EQ(qlaInitialize(path("adir").c_str(), nullptr, nullptr), QLA_E_BADARG);
    // A link to a regular file is read as the file.
    mkdir("d");
    write("real.lib", "DEFINE r d\n");
    // The link's target is relative to the link's own directory, which is root_.
    fs::create_symlink("real.lib", root_ / "link.lib");
    ASSERT_EQ(qlaInitialize(path("link.lib").c_str(), nullptr, &handle_), 0);
    EXPECT_EQ(libs(), std::vector<std::string>{"r"});
}

// The callback's answer decides: going on past a fatal problem skips the
// line; stopping at a tolerable one ends the reading with that value.
TEST_F(QlaTest, CallbackDecidesWhetherReadingGoesOn) {
    mkdir("d");
    write("t.lib", "DEFINE one d\nBOGUS line\nDEFINE two missing\nDEFINE three d\n");
    ASSERT_EQ(qlaInitialize(path("t.lib").c_str(), goOn, &handle_), 0);
    // The BOGUS line is skipped, while "two" is defined although its directory is missing:
    // QLA_W_NODIR is a warning, not a reason to drop the library.
    EXPECT_EQ(codes(), (std::vector<int>{QLA_E_SYNTAX, QLA_W_NODIR}));
    EXPECT_EQ(libs(), (std::vector<std::string>{"one", "two", "three"}));
    qlaReleaseHandle(handle_);
    handle_ = nullptr;

    g_problems.clear();
    g_stopAt = QLA_W_NODIR;
    EXPECT_EQ(qlaInitialize(path("t.lib").c_str(), collect, &handle_), QLA_W_NODIR);
    EXPECT_EQ(handle_, nullptr);
    EXPECT_EQ(codes(), (std::vector<int>{QLA_E_SYNTAX, QLA_W_NODIR}));
}

TEST_F(QlaTest, TolerableCodesAreExactlyTheDocumentedOnes) {
    // Plain numbers instead of the constants, so that renumbering a code in the header fails here.
    // The loop runs from -1 to 40 to include values outside the defined codes.
    const std::set<int> tolerable = {3, 4, 5, 8, 11, 12, 15, 16, 17, 18, 19, 20, 21};
    std::set<std::string> texts;
    for (int code = -1; code <= 40; ++code) {
        EXPECT_EQ(qlaIsTolerable(code) != 0, tolerable.count(code) == 1) << code;
        if (code >= 0 && code <= QLA_E_NOTFOUND)
            texts.insert(qlaGetErrorMsg(code));
    }
    // The set drops equal texts, so two codes that share a message make it smaller than the number
    // of codes from 0 to QLA_E_NOTFOUND.
    EXPECT_EQ(texts.size(), static_cast<size_t>(QLA_E_NOTFOUND + 1)) << "one text per code";
}

TEST_F(QlaTest, GetPathResults) {
    mkdir("lib1/cellA");
    write("t.lib", "DEFINE lib1 lib1\nDEFINE ghost nothere\n");
    ASSERT_EQ(qlaInitialize(path("t.lib").c_str(), collect, &handle_), 0);
    // The buffer is shared by the cases and never cleared between them, so the "" expected after a
    // failure shows that qlaGetPath itself empties it.
    char buf[260] = "junk";
    struct Case {
        const char *lib, *cell, *view;
        int mode;
        int rc;
        std::string expected;
    };
    // Mode 0 only builds the path, so the missing sch_1 and ghost succeed; QLA_MODE_EXISTING turns
    // the same sch_1 into QLA_E_NOTFOUND. An empty cell is left out like a null one.
    for (const Case& c : std::vector<Case>{
             {"lib1", nullptr, nullptr, 0, 0, path("lib1")},
             {"LIB1", "cellA", nullptr, 0, 0, path("lib1/cellA")},
             {"lib1", "cellA", "sch_1", 0, 0, path("lib1/cellA/sch_1")},
             {"lib1", "", "sch_1", 0, 0, path("lib1/sch_1")},
             {"lib1", "cellA", nullptr, QLA_MODE_EXISTING, 0, path("lib1/cellA")},
             {"lib1", "cellA", "sch_1", QLA_MODE_EXISTING, QLA_E_NOTFOUND, ""},
             {"ghost", nullptr, nullptr, 0, 0, path("nothere")},
             {"unknown", nullptr, nullptr, 0, QLA_E_UNKNOWNLIB, ""},
             {"lib1", nullptr, nullptr, 7, QLA_E_BADARG, ""},
         }) {
        EXPECT_EQ(qlaGetPath(handle_, 0, c.lib, c.cell, c.view, c.mode, buf, sizeof buf), c.rc)
            << c.lib;
        EXPECT_EQ(std::string(buf), c.expected) << c.lib;
    }
    // The extra byte is for the terminating zero: this size just fits, and one byte less must give
    // QLA_E_TOOLONG.
    std::vector<char> exact(path("lib1").size() + 1);
    EXPECT_EQ(qlaGetPath(handle_, 0, "lib1", nullptr, nullptr, 0, exact.data(), exact.size()), 0);
    EXPECT_EQ(qlaGetPath(handle_, 0, "lib1", nullptr, nullptr, 0, exact.data(), exact.size() - 1),
              QLA_E_TOOLONG);
    EXPECT_EQ(qlaGetPath(nullptr, 0, "lib1", nullptr, nullptr, 0, buf, sizeof buf), QLA_E_BADARG);
    EXPECT_EQ(qlaGetPath(handle_, 1, "lib1", nullptr, nullptr, 0, buf, sizeof buf), QLA_E_BADARG);
}

TEST_F(QlaTest, IterationOutlivesTheHandle) {
    mkdir("d");
    write("t.lib", "DEFINE z d\nDEFINE a d\n");
    ASSERT_EQ(qlaInitialize(path("t.lib").c_str(), nullptr, &handle_), 0);
    qlaIterator it = nullptr;
    ASSERT_EQ(qlaIterateLibs(handle_, &it), 0);
    // The handle goes before the first qlaNextLib, so the iteration must not depend on the
    // caller's handle staying open.
    qlaReleaseHandle(handle_);
    handle_ = nullptr;
    const char* name = nullptr;
    ASSERT_EQ(qlaNextLib(it, &name), 0);
    // z before a: the order is that of definition, not of the alphabet.
    EXPECT_STREQ(name, "z");
    ASSERT_EQ(qlaNextLib(it, &name), 0);
    EXPECT_STREQ(name, "a");
    EXPECT_EQ(qlaNextLib(it, &name), QLA_E_END);
    qlaIterateEnd(it);
    EXPECT_EQ(qlaIterateLibs(nullptr, &it), QLA_E_BADARG);
}

} // namespace

namespace {

// The installation's own mapping file reads without problems and maps every
// bundled reference library.
TEST(QlaBundledTree, MapsTheReferenceLibraries) {
    const char* build = std::getenv("LWZ_BUILD_DIR");
    // A missing variable fails the test instead of skipping it.
    ASSERT_NE(build, nullptr);
    const std::string share = fs::canonical(fs::path(build) / "share").string();
    // A plain TEST has no fixture, so the globals are reset here by hand.
    g_problems.clear();
    g_stopAt = -1;
    qlaHandle h = nullptr;
    ASSERT_EQ(qlaInitialize((share + "/tvxsetup/tvx.lib").c_str(), collect, &h), 0);
    // Stricter than the result 0 above, which tolerable warnings would still allow.
    EXPECT_TRUE(g_problems.empty());
    std::set<std::string> mapped;
    qlaIterator it = nullptr;
    ASSERT_EQ(qlaIterateLibs(h, &it), 0);
    const char* name = nullptr;
    while (qlaNextLib(it, &name) == 0) {
        char buf[260];
        // QLA_MODE_EXISTING makes a mapped directory that is not there fail.
        ASSERT_EQ(qlaGetPath(h, 0, name, nullptr, nullptr, QLA_MODE_EXISTING, buf, sizeof buf), 0);
        EXPECT_EQ(fs::path(buf).parent_path(), fs::path(share) / "library") << name;
        mapped.insert(name);
    }
    qlaIterateEnd(it);
    qlaReleaseHandle(h);
    std::set<std::string> dirs;
    for (const auto& e : fs::directory_iterator(fs::path(share) / "library"))
        if (e.is_directory())
            dirs.insert(e.path().filename().string());
    // Works in both directions: a directory without a mapping fails, and so does a library whose
    // name differs from its directory's, even in case only.
    EXPECT_EQ(mapped, dirs);
}

} // namespace
