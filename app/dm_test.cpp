// `lwizard dm` through the real binary with the tests' stand-in libgdm.so:
// the items and calls each operation makes, what it prints, its exit status,
// and where the library is looked for.
#include "port/testing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using port::testing::ReadAll;
using port::testing::TempDir;

using DmRun = port::testing::ProgramRun;

// Reading line by line drops the terminators, so text that ends in a line feed gives no extra
// empty element, and empty text gives an empty list. An empty line in the middle is kept: "a\n\nb"
// gives three elements.
Lines SplitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each test gets its own fixture, so files and m_env start afresh. Within one test they carry
// over: a variable put into m_env stays for every later Dm() run until the test erases it, and the
// call log grows until Calls() removes it.
class LwizardDm : public ::testing::Test {
protected:
    void SetUp() override {
        const char* build = std::getenv("LWZ_BUILD_DIR");
        m_build = build ? build : ".";
        m_binary = m_build + "/bin/lwizard";
        // A skip in SetUp() also keeps the test body from running, so a build without the program
        // reports these tests as skipped and not as failed.
        if (::access(m_binary.c_str(), X_OK) != 0)
            GTEST_SKIP() << "no " << m_binary;
        m_standIn = m_build + "/tests/gdm_standin/libgdm.so";
        tmp.Write("work/tvx.lib", "");
        tmp.Write("work/lib1/cell/a.sch", "");
        // The check-in test gives lib1 as a whole and expects this file to be absent from the
        // items, although it lies below that directory.
        tmp.Write("work/lib1/Cell2/VRCSROOT", "");
        tmp.Write("work/lib1/b.txt", "");
        // The blanks show that a path reaches the library as one item and is not split into words.
        tmp.Write("work/note with blank.txt", "");
        // The log lies beside work/, not in it, so it cannot turn up as a file when the program
        // lists a tree there.
        m_env = {{"LWZ_GDM_LIBRARY", m_standIn}, {"GDM_STANDIN_LOG", tmp / "calls.log"}};
    }

    // Runs `binary dm ARGS` in tmp/work with m_env set (an empty value
    // unsets the variable).
    DmRun Dm(Lines args, const std::string& binary = "") {
        // The two words go in front of the caller's arguments: {"status", "a"} becomes {binary,
        // "dm", "status", "a"}, so the program sees "dm" as its command.
        args.insert(args.begin(), {binary.empty() ? m_binary : binary, "dm"});
        // Every run uses the same two files, so a test compares the text in the returned DmRun and
        // does not go back to the files after a second run.
        const std::string out = tmp / "out", err = tmp / "err";
        return port::testing::WaitProgram(
            port::testing::StartProgram(std::move(args), m_env, tmp / "work", out, err), out, err);
    }

    // The stand-in's calls since the last look, without the context's start.
    Lines Calls() {
        // The log is read before it is removed, which makes a look consume it: a second Calls()
        // without a run in between has nothing left to report. A test that needs the raw log must
        // read it first.
        Lines all = SplitLines(ReadAll(tmp / "calls.log")), calls;
        std::filesystem::remove(tmp / "calls.log");
        // The first three names are matched as prefixes because their lines carry arguments.
        // "gdmListSpec" must be the whole line, so a line that has anything after that name stays
        // in the result.
        for (const std::string& c : all)
            if (c.rfind("gdmSetTvxlibFile", 0) != 0 && c.rfind("gdmSetStatusHandler", 0) != 0 &&
                c.rfind("gdmCreateSpec", 0) != 0 && c != "gdmListSpec")
                calls.push_back(c);
        return calls;
    }

    TempDir tmp;
    std::string m_build, m_binary, m_standIn;
    std::map<std::string, std::string> m_env;
};

