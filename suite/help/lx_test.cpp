/*
 * Tests the help service from its entry points lxInit and lxShowTag down to lx::LoadTopic. The
 * fixture points the installation root at an empty temporary directory, and a test calls
 * InstallBook when it wants a book there, so the same calls can be checked with and without one.
 * The last test leaves the fixture aside and reads the book from the build directory.
 */
#include "platform/lx.h"
#include "port/testing.h"
#include "port/ui/backend.h"
#include "port/ui/headless.h"
#include "suite/help/book.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // Binary mode keeps the "\r\n" sequences as written. The temporary stream is closed at the end
    // of the statement, so the text is in the file before the code under test reads it.
    std::ofstream(p, std::ios::binary) << text;
}

// An installation root in a temporary directory, made the current one
// through VANTREX_INST_DIR for the life of the fixture.
class HelpTest : public ::testing::Test {
protected:
    void SetUp() override { env_.Set("VANTREX_INST_DIR", root_.c_str()); }

    // A book "quiver" with two good topics, one missing file and one entry
    // pointing outside the book.
    void InstallBook() {
        fs::path book = root_ / "share/help/quiver";
        // The entries separate tag and file by blanks or a tab, and one ends in CRLF. The second
        // 0x22408 line names a file that is not written, so a lookup that let the last line win
        // would fail.
        WriteFile(book / "index", "# comment\n"
                                  "\n"
                                  "0x22408  type.txt\r\n"
                                  "0x2240E\tsummary.txt\n"
                                  "0x22401 gone.txt\n"
                                  "0x22402 ../outside.txt\n"
                                  "0x22408 shadowed.txt\n");
        WriteFile(book / "type.txt", "\n  \nProject Type\r\n\r\nFirst line.\r\n  Indented.\n\n\n");
        WriteFile(book / "summary.txt", "Summary\nBody.\n");
        // This file exists, so the entry "../outside.txt" must be refused for its name and not
        // because nothing is there.
        WriteFile(root_ / "share/help/outside.txt", "Outside\n\nnot part of the book\n");
    }

    // root_ is initialized from tmp_, so tmp_ must be declared first. Destruction runs in reverse,
    // which ends env_ before the directory.
    port::testing::TempDir tmp_;
    fs::path root_ = tmp_.path();
    port::testing::EnvVars env_;
};

TEST_F(HelpTest, InitNeedsTheHelpShelf) {
    char name[] = "quiver.exe";
    char* argv[] = {name, nullptr};
    int result = -1;
    EXPECT_EQ(lxInit(1, argv, &result), 0);
    EXPECT_EQ(result, LX_STATUS_NO_BOOK);

    InstallBook();
    // Reset so that the first call's result cannot pass for this one's.
    result = -1;
    EXPECT_NE(lxInit(1, argv, &result), 0);
    EXPECT_EQ(result, LX_STATUS_OK);
}

TEST_F(HelpTest, ShowTagStatuses) {
    int status = -1;
    // Nothing installed: the book cannot be found, whether or not the
    // service was started.
    EXPECT_EQ(lxShowTag("quiver", "0x22408", 0, 0, 0, &status), 0);
    EXPECT_EQ(status, LX_STATUS_NO_BOOK);

    InstallBook();
    // "../help/quiver" leads to the installed book on disk, yet a book name containing a path must
    // count as no book. "# comment" shows that a comment line is not taken for an entry.
    const struct {
        const char* book;
        const char* tag;
        int status;
    } cases[] = {
        {"quiver", "0x22408", LX_STATUS_OK},
        {"quiver", "0x2240E", LX_STATUS_OK},
        {"quiver", "0x2240e", LX_STATUS_NO_TAG}, // tags are exact
        {"quiver", "0x22409", LX_STATUS_NO_TAG},
        {"quiver", "# comment", LX_STATUS_NO_TAG},
        {"quiver", "0x22401", LX_STATUS_BAD_TOPIC},
        {"quiver", "0x22402", LX_STATUS_BAD_TOPIC},
        {"other", "0x22408", LX_STATUS_NO_BOOK},
        {"../help/quiver", "0x22408", LX_STATUS_NO_BOOK},
        {"quiver", "", LX_STATUS_BAD_ARGS},
        {nullptr, "0x22408", LX_STATUS_BAD_ARGS},
        {"quiver", nullptr, LX_STATUS_BAD_ARGS},
    };
    for (const auto& c : cases) {
        status = -1;
        int shown = lxShowTag(c.book, c.tag, 0, 0, 0, &status);
        EXPECT_EQ(status, c.status)
            << (c.book ? c.book : "(null)") << " " << (c.tag ? c.tag : "(null)");
        // The return value must agree with the status: nonzero exactly for LX_STATUS_OK.
        EXPECT_EQ(shown != 0, c.status == LX_STATUS_OK);
    }
    EXPECT_NE(lxShowTag("quiver", "0x22408", 0, 0, 0, nullptr), 0); // the slot is optional
}

TEST_F(HelpTest, ShownTopicReachesTheWindowSystem) {
    InstallBook();
    port::ui::HeadlessBackend backend;
    port::ui::Backend* previous = AfxSetBackend(&backend);
    int status = -1;
    EXPECT_NE(lxShowTag("quiver", "0x2240E", 0, 0, 0, &status), 0);
    EXPECT_EQ(lxShowTag("quiver", "0x22409", 0, 0, 0, &status), 0);
    // The backend is a local object, so the previous one goes back before it is destroyed. The
    // EXPECT checks above do not leave the function on failure, so this line is still reached.
    AfxSetBackend(previous);
    // One entry for two calls: the unknown tag must not reach the backend.
    EXPECT_EQ(backend.Transcript(), std::vector<std::string>{"help \"quiver\" \"0x2240E\""});
}

TEST_F(HelpTest, TopicTitleAndText) {
    InstallBook();
    lx::Topic t;
    ASSERT_EQ(lx::LoadTopic(lx::InstalledShelf(), "quiver", "0x22408", &t), LX_STATUS_OK);
    EXPECT_EQ(t.title, "Project Type");
    // The indentation stays, the carriage return goes, and the three line feeds at the end of the
    // file shrink to one.
    EXPECT_EQ(t.text, "First line.\n  Indented.\n");
    // This topic has no blank line after its title, and t is reused, so the earlier contents must
    // be replaced.
    ASSERT_EQ(lx::LoadTopic(lx::InstalledShelf(), "quiver", "0x2240E", &t), LX_STATUS_OK);
    EXPECT_EQ(t.title, "Summary");
    EXPECT_EQ(t.text, "Body.\n");
}

// The bundled book has a topic for every page of the wizard.
TEST(BundledBook, EveryPageHasATopic) {
    const char* build = std::getenv("LWZ_BUILD_DIR");
    // Stops here when the variable is unset, since a null pointer must not reach std::string
    // below.
    ASSERT_NE(build, nullptr);
    const std::string shelf = std::string(build) + "/share/help";
    for (const char* tag : {"0x22401", "0x22402", "0x22403", "0x22404", "0x22406", "0x22407",
                            "0x22408", "0x2240A", "0x2240C", "0x2240D", "0x2240E"}) {
        lx::Topic t;
        ASSERT_EQ(lx::LoadTopic(shelf, "quiver", tag, &t), LX_STATUS_OK) << tag;
        EXPECT_FALSE(t.title.empty()) << tag;
        // A length floor catches a topic that has a title but little or no text.
        EXPECT_GT(t.text.size(), 200u) << tag;
    }
}

} // namespace
