#include "lwizard/lwzprojsumpage.h"

#include "lwizard/lwznewprojsheet.h"
#include "lwizard/resource.h"

IMPLEMENT_DYNAMIC(CLwzProjSumPage, CCommonBase)

BEGIN_MESSAGE_MAP(CLwzProjSumPage, CCommonBase)
ON_WM_HELPINFO()
END_MESSAGE_MAP()

CLwzProjSumPage::CLwzProjSumPage()
    : CCommonBase(IDD_LWZ_PROJSUM), m_bLibFileExists(0), m_bNeedWorkLib(0) {}

CLwzProjSumPage::~CLwzProjSumPage() = default;

void CLwzProjSumPage::DoDataExchange(CDataExchange* pDX) {
    CCommonBase::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_LWZ_SUMMARY, m_strSummary);
}

BOOL CLwzProjSumPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (HelpOnNotify(lParam, HID_LWZ_PROJSUM))
        return TRUE;
    return CCommonBase::OnNotify(wParam, lParam, pResult);
}

BOOL CLwzProjSumPage::OnHelpInfo(HELPINFO* pHelpInfo) {
    return HelpOnF1(pHelpInfo, HID_LWZ_PROJSUM);
}

BOOL CLwzProjSumPage::OnInitDialog() {
    CCommonBase::OnInitDialog();
    return TRUE;
}

BOOL CLwzProjSumPage::OnSetActive() {
    PostWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    RefreshProjectValues();
    UpdateData(FALSE);
    return CCommonBase::OnSetActive();
}

void CLwzProjSumPage::RefreshProjectValues() {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    m_strSummary.Empty();
    int nCount = pSheet->GetPageCount();
    for (int i = 0; i < nCount; ++i) {
        if (CCommonBase* pPage = dynamic_cast<CCommonBase*>(pSheet->GetPage(i)))
            pPage->AppendSummary(m_strSummary);
    }
}

LRESULT CLwzProjSumPage::OnWizardBack() {
    UpdateData(TRUE);
    return CCommonBase::OnWizardBack();
}

BOOL CLwzProjSumPage::OnWizardFinish() {
    UpdateData(TRUE);
    return CCommonBase::OnWizardFinish();
}

void CLwzProjSumPage::AppendSummary(CString& /*text*/) {}
