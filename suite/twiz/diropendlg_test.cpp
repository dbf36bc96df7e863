/*
 * Runs the chooser against a headless backend, first with scripted answers, then with an override
 * that records the request. The backend is a local object, so each test puts the previous one back
 * before it ends.
 */
#include "suite/twiz/diropendlg.h"

#include "port/ui/headless.h"

#include <gtest/gtest.h>

TEST(CDirOpenDlg, ReturnsTheConfirmedDirectoryOrCancel) {
    port::ui::HeadlessBackend user;
    port::ui::Backend* previous = AfxSetBackend(&user);
    // Each script line answers one DoModal in turn: the first gives a path with a space in it, the
    // second gives none and so cancels.
    ASSERT_TRUE(user.AddScript("choose \"/srv/libs/a b\"\nchoose\n"));

    CDirOpenDlg dlg(nullptr);
    EXPECT_EQ(dlg.GetDirPathName(), "");
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetDirPathName(), "/srv/libs/a b");

    // A cancelled second run keeps what was confirmed before.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.GetDirPathName(), "/srv/libs/a b");

    EXPECT_EQ(user.Transcript(), (std::vector<std::string>{"choose directory -> \"/srv/libs/a b\"",
                                                           "choose directory -> cancel"}));
    EXPECT_FALSE(user.Failed()) << user.Failure();
    AfxSetBackend(previous);
}

TEST(CDirOpenDlg, PassesTitleAndStartingDirectoryToTheWindowSystem) {
    struct Recorder : port::ui::HeadlessBackend {
        port::ui::DirectoryRequest seen;
        bool ChooseDirectory(const port::ui::DirectoryRequest& request,
                             std::string* path) override {
            // Keeps a copy, so the title and starting directory can be compared after DoModal has
            // returned.
            seen = request;
            *path = "/picked";
            return true;
        }
    } user;
    port::ui::Backend* previous = AfxSetBackend(&user);
    CDirOpenDlg dlg(nullptr, "Library directory", "/start");
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(user.seen.title, "Library directory");
    EXPECT_EQ(user.seen.initialDir, "/start");
    EXPECT_EQ(dlg.GetDirPathName(), "/picked");
    AfxSetBackend(previous);
}
