/*
 * Presents the window system's directory chooser as a modal dialog. The constructor keeps its own
 * copies of the texts, DoModal hands them on, and only a confirmed run changes what GetDirPathName
 * returns.
 */
#include "suite/twiz/diropendlg.h"

CDirOpenDlg::CDirOpenDlg(CWnd* pParentWnd, LPCTSTR lpszTitle, LPCTSTR lpszInitialDir)
    : m_pParentWnd(pParentWnd), m_strTitle(lpszTitle != nullptr ? lpszTitle : ""),
      m_strInitialDir(lpszInitialDir != nullptr ? lpszInitialDir : ""),
      m_bHasTitle(lpszTitle != nullptr), m_bHasInitialDir(lpszInitialDir != nullptr) {}

CDirOpenDlg::~CDirOpenDlg() = default;

INT_PTR CDirOpenDlg::DoModal() {
    CString strPath = m_strInitialDir;
    // The two flags keep a null argument apart from an empty one: both are stored as "", but only
    // null is passed on as null.
    BOOL bChosen = port::ui::ChooseDirectory(m_pParentWnd, strPath,
                                             m_bHasTitle ? (LPCTSTR)m_strTitle : nullptr,
                                             m_bHasInitialDir ? (LPCTSTR)m_strInitialDir : nullptr);
    if (!bChosen)
        return IDCANCEL;
    m_strPathName = strPath;
    return IDOK;
}

CString CDirOpenDlg::GetDirPathName() const {
    return m_strPathName;
}
