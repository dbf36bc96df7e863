// DM wizard: name and Reference Library location of a new DM project.
#pragma once

#include "lwizard/commonbase.h"

class LWZ_API DMNewProj : public CCommonBase {
    DECLARE_DYNAMIC(DMNewProj)
public:
    DMNewProj();
    ~DMNewProj() override;

    // The project name, edit 60300.
    CString m_strProjName;

    // The Reference Library location (a directory), edit 60301.
    CString m_strRefLibLocation;

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardBack() override;
    // Refuses an empty name or location, asks before going on with a
    // location design management cannot take over, and links the libraries
    // page.
    LRESULT OnWizardNext() override;
    // Hands the project values to the summary page; the summary line shows
    // the location as typed.
    void AppendSummary(CString& text) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    afx_msg void OnBrowse();

    DECLARE_MESSAGE_MAP()
};
