// The wizard's dialog templates.
//
// Pages share one layout: the page's picture down the left side, texts and
// fields in a column to the right of it. Rectangles are in dialog units and
// sized so that every text fits at an average character width of 4 units and
// a line height of 8 units (one terminal cell).
#include "lwizard/res/res_internal.h"
#include "port/ui/dlgtemplate.h"

#include <string>
#include <utility>

namespace {

constexpr unsigned kVis = WS_VISIBLE;
// Every control that uses this style is a one-line field that scrolls sideways when the text is
// longer than the field.
constexpr unsigned kEdit = kVis | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr unsigned kButton = kVis | WS_TABSTOP;
// Only the wizard pages are child windows; the progress window and the library chooser set popup
// styles of their own.
constexpr unsigned kPageStyle = WS_CHILD | WS_CAPTION;

// Column of a page's texts and fields, right of the picture.
constexpr int kMargin = 8;
constexpr int kPictureW = 80;
constexpr int kColumnX = kMargin + kPictureW + kMargin; // 96
constexpr int kBrowseW = 24;                            // "..." push button
// One text line of 8 units plus 4 for the frame. Fields, their "..." buttons, radio buttons and
// check boxes share it.
constexpr int kFieldH = 12;

// The common builder behind the helpers below. It leaves the bitmap at the template's default, so
// Picture sets that field itself.
DlgItemTemplate Item(int id, CtlKind kind, unsigned style, std::string text, int x, int y, int cx,
                     int cy) {
    DlgItemTemplate t;
    t.id = id;
    t.kind = kind;
    t.style = style;
    t.text = std::move(text);
    t.x = x;
    t.y = y;
    t.cx = cx;
    t.cy = cy;
    return t;
}

// The caller gives the number of lines, not a height: 3 lines make 24 units. The count must cover
// the text once wrapped to `cx`, at cx / 4 characters a line. Id -1 is for texts that no code
// looks up; a text that is replaced or hidden at run time needs an id of its own.
DlgItemTemplate Text(std::string text, int x, int y, int cx, int lines, int id = -1) {
    return Item(id, CtlKind::Static, kVis, std::move(text), x, y, cx, 8 * lines);
}

// The picture fills the page height less a margin above and below. A page 166 units high gives 150
// units, which at 1.5 pixels a unit is the 225 pixel height of bitmap 7174. A change of page
// height therefore also changes how well the bitmap fits.
DlgItemTemplate Picture(unsigned bitmap, bool sunken, int pageHeight) {
    DlgItemTemplate t = Item(-1, CtlKind::Picture, kVis | (sunken ? SS_SUNKEN : 0u), "", kMargin,
                             kMargin, kPictureW, pageHeight - 2 * kMargin);
    t.bitmap = bitmap;
    return t;
}

DlgItemTemplate Edit(int id, int x, int y, int cx) {
    return Item(id, CtlKind::Edit, kEdit, "", x, y, cx, kFieldH);
}

// The default height suits buttons that stand alone; AddPathField passes the field height instead
// so that button and field line up.
DlgItemTemplate Button(int id, std::string text, int x, int y, int cx, int cy = 14) {
    return Item(id, CtlKind::PushButton, kButton, std::move(text), x, y, cx, cy);
}

// Exactly the first button of a set passes `first`. WS_GROUP there starts a new group and ends the
// previous one, and the single tab stop lets Tab enter the set once while the arrow keys move
// inside it.
DlgItemTemplate Radio(int id, std::string text, bool first, int x, int y, int cx) {
    return Item(id, CtlKind::RadioButton, kVis | (first ? WS_GROUP | WS_TABSTOP : 0u),
                std::move(text), x, y, cx, kFieldH);
}

// A directory (or file) field with its "..." button at the right end of
// the column.
void AddPathField(DlgTemplate& t, int editId, int buttonId, int y, int columnW) {
    // In a column 204 wide the field gets 204 - 4 - 24 = 176 units. The button then starts at 96 +
    // 176 + 4 = 276 and ends at 300, the right edge of the column.
    int editW = columnW - 4 - kBrowseW;
    // The field goes in before its button because the order of the items is the tab order.
    t.items.push_back(Edit(editId, kColumnX, y, editW));
    t.items.push_back(Button(buttonId, "...", kColumnX + editW + 4, y, kBrowseW, kFieldH));
}

// Sets what all wizard pages share; the caller then appends the controls in tab order, whatever
// their position on the page.
DlgTemplate Page(unsigned id, const char* caption, int cx, int cy) {
    DlgTemplate t;
    t.id = id;
    t.caption = caption;
    t.cx = cx;
    t.cy = cy;
    t.style = kPageStyle;
    return t;
}

// Width of the text column of a page of width `cx`, a whole number of cells.
int ColumnWidth(int cx) {
    // Integer division drops the part of a cell: a page 311 wide leaves 207 units, which become
    // 204, or 51 characters. A page 312 wide gives the full 208.
    return (cx - kColumnX - kMargin) / 4 * 4;
}

// Project name and location (non-DM wizard).
DlgTemplate NewProjPage() {
    // The ids 60300, 60301 and 60305 for name, location and browse button come back on pages 7181
    // and 7182. Ids have to be unique only within one template.
    DlgTemplate t = Page(7168, "New Project Wizard - Project Name and Location", 311, 166);
    int w = ColumnWidth(t.cx);
    t.items.push_back(Picture(7174, true, t.cy));
    t.items.push_back(Text("This Wizard steps you through the process of creating a new project.",
                           kColumnX, 8, w, 2));
    t.items.push_back(Text("Enter the name and location for your project.", kColumnX, 32, w, 1));
    // The label comes directly before its field because a static's mnemonic moves the focus to the
    // next control that can take it.
    t.items.push_back(Text("&Project name:", kColumnX, 56, w, 1));
    t.items.push_back(Edit(60300, kColumnX, 66, w));
    t.items.push_back(Text("&Location:", kColumnX, 88, w, 1));
    AddPathField(t, 60301, 60305, 98, w);
    return t;
}

// The note with id 60310 lies directly above the summary box with nothing else between them, so
// the box can take over its place when the note is not shown.
DlgTemplate SummaryPage() {
    DlgTemplate t = Page(7169, "New Project Wizard - Summary", 311, 172);
    int w = ColumnWidth(t.cx);
    t.items.push_back(Picture(7172, true, t.cy));
    t.items.push_back(Text("Press the Finish button to create your project or use the Previous "
                           "button to go back and change some options.",
                           kColumnX, 8, w, 3));
    t.items.push_back(Text("Once the project has been created, team members can create local "
                           "work area for this project using the Project team member option in "
                           "the Wizard.",
                           kColumnX, 40, w, 3, 60310));
    // Spelled out instead of using kEdit, whose ES_AUTOHSCROLL would stop the lines from wrapping.
    // The box reaches down to the bottom margin: 172 - 72 - 8 = 92 units high.
    t.items.push_back(Item(2010, CtlKind::Edit,
                           kVis | ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
                           "", kColumnX, 72, w, t.cy - 72 - kMargin));
    return t;
}

DlgTemplate ConvertExistingPage() {
    DlgTemplate t =
        Page(7177, "New Project Wizard - Convert Existing Project to a DM Project", 312, 159);
    int w = ColumnWidth(t.cx);
    t.items.push_back(Picture(7173, true, t.cy));
    t.items.push_back(Text("Enter the path to an existing reference area you want to manage. Also "
                           "provide a name for the project that will be created.",
                           kColumnX, 8, w, 3));
    // Tab order runs through the area path before the name, but the name
    // is shown first.
    t.items.push_back(Text("Existing &Reference area path:", kColumnX, 80, w, 1));
    // Path label and field take y 80 to 102, below the name at 48 to 70, though they come first in
    // the list. Moving items here to match the screen would change the tab order.
    AddPathField(t, 60317, 60305, 90, w);
    t.items.push_back(Edit(2030, kColumnX, 58, w));
    t.items.push_back(Text("&New project name:", kColumnX, 48, w, 1));
    return t;
}

// Two separate radio groups: 60313 and 60314 choose the role, 60315 and 60316 the kind of
// administrator project.
DlgTemplate CreateOptionsPage() {
    DlgTemplate t = Page(7178, "New Project Wizard - Create Options", 312, 159);
    int w = ColumnWidth(t.cx);
    t.items.push_back(Picture(7173, true, t.cy));
    t.items.push_back(Text("The Project team member option helps you create a local work area. "
                           "Use it to join an existing DM project.",
                           kColumnX, 8, w, 3));
    t.items.push_back(Text("The Administrator option helps you setup your DM project and "
                           "Reference Library. You can start a new project from scratch or "
                           "convert an existing non-DM project.",
                           kColumnX, 40, w, 4));
    t.items.push_back(Radio(60313, "Project &team member", true, kColumnX, 80, w));
    t.items.push_back(Radio(60314, "&Administrator/project lead", false, kColumnX, 96, w));
    // The second group is indented by 12 units and made 12 narrower, so its right edge stays at
    // the column's: 108 + 196 = 304.
    const int indent = kColumnX + 12;
    // Being first in its set gives this button WS_GROUP; without it all four buttons would form
    // one group and choosing one here would clear the role above.
    t.items.push_back(Radio(60315, "&New", true, indent, 112, w - 12));
    t.items.push_back(
        Radio(60316, "&Start managing existing reference area", false, indent, 128, w - 12));
    return t;
}

DlgTemplate CreateLocalWorkAreaPage() {
    DlgTemplate t = Page(7179, "New Project Wizard - Create Work Area", 312, 159);
    int w = ColumnWidth(t.cx);
    t.items.push_back(Picture(7173, true, t.cy));
    t.items.push_back(
        Text("Would you also like to create a local work area for yourself ?", kColumnX, 8, w, 2));
    t.items.push_back(Item(60323, CtlKind::CheckBox, kVis | WS_GROUP | WS_TABSTOP,
                           "&Create local work area", kColumnX, 32, w, kFieldH));
    t.items.push_back(Text("&Local work area location:", kColumnX, 56, w, 1));
    // The field has id 60322, not the 60301 that the project location uses on other pages.
    AddPathField(t, 60322, 60305, 66, w);
    return t;
}

DlgTemplate DmNewProjPage() {
    DlgTemplate t = Page(7181, "New Project Wizard - Project Name and Location", 312, 159);
    int w = ColumnWidth(t.cx);
    t.items.push_back(Picture(7173, true, t.cy));
    t.items.push_back(Text("Enter the project name and the location for the Reference Library. ",
                           kColumnX, 8, w, 2));
    t.items.push_back(Text("&Project name:", kColumnX, 32, w, 1));
    t.items.push_back(Edit(60300, kColumnX, 42, w));
    t.items.push_back(Text("&Reference Library location:", kColumnX, 104, w, 1));
    // Leaves y 64 to 96 free for the explanation, between the name field that ends at 54 and the
    // location label at 104.
    AddPathField(t, 60301, 60305, 114, w);
    // Shown between the name and the location, last in tab order.
    t.items.push_back(Text("Enter path to an integration area, where your reference libraries "
                           "will be located. This area is generally a golden area, where tested "
                           "libraries are kept, for use  by designers.",
                           kColumnX, 64, w, 4));
    return t;
}

// Same size, picture and control ids as page 7168, but without the sentence that introduces the
// wizard. Everything below it therefore sits 24 units higher; the name field, for example, moves
// from 66 to 42.
DlgTemplate DmNonDmNewProjPage() {
    DlgTemplate t = Page(7182, "New Project Wizard - Project Name and Location", 311, 166);
    int w = ColumnWidth(t.cx);
    t.items.push_back(Picture(7174, true, t.cy));
    t.items.push_back(Text("Enter the name and location for your project.", kColumnX, 8, w, 1));
    t.items.push_back(Text("&Project name:", kColumnX, 32, w, 1));
    t.items.push_back(Edit(60300, kColumnX, 42, w));
    t.items.push_back(Text("&Location:", kColumnX, 64, w, 1));
    AddPathField(t, 60301, 60305, 74, w);
    return t;
}

// The two buttons form one group, so DM and non-DM exclude each other. At 220 units a line holds
// 55 characters, so both texts need their two lines.
DlgTemplate ProjTypePage() {
    DlgTemplate t = Page(7183, "New Project Wizard - Project Type", 327, 170);
    int w = ColumnWidth(t.cx);
    t.items.push_back(Picture(7173, true, t.cy));
    t.items.push_back(Text("This Wizard steps you through the process of creating a new project.",
                           kColumnX, 8, w, 2));
    t.items.push_back(Text("Specify whether this is a data managed (DM) or a non-DM project.",
                           kColumnX, 32, w, 2));
    t.items.push_back(Radio(60311, "&DM", true, kColumnX, 56, w));
    t.items.push_back(Radio(60312, "&Non-DM", false, kColumnX, 72, w));
    return t;
}

// The team page keeps the classic placement of its controls; it has no
// picture.
DlgTemplate UsersPage() {
    DlgTemplate t = Page(7184, "New Project Wizard - Project Team", 332, 161);
    t.items.push_back(Text("Enter the names and email addresses of the team members that will "
                           "have access to this project.",
                           14, 4, 301, 2));
    // Wide enough for its 21 characters.
    t.items.push_back(Text("Project team members:", 15, 25, 88, 1));
    // The grid ends at y 137 and the Import button starts at 142. Tests pin both rectangles, so a
    // move here needs a matching change there.
    t.items.push_back(Item(60320, CtlKind::Grid,
                           kVis | WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP, "", 14, 35, 286,
                           102));
    t.items.push_back(Button(60321, "&Import...", 249, 142, 50, 14));
    return t;
}

DlgTemplate JoinPage() {
    DlgTemplate t =
        Page(7185, "New Project Wizard - Project Name and Local Work Area Location", 312, 159);
    int w = ColumnWidth(t.cx);
    t.items.push_back(Picture(7173, true, t.cy));
    t.items.push_back(Text("Select the project you are joining and enter the location for your "
                           "local work area. The local work area will be used for checking out "
                           "files and making edits.",
                           kColumnX, 8, w, 4));
    t.items.push_back(Text("&Path to Reference Library project file:", kColumnX, 48, w, 1));
    // This page has two path fields, so the project file's browse button needs an id of its own,
    // 60306, beside the directory's 60305.
    AddPathField(t, 2018, 60306, 58, w);
    t.items.push_back(Text("&Local work area location:", kColumnX, 80, w, 1));
    AddPathField(t, 60301, 60305, 90, w);
    return t;
}

// The id must equal CPwizProgress::IDD, and control 2020 is the static that shows its m_strText.
DlgTemplate ProgressWindow() {
    DlgTemplate t;
    t.id = 7186;
    t.caption = "New Project Creation Progress...";
    t.cx = 452;
    t.cy = 26;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME; // no system menu: no close box
    // The static covers the whole window, and its styles centre the text both ways. The text given
    // here is only a placeholder until the first progress text arrives.
    t.items.push_back(
        Item(2020, CtlKind::Static, kVis | SS_CENTER | SS_CENTERIMAGE, "Static", 0, 0, t.cx, t.cy));
    return t;
}

// The list comes first in tab order and the picture last, unlike on the other pages with a
// picture.
DlgTemplate LibsPage() {
    DlgTemplate t = Page(7188, "New Project Wizard - Libraries", 292, 181);
    int w = ColumnWidth(t.cx); // 188
    const int buttonW = 56;
    // List, gap and buttons share the column: 188 - 4 - 56 = 128 for the list. The buttons start
    // at 96 + 128 + 4 = 228 and end at 284, the right margin.
    const int listW = w - 4 - buttonW;
    const int buttonX = kColumnX + listW + 4;
    // There is no LBS_SORT, so the list keeps the order in which libraries are added. The
    // chooser's list below does sort.
    t.items.push_back(
        Item(2022, CtlKind::ListBox,
             kVis | LBS_NOTIFY | LBS_EXTENDEDSEL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, "",
             kColumnX, 60, listW, 80));
    // Read-only but still a tab stop with sideways scrolling, so a path longer than the field can
    // be read to its end.
    t.items.push_back(Item(2023, CtlKind::Edit,
                           kVis | ES_READONLY | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, "",
                           kColumnX, 160, w, kFieldH));
    t.items.push_back(Button(2024, "&Add...", buttonX, 60, buttonW));
    t.items.push_back(Button(2025, "&Import...", buttonX, 78, buttonW));
    t.items.push_back(Button(2026, "&Remove", buttonX, 96, buttonW));
    t.items.push_back(Text("Physical path to library:", kColumnX, 148, w, 1));
    // Replaced when the page opens by the reference or the managed variant;
    // six lines hold the longest of the three.
    t.items.push_back(Text("These are the default set of reference libraries. Add new libraries "
                           "to this list using the Add button, import libraries from a tvx.lib "
                           "file using the Import button, and remove libraries from the list "
                           "using the Remove button.",
                           kColumnX, 8, w, 6, 2031));
    t.items.push_back(Picture(7173, false, t.cy));
    return t;
}

// A popup with a system menu, so unlike the progress window it has a close box.
DlgTemplate LibsChooser() {
    DlgTemplate t;
    t.id = 7189;
    t.caption = "Choose libraries";
    t.cx = 186;
    t.cy = 166;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    const int w = t.cx - 2 * kMargin; // 170
    t.items.push_back(
        Item(2027, CtlKind::ListBox,
             kVis | LBS_NOTIFY | LBS_SORT | LBS_EXTENDEDSEL | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
             "", kMargin, 36, w, 100));
    // Ids 1 and 2 are the standard IDOK and IDCANCEL, which dialogs tie to Enter and Escape.
    // Placed from the right edge: Ok at 186 - 8 - 104 - 4 = 70, Cancel at 126, with a gap of 4
    // between them.
    t.items.push_back(Button(1, "&Ok", t.cx - kMargin - 2 * 52 - 4, 144, 52));
    t.items.push_back(Button(2, "&Cancel", t.cx - kMargin - 52, 144, 52));
    // Has an id because the text is replaced when the dialog chooses managed libraries; its 24
    // units must hold either wording.
    t.items.push_back(Text("Select libraries which you would like to add to the list of "
                           "reference libraries, and click Ok",
                           kMargin, 8, w, 3, 2032));
    return t;
}

} // namespace

// A new template has to be added to this list to be found at all, and to the expected ids in the
// resource tests, which also compare the total number.
void LwzRegisterDialogTemplates() {
    for (const DlgTemplate& t :
         {NewProjPage(), SummaryPage(), ConvertExistingPage(), CreateOptionsPage(),
          CreateLocalWorkAreaPage(), DmNewProjPage(), DmNonDmNewProjPage(), ProjTypePage(),
          UsersPage(), JoinPage(), ProgressWindow(), LibsPage(), LibsChooser()})
        AfxRegisterDialogTemplate(t);
}
