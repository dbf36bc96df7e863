/*
 * Takes a project file and a work area directory from the user and lets the wizard go on only if
 * the current login is registered in that project. The two member strings are the page's state:
 * DoDataExchange moves them to and from the edits, and the handlers work on the strings. Both the
 * choose button and Next ask IsRegisteredUser, which opens the project file anew on each call.
 * After a successful Next the summary page follows directly, and AppendSummary later reports the
 * strings and gives that page the work area as project directory.
 */
#include "lwizard/dmjoin.h"

#include "lwizard/dmusers.h"
#include "lwizard/lwznewprojsheet.h"
#include "lwizard/resource.h"
#include "lwizard/spi/spiproject.h"
#include "lwizard/util/libutil.h"

IMPLEMENT_DYNAMIC(DMJoin, CCommonBase)

BEGIN_MESSAGE_MAP(DMJoin, CCommonBase)
ON_WM_HELPINFO()
ON_BN_CLICKED(IDC_LWZ_BROWSE, OnBrowse)
ON_BN_CLICKED(IDC_DM_BROWSEPROJECTFILE, OnChooseProjectFile)
END_MESSAGE_MAP()

DMJoin::DMJoin() : CCommonBase(IDD_DM_JOIN) {}

DMJoin::~DMJoin() = default;

void DMJoin::DoDataExchange(CDataExchange* pDX) {
    CCommonBase::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_LWZ_LOCATION, m_strWorkArea);
    DDX_Text(pDX, IDC_DM_REFPROJECTFILE, m_strRefProjectFile);
}

BOOL DMJoin::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (HelpOnNotify(lParam, HID_DM_JOIN))
        return TRUE;
    return CCommonBase::OnNotify(wParam, lParam, pResult);
}

BOOL DMJoin::OnHelpInfo(HELPINFO* pHelpInfo) {
    return HelpOnF1(pHelpInfo, HID_DM_JOIN);
}

BOOL DMJoin::OnSetActive() {
    PostWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CCommonBase::OnSetActive();
}

LRESULT DMJoin::OnWizardBack() {
    return CCommonBase::OnWizardBack();
}

namespace {

const char kNotRegistered[] =
    "Sorry. You are not in the list of registered users for this project.\n";

// Whether `path` names a regular file (or a link to one) that can be opened
// for reading.
bool CanReadFile(const CString& path) {
    CFile file;
    // Only a regular file: a FIFO would wait for a writer that never comes.
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone | CFile::modeRegular))
        return false;
    file.Close();
    return true;
}

} // namespace

// The first UpdateData saves a work area the user has typed but not yet submitted; without it the
// last UpdateData would overwrite that edit with the old member value. Cancel leaves both strings
// as the edits show them.
void DMJoin::OnChooseProjectFile() {
    UpdateData(TRUE);
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY,
                    "Project Files (*.cpm)|*.cpm|Project Files (*.cpm)|*.cpm|All Files (*.*)|*.*||",
                    this);
    if (dlg.DoModal() != IDOK)
        return;
    CString strLogin;
    (void)DmGetLoginName(strLogin); // an unknown login is registered nowhere
    CString strPath = dlg.GetPathName();
    if (IsRegisteredUser(strLogin, strPath) == 1) {
        m_strRefProjectFile = strPath;
    } else {
        AfxMessageBox(kNotRegistered, MB_ICONSTOP);
        // With the field empty, Next stops at its first check until another project is chosen.
        m_strRefProjectFile.Empty();
    }
    UpdateData(FALSE);
}

// Works down from file to program to directive, since each selection applies within the one
// before; the project calls used here return 0 for success. The value test ignores case, so "ON"
// and "on" both count as On.
int DMJoin::IsRegisteredUser(CString login, CString projectFile) {
    if (login.IsEmpty()) // a login that cannot be read matches no owner or member, empty ones too
        return 0;
    CSpiProject project;
    if (project.OpenProject(projectFile) != 0)
        return 0;
    if (project.SelectProgram("Global") != 0 || project.SelectDirective("use_dm") != 0)
        return 0;
    CString strValue;
    if (project.GetDirectiveValue("use_dm", strValue) != 0 || strValue.CompareNoCase("On") != 0)
        return 0;
    if (project.SelectProgram("GDM") != 0)
        return 0;
    // A project without an owner directive is not refused here; the search goes on among the
    // members.
    if (project.GetDirectiveValue("owner", strValue) == 0 && strValue.CompareNoCase(login) == 0)
        return 1;
    project.RewindDirectives();
    CString strName;
    while (project.GetNextDirectiveName(strName) == 0) {
        // The prefix is compared with case: "user1" and "user" are examined, "User1" and "use" are
        // passed over.
        if (strName.GetLength() < 4 || strName.Left(4) != "user")
            continue;
        project.RewindValues();
        // The four reads overwrite the same string, so after i = 3 it holds the fourth value, the
        // login in the order DMUsers::StoreTeam writes. With values Ann, Lee, an e-mail and alee
        // it ends as "alee". A directive with fewer than four values is skipped.
        bool bFour = true;
        for (int i = 0; i < 4 && bFour; ++i)
            bFour = project.GetNextValue(strValue) == 0;
        if (bFour && strValue.CompareNoCase(login) == 0)
            return 1;
    }
    return 0;
}

// Returning -1 keeps the wizard on this page. The registration is tested again because a path can
// be typed without the choose button. Readability comes before it, as IsRegisteredUser also
// answers 0 for a file it cannot open and the user would get the wrong message.
LRESULT DMJoin::OnWizardNext() {
    UpdateData(TRUE);
    if (m_strRefProjectFile.IsEmpty()) {
        AfxMessageBox(IDS_DM_NOPROJECTTOJOIN, MB_ICONSTOP);
        return -1;
    }
    if (m_strWorkArea.IsEmpty()) {
        AfxMessageBox(IDS_DM_NOWORKAREA, MB_ICONSTOP);
        return -1;
    }
    CString strLogin;
    (void)DmGetLoginName(strLogin); // an unknown login is registered nowhere
    if (!CanReadFile(m_strRefProjectFile)) {
        AfxMessageBox("The specified project '" + m_strRefProjectFile +
                          "' either does not exist, or is not readable." +
                          "Cannot join this project.",
                      MB_ICONSTOP);
        return -1;
    }
    if (IsRegisteredUser(strLogin, m_strRefProjectFile) != 1) {
        AfxMessageBox(kNotRegistered, MB_ICONSTOP);
        return -1;
    }
    if (!AcceptUnmanageableDirectory(m_strWorkArea, "Checkout to this area"))
        return -1;
    KeepLocations({&m_strRefProjectFile, &m_strWorkArea});
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    pSheet->AddNextPageToWizard(this, &pSheet->m_projSumPage);
    return CCommonBase::OnWizardNext();
}

void DMJoin::AppendSummary(CString& text) {
    text += "Joined project:\r\n";
    text.AppendFormat("   name: %s\r\n", m_strRefProjectFile.GetString());
    text.AppendFormat("   local work area: %s\r\n", m_strWorkArea.GetString());
    // The project is checked out into the work area.
    if (auto* pSummary = static_cast<CLwzProjSumPage*>(
            GetNewProjSheet()->GetPageKind(RUNTIME_CLASS(CLwzProjSumPage))))
        pSummary->m_strProjDir = m_strWorkArea;
}

void DMJoin::OnBrowse() {
    BrowseForDirectory(m_strWorkArea);
}
