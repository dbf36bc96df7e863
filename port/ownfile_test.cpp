// Logs at names another user can create first.
#include "port/file.h"

#include "port/os.h"
#include "port/testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using port::testing::ReadAll;
using port::testing::TempDir;

namespace {

// One file belongs to another user (a test need not run as root to chown).
class StrangerEnv : public port::EnvWrapper {
public:
    // The file is remembered by inode because StatFile gets only a descriptor, with no path to
    // compare. stat follows a link, so the inode is that of the file behind it.
    explicit StrangerEnv(const std::string& path) : EnvWrapper(port::Env::Default()) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0)
            m_inode = st.st_ino;
    }
    // Both ways of asking are covered: OpenOwnFile and CopyOwnFile check an open file through
    // StatFile, RemoveOwnFile checks a name through LinkStat.
    std::error_code StatFile(int fd, port::FileStat* st) override {
        return Disown(EnvWrapper::StatFile(fd, st), st);
    }
    std::error_code LinkStat(const std::string& path, port::FileStat* st) override {
        return Disown(EnvWrapper::LinkStat(path, st), st);
    }

private:
    // Changes only what is reported. The file can still be opened and written, so the comparison
    // of owners alone has to turn it away. A failed call passes through with its error.
    std::error_code Disown(std::error_code ec, port::FileStat* st) const {
        if (!ec && st->inode == m_inode)
            st->owner += 4242;
        return ec;
    }
    ino_t m_inode = 0;
};

// Returns text instead of asserting, so that a failed comparison in the caller shows the cause.
// modeNoTruncate keeps earlier lines and SeekToEnd writes after them. used is set only on success,
// to the path really opened, which may differ from the one asked for.
std::string Append(const std::string& path, const std::string& text, std::string* used) {
    CStdioFile f;
    CFileException e;
    if (!f.Open(path.c_str(),
                CFile::modeWrite | CFile::modeCreate | CFile::modeNoTruncate | CFile::modeOwnFile,
                &e))
        return "failed " + std::to_string(e.m_cause);
    f.SeekToEnd();
    f.WriteString(text.c_str());
    *used = f.GetFilePath().str();
    f.Close();
    return "ok";
}

// Does not follow links, so a link at the name would show its own mode and not its target's.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

TEST(OwnFile, NewAndOwnFilesAreUsedAtTheirName) {
    TempDir dir;
    const std::string log = dir / "cpm.log";
    std::string used;
    // With no mask to take bits away, 0600 has to come from the mode given when the file is
    // created.
    mode_t old = ::umask(0);
    EXPECT_EQ(Append(log, "one\n", &used), "ok");
    ::umask(old);
    EXPECT_EQ(used, log);
    EXPECT_EQ(ModeOf(log), 0600u);
    // Now the file exists: the exclusive create fails, and the file is opened again and accepted
    // as a plain file of this user.
    EXPECT_EQ(Append(log, "two\n", &used), "ok");
    EXPECT_EQ(ReadAll(log), "one\ntwo\n");

    // Truncating opens empty the caller's own file.
    CStdioFile f;
    // Without modeNoTruncate, modeCreate empties the file.
    ASSERT_TRUE(f.Open(log.c_str(), CFile::modeReadWrite | CFile::modeCreate | CFile::modeOwnFile));
    f.Close();
    EXPECT_EQ(ReadAll(log), "");
}

