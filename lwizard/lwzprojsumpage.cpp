#include "lwizard/lwzprojsumpage.h"

#include "lwizard/dm/dmlog.h"
#include "lwizard/entry.h"
#include "lwizard/lwznewprojpageimpl.h"
#include "lwizard/lwznewprojsheet.h"
#include "lwizard/lwzprojsumpageimpl.h"
#include "lwizard/progress.h"
#include "lwizard/resource.h"
#include "lwizard/spi/spimsg.h"
#include "lwizard/spi/spiproject.h"
#include "lwizard/spi/spisetup.h"
#include "lwizard/spi/spistate.h"
#include "lwizard/util/libutil.h"
#include "lwizard/util/libutilimpl.h"
#include "lwizard/util/mapfile.h"
#include "platform/nmp.h"
#include "platform/tvxpaths.h"
#include "port/file.h"
#include "port/os.h"
#include "suite/twiz/toolmanager.h"

#include <cstdlib>
#include <memory>

namespace {

// Shows the tools' logs; lives as long as the library is loaded.
CToolManager g_toolManager;

const char kWorkLib[] = "worklib";

// Adds the definition line of the design library in its worklib directory
// to strText. FALSE after telling the user why it cannot be written.
BOOL AddWorkLibLine(CString& strText, const CString& strLibName) {
    CString strLine, strError;
    if (!LwzDefinitionLine(strLibName, kWorkLib, strLine, &strError)) {
        AfxMessageBox(strError, MB_ICONSTOP);
        return FALSE;
    }
    strText += strLine;
    return TRUE;
}

// `name` converted between two name spaces; empty when the mapper rejects
// it. The mapper's result lives in its ring, so it is copied at once.
CString MapName(nmpConverter from, nmpConverter to, const char* name) {
    const char* pszMapped = nmpMapper(from, to, name, nmpAllocRing, &SpiGetState().ring);
    return pszMapped != nullptr ? CString(pszMapped) : CString();
}

// A name as exgen's arguments carry it: its Verilog spelling, or the name
// itself when Verilog cannot hold it (a blank, a non-ASCII letter), which
// exgen then reads as the plain name. Empty only when `from` rejects it.
CString ToGeneratorName(nmpConverter from, const CString& name) {
    CString strVerilog = MapName(from, nmpIdentToVerilog, name);
    if (!strVerilog.IsEmpty())
        return strVerilog;
    char* pszIdent = from(name, nullptr, nullptr); // malloc'ed, or null
    const bool bHeld = pszIdent != nullptr;
    std::free(pszIdent);
    return bHeld ? name : CString();
}

CString VantrexToVerilog(const CString& name) {
    return ToGeneratorName(nmpVantrexToIdent, name);
}

CString Quoted(const CString& text) {
    CString strQuoted;
    strQuoted.Format("\"%s\"", text.GetString());
    return strQuoted;
}

// A value given as "\"...\"" without its quotes; other values unchanged.
std::string Unquoted(const CString& text) {
    const std::string& s = text.str();
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return s.substr(1, s.size() - 2);
    return s;
}

// Tells the user that mapping file strPath could not be written.
// strNote: the lines the lock-file save adds (port::SaveFailureNote).
void ShowMappingFileError(const CString& strPath, int nCause, const CString& strNote) {
    CString strCause, strMsg;
    SpiFileExceptionText(strCause, nCause);
    strMsg.Format("Error: Failed to create \"%s\", %s", strPath.GetString(), strCause.GetString());
    AfxMessageBox(strMsg + strNote);
}

// Saves a mapping file whole (LwzSaveMappingFile). FALSE after telling the
// user why it could not be.
BOOL WriteMappingFile(const CString& strPath, const CString& strText) {
    int nCause = 0;
    CString strNote;
    if (LwzSaveMappingFile(strPath, strText, &nCause, &strNote))
        return TRUE;
    ShowMappingFileError(strPath, nCause, strNote);
    return FALSE;
}

} // namespace

CToolManager& LwzGetToolManager() {
    return g_toolManager;
}

// ---- the page ---------------------------------------------------------------

IMPLEMENT_DYNAMIC(CLwzProjSumPage, CCommonBase)

