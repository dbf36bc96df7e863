/*
 * Checks the registered resources through the lookup functions of the window model, the way the
 * program sees them. The helpers at the top work out how much room a text needs in terminal cells
 * and whether rectangles touch, and the layout test applies them to each control of each template.
 * The later tests pin what the layout rules cannot tell: captions, sizes, tab order on selected
 * pages, style bits and string texts. The fixture registers the resources before each test, so no
 * test depends on another.
 */
#include "lwizard/res/resources.h"
#include "port/ui/dlgtemplate.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One terminal cell is 4 x 8 dialog units.
constexpr int kCharW = 4;
constexpr int kLineH = 8;

// The text as shown: a single '&' marks the mnemonic and is not drawn,
// "&&" draws one '&'.
std::string Shown(const std::string& t) {
    // Mnemonic marks must not count towards the width: "&Import..." has ten characters but takes
    // nine cells, and "R&&D" takes three.
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '&') {
            // The increment steps over the second '&' so that it is not read as the start of
            // another mnemonic. A lone '&' at the end is dropped.
            if (i + 1 < t.size() && t[i + 1] == '&')
                out += t[++i];
            continue;
        }
        out += t[i];
    }
    return out;
}

// Lines that `text` needs when wrapped at word boundaries into `width`
// dialog units; -1 when a single word is wider than that.
int WrappedLines(const std::string& text, int width) {
    // Only whole cells count: 170 units hold 42 characters.
    const size_t perLine = width / kCharW;
    // Extraction splits at any white space, so double or trailing blanks in a text take no room.
    // An empty text yields 0 lines.
    std::istringstream words(Shown(text));
    std::string w;
    int lines = 0;
    size_t used = 0;
    while (words >> w) {
        if (w.size() > perLine)
            return -1;
        // The 1 is the blank before the word. With 10 cells, "Press the Finish" puts "Press the"
        // on line one (5 + 1 + 3 = 9); "Finish" would need 16, so it opens line two.
        if (lines == 0 || used + 1 + w.size() > perLine) {
            ++lines;
            used = w.size();
        } else {
            used += 1 + w.size();
        }
    }
    return lines;
}

// The comparisons are strict, so controls that merely share an edge do not overlap: one at x 0
// with width 10 and one at x 10 pass.
bool Overlap(const DlgItemTemplate& a, const DlgItemTemplate& b) {
    return a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
}

// Shared edges count as inside here, so a control may reach right up to the border of its box.
bool Contains(const DlgItemTemplate& outer, const DlgItemTemplate& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.cx <= outer.x + outer.cx &&
           inner.y + inner.cy <= outer.y + outer.cy;
}

// Names the control by id, text and rectangle, because many statics share the id -1 and could not
// be told apart in a failure message.
std::string Describe(const DlgItemTemplate& c) {
    std::ostringstream s;
    s << "control " << c.id << " \"" << c.text << "\" at " << c.x << "," << c.y << " " << c.cx
      << "x" << c.cy;
    return s.str();
}

// The layout rule for one text in one control.
void ExpectTextFits(const DlgItemTemplate& c, const std::string& text) {
    // Used for the one-line controls only; statics wrap and are measured by WrappedLines.
    const int len = static_cast<int>(Shown(text).size());
    switch (c.kind) {
    case CtlKind::Static: {
        // Both checks are needed: for a word that is too wide the count is -1, and -8 units would
        // pass the height check.
        int lines = WrappedLines(text, c.cx);
        EXPECT_GE(lines, 0) << Describe(c) << ": a word is wider than the control";
        EXPECT_LE(lines * kLineH, c.cy) << Describe(c) << ": needs " << lines << " lines";
        break;
    }
    case CtlKind::Edit:
        // This break leaves the switch: a multi-line edit wraps and scrolls, so its size does not
        // limit its text.
        if (c.style & ES_MULTILINE)
            break;
        [[fallthrough]];
    case CtlKind::PushButton:
    case CtlKind::RadioButton:
    case CtlKind::CheckBox:
        // Four units a character plus 12 for frame and padding. The "..." button just meets this:
        // 3 * 4 + 12 = 24.
        EXPECT_GE(c.cx, kCharW * len + 12) << Describe(c);
        EXPECT_GE(c.cy, 10) << Describe(c);
        EXPECT_LE(c.cy, 14) << Describe(c);
        break;
    // List boxes, grids and pictures have no text of their own to fit.
    default:
        break;
    }
}

