/*
 * Collects the name and Reference Library directory of a new managed project, checks them on Next
 * and then links the libraries page. The two strings are filled from the edits through
 * DoDataExchange and stay in the page after Next. AppendSummary passes them on to the summary
 * page, and DMUsers reads the location again when it stores the team and writes the mail.
 */
#include "lwizard/dmnewproj.h"

#include "lwizard/lwznewprojsheet.h"
#include "lwizard/resource.h"
#include "lwizard/util/libutil.h"

IMPLEMENT_DYNAMIC(DMNewProj, CCommonBase)

BEGIN_MESSAGE_MAP(DMNewProj, CCommonBase)
ON_WM_HELPINFO()
ON_BN_CLICKED(IDC_LWZ_BROWSE, OnBrowse)
END_MESSAGE_MAP()

DMNewProj::DMNewProj() : CCommonBase(IDD_DM_NEWPROJ) {}

DMNewProj::~DMNewProj() = default;

void DMNewProj::DoDataExchange(CDataExchange* pDX) {
    CCommonBase::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_LWZ_PROJNAME, m_strProjName);
    DDX_Text(pDX, IDC_LWZ_LOCATION, m_strRefLibLocation);
}

BOOL DMNewProj::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (HelpOnNotify(lParam, HID_DM_NEWPROJ))
        return TRUE;
    return CCommonBase::OnNotify(wParam, lParam, pResult);
}

BOOL DMNewProj::OnHelpInfo(HELPINFO* pHelpInfo) {
    return HelpOnF1(pHelpInfo, HID_DM_NEWPROJ);
}

BOOL DMNewProj::OnInitDialog() {
    CCommonBase::OnInitDialog();
    // The location starts at the current directory each time the window is
    // made; the name keeps what it held.
    if (!GetCurrentDirectory(m_strRefLibLocation))
        m_strRefLibLocation.Empty();
    // Writes both strings to the edits: the fresh location, and the name kept from an earlier
    // window.
    UpdateData(FALSE);
    return TRUE;
}

BOOL DMNewProj::OnSetActive() {
    PostWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CCommonBase::OnSetActive();
}

LRESULT DMNewProj::OnWizardBack() {
    return CCommonBase::OnWizardBack();
}

// The checks run from plain to costly for the user: name and location first, then the directory
// with the mapped project name, and the question about design management last. It is therefore
// asked only for input that passed the rest.
LRESULT DMNewProj::OnWizardNext() {
    if (!LwzCheckProjectNameAndLocation(*this, m_strProjName, m_strRefLibLocation) ||
        !LwzCheckProjectDirectory(m_strRefLibLocation, MapProjectName(m_strProjName), TRUE))
        return -1;
    if (!AcceptUnmanageableDirectory(m_strRefLibLocation, "Checkins from this area"))
        return -1;
    // The project file names it for the whole team as well.
    KeepLocations({&m_strRefLibLocation});
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    pSheet->AddNextPageToWizard(this, &pSheet->m_libsPage);
    return CCommonBase::OnWizardNext();
}

void DMNewProj::AppendSummary(CString& text) {
    CLwzProjSumPage* pSummary = LwzFindSummaryPage(*this);
    if (pSummary == nullptr)
        return;
    // Has to run before the name line is written, because that line reads the name back from the
    // summary page instead of using the typed one.
    LwzSetSummaryProjectValues(*pSummary, m_strProjName, m_strRefLibLocation);
    text += "Project:\r\n";
    text.AppendFormat("   name: %s\r\n", (LPCTSTR)pSummary->m_strProjName);
    text.AppendFormat("   Reference Library: %s\r\n\r\n", (LPCTSTR)m_strRefLibLocation);
}

void DMNewProj::OnBrowse() {
    BrowseForDirectory(m_strRefLibLocation);
}