TEST_F(LwizardDm, CheckInTakesEveryFileBelowADirectory) {
    // The directory is given with a trailing slash, yet the items must read "lib1/b.txt" and not
    // "lib1//b.txt".
    DmRun r = Dm({"checkin", "-m", "first import", "lib1/", "note with blank.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole list is compared, so the order of the items, the comment passed as one text and
    // the final release of the item list are all fixed here.
    EXPECT_EQ(Calls(), (Lines{"gdmCi [lib1/b.txt:rw, lib1/cell/a.sch:rw, note with blank.txt:rw] "
                              "\"first import\" 1 0",
                              "gdmFreeSpec"}));
    EXPECT_EQ(r.out, "\nPerforming check in operation...\n\n"
                     "The 'check in' operation was successful\n\n");
    EXPECT_EQ(r.err, "");

    // The default comment names the user; the default mapping file is
    // ./tvx.lib.
    r = Dm({"checkin", "lib1/b.txt"});
    EXPECT_EQ(r.status, 0);
    // The raw log is needed here, since Calls() filters out the gdmSetTvxlibFile line and deletes
    // the file. That is why this read comes before the Calls() below.
    Lines all = SplitLines(ReadAll(tmp / "calls.log"));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0], "gdmSetTvxlibFile \"./tvx.lib\"");
    // Just the start of the comment is compared, because the user name after it depends on who
    // runs the tests.
    EXPECT_NE(Calls()[0].find("\"Checked In by "), std::string::npos);
}

