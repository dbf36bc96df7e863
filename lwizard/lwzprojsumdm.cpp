// The data-managed parts of the Finish sequence: joining a project, creating
// a new DM project and taking a reference area under design management.
// Each sequence checks the project in or out (dm/dmproject.h) and leaves
// the sheet's m_strProjectFile where the user is to work.
#include "lwizard/dm/dmproject.h"
#include "lwizard/lwznewprojsheet.h"
#include "lwizard/lwzprojsumpage.h"
#include "lwizard/progress.h"
#include "lwizard/spi/spiproject.h"
#include "lwizard/util/libutil.h"

namespace {

// Appended to every DM failure text: where the layer's messages are.
CString LogHint(const CString& strLogPath) {
    return "\nLook at " + strLogPath + " for DM error messages.";
}

// Said after a check-out that failed once the project was checked in: the
// project is there for the team, only this user's work area is not.
CString CheckedInLine(const CString& strWorkArea) {
    return "\nThe project was created and checked in; only its check-out into the work area " +
           strWorkArea + " failed.";
}

} // namespace

int CLwzProjSumPage::RunDMSequence(const CString& strLogPath, CString& strFailure) {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    if (pSheet->GetPageKind(RUNTIME_CLASS(DMCreateOptions)) == nullptr) {
        strFailure = "Internal error. Could not load create options page.";
        return 0;
    }
    const DMCreateOptions& options = pSheet->m_dmCreateOptions;
    if (options.m_nRole == 0)
        return RunDMJoin(strLogPath, strFailure);
    if (options.m_nCreateMode == 0)
        return RunDMNewProject(strLogPath, strFailure);
    if (options.m_nCreateMode == 1)
        return RunDMConversion(strLogPath, strFailure);
    // An administrator who chose neither: the project directory is all.
    return 1;
}

int CLwzProjSumPage::RunDMJoin(const CString& strLogPath, CString& strFailure) {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    if (pSheet->GetPageKind(RUNTIME_CLASS(DMJoin)) == nullptr) {
        strFailure = "Internal error. Could not load join page.";
        return 0;
    }
    const DMJoin& join = pSheet->m_dmJoin;
    CString strFile = join.m_strRefProjectFile;
    LwzSetProgressText("Joining project " + strFile);
    int nResult = CheckOutProject(strFile, join.m_strWorkArea);
    if (nResult == 1)
        pSheet->m_strProjectFile = WorkAreaProjectFile(strFile, join.m_strWorkArea);
    else
        strFailure = "Could not successfully join project " + strFile + LogHint(strLogPath);
    return nResult;
}

int CLwzProjSumPage::RunDMNewProject(const CString& strLogPath, CString& strFailure) {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    if (!CreateProjectDir()) {
        strFailure = "Creation of project directory failed";
        return 0;
    }
    LwzSetProgressText("Creating tvx.lib.");
    if (!WriteLibFile()) {
        strFailure = "Creation of tvx.lib file failed";
        return 0;
    }
    (void)CopyOriginRoutine(); // a project without origin is usable
    LwzSetProgressText("Creating project file.");
    if (!WriteProjectFile()) {
        strFailure = "Project file creation failed";
        return 0;
    }
    NoteIfFailed(WriteRefLibFile(), "reftvx.lib");

    // The team once more, into the file as saved; this write is the one
    // that stays.
    CString strProjectFile = m_strProjDir + "/" + m_strProjName + ".cpm";
    {
        CSpiProject project;
        if (project.OpenProject(strProjectFile) == 0) {
            if (!StoreDMTeam(project)) {
                strFailure = "Project file creation failed";
                return 0;
            }
            (void)project.Save(FALSE); // a refusal has been shown by the engine
        }
    }

    LwzSetProgressText("Checking in project data");
    int nResult = CheckInProject(strProjectFile, FALSE);
    if (nResult != 1) {
        strFailure = "Could not successfully check-in project." + LogHint(strLogPath);
        return nResult;
    }

    LwzSetProgressText("Checking out project data");
    if (pSheet->GetPageKind(RUNTIME_CLASS(DMCreateLocalWorkArea)) == nullptr) {
        strFailure = "Internal error. Could not load local work area page.";
        return 0;
    }
    const DMCreateLocalWorkArea& workArea = pSheet->m_dmCreateLocalWorkArea;
    if (workArea.m_bCreateWorkArea == 1) {
        // What cannot be made, the check-out reports.
        LwzCreateDirectoryLevels(workArea.m_strWorkArea);
        nResult = CheckOutProject(strProjectFile, workArea.m_strWorkArea);
        if (nResult != 1)
            strFailure = "Could not successfully join project " + strProjectFile +
                         LogHint(strLogPath) + CheckedInLine(workArea.m_strWorkArea);
        pSheet->m_strProjectFile = WorkAreaProjectFile(strProjectFile, workArea.m_strWorkArea);
    }
    MailDMTeam(); // the mail's outcome is the user's to see, not the creation's
    return nResult;
}

