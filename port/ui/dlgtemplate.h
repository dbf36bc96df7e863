// Dialog templates as data: what a resource compiler would have produced.
// The window model builds a dialog's controls from its template; a backend
// lays them out from the rectangles (dialog units).
#pragma once

#include "port/portapi.h"

#include "port/resources.h"

#include <initializer_list>
#include <string>
#include <vector>

// Control kinds a template can hold.
enum class CtlKind {
    Static,  // static text
    Picture, // bitmap picture (DlgItemTemplate::bitmap)
    GroupBox,
    Edit,
    PushButton,
    RadioButton, // automatic radio button
    CheckBox,    // automatic check box
    ListBox,
    ComboBox,
    Grid, // the team grid
};

// Window and control styles the templates use (values as the platform's).
inline constexpr unsigned WS_GROUP = 0x00020000u;
inline constexpr unsigned WS_TABSTOP = 0x00010000u;
inline constexpr unsigned WS_DISABLED = 0x08000000u;
inline constexpr unsigned WS_VISIBLE = 0x10000000u;
inline constexpr unsigned WS_VSCROLL = 0x00200000u;
inline constexpr unsigned WS_HSCROLL = 0x00100000u;
inline constexpr unsigned WS_BORDER = 0x00800000u;
inline constexpr unsigned ES_MULTILINE = 0x0004u;
inline constexpr unsigned ES_READONLY = 0x0800u;
inline constexpr unsigned ES_AUTOHSCROLL = 0x0080u;
inline constexpr unsigned ES_AUTOVSCROLL = 0x0040u;
inline constexpr unsigned ES_WANTRETURN = 0x1000u;
inline constexpr unsigned BS_DEFPUSHBUTTON = 0x0001u;
inline constexpr unsigned LBS_SORT = 0x0002u;
inline constexpr unsigned LBS_NOTIFY = 0x0001u;
inline constexpr unsigned LBS_MULTIPLESEL = 0x0008u;
inline constexpr unsigned LBS_EXTENDEDSEL = 0x0800u;
inline constexpr unsigned CBS_DROPDOWN = 0x0002u;
inline constexpr unsigned CBS_DROPDOWNLIST = 0x0003u;
inline constexpr unsigned SS_SUNKEN = 0x1000u;
inline constexpr unsigned SS_CENTER = 0x0001u;
inline constexpr unsigned SS_RIGHT = 0x0002u;
inline constexpr unsigned SS_CENTERIMAGE = 0x0200u; // static text centred vertically too
// Styles of the dialog window itself (DlgTemplate::style). All styles are
// plain unsigned constants, so that combining them stays warning free.
inline constexpr unsigned WS_POPUP = 0x80000000u;
inline constexpr unsigned WS_CHILD = 0x40000000u;
inline constexpr unsigned WS_CAPTION = 0x00C00000u;
inline constexpr unsigned WS_SYSMENU = 0x00080000u; // system menu and close box
inline constexpr unsigned DS_MODALFRAME = 0x0080u;

// Kinds the user works with (focus, keys, clicks); the others only show.
inline bool IsInteractiveKind(CtlKind k) {
    switch (k) {
    case CtlKind::Edit:
    case CtlKind::PushButton:
    case CtlKind::RadioButton:
    case CtlKind::CheckBox:
    case CtlKind::ListBox:
    case CtlKind::ComboBox:
    case CtlKind::Grid:
        return true;
    default:
        return false;
    }
}

// One control. `id` is -1 for controls without an id (IDC_STATIC).
struct PORT_API DlgItemTemplate {
    int id = -1;
    CtlKind kind = CtlKind::Static;
    unsigned style = 0;
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    unsigned bitmap = 0;              // bitmap resource id for Picture
};

// One dialog template. Controls are in tab order.
struct PORT_API DlgTemplate {
    unsigned id = 0;
    std::string caption;
    int cx = 0, cy = 0; // dialog units
    std::string fontName = "MS Sans Serif";
    int fontSize = 8;
    std::vector<DlgItemTemplate> items;
    unsigned style = 0; // WS_POPUP / WS_CHILD, WS_CAPTION, WS_SYSMENU, DS_MODALFRAME
};

// Registry of templates. The wizard registers its templates once
// (explicitly, before first use); registering an id again replaces the
// earlier entry. Strings and bitmaps are in port/resources.h.
PORT_API void AfxRegisterDialogTemplate(const DlgTemplate& t);
PORT_API const DlgTemplate* AfxFindDialogTemplate(unsigned id);
PORT_API std::vector<unsigned> AfxDialogTemplateIds();
