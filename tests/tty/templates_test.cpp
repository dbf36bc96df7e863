// Every dialog template of the wizard drawn on a character grid as the
// terminal shows it, from live windows of a headless run: pages inside the
// wizard's sheet with the sheet's own button row, other dialogs on their
// own. Each drawing must be free of layout faults and equal its reviewed
// golden file (golden/<id>.txt). Run with LWZ_UPDATE_GOLDEN=1 to rewrite the
// golden files after a reviewed change.
#include "lwizard/lwznewprojsheet.h"
#include "lwizard/projdialogs.h"
#include "lwizard/res/resources.h"
#include "port/os.h"
#include "port/ui/controls.h"
#include "port/ui/dialog.h"
#include "port/ui/filedlg.h"
#include "port/ui/headless.h"
#include "port/ui/navigation.h"
#include "port/ui/tty/ttybackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace port::ui::tty {
namespace {

std::string GoldenPath(unsigned id, const std::string& suffix = "") {
    const char* src = std::getenv("LWZ_SOURCE_DIR");
    std::string root = src ? src : LWZ_SOURCE_DIR_FALLBACK;
    return root + "/tests/tty/golden/" + std::to_string(id) + suffix + ".txt";
}

// Draws nothing on a screen: the backend only lends its drawing.
struct NoTerminal : Terminal {
    int cols_ = 200, rows_ = 60;
    int cols() const override { return cols_; }
    int rows() const override { return rows_; }
    void show(const CharGrid&, int, int) override {}
    Key read(int) override { return Key(); }
};

// The template's window as a run shows it, drawn once its loop waits: a
// page as the only page of the wizard's sheet, a dialog on its own.
// Fitted into a terminal of cols x rows when cols > 0.
std::string Draw(unsigned id, std::vector<std::string>* problems, int cols = 0, int rows = 0) {
    HeadlessBackend run;
    Backend* previous = AfxSetBackend(&run);
    NoTerminal term;
    if (cols > 0)
        term.cols_ = cols, term.rows_ = rows;
    TtyBackend tty(&term);
    std::string text;
    auto draw = [&](CWnd& top) {
        text = tty.Draw(top, problems).toText();
        top.SendMessage(WM_CLOSE);
    };
    if (AfxFindDialogTemplate(id)->style & WS_CHILD) {
        // The wizard's sheet (its button texts), holding a plain page.
        CLwzNewProjSheet sheet("New Build Area", 1);
        while (sheet.GetPageCount() > 0)
            sheet.RemovePage(0);
        CPropertyPage page(id);
        sheet.AddPage(&page);
        run.AddCall([&] { draw(sheet); });
        sheet.DoModal();
    } else {
        CDialog dialog(id);
        run.AddCall([&] { draw(dialog); });
        dialog.DoModal();
    }
    AfxSetBackend(previous);
    return text;
}

// At 4 x 8 dialog units a cell, and fitted into a standard 80 x 24
// terminal (golden/<id>-80x24.txt): every control and its text whole.
TEST(TemplateRendering, EveryTemplateDrawsCleanlyAndMatchesItsGolden) {
    LwzRegisterResources();
    std::vector<unsigned> ids = AfxDialogTemplateIds();
    ASSERT_FALSE(ids.empty());
    bool update = std::getenv("LWZ_UPDATE_GOLDEN") != nullptr;
    for (unsigned id : ids)
        for (bool fitted : {false, true}) {
            SCOPED_TRACE("template " + std::to_string(id) + (fitted ? " at 80 x 24" : ""));
            std::vector<std::string> problems;
            std::string text = fitted ? Draw(id, &problems, 80, 24) : Draw(id, &problems);
            EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems) << "\n" << text;
            std::string path = GoldenPath(id, fitted ? "-80x24" : "");
            if (update) {
                std::ofstream(path) << text;
                continue;
            }
            std::ifstream in(path);
            if (!in) {
                ADD_FAILURE() << "no golden file " << path << "; drawing:\n" << text;
                continue;
            }
            std::stringstream golden;
            golden << in.rdbuf();
            EXPECT_EQ(text, golden.str());
        }
}

// ---- every control's text whole at 80 x 24 -------------------------------

// What the user reads of control `c`: its text without mnemonic marks, or
// for a grid its column headers, for a combo box the chosen item. Texts of
// more than a line (wrapped statics) are checked word by word.
std::vector<std::string> TextsOf(CWnd* c, bool* byWord) {
    *byWord = false;
    std::vector<std::string> out;
    CString text;
    switch (c->GetControlKind()) {
    case CtlKind::Grid: {
        auto* g = static_cast<CGridCtrl*>(c);
        for (int col = 1; col <= g->GetColCount(); ++col)
            out.push_back(g->GetHeaderText(0, col).str());
        return out;
    }
    case CtlKind::ComboBox: {
        auto* cb = static_cast<CComboBox*>(c);
        if (cb->GetCurSel() >= 0) {
            cb->GetLBText(cb->GetCurSel(), text);
            out.push_back(text.str());
        }
        return out;
    }
    case CtlKind::Edit:
    case CtlKind::ListBox:
    case CtlKind::Picture:
        return out;
    case CtlKind::Static: {
        c->GetWindowText(text);
        CRect r = c->GetPlacement();
        *byWord = r.Height() > 8;
        std::string t =
            (c->GetStyle() & kStaticNoPrefix) ? text.str() : ParseMnemonic(text.str()).shown;
        if (!t.empty())
            out.push_back(t);
        return out;
    }
    default:
        c->GetWindowText(text);
        if (!text.IsEmpty())
            out.push_back(ParseMnemonic(text.str()).shown);
        return out;
    }
}

