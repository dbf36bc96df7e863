#include "lwizard/dmconvertexisting.h"

#include "lwizard/lwznewprojsheet.h"
#include "lwizard/resource.h"

IMPLEMENT_DYNAMIC(DMConvertExisting, CCommonBase)

BEGIN_MESSAGE_MAP(DMConvertExisting, CCommonBase)
ON_WM_HELPINFO()
ON_BN_CLICKED(IDC_LWZ_BROWSE, OnBrowse)
END_MESSAGE_MAP()

DMConvertExisting::DMConvertExisting() : CCommonBase(IDD_DM_CONVERTEXISTING) {}

DMConvertExisting::~DMConvertExisting() = default;

void DMConvertExisting::DoDataExchange(CDataExchange* pDX) {
    CCommonBase::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_DM_REFAREAPATH, m_strRefAreaPath);
    DDX_Text(pDX, IDC_DM_CONVERTPROJNAME, m_strProjName);
}

BOOL DMConvertExisting::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (HelpOnNotify(lParam, HID_DM_CONVERTEXISTING))
        return TRUE;
    return CCommonBase::OnNotify(wParam, lParam, pResult);
}

BOOL DMConvertExisting::OnHelpInfo(HELPINFO* pHelpInfo) {
    return HelpOnF1(pHelpInfo, HID_DM_CONVERTEXISTING);
}

BOOL DMConvertExisting::OnSetActive() {
    PostWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CCommonBase::OnSetActive();
}

LRESULT DMConvertExisting::OnWizardBack() {
    return CCommonBase::OnWizardBack();
}

LRESULT DMConvertExisting::OnWizardNext() {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    pSheet->AddNextPageToWizard(this, &pSheet->m_dmUsers);
    return CCommonBase::OnWizardNext();
}

void DMConvertExisting::AppendSummary(CString& /*text*/) {}

void DMConvertExisting::OnBrowse() {
    BrowseForDirectory(m_strRefAreaPath);
}
