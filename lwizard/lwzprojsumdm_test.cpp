// The DM branch of the Finish sequence as the options page steers it, over
// the stand-in libgdm: choices the pages never leave behind, and sheets that
// lack the page a sequence needs. (The sequences on a real vault are the
// scenarios' business.)
#include "lwizard/dm/dm_testing.h"
#include "lwizard/entry.h"
#include "lwizard/lwznewprojsheet.h"

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class DMFinish : public lwz::testing::DmTest {
protected:
    void SetUp() override {
        DmTest::SetUp();
        fs::create_directories(m_tmp / "tmp");
        Env("TEMP", (m_tmp / "tmp"));
        std::string path;
        Env("PATH", BuildDir() + "/bin" + (port::GetEnv("PATH", &path) ? ":" + path : ""));
        fs::create_directories(m_tmp / "work/ref");
        // A project the user may join: the owner is the user.
        std::FILE* f = std::fopen((m_tmp / "work/ref/p.cpm").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "START_GLOBAL\nuse_dm 'ON'\nEND_GLOBAL\n\nSTART_GDM\nowner '%s'\nEND_GDM\n",
                     Login().c_str());
        std::fclose(f);
    }

    // The answers of a member's chain (the join page) up to the summary.
    std::string JoinChain() const {
        return "page 7183\nnext\npage 7178\nnext\npage 7185\ntype 2018 " +
               port::ui::QuoteText((m_tmp / "work/ref/p.cpm")) + "\ntype 60301 " +
               port::ui::QuoteText((m_tmp / "work/area")) + "\nnext\nanswer yes\npage 7169\n";
    }
    // The answers of a new project's chain (no team, no work area).
    std::string NewChain() const {
        return "page 7183\nnext\npage 7178\nclick 60314\nnext\npage 7181\ntype 60300 \"board\"\n"
               "type 60301 " +
               port::ui::QuoteText((m_tmp / "work/refs")) +
               "\nnext\nanswer yes\npage 7188\nnext\npage 7184\nnext\npage 7179\nclick 60323\n"
               "next\npage 7169\n";
    }

    // Plays `chain`, sets role and mode at the summary, and finishes.
    void Finish(const std::string& chain, int nRole, int nMode) {
        Script(chain);
        Then([this, nRole, nMode] {
            m_sheet.m_dmCreateOptions.m_nRole = nRole;
            m_sheet.m_dmCreateOptions.m_nCreateMode = nMode;
        });
        Script("finish\n");
        EXPECT_EQ(m_sheet.DoModal(), ID_WIZFINISH);
    }

    // The transcript's last box.
    std::string LastBox() const {
        const std::vector<std::string>& t = Transcript();
        for (auto it = t.rbegin(); it != t.rend(); ++it)
            if (it->rfind("box ", 0) == 0)
                return *it;
        return "";
    }

    std::string LogPath() const {
        return (m_tmp / "tmp") + "/pwz_dm_msgs-" + std::to_string(::getpid());
    }

    CLwzNewProjSheet m_sheet{"New Build Area", 1};
};

} // namespace

TEST_F(DMFinish, AnAdministratorWhoChoseNeitherModeGetsTheDirectoryAndSuccessOnly) {
    Finish(JoinChain(), 1, -1);
    const std::vector<std::string>& t = Transcript();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[t.size() - 3], "progress \"Creating project directory.\"");
    EXPECT_EQ(LastBox(), Box("none", "New project creation successful.\nLook at " + LogPath() +
                                         " for DM messages."));
    EXPECT_TRUE(fs::is_directory(m_tmp / "work/area"));
    EXPECT_TRUE(fs::is_empty(m_tmp / "work/area"));
    EXPECT_EQ(Calls(), std::vector<std::string>{}) << "no DM operation";
    EXPECT_EQ(m_sheet.m_strProjectFile, "");
}

