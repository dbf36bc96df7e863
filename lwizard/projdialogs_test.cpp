// The project dialogs: their options, titles and the control in place of
// the Help button, run headless. The whole runs through `lwizard open`,
// `import` and `export` are the scenarios projdlg_*.
#include "lwizard/projdialogs.h"

#include "lwizard/res/resources.h"
#include "port/testing.h"
#include "port/ui/uitest.h"

#include <string>
#include <vector>

namespace {

using uitest::UiTest;

class ProjDialogTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        LwzRegisterResources();
    }
};

TEST_F(ProjDialogTest, EachDialogHasItsModeFilterAndOptions) {
    CLwzProjOpenDialog open;
    CLwzProjImportDialog import;
    CLwzProjExportDialog exp;
    struct Case {
        CFileDialog* dlg;
        bool isOpen;
        const char* defExt;
        DWORD flags;
    } cases[] = {
        {&open, true, "",
         OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_SHOWHELP |
             OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_LONGNAMES | OFN_ENABLESIZING},
        {&import, true, "",
         OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST |
             OFN_LONGNAMES | OFN_ENABLESIZING},
        {&exp, false, "cpm",
         OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_SHOWHELP |
             OFN_EXTENSIONDIFFERENT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_LONGNAMES |
             OFN_ENABLESIZING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dlg->GetRuntimeClass()->m_lpszClassName);
        EXPECT_EQ(c.dlg->IsOpenDialog(), c.isOpen);
        EXPECT_EQ(c.dlg->GetDefaultExt(), c.defExt);
        EXPECT_EQ(c.dlg->m_ofn.Flags, c.flags); // no OFN_EXPLORER: the old-style layout
        EXPECT_EQ(c.dlg->GetFilterText(), "Project Files (*.cpm)|*.cpm|All Files (*.*)|*.*||");
        EXPECT_TRUE(c.dlg->IsKindOf(RUNTIME_CLASS(CFileDialog)));
    }
    EXPECT_EQ(open.m_bCreated, 0);
    EXPECT_EQ(exp.m_bFullExport, 0);
    EXPECT_EQ(open.m_wizard.GetSheetCaption(), "Project Wizard");
    EXPECT_EQ(open.m_wizard.m_bUsingDM, 0);
}

// The old-style layout's Help button gives its place to "&Create..." (open)
// and "Full Settings" (export); import only hides it.
TEST_F(ProjDialogTest, TheHelpButtonsPlaceTakesTheDialogsOwnControl) {
    struct Seen {
        std::string title;
        bool helpShown = true;
        CtlKind kind = CtlKind::Static;
        std::string text;
        CRect rect, helpRect;
        bool hasOwn = false;
    };
    auto look = [](CFileDialog& d, Seen* s) {
        CString t;
        d.GetWindowText(t);
        s->title = t.str();
        CWnd* help = d.GetDlgItem(IDC_FILEDLG_HELP);
        s->helpShown = help && help->IsWindowVisible();
        if (help)
            s->helpRect = help->GetPlacement();
        if (CWnd* own = d.GetDlgItem(60367)) {
            s->hasOwn = own->IsWindowVisible() != FALSE;
            s->kind = own->GetControlKind();
            CString text;
            own->GetWindowText(text);
            s->text = text.str();
            s->rect = own->GetPlacement();
        }
        d.EndDialog(IDCANCEL);
    };
    Seen o, i, e;
    CLwzProjOpenDialog open;
    Call([&] { look(open, &o); });
    EXPECT_EQ(open.DoModal(), IDCANCEL);
    CLwzProjImportDialog import;
    Call([&] { look(import, &i); });
    EXPECT_EQ(import.DoModal(), IDCANCEL);
    CLwzProjExportDialog exp;
    Call([&] { look(exp, &e); });
    EXPECT_EQ(exp.DoModal(), IDCANCEL);

    EXPECT_EQ(o.title, "Open Project");
    EXPECT_FALSE(o.helpShown);
    EXPECT_TRUE(o.hasOwn);
    EXPECT_EQ(o.kind, CtlKind::PushButton);
    EXPECT_EQ(o.text, "&Create...");
    EXPECT_EQ(o.rect, o.helpRect);

    EXPECT_EQ(i.title, "Import Project");
    EXPECT_FALSE(i.helpShown);
    EXPECT_FALSE(i.hasOwn);

    EXPECT_EQ(e.title, "Export Project");
    EXPECT_FALSE(e.helpShown);
    EXPECT_EQ(e.kind, CtlKind::CheckBox);
    EXPECT_EQ(e.text, "Full Settings");
    // Where the Help button was, widened to the 72 units its text needs.
    EXPECT_EQ(e.rect.TopLeft(), e.helpRect.TopLeft());
    EXPECT_EQ(e.rect.Height(), e.helpRect.Height());
    EXPECT_EQ(e.rect.Width(), 72);
    EXPECT_GT(e.rect.Width(), e.helpRect.Width());
}

