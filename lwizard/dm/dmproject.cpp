#include "lwizard/dm/dmproject.h"

#include "lwizard/dm/dmaccess.h"
#include "lwizard/dm/dmlog.h"
#include "lwizard/spi/spiproject.h"
#include "lwizard/spi/spisetup.h"
#include "lwizard/util/libutil.h"
#include "platform/qla.h"
#include "port/file.h"
#include "port/os.h"
#include "port/ui/msgbox.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

int LastSeparator(const CString& path) {
    return std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
}

// Adds every file below dir as a plain file item, in listing order. FALSE,
// with nothing added, after telling the user of a path below dir that is
// longer than the system allows: such a tree cannot be checked in whole.
BOOL AddTreeItems(const CString& dir) {
    CStringList files;
    CString tooLong;
    if (!LwzGetRecursiveFiles(dir, files, &tooLong)) {
        AfxMessageBox("Error: A path below " + dir + " is longer than the system allows: " +
                          tooLong.Left(160) + "...\nNothing was checked in.",
                      MB_ICONSTOP);
        return FALSE;
    }
    for (POSITION pos = files.GetHeadPosition(); pos;)
        DmAddItem(nullptr, nullptr, nullptr, files.GetNext(pos));
    return TRUE;
}

// Whether `word` can stand in a mapping-file line so that the reader gives
// it back as written; `line` gets it, quoted when it holds a blank or
// would start a comment. A directory word must not be changed by the
// reader's expansion either.
bool AppendMappingWord(CString& line, const CString& word, bool directory) {
    const std::string& w = word.str();
    for (unsigned char c : w)
        if (c < 0x20 || c == 0x7f || c == '"' || c == '/' || c == '\\' || (directory && c == '$'))
            return false;
    if (directory && !w.empty() && w[0] == '~')
        return false;
    bool quote = w.find_first_of(" \t") != std::string::npos || w.rfind("#", 0) == 0 ||
                 w.rfind("--", 0) == 0;
    line += quote ? "\"" + word + "\"" : word;
    return true;
}

void ShowCreateError(const char* file, const CString& reason) {
    CString msg;
    msg.Format("Error: Failed to create \"%s\", %s", file, reason.GetString());
    AfxMessageBox(msg);
}

// Writes the work area's tvx.lib in the current directory. FALSE after
// telling the user why it could not be written.
BOOL WriteWorkAreaTvxLib(const CString& lib, const CString& dirName) {
    const char kFile[] = "tvx.lib";
    CString line = "DEFINE ";
    const CString* bad = nullptr;
    if (!AppendMappingWord(line, lib, false))
        bad = &lib;
    line += " ";
    if (!bad && !AppendMappingWord(line, dirName, true))
        bad = &dirName;
    if (bad) {
        ShowCreateError(kFile, "a library mapping file cannot hold the name " + *bad + ".");
        return FALSE;
    }
    line += "\n";
    CStdioFile file;
    CFileException error;
    CString cause;
    if (!file.Open(kFile,
                   CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary |
                       CFile::modeAtomicSave,
                   &error)) {
        // After the cause: the lock file, or a directory that cannot be
        // written (port::SaveFailureNote).
        SpiFileExceptionText(cause, error.m_cause);
        ShowCreateError(kFile, cause + port::SaveFailureNote(error));
        return FALSE;
    }
    try {
        file.WriteString(line);
    } catch (CFileException* e) {
        error.m_cause = e->m_cause;
        e->Delete();
        file.Abort();
        SpiFileExceptionText(cause, error.m_cause);
        ShowCreateError(kFile, cause);
        return FALSE;
    }
    if (!file.Commit(&error)) {
        SpiFileExceptionText(cause, error.m_cause);
        ShowCreateError(kFile, cause + port::SaveFailureNote(error));
        return FALSE;
    }
    return TRUE;
}

// TEMP, else TMPDIR, else /tmp.
std::string CheckInDirectory() {
    std::string dir;
    if (!port::GetEnv("TEMP", &dir) && !port::GetEnv("TMPDIR", &dir))
        dir = "/tmp";
    return dir;
}

} // namespace

CString PathFileName(CString path) {
    int i = LastSeparator(path);
    return i < 0 ? path : path.Mid(i + 1);
}

CString PathDirectory(CString path) {
    int i = LastSeparator(path);
    return i < 0 ? CString() : path.Left(i);
}

CString WorkAreaProjectFile(CString projectFile, CString workArea) {
    return workArea + "/" + PathFileName(projectFile);
}

BOOL GetLibraryDirectory(CString libName, CString tvxLibFile, CString& dir) {
    qlaHandle handle = nullptr;
    if (qlaInitialize(tvxLibFile, &SpiLibraryMessage, &handle) != 0)
        return FALSE;
    std::vector<char> buf(260);
    int rc;
    while ((rc = qlaGetPath(handle, 0, libName, nullptr, nullptr, 0, buf.data(), buf.size())) ==
           QLA_E_TOOLONG)
        buf.resize(buf.size() * 4);
    if (rc == 0)
        dir = buf.data();
    (void)qlaReleaseHandle(handle); // always 0
    return rc == 0;
}

