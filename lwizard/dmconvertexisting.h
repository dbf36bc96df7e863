// DM wizard: take an existing reference area under management.
#pragma once

#include "lwizard/commonbase.h"

class LWZ_API DMConvertExisting : public CCommonBase {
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
    // The summary lines; hands the area and the name, as typed, to the
    // summary page and makes the sheet's project file the area's
    // m_strProjName.cpm.
    void AppendSummary(CString& text) override;

    // The definition lines of the project's mapping file: "DEFINE N N\n" for
    // every directory N in the area but worklib (any case), in listing
    // order. Empty when the area cannot be listed.
    CString GetLibDefines();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    afx_msg void OnBrowse();

    DECLARE_MESSAGE_MAP()
};