// Every visible control of `top` (the active page's and the sheet's own for
// a sheet) shows its whole text in `drawing`.
void ExpectWholeTexts(CWnd& top, const std::string& drawing, const std::string& what) {
    std::vector<CWnd*> parents{&top};
    if (auto* sheet = dynamic_cast<CPropertySheet*>(&top); sheet && sheet->GetActivePage())
        parents.push_back(sheet->GetActivePage());
    for (CWnd* parent : parents)
        for (CWnd* c : parent->GetChildren()) {
            if (c->GetWindowRole() != WindowRole::Control || !c->IsWindowVisible() ||
                c->GetDlgCtrlID() == IDC_FILEDLG_FOLDER)
                continue;
            bool byWord = false;
            for (const std::string& t : TextsOf(c, &byWord)) {
                std::vector<std::string> parts;
                if (byWord) {
                    std::istringstream words(t);
                    for (std::string w; words >> w;)
                        parts.push_back(w);
                } else {
                    parts.push_back(t);
                }
                for (const std::string& p : parts)
                    EXPECT_NE(drawing.find(p), std::string::npos)
                        << what << ": control " << c->GetDlgCtrlID() << " does not show \"" << p
                        << "\" whole\n"
                        << drawing;
            }
        }
}

// Draws `top` at 80 x 24 once its loop waits and checks its texts.
void CheckAt80x24(HeadlessBackend& run, CWnd& top, const std::string& what) {
    run.AddCall([&top, what] {
        NoTerminal term;
        term.cols_ = 80, term.rows_ = 24;
        TtyBackend tty(&term);
        std::vector<std::string> problems;
        std::string text = tty.Draw(top, &problems).toText();
        // The file dialog's folder is shortened from the left on purpose.
        std::erase_if(problems, [](const std::string& p) {
            return p.find("path shortened") != std::string::npos;
        });
        EXPECT_TRUE(problems.empty()) << what << ": " << ::testing::PrintToString(problems) << "\n"
                                      << text;
        ExpectWholeTexts(top, text, what);
        top.SendMessage(WM_CLOSE);
    });
}

// Every registered template as the wizard runs it (the sheet's own pages,
// with what they fill in when they open: the team grid's headers), and the
// project dialogs, at 80 x 24: each control's text is on the screen whole.
TEST(TemplateRendering, EveryControlsTextIsWholeAt80x24) {
    LwzRegisterResources();
    const char* build = std::getenv("LWZ_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "LWZ_BUILD_DIR is set by CTest";
    ASSERT_FALSE(port::SetEnv("VANTREX_INST_DIR", build));
    for (unsigned id : AfxDialogTemplateIds()) {
        if (id == 7186)
            continue; // the progress window: its text is the program's
        HeadlessBackend run;
        Backend* previous = AfxSetBackend(&run);
        std::string what = "template " + std::to_string(id);
        if (AfxFindDialogTemplate(id)->style & WS_CHILD) {
            CLwzNewProjSheet sheet("New Build Area", 1);
            CPropertyPage* page = nullptr;
            for (CPropertyPage* p : std::initializer_list<CPropertyPage*>{
                     &sheet.m_dmConvertExisting, &sheet.m_dmCreateLocalWorkArea,
                     &sheet.m_dmCreateOptions, &sheet.m_dmJoin, &sheet.m_dmNewProj,
                     &sheet.m_dmNonDMNewProj, &sheet.m_dmProjType, &sheet.m_dmUsers,
                     &sheet.m_libsPage, &sheet.m_newProjPage, &sheet.m_projSumPage})
                if (p->GetTemplateID() == id)
                    page = p;
            CPropertyPage plain(id);
            if (!page)
                page = &plain;
            while (sheet.GetPageCount() > 0)
                sheet.RemovePage(0);
            sheet.AddPage(page);
            CheckAt80x24(run, sheet, what);
            sheet.DoModal();
        } else {
            CDialog dialog(id);
            CheckAt80x24(run, dialog, what);
            dialog.DoModal();
        }
        AfxSetBackend(previous);
    }
    HeadlessBackend run;
    Backend* previous = AfxSetBackend(&run);
    {
        CLwzProjOpenDialog open;
        CheckAt80x24(run, open, "the open dialog");
        open.DoModal();
        CLwzProjImportDialog import;
        CheckAt80x24(run, import, "the import dialog");
        import.DoModal();
        CLwzProjExportDialog exportDialog;
        CheckAt80x24(run, exportDialog, "the export dialog");
        exportDialog.DoModal();
        // The libraries page's import of a tvx.lib.
        CFileDialog libs(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                         "tvx.lib files (tvx.lib)|tvx.lib|All Files (*.*)|*.*||");
        CheckAt80x24(run, libs, "a library import");
        libs.DoModal();
    }
    AfxSetBackend(previous);
}

} // namespace
} // namespace port::ui::tty
