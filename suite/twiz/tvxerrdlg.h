// The error-list dialog of the tool-wizard support library: shows a file and
// the problems found in it, and lets the user go on (OK) or stop (Cancel).
#pragma once

#include "port/ui/afxwin.h"

// Template and control ids of the dialog (registered by the constructor).
enum : int {
    IDD_TVX_ERRDLG = 30210,
    IDC_TVX_ERRFILE = 30211,     // read-only edit: the file
    IDC_TVX_ERRMESSAGES = 30212, // read-only multi-line edit: the problems
};

// DoModal returns IDOK (1) when the user goes on, IDCANCEL (2) when the user
// cancels (Cancel, Esc or the close box).
//
//     CTvxErrDlg dlg(strFile, strMessages);
//     if (dlg.DoModal() == IDCANCEL)
//         ... the user does not want to go on ...
class CTvxErrDlg : public CDialog {
    DECLARE_DYNAMIC(CTvxErrDlg)
public:
    // lpszFile: the file the messages are about; lpszMessages: the problems,
    // one a line ("\n" or "\r\n" ended). Null stands for empty.
    CTvxErrDlg(LPCTSTR lpszFile, LPCTSTR lpszMessages, CWnd* pParentWnd = nullptr);
    ~CTvxErrDlg() override;

    CString GetFileName() const { return m_strFile; }
    CString GetMessages() const { return m_strMessages; }

protected:
    // The caption names the file; the fields show the file and the messages.
    BOOL OnInitDialog() override;

private:
    CString m_strFile;
    CString m_strMessages;
};
