/*
 * Wires an otherwise empty wizard step: help topic, buttons and the way onward, with no text for
 * the summary. OnWizardNext holds its one decision, placing the local work area page behind this
 * one.
 */
#include "lwizard/dmusers.h"

#include "lwizard/lwznewprojsheet.h"
#include "lwizard/resource.h"

IMPLEMENT_DYNCREATE(DMUsers, CCommonBase)

BEGIN_MESSAGE_MAP(DMUsers, CCommonBase)
ON_WM_HELPINFO()
END_MESSAGE_MAP()

DMUsers::DMUsers() : CCommonBase(IDD_DM_USERS) {}

DMUsers::~DMUsers() = default;

void DMUsers::DoDataExchange(CDataExchange* pDX) {
    CCommonBase::DoDataExchange(pDX);
}

BOOL DMUsers::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (HelpOnNotify(lParam, HID_DM_USERS))
        return TRUE;
    return CCommonBase::OnNotify(wParam, lParam, pResult);
}

BOOL DMUsers::OnHelpInfo(HELPINFO* pHelpInfo) {
    return HelpOnF1(pHelpInfo, HID_DM_USERS);
}

BOOL DMUsers::OnSetActive() {
    PostWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CCommonBase::OnSetActive();
}

LRESULT DMUsers::OnWizardBack() {
    return CCommonBase::OnWizardBack();
}

LRESULT DMUsers::OnWizardNext() {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    // The next page has to be in the sheet before this handler returns, since the move follows.
    pSheet->AddNextPageToWizard(this, &pSheet->m_dmCreateLocalWorkArea);
    return CCommonBase::OnWizardNext();
}

void DMUsers::AppendSummary(CString& /*text*/) {}