BEGIN_MESSAGE_MAP(CLwzProjSumPage, CCommonBase)
ON_WM_HELPINFO()
END_MESSAGE_MAP()

CLwzProjSumPage::CLwzProjSumPage()
    : CCommonBase(IDD_LWZ_PROJSUM), m_bLibFileExists(0), m_bNeedWorkLib(0),
      m_bMappingTextsReady(0) {}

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
    if (GetNewProjSheet()->m_bUsingDM)
        return TRUE;
    // Without design management the note means nothing: the summary takes
    // its place.
    CWnd* pNote = GetDlgItem(IDC_LWZ_DMNOTE);
    CWnd* pSummary = GetDlgItem(IDC_LWZ_SUMMARY);
    if (pNote != nullptr && pSummary != nullptr) {
        CRect rcNote, rcSummary;
        pNote->GetWindowRect(&rcNote);
        pSummary->GetWindowRect(&rcSummary);
        ScreenToClient(&rcNote);
        ScreenToClient(&rcSummary);
        rcSummary.top = rcNote.top;
        pSummary->MoveWindow(&rcSummary);
        pNote->ShowWindow(SW_HIDE);
    }
    return TRUE;
}

BOOL CLwzProjSumPage::OnSetActive() {
    PostWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    (void)RefreshProjectValues(); // always 1: the summary shows what it found
    UpdateData(FALSE);
    return CCommonBase::OnSetActive();
}

LRESULT CLwzProjSumPage::OnWizardBack() {
    UpdateData(TRUE);
    return CCommonBase::OnWizardBack();
}

BOOL CLwzProjSumPage::OnWizardFinish() {
    UpdateData(TRUE);
    // The outcome has been told to the user; the sheet closes either way.
    (void)RunFinishSequence();
    return CCommonBase::OnWizardFinish();
}

void CLwzProjSumPage::AppendSummary(CString& /*text*/) {}

// ---- project values ---------------------------------------------------------

int CLwzProjSumPage::RefreshProjectValues() {
    CWaitCursor wait;
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    m_strSummary.Empty();
    m_bMappingTextsReady = 0;

    // The page that names the project; none when joining one.
    CString strName, strDir;
    if (pSheet->GetPageKind(RUNTIME_CLASS(CLwzNewProjPage)) != nullptr) {
        strName = pSheet->m_newProjPage.m_strProjName;
        strDir = pSheet->m_newProjPage.m_strLocation;
    } else if (pSheet->GetPageKind(RUNTIME_CLASS(DMNewProj)) != nullptr) {
        strName = pSheet->m_dmNewProj.m_strProjName;
        strDir = pSheet->m_dmNewProj.m_strRefLibLocation;
    } else if (pSheet->GetPageKind(RUNTIME_CLASS(DMNonDMNewProj)) != nullptr) {
        strName = pSheet->m_dmNonDMNewProj.m_strProjName;
        strDir = pSheet->m_dmNonDMNewProj.m_strLocation;
    } else if (pSheet->GetPageKind(RUNTIME_CLASS(DMConvertExisting)) != nullptr) {
        strName = pSheet->m_dmConvertExisting.m_strProjName;
        strDir = pSheet->m_dmConvertExisting.m_strRefAreaPath;
    }

    const char* pszMapped = MapProjectName(strName);
    m_strProjName = pszMapped != nullptr ? pszMapped : "";
    m_strProjDir = strDir;
    MakeAbsolutePath(m_strProjDir);
    m_strLibFile = m_strProjDir + "/tvx.lib";
    m_bLibFileExists = SpiFileExists(m_strLibFile) ? 1 : 0;
    m_strLibName = m_strProjName + "_lib";

    // Where the design library is: the project's own mapping file knows once
    // it exists, the installation's before that.
    CString strLookupFile;
    m_strSetupLibFile.Empty();
    if (m_bLibFileExists) {
        strLookupFile = m_strLibFile;
    } else if (SpiFindSetupLibFile(m_strSetupLibFile) == 0) {
        strLookupFile = m_strSetupLibFile;
    } else {
        m_strSetupLibFile.Empty();
    }
    CString strLibDir;
    if (!strLookupFile.IsEmpty() && SpiGetLibraryPath(strLookupFile, m_strLibName, nullptr, nullptr,
                                                      QLA_MODE_DEFINED, strLibDir) == 0) {
        m_strWorkLibDir = strLibDir;
        m_bNeedWorkLib = 0;
    } else {
        m_bNeedWorkLib = 1;
        m_strWorkLibDir = m_strProjDir + "/" + kWorkLib;
    }

    // The name pages hand their values over again from here.
    int nCount = pSheet->GetPageCount();
    for (int i = 0; i < nCount; ++i) {
        if (auto* pPage = dynamic_cast<CCommonBase*>(pSheet->GetPage(i)))
            pPage->AppendSummary(m_strSummary);
    }
    return 1;
}

