/*
 * Checks the error texts against strerror and runs ViewFile on a readable file, a missing one and
 * a directory. A headless backend records what the user would have seen, and the last error is
 * read right after each call, before another can replace it.
 */
#include "suite/twiz/toolmanager.h"

#include "port/os.h"
#include "port/testing.h"
#include "port/ui/headless.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

TEST(CToolManager, DescribesTheLastSystemError) {
    CString msg;
    SetLastError(ENOENT);
    CToolManager::GetLastErrorMsg(msg);
    EXPECT_EQ(msg, std::strerror(ENOENT));

    // What a failed call of the Win32-shaped layer leaves behind.
    port::testing::TempDir tmp;
    // The parent directory does not exist, so the call fails and leaves ENOENT behind.
    ASSERT_FALSE(CreateDirectory((tmp / "no/such/parent").c_str()));
    CToolManager::GetLastErrorMsg(msg);
    EXPECT_EQ(msg, std::strerror(ENOENT));
}

TEST(CToolManager, ViewFileShowsReadableTextFilesOnly) {
    port::testing::TempDir tmp;
    // This also creates the directory temp, which serves below as the directory that cannot be
    // shown.
    std::string log = tmp.Write("temp/cfg_pic.log", "exgen: failed\n");
    port::ui::HeadlessBackend user;
    port::ui::Backend* previous = AfxSetBackend(&user);

    CToolManager manager;
    EXPECT_EQ(manager.GetProjectName(), "");
    EXPECT_TRUE(manager.ViewFile(CToolManager::viewText, log.c_str()));
    EXPECT_EQ(GetLastError(), 0u);
    // A missing file or a directory is not shown; the user is told why.
    EXPECT_FALSE(manager.ViewFile(CToolManager::viewText, (tmp / "temp/none.log").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
    EXPECT_FALSE(manager.ViewFile(CToolManager::viewText, (tmp / "temp").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EISDIR));

    std::string none = tmp / "temp/none.log", dir = tmp / "temp";
    // One entry for each ViewFile call, in order: a view, then two error boxes. The transcript
    // escapes the quotes inside a message.
    EXPECT_EQ(user.Transcript(),
              (std::vector<std::string>{"view \"" + log + "\"",
                                        "box error ok \"Cannot show \\\"" + none +
                                            "\\\": " + std::strerror(ENOENT) + "\" -> ok",
                                        "box error ok \"Cannot show \\\"" + dir +
                                            "\\\": " + std::strerror(EISDIR) + "\" -> ok"}));
    // The call below must run on the previous backend, which is expected to have no viewer.
    AfxSetBackend(previous);

    // Without a user interface there is no viewer.
    EXPECT_FALSE(manager.ViewFile(CToolManager::viewText, log.c_str()));
}
