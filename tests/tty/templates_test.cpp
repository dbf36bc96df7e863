// Every dialog template of the wizard drawn on a character grid as the
// terminal shows it, from live windows of a headless run: pages inside the
// wizard's sheet with the sheet's own button row, other dialogs on their
// own. Each drawing must be free of layout faults and equal its reviewed
// golden file (golden/<id>.txt). Run with LWZ_UPDATE_GOLDEN=1 to rewrite the
// golden files after a reviewed change.
#include "lwizard/lwznewprojsheet.h"
#include "lwizard/res/resources.h"
#include "port/ui/dialog.h"
#include "port/ui/headless.h"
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

} // namespace
} // namespace port::ui::tty