// ---- the Finish sequence ----------------------------------------------------

namespace {
// How the last Finish sequence of this process ended: one of the values of
// LwzLastCreationOutcome, or -1 before the first one.
int g_nLastCreationOutcome = -1;
} // namespace

bool LwzLastCreationFailed() {
    return g_nLastCreationOutcome == 1;
}

extern "C" LWZ_API int LwzLastCreationOutcome(void) {
    return g_nLastCreationOutcome < 0 ? 1 : g_nLastCreationOutcome;
}

void CLwzProjSumPage::NoteFailedStep(const CString& strLine) {
    m_failedSteps.push_back(strLine);
}

int CLwzProjSumPage::RunFinishSequence() {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    BeginWaitCursor();
    auto pProgress = std::make_unique<CPwizProgress>(nullptr);
    LwzSetProgressWindow(pProgress.get());
    CString strFailure;
    int nResult = 0;
    g_nLastCreationOutcome = 1;
    m_failedSteps.clear();

    pSheet->ShowWindow(SW_HIDE);

    // The log is opened for every kind of project; a log that cannot be
    // opened sends the DM messages to standard error instead.
    CString strLogPath = LwzDmLogPath();
    // The final message names the log actually written.
    if (LwzOpenDmLog(strLogPath))
        strLogPath = LwzGetDmLog()->GetFilePath();

    pProgress->Create(CPwizProgress::IDD, pSheet);
    pProgress->ShowWindow(SW_SHOW);

    pProgress->SetProgressText("Creating project directory.");
    // A non-DM project's mapping lines are known before anything is made;
    // one that cannot be written readably stops the creation here.
    if (!pSheet->m_bUsingDM && !PrepareMappingTexts(strFailure)) {
        // Nothing was made; strFailure names the file.
    } else if (!CreateProjectDir()) {
        strFailure = "Creation of project directory failed";
    } else if (pSheet->m_bUsingDM) {
        nResult = RunDMSequence(strLogPath, strFailure);
    } else {
        pProgress->SetProgressText("Creating tvx.lib.");
        if (!WriteLibFile()) {
            strFailure = "Creation of tvx.lib file failed";
        } else {
            // The copy reports its own problems and does not stop the
            // creation; a reference mapping file that could not be written
            // does: the project would not find its libraries.
            (void)CopyOriginRoutine();
            if (!WriteRefLibFile()) {
                strFailure = "Creation of reftvx.lib file failed";
            } else {
                pProgress->SetProgressText("Creating project file.");
                nResult = WriteProjectFile();
            }
        }
    }

    pProgress->DestroyWindow();
    LwzSetProgressWindow(nullptr);

    // What did not work follows the Part's text, a line each.
    CString strSteps;
    for (const CString& strLine : m_failedSteps)
        strSteps += (strSteps.IsEmpty() ? "" : "\n") + strLine;
    CString strBox;
    if (nResult == 1) {
        g_nLastCreationOutcome = m_failedSteps.empty() ? 0 : 2;
        strBox = "New project creation successful.\n";
        if (pSheet->m_bUsingDM)
            strBox +=
                "Look at " + strLogPath + " for DM messages." + (strSteps.IsEmpty() ? "" : "\n");
        strBox += strSteps;
    } else {
        g_nLastCreationOutcome = 1;
        if (!strSteps.IsEmpty() && !strFailure.IsEmpty())
            strFailure += "\n";
        strBox = "New project creation failed.\n" + strFailure + strSteps;
    }
    // The log is complete before the box is read; an empty one that the box
    // does not name is not left behind.
    LwzCloseDmLog(strBox.Find(strLogPath) >= 0);
    AfxMessageBox(strBox, nResult == 1 ? MB_OK : MB_ICONSTOP);

    pProgress.reset();
    EndWaitCursor();
    return nResult;
}

