// The mapping-file lines, checked against the mapping reader itself: what
// is written reads back as meant, and what cannot be is refused.
#include "lwizard/util/mapfile.h"

#include "platform/qla.h"
#include "port/file.h"
#include "port/os.h"
#include "port/testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Round trip: every case goes into one mapping file, which the reader opens and is then asked for
// each name in turn. Since the lines share a file, a badly spelled one could also upset its
// neighbours, so failures print the whole text.
TEST(MappingLines, WhatIsWrittenReadsBackAsMeant) {
    port::testing::TempDir tmp;
    const std::string root = tmp.path();
    struct Case {
        std::string name, dir;
    };
    // Plain words; a blank, a tab, "#" or "--" at the start (quoted); a
    // double quote inside a word (not quoted).
    const Case cases[] = {
        {"board_lib", "worklib"}, {"my board_lib", "worklib"}, {"#x_lib", "worklib"},
        {"--y_lib", "work lib"},  {"q\"uote", "a\"b"},         {"lib", root + "/my\tdir"},
    };
    std::string text;
    for (const Case& c : cases) {
        CString line;
        ASSERT_TRUE(LwzDefinitionLine(c.name.c_str(), c.dir.c_str(), line)) << c.name;
        text += line.str();
    }
    { std::ofstream(root + "/tvx.lib", std::ios::binary) << text; }
    qlaHandle h = nullptr;
    ASSERT_EQ(qlaInitialize((root + "/tvx.lib").c_str(),
                            [](int, const char*, const char*, int) {
                                return 0; // missing directories are not the point here
                            },
                            &h),
              0)
        << text;
    for (const Case& c : cases) {
        char buf[4096];
        ASSERT_EQ(
            qlaGetPath(h, 0, c.name.c_str(), nullptr, nullptr, QLA_MODE_DEFINED, buf, sizeof buf),
            0)
            << c.name << "\n"
            << text;
        // A relative directory is expected below the mapping file's own directory: "worklib" comes
        // back as root + "/worklib". The last case already starts with "/" and must come back
        // unchanged, tab included.
        const std::string want = c.dir[0] == '/' ? c.dir : root + "/" + c.dir;
        EXPECT_EQ(std::string(buf), want) << c.name;
    }
    qlaReleaseHandle(h);

    // The include line is compared as text only, not through the reader. The blank in "a dir" puts
    // the quotes around the whole path, not just around that part.
    CString line;
    ASSERT_TRUE(LwzIncludeLine((root + "/a dir/tvx.lib").c_str(), line));
    EXPECT_EQ(line.str(), "INCLUDE \"" + root + "/a dir/tvx.lib\"\n");
}

