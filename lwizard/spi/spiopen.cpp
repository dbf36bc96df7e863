// The four-level hierarchy: open, create, save and pruning of defaults.
#include "lwizard/spi/spimodel.h"

#include "lwizard/spi/spistate.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Project files are read only when they are regular files: a device or a
// FIFO would never end or never start.
constexpr UINT kReadFlags =
    CFile::modeRead | CFile::shareDenyNone | CFile::typeText | CFile::modeRegular;

// The absolute form of `path`, or false when the current directory is not
// known.
bool MakeAbsolute(const CString& path, CString& absolute) {
    // Slashes and the tilde are settled before the test for an absolute path; otherwise a path
    // such as ~/a.cpm would be joined to the current directory.
    std::string p = port::path::ExpandTilde(port::path::ConvertToSlash(path.str()));
    if (port::path::IsAbsolute(p)) {
        absolute = CString(std::move(p));
        return true;
    }
    std::string cwd;
    // A true result means an error here, not success.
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
    // The previous setting is saved rather than assumed to be on, so these objects can be nested.
    NoticesOff() : m_previous(SpiGetState().notices) { SpiGetState().notices = false; }
    ~NoticesOff() { SpiGetState().notices = m_previous; }

private:
    bool m_previous;
};

// A setup file as it is now: its path and what identifies its content.
struct FileSeen {
    CString path;
    bool exists = false;
    port::FileStat st;

    static FileSeen Now(int level) {
        FileSeen f;
        const int rc =
            level == SPI_INSTALL ? SpiGetInstallFilePath(f.path) : SpiGetSiteFilePath(f.path);
        if (rc != 0)
            f.path.Empty();
        else
            f.exists = !port::Env::Current()->Stat(f.path.str(), &f.st);
        return f;
    }
    bool operator==(const FileSeen& o) const {
        return path == o.path && exists == o.exists &&
               (!exists || (st.device == o.st.device && st.inode == o.st.inode &&
                            st.size == o.st.size && st.mtime == o.st.mtime &&
                            st.changed == o.st.changed));
    }
};

} // namespace

struct CSpiProject::DefaultsSeen {
    FileSeen install, site;
    std::size_t programs = 0; // programs the two files hold
};

CSpiProject::CSpiProject() : m_programs(std::make_unique<CSpiProgramList>()) {}

CSpiProject::~CSpiProject() = default;

void CSpiProject::ForgetDefaults() {
    m_pDefaultsSeen.reset();
}

void CSpiProject::SeeDefaults() {
    auto seen = std::make_unique<DefaultsSeen>();
    seen->install = FileSeen::Now(SPI_INSTALL);
    seen->site = FileSeen::Now(SPI_SITE);
    for (const CSpiProgram* p : m_programs->m_list)
        seen->programs += p->m_nLevel <= SPI_SITE;
    m_pDefaultsSeen = std::move(seen);
}

// Serves the install, site and user levels; the project has its own routine. Without a path, the
// install level fails with the code it was given, while site and user count as absent and return
// 0. A path that is known but cannot be opened is an error at all three levels.
int CSpiProject::OpenSetupLevel(int level) {
    // Indexed by level number, so the order must match the level constants; the project's place is
    // left blank.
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
    } catch (const std::bad_alloc&) {
        // The read message with its reason, set without taking memory.
        m_bOutOfMemory = true;
        char format[96];
        std::snprintf(format, sizeof format, "SPI_ERROR: Failed to read line %d in \"%%s\". %%s",
                      file.m_nLineNo);
        SpiSetLastMsgNoAlloc(format, file.PathForMessages(), SPI_CAUSE_NO_MEMORY);
        return -1;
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
    // Fixing the absolute path now lets Save, which prefers it, reach the same file after the
    // current directory has changed.
    if (MakeAbsolute(m_strPath, absolute))
        m_strFullPath = absolute;
    return ReadFile(file, SPI_PROJECT);
}

// Refuses the installed file as a project in two ways: by the tail of the path, and by comparing
// the files themselves, which catches other spellings. Backslashes are replaced for the test, so
// x\tvxsetup\projmgr\tvx.cpm is refused as well, while the message quotes the path as given.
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
    try {
        return TakeLock(path);
    } catch (const std::bad_alloc&) {
        m_pLock.reset();
        SpiSetLastMsgNoAlloc("SPI_ERROR: Failed to save project file \"%s\". %s", path ? path : "",
                             SPI_CAUSE_NO_MEMORY);
        return -1;
    }
}

