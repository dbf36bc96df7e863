// DM wizard: a team member joins a project into a local work area.
#pragma once

#include "lwizard/commonbase.h"

class LWZ_API DMJoin : public CCommonBase {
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
    // Refuses a missing project file or work area, an unreadable project
    // file and a user it does not register; asks before going on with a
    // work area design management cannot take over.
    LRESULT OnWizardNext() override;
    void AppendSummary(CString& text) override;

    // 1 when `login` is registered in `projectFile` (compared without regard
    // to case): the project has Global use_dm On and names the login as GDM
    // owner, or as the fourth value of a GDM directive whose name begins
    // with "user". Else 0, also when the file cannot be read as a project.
    int IsRegisteredUser(CString login, CString projectFile);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    afx_msg void OnBrowse();
    // Button 60306: choose the project file; one that does not register the
    // user empties the field.
    afx_msg void OnChooseProjectFile();

    DECLARE_MESSAGE_MAP()
};
