// The DM message log and the two message sinks.
#include "lwizard/dm/dmlog.h"

#include "port/file.h"
#include "port/os.h"
#include "port/testing.h"

#include <gtest/gtest.h>

#include <unistd.h>

using port::testing::ReadAll;

namespace {

class DmLogTest : public ::testing::Test {
protected:
    void TearDown() override { LwzCloseDmLog(); }
    port::testing::TempDir m_tmp;
    port::testing::EnvVars m_env;
};

} // namespace

TEST_F(DmLogTest, LogPathComesFromTempThenTmpdirThenTmp) {
    const std::string pid = std::to_string(port::GetCurrentProcessId());
    struct {
        const char* temp;
        const char* tmpdir;
        std::string path;
    } cases[] = {
        {"/t/temp", "/t/tmpdir", "/t/temp/pwz_dm_msgs-" + pid},
        {nullptr, "/t/tmpdir", "/t/tmpdir/pwz_dm_msgs-" + pid},
        {"", nullptr, "/tmp/pwz_dm_msgs-" + pid},
    };
    for (const auto& c : cases) {
        m_env.Set("TEMP", c.temp);
        m_env.Set("TMPDIR", c.tmpdir);
        EXPECT_EQ(LwzDmLogPath().str(), c.path);
    }
}

TEST_F(DmLogTest, MessagesGoToTheOpenLogElseToStandardError) {
    const std::string path = m_tmp / "pwz_dm_msgs-1";
    ::testing::internal::CaptureStderr();
    DmLogMessage("GDM INFO:before");
    ASSERT_TRUE(LwzOpenDmLog(path.c_str()));
    DmLogMessage("GDM INFO:first");
    DmLogMessage(nullptr);
    DmLogMessage("GDM ERROR:second");
    // The exported handler never writes to the log.
    gdmMessageHandler("outside");
    gdmMessageHandler(nullptr);
    LwzCloseDmLog();
    DmLogMessage("GDM INFO:after");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "GDM INFO:before\noutside\nGDM INFO:after\n");
    EXPECT_EQ(ReadAll(path), "GDM INFO:first\nGDM ERROR:second\n");
    EXPECT_EQ(LwzGetDmLog(), nullptr);

    // A second run of the same process truncates the log.
    ASSERT_TRUE(LwzOpenDmLog(path.c_str()));
    DmLogMessage("GDM INFO:again");
    LwzCloseDmLog();
    EXPECT_EQ(ReadAll(path), "GDM INFO:again\n");
}

TEST_F(DmLogTest, ALogThatCannotBeOpenedLeavesMessagesOnStandardError) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(LwzOpenDmLog((m_tmp / "no/such/dir/log").c_str()));
    EXPECT_EQ(LwzGetDmLog(), nullptr);
    DmLogMessage("GDM WARNING:lost?");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "GDM WARNING:lost?\n");
}

// The log's name in a shared temporary directory is easy to guess: a symbolic
// link planted there must not make the wizard truncate or write the file it
// points at, nor may a file someone else made there be used. The messages go
// to a private file beside it, which the open log names.
TEST_F(DmLogTest, ALinkInPlaceOfTheLogIsLeftAlone) {
    const std::string victim = m_tmp.Write("victim", "keep me\n");
    const std::string path = m_tmp / "pwz_dm_msgs-1";
    ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(LwzOpenDmLog(path.c_str()));
    const std::string used = LwzGetDmLog()->GetFilePath().str();
    DmLogMessage("GDM INFO:elsewhere");
    LwzCloseDmLog();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "\"" + path + "\" is not this user's own file and was left alone; writing \"" + used +
                  "\" instead.\n");
    EXPECT_EQ(used.rfind(path + ".", 0), 0u) << used;
    EXPECT_EQ(ReadAll(used), "GDM INFO:elsewhere\n");
    EXPECT_EQ(ReadAll(victim), "keep me\n");
    char target[256] = {};
    EXPECT_GT(::readlink(path.c_str(), target, sizeof target - 1), 0);
}
