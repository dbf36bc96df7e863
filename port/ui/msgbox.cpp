/*
 * Turns the flags of a message box into a request for the installed backend or, when there is
 * none, into a line on standard error and a default answer. Both AfxMessageBox forms end in
 * ShowMessageBox, which fills the request. The button set and the default answer are worked out
 * separately but agree that an unknown type is a plain OK box.
 */
#include "port/ui/msgbox.h"

#include "port/ui/backend.h"
#include "port/ui/dlgtemplate.h"
#include "port/ui/wnd.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace port::ui {
namespace {
// Never freed, so the string stays usable even by code that runs during exit.
std::string& AppName() {
    static std::string* name =
        new std::string(program_invocation_short_name ? program_invocation_short_name : "");
    return *name;
}

MessageBoxButtons ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return MessageBoxButtons::OkCancel;
    case MB_ABORTRETRYIGNORE:
        return MessageBoxButtons::AbortRetryIgnore;
    case MB_YESNOCANCEL:
        return MessageBoxButtons::YesNoCancel;
    case MB_YESNO:
        return MessageBoxButtons::YesNo;
    case MB_RETRYCANCEL:
        return MessageBoxButtons::RetryCancel;
    default:
        return MessageBoxButtons::Ok;
    }
}

MessageBoxIcon IconOf(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return MessageBoxIcon::Error;
    case MB_ICONQUESTION:
        return MessageBoxIcon::Question;
    case MB_ICONEXCLAMATION:
        return MessageBoxIcon::Warning;
    case MB_ICONASTERISK:
        return MessageBoxIcon::Info;
    default:
        return MessageBoxIcon::None;
    }
}
} // namespace

const char* GetApplicationName() {
    return AppName().c_str();
}

int DefaultMessageBoxAnswer(UINT nType) {
    // Rows follow the MB_ button types 0 to 5, columns the default button. Rows with fewer than
    // three buttons repeat their last answer.
    static const int answers[][3] = {
        {IDOK, IDOK, IDOK},      {IDOK, IDCANCEL, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, IDNO},        {IDRETRY, IDCANCEL, IDCANCEL},
    };
    UINT t = nType & MB_TYPEMASK;
    if (t > MB_RETRYCANCEL)
        t = MB_OK;
    // MB_YESNO | MB_DEFBUTTON2 is 0x104: row 4, column 1, so IDNO. A column above 2 falls back to
    // the first button.
    UINT d = (nType & MB_DEFMASK) >> 8;
    if (d > 2)
        d = 0;
    return answers[t][d];
}

int ShowMessageBox(CWnd* owner, const char* text, const char* caption, UINT nType) {
    MessageBoxRequest r;
    r.owner = owner;
    r.text = text ? text : "";
    // A null caption takes the program's name; an empty one stays empty.
    r.caption = caption ? caption : GetApplicationName();
    r.type = nType;
    r.icon = IconOf(nType);
    r.buttons = ButtonsOf(nType);
    r.defaultAnswer = DefaultMessageBoxAnswer(nType);
    if (Backend* b = GetBackend())
        return b->ShowMessageBox(r);
    std::fprintf(stderr, "%s\n", r.text.c_str());
    std::fflush(stderr);
    return r.defaultAnswer;
}

} // namespace port::ui

int AfxMessageBox(const char* text, UINT nType, UINT) {
    return port::ui::ShowMessageBox(nullptr, text, nullptr, nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    const std::string* s = AfxFindString(nIDPrompt);
    // When the string is not found the box still comes, with empty text.
    return AfxMessageBox(s ? s->c_str() : "", nType, nIDHelp);
}
