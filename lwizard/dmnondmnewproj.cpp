/*
 * Collects the name and directory of a project without data management and sets up the rest of its
 * page sequence. Next validates the two strings and links two pages at once, the libraries page
 * and the summary behind it. AppendSummary then gives the values to the summary page and prints
 * what that page holds.
 */
#include "lwizard/dmnondmnewproj.h"

#include "lwizard/lwznewprojsheet.h"
#include "lwizard/resource.h"

IMPLEMENT_DYNAMIC(DMNonDMNewProj, CCommonBase)

BEGIN_MESSAGE_MAP(DMNonDMNewProj, CCommonBase)
ON_WM_HELPINFO()
ON_BN_CLICKED(IDC_LWZ_BROWSE, OnBrowse)
END_MESSAGE_MAP()

DMNonDMNewProj::DMNonDMNewProj() : CCommonBase(IDD_DM_NONDMNEWPROJ) {}

DMNonDMNewProj::~DMNonDMNewProj() = default;

void DMNonDMNewProj::DoDataExchange(CDataExchange* pDX) {
    CCommonBase::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_LWZ_LOCATION, m_strLocation);
    DDX_Text(pDX, IDC_LWZ_PROJNAME, m_strProjName);
}

BOOL DMNonDMNewProj::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (HelpOnNotify(lParam, HID_DM_NONDMNEWPROJ))
        return TRUE;
    return CCommonBase::OnNotify(wParam, lParam, pResult);
}

BOOL DMNonDMNewProj::OnHelpInfo(HELPINFO* pHelpInfo) {
    return HelpOnF1(pHelpInfo, HID_DM_NONDMNEWPROJ);
}

BOOL DMNonDMNewProj::OnInitDialog() {
    CCommonBase::OnInitDialog();
    // The location starts at the current directory each time the window is
    // made; the name keeps what it held.
    if (!GetCurrentDirectory(m_strLocation))
        m_strLocation.Empty();
    // Shows the new location together with the retained name; the edits do not follow the members
    // by themselves.
    UpdateData(FALSE);
    return TRUE;
}

BOOL DMNonDMNewProj::OnSetActive() {
    PostWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CCommonBase::OnSetActive();
}

LRESULT DMNonDMNewProj::OnWizardBack() {
    return CCommonBase::OnWizardBack();
}

// Makes the same name and directory checks as DMNewProj, but does not ask whether design
// management can take over the location, since this project will not use it.
LRESULT DMNonDMNewProj::OnWizardNext() {
    if (!LwzCheckProjectNameAndLocation(*this, m_strProjName, m_strLocation) ||
        !LwzCheckProjectDirectory(m_strLocation, MapProjectName(m_strProjName), TRUE))
        return -1;
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    pSheet->AddNextPageToWizard(this, &pSheet->m_libsPage);
    // The libraries page gets its follower here, so this branch goes from the libraries straight
    // to the summary, without the team page.
    pSheet->AddNextPageToWizard(&pSheet->m_libsPage, &pSheet->m_projSumPage);
    return CCommonBase::OnWizardNext();
}

void DMNonDMNewProj::AppendSummary(CString& text) {
    CLwzProjSumPage* pSummary = LwzFindSummaryPage(*this);
    if (pSummary == nullptr)
        return;
    // Fills the summary page first, as both lines below read from it; the directory shown can thus
    // differ from the text in m_strLocation.
    LwzSetSummaryProjectValues(*pSummary, m_strProjName, m_strLocation);
    text += "Project:\r\n";
    text.AppendFormat("   name: %s\r\n", (LPCTSTR)pSummary->m_strProjName);
    text.AppendFormat("   location: %s\r\n\r\n", (LPCTSTR)pSummary->m_strProjDir);
}

void DMNonDMNewProj::OnBrowse() {
    BrowseForDirectory(m_strLocation);
}