int CheckOutLibraryOrigin(CString tvxLibFile, CString libName) {
    DmInitialize(tvxLibFile);
    DmSetMessageOutput(&DmLogMessage);
    DmAddItem(libName, "origin", nullptr, nullptr);
    return DmCheckOut(DM_CHECKOUT_NOLOCK, 0);
}

int CheckInProject(CString projectFile, BOOL wholeTree) {
    CString savedDir;
    if (!GetCurrentDirectory(savedDir)) {
        AfxMessageBox("Fatal error: Could not get current directory. Check-in aborted.",
                      MB_ICONSTOP);
        return 0;
    }
    CString projectDir = PathDirectory(projectFile);
    // Out of the project tree while the library works on it; where it runs
    // does not decide anything, so a failure is of no account.
    (void)SetCurrentDirectory(CheckInDirectory().c_str());

    CString tvxLib = projectDir + "/tvx.lib";
    DmInitialize(tvxLib);
    DmSetMessageOutput(&DmLogMessage);
    BOOL whole = TRUE;
    if (wholeTree) {
        whole = AddTreeItems(projectDir);
    } else {
        CSpiProject project;
        (void)project.OpenProject(projectFile); // an unreadable file lists no library
        if (project.SelectProgram("Global") == 0 && project.SelectDirective("library") == 0) {
            project.RewindValues();
            CString name;
            while (project.GetNextValue(name) == 0) {
                CString dir;
                // A library whose directory cannot be found has nothing to
                // check in.
                if (GetLibraryDirectory(name, tvxLib, dir) && !AddTreeItems(dir))
                    whole = FALSE;
            }
        }
        DmAddItem(nullptr, nullptr, nullptr, projectDir + "/tvx.lib");
        DmAddItem(nullptr, nullptr, nullptr, projectDir + "/reftvx.lib");
        DmAddItem(nullptr, nullptr, nullptr, projectFile);
    }
    if (!whole) {
        DmFreeSpecList(); // the items already added go unused
        (void)SetCurrentDirectory(savedDir); // failed already; the caller reports it
        return 0;
    }
    int ok = DmCheckIn(nullptr);
    BOOL back = SetCurrentDirectory(savedDir);
    if (!ok) {
        AfxMessageBox("Checkin of project: " + projectFile + " reported failures.\n", MB_ICONSTOP);
        return 0;
    }
    if (!back) {
        AfxMessageBox("Error: Could not change directory back to original project.", MB_ICONSTOP);
        return 0;
    }
    return 1;
}

int CheckOutProject(CString projectFile, CString workArea) {
    CString savedDir;
    if (!GetCurrentDirectory(savedDir))
        return 0; // the Finish sequence reports the failed check-out
    if (!SetCurrentDirectory(workArea)) {
        AfxMessageBox("Fatal error: Could not change directory to work area. Check-out aborted.",
                      MB_ICONSTOP);
        return 0;
    }
    CString refTvxLib = PathDirectory(projectFile) + "/tvx.lib";
    DmInitialize(refTvxLib);
    DmSetMessageOutput(&DmLogMessage);
    // Both relative to the work area, the current directory.
    DmAddItem(nullptr, nullptr, nullptr, PathFileName(projectFile));
    DmAddItem(nullptr, nullptr, nullptr, "reftvx.lib");
    if (!DmCheckOut(DM_CHECKOUT_NOLOCK, 0)) {
        (void)SetCurrentDirectory(savedDir); // the failure below is what the user must see
        AfxMessageBox("Checkout of project: " + projectFile + " reported failures.\n", MB_ICONSTOP);
        return 0;
    }

    // The reference area's project file names the design library.
    CSpiProject project;
    (void)project.OpenProject(projectFile); // an unreadable file names no library
    CString lib, dirName;
    if (project.SelectProgram("Global") == 0 && project.SelectDirective("design_library") == 0) {
        (void)project.GetDirectiveValue("design_library", lib); // empty when it has no value
        CString path;
        if (SpiGetLibraryPath(refTvxLib, lib, nullptr, nullptr, 0, path) == 0)
            dirName = PathFileName(path);
    }
    // It tells the user itself when it fails; the work area goes on.
    (void)LwzCreateRecursiveDirectory(dirName);
    if (!WriteWorkAreaTvxLib(lib, dirName)) {
        (void)SetCurrentDirectory(savedDir); // the failure has been shown
        return 0;
    }
    if (project.SelectProgram("Global") == 0 && project.SelectDirective("temp_dir") == 0) {
        CString tempDir;
        (void)project.GetDirectiveValue("temp_dir", tempDir); // empty when it has no value
        (void)LwzCreateRecursiveDirectory(tempDir);           // shows its own failure
    }
    if (!SetCurrentDirectory(savedDir)) {
        AfxMessageBox("Fatal error: Could not change directory to project directory.", MB_ICONSTOP);
        return 0;
    }
    // Its problems appear in the DM message log only.
    (void)CheckOutLibraryOrigin(workArea + "/" + "tvx.lib", lib);
    return 1;
}
