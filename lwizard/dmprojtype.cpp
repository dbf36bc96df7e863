/*
 * Runs the page that decides whether the new project is data managed. OnWizardNext turns the
 * checked button into the sheet's m_bUsingDM and links either the create options page or the name
 * page of the other branch. AppendSummary words the same choice from m_nProjType.
 */
#include "lwizard/dmprojtype.h"

#include "lwizard/lwznewprojsheet.h"
#include "lwizard/resource.h"

IMPLEMENT_DYNAMIC(DMProjType, CCommonBase)

BEGIN_MESSAGE_MAP(DMProjType, CCommonBase)
ON_WM_HELPINFO()
END_MESSAGE_MAP()

DMProjType::DMProjType() : CCommonBase(IDD_DM_PROJTYPE), m_nProjType(-1) {}

DMProjType::~DMProjType() = default;

void DMProjType::DoDataExchange(CDataExchange* pDX) {
    CCommonBase::DoDataExchange(pDX);
    DDX_Radio(pDX, IDC_DM_PROJTYPE_DM, m_nProjType);
}

BOOL DMProjType::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (HelpOnNotify(lParam, HID_DM_PROJTYPE))
        return TRUE;
    return CCommonBase::OnNotify(wParam, lParam, pResult);
}

BOOL DMProjType::OnHelpInfo(HELPINFO* pHelpInfo) {
    return HelpOnF1(pHelpInfo, HID_DM_PROJTYPE);
}

BOOL DMProjType::OnInitDialog() {
    CCommonBase::OnInitDialog();
    m_nProjType = 0;
    // Opens with "&DM" checked but greyed: once the user picks "&Non-DM"
    // there is no way back to DM on this page.
    if (CWnd* pDM = GetDlgItem(IDC_DM_PROJTYPE_DM))
        pDM->EnableWindow(FALSE);
    UpdateData(FALSE);
    return TRUE;
}

BOOL DMProjType::OnSetActive() {
    // Offers no Back button, as this page opens the wizard.
    PostWizardButtons(PSWIZB_NEXT);
    return CCommonBase::OnSetActive();
}

LRESULT DMProjType::OnWizardNext() {
    UpdateData(TRUE);
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    CPropertyPage* pNext;
    // Anything but 0 counts as not data managed, -1 included, and AppendSummary draws the line in
    // the same place.
    if (m_nProjType != 0) {
        // Both branches set the flag, so going back and choosing differently leaves no old value
        // behind.
        pSheet->m_bUsingDM = 0;
        pNext = &pSheet->m_dmNonDMNewProj;
    } else {
        pSheet->m_bUsingDM = 1;
        pNext = &pSheet->m_dmCreateOptions;
    }
    pSheet->AddNextPageToWizard(this, pNext);
    return CCommonBase::OnWizardNext();
}

void DMProjType::AppendSummary(CString& text) {
    text += "New project type:";
    text += m_nProjType == 0 ? "  Data managed.\r\n" : "  Non Data managed.\r\n";
}
