#include "lwizard/lwznewprojpage.h"

#include "lwizard/lwznewprojsheet.h"
#include "lwizard/resource.h"
#include "lwizard/spi/spiproject.h"
#include "lwizard/spi/spisetup.h"
#include "lwizard/spi/spistate.h"
#include "platform/nmp.h"
#include "platform/qla.h"
#include "port/os.h"

#include <cctype>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// ---- shared helpers ---------------------------------------------------------

void MakeAbsolutePath(CString& path) {
    CString strCwd;
    if (!GetCurrentDirectory(strCwd))
        strCwd.Empty();
    if (path.IsEmpty()) {
        path = strCwd;
        return;
    }
    // Expansion comes before the absolute test: "~/p" and "\abs\x" only begin with "/" once
    // expanded, and would otherwise be joined to the current directory.
    std::string strPath = port::path::ExpandTypedPath(path.str());
    if (!port::path::IsAbsolute(strPath))
        strPath = port::path::Join(strCwd.str(), strPath);
    path = strPath;
}

char* MapProjectName(const char* name) {
    char* pszMapped =
        nmpMapper(nmpVantrexToIdent, nmpIdentToLibraryNT, name, nmpAllocRing, &SpiGetState().ring);
    if (pszMapped == nullptr)
        return nullptr;
    // Same length: lower-case in place, byte by byte (bytes of UTF-8
    // sequences are left alone).
    for (char* p = pszMapped; *p != '\0'; ++p) {
        // Plain char may be signed, and tolower is undefined for negative values other than EOF,
        // hence the unsigned copy.
        unsigned char ch = static_cast<unsigned char>(*p);
        if (ch < 0x80)
            *p = static_cast<char>(std::tolower(ch));
    }
    return pszMapped;
}

// `strName` and `strLocation` must be the members that the page's DoDataExchange fills: UpdateData
// changes them behind these references, even the const one.
BOOL LwzCheckProjectNameAndLocation(CDialog& page, CString& strName, const CString& strLocation) {
    page.UpdateData(TRUE);
    if (strName.IsEmpty()) {
        AfxMessageBox(IDS_LWZ_INVALIDPROJNAME, MB_ICONSTOP);
        return FALSE;
    }
    // "abc.cpm" and "abc.cpm.old" both name project abc; a name that begins
    // with ".cpm" has nothing before it and stays as typed.
    int nExt = strName.Find(".cpm");
    // Find gives -1 without a match and 0 for a leading ".cpm", so both skip the cut. "a.cpm.old"
    // matches at 1 and becomes "a".
    if (nExt > 0) {
        strName = strName.Left(nExt);
        page.UpdateData(FALSE);
    }
    // A name the name mapper cannot convert would give a project without a
    // name (".cpm", "_lib"): it is refused like an empty one.
    if (MapProjectName(strName) == nullptr) {
        AfxMessageBox(IDS_LWZ_INVALIDPROJNAME, MB_ICONSTOP);
        return FALSE;
    }
    if (strLocation.IsEmpty()) {
        AfxMessageBox(IDS_LWZ_INVALIDPROJPATH, MB_ICONSTOP);
        return FALSE;
    }
    return TRUE;
}

