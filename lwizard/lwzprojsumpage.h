// The last page of every wizard chain: the summary of what the user chose,
// and Finish, which creates the project.
#pragma once

#include "lwizard/commonbase.h"
#include "lwizard/lwzapi.h"

#include <string>
#include <vector>

class CSpiProject;
class CToolManager;

class CLwzProjSumPage : public CCommonBase {
    DECLARE_DYNAMIC(CLwzProjSumPage)
public:
    CLwzProjSumPage();
    ~CLwzProjSumPage() override;

    // The summary text, read-only edit 2010.
    CString m_strSummary;
    // The project values the creation steps work from, recomputed by
    // RefreshProjectValues:
    // m_strProjDir + "/tvx.lib".
    CString m_strLibFile;
    // The installation's mapping file, used for look-ups while the project
    // has no tvx.lib yet.
    CString m_strSetupLibFile;
    // The design written to the project file ("dummy_root_design").
    CString m_strDesignName;
    // The absolute project directory.
    CString m_strProjDir;
    // The project name as the library system spells it (lower case).
    CString m_strProjName;
    // The design library: m_strProjName + "_lib".
    CString m_strLibName;
    // Where the design library lives: its mapped directory, or
    // m_strProjDir + "/worklib" when nothing maps it yet.
    CString m_strWorkLibDir;
    // The project's temporary directory (handed over by the name pages).
    CString m_strTempDir;
    // m_strLibFile already existed.
    int m_bLibFileExists;
    // The design library is not mapped: a worklib directory is made and
    // mapped.
    int m_bNeedWorkLib;
    // The lines PrepareMappingTexts composed, while m_bMappingTextsReady.
    CString m_strLibFileText;
    CString m_strRefLibFileText;
    int m_bMappingTextsReady;
    // What did not work in a creation that went on (a failed origin copy,
    // expand configurations that could not be generated), a line each, for
    // the final message; emptied when a Finish sequence starts.
    std::vector<CString> m_failedSteps;

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    // A non-DM wizard hides the DM note and gives its room to the summary.
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardBack() override;
    // Runs the Finish sequence; the sheet closes with Finish whatever the
    // outcome, which the user learns from the final message.
    BOOL OnWizardFinish() override;
    // The summary page describes nothing of its own.
    void AppendSummary(CString& text) override;

    // Recomputes the project values and the summary text from the pages of
    // the sheet; runs every time the page becomes active. Always 1.
    int RefreshProjectValues();

    // The Finish sequence: hides the sheet, shows the progress window, opens
    // the DM message log, creates the project, closes window and log and
    // tells the user the outcome. 1 when the project was created.
    int RunFinishSequence();

    // The creation steps; each shows its own error and returns 1 on success,
    // 0 on failure.
    // Makes m_strProjDir (and its missing parents) and the working directory.
    int CreateProjectDir();
    // Writes tvx.lib unless it exists (through its lock file: the old file
    // or none stays when the save fails); makes the worklib directory.
    int WriteLibFile();
    // Copies the installation's origin cell into the design library; 0 only
    // when the installation has none.
    int CopyOriginRoutine();
    // Writes reftvx.lib unless it exists, as tvx.lib is written.
    int WriteRefLibFile();
    // Writes the project file, sets the sheet's m_strProjectFile, makes the
    // temporary directory and generates the four expand configurations.
    int WriteProjectFile();

    // Generates one expand configuration with exgen: makes the directories
    // <library directory>/<design>/<configuration view> (when the library
    // can be looked up in strLibFile), then runs exgen for the libraries
    // listed in comboLibs. strDirective names the configuration directive
    // ("view_config_pcb_physical"), whose last word gives the expansion type.
    // Failures are shown to the user; there is no result.
    static LWZ_API void LwzCreateExpandCfgFile(CComboBox& comboLibs, const CString& strDirective,
                                               const CString& strLibFile, const CString& strLibName,
                                               const CString& strDesignName,
                                               const CString& strSchematicView,
                                               const CString& strConfigView);

    // Adds a line to m_failedSteps.
    void NoteFailedStep(const CString& strLine);

