// DM wizard: a team member joins a project into a local work area.
#pragma once

#include "lwizard/commonbase.h"

class DMJoin : public CCommonBase {
    DECLARE_DYNAMIC(DMJoin)
public:
    DMJoin();
    ~DMJoin() override;

    // The local work area directory, edit 60301.
    CString m_strWorkArea;

    // The Reference Library's project file, edit 2018.
    CString m_strRefProjectFile;

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnSetActive() override;
    LRESULT OnWizardBack() override;
    LRESULT OnWizardNext() override;
    void AppendSummary(CString& text) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    afx_msg void OnBrowse();

    DECLARE_MESSAGE_MAP()
};