int CSpiProject::TakeLock(const char* path) {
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
    m_bOutOfMemory = false;
    try {
        return OpenLevels(projectFile);
    } catch (const std::bad_alloc&) {
        // Short of memory outside the reading of a file (which says so at
        // its line).
        SpiSetLastMsgNoAlloc("SPI_ERROR: Failed to open project file \"%s\". %s",
                             projectFile ? projectFile : "", SPI_CAUSE_NO_MEMORY);
        return -1;
    }
}

int CSpiProject::OpenLevels(const char* projectFile) {
    m_pDefaultsSeen.reset();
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
    // The model holds the defaults as a fresh reading of the two files would
    // (the project and user files change other levels only).
    SeeDefaults();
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
    m_bOutOfMemory = false;
    try {
        if (OpenInstallFile() != 0)
            return -1;
        return OpenSiteFile() == -1 ? -1 : 0;
    } catch (const std::bad_alloc&) {
        m_bOutOfMemory = true;
        SpiSetLastMsgNoAlloc("SPI_ERROR: Failed to open INSTALL project file \"%s\". %s",
                             SpiGetState().installPath.GetString(), SPI_CAUSE_NO_MEMORY);
        return -1;
    }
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
    // The rightmost separator of either kind wins: in C:\a/b.cpm the backslash is at 2 and the
    // slash at 4, so the cut is at 4. For /a.cpm the directory is empty, and appending a slash and
    // a name still gives a path at the root.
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
    const CString& target = m_strFullPath.IsEmpty() ? m_strPath : m_strFullPath;
    // A held lock is used once: committed, or removed on a failure (when
    // `held` goes, which takes no memory).
    std::unique_ptr<CFile> held = std::move(m_pLock);
    try {
        return SaveThrough(target, writeAll, held.get());
    } catch (const std::bad_alloc&) {
        // Out of memory while the files were assembled or written: the old
        // files stay whole, and the message is set without taking memory.
        SpiSetLastMsgNoAlloc("SPI_ERROR: Failed to save project file \"%s\". %s",
                             target.GetString(), SPI_CAUSE_NO_MEMORY);
        return -1;
    } catch (const std::exception&) {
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

bool CSpiProject::PruneFromModel() {
    // While the two files are as they were read, and no change since took
    // a program of theirs away or changed their values, the model's
    // installation and site levels are what reading them again would give.
    if (!m_pDefaultsSeen || !(FileSeen::Now(SPI_INSTALL) == m_pDefaultsSeen->install) ||
        !(FileSeen::Now(SPI_SITE) == m_pDefaultsSeen->site))
        return false;
    std::size_t programs = 0;
    for (const CSpiProgram* p : m_programs->m_list)
        programs += p->m_nLevel <= SPI_SITE;
    if (programs != m_pDefaultsSeen->programs)
        return false;
    for (CSpiProgram* p : m_programs->m_list) {
        if (p->m_nLevel > SPI_SITE)
            continue; // not a program of the defaults
        for (CSpiDirective* d : p->m_directives.m_list) {
            if (d->m_nLevel == SPI_USER || !d->m_bInProject || d->HasControl(d->m_nLevel))
                continue;
            // The defaults name a directive once; a later namesake is
            // compared with the first.
            const CSpiDirective* e =
                d->m_nDefaultLevel >= 0 ? d : p->m_directives.Find(d->m_strName.GetString());
            if (!e || e->m_nDefaultLevel < 0)
                continue;
            d->m_bInProject =
                !std::as_const(*d).Winning().Equals(e->Values(e->m_nDefaultLevel));
        }
    }
    return true;
}

int CSpiProject::PruneDefaults() {
    if (PruneFromModel())
        return 0;
    CSpiProject defaults;
    int rc;
    {
        NoticesOff quiet;
        rc = defaults.OpenDefaults();
    }
    if (rc != 0) {
        if (defaults.m_bOutOfMemory)
            throw std::bad_alloc(); // the save's own message, from Save
        return -1;
    }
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
            if (d->m_nLevel == SPI_USER || !d->m_bInProject || d->HasControl(d->m_nLevel))
                continue;
            CSpiDirective* ed = e->m_directives.Find(d->m_strName.GetString());
            if (!ed)
                continue;
            d->m_bInProject = !std::as_const(*d).Winning().Equals(std::as_const(*ed).Winning());
        }
    }
    return 0;
}