    // Composes the lines of the mapping files that do not exist yet, before
    // anything is made, so that a value that cannot be written readably
    // stops the creation first (strFailure then names the file). The write
    // steps take the composed lines; without this they compose their own.
    int PrepareMappingTexts(CString& strFailure);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    // The lines of tvx.lib and reftvx.lib, each spelled by the mapping-file
    // writer (lwizard/util/mapfile.h). FALSE after an error box when a line
    // cannot be written readably.
    BOOL ComposeLibFileText(CString& strText);
    BOOL ComposeRefLibFileText(CString& strText);
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);

    // The data-managed part of the Finish sequence, after the project
    // directory was made: sets strFailure on failure; 1 on success.
    int RunDMSequence(const CString& strLogPath, CString& strFailure);
    // The three DM sequences RunDMSequence chooses from.
    int RunDMJoin(const CString& strLogPath, CString& strFailure);
    int RunDMNewProject(const CString& strLogPath, CString& strFailure);
    int RunDMConversion(const CString& strLogPath, CString& strFailure);
    // The definition lines of a DM project's tvx.lib: those of the libraries
    // page, else those of the conversion page, else none.
    CString GetDMLibDefines();
    // Stores the project team in `project` when the sheet has a team page;
    // FALSE when the engine refused it (and told the user): the project
    // file is not to be saved then.
    BOOL StoreDMTeam(CSpiProject& project);
    // Notes in m_failedSteps that mapping file pszFile was not written
    // (nWritten 0) in a sequence that goes on without it.
    void NoteIfFailed(int nWritten, const char* pszFile);
    // Mails the project team when the sheet has a team page.
    void MailDMTeam();

    DECLARE_MESSAGE_MAP()
};

// ---- expand configuration, in pieces (the tests check each one) ----

// "pcb_" + the text after the last "_" of strDirective; "pcb_physical" when
// it has none.
CString LwzExpansionType(const CString& strDirective);

// The combo box's items, each mapped from a Unix library name to a Verilog
// name, joined by ", ". A name that Verilog cannot hold (a blank, a
// non-ASCII letter) is given as it is, which exgen reads as the plain name;
// one that is no Unix library name is an empty item.
CString LwzExpandLibraryList(CComboBox& comboLibs);

// The log of one generation, relative to the project directory:
// "temp/" + the configuration view + ".log".
CString LwzExpandLogFile(const CString& strConfigView);

// The exgen command line as the user is shown it, from the values as
// RunExpandGenerator takes them (the quoted ones with their quotes).
CString LwzExpandCommandLine(const CString& strQuotedLibList, const CString& strExpType,
                             const CString& strQuotedLibName, const CString& strQuotedDesignName,
                             const CString& strSchematicView, const CString& strConfigView,
                             const CString& strLogFile);

// The argument vector that is actually run: the same words, and a value in
// double quotes as one argument without its quotes. No shell sees them.
std::vector<std::string>
LwzExpandArguments(const CString& strQuotedLibList, const CString& strExpType,
                   const CString& strQuotedLibName, const CString& strQuotedDesignName,
                   const CString& strSchematicView, const CString& strConfigView,
                   const CString& strLogFile);

// LwzCreateExpandCfgFile with its outcome: 1 exgen ran and succeeded, 0 it
// ran and failed (the user was offered its log), -1 it could not be started.
int LwzGenerateExpandConfig(CComboBox& comboLibs, const CString& strDirective,
                            const CString& strLibFile, const CString& strLibName,
                            const CString& strDesignName, const CString& strSchematicView,
                            const CString& strConfigView);

// Runs exgen (looked up on PATH) in the working directory and waits for it.
// A generator that cannot be started is reported ("Failed to invoke"); one
// that fails makes the user choose whether to read its log. 1 when exgen
// ran and exited with 0, else 0.
int RunExpandGenerator(const CString& strQuotedLibList, const CString& strExpType,
                       const CString& strQuotedLibName, const CString& strQuotedDesignName,
                       const CString& strSchematicView, const CString& strConfigView,
                       const CString& strLogFile);

// The process-wide tool manager that shows the generator's logs.
CToolManager& LwzGetToolManager();
