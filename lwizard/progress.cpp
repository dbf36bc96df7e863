#include "lwizard/progress.h"

#include "port/ui/ddx.h"

namespace {

// The Finish sequence's window; null outside a Finish sequence. (The DM
// message log has its own state in the DM layer.)
struct FinishState {
    CPwizProgress* pProgress = nullptr;
};

FinishState& State() {
    static FinishState state;
    return state;
}

} // namespace

CPwizProgress::CPwizProgress(CWnd* pParent) : CDialog(IDD, pParent) {}

void CPwizProgress::SetProgressText(CString strText) {
    m_strText = strText;
    UpdateData(FALSE);
}

void CPwizProgress::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, 2020, m_strText);
}

CPwizProgress* LwzGetProgressWindow() {
    return State().pProgress;
}

void LwzSetProgressWindow(CPwizProgress* pWnd) {
    State().pProgress = pWnd;
}

void LwzSetProgressText(const CString& strText) {
    if (CPwizProgress* pProgress = LwzGetProgressWindow())
        pProgress->SetProgressText(strText);
}
