// Message boxes.
//
// With a backend installed (AfxSetBackend) the backend shows the box and
// returns the user's answer. With none, as in a plain command-line program,
// the text goes to standard error and the default answer comes back: the
// default button (MB_DEFBUTTON2/3), else the first (OK, Yes, Abort, Retry).
#pragma once

#include "port/portapi.h"

#include "port/types.h"

class CWnd;

// Buttons.
inline constexpr UINT MB_OK = 0x00000000u;
inline constexpr UINT MB_OKCANCEL = 0x00000001u;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002u;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003u;
inline constexpr UINT MB_YESNO = 0x00000004u;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005u;
inline constexpr UINT MB_TYPEMASK = 0x0000000Fu;
// Icons.
inline constexpr UINT MB_ICONHAND = 0x00000010u;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020u;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030u;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x00000040u;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0x000000F0u;
// Default button and modality (modality is accepted and has no effect).
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000u;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100u;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200u;
inline constexpr UINT MB_DEFMASK = 0x00000F00u;
inline constexpr UINT MB_APPLMODAL = 0x00000000u;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000u;
inline constexpr UINT MB_TASKMODAL = 0x00002000u;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000u;
inline constexpr UINT MB_TOPMOST = 0x00040000u;

// Shows a box with `text`; the caption is the application's name. Returns
// IDOK, IDCANCEL, IDYES, IDNO, IDABORT, IDRETRY or IDIGNORE.
PORT_API int AfxMessageBox(const char* text, UINT nType = MB_OK, UINT nIDHelp = 0);
// The same with the text of string resource nIDPrompt.
PORT_API int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = 0);

namespace port::ui {
// The caption of message boxes without one: the program's name.
PORT_API const char* GetApplicationName();

// The answer a box of type nType gets when nobody answers it: the default
// button, else the first.
PORT_API int DefaultMessageBoxAnswer(UINT nType);

// Shows a message box through the backend (or standard error). AfxMessageBox
// and CWnd::MessageBox end here.
PORT_API int ShowMessageBox(CWnd* owner, const char* text, const char* caption, UINT nType);
} // namespace port::ui
