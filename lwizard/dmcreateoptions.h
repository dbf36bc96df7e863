// DM wizard: join an existing project as a team member, or, as the
// administrator, create a new project or take a reference area under
// management.
#pragma once

#include "lwizard/commonbase.h"

class LWZ_API DMCreateOptions : public CCommonBase {
    DECLARE_DYNAMIC(DMCreateOptions)
public:
    DMCreateOptions();
    ~DMCreateOptions() override;

    // Group at 60315: 0 "&New", 1 "&Start managing existing reference
    // area", -1 none.
    int m_nCreateMode;
    // Group at 60313: 0 "Project &team member", 1 "&Administrator/project
    // lead", -1 none.
    int m_nRole;

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardBack() override;
    LRESULT OnWizardNext() override;
    void AppendSummary(CString& text) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    afx_msg void OnTeamMember();
    afx_msg void OnAdministrator();

    DECLARE_MESSAGE_MAP()

private:
    void EnableCreateModes(BOOL bEnable);
};
