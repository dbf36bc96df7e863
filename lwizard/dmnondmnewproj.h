// DM wizard, non-DM branch: name and location of a project that is not data managed.
#pragma once

#include "lwizard/commonbase.h"

class LWZ_API DMNonDMNewProj : public CCommonBase {
    DECLARE_DYNAMIC(DMNonDMNewProj)
public:
    DMNonDMNewProj();
    ~DMNonDMNewProj() override;

    // The project location (a directory), edit 60301.
    CString m_strLocation;

    // The project name, edit 60300.
    CString m_strProjName;

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardBack() override;
    // Refuses an empty name or location and links the libraries and the
    // summary pages.
    LRESULT OnWizardNext() override;
    // Hands the project values to the summary page and shows the absolute
    // project directory.
    void AppendSummary(CString& text) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    afx_msg void OnBrowse();

    DECLARE_MESSAGE_MAP()
};