// Each case has one bad value, in the name or in the directory, so the reason found in the message
// shows which check refused it.
TEST(MappingLines, AValueThatCannotBeReadBackIsRefusedWithAReason) {
    struct Case {
        std::string name, dir;
        const char* reason;
    };
    // The length 4 keeps the NUL inside "/a\0b"; without it the value would be a plain "/a" and be
    // accepted. A line feed gives "line break" in a directory but the library-name reason in a
    // name, because LwzDefinitionLine checks the name's characters before any word is spelled. An
    // empty name passes that check and is refused by LwzMappingWord.
    const Case cases[] = {
        {"lib", "/a \"b", "a double quote cannot stand at its start or together with a blank"},
        {"lib", "\"b", "a double quote cannot stand at its start"},
        {"lib", "/a\nb", "it holds a line break"},
        {"lib", "/a\rb", "it holds a line break"},
        {"lib", std::string("/a\0b", 4), "it holds a line break"},
        {"lib", "", "the value is empty"},
        {"", "/d", "the value is empty"},
        {"a/b", "/d", "a library name cannot hold a slash"},
        {"a\\b", "/d", "a library name cannot hold a slash"},
        {"a\nb", "/d", "a library name cannot hold a slash, a backslash or a control character"},
        {"a\tb", "/d", "a library name cannot hold a slash, a backslash or a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.dir);
        CString line = "untouched", error;
        // Built from the std::string, not from c_str(), which would cut the value at its NUL.
        EXPECT_FALSE(LwzDefinitionLine(CString(c.name), CString(c.dir), line, &error));
        EXPECT_EQ(line, "untouched");
        EXPECT_NE(error.str().find(c.reason), std::string::npos) << error.str();
        // rfind from position 0 matches only at the start, so this checks that the message begins
        // this way.
        EXPECT_EQ(error.str().rfind("Error: \"", 0), 0u) << error.str();
    }
    CString line;
    // Without an error argument the refusal must still work, as the message is then simply
    // skipped.
    EXPECT_FALSE(LwzIncludeLine("/x\n/tvx.lib", line));
}

// The steps build on one another: each save starts from the text and lock state the previous step
// left at the same path.
TEST(MappingFileSave, ReplacesTheFileWholeOrLeavesItAsItWas) {
    port::testing::TempDir tmp;
    const std::string path = tmp.path() + "/tvx.lib";
    int nCause = -1;
    // The first save creates the file, the second replaces it.
    ASSERT_TRUE(LwzSaveMappingFile(path.c_str(), "DEFINE a a\n", &nCause));
    ASSERT_TRUE(LwzSaveMappingFile(path.c_str(), "DEFINE b b\n", &nCause));
    EXPECT_EQ(port::testing::ReadAll(path), "DEFINE b b\n");

    // Another save holds the lock: nothing is written, its lock stays, and
    // the message gets a line naming it.
    {
        // The inner scope matters: the holder must be gone before the next save, which expects to
        // get the lock.
        port::testing::HeldLockFile theirs(path + ".lock", "theirs");
        CString note;
        EXPECT_FALSE(LwzSaveMappingFile(path.c_str(), "DEFINE c c\n", &nCause, &note));
        EXPECT_EQ(nCause, CFileException::sharingViolation);
        EXPECT_EQ(note.str(), "\nThe lock file is \"" + path + ".lock\".");
        EXPECT_EQ(port::testing::ReadAll(path), "DEFINE b b\n");
        EXPECT_EQ(port::testing::ReadAll(path + ".lock"), "theirs");
    }
    // Once its save is gone, the lock is stale: the next save takes it.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(LwzSaveMappingFile(path.c_str(), "DEFINE c c\n", &nCause));
    // Taking over a stale lock is announced on stderr with the lock's path, so the capture has to
    // start before the save.
    EXPECT_NE(testing::internal::GetCapturedStderr().find(path + ".lock"), std::string::npos);
    EXPECT_EQ(port::testing::ReadAll(path), "DEFINE c c\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
    // Puts the "b" line back as the known old text that the failing saves below must leave alone.
    ASSERT_TRUE(LwzSaveMappingFile(path.c_str(), "DEFINE b b\n", &nCause));

    // The disk fills while the text is written.
    class FullDiskEnv : public port::EnvWrapper {
    public:
        // Only WriteFile is overridden, so the failure comes while writing, after the save has
        // begun, and ENOSPC should surface as diskFull.
        FullDiskEnv() : EnvWrapper(port::Env::Default()) {}
        std::error_code WriteFile(int, const void*, std::size_t) override {
            return port::ErrnoCode(ENOSPC);
        }
    } env;
    {
        // The replacement ends with this block, before the files are examined. Both saves must
        // fail: one over an existing file, one to a path that does not exist yet.
        port::ScopedEnv scoped(&env);
        EXPECT_FALSE(LwzSaveMappingFile(path.c_str(), "DEFINE d d\n", &nCause));
        EXPECT_FALSE(
            LwzSaveMappingFile((tmp.path() + "/new.lib").c_str(), "DEFINE d d\n", &nCause));
    }
    // Both saves wrote to nCause, so this is the cause of the second one.
    EXPECT_EQ(nCause, CFileException::diskFull);
    EXPECT_EQ(port::testing::ReadAll(path), "DEFINE b b\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
    EXPECT_FALSE(std::filesystem::exists(tmp.path() + "/new.lib"));
    EXPECT_FALSE(std::filesystem::exists(tmp.path() + "/new.lib.lock"));
}

} // namespace