// Texts that the pages put into a static at run time in place of the
// template's text.
const std::map<std::pair<unsigned, int>, std::vector<std::string>> kRuntimeTexts = {
    {{7188, 2031},
     {"These are the default set of reference libraries. Add new libraries using the Add button, "
      "Import libraries from a tvx.lib file using the Import button, and remove libraries from "
      "the list using the Remove button.",
      "These are the current set of managed libraries. Add new libraries using the Add button, "
      "Import libraries from a tvx.lib file using the Import button, and remove libraries from "
      "the list using the Remove button."}},
    {{7189, 2032},
     {"Select libraries which you would like to add to the list of managed libraries, and click "
      "Ok"}},
    {{7186, 2020}, {"Creating project directory.", "Creating tvx.lib.", "Creating project file."}},
};

class ResourcesTest : public ::testing::Test {
protected:
    // Registering an id again replaces its entry, so repeating this for each test adds no
    // duplicates.
    void SetUp() override { LwzRegisterResources(); }
};

TEST_F(ResourcesTest, EveryTemplateIsLaidOutSoThatItsTextsFit) {
    // Kept by hand: a template added to the wizard must be entered here as well, or the count at
    // the end of the test fails.
    const std::vector<unsigned> expected = {7168, 7169, 7177, 7178, 7179, 7181, 7182,
                                            7183, 7184, 7185, 7186, 7188, 7189};
    for (unsigned id : expected) {
        const DlgTemplate* t = AfxFindDialogTemplate(id);
        // An ASSERT, because the pointer is used right below; it ends the whole test, not just
        // this round.
        ASSERT_NE(t, nullptr) << "template " << id;
        SCOPED_TRACE("template " + std::to_string(id));
        EXPECT_FALSE(t->caption.empty());
        EXPECT_EQ(t->fontName, "MS Sans Serif");
        EXPECT_EQ(t->fontSize, 8);

        std::set<int> ids;
        for (size_t i = 0; i < t->items.size(); ++i) {
            const DlgItemTemplate& c = t->items[i];
            // Id -1 marks controls that no code looks up and may repeat. Any other id must be
            // unique in its template, or a lookup by id would be ambiguous.
            if (c.id != -1) {
                EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id " << c.id;
            }
            EXPECT_TRUE(c.x >= 0 && c.y >= 0 && c.x + c.cx <= t->cx && c.y + c.cy <= t->cy)
                << Describe(c) << " lies outside " << t->cx << "x" << t->cy;
            EXPECT_GT(c.cx, 0);
            EXPECT_GT(c.cy, 0);
            ExpectTextFits(c, c.text);
            // A static that is given other texts at run time must hold each of them in the same
            // rectangle, so a longer wording there can call for a larger control in the template.
            auto rt = kRuntimeTexts.find({id, c.id});
            if (rt != kRuntimeTexts.end())
                for (const std::string& text : rt->second)
                    ExpectTextFits(c, text);
            if (c.kind == CtlKind::Picture) {
                // Ties the templates to the bitmap set: a picture whose bitmap is not registered
                // fails here.
                const BitmapResource* b = AfxFindBitmap(c.bitmap);
                ASSERT_NE(b, nullptr) << Describe(c) << ": bitmap " << c.bitmap;
                EXPECT_EQ(b->pixels.size(), static_cast<size_t>(b->width) * b->height);
            }
            // Starting at i + 1 compares each pair once and never a control with itself.
            for (size_t j = i + 1; j < t->items.size(); ++j) {
                const DlgItemTemplate& d = t->items[j];
                // A group box is meant to enclose other controls, so overlap is allowed when one
                // of the two is a group box that fully contains the other.
                bool grouped = (c.kind == CtlKind::GroupBox && Contains(c, d)) ||
                               (d.kind == CtlKind::GroupBox && Contains(d, c));
                EXPECT_FALSE(Overlap(c, d) && !grouped)
                    << Describe(c) << " overlaps " << Describe(d);
            }
        }
    }
    // All expected ids were found above, so an equal count means that nothing else is registered.
    EXPECT_EQ(AfxDialogTemplateIds().size(), expected.size());
}

