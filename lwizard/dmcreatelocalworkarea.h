// DM wizard: where the administrator's own local work area goes, if any.
#pragma once

#include "lwizard/commonbase.h"

class LWZ_API DMCreateLocalWorkArea : public CCommonBase {
    DECLARE_DYNAMIC(DMCreateLocalWorkArea)
public:
    DMCreateLocalWorkArea();
    ~DMCreateLocalWorkArea() override;

    // Check box 60323: 1 = create a local work area.
    int m_bCreateWorkArea;

    // The work area directory, edit 60322.
    CString m_strWorkArea;

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    // The box starts checked each time the page window is made.
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardBack() override;
    LRESULT OnWizardNext() override;
    void AppendSummary(CString& text) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    afx_msg void OnBrowse();
    // The check box: the location can be entered only while it is checked.
    afx_msg void OnCreateWorkArea();

    DECLARE_MESSAGE_MAP()

private:
    void EnableLocation(BOOL bEnable);
};
