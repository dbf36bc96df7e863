// DM wizard: the project team.
#pragma once

#include "lwizard/commonbase.h"

// Page between the managed libraries and the local work area; it keeps no data of its own, so
// CLmanLibsPage only has to add it to the sheet.
class DMUsers : public CCommonBase {
    DECLARE_DYNCREATE(DMUsers)
public:
    DMUsers();
    ~DMUsers() override;

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnSetActive() override;
    LRESULT OnWizardBack() override;
    LRESULT OnWizardNext() override;
    void AppendSummary(CString& text) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);

    DECLARE_MESSAGE_MAP()
};