// Whatever else stands at the name is left as it is, and the text goes to a
// private file beside it, said once on standard error.
TEST(OwnFile, AnythingElseAtTheNameIsLeftAlone) {
    // Each case is turned away at another point: the link because links are not followed, the
    // stranger's file by its owner, the second name by its link count of 2, and the fifo because a
    // non-blocking open for writing fails without a reader.
    struct Case {
        const char* what;
        bool stranger; // the file belongs to another user
    } cases[] = {
        {"link to the victim's file", false},
        {"another user's plain file", true},
        {"second name of the victim's file", false},
        {"fifo", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Substitutes are remembered by path for the life of the process, so each case works in a
        // directory of its own.
        TempDir dir;
        const std::string victim = dir.Write("home/victim.txt", "victim\n");
        const std::string log = dir / "cpm.log";
        std::string what = c.what;
        if (what == "link to the victim's file")
            ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0);
        else if (what == "another user's plain file")
            dir.Write("cpm.log", "their secrets\n");
        else if (what == "second name of the victim's file")
            ASSERT_EQ(::link(victim.c_str(), log.c_str()), 0);
        else
            ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);

        StrangerEnv stranger(log);
        // Held by pointer because the wrapper is installed in one case only but must then stay
        // until the end of the round. Declared after stranger, it goes first.
        std::unique_ptr<port::ScopedEnv> scoped;
        if (c.stranger)
            scoped = std::make_unique<port::ScopedEnv>(&stranger);
        // Captures both calls together, so the exact comparison below also proves that the second
        // one, which finds the remembered substitute, prints nothing.
        testing::internal::CaptureStderr();
        std::string used, usedAgain;
        EXPECT_EQ(Append(log, "block\n", &used), "ok");
        EXPECT_EQ(Append(log, "more\n", &usedAgain), "ok");
        std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(ReadAll(victim), "victim\n");
        EXPECT_NE(used, log);
        EXPECT_EQ(used.rfind(log + ".", 0), 0u) << used;
        // The suffix is a dot and six characters filled in by the system, 7 in all.
        EXPECT_EQ(used.size(), log.size() + 7);
        EXPECT_EQ(usedAgain, used);
        EXPECT_EQ(ReadAll(used), "block\nmore\n");
        EXPECT_EQ(ModeOf(used), 0600u);
        EXPECT_EQ(err, "\"" + log +
                           "\" is not this user's own file and was left alone; writing \"" + used +
                           "\" instead.\n");

        // Removing the log for a fresh start takes only the caller's own
        // private file.
        port::RemoveOwnFile(log);
        EXPECT_FALSE(port::FileExists(used));
        struct stat st;
        // lstat looks at the name itself, so a link counts as present whatever it points to.
        EXPECT_EQ(::lstat(log.c_str(), &st), 0);
        if (what == "another user's plain file") {
            EXPECT_EQ(ReadAll(log), "their secrets\n");
        }
    }
}

TEST(OwnFile, CopyTakesOnlyTheCallersOwnLog) {
    TempDir dir;
    const std::string mine = dir.Write("tmp/cpm.log", "my blocks\n");
    const std::string secret = dir.Write("other/secret", "their text\n");
    // Written only so that the target's directory exists.
    dir.Write("proj/temp/keep", "");
    const std::string to = dir / "proj/temp/cpm.log";
    std::string used;
    EXPECT_FALSE(port::CopyOwnFile(mine, to, &used));
    EXPECT_EQ(used, to);
    EXPECT_EQ(ReadAll(to), "my blocks\n");

    // A link to someone's file at the log's name is not copied from.
    const std::string planted = dir / "tmp/planted.log";
    ASSERT_EQ(::symlink(secret.c_str(), planted.c_str()), 0);
    // The open refuses the link before the target is touched, so the earlier copy keeps its text.
    EXPECT_TRUE(port::CopyOwnFile(planted, to, &used));
    // Nor another user's plain file.
    StrangerEnv stranger(secret);
    {
        port::ScopedEnv scoped(&stranger);
        // The owner is checked on the open source before the target is opened, which is why no
        // x.log appears.
        EXPECT_EQ(port::CopyOwnFile(secret, dir / "proj/temp/x.log", &used).value(), EPERM);
    }
    EXPECT_EQ(ReadAll(to), "my blocks\n");
    EXPECT_FALSE(port::FileExists(dir / "proj/temp/x.log"));
}