// Without the DM note the summary box grows upwards into the note's place;
// it must not run into anything else there.
TEST_F(ResourcesTest, SummaryBoxCanTakeThePlaceOfTheDmNote) {
    const DlgTemplate* t = AfxFindDialogTemplate(7169);
    ASSERT_NE(t, nullptr);
    const DlgItemTemplate *note = nullptr, *summary = nullptr;
    for (const DlgItemTemplate& c : t->items) {
        if (c.id == 60310)
            note = &c;
        if (c.id == 2010)
            summary = &c;
    }
    ASSERT_TRUE(note && summary);
    // The growth below is the distance between the two, which makes sense only with the note on
    // top.
    ASSERT_LT(note->y, summary->y);
    DlgItemTemplate grown = *summary;
    // The height must change before y does, since it uses the old position: 92 + (72 - 40) = 124.
    // With the new y of 40 the bottom edge stays at 164.
    grown.cy += grown.y - note->y;
    grown.y = note->y;
    for (const DlgItemTemplate& c : t->items) {
        // Compared by address, because the labels share one id. The note is left out since it is
        // hidden in this case, and the box itself since `grown` is a copy of it.
        if (&c != note && &c != summary) {
            EXPECT_FALSE(Overlap(grown, c)) << Describe(c);
        }
    }
}

// Pins the exact values, which the layout test leaves open: it accepts any size that its controls
// fit into.
TEST_F(ResourcesTest, CaptionsAndSizes) {
    const struct {
        unsigned id;
        const char* caption;
        int cx, cy;
    } cases[] = {
        {7168, "New Project Wizard - Project Name and Location", 311, 166},
        {7169, "New Project Wizard - Summary", 311, 172},
        {7177, "New Project Wizard - Convert Existing Project to a DM Project", 312, 159},
        {7178, "New Project Wizard - Create Options", 312, 159},
        {7179, "New Project Wizard - Create Work Area", 312, 159},
        {7181, "New Project Wizard - Project Name and Location", 312, 159},
        {7182, "New Project Wizard - Project Name and Location", 311, 166},
        {7183, "New Project Wizard - Project Type", 327, 170},
        {7184, "New Project Wizard - Project Team", 332, 161},
        {7185, "New Project Wizard - Project Name and Local Work Area Location", 312, 159},
        {7186, "New Project Creation Progress...", 452, 26},
        {7188, "New Project Wizard - Libraries", 292, 181},
        {7189, "Choose libraries", 186, 166},
    };
    for (const auto& c : cases) {
        const DlgTemplate* t = AfxFindDialogTemplate(c.id);
        ASSERT_NE(t, nullptr) << c.id;
        EXPECT_EQ(t->caption, c.caption) << c.id;
        EXPECT_EQ(t->cx, c.cx) << c.id;
        EXPECT_EQ(t->cy, c.cy) << c.id;
    }
    // The progress window has a caption but no close box.
    const DlgTemplate* progress = AfxFindDialogTemplate(7186);
    EXPECT_TRUE(progress->style & WS_CAPTION);
    EXPECT_TRUE(progress->style & DS_MODALFRAME);
    // WS_SYSMENU is what brings the close box, so the user cannot close the window while the
    // Finish sequence runs.
    EXPECT_FALSE(progress->style & WS_SYSMENU);
}

// Controls in tab order: id, kind, text, and the group and tab-stop flags.
struct Ctl {
    int id;
    CtlKind kind;
    const char* text;
    unsigned flags; // WS_GROUP | WS_TABSTOP as set
    // Defaults to 0, so only the rows for pictures need to name a bitmap.
    unsigned bitmap = 0;
};

