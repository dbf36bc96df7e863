/*
 * Shows a file name and a list of problems in a dialog whose template is built in code. The
 * constructor copies the strings and registers the template, which has to be known before DoModal
 * looks it up by id. OnInitDialog then fills the controls from the copies.
 */
#include "suite/twiz/tvxerrdlg.h"

#include "port/ui/dlgtemplate.h"

namespace {

DlgItemTemplate Item(int id, CtlKind kind, unsigned style, const char* text, int x, int y, int cx,
                     int cy) {
    DlgItemTemplate t;
    t.id = id;
    t.kind = kind;
    // Every item is visible; callers pass only the styles beyond that.
    t.style = WS_VISIBLE | style;
    t.text = text;
    t.x = x;
    t.y = y;
    t.cx = cx;
    t.cy = cy;
    return t;
}

// 300 x 180 dialog units: the file on top, the problems below it, the two
// buttons at the bottom right.
DlgTemplate ErrorListTemplate() {
    DlgTemplate t;
    t.id = IDD_TVX_ERRDLG;
    t.caption = "Problems in File";
    t.cx = 300;
    t.cy = 180;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    // Labels that no code addresses share the id -1. The wide fields and the Cancel button end at
    // 292 (40 + 252, 8 + 284, 240 + 52), which leaves the same margin of 8 as on the left.
    t.items = {
        Item(-1, CtlKind::Static, 0, "File:", 8, 10, 32, 8),
        Item(IDC_TVX_ERRFILE, CtlKind::Edit, WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL,
             "", 40, 8, 252, 12),
        Item(-1, CtlKind::Static, 0, "These problems were found in the file:", 8, 28, 284, 8),
        Item(IDC_TVX_ERRMESSAGES, CtlKind::Edit,
             WS_BORDER | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY |
                 ES_AUTOVSCROLL | ES_AUTOHSCROLL,
             "", 8, 40, 284, 108),
        Item(-1, CtlKind::Static, 0, "OK goes on with the file, Cancel stops.", 8, 160, 168, 8),
        Item(IDOK, CtlKind::PushButton, WS_TABSTOP | BS_DEFPUSHBUTTON, "OK", 184, 158, 52, 14),
        Item(IDCANCEL, CtlKind::PushButton, WS_TABSTOP, "Cancel", 240, 158, 52, 14),
    };
    return t;
}

} // namespace

IMPLEMENT_DYNAMIC(CTvxErrDlg, CDialog)

CTvxErrDlg::CTvxErrDlg(LPCTSTR lpszFile, LPCTSTR lpszMessages, CWnd* pParentWnd)
    : CDialog(IDD_TVX_ERRDLG, pParentWnd), m_strFile(lpszFile != nullptr ? lpszFile : ""),
      m_strMessages(lpszMessages != nullptr ? lpszMessages : "") {
    // The library's own template; registering it again replaces it with
    // the same.
    AfxRegisterDialogTemplate(ErrorListTemplate());
}

CTvxErrDlg::~CTvxErrDlg() = default;

BOOL CTvxErrDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText("Problems in " + m_strFile);
    SetDlgItemText(IDC_TVX_ERRFILE, m_strFile);
    // A multi-line edit breaks lines at "\r\n".
    CString strText;
    for (int i = 0; i < m_strMessages.GetLength(); ++i) {
        char ch = m_strMessages[i];
        // Adds '\r' only where it is missing: "a\nb\r\n" becomes "a\r\nb\r\n". The test for i == 0
        // comes first, so index -1 is never read.
        if (ch == '\n' && (i == 0 || m_strMessages[i - 1] != '\r'))
            strText += '\r';
        strText += ch;
    }
    SetDlgItemText(IDC_TVX_ERRMESSAGES, strText);
    // No control was given the focus here, so TRUE leaves that to the framework.
    return TRUE;
}
