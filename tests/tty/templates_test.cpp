// Every dialog template of the wizard drawn on a character grid as the
// terminal shows it: pages inside the wizard sheet with its button row,
// other dialogs on their own. Each drawing must be free of layout faults
// and equal its reviewed golden file (golden/<id>.txt). Run with
// LWZ_UPDATE_GOLDEN=1 to rewrite the golden files after a reviewed change.
#include "lwizard/res/resources.h"
#include "port/ui/dlgtemplate.h"
#include "port/ui/tty/render.h"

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

std::string Draw(const DlgTemplate& t, std::vector<std::string>* problems) {
    DialogView view = ViewFromTemplate(t);
    if (t.style & WS_CHILD) // a wizard page
        view = WizardSheetView(view, DefaultWizardButtons(3));
    CharGrid g(WindowCols(view), WindowRows(view));
    *problems = RenderDialog(g, view, 0, 0).problems;
    return g.toText();
}

TEST(TemplateRendering, EveryTemplateDrawsCleanlyAndMatchesItsGolden) {
    LwzRegisterResources();
    std::vector<unsigned> ids = AfxDialogTemplateIds();
    ASSERT_FALSE(ids.empty());
    bool update = std::getenv("LWZ_UPDATE_GOLDEN") != nullptr;
    for (unsigned id : ids) {
        SCOPED_TRACE("template " + std::to_string(id));
        std::vector<std::string> problems;
        std::string text = Draw(*AfxFindDialogTemplate(id), &problems);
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