// Compares the whole list in order, because item order is tab order. A failed ASSERT leaves only
// this function, so the caller still checks its remaining templates.
void ExpectControls(unsigned templateId, const std::vector<Ctl>& want) {
    SCOPED_TRACE("template " + std::to_string(templateId));
    const DlgTemplate* t = AfxFindDialogTemplate(templateId);
    ASSERT_NE(t, nullptr);
    // Must stop on a difference, since the loop indexes both lists by the same i.
    ASSERT_EQ(t->items.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const DlgItemTemplate& c = t->items[i];
        SCOPED_TRACE("control #" + std::to_string(i));
        EXPECT_EQ(c.id, want[i].id);
        EXPECT_EQ(c.kind, want[i].kind);
        EXPECT_EQ(c.text, want[i].text);
        // Masks out all other style bits; those that matter are checked in
        // ControlStylesThatBehaviourDependsOn.
        EXPECT_EQ(c.style & (WS_GROUP | WS_TABSTOP), want[i].flags);
        EXPECT_EQ(c.bitmap, want[i].bitmap);
    }
}

constexpr unsigned G = WS_GROUP, T = WS_TABSTOP;

// Covers the pages whose order is easiest to upset: 7178 with two radio groups, 7177 whose name
// field is shown first but reached last, and 7188 where the list leads and the picture ends the
// order.
TEST_F(ResourcesTest, PageControlsInTabOrder) {
    ExpectControls(7168,
                   {{-1, CtlKind::Picture, "", 0, 7174},
                    {-1, CtlKind::Static,
                     "This Wizard steps you through the process of creating a new project.", 0},
                    {-1, CtlKind::Static, "Enter the name and location for your project.", 0},
                    {-1, CtlKind::Static, "&Project name:", 0},
                    {60300, CtlKind::Edit, "", T},
                    {-1, CtlKind::Static, "&Location:", 0},
                    {60301, CtlKind::Edit, "", T},
                    {60305, CtlKind::PushButton, "...", T}});
    ExpectControls(
        7178,
        {{-1, CtlKind::Picture, "", 0, 7173},
         {-1, CtlKind::Static,
          "The Project team member option helps you create a local work area. Use it to join an "
          "existing DM project.",
          0},
         {-1, CtlKind::Static,
          "The Administrator option helps you setup your DM project and Reference Library. You "
          "can start a new project from scratch or convert an existing non-DM project.",
          0},
         {60313, CtlKind::RadioButton, "Project &team member", G | T},
         {60314, CtlKind::RadioButton, "&Administrator/project lead", 0},
         {60315, CtlKind::RadioButton, "&New", G | T},
         {60316, CtlKind::RadioButton, "&Start managing existing reference area", 0}});
    ExpectControls(7177, {{-1, CtlKind::Picture, "", 0, 7173},
                          {-1, CtlKind::Static,
                           "Enter the path to an existing reference area you want to manage. "
                           "Also provide a name for the project that will be created.",
                           0},
                          {-1, CtlKind::Static, "Existing &Reference area path:", 0},
                          {60317, CtlKind::Edit, "", T},
                          {60305, CtlKind::PushButton, "...", T},
                          {2030, CtlKind::Edit, "", T},
                          {-1, CtlKind::Static, "&New project name:", 0}});
    ExpectControls(7179, {{-1, CtlKind::Picture, "", 0, 7173},
                          {-1, CtlKind::Static,
                           "Would you also like to create a local work area for yourself ?", 0},
                          {60323, CtlKind::CheckBox, "&Create local work area", G | T},
                          {-1, CtlKind::Static, "&Local work area location:", 0},
                          {60322, CtlKind::Edit, "", T},
                          {60305, CtlKind::PushButton, "...", T}});
    ExpectControls(
        7188,
        {{2022, CtlKind::ListBox, "", T},
         {2023, CtlKind::Edit, "", T},
         {2024, CtlKind::PushButton, "&Add...", T},
         {2025, CtlKind::PushButton, "&Import...", T},
         {2026, CtlKind::PushButton, "&Remove", T},
         {-1, CtlKind::Static, "Physical path to library:", 0},
         {2031, CtlKind::Static,
          "These are the default set of reference libraries. Add new libraries to this list "
          "using the Add button, import libraries from a tvx.lib file using the Import button, "
          "and remove libraries from the list using the Remove button.",
          0},
         {-1, CtlKind::Picture, "", 0, 7173}});
}

