// Dialog data exchange: moving values between members and controls.
//
// In a DoDataExchange the same calls read the controls into the members
// (m_bSaveAndValidate TRUE) or write the members into the controls (FALSE).
// A failed check (a number that does not parse, too many characters) shows
// a message box, puts the focus on the control and makes UpdateData return
// FALSE. A control id that the dialog does not have is skipped.
#pragma once

#include "port/portapi.h"

#include "port/cstring.h"
#include "port/ui/wnd.h"

class PORT_API CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    int m_idLastControl = 0;
    BOOL m_bEditLastControl = FALSE;

    // The control with this id (remembered for Fail), or null.
    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    // Aborts the exchange: focus to the last prepared control, UpdateData FALSE.
    [[noreturn]] void Fail();
};

PORT_API void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
PORT_API void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
// Check box state: BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE.
PORT_API void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// The radio group that begins at nIDC (up to the next control with
// WS_GROUP): the index of the checked radio button, -1 when none. Writing
// checks the button at that index and unchecks the rest (-1: all).
PORT_API void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
// Binds rControl to control nIDC (once: subclasses it if not yet attached).
PORT_API void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// List box: the selected text (empty when none).
PORT_API void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value);

// Checks, run after the matching DDX call (they look at the last control).
PORT_API void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
