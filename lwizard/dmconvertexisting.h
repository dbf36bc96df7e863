// DM wizard: take an existing reference area under management.
#pragma once

#include "lwizard/commonbase.h"

class DMConvertExisting : public CCommonBase {
    DECLARE_DYNAMIC(DMConvertExisting)
public:
    DMConvertExisting();
    ~DMConvertExisting() override;

    // The existing reference area (a directory), edit 60317.
    CString m_strRefAreaPath;

    // The name of the project to create, edit 2030.
    CString m_strProjName;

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
