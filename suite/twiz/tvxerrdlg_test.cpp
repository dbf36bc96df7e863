/*
 * Opens the error dialog on a headless backend, reads its caption and fields while it is up, and
 * answers it with a button. RunErrDlg does one such round and hands back the result, the texts and
 * the transcript.
 */
#include "suite/twiz/tvxerrdlg.h"

#include "port/ui/headless.h"

#include <gtest/gtest.h>

namespace {

struct Shown {
    std::string caption, file, messages;
};

// Runs the dialog with the user's `answer` (a script line) and records what
// it showed.
int RunErrDlg(const char* file, const char* messages, const char* answer, Shown* shown,
              std::vector<std::string>* transcript) {
    port::ui::HeadlessBackend user;
    port::ui::Backend* previous = AfxSetBackend(&user);
    // Queued ahead of the answer, so it reads the controls while the dialog is still open; after
    // the click they would be gone.
    user.AddCall([&] {
        CWnd* dlg = port::ui::TopModalWindow();
        CString text;
        dlg->GetWindowText(text);
        shown->caption = text.str();
        dlg->GetDlgItemText(IDC_TVX_ERRFILE, text);
        shown->file = text.str();
        dlg->GetDlgItemText(IDC_TVX_ERRMESSAGES, text);
        shown->messages = text.str();
    });
    EXPECT_TRUE(user.AddScript(answer));
    CTvxErrDlg dlg(file, messages);
    int result = static_cast<int>(dlg.DoModal());
    EXPECT_FALSE(user.Failed()) << user.Failure();
    *transcript = user.Transcript();
    // The backend is local to this function and must not stay installed after it returns.
    AfxSetBackend(previous);
    return result;
}

} // namespace

TEST(CTvxErrDlg, ShowsTheFileAndItsProblemsAndReturnsTheUsersAnswer) {
    Shown shown;
    std::vector<std::string> transcript;
    EXPECT_EQ(RunErrDlg("/w/tvx.lib", "first problem.\r\nsecond problem.\n", "click 1\n", &shown,
                        &transcript),
              IDOK);
    EXPECT_EQ(shown.caption, "Problems in /w/tvx.lib");
    EXPECT_EQ(shown.file, "/w/tvx.lib");
    // Bare line feeds become line breaks of the multi-line field too.
    EXPECT_EQ(shown.messages, "first problem.\r\nsecond problem.\r\n");
    EXPECT_EQ(transcript, std::vector<std::string>{"dialog 30210 \"Problems in /w/tvx.lib\""});

    // The number after click is the control id: 1 is IDOK, 2 is IDCANCEL.
    EXPECT_EQ(RunErrDlg("/w/tvx.lib", "x", "click 2\n", &shown, &transcript), IDCANCEL);
    // The run before left "/w/tvx.lib" and "x" in shown, so the empty strings below must come from
    // this dialog.
    EXPECT_EQ(RunErrDlg(nullptr, nullptr, "click 2\n", &shown, &transcript), IDCANCEL);
    EXPECT_EQ(shown.file, "");
    EXPECT_EQ(shown.messages, "");
}
