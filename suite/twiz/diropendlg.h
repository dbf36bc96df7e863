// The directory chooser of the tool-wizard support library.
#pragma once

#include "port/ui/afxwin.h"

// Asks the user for a directory through the window system's chooser.
//
//     CDirOpenDlg dlg(NULL);
//     if (dlg.DoModal() == IDOK)
//         strDir = dlg.GetDirPathName();
class CDirOpenDlg {
public:
    // pParentWnd owns the chooser (null: no owner). lpszTitle is shown as the
    // chooser's title and lpszInitialDir is where it starts; both optional.
    explicit CDirOpenDlg(CWnd* pParentWnd = nullptr, LPCTSTR lpszTitle = nullptr,
                         LPCTSTR lpszInitialDir = nullptr);
    virtual ~CDirOpenDlg();

    // IDOK (1) when the user confirmed a directory, IDCANCEL (2) when the
    // user cancelled.
    virtual INT_PTR DoModal();

    // The directory of the last confirmed DoModal (a cancelled one keeps
    // it); empty before any was confirmed.
    CString GetDirPathName() const;

private:
    CWnd* m_pParentWnd;
    CString m_strTitle;
    CString m_strInitialDir;
    bool m_bHasTitle;
    bool m_bHasInitialDir;
    CString m_strPathName;
};
