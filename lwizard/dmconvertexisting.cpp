#include "lwizard/dmconvertexisting.h"

#include "lwizard/lwznewprojsheet.h"
#include "lwizard/resource.h"
#include "lwizard/util/libutil.h"
#include "lwizard/util/mapfile.h"
#include "port/os.h"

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
    UpdateData(TRUE);
    if (m_strRefAreaPath.IsEmpty()) {
        AfxMessageBox(IDS_LWZ_INVALIDPROJPATH, MB_ICONSTOP);
        return -1;
    }
    // A name the name mapper cannot convert would give a project without a
    // name: it is refused like an empty one.
    if (m_strProjName.IsEmpty() || MapProjectName(m_strProjName) == nullptr) {
        AfxMessageBox(IDS_LWZ_INVALIDPROJNAME, MB_ICONSTOP);
        return -1;
    }
    // The area keeps its own tvx.lib; the project file is new.
    if (!LwzCheckProjectDirectory(m_strRefAreaPath, m_strProjName, FALSE))
        return -1;
    if (!AcceptUnmanageableDirectory(m_strRefAreaPath, "Checkins from this area"))
        return -1;
    KeepLocations({&m_strRefAreaPath});
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    pSheet->AddNextPageToWizard(this, &pSheet->m_dmUsers);
    return CCommonBase::OnWizardNext();
}

void DMConvertExisting::AppendSummary(CString& text) {
    text += "Reference area to manage:\r\n";
    text.AppendFormat("   %s\r\n", m_strRefAreaPath.GetString());
    text += "\r\n";
    text.AppendFormat("New project name: %s\r\n", m_strProjName.GetString());
    text += "\r\n";

    // The project is made inside the area, under the name as typed.
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    // GetPageKind may find no summary page, and then only the project file below is set. The name
    // "conv" gives the library name "conv_lib".
    if (auto* pSummary =
            static_cast<CLwzProjSumPage*>(pSheet->GetPageKind(RUNTIME_CLASS(CLwzProjSumPage)))) {
        pSummary->m_strProjDir = m_strRefAreaPath;
        pSummary->m_strProjName = m_strProjName;
        pSummary->m_strLibName = m_strProjName + "_lib";
    }
    // The ending is added whatever was typed: "Proj" gives "Proj.cpm" and "Proj.cpm" gives
    // "Proj.cpm.cpm".
    pSheet->m_strProjectFile = m_strRefAreaPath + "/" + m_strProjName + ".cpm";
}

CString DMConvertExisting::GetLibDefines() {
    CString strDefines;
    std::vector<port::DirEntry> entries;
    // An area that cannot be listed has no libraries to define.
    if (port::ListDirectory(m_strRefAreaPath.str() + "/*", &entries))
        return strDefines;
    for (const port::DirEntry& entry : entries) {
        // The whole name is compared, so "Worklib" is dropped while "WORKLIB.old" stays. Plain
        // files and the two dot entries are no libraries.
        if (!entry.isDirectory || entry.name == "." || entry.name == ".." || entry.name.empty() ||
            CString(entry.name).CompareNoCase("worklib") == 0)
            continue;
        // Spelled as the mapping reader reads it back; a name that cannot be
        // written is shown and left out.
        CString strLine, strError;
        // The directory name is both the library name and its location, so lib1 becomes "DEFINE
        // lib1 lib1". One bad name costs only its own line; the loop goes on.
        if (LwzDefinitionLine(entry.name.c_str(), entry.name.c_str(), strLine, &strError))
            strDefines += strLine;
        else
            AfxMessageBox(strError, MB_ICONSTOP);
    }
    return strDefines;
}

void DMConvertExisting::OnBrowse() {
    BrowseForDirectory(m_strRefAreaPath);
}