// A tree with a path longer than the system allows is not checked in at
// all: the listing cannot give it whole.
TEST_F(LwizardDm, ATreeWithAnOverlongPathIsNotCheckedIn) {
    const std::string name(200, 'n');
    // The depth is worked out from the limit: with a PATH_MAX of 4096 it is 4096 / 200 + 1 = 21
    // levels, and 21 names of 200 characters make 4200 before any separator is counted. A single
    // name of 200 still fits the usual limit of 255 for one component.
    port::testing::MakeDeepTree(tmp / "work/lib1/deep", name, PATH_MAX / 200 + 1);
    DmRun r = Dm({"checkin", "lib1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Nothing was checked in.\n");
    EXPECT_NE(r.err.find("lwizard dm: a path below lib1 is longer than the system allows: lib1/" +
                         std::string("deep/") + name.substr(0, 10)),
              std::string::npos)
        << r.err;
    // Other calls may be in the log, so the test does not ask for an empty one; it rules out a
    // check-in call, which would mean that part of the tree was sent.
    for (const std::string& c : Calls())
        EXPECT_EQ(c.rfind("gdmCi", 0), std::string::npos) << c;
}

TEST_F(LwizardDm, EachOperationCallsItsEntryAndTellsTheOutcome) {
    struct Case {
        Lines args;
        // In these rows a message that starts with 0 is printed as "GDM INFO" and one that starts
        // with 2 as "GDM ERROR". A line feed separates two messages of the same call.
        std::string say;  // GDM_STANDIN_SAY_<entry>
        int result;       // GDM_STANDIN_RESULT_<entry>
        std::string call; // the operation's call
        int status;
        std::string out;
    } cases[] = {
        {{"checkout", "--lock", "lib1/b.txt"},
         "",
         0,
         "gdmCo [lib1/b.txt:ro] 0 1 0",
         0,
         "\nPerforming checkout with lock...\n\nThe 'check out' operation was successful\n\n"},
        {{"checkout", "lib1/b.txt"},
         "0|0|svn|0|Updated lib1/b.txt",
         0,
         "gdmUpdate [lib1/b.txt:ro] 0 0 1 0",
         0,
         "\nPerforming checkout without lock...\n\n(svn): file \"lib1/b.txt\": \n\n\n"
         "GDM INFO:Updated lib1/b.txt\n\nThe 'check out' operation was successful\n\n"},
        {{"cancel", "--lib", "tvx.lib", "lib1/b.txt"},
         "",
         0,
         "gdmCancel [lib1/b.txt:rw] 1 0",
         0,
         "\nPerforming cancel checkout...\n\nThe 'check out' operation was successful\n\n"},
        {{"checkout", "--lock", "--", "lib1/b.txt"},
         "0|1|-|-|Files in lib1/b.txt are already checked out. Locked by ann.",
         1,
         "gdmCo [lib1/b.txt:ro] 0 1 0",
         1,
         "\nPerforming checkout with lock...\n\nGDM INFO:Perhaps the item is locked by another "
         "user. Please check status:Files in lib1/b.txt are already checked out. Locked by "
         "ann.\n\nThe 'check out' operation had problems\n\n"},
        {{"cleanup", "--lib", "tvx.lib"},
         "",
         0,
         "gdmCleanup [] 0 1 0",
         0,
         "\nPerforming cleanup...\n\nThe 'cleanup' operation was successful\n\n"},
        {{"cleanup", "--mine", "lib1/b.txt"},
         "",
         0,
         "gdmCleanup [lib1/b.txt:rw] 1 1 0",
         0,
         "\nPerforming cleanup...\n\nThe 'cleanup' operation was successful\n\n"},
        // A work area an interrupted operation left: one line says what to do.
        {{"checkout", "lib1/b.txt"},
         "2|1|-|-|svn: E155037: Previous operation has not finished\n"
         "2|1|-|-|svn: E155004: Working copy locked",
         1,
         "gdmUpdate [lib1/b.txt:ro] 0 0 1 0",
         1,
         "\nPerforming checkout without lock...\n\nGDM ERROR:svn: E155037: Previous operation "
         "has not finished\n\nThe work area was left by an interrupted operation: run \"lwizard "
         "dm cleanup\" in it, then try again\nGDM ERROR:svn: E155004: Working copy locked\n\n"
         "The 'check out' operation had problems\n\n"},
        {{"checkin", "lib1/b.txt"},
         "2|1|-|-|svn: E155011: out of date",
         1,
         "",
         1,
         "\nPerforming check in operation...\n\nGDM ERROR:svn: E155011: out of date\n\n"
         "The 'check in' operation had problems\n\n"},
    };
    for (const Case& c : cases) {
        // The trace reads the first two arguments, so every row needs at least two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // The entry is the call up to its first blank: "gdmCo [lib1/b.txt:ro] 0 1 0" gives
        // "gdmCo". A row with an empty call stands for a check-in, and its call is not compared
        // below.
        const std::string entry = c.call.empty() ? "gdmCi" : c.call.substr(0, c.call.find(' '));
        m_env["GDM_STANDIN_SAY_" + entry] = c.say;
        m_env["GDM_STANDIN_RESULT_" + entry] = std::to_string(c.result);
        ::chmod((tmp / "work/lib1/b.txt").c_str(), 0644);
        // The mode is put back to 0644 before this run so that a row does not depend on what an
        // earlier one left. The checkout rows expect ":ro" all the same, the cancel row ":rw".
        DmRun r = Dm(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        Lines calls = Calls();
        if (!c.call.empty()) {
            ASSERT_FALSE(calls.empty());
            // What follows the first call, such as the release of the item list, is not compared
            // here.
            EXPECT_EQ(calls[0], c.call);
        }
        // The answers are taken out again so that a later row for another entry does not run with
        // them still set.
        m_env.erase("GDM_STANDIN_SAY_" + entry);
        m_env.erase("GDM_STANDIN_RESULT_" + entry);
    }
}

TEST_F(LwizardDm, StatusAndHistoryPrintOneLinePerRecord) {
    // One owner is set for the whole run, so both items below are reported as locked by ann, even
    // the one that does not exist.
    m_env["GDM_STANDIN_LOCKOWNER"] = "ann";
    // gone.txt is not created by SetUp(). It must still reach the library, marked as missing, and
    // get its own line; an item that is not managed does not make the exit status 1.
    DmRun r = Dm({"status", "lib1/b.txt", "gone.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "lib1/b.txt\tmanaged\tlocked by ann\tunmodified\n"
                     "gone.txt\tnot managed\tlocked by ann\tmodified\n"
                     "The 'status' operation was successful\n\n");
    EXPECT_EQ(Calls(), (Lines{"gdmGenStatus [lib1/b.txt:rw, gone.txt:missing]", "gdmFreeStatusGen",
                              "gdmFreeSpec"}));

    r = Dm({"history", "lib1/b.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The tab and the line feed inside the comment come out as a backslash and a letter, so the
    // record stays on one line with four fields.
    EXPECT_EQ(r.out, "7\tann\t2026-12-18T10:00:00Z\tsecond\\tfix\\nwith a second line\n"
                     "3\tbob\t2026-12-01T08:30:00Z\tChecked In by bob\n"
                     "The 'history' operation was successful\n\n");

    // When the entry fails, the output holds the message and the result line but no history
    // record.
    m_env["GDM_STANDIN_RESULT_gdmGenHistory"] = "1";
    m_env["GDM_STANDIN_SAY_gdmGenHistory"] = "2|1|-|-|no such item";
    r = Dm({"history", "lib1/b.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "GDM ERROR:no such item\n\nThe 'history' operation had problems\n\n");
}

// The rows cover a missing or unknown operation, missing values and paths, options that belong to
// another operation, and mapping files that cannot be used. In the last row lib1 exists but is a
// directory, so it is its kind and not its absence that is refused.
TEST_F(LwizardDm, WrongUsageIsRefused) {
    struct Case {
        Lines args;
        std::string err;
    } cases[] = {
        {{}, "no operation given"},
        {{"frob", "a"}, "unknown operation 'frob'"},
        {{"checkin"}, "'checkin' needs a path"},
        {{"checkin", "--lib"}, "--lib needs a file"},
        {{"checkin", "-m"}, "-m needs a text"},
        {{"checkout", "-m", "x", "a"}, "unknown option '-m' of 'checkout'"},
        {{"checkin", "--lock", "a"}, "unknown option '--lock' of 'checkin'"},
        {{"history", "a", "b"}, "'history' takes one path"},
        {{"cleanup", "--mine"}, "'cleanup --mine' needs a path"},
        {{"checkout", "--mine", "a"}, "unknown option '--mine' of 'checkout'"},
        {{"status", "--lib", "none.lib", "a"},
         "cannot read the library mapping file 'none.lib': No such file or directory"},
        {{"status", "--lib", "lib1", "a"},
         "cannot read the library mapping file 'lib1': not a regular file"},
    };
    for (const Case& c : cases) {
        DmRun r = Dm(c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        // The prefix and the line feed are part of the search, so the message must be complete and
        // end its line. The usage text may follow it.
        EXPECT_NE(r.err.find("lwizard dm: " + c.err + "\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: lwizard dm checkin"), std::string::npos);
    }
    // No row may have reached the library. One check after the loop is enough, because nothing in
    // this test removes the log.
    EXPECT_FALSE(std::filesystem::exists(tmp / "calls.log"));
}

// A copy of the program in a prefix of its own finds libgdm.so in that
// prefix's lib/ directory, and nowhere else when it is not there.
TEST_F(LwizardDm, TheLibraryIsFoundBesideTheProgramsLibraries) {
    std::filesystem::create_directories(tmp / "prefix/bin");
    std::filesystem::create_directories(tmp / "prefix/lib");
    // The program is copied, not linked, because a link could be followed back to the build tree,
    // and the search would then start from there.
    std::filesystem::copy_file(m_binary, tmp / "prefix/bin/lwizard");
    // The shared libraries under every name (libx.so, libx.so.1, ...), but
    // no libgdm.so.
    for (const auto& e : std::filesystem::directory_iterator(m_build + "/lib")) {
        const std::string name = e.path().filename().string();
        // Looking for ".so" anywhere in the name takes "libx.so" as well as "libx.so.1" and leaves
        // "libx.a" out. The prefix test drops "libgdm.so" together with any numbered name of it.
        if (name.find(".so") != std::string::npos && name.rfind("libgdm.so", 0) != 0)
            std::filesystem::create_symlink(e.path(), tmp / ("prefix/lib/" + name));
    }
    std::filesystem::create_symlink(m_standIn, tmp / "prefix/lib/libgdm.so");
    m_env["LWZ_GDM_LIBRARY"] = "";

    DmRun r = Dm({"checkout", "lib1/b.txt"}, tmp / "prefix/bin/lwizard");
    EXPECT_EQ(r.status, 0) << r.err;
    // The logged calls prove that the library in the prefix was loaded. Calls() also removes the
    // log, so the check for its absence at the end speaks of the second run alone.
    EXPECT_EQ(Calls(), (Lines{"gdmUpdate [lib1/b.txt:ro] 0 0 1 0", "gdmFreeSpec"}));

    std::filesystem::remove(tmp / "prefix/lib/libgdm.so");
    r = Dm({"checkin", "lib1/b.txt"}, tmp / "prefix/bin/lwizard");
    // A library that cannot be loaded counts as a failed operation, status 1, and not as wrong
    // usage, status 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\nCould not load gdm library\n\n");
    EXPECT_NE(r.out.find("\nCould not load gdm library\n\nThe 'check in' operation had problems"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(std::filesystem::exists(tmp / "calls.log"));
}

} // namespace
