// Saves that must not write what cannot be read back, saves through
// symbolic links, and setup files found relative to the current directory.
#include "lwizard/spi/spi_testing.h"

#include <filesystem>
#include <functional>

namespace {

using port::testing::ReadAll;
using spitest::SpiTree;

// A change that the file format cannot hold fails the save: the old file
// stays whole and still opens, instead of a file that no later open reads.
TEST_F(SpiTree, SaveRefusesWhatCannotBeReadBack) {
    const std::string old = "START_GLOBAL\na 1\nEND_GLOBAL\n";
    const std::string path = tmp / "proj/p.cpm";
    const std::string failed = "SPI_ERROR: Failed to save project file \"" + path + "\". ";
    struct Case {
        const char* what;
        std::function<void(CSpiProject&)> change;
        std::string msg;
    } cases[] = {
        {"a value with a line break", [](CSpiProject& p) { p.SetDirective("nl", "a\nb"); },
         failed + "A value of directive \"GLOBAL:nl\" holds a line break."},
        {"a value with both quote characters",
         [](CSpiProject& p) { p.SetDirective("both", "it's \"x\""); },
         failed + "A value of directive \"GLOBAL:both\" holds both quote characters."},
        {"a directive without values named as the section's end",
         [](CSpiProject& p) {
             p.SelectOrAddDirective("end_global");
             EXPECT_EQ(p.ClearValues(), 0);
         },
         failed + "The directive \"GLOBAL:end_global\" without values would end its section."},
        {"a directive name with a line break", [](CSpiProject& p) { p.SetDirective("x\ny", "1"); },
         failed + "The name of directive \"GLOBAL:x\ny\" holds a line break."},
        {"a program name with a line break",
         [](CSpiProject& p) {
             p.AddProgram("P\nQ");
             p.SetDirective("d", "1");
         },
         failed + "The name of program \"P\nQ\" holds a line break."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Project(old);
        {
            CSpiProject p;
            ASSERT_EQ(p.OpenProject(path.c_str()), 0) << LastMsg();
            ASSERT_EQ(p.SelectProgram("GLOBAL"), 0);
            c.change(p);
            EXPECT_EQ(p.Save(FALSE), -1);
            EXPECT_EQ(LastMsg(), c.msg);
        }
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
        CSpiProject again;
        EXPECT_EQ(again.OpenProject(path.c_str()), 0) << LastMsg();
    }

    // What the format holds still saves and reads back as it was set.
    Project(old);
    CSpiProject p;
    ASSERT_EQ(p.OpenProject(path.c_str()), 0) << LastMsg();
    ASSERT_EQ(p.SelectProgram("GLOBAL"), 0);
    p.SetDirective("one", "it's");
    p.SetDirective("two", "say \"hi\"");
    p.SetDirective("end_global", "with a value");
    p.SelectOrAddDirective("END_OTHER");
    ASSERT_EQ(p.ClearValues(), 0);
    ASSERT_EQ(p.Save(FALSE), 0) << LastMsg();
    CSpiProject back;
    ASSERT_EQ(back.OpenProject(path.c_str()), 0) << LastMsg();
    EXPECT_EQ(Values(back, "GLOBAL", "one"), "it's");
    EXPECT_EQ(Values(back, "GLOBAL", "two"), "say \"hi\"");
    EXPECT_EQ(Values(back, "GLOBAL", "end_global"), "with a value");
    EXPECT_EQ(Values(back, "GLOBAL", "END_OTHER"), "");
}

// The user file is checked the same way before anything is written.
TEST_F(SpiTree, SaveRefusesAnUnwritableUserValueBeforeWriting) {
    Install("START_GLOBAL_CONTROL_SETTINGS\nu allow_user_cpm\nEND_GLOBAL_CONTROL_SETTINGS\n");
    const std::string user = User("START_GLOBAL\nu 1\nEND_GLOBAL\n");
    const std::string old = "START_GLOBAL\np 1\nEND_GLOBAL\n";
    const std::string project = Project(old);
    CSpiProject p;
    ASSERT_EQ(p.OpenProject(project.c_str()), 0) << LastMsg();
    ASSERT_EQ(p.SelectProgram("GLOBAL"), 0);
    p.SetDirective("p", "2");
    p.SetDirective("u", "a\nb");
    EXPECT_EQ(p.Save(FALSE), -1);
    EXPECT_EQ(LastMsg(), "SPI_ERROR: Failed to save user file \"" + user +
                             "\". A value of directive \"GLOBAL:u\" holds a line break.");
    EXPECT_EQ(ReadAll(project), old);
    EXPECT_EQ(ReadAll(user), "START_GLOBAL\nu 1\nEND_GLOBAL\n");
}

// A search directory such as "..", ".site" or "rel" gives a path relative
// to the current directory other than "./...": it is made absolute all the
// same, so that it still names the file after the directory changes.
TEST_F(SpiTree, SetupFilesBelowDotDirectoriesComeBackAbsolute) {
    tmp.Write("work/.site/tvxsetup/projmgr/site.cpm", "");
    tmp.Write("work/tvxsetup/projmgr/site.cpm", "");
    tmp.Write("work/rel/tvxsetup/projmgr/site.cpm", "");
    std::filesystem::create_directories(tmp / "work/sub");
    std::string cwd;
    ASSERT_FALSE(port::GetCurrentDirectory(&cwd));
    struct Case {
        const char* dir;
        const char* setupPath;
        std::string want;
    } cases[] = {
        {"work", ".", "/tvxsetup/projmgr/site.cpm"},
        {"work", ".site", "/.site/tvxsetup/projmgr/site.cpm"},
        {"work/sub", "..", "/../tvxsetup/projmgr/site.cpm"},
        {"work", "rel", "/rel/tvxsetup/projmgr/site.cpm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setupPath);
        ASSERT_FALSE(port::SetCurrentDirectory(tmp / c.dir));
        std::string here;
        EXPECT_FALSE(port::GetCurrentDirectory(&here));
        m_env.Set("TVX_SETUP_PATH", c.setupPath);
        CString path;
        const int rc = SpiFindSetupFile("tvxsetup/projmgr/site.cpm", path);
        ASSERT_FALSE(port::SetCurrentDirectory(cwd));
        EXPECT_EQ(rc, 0) << LastMsg();
        EXPECT_EQ(path.str(), here + c.want);
        EXPECT_TRUE(port::IsRegularFile(path.str())) << path.str();
    }
}

// A project or user file reached through a symbolic link (a shared set-up
// kept elsewhere) is saved into the file the link names; the link stays.
TEST_F(SpiTree, SaveWritesThroughSymbolicLinks) {
    const std::string real = tmp.Write("shared/p.cpm", "START_GLOBAL\na 1\nEND_GLOBAL\n");
    const std::string realUser = tmp.Write("dotfiles/user.cpm", "START_GLOBAL\nu 1\nEND_GLOBAL\n");
    const std::string link = tmp / "proj/p.cpm";
    const std::string userLink = tmp / "home/tvxsetup/projmgr/user.cpm";
    std::filesystem::create_directories(tmp / "home/tvxsetup/projmgr");
    std::filesystem::create_symlink(real, link);
    std::filesystem::create_symlink("../../../dotfiles/user.cpm", userLink);
    CSpiProject p;
    ASSERT_EQ(p.OpenProject(link.c_str()), 0) << LastMsg();
    ASSERT_EQ(p.SelectProgram("GLOBAL"), 0);
    p.SetDirective("a", "2");
    ASSERT_EQ(p.Save(FALSE), 0) << LastMsg();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_symlink(userLink));
    EXPECT_EQ(Body(real), "START_GLOBAL\na '2'\nEND_GLOBAL\n\n");
    EXPECT_EQ(Body(realUser), "START_GLOBAL\nu '1'\nEND_GLOBAL\n\n");
    EXPECT_FALSE(std::filesystem::exists(real + ".lock"));
}

} // namespace
