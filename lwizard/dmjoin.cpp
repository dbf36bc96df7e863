#include "lwizard/dmjoin.h"

#include "lwizard/lwznewprojsheet.h"
#include "lwizard/resource.h"

IMPLEMENT_DYNAMIC(DMJoin, CCommonBase)

BEGIN_MESSAGE_MAP(DMJoin, CCommonBase)
ON_WM_HELPINFO()
ON_BN_CLICKED(IDC_LWZ_BROWSE, OnBrowse)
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

LRESULT DMJoin::OnWizardNext() {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    pSheet->AddNextPageToWizard(this, &pSheet->m_projSumPage);
    return CCommonBase::OnWizardNext();
}

void DMJoin::AppendSummary(CString& /*text*/) {}

void DMJoin::OnBrowse() {
    BrowseForDirectory(m_strWorkArea);
}
