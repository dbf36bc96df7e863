// Dialog templates as data: what a resource compiler would have produced.
// The window model builds a dialog's controls from its template; a backend
// lays them out from the rectangles (dialog units).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

// Control kinds a template can hold.
enum class CtlKind {
    Static,      // static text
    Picture,     // bitmap picture (DlgItemTemplate::bitmap)
    GroupBox,
    Edit,
    PushButton,
    RadioButton, // automatic radio button
    CheckBox,    // automatic check box
    ListBox,
    ComboBox,
    Grid,        // the team grid
};

// Window and control styles the templates use (values as the platform's).
enum : unsigned {
    WS_GROUP = 0x00020000u,
    WS_TABSTOP = 0x00010000u,
    WS_DISABLED = 0x08000000u,
    WS_VISIBLE = 0x10000000u,
    WS_VSCROLL = 0x00200000u,
    WS_HSCROLL = 0x00100000u,
    WS_BORDER = 0x00800000u,
    ES_MULTILINE = 0x0004u,
    ES_READONLY = 0x0800u,
    ES_AUTOHSCROLL = 0x0080u,
    ES_AUTOVSCROLL = 0x0040u,
    ES_WANTRETURN = 0x1000u,
    BS_DEFPUSHBUTTON = 0x0001u,
    LBS_SORT = 0x0002u,
    LBS_NOTIFY = 0x0001u,
    LBS_MULTIPLESEL = 0x0008u,
    LBS_EXTENDEDSEL = 0x0800u,
    CBS_DROPDOWN = 0x0002u,
    CBS_DROPDOWNLIST = 0x0003u,
    SS_SUNKEN = 0x1000u,
    SS_CENTER = 0x0001u,
    SS_RIGHT = 0x0002u,
};

// One control. `id` is -1 for controls without an id (IDC_STATIC).
struct DlgItemTemplate {
    int id = -1;
    CtlKind kind = CtlKind::Static;
    unsigned style = 0;
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    unsigned bitmap = 0;              // bitmap resource id for Picture
};

// One dialog template. Controls are in tab order.
struct DlgTemplate {
    unsigned id = 0;
    std::string caption;
    int cx = 0, cy = 0; // dialog units
    std::string fontName = "MS Sans Serif";
    int fontSize = 8;
    std::vector<DlgItemTemplate> items;
};

// Registry of templates, string-table entries and bitmaps. The wizard
// registers its resources once (explicitly, before first use); registering
// an id again replaces the earlier entry.
void AfxRegisterDialogTemplate(const DlgTemplate& t);
const DlgTemplate* AfxFindDialogTemplate(unsigned id);
std::vector<unsigned> AfxDialogTemplateIds();

void AfxRegisterString(unsigned id, const std::string& text);
// Null when the id has no entry.
const std::string* AfxFindString(unsigned id);

// A bitmap: width x height pixels, rows top down, 0xRRGGBB each.
struct BitmapResource {
    unsigned id = 0;
    int width = 0, height = 0;
    std::vector<unsigned> pixels;
};
void AfxRegisterBitmap(const BitmapResource& b);
const BitmapResource* AfxFindBitmap(unsigned id);
