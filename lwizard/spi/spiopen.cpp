// The four-level hierarchy: open, create, save and pruning of defaults.
#include "lwizard/spi/spiproject.h"

#include "lwizard/spi/spistate.h"

#include <exception>
#include <string>
#include <string_view>

namespace {

// Project files are read only when they are regular files: a device or a
// FIFO would never end or never start.
constexpr UINT kReadFlags =
    CFile::modeRead | CFile::shareDenyNone | CFile::typeText | CFile::modeRegular;

// The absolute form of `path`, or false when the current directory is not
// known.
bool MakeAbsolute(const CString& path, CString& absolute) {
    std::string p = port::path::ExpandTilde(port::path::ConvertToSlash(path.str()));
    if (port::path::IsAbsolute(p)) {
        absolute = CString(std::move(p));
        return true;
    }
    std::string cwd;
    if (port::GetCurrentDirectory(&cwd))
        return false;
    absolute = CString(port::path::Join(cwd, p));
    return true;
}

CString FileErrorText(int cause) {
    CString text;
    SpiFileExceptionText(text, cause);
    return text;
}

// Writes header and body to `path` through a lock file that replaces the
// target only once everything is on disk. FALSE with the cause otherwise;
// the old file is then whole.
constexpr UINT kSaveFlags =
    CFile::modeCreate | CFile::modeWrite | CFile::typeBinary | CFile::modeAtomicSave;

// Opens the lock file through which `path` is saved. A file reached through
// a symbolic link is replaced where the link points; the link stays.
BOOL OpenForSave(CFile& file, const CString& path, CFileException& error) {
    const std::string real = port::ResolveSymlink(path.str());
    return file.Open(real.c_str(), kSaveFlags, &error);
}

// With `held`, the lock file taken for `path` already (LockProjectFile) is
// written and committed.
BOOL WriteWhole(const CString& path, const CString& body, CFileException& error,
                CFile* held = nullptr) {
    CFile own;
    CFile& file = held ? *held : own;
    if (!held && !OpenForSave(own, path, error))
        return FALSE;
    try {
        SpiWriteHeader(&file, "SPI", "{", "}");
        if (!body.IsEmpty())
            file.Write(body.GetString(), static_cast<UINT>(body.GetLength()));
    } catch (CFileException* e) {
        error.m_cause = e->m_cause;
        error.m_lOsError = e->m_lOsError;
        error.m_strFileName = e->m_strFileName;
        e->Delete();
        file.Abort();
        return FALSE;
    }
    return file.Commit(&error);
}

// The lines after the file-error text (the lock file, a directory that
// cannot be written) come from the lock-file save itself.
void SetSaveFailure(const char* format, const CString& path, const CFileException& error) {
    CString why = FileErrorText(error.m_cause);
    CString msg;
    msg.Format(format, path.GetString(), why.GetString());
    if (why.Find("lock") >= 0)
        msg += "\nAnother tool which is running has a lock on the cpm file. Exit from other tools "
               "invoked on the same project before starting a new one";
    msg += port::SaveFailureNote(error);
    SpiSetLastMsg(msg);
}

void SetUnwritable(const char* format, const CString& path, const CString& why) {
    CString msg;
    msg.Format(format, path.GetString(), why.GetString());
    SpiSetLastMsg(msg);
}

// Turns the notices about values that are not honoured off for its life.
class NoticesOff {
public:
    NoticesOff() : m_previous(SpiGetState().notices) { SpiGetState().notices = false; }
    ~NoticesOff() { SpiGetState().notices = m_previous; }

private:
    bool m_previous;
};

} // namespace

int CSpiProject::OpenSetupLevel(int level) {
    static const char* const kWhat[] = {"INSTALL", "SITE", "", "USER"};
    CString path;
    int rc = level == SPI_INSTALL ? SpiGetInstallFilePath(path)
             : level == SPI_SITE  ? SpiGetSiteFilePath(path)
                                  : SpiGetUserFilePath(path);
    if (rc != 0)
        return level == SPI_INSTALL ? rc : 0;
    CSpiFile file;
    CFileException error;
    if (!file.Open(path, kReadFlags, &error)) {
        CString msg;
        msg.Format("SPI_ERROR: Failed to open %s project file \"%s\". %s", kWhat[level],
                   path.GetString(), FileErrorText(error.m_cause).GetString());
        SpiSetLastMsg(msg);
        return -1;
    }
    return ReadFile(file, static_cast<SpiLevel>(level));
}

