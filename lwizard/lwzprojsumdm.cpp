// The data-managed parts of the Finish sequence. The check-in and check-out
// of design management are not part of this build yet: a DM creation stops
// after the project directory with a failure the user is told about.
#include "lwizard/lwznewprojsheet.h"
#include "lwizard/lwzprojsumpage.h"
#include "lwizard/spi/spiproject.h"

int CLwzProjSumPage::RunDMSequence(const CString& /*strLogPath*/, CString& strFailure) {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    if (pSheet->GetPageKind(RUNTIME_CLASS(DMCreateOptions)) == nullptr) {
        strFailure = "Internal error. Could not load create options page.";
        return 0;
    }
    strFailure = "Design management is not available in this build.";
    return 0;
}

CString CLwzProjSumPage::GetDMLibDefines() {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    if (pSheet->GetPageKind(RUNTIME_CLASS(CLmanLibsPage)) != nullptr)
        return pSheet->m_libsPage.GetLibDefines();
    if (pSheet->GetPageKind(RUNTIME_CLASS(DMConvertExisting)) != nullptr)
        return pSheet->m_dmConvertExisting.GetLibDefines();
    return CString();
}

void CLwzProjSumPage::StoreDMTeam(CSpiProject& project) {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    if (pSheet->GetPageKind(RUNTIME_CLASS(DMUsers)) != nullptr)
        pSheet->m_dmUsers.StoreTeam(project);
}
