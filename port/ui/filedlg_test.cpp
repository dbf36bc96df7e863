// The file dialog's own rules, headless: the accept step (existence checks,
// the warning box, the overwrite question and its default answer, the
// default extension) and the browsing state (folder, filter, listing). The
// terminal and Qt backends only draw this window and deliver input to it.
#include "port/ui/filedlg.h"

#include "port/testing.h"
#include "port/ui/controls.h"
#include "port/ui/uitest.h"

#include <filesystem>

namespace {

using uitest::UiTest;

// Answers every message box with its default button, records the request.
class DefaultAnswers : public port::ui::HeadlessBackend {
public:
    int ShowMessageBox(const port::ui::MessageBoxRequest& r) override {
        boxes.push_back(r);
        return r.defaultAnswer;
    }
    std::vector<port::ui::MessageBoxRequest> boxes;
};

class FileDialogTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        dir.Write("a.cpm", "x\n");
        dir.Write("b.txt", "y\n");
        dir.Write(".hidden.cpm", "z\n");
        std::filesystem::create_directories(dir / "sub");
        dir.Write("sub/c.cpm", "w\n");
    }
    std::vector<std::string> Items(CFileDialog& d, int id) {
        std::vector<std::string> out;
        auto* l = static_cast<CListBox*>(d.GetDlgItem(id));
        for (int i = 0; l && i < l->GetCount(); ++i) {
            CString t;
            l->GetText(i, t);
            out.push_back(t.str());
        }
        return out;
    }
    port::testing::TempDir dir;
};

// Each case: the dialog's mode and options, what the script chooses and
// answers, and what comes of it.
TEST_F(FileDialogTest, TheAcceptStepChecksAsksAndCompletesThePath) {
    struct Case {
        const char* name;
        BOOL open;
        DWORD flags;
        const char* defExt;
        std::string script; // @ is the temporary folder
        INT_PTR result;
        std::string path;                    // after IDOK
        std::vector<std::string> transcript; // @ is the temporary folder
    } cases[] = {
        {"a missing file is refused where it must exist, then a real one is taken",
         TRUE,
         OFN_FILEMUSTEXIST,
         nullptr,
         "choose \"@/none.cpm\"\nchoose \"@/a.cpm\"\n",
         IDOK,
         "@/a.cpm",
         {"box warning ok \"@/none.cpm\\nFile not found.\\nCheck the file name and try again.\" "
          "-> ok",
          "choose open -> \"@/a.cpm\""}},
        {"a missing folder is refused where the path must exist",
         TRUE,
         OFN_PATHMUSTEXIST,
         nullptr,
         "choose \"@/nowhere/x.cpm\"\nchoose\n",
         IDCANCEL,
         "",
         {"box warning ok \"@/nowhere/x.cpm\\nPath does not exist.\\nCheck the path and try "
          "again.\" -> ok",
          "choose open -> cancel"}},
        {"a save dialog ignores 'file must exist'",
         FALSE,
         OFN_FILEMUSTEXIST,
         nullptr,
         "choose \"@/new.cpm\"\n",
         IDOK,
         "@/new.cpm",
         {"choose save -> \"@/new.cpm\""}},
        {"an existing file is replaced only after Yes",
         FALSE,
         OFN_OVERWRITEPROMPT,
         nullptr,
         "choose \"@/a.cpm\"\nanswer no\nchoose \"@/a.cpm\"\nanswer yes\n",
         IDOK,
         "@/a.cpm",
         {"box warning yesno \"@/a.cpm already exists.\\nDo you want to replace it?\" -> no",
          "box warning yesno \"@/a.cpm already exists.\\nDo you want to replace it?\" -> yes",
          "choose save -> \"@/a.cpm\""}},
        {"the default extension is added before the checks",
         FALSE,
         OFN_OVERWRITEPROMPT,
         "cpm",
         "choose \"@/a\"\nanswer yes\n",
         IDOK,
         "@/a.cpm",
         {"box warning yesno \"@/a.cpm already exists.\\nDo you want to replace it?\" -> yes",
          "choose save -> \"@/a.cpm\""}},
        {"an open dialog asks no overwrite question",
         TRUE,
         OFN_OVERWRITEPROMPT,
         nullptr,
         "choose \"@/a.cpm\"\n",
         IDOK,
         "@/a.cpm",
         {"choose open -> \"@/a.cpm\""}},
        {"a folder is opened, not chosen",
         TRUE,
         OFN_FILEMUSTEXIST,
         nullptr,
         "choose \"@/sub\"\nchoose \"@/sub/c.cpm\"\n",
         IDOK,
         "@/sub/c.cpm",
         {"choose open -> \"@/sub/c.cpm\""}},
    };
    auto at = [&](std::string s) {
        for (size_t p; (p = s.find('@')) != std::string::npos;)
            s.replace(p, 1, dir.path());
        return s;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend->ClearTranscript();
        Script(at(c.script));
        CFileDialog d(c.open, c.defExt, nullptr, c.flags, "Projects (*.cpm)|*.cpm||");
        // Relative names are taken from the folder the dialog looks at.
        std::string initial = dir.path();
        d.m_ofn.lpstrInitialDir = initial.c_str();
        EXPECT_EQ(d.DoModal(), c.result);
        EXPECT_FALSE(backend->Failed()) << backend->Failure();
        if (c.result == IDOK) {
            EXPECT_EQ(d.GetPathName().str(), at(c.path));
        }
        std::vector<std::string> want = {std::string("filedialog ") +
                                         (c.open ? "open \"Open\"" : "save \"Save As\"") +
                                         " \"Projects (*.cpm)|*.cpm||\""};
        for (const auto& l : c.transcript)
            want.push_back(at(l));
        EXPECT_EQ(Transcript(), want);
        EXPECT_EQ(backend->PendingActions(), 0u);
    }
}

