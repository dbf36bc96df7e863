// The first page of the non-DM wizard: project name and location; and the
// path and name helpers that every page naming a project uses.
#pragma once

#include "lwizard/commonbase.h"

class CLwzProjSumPage;

class LWZ_API CLwzNewProjPage : public CCommonBase {
    DECLARE_DYNAMIC(CLwzNewProjPage)
public:
    CLwzNewProjPage();
    ~CLwzNewProjPage() override;

    // The project directory as typed or browsed, edit 60301. The current
    // directory when the page's window is created.
    CString m_strLocation;

    // The project name as typed, edit 60300.
    CString m_strProjName;

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    // Refuses an empty name or location; cuts a name at ".cpm".
    LRESULT OnWizardNext() override;
    // Hands the mapped name, the absolute directory and the temporary
    // directory to the summary page, then appends the project lines.
    void AppendSummary(CString& text) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    afx_msg void OnBrowse();

    DECLARE_MESSAGE_MAP()
};