// ---- creation steps ---------------------------------------------------------

int CLwzProjSumPage::CreateProjectDir() {
    LwzCreateDirectoryLevels(m_strProjDir); // only the result counts
    // Every later step works relative to the project directory, so one that
    // cannot be entered counts as not made.
    if (LwzIsDirectory(m_strProjDir) && SetCurrentDirectory(m_strProjDir))
        return 1;
    CString strMsg;
    strMsg.Format("Error: Failed to create directory \"%s\"", m_strProjDir.GetString());
    AfxMessageBox(strMsg, MB_OK);
    return 0;
}

BOOL CLwzProjSumPage::ComposeLibFileText(CString& strText) {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    strText.Empty();
    if (pSheet->m_bUsingDM == 1) {
        CString strDefines = GetDMLibDefines();
        if (pSheet->m_bDebugMode)
            AfxMessageBox(strDefines);
        strText += strDefines;
    }
    return !m_bNeedWorkLib || AddWorkLibLine(strText, m_strLibName);
}

BOOL CLwzProjSumPage::ComposeRefLibFileText(CString& strText) {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    strText.Empty();
    if (pSheet->m_bUsingDM == 1) {
        CString strError;
        if (!LwzIncludeLine(m_strProjDir + "/tvx.lib", strText, &strError)) {
            AfxMessageBox(strError, MB_ICONSTOP);
            return FALSE;
        }
        return TRUE;
    }
    if (pSheet->GetPageKind(RUNTIME_CLASS(CLmanLibsPage)) != nullptr &&
        !pSheet->m_libsPage.BuildLibDefines(strText))
        return FALSE;
    return !m_bNeedWorkLib || AddWorkLibLine(strText, m_strLibName);
}

int CLwzProjSumPage::PrepareMappingTexts(CString& strFailure) {
    m_bMappingTextsReady = 0;
    if (!m_bLibFileExists && !ComposeLibFileText(m_strLibFileText)) {
        strFailure = "Creation of tvx.lib file failed";
        return 0;
    }
    if (!port::FileExists((m_strProjDir + "/reftvx.lib").str()) &&
        !ComposeRefLibFileText(m_strRefLibFileText)) {
        strFailure = "Creation of reftvx.lib file failed";
        return 0;
    }
    m_bMappingTextsReady = 1;
    return 1;
}

int CLwzProjSumPage::WriteLibFile() {
    if (m_bLibFileExists)
        return 1;
    CString strText = m_strLibFileText;
    if (!m_bMappingTextsReady && !ComposeLibFileText(strText))
        return 0;
    if (m_bNeedWorkLib)
        (void)CreateDirectory(m_strWorkLibDir); // it may exist; errors ignored

    return WriteMappingFile(m_strLibFile, strText) ? 1 : 0;
}

int CLwzProjSumPage::CopyOriginRoutine() {
    char* pszSource = tvxGetInstPath("/share/tvxsetup/lman/origin");
    if (pszSource == nullptr) {
        NoteFailedStep("The origin cell could not be copied: the installation has none.");
        return 0;
    }
    CString strSource = pszSource;
    std::free(pszSource);
    CString strTarget = m_strWorkLibDir + "/origin";
    if (GetNewProjSheet()->m_bDebugMode)
        AfxMessageBox("Inside CopyOriginRoutine\n" + strSource + "\n" + strTarget);
    // A project without origin is usable, but the user is told at the end.
    CString strWhy;
    if (!LwzCopyLibrary(strSource, strTarget, LwzSetProgressText, &strWhy))
        NoteFailedStep(strWhy.IsEmpty()
                           ? "The origin cell could not be copied into " + strTarget + "."
                           : "The origin cell could not be copied: " + strWhy + ".");
    return 1;
}

