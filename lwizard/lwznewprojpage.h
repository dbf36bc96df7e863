// The first page of the non-DM wizard: project name and location; and the
// path and name helpers that every page naming a project uses.
#pragma once

#include "lwizard/commonbase.h"

class CLwzProjSumPage;

class CLwzNewProjPage : public CCommonBase {
    DECLARE_DYNAMIC(CLwzNewProjPage)
public:
    CLwzNewProjPage();
    ~CLwzNewProjPage() override;

    // The project directory as typed or browsed, edit 60301. The current
    // directory when the page's window is created.
    CString m_strLocation;

    // The project name as typed, edit 60300.
    CString m_strProjName;

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    // Refuses an empty name or location; cuts a name at ".cpm".
    LRESULT OnWizardNext() override;
    // Hands the mapped name, the absolute directory and the temporary
    // directory to the summary page, then appends the project lines.
    void AppendSummary(CString& text) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    afx_msg void OnBrowse();

    DECLARE_MESSAGE_MAP()
};

// Makes `path` absolute, in place: backslashes become slashes, an empty path
// becomes the current directory, a leading "~" or "~/" the home directory,
// and a path that does not begin with "/" is put under the current
// directory. An absolute path is left as it is.
void MakeAbsolutePath(CString& path);

// The project name `name` as the name of a library directory, lower-cased;
// null when the name mapper cannot convert it. The text lives in the name
// mapper's ring of result buffers: copy it at once and never free it.
char* MapProjectName(const char* name);

// The checks of Next on the pages that name a new project. Reads the
// controls of `page` into the members; refuses an empty `strName` (string
// 60205) and then an empty `strLocation` (string 60215) in an error box;
// a name with ".cpm" after its first character is cut there and shown cut,
// and a name that MapProjectName then rejects is refused as an empty one.
// TRUE when both are acceptable.
BOOL LwzCheckProjectNameAndLocation(CDialog& page, CString& strName, const CString& strLocation);

// The checks of Next on the pages that name a project, on the directory
// where it is made (`strLocation`, made absolute) and its project file
// `strFileName` + ".cpm". Refused in an error box: the directory or its
// temporary directory belongs to another user and every user may write to
// it (no sticky bit); with bOwnLibFile, a tvx.lib there that maps neither
// the design library strFileName + "_lib" nor leaves it to the
// installation's mapping file (another project's). An existing project file
// is replaced only when the user answers Yes (default No). TRUE when the
// page may go on.
BOOL LwzCheckProjectDirectory(const CString& strLocation, const CString& strFileName,
                              BOOL bOwnLibFile);

// The name of the temporary directory of new projects: directive temp_dir
// of program Global in the installation and site project files, "temp"
// when it is not set there or empty.
CString LwzDefaultTempDirName();

// The summary page of the sheet that holds `page`; null when the page is in
// no sheet or the sheet holds no summary page.
CLwzProjSumPage* LwzFindSummaryPage(const CPropertyPage& page);

// Hands a new project's values to the summary page: m_strProjName := the
// mapped `strName` (empty when the mapper rejects it), m_strProjDir :=
// `strLocation` made absolute, m_strTempDir := m_strProjDir + "/" + the
// temporary directory name.
void LwzSetSummaryProjectValues(CLwzProjSumPage& summary, const CString& strName,
                                const CString& strLocation);