int CSpiProject::ReadFile(CSpiFile& file, SpiLevel level) {
    auto failed = [&file] {
        CString msg;
        msg.Format("SPI_ERROR: Failed to read line %d in \"%s\"", file.m_nLineNo,
                   file.GetFilePath().GetString());
        SpiSetLastMsg(msg);
        return -1;
    };
    try {
        return m_programs->ReadPrograms(this, &file, level);
    } catch (CFileException* e) {
        e->Delete();
        return failed();
    } catch (const std::exception&) {
        // Out of memory (a line or a file too large to hold): the read fails
        // at its line, as any other.
        return failed();
    }
}

int CSpiProject::OpenInstallFile() {
    return OpenSetupLevel(SPI_INSTALL);
}

int CSpiProject::OpenSiteFile() {
    return OpenSetupLevel(SPI_SITE);
}

int CSpiProject::OpenUserFile() {
    return OpenSetupLevel(SPI_USER);
}

int CSpiProject::OpenProjectFile() {
    if (m_strPath.IsEmpty()) {
        SpiSetLastMsg("SPI_ERROR: No filename given, can't open project file");
        return -1;
    }
    if (CheckProjectPath(m_strPath) != 0)
        return -1;
    CSpiFile file;
    CFileException error;
    if (!file.Open(m_strPath, kReadFlags, &error)) {
        CString msg;
        msg.Format("SPI_ERROR: Failed to open project file \"%s\". %s", m_strPath.GetString(),
                   FileErrorText(error.m_cause).GetString());
        SpiSetLastMsg(msg);
        return -1;
    }
    CString absolute;
    if (MakeAbsolute(m_strPath, absolute))
        m_strFullPath = absolute;
    return ReadFile(file, SPI_PROJECT);
}

int CSpiProject::CheckProjectPath(const char* path) {
    CString slashed = path ? path : "";
    slashed.Replace('\\', '/');
    CString install;
    if (slashed.Find("tvxsetup/projmgr/tvx.cpm") >= 0 ||
        (SpiGetInstallFilePath(install) == 0 && port::SameFile(slashed.str(), install.str()))) {
        CString msg;
        msg.Format("SPI_ERROR: Not allow to open the installed project file \"%s\"",
                   path ? path : "");
        SpiSetLastMsg(msg);
        return -1;
    }
    return 0;
}

int CSpiProject::LockProjectFile(const char* path) {
    // Named as the save names it: the full path, which the open sets later.
    CString target = path ? path : "";
    if (!target.IsEmpty())
        (void)MakeAbsolute(CString(target), target); // unchanged without a current directory
    auto lock = std::make_unique<CFile>();
    CFileException error;
    if (!OpenForSave(*lock, target, error)) {
        SetSaveFailure("SPI_ERROR: Failed to save project file \"%s\". %s", target, error);
        return -1;
    }
    m_pLock = std::move(lock);
    return 0;
}

int CSpiProject::OpenProject(const char* projectFile) {
    // Each run starts a fresh log.
    // Only the caller's own log: another user's file at that name stays.
    if (!m_strLogPath.IsEmpty())
        port::RemoveOwnFile(m_strLogPath.str());
    else
        port::RemoveOwnFile(port::GetSystemTempDirectory() + "/cpm.log");

    DeleteAllPrograms();
    if (OpenInstallFile() != 0)
        return -1;
    if (OpenSiteFile() == -1)
        return -1;
    m_strPath = projectFile ? projectFile : "";
    if (OpenProjectFile() == -1)
        return -1;
    if (OpenUserFile() != 0)
        return -1;
    PlaceLog();
    return 0;
}

void CSpiProject::PlaceLog() {
    if (!m_programs->Find("Global"))
        return;
    (void)SelectProgram("Global"); // found just above
    CString dir, temp;
    if (GetProjectDir(dir) != 0 || GetDirectiveValue("temp_dir", temp) != 0)
        return;
    CString candidate = dir + "/" + temp;
    if (port::FileExists(candidate.str()))
        candidate += "/cpm.log";
    else if (port::FileExists(temp.str()))
        candidate = temp + "/cpm.log";
    else
        return;
    CString from, to;
    if (!m_strLogPath.IsEmpty() && MakeAbsolute(m_strLogPath, from) &&
        MakeAbsolute(candidate, to) && from != to) {
        // Only the caller's own log is copied, and only into a log of its own.
        std::string used;
        if (!port::CopyOwnFile(m_strLogPath.str(), candidate.str(), &used)) {
            port::RemoveOwnFile(m_strLogPath.str()); // the copy holds the blocks now
            candidate = CString(used);
        }
    }
    m_strLogPath = candidate;
}

