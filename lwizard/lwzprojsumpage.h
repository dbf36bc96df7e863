// The last page of every wizard chain: the summary of what the user chose,
// and Finish.
#pragma once

#include "lwizard/commonbase.h"

class CLwzProjSumPage : public CCommonBase {
    DECLARE_DYNAMIC(CLwzProjSumPage)
public:
    CLwzProjSumPage();
    ~CLwzProjSumPage() override;

    // The summary text, read-only edit 2010.
    CString m_strSummary;
    // The project values the creation steps work from.
    CString m_strLibFile;
    CString m_strSetupLibFile;
    CString m_strDesignName;
    CString m_strProjDir;
    CString m_strProjName;
    CString m_strLibName;
    CString m_strWorkLibDir;
    CString m_strTempDir;
    int m_bLibFileExists;
    int m_bNeedWorkLib;

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardBack() override;
    BOOL OnWizardFinish() override;
    // The summary page describes nothing of its own.
    void AppendSummary(CString& text) override;

    // Recomputes the project values and the summary text from the pages of
    // the sheet; runs every time the page becomes active.
    void RefreshProjectValues();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);

    DECLARE_MESSAGE_MAP()
};