int CLwzProjSumPage::WriteRefLibFile() {
    CString strPath = m_strProjDir + "/reftvx.lib";
    if (port::FileExists(strPath.str()))
        return 1;
    CString strText = m_strRefLibFileText;
    if (!m_bMappingTextsReady && !ComposeRefLibFileText(strText))
        return 0;
    return WriteMappingFile(strPath, strText) ? 1 : 0;
}

int CLwzProjSumPage::WriteProjectFile() {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    LwzSetProgressText("Creating project file.");
    pSheet->m_strProjectFile = m_strProjDir + "/" + m_strProjName + ".cpm";

    CSpiProject project;
    auto showEngineError = [] {
        CString strMsg;
        CSpiProject::GetLastErrorMsg(strMsg);
        AfxMessageBox(strMsg, MB_ICONSTOP);
    };
    if (project.CreateProjectFile(pSheet->m_strProjectFile, TRUE) != 0 ||
        project.OpenProject(pSheet->m_strProjectFile) != 0) {
        showEngineError();
        return 0;
    }

    if (project.SelectProgram("Global") != 0)
        project.AddProgram("Global");
    m_strDesignName = "dummy_root_design";
    project.SetDirective("design_name", m_strDesignName);
    project.SetDirective("design_library", m_strLibName);
    if (project.SelectDirective("library") == 0)
        (void)project.ClearValues(); // a refusal has shown its box
    else
        project.SelectOrAddDirective("library");
    (void)project.AddValue(m_strLibName); // so has a refused value

    // The libraries the expand configurations search.
    CComboBox comboLibs;
    comboLibs.Create(CBS_DROPDOWNLIST | WS_CHILD, CRect(0, 0, 0, 0), this, 0);
    if (pSheet->GetPageKind(RUNTIME_CLASS(CLmanLibsPage)) != nullptr) {
        if (pSheet->m_bUsingDM == 1) {
            CListBox& listLibs = pSheet->m_libsPage.m_listLibs;
            for (int i = 0; i < listLibs.GetCount(); ++i) {
                CString strLib;
                listLibs.GetText(i, strLib);
                (void)project.AddValue(strLib); // as above: a refusal shows its box
                comboLibs.AddString(strLib);
            }
        } else {
            comboLibs.AddString(m_strLibName);
        }
    } else {
        // A converted reference area: its libraries are its subdirectories.
        std::vector<port::DirEntry> entries;
        // A directory that cannot be listed adds no libraries.
        (void)port::ListDirectory(m_strProjDir.str() + "/*", &entries);
        for (const port::DirEntry& entry : entries) {
            if (!entry.isDirectory || entry.name.empty() || entry.name == "." ||
                entry.name == ".." || CString(entry.name).CompareNoCase(kWorkLib) == 0)
                continue;
            (void)project.AddValue(entry.name.c_str()); // as above: a refusal shows its box
            comboLibs.AddString(entry.name.c_str());
        }
    }

    CString strTempName = LwzDefaultTempDirName();
    project.SetDirective("temp_dir", strTempName);
    project.SetDirective("cpm_version", "16.0");
    if (m_strTempDir.IsEmpty())
        m_strTempDir = strTempName;
    (void)CreateDirectory(m_strTempDir); // it may exist already

    if (!StoreDMTeam(project))
        return 0; // the engine told the user why; nothing is saved

    // The views, as the project's settings name them.
    auto viewName = [&project](const char* pszDirective, const char* pszDefault) {
        CString strValue;
        if (project.GetDirectiveValue(pszDirective, strValue) == 0)
            return strValue;
        return CString(pszDefault);
    };
    CString strSchematic = viewName("view_schematic", "sch_1");
    CString strPackage = viewName("view_config_phsycal", "cfg_package");
    CString strVerilog = viewName("view_config_verilog", "cfg_verilog");
    CString strVhdl = viewName("view_config_vhdl", "cfg_vhdl");
    CString strPic = viewName("view_config_pic", "cfg_pic");

    if (project.Save(FALSE) != 0) {
        showEngineError();
        return 0;
    }

    struct Config {
        const char* pszProgress;
        const char* pszDirective;
        const CString& strView;
    };
    const Config configs[] = {
        {"Creating configuration file for view cfg_package.", "view_config_pcb_physical",
         strPackage},
        {"Creating configuration file for view cfg_verilog.", "view_config_pcb_verilog",
         strVerilog},
        {"Creating configuration file for view cfg_vhdl.", "view_config_pcb_vhdl", strVhdl},
        {"Creating configuration file for view cfg_pic.", "view_config_pcb_pic", strPic},
    };
    // The project is usable without its expand configurations; the user
    // learns at the end which are missing.
    CString strFailedViews, strFailedLogs, strUnstartedViews;
    int nFailed = 0, nUnstarted = 0;
    for (const Config& c : configs) {
        LwzSetProgressText(c.pszProgress);
        int nGenerated =
            LwzGenerateExpandConfig(comboLibs, c.pszDirective, m_strLibFile, m_strLibName,
                                    m_strDesignName, strSchematic, c.strView);
        if (nGenerated == 0) {
            strFailedViews += (nFailed > 0 ? ", " : "") + c.strView;
            strFailedLogs += (nFailed++ > 0 ? ", " : "") + LwzExpandLogFile(c.strView);
        } else if (nGenerated < 0) {
            strUnstartedViews += (nUnstarted++ > 0 ? ", " : "") + c.strView;
        }
    }
    if (nFailed > 0)
        NoteFailedStep((nFailed == 1 ? "The expand configuration " : "The expand configurations ") +
                       strFailedViews + " could not be generated; see " + strFailedLogs + ".");
    if (nUnstarted > 0)
        NoteFailedStep(
            (nUnstarted == 1 ? "The expand configuration " : "The expand configurations ") +
            strUnstartedViews + " could not be generated: exgen could not be started.");
    return 1;
}