int CSpiProject::OpenDefaults() {
    if (OpenInstallFile() != 0)
        return -1;
    return OpenSiteFile() == -1 ? -1 : 0;
}

int CSpiProject::CreateProjectFile(const char* path, BOOL overwrite) {
    CString target = path ? path : "";
    if (!overwrite && !target.IsEmpty() && port::FileExists(target.str())) {
        CString msg;
        msg.Format("SPI_NOTE: Project file \"%s\" aleardy exists", target.GetString());
        SpiSetLastMsg(msg);
        return 6;
    }
    CFileException error;
    if (!WriteWhole(target, CString(), error)) {
        CString msg;
        msg.Format("SPI_ERROR: Failed to create project file \"%s\". %s", target.GetString(),
                   FileErrorText(error.m_cause).GetString());
        msg += port::SaveFailureNote(error);
        SpiSetLastMsg(msg);
        return -1;
    }
    m_strPath = target;
    return 0;
}

int CSpiProject::GetProjectDir(CString& dir) {
    if (m_strPath.IsEmpty())
        return -1;
    int sep = m_strPath.ReverseFind('/');
    int back = m_strPath.ReverseFind('\\');
    if (back > sep)
        sep = back;
    if (sep >= 0) {
        dir = m_strPath.Left(sep);
        return 0;
    }
    std::string cwd;
    if (port::GetCurrentDirectory(&cwd))
        cwd.clear();
    dir = CString(cwd);
    return 0;
}

int CSpiProject::Save(BOOL writeAll) {
    const CString target = m_strFullPath.IsEmpty() ? m_strPath : m_strFullPath;
    // A held lock is used once: committed, or removed on a failure.
    std::unique_ptr<CFile> held = std::move(m_pLock);
    try {
        return SaveThrough(target, writeAll, held.get());
    } catch (const std::exception&) {
        // Out of memory while the files were assembled: nothing is written.
        SetSaveFailure("SPI_ERROR: Failed to save project file \"%s\". %s", target,
                       CFileException(CFileException::genericException));
        return -1;
    }
}

int CSpiProject::SaveThrough(const CString& target, BOOL writeAll, CFile* held) {
    if (!writeAll && PruneDefaults() != 0)
        return -1;
    // Both files are assembled first: nothing is written unless both will
    // read back as they are.
    const CString& user = SpiGetState().userPath;
    CString body, userBody, why;
    m_programs->WriteLevel(body, SPI_PROJECT, &why);
    if (!why.IsEmpty()) {
        SetUnwritable("SPI_ERROR: Failed to save project file \"%s\". %s", target, why);
        return -1;
    }
    if (!user.IsEmpty()) {
        m_programs->WriteLevel(userBody, SPI_USER, &why);
        if (!why.IsEmpty()) {
            SetUnwritable("SPI_ERROR: Failed to save user file \"%s\". %s", user, why);
            return -1;
        }
    }
    CFileException error;
    if (!WriteWhole(target, body, error, held)) {
        SetSaveFailure("SPI_ERROR: Failed to save project file \"%s\". %s", target, error);
        return -1;
    }
    if (user.IsEmpty())
        return 0;
    CFileException userError;
    if (!WriteWhole(user, userBody, userError)) {
        SetSaveFailure("SPI_ERROR: Failed to save user file \"%s\". %s", user, userError);
        return -1;
    }
    return 0;
}

int CSpiProject::PruneDefaults() {
    CSpiProject defaults;
    int rc;
    {
        NoticesOff quiet;
        rc = defaults.OpenDefaults();
    }
    if (rc != 0)
        return -1;
    for (CSpiProgram* p : m_programs->m_list) {
        bool own = false;
        for (const CSpiDirective* d : p->m_directives.m_list) {
            if (p->m_nLevel == SPI_USER ? d->m_bInUser : d->m_bInProject) {
                own = true;
                break;
            }
        }
        if (!own)
            continue;
        CSpiProgram* e = defaults.m_programs->Find(p->m_strName);
        if (!e)
            continue;
        for (CSpiDirective* d : p->m_directives.m_list) {
            if (d->m_nLevel == SPI_USER || !d->m_bInProject || d->m_bHasControl[d->m_nLevel])
                continue;
            CSpiDirective* ed = e->m_directives.Find(d->m_strName.GetString());
            if (!ed)
                continue;
            d->m_bInProject = !d->Winning().Equals(ed->Winning());
        }
    }
    return 0;
}
