// The first page of the DM wizard: is the new project data managed?
#pragma once

#include "lwizard/commonbase.h"

class LWZ_API DMProjType : public CCommonBase {
    DECLARE_DYNAMIC(DMProjType)
public:
    DMProjType();
    ~DMProjType() override;

    // Index of the checked button of the group at 60311: 0 "&DM",
    // 1 "&Non-DM", -1 none.
    int m_nProjType;

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;
    void AppendSummary(CString& text) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);

    DECLARE_MESSAGE_MAP()
};