// Someone planted a link at the log's name in the shared temporary
// directory: the link's file stays as it was, the messages go to a private
// log beside it, and the final box names that one.
TEST_F(DMFinish, TheFinalBoxNamesTheLogActuallyWritten) {
    const std::string victim = (m_tmp / "victim.txt");
    {
        std::FILE* f = std::fopen(victim.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("keep\n", f);
        std::fclose(f);
    }
    ASSERT_EQ(::symlink(victim.c_str(), LogPath().c_str()), 0);
    ::testing::internal::CaptureStderr();
    Finish(JoinChain(), 1, -1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string mark = "writing \"";
    const std::size_t at = err.find(mark);
    ASSERT_NE(at, std::string::npos) << err;
    const std::string used = err.substr(at + mark.size(), LogPath().size() + 7);
    EXPECT_EQ(used.rfind(LogPath() + ".", 0), 0u) << used;
    EXPECT_EQ(LastBox(), Box("none", "New project creation successful.\nLook at " + used +
                                         " for DM messages."));
    EXPECT_TRUE(fs::is_regular_file(used));
    EXPECT_EQ(port::testing::ReadAll(victim), "keep\n");
    fs::remove(LogPath());
    fs::remove(used);
}

TEST_F(DMFinish, ASequenceWhosePageIsMissingEndsWithAnInternalError) {
    struct Case {
        const char* what;
        bool bJoinChain;
        int nRole, nMode;
        const char* failure;
    } cases[] = {
        {"join", false, 0, 0, "Internal error. Could not load join page."},
        {"conversion", true, 1, 1, "Internal error. Could not load convert existing page."},
        // The new project is checked in, then has no work area page.
        {"work area", true, 1, 0, "Internal error. Could not load local work area page."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLwzNewProjSheet sheet("New Build Area", 1);
        Script(c.bJoinChain ? JoinChain() : NewChain());
        Then([&] {
            sheet.m_dmCreateOptions.m_nRole = c.nRole;
            sheet.m_dmCreateOptions.m_nCreateMode = c.nMode;
        });
        Script("finish\n");
        EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
        EXPECT_EQ(LastBox(),
                  Box("error", std::string("New project creation failed.\n") + c.failure));
        std::vector<std::string> calls = Calls();
        bool bCheckedIn = std::find_if(calls.begin(), calls.end(), [](const std::string& s) {
                              return s.rfind("gdmCi ", 0) == 0;
                          }) != calls.end();
        EXPECT_EQ(bCheckedIn, c.nMode == 0 && c.nRole == 1);
    }
}

TEST_F(DMFinish, AConversionWhoseProjectFileCannotBeWrittenEndsBeforeTheCheckIn) {
    fs::create_directories(m_tmp / "work/area/lib1");
    fs::create_directories(m_tmp / "work/area/proj.cpm"); // in the project file's place
    Env("GDM_MAIL_HOSTNAME", "127.0.0.1");
    Env("GDM_MAIL_PORTNUM", "1");
    Script("page 7183\nnext\npage 7178\nclick 60314\nclick 60316\nnext\npage 7177\ntype 60317 " +
           port::ui::QuoteText((m_tmp / "work/area")) +
           "\ntype 2030 \"proj\"\nanswer yes\nnext\npage 7184\nnext\npage 7179\nclick 60323\n"
           "next\npage 7169\nfinish\n");
    EXPECT_EQ(m_sheet.DoModal(), ID_WIZFINISH);
    const std::vector<std::string>& t = Transcript();
    // The engine's refusal, then the final box; no mail was tried (it would
    // have shown the failed connection).
    auto firstError = std::find_if(
        t.begin(), t.end(), [](const std::string& s) { return s.rfind("box error", 0) == 0; });
    ASSERT_NE(firstError, t.end());
    EXPECT_NE(*firstError, LastBox());
    EXPECT_EQ(std::count_if(t.begin(), t.end(),
                            [](const std::string& s) { return s.rfind("box error", 0) == 0; }),
              2);
    std::vector<std::string> calls = Calls();
    EXPECT_EQ(std::find_if(calls.begin(), calls.end(),
                           [](const std::string& s) { return s.rfind("gdmCi ", 0) == 0; }),
              calls.end());
    EXPECT_EQ(LastBox(),
              Box("error", "New project creation failed.\nProject file creation failed"));
    EXPECT_EQ(LwzLastCreationOutcome(), 1);
}
