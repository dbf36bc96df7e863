/*
 * Wizard page that asks whether to create a local work area and where. The check box governs the
 * rest: it enables the path controls, decides whether Next checks the path, and selects the
 * summary text. Whatever the choice, an accepted Next leads to the summary page.
 */
#include "lwizard/dmcreatelocalworkarea.h"

#include "lwizard/lwznewprojsheet.h"
#include "lwizard/resource.h"
#include "lwizard/util/libutil.h"

IMPLEMENT_DYNAMIC(DMCreateLocalWorkArea, CCommonBase)

BEGIN_MESSAGE_MAP(DMCreateLocalWorkArea, CCommonBase)
ON_WM_HELPINFO()
ON_BN_CLICKED(IDC_LWZ_BROWSE, OnBrowse)
ON_BN_CLICKED(IDC_DM_CREATEWORKAREA, OnCreateWorkArea)
END_MESSAGE_MAP()

DMCreateLocalWorkArea::DMCreateLocalWorkArea()
    : CCommonBase(IDD_DM_CREATELOCALWORKAREA), m_bCreateWorkArea(0) {}

DMCreateLocalWorkArea::~DMCreateLocalWorkArea() = default;

void DMCreateLocalWorkArea::DoDataExchange(CDataExchange* pDX) {
    CCommonBase::DoDataExchange(pDX);
    DDX_Check(pDX, IDC_DM_CREATEWORKAREA, m_bCreateWorkArea);
    DDX_Text(pDX, IDC_DM_WORKAREA, m_strWorkArea);
}

BOOL DMCreateLocalWorkArea::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (HelpOnNotify(lParam, HID_DM_CREATELOCALWORKAREA))
        return TRUE;
    return CCommonBase::OnNotify(wParam, lParam, pResult);
}

BOOL DMCreateLocalWorkArea::OnHelpInfo(HELPINFO* pHelpInfo) {
    return HelpOnF1(pHelpInfo, HID_DM_CREATELOCALWORKAREA);
}

BOOL DMCreateLocalWorkArea::OnInitDialog() {
    CCommonBase::OnInitDialog();
    // Replaces the constructor's 0, so the page opens ticked. UpdateData(FALSE) has to follow to
    // show it, and the path controls are enabled to match.
    m_bCreateWorkArea = 1;
    UpdateData(FALSE);
    EnableLocation(TRUE);
    return TRUE;
}

void DMCreateLocalWorkArea::OnCreateWorkArea() {
    // Without this the member would still hold the state from before the click, and the controls
    // would be switched the wrong way.
    UpdateData(TRUE);
    EnableLocation(m_bCreateWorkArea != 0);
}

void DMCreateLocalWorkArea::EnableLocation(BOOL bEnable) {
    for (int nID : {IDC_DM_WORKAREA, IDC_LWZ_BROWSE})
        if (CWnd* pCtl = GetDlgItem(nID))
            pCtl->EnableWindow(bEnable);
}

BOOL DMCreateLocalWorkArea::OnSetActive() {
    PostWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CCommonBase::OnSetActive();
}

LRESULT DMCreateLocalWorkArea::OnWizardBack() {
    return CCommonBase::OnWizardBack();
}

LRESULT DMCreateLocalWorkArea::OnWizardNext() {
    UpdateData(TRUE);
    // With the box clear, the path is neither checked nor kept, so an empty one does not hold up
    // the wizard.
    if (m_bCreateWorkArea == 1) {
        if (m_strWorkArea.IsEmpty()) {
            AfxMessageBox(IDS_DM_NOWORKAREA, MB_ICONSTOP);
            return -1;
        }
        if (!AcceptUnmanageableDirectory(m_strWorkArea, "Checkout to this area"))
            return -1;
        KeepLocations({&m_strWorkArea});
    }
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    pSheet->AddNextPageToWizard(this, &pSheet->m_projSumPage);
    return CCommonBase::OnWizardNext();
}

void DMCreateLocalWorkArea::AppendSummary(CString& text) {
    text += "Create local work area:";
    // Tests for 1 as OnWizardNext does, so a location is listed only if it went through the checks
    // there. A path left over from before the box was cleared is not shown.
    if (m_bCreateWorkArea == 1) {
        text += " Yes.\r\n";
        text.AppendFormat("   location: %s\r\n", m_strWorkArea.GetString());
    } else {
        text += " No.\r\n";
    }
    text += "\r\n";
}

void DMCreateLocalWorkArea::OnBrowse() {
    BrowseForDirectory(m_strWorkArea);
}
