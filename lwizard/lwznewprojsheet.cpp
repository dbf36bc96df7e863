#include "lwizard/lwznewprojsheet.h"

#include "lwizard/lwznewprojsheetimpl.h"
#include "lwizard/res/resources.h"
#include "port/os.h"

#include <cstdio>
#include <initializer_list>

namespace {

// The pages bind to their templates and the caption may be a string
// resource, so the resources must be there before the base and the pages
// are constructed.
template <class T> T WithResources(T caption) {
    LwzRegisterResources();
    return caption;
}

} // namespace

IMPLEMENT_DYNAMIC(CLwzNewProjSheet, CPropertySheet)

BEGIN_MESSAGE_MAP(CLwzNewProjSheet, CPropertySheet)
END_MESSAGE_MAP()

CLwzNewProjSheet::CLwzNewProjSheet(UINT nIDCaption, int bUsingDM, CWnd* pParentWnd,
                                   UINT iSelectPage)
    : CPropertySheet(WithResources(nIDCaption), pParentWnd, iSelectPage), m_bUsingDM(0),
      m_bDebugMode(false) {
    Construct(bUsingDM);
}

CLwzNewProjSheet::CLwzNewProjSheet(LPCTSTR pszCaption, int bUsingDM, CWnd* pParentWnd,
                                   UINT iSelectPage)
    : CPropertySheet(WithResources(pszCaption), pParentWnd, iSelectPage), m_bUsingDM(0),
      m_bDebugMode(false) {
    Construct(bUsingDM);
}

void CLwzNewProjSheet::Construct(int bUsingDM) {
    m_strProjectFile.Empty();
    m_bUsingDM = bUsingDM;
    m_bDebugMode = false;
    if (bUsingDM != 0) {
        AddPage(&m_dmProjType);
    } else {
        AddPage(&m_newProjPage);
        AddPage(&m_libsPage);
        AddPage(&m_projSumPage);
    }
    // The sheet is as large as the largest page the chain may reach, so that
    // its size stays the same from page to page.
    for (CPropertyPage* pPage : std::initializer_list<CPropertyPage*>{
             &m_dmConvertExisting, &m_dmCreateLocalWorkArea, &m_dmCreateOptions, &m_dmJoin,
             &m_dmNewProj, &m_dmNonDMNewProj, &m_dmProjType, &m_dmUsers, &m_libsPage,
             &m_newProjPage, &m_projSumPage})
        ReservePageSize(pPage);
    SetWizardMode();
}

CLwzNewProjSheet::~CLwzNewProjSheet() {
    // The first page stays; the page members go with the sheet.
    for (int i = GetPageCount() - 1; i >= 1; --i)
        RemovePage(i);
}

void CLwzNewProjSheet::CheckUsingDM() {
    std::string strValue;
    m_bUsingDM = port::GetEnv("PROJMGR_USE_GDM", &strValue) ? 1 : 0;
}

void CLwzNewProjSheet::AddDMPages() {
    AddPage(&m_dmProjType);
}

void CLwzNewProjSheet::AddNonDMPages() {
    AddPage(&m_newProjPage);
    AddPage(&m_libsPage);
    AddPage(&m_projSumPage);
}

bool CLwzNewProjSheet::GetDebugMode() {
    return m_bDebugMode;
}

void CLwzNewProjSheet::SetDebugMode(bool bDebugMode) {
    m_bDebugMode = bDebugMode;
}

BOOL CLwzNewProjSheet::OnInitDialog() {
    CPropertySheet::OnInitDialog();
    CenterWindow(GetDesktopWindow());
    if (CWnd* pBack = GetDlgItem(ID_WIZBACK))
        pBack->SetWindowText("< &Previous");
    return TRUE;
}

void CLwzNewProjSheet::AddNextPageToWizard(CPropertyPage* pCurrent, CPropertyPage* pNext) {
    if (pCurrent == nullptr || pNext == nullptr)
        return;
    int i = GetPageIndex(pCurrent);
    // A page that is not in the sheet has no place to link from; cutting the
    // chain from there would drop every page, the active one included.
    if (i < 0)
        return;
    int nCount = GetPageCount();
    if (i == nCount - 1) {
        AddPage(pNext);
        return;
    }
    // The chain already goes on with pNext: keep the pages further on, with
    // what the user entered there.
    if (GetPage(i + 1) == pNext)
        return;
    for (int k = nCount - 1; k >= i + 1; --k)
        RemovePage(k);
    AddPage(pNext);
}

CPropertyPage* CLwzNewProjSheet::GetPageKind(CRuntimeClass* pClass) {
    int nCount = GetPageCount();
    for (int i = 0; i < nCount; ++i) {
        CPropertyPage* pPage = GetPage(i);
        if (pPage != nullptr && pPage->GetRuntimeClass() == pClass)
            return pPage;
    }
    return nullptr;
}

int LwzRunNewProjectWizard(CWnd* pParentWnd, char* pszBuffer) {
    LwzRegisterResources();
    CLwzNewProjSheet sheet("New Build Area", 1, pParentWnd, 0);
    int nResult = static_cast<int>(sheet.DoModal());
    // The caller provides room for a full path; a host that passes no buffer
    // does not want the path.
    if (nResult == ID_WIZFINISH && pszBuffer != nullptr)
        std::sprintf(pszBuffer, "%s", static_cast<LPCTSTR>(sheet.m_strProjectFile));
    return nResult;
}
