#include "lwizard/progress.h"

#include "port/ui/ddx.h"

namespace {
CPwizProgress* g_pProgressWindow = nullptr;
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
    return g_pProgressWindow;
}

void LwzSetProgressWindow(CPwizProgress* pWnd) {
    g_pProgressWindow = pWnd;
}