int CLwzProjSumPage::RunDMConversion(const CString& strLogPath, CString& strFailure) {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    if (pSheet->GetPageKind(RUNTIME_CLASS(DMConvertExisting)) == nullptr) {
        strFailure = "Internal error. Could not load convert existing page.";
        return 0;
    }
    // Each reports its own problems, and the area is checked in whatever
    // the mapping files and the copy managed; without its project file,
    // though, no member could join: that ends the conversion here, before
    // anything is checked in or mailed.
    NoteIfFailed(WriteLibFile(), "tvx.lib");
    NoteIfFailed(WriteRefLibFile(), "reftvx.lib");
    (void)CopyOriginRoutine();
    if (!WriteProjectFile()) {
        strFailure = "Project file creation failed";
        return 0;
    }

    LwzSetProgressText("Checking in project data");
    int nResult = CheckInProject(pSheet->m_strProjectFile, TRUE);
    if (nResult != 1) {
        strFailure = "Could not successfully check-in project." + LogHint(strLogPath);
        return nResult;
    }

    if (pSheet->GetPageKind(RUNTIME_CLASS(DMCreateLocalWorkArea)) == nullptr) {
        strFailure = "Internal error. Could not load local work area page.";
        return 0;
    }
    const DMCreateLocalWorkArea& workArea = pSheet->m_dmCreateLocalWorkArea;
    if (workArea.m_bCreateWorkArea == 1) {
        LwzSetProgressText("Checking out project data");
        // CheckOutProject has told the user what went wrong.
        // What cannot be made, the check-out reports.
        LwzCreateDirectoryLevels(workArea.m_strWorkArea);
        nResult = CheckOutProject(pSheet->m_strProjectFile, workArea.m_strWorkArea);
        if (nResult != 1)
            strFailure = CheckedInLine(workArea.m_strWorkArea).Mid(1) + LogHint(strLogPath);
        pSheet->m_strProjectFile =
            WorkAreaProjectFile(pSheet->m_strProjectFile, workArea.m_strWorkArea);
    }
    MailDMTeam();
    return nResult;
}

void CLwzProjSumPage::NoteIfFailed(int nWritten, const char* pszFile) {
    if (!nWritten)
        NoteFailedStep(CString("The library mapping file ") + pszFile + " could not be written.");
}

CString CLwzProjSumPage::GetDMLibDefines() {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    if (pSheet->GetPageKind(RUNTIME_CLASS(CLmanLibsPage)) != nullptr)
        return pSheet->m_libsPage.GetLibDefines();
    if (pSheet->GetPageKind(RUNTIME_CLASS(DMConvertExisting)) != nullptr)
        return pSheet->m_dmConvertExisting.GetLibDefines();
    return CString();
}

BOOL CLwzProjSumPage::StoreDMTeam(CSpiProject& project) {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    if (pSheet->GetPageKind(RUNTIME_CLASS(DMUsers)) == nullptr)
        return TRUE;
    pSheet->m_dmUsers.StoreTeam(project);
    return pSheet->m_dmUsers.m_bTeamStored ? TRUE : FALSE;
}

void CLwzProjSumPage::MailDMTeam() {
    CLwzNewProjSheet* pSheet = GetNewProjSheet();
    if (pSheet->GetPageKind(RUNTIME_CLASS(DMUsers)) == nullptr)
        return;
    pSheet->m_dmUsers.MailTeam();
    if (!pSheet->m_dmUsers.m_bTeamMailed)
        NoteFailedStep("Not every member of the project team got the notice by mail.");
}
