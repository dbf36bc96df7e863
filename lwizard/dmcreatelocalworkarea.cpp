#include "lwizard/dmcreatelocalworkarea.h"

#include "lwizard/lwznewprojsheet.h"
#include "lwizard/resource.h"

IMPLEMENT_DYNAMIC(DMCreateLocalWorkArea, CCommonBase)

BEGIN_MESSAGE_MAP(DMCreateLocalWorkArea, CCommonBase)
ON_WM_HELPINFO()
ON_BN_CLICKED(IDC_LWZ_BROWSE, OnBrowse)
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

BOOL DMCreateLocalWorkArea::OnSetActive() {
    PostWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CCommonBase::OnSetActive();
}

LRESULT DMCreateLocalWorkArea::OnWizardBack() {
    return CCommonBase::OnWizardBack();
}

LRESULT DMCreateLocalWorkArea::OnWizardNext() {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    pSheet->AddNextPageToWizard(this, &pSheet->m_projSumPage);
    return CCommonBase::OnWizardNext();
}

void DMCreateLocalWorkArea::AppendSummary(CString& /*text*/) {}

void DMCreateLocalWorkArea::OnBrowse() {
    BrowseForDirectory(m_strWorkArea);
}
