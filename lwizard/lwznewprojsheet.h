// The wizard sheet: owns one object of every page, decides which pages make
// up the wizard, and lets pages link the next page as the user answers.
#pragma once

#include "lwizard/commonbase.h"
#include "lwizard/dmconvertexisting.h"
#include "lwizard/dmcreatelocalworkarea.h"
#include "lwizard/dmcreateoptions.h"
#include "lwizard/dmjoin.h"
#include "lwizard/dmnewproj.h"
#include "lwizard/dmnondmnewproj.h"
#include "lwizard/dmprojtype.h"
#include "lwizard/dmusers.h"
#include "lwizard/lmanlibspage.h"
#include "lwizard/lwzapi.h"
#include "lwizard/lwznewprojpage.h"
#include "lwizard/lwzprojsumpage.h"

class LWZ_API CLwzNewProjSheet : public CPropertySheet {
    DECLARE_DYNAMIC(CLwzNewProjSheet)
public:
    // bUsingDM non-zero: the wizard starts with the project type page alone
    // and grows as the user answers. Zero: the fixed set of name and
    // location, libraries and summary pages.
    CLwzNewProjSheet(UINT nIDCaption, int bUsingDM, CWnd* pParentWnd = nullptr,
                     UINT iSelectPage = 0);
    CLwzNewProjSheet(LPCTSTR pszCaption, int bUsingDM, CWnd* pParentWnd = nullptr,
                     UINT iSelectPage = 0);
    ~CLwzNewProjSheet() override;

    // Makes pNext the page after pCurrent. When another page follows
    // pCurrent, pNext replaces it and every page after it; when pNext already
    // follows, the chain stays as it is. Null arguments are ignored, and so
    // is a pCurrent that is not in the sheet.
    void AddNextPageToWizard(CPropertyPage* pCurrent, CPropertyPage* pNext);
    // The first page in the sheet whose run-time class is exactly pClass
    // (not a class derived from it); null when there is none. Only pages
    // added to the sheet count.
    CPropertyPage* GetPageKind(CRuntimeClass* pClass);

    bool GetDebugMode();
    void SetDebugMode(bool bDebugMode);

    BOOL OnInitDialog() override;

    // The pages, for the whole life of the sheet.
    DMConvertExisting m_dmConvertExisting;
    DMCreateLocalWorkArea m_dmCreateLocalWorkArea;
    DMCreateOptions m_dmCreateOptions;
    DMJoin m_dmJoin;
    DMNewProj m_dmNewProj;
    DMNonDMNewProj m_dmNonDMNewProj;
    DMProjType m_dmProjType;
    DMUsers m_dmUsers;
    CLmanLibsPage m_libsPage;
    CLwzNewProjPage m_newProjPage;
    CLwzProjSumPage m_projSumPage;

    // The project file the wizard created or joined (empty until a Finish
    // step stores it).
    CString m_strProjectFile;
    // 1 when the project being made is data managed.
    int m_bUsingDM;
    // Extra trace boxes in some creation steps.
    bool m_bDebugMode;

protected:
    // m_bUsingDM := 1 when PROJMGR_USE_GDM is set and not empty, else 0.
    void CheckUsingDM();
    virtual void AddNonDMPages();
    virtual void AddDMPages();

    DECLARE_MESSAGE_MAP()

private:
    void Construct(int bUsingDM);
};

// Runs the wizard that createLibraryProject stands for: the DM sheet
// captioned "New Build Area"; after Finish the project file path is written
// to pszBuffer. Returns the sheet's modal result (ID_WIZFINISH or IDCANCEL).
int LwzRunNewProjectWizard(CWnd* pParentWnd, char* pszBuffer);