// ---- expand configuration ---------------------------------------------------

CString LwzExpansionType(const CString& strDirective) {
    int nPos = strDirective.ReverseFind('_');
    if (nPos < 0)
        return "pcb_physical";
    return "pcb_" + strDirective.Mid(nPos + 1);
}

CString LwzExpandLibraryList(CComboBox& comboLibs) {
    CString strList;
    for (int i = 0; i < comboLibs.GetCount(); ++i) {
        CString strLib;
        comboLibs.GetLBText(i, strLib);
        if (i > 0)
            strList += ", ";
        strList += ToGeneratorName(nmpLibraryUnixToIdent, strLib);
    }
    return strList;
}

CString LwzExpandLogFile(const CString& strConfigView) {
    CString strLog;
    strLog.Format("%s/%s.log", "temp", strConfigView.GetString());
    return strLog;
}

CString LwzExpandCommandLine(const CString& strQuotedLibList, const CString& strExpType,
                             const CString& strQuotedLibName, const CString& strQuotedDesignName,
                             const CString& strSchematicView, const CString& strConfigView,
                             const CString& strLogFile) {
    CString strCommand;
    strCommand.Format("exgen -lib %s -cell %s -config %s -design %s -exptype %s -liblist %s "
                      "-logfile %s",
                      strQuotedLibName.GetString(), strQuotedDesignName.GetString(),
                      strConfigView.GetString(), strSchematicView.GetString(),
                      strExpType.GetString(), strQuotedLibList.GetString(), strLogFile.GetString());
    return strCommand;
}

std::vector<std::string>
LwzExpandArguments(const CString& strQuotedLibList, const CString& strExpType,
                   const CString& strQuotedLibName, const CString& strQuotedDesignName,
                   const CString& strSchematicView, const CString& strConfigView,
                   const CString& strLogFile) {
    return {"exgen",
            "-lib",
            Unquoted(strQuotedLibName),
            "-cell",
            Unquoted(strQuotedDesignName),
            "-config",
            strConfigView.str(),
            "-design",
            strSchematicView.str(),
            "-exptype",
            strExpType.str(),
            "-liblist",
            Unquoted(strQuotedLibList),
            "-logfile",
            strLogFile.str()};
}