// m_bFullExport follows the clicks on the box: never clicked 0, the last
// click decides.
TEST_F(ProjDialogTest, FullExportFollowsTheClicksOnTheBox) {
    struct Case {
        const char* clicks;
        int full;
    } cases[] = {{"", 0}, {"click 60367\n", 1}, {"click 60367\nclick 60367\n", 0}};
    port::testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicks);
        CLwzProjExportDialog exp;
        Script(std::string(c.clicks) + "choose " + port::ui::QuoteText(dir / "x") + "\n");
        EXPECT_EQ(exp.DoModal(), IDOK);
        EXPECT_EQ(exp.m_bFullExport, c.full);
        EXPECT_EQ(exp.GetPathName().str(), dir / "x.cpm");
        EXPECT_FALSE(backend->Failed()) << backend->Failure();
    }
}

// A name without an extension gets "cpm"; another extension is reported.
TEST_F(ProjDialogTest, ExportAddsTheDefaultExtensionAndReportsAnotherOne) {
    port::testing::TempDir dir;
    struct Case {
        const char* typed;
        const char* path;
        bool different;
    } cases[] = {{"proj", "proj.cpm", false}, {"proj.txt", "proj.txt", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CLwzProjExportDialog exp;
        Script("choose " + port::ui::QuoteText(dir / c.typed) + "\n");
        EXPECT_EQ(exp.DoModal(), IDOK);
        EXPECT_EQ(exp.GetPathName().str(), dir / c.path);
        EXPECT_EQ((exp.m_ofn.Flags & OFN_EXTENSIONDIFFERENT) != 0, c.different);
    }
}

// "&Create..." ends the file dialog with Finish's code before the wizard
// runs; a cancelled wizard leaves nothing to offer unless the result is OK.
TEST_F(ProjDialogTest, CreateAndCancelLeavesNoProject) {
    CLwzProjOpenDialog open;
    bool fileDialogGone = false;
    Script("click 60367\n");
    Call([&] {
        fileDialogGone = !open.IsWindowVisible();
        open.m_wizard.PressButton(PSBTN_CANCEL);
    });
    int r = static_cast<int>(open.DoModal());
    EXPECT_EQ(r, 12325);
    EXPECT_TRUE(fileDialogGone);
    EXPECT_EQ(open.m_bCreated, 0);
    EXPECT_FALSE(open.HasProjPathName(r));
    EXPECT_FALSE(open.HasProjPathName(IDCANCEL));
    EXPECT_TRUE(open.HasProjPathName(IDOK));
    EXPECT_FALSE(backend->Failed()) << backend->Failure();
}

// A layout without control 1038 (the explorer layout) has neither
// "&Create..." nor "Full Settings"; the box's flag stays 0.
TEST_F(ProjDialogTest, ALayoutWithoutTheHelpButtonHasNoExtraControl) {
    CLwzProjOpenDialog open;
    open.m_ofn.Flags |= OFN_EXPLORER;
    bool openHasCreate = true;
    Call([&] {
        openHasCreate = open.GetDlgItem(60367) != nullptr;
        open.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(open.DoModal(), IDCANCEL);
    EXPECT_FALSE(openHasCreate);

    CLwzProjExportDialog exp;
    exp.m_ofn.Flags |= OFN_EXPLORER;
    Script("click 60367\n");
    EXPECT_EQ(exp.DoModal(), IDCANCEL); // the click finds no control: the run fails
    EXPECT_EQ(backend->Failure(), "script:1: no control 60367");
    EXPECT_EQ(exp.m_bFullExport, 0);
}

} // namespace
