/*
 * Runs the wizard page that chooses between joining a project and administering one, and decides
 * which page follows. Two radio groups are mirrored in m_nRole and m_nCreateMode, and the click
 * handlers keep them in step: team member clears and greys the create modes, administrator opens
 * them. OnWizardNext reads the buttons back and links the matching page behind this one.
 * AppendSummary words the same three-way choice from the same two members.
 */
#include "lwizard/dmcreateoptions.h"

#include "lwizard/lwznewprojsheet.h"
#include "lwizard/resource.h"

IMPLEMENT_DYNAMIC(DMCreateOptions, CCommonBase)

BEGIN_MESSAGE_MAP(DMCreateOptions, CCommonBase)
ON_WM_HELPINFO()
ON_BN_CLICKED(IDC_DM_ROLE_MEMBER, OnTeamMember)
ON_BN_CLICKED(IDC_DM_ROLE_ADMIN, OnAdministrator)
END_MESSAGE_MAP()

DMCreateOptions::DMCreateOptions()
    : CCommonBase(IDD_DM_CREATEOPTIONS), m_nCreateMode(-1), m_nRole(-1) {}

DMCreateOptions::~DMCreateOptions() = default;

void DMCreateOptions::DoDataExchange(CDataExchange* pDX) {
    CCommonBase::DoDataExchange(pDX);
    DDX_Radio(pDX, IDC_DM_MODE_NEW, m_nCreateMode);
    DDX_Radio(pDX, IDC_DM_ROLE_MEMBER, m_nRole);
}

BOOL DMCreateOptions::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (HelpOnNotify(lParam, HID_DM_CREATEOPTIONS))
        return TRUE;
    return CCommonBase::OnNotify(wParam, lParam, pResult);
}

BOOL DMCreateOptions::OnHelpInfo(HELPINFO* pHelpInfo) {
    return HelpOnF1(pHelpInfo, HID_DM_CREATEOPTIONS);
}

void DMCreateOptions::EnableCreateModes(BOOL bEnable) {
    if (CWnd* pNew = GetDlgItem(IDC_DM_MODE_NEW))
        pNew->EnableWindow(bEnable);
    if (CWnd* pConvert = GetDlgItem(IDC_DM_MODE_CONVERT))
        pConvert->EnableWindow(bEnable);
}

BOOL DMCreateOptions::OnInitDialog() {
    CCommonBase::OnInitDialog();
    // A window made again starts from team member with no mode, whatever the members held from an
    // earlier visit.
    m_nRole = 0;
    EnableCreateModes(FALSE);
    m_nCreateMode = -1;
    UpdateData(FALSE);
    return TRUE;
}

BOOL DMCreateOptions::OnSetActive() {
    PostWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CCommonBase::OnSetActive();
}

void DMCreateOptions::OnTeamMember() {
    // Both members are set before UpdateData(FALSE), which writes both groups at once; -1 leaves
    // neither mode button checked.
    m_nCreateMode = -1;
    m_nRole = 0;
    UpdateData(FALSE);
    EnableCreateModes(FALSE);
}

void DMCreateOptions::OnAdministrator() {
    // The first choice of the administrator role picks "&New"; a sub-choice
    // already made stays.
    if (m_nCreateMode == -1) {
        m_nCreateMode = 0;
        m_nRole = 1;
        UpdateData(FALSE);
    }
    // Stands outside the test because the modes must be open after either path.
    EnableCreateModes(TRUE);
}

LRESULT DMCreateOptions::OnWizardBack() {
    UpdateData(TRUE);
    return CCommonBase::OnWizardBack();
}

LRESULT DMCreateOptions::OnWizardNext() {
    // A click on a mode button has no handler here, so m_nCreateMode learns of it only through
    // this call.
    UpdateData(TRUE);
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    CPropertyPage* pNext;
    if (m_nRole == 0)
        pNext = &pSheet->m_dmJoin;
    else if (m_nCreateMode == 0)
        pNext = &pSheet->m_dmNewProj;
    else
        pNext = &pSheet->m_dmConvertExisting;
    pSheet->AddNextPageToWizard(this, pNext);
    return CCommonBase::OnWizardNext();
}

void DMCreateOptions::AppendSummary(CString& text) {
    text += "Project creation options: ";
    if (m_nRole == 0)
        text += "Join existing project.\r\n\r\n";
    else if (m_nCreateMode == 0)
        text += "Create new.\r\n\r\n";
    else
        text += "Convert existing.\r\n\r\n";
}