namespace {

// RunExpandGenerator, telling apart a generator that could not be started:
// 1 ran and succeeded, 0 ran and failed, -1 not started.
int RunGenerator(const CString& strQuotedLibList, const CString& strExpType,
                 const CString& strQuotedLibName, const CString& strQuotedDesignName,
                 const CString& strSchematicView, const CString& strConfigView,
                 const CString& strLogFile) {
    CString strCommand =
        LwzExpandCommandLine(strQuotedLibList, strExpType, strQuotedLibName, strQuotedDesignName,
                             strSchematicView, strConfigView, strLogFile);
    std::vector<std::string> argv =
        LwzExpandArguments(strQuotedLibList, strExpType, strQuotedLibName, strQuotedDesignName,
                           strSchematicView, strConfigView, strLogFile);

    pid_t pid = 0;
    if (std::error_code ec = port::SpawnProcess(argv, port::SpawnOptions(), &pid)) {
        SetLastError(static_cast<DWORD>(ec.value()));
        CString strError, strMsg;
        CToolManager::GetLastErrorMsg(strError);
        strMsg.Format("Error: Failed to invoke \"%s\" as a child process.\n%s",
                      strCommand.GetString(), strError.GetString());
        AfxMessageBox(strMsg, MB_OK);
        return -1;
    }
    int nExitCode = 0;
    if (std::error_code ec = port::WaitProcess(pid, &nExitCode))
        nExitCode = -1; // the child's outcome is unknown: treat it as failed
    if (nExitCode == 0)
        return 1;

    CString strMsg;
    strMsg.Format("Error: exgen failed on creating expand.cfg file for %s.\n"
                  "Do you want to read log file?",
                  strConfigView.GetString());
    if (AfxMessageBox(strMsg, MB_YESNO | MB_ICONSTOP) == IDYES) {
        // A log the generator never wrote cannot be shown; nothing more to
        // tell the user then.
        (void)LwzGetToolManager().ViewFile(CToolManager::viewText, strLogFile);
    }
    return 0;
}

} // namespace

int RunExpandGenerator(const CString& strQuotedLibList, const CString& strExpType,
                       const CString& strQuotedLibName, const CString& strQuotedDesignName,
                       const CString& strSchematicView, const CString& strConfigView,
                       const CString& strLogFile) {
    return RunGenerator(strQuotedLibList, strExpType, strQuotedLibName, strQuotedDesignName,
                        strSchematicView, strConfigView, strLogFile) == 1
               ? 1
               : 0;
}

void CLwzProjSumPage::LwzCreateExpandCfgFile(CComboBox& comboLibs, const CString& strDirective,
                                             const CString& strLibFile, const CString& strLibName,
                                             const CString& strDesignName,
                                             const CString& strSchematicView,
                                             const CString& strConfigView) {
    // The generator reports its own failures; the creation goes on.
    (void)LwzGenerateExpandConfig(comboLibs, strDirective, strLibFile, strLibName, strDesignName,
                                  strSchematicView, strConfigView);
}

int LwzGenerateExpandConfig(CComboBox& comboLibs, const CString& strDirective,
                            const CString& strLibFile, const CString& strLibName,
                            const CString& strDesignName, const CString& strSchematicView,
                            const CString& strConfigView) {
    // The configuration's directories inside the design library. A library
    // that cannot be looked up gets none: there is no place for them.
    CString strDir;
    if (SpiGetLibraryPath(strLibFile, strLibName, nullptr, nullptr, QLA_MODE_DEFINED, strDir) ==
            0 &&
        !strDir.IsEmpty()) {
        const char* pszDesign = MapProjectName(strDesignName);
        if (pszDesign != nullptr) {
            strDir += CString("/") + pszDesign;
            (void)CreateDirectory(strDir); // it may exist; errors ignored
            const char* pszView = MapProjectName(strConfigView);
            if (pszView != nullptr) {
                strDir += CString("/") + pszView;
                (void)CreateDirectory(strDir);
            }
        }
    }

    CString strLibList = LwzExpandLibraryList(comboLibs);
    CString strExpType = LwzExpansionType(strDirective);
    CString strLogFile = LwzExpandLogFile(strConfigView);
    return RunGenerator(Quoted(strLibList), strExpType,
                        Quoted(ToGeneratorName(nmpLibraryUnixToIdent, strLibName)),
                        Quoted(VantrexToVerilog(strDesignName)), VantrexToVerilog(strSchematicView),
                        VantrexToVerilog(strConfigView), strLogFile);
}