// Each row lists bits that must be set and bits that must be clear; bits in neither column are not
// checked. Row one demands an unsorted library list, while the chooser's list in row three must
// sort.
TEST_F(ResourcesTest, ControlStylesThatBehaviourDependsOn) {
    auto item = [](unsigned tid, int id) -> const DlgItemTemplate& {
        for (const DlgItemTemplate& c : AfxFindDialogTemplate(tid)->items)
            if (c.id == id)
                return c;
        // The lambda returns a reference, so a failed search needs an object that outlives the
        // call. The failure is recorded and the checks go on with an empty control.
        static DlgItemTemplate none;
        ADD_FAILURE() << "no control " << id << " in " << tid;
        return none;
    };
    const struct {
        unsigned tid;
        int id;
        unsigned set, clear;
    } cases[] = {
        {7188, 2022, LBS_NOTIFY | LBS_EXTENDEDSEL | WS_VSCROLL | WS_BORDER, LBS_SORT},
        {7188, 2023, ES_READONLY | WS_BORDER | ES_AUTOHSCROLL, 0},
        {7189, 2027, LBS_NOTIFY | LBS_SORT | LBS_EXTENDEDSEL | WS_VSCROLL | WS_BORDER, 0},
        {7169, 2010, ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0},
        {7184, 60320, WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP, 0},
        {7185, 2018, WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, ES_READONLY},
        {7186, 2020, SS_CENTER | SS_CENTERIMAGE, 0},
    };
    for (const auto& c : cases) {
        const DlgItemTemplate& ctl = item(c.tid, c.id);
        // Compared with the full mask, as a plain test for non-zero would pass with just one of
        // the bits present.
        EXPECT_EQ(ctl.style & c.set, c.set) << c.tid << "/" << c.id;
        EXPECT_EQ(ctl.style & c.clear, 0u) << c.tid << "/" << c.id;
    }
    // The team page keeps its classic placement.
    const DlgTemplate* users = AfxFindDialogTemplate(7184);
    // Guards the fixed indexes below: two texts come first, then the grid at 2 and the button at
    // 3.
    ASSERT_EQ(users->items.size(), 4u);
    const DlgItemTemplate& grid = users->items[2];
    EXPECT_EQ(grid.kind, CtlKind::Grid);
    // The inner parentheses keep the macro from splitting its arguments at the commas in the
    // braces. Comparing vectors shows all four numbers when one differs.
    EXPECT_EQ((std::vector<int>{grid.x, grid.y, grid.cx, grid.cy}),
              (std::vector<int>{14, 35, 286, 102}));
    const DlgItemTemplate& import = users->items[3];
    EXPECT_EQ(import.id, 60321);
    EXPECT_EQ(import.text, "&Import...");
    EXPECT_EQ((std::vector<int>{import.x, import.y, import.cx, import.cy}),
              (std::vector<int>{249, 142, 50, 14}));
}

// Only the ids listed here are checked; a further string in the table would not make the test
// fail.
TEST_F(ResourcesTest, StringTable) {
    const std::map<unsigned, std::string> want = {
        {60200, "Project Wizard"},
        {60201, "&Create..."},
        {60202, "Open Project"},
        {60205, "Invalid project name, please enter your project name"},
        {60215, "Invalid project path. Please provide the path to an existing project file."},
        {60216, "Work area for this project not provided. Please provide the path to a directory "
                "to be used as a local work area."},
        {60217, "Please select a project to join."},
        {60218, "User information incomplete. Please provide the name (first or last), email and "
                "login information for each user."},
        {60219, "Copying library files:"},
    };
    for (const auto& [id, text] : want) {
        const std::string* s = AfxFindString(id);
        ASSERT_NE(s, nullptr) << id;
        EXPECT_EQ(*s, text) << id;
    }
}

} // namespace