namespace {

// A directory that every user may write to without the sticky bit, and that
// belongs to someone else: anybody could put links or files of their own
// into it where the project's files go.
bool IsOpenToEveryone(const CString& strDir) {
    struct stat st {};
    if (::stat(strDir.GetString(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false; // not there yet: Finish makes it, as this user's own
    return (st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0 && st.st_uid != ::geteuid();
}

// Whether library strLibName is mapped by strLibFile.
bool MapsLibrary(const CString& strLibFile, const CString& strLibName) {
    CString strDir;
    return SpiGetLibraryPath(strLibFile, strLibName, nullptr, nullptr, QLA_MODE_DEFINED, strDir) ==
           0;
}

} // namespace

BOOL LwzCheckProjectDirectory(const CString& strLocation, const CString& strFileName,
                              BOOL bOwnLibFile) {
    CString strDir = strLocation;
    MakeAbsolutePath(strDir);
    CString strTemp = LwzDefaultTempDirName();
    if (!port::path::IsAbsolute(strTemp.str()))
        strTemp = strDir + "/" + strTemp;
    for (const CString& strOpen : {strDir, strTemp}) {
        if (IsOpenToEveryone(strOpen)) {
            AfxMessageBox("Directory " + strOpen +
                              " belongs to another user and every user may write to it: the "
                              "project's files could be changed or replaced by anyone. Choose "
                              "another location.",
                          MB_ICONSTOP);
            return FALSE;
        }
    }

    // tvx.lib is kept as it is: a project whose design library it does not
    // map would get no definition of it, and would share the other one's
    // worklib. The installation may map it instead.
    CString strLibFile = strDir + "/tvx.lib";
    if (bOwnLibFile && SpiFileExists(strLibFile)) {
        CString strLibName = strFileName + "_lib";
        CString strSetupLibFile;
        if (!MapsLibrary(strLibFile, strLibName) && !(SpiFindSetupLibFile(strSetupLibFile) == 0 &&
                                                      MapsLibrary(strSetupLibFile, strLibName))) {
            AfxMessageBox("Directory " + strDir +
                              " already holds another project: its tvx.lib does not map the "
                              "design library " +
                              strLibName + ". Choose another location.",
                          MB_ICONSTOP);
            return FALSE;
        }
    }

    // Only a file can be replaced; whatever else stands there, the write
    // reports.
    CString strProjectFile = strFileName + ".cpm";
    struct stat st {};
    if (::lstat((strDir + "/" + strProjectFile).GetString(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        CString strMsg = "Project file " + strProjectFile + " already exists in " + strDir +
                         ". Do you want to replace it?";
        if (AfxMessageBox(strMsg, MB_YESNO | MB_DEFBUTTON2) != IDYES)
            return FALSE;
    }
    return TRUE;
}

CString LwzDefaultTempDirName() {
    CString strName;
    CSpiProject project;
    // Without defaults there is no temp_dir either; the fallback covers it.
    (void)project.OpenDefaults();
    // A result of 0 means success, and the program must be selected before its directive.
    if (project.SelectProgram("Global") == 0 && project.SelectDirective("temp_dir") == 0)
        (void)project.GetDirectiveValue("temp_dir", strName); // no value: the fallback below
    if (strName.IsEmpty())
        strName = "temp";
    return strName;
}

CLwzProjSumPage* LwzFindSummaryPage(const CPropertyPage& page) {
    // The cast also yields null when the page has no parent window.
    auto* pSheet = dynamic_cast<CLwzNewProjSheet*>(page.GetParent());
    if (pSheet == nullptr)
        return nullptr;
    return static_cast<CLwzProjSumPage*>(pSheet->GetPageKind(RUNTIME_CLASS(CLwzProjSumPage)));
}

void LwzSetSummaryProjectValues(CLwzProjSumPage& summary, const CString& strName,
                                const CString& strLocation) {
    const char* pszMapped = MapProjectName(strName);
    // The mapped text is copied into the member here, before another mapper call can reuse the
    // ring.
    summary.m_strProjName = pszMapped != nullptr ? pszMapped : "";
    summary.m_strProjDir = strLocation;
    // Must precede the next line, which builds on the absolute directory: "work/lib" under /w
    // gives /w/work/lib and then /w/work/lib/temp.
    MakeAbsolutePath(summary.m_strProjDir);
    summary.m_strTempDir = summary.m_strProjDir + "/" + LwzDefaultTempDirName();
}

// ---- the page ---------------------------------------------------------------

IMPLEMENT_DYNAMIC(CLwzNewProjPage, CCommonBase)

BEGIN_MESSAGE_MAP(CLwzNewProjPage, CCommonBase)
ON_WM_HELPINFO()
ON_BN_CLICKED(IDC_LWZ_BROWSE, OnBrowse)
END_MESSAGE_MAP()

CLwzNewProjPage::CLwzNewProjPage() : CCommonBase(IDD_LWZ_NEWPROJ) {}

CLwzNewProjPage::~CLwzNewProjPage() = default;

void CLwzNewProjPage::DoDataExchange(CDataExchange* pDX) {
    CCommonBase::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_LWZ_LOCATION, m_strLocation);
    DDX_Text(pDX, IDC_LWZ_PROJNAME, m_strProjName);
}

BOOL CLwzNewProjPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (HelpOnNotify(lParam, HID_LWZ_NEWPROJ))
        return TRUE;
    return CCommonBase::OnNotify(wParam, lParam, pResult);
}

BOOL CLwzNewProjPage::OnHelpInfo(HELPINFO* pHelpInfo) {
    return HelpOnF1(pHelpInfo, HID_LWZ_NEWPROJ);
}

BOOL CLwzNewProjPage::OnInitDialog() {
    CCommonBase::OnInitDialog();
    // Runs whenever the window is created, so a location set beforehand is replaced.
    if (!GetCurrentDirectory(m_strLocation))
        m_strLocation.Empty();
    UpdateData(FALSE);
    return TRUE;
}

BOOL CLwzNewProjPage::OnSetActive() {
    PostWizardButtons(PSWIZB_NEXT);
    return CCommonBase::OnSetActive();
}

LRESULT CLwzNewProjPage::OnWizardNext() {
    // The location is not checked for existence: Finish creates it.
    if (!LwzCheckProjectNameAndLocation(*this, m_strProjName, m_strLocation) ||
        !LwzCheckProjectDirectory(m_strLocation, MapProjectName(m_strProjName), TRUE))
        return -1;
    return CCommonBase::OnWizardNext();
}

void CLwzNewProjPage::AppendSummary(CString& text) {
    CLwzProjSumPage* pSummary = LwzFindSummaryPage(*this);
    if (pSummary == nullptr)
        return;
    // Fills the summary page first, because the lines below print its converted values and not
    // this page's own.
    LwzSetSummaryProjectValues(*pSummary, m_strProjName, m_strLocation);
    text += "Project:\r\n";
    text.AppendFormat("   name: %s\r\n", (LPCTSTR)pSummary->m_strProjName);
    text.AppendFormat("   location: %s\r\n\r\n", (LPCTSTR)pSummary->m_strProjDir);
}

void CLwzNewProjPage::OnBrowse() {
    BrowseForDirectory(m_strLocation);
}