// The overwrite question defaults to No: a user who just presses Enter
// keeps the old file and the dialog stays open.
TEST_F(FileDialogTest, TheOverwriteQuestionDefaultsToNo) {
    DefaultAnswers answers;
    AfxSetBackend(&answers);
    CFileDialog d(FALSE, "cpm", nullptr, OFN_OVERWRITEPROMPT, "Projects (*.cpm)|*.cpm||");
    std::string initial = dir.path();
    d.m_ofn.lpstrInitialDir = initial.c_str();
    answers.AddCall([&] {
        EXPECT_FALSE(d.SubmitName("a.cpm"));
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0].buttons, port::ui::MessageBoxButtons::YesNo);
        EXPECT_EQ(answers.boxes[0].defaultAnswer, IDNO);
        EXPECT_EQ(answers.boxes[0].caption, "Save As");
        EXPECT_TRUE(d.SubmitName("fresh"));
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(d.GetPathName().str(), dir / "fresh.cpm");
    EXPECT_EQ(d.GetFileExt(), "cpm");
    EXPECT_FALSE(d.m_ofn.Flags & OFN_EXTENSIONDIFFERENT);
    AfxSetBackend(backend.get());
}

TEST_F(FileDialogTest, BrowsingFollowsFolderFilterAndTypedPattern) {
    CFileDialog d(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                  "Projects (*.cpm)|*.cpm|Text (*.txt)|*.txt|All Files (*.*)|*.*||");
    std::string initial = dir.path();
    d.m_ofn.lpstrInitialDir = initial.c_str();
    using V = std::vector<std::string>;
    Call([&] {
        EXPECT_EQ(d.GetCurrentFolder().str(), dir.path());
        CString shown;
        d.GetDlgItemText(IDC_FILEDLG_FOLDER, shown);
        EXPECT_EQ(shown.str(), dir.path());
        EXPECT_EQ(Items(d, IDC_FILEDLG_FILES), V{"a.cpm"}); // hidden files left out
        EXPECT_EQ(Items(d, IDC_FILEDLG_FOLDERS), (V{"..", "sub"}));
    });
    Script("select 1136 1\n");
    Call([&] { EXPECT_EQ(Items(d, IDC_FILEDLG_FILES), V{"b.txt"}); });
    Script("type 1152 \"*.*\"\nclick 1\n"); // a typed pattern becomes the filter
    Call([&] {
        EXPECT_EQ(Items(d, IDC_FILEDLG_FILES), (V{"a.cpm", "b.txt"}));
        EXPECT_EQ(d.GetCurrentFolder().str(), dir.path());
        // OK with the focus on the folder list opens the folder chosen there.
        auto* folders = static_cast<CListBox*>(d.GetDlgItem(IDC_FILEDLG_FOLDERS));
        folders->SetCurSel(1);
        folders->SetFocus();
    });
    Script("click 1\n");
    Call([&] {
        EXPECT_EQ(d.GetCurrentFolder().str(), dir / "sub");
        EXPECT_EQ(Items(d, IDC_FILEDLG_FILES), V{"c.cpm"});
        // A file picked in the list goes into the name field.
        auto* files = static_cast<CListBox*>(d.GetDlgItem(IDC_FILEDLG_FILES));
        files->SetCurSel(0);
        port::ui::NotifyParent(*files, LBN_SELCHANGE);
        CString name;
        d.GetDlgItemText(IDC_FILEDLG_NAME, name);
        EXPECT_EQ(name, "c.cpm");
        d.OpenFolder("..");
        EXPECT_EQ(d.GetCurrentFolder().str(), dir.path());
        d.OpenFolder("no such folder"); // stays
        EXPECT_EQ(d.GetCurrentFolder().str(), dir.path());
        d.GetDlgItem(IDC_FILEDLG_NAME)->SetFocus();
    });
    // A typed name is taken from the folder the dialog looks at.
    Script("type 1152 \"sub/c.cpm\"\nclick 1\n");
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_FALSE(backend->Failed()) << backend->Failure();
    EXPECT_EQ(d.GetPathName().str(), dir / "sub/c.cpm");
    EXPECT_EQ(Transcript().back(), "choose open -> \"" + dir / "sub/c.cpm" + "\"");
}

} // namespace
