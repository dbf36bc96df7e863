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

std::string GoldenPath(unsigned id) {
    const char* src = std::getenv("LWZ_SOURCE_DIR");
    std::string root = src ? src : LWZ_SOURCE_DIR_FALLBACK;
    return root + "/tests/tty/golden/" + std::to_string(id) + ".txt";
}

// Draws nothing on a screen: the backend only lends its drawing.
struct NoTerminal : Terminal {
    int cols() const override { return 200; }
    int rows() const override { return 60; }
    void show(const CharGrid&, int, int) override {}
    Key read(int) override { return Key(); }
};

// The template's window as a run shows it, drawn once its loop waits: a
// page as the only page of the wizard's sheet, a dialog on its own.
std::string Draw(unsigned id, std::vector<std::string>* problems) {
    HeadlessBackend run;
    Backend* previous = AfxSetBackend(&run);
    NoTerminal term;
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

TEST(TemplateRendering, EveryTemplateDrawsCleanlyAndMatchesItsGolden) {
    LwzRegisterResources();
    std::vector<unsigned> ids = AfxDialogTemplateIds();
    ASSERT_FALSE(ids.empty());
    bool update = std::getenv("LWZ_UPDATE_GOLDEN") != nullptr;
    for (unsigned id : ids) {
        SCOPED_TRACE("template " + std::to_string(id));
        std::vector<std::string> problems;
        std::string text = Draw(id, &problems);
        EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems) << "\n" << text;
        if (update) {
            std::ofstream(GoldenPath(id)) << text;
            continue;
        }
        std::ifstream in(GoldenPath(id));
        if (!in) {
            ADD_FAILURE() << "no golden file " << GoldenPath(id) << "; drawing:\n" << text;
            continue;
        }
        std::stringstream golden;
        golden << in.rdbuf();
        EXPECT_EQ(text, golden.str());
    }
}

} // namespace
} // namespace port::ui::tty
