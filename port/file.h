// CFile and CStdioFile: buffered files on descriptors from port::Env.
//
// Reads and writes are buffered (writes in 64 KiB blocks). Text and binary
// mode are the same: no translation; ReadString drops the "\n" and a "\r"
// before it. Sharing flags are accepted and ignored (readers never lock).
//
// Failures: Open returns FALSE and fills the caller's CFileException; the
// throwing constructors, Read, Write, Flush, Seek, GetLength and Close throw
// `new CFileException` (catch it as CFileException* and call Delete()).
//
// Atomic save: Open with modeAtomicSave (together with modeCreate |
// modeWrite) writes to "<path>.lock", created with O_EXCL, and leaves the
// target alone until Close. Open fails with cause accessDenied when the
// target exists but is not writable (no write bit set, or not writable by
// this user) or is not a regular file, and with cause sharingViolation when
// another save holds the lock file; a failure about the lock file names the
// lock file in the exception record (port::SaveFailureNote turns that into
// the user's extra line). The save keeps an advisory lock (flock) on the
// lock file while it runs: a lock file left by a save whose process is gone
// is removed (said on standard error) and the save goes on. SIGINT, SIGTERM
// and SIGHUP during a save remove the lock file before the process ends as
// the signal would (port/savelock.h).
// Close (or Commit) flushes, fsyncs, gives the lock file the target's
// permission bits, renames it over the target and fsyncs the directory. A
// symbolic link at the name is replaced itself: the new file keeps the mode
// of a new file (0666 less the umask), not that of what the link names (a
// caller that saves through a link resolves it first).
// Abort, the destructor, and any failure remove the lock file and leave the
// old target whole.
//
// Own files: Open with modeOwnFile opens as port::OpenOwnFile does (below);
// GetFilePath() then names the file actually opened.
#pragma once

#include "port/portapi.h"

#include "port/cstring.h"
#include "port/exceptions.h"
#include "port/runtime.h"
#include "port/types.h"

#include <string>
#include <string_view>
#include <system_error>

class PORT_API CFile : public CObject {
    DECLARE_DYNAMIC(CFile)
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
        // Write through a lock file and rename on Close (see above).
        modeAtomicSave = 0x01000000,
        // Refuse a symbolic link in place of the file (ELOOP).
        modeNoFollow = 0x02000000,
        // Open only a regular file (or a link to one): anything else fails
        // with cause accessDenied, and a FIFO or a device is not waited on.
        // For the readers of the files the system reads back.
        modeRegular = 0x04000000,
        // A log or a generated file at a name others may create first: only
        // the caller's own file (port::OpenOwnFile). modeCreate without
        // modeNoTruncate empties it.
        modeOwnFile = 0x08000000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };
    static constexpr int hFileNull = -1;

    CFile();
    // Opens or throws CFileException*.
    CFile(LPCTSTR lpszFileName, UINT nOpenFlags);
    ~CFile() override; // closes; an uncommitted atomic save is discarded
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // "\" in the name counts as "/". On failure: FALSE, and *pError (when
    // given) holds cause, errno and file name.
    [[nodiscard]] virtual BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags,
                                    CFileException* pError = NULL);
    // Flushes and closes (committing an atomic save); throws on failure, and
    // the file is closed either way.
    virtual void Close();
    // Closes without reporting errors; an atomic save is discarded.
    virtual void Abort();
    // The atomic-save Close that reports instead of throwing: TRUE when the
    // target now holds the new contents. For other files the same as Close.
    [[nodiscard]] BOOL Commit(CFileException* pError = NULL);

    [[nodiscard]] virtual UINT Read(void* lpBuf, UINT nCount);
    virtual void Write(const void* lpBuf, UINT nCount);
    virtual void Flush();
    virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG dwNewLen);

    // As given to Open, after "\" -> "/".
    virtual CString GetFilePath() const { return m_strFileName; }
    virtual CString GetFileName() const;
    BOOL IsOpen() const { return m_hFile != hFileNull; }

    int m_hFile = hFileNull; // the descriptor, hFileNull when closed

protected:
    // Flushes pending writes; false (errno in *err) on failure.
    [[nodiscard]] bool FlushWrites(int* err);
    // Reads into the read buffer; false on error, true with an empty
    // buffer at end of file.
    [[nodiscard]] bool FillReadBuffer(int* err);
    // Drops read-ahead, moving the descriptor back to the logical position.
    [[nodiscard]] bool DropReadAhead(int* err);
    [[noreturn]] void ThrowErrno(int err) const;
    void ResetState();
    void DiscardAtomic();

    CString m_strFileName;
    UINT m_nOpenFlags = 0;
    std::string m_wbuf; // pending writes
    std::string m_rbuf; // read-ahead
    std::size_t m_rpos = 0;
    bool m_bAtomic = false;
    std::string m_strLockPath; // the lock file of an atomic save
    mode_t m_targetMode = 0;   // permission bits the target keeps
    bool m_bTargetExisted = false;
    int m_nWriteError = 0; // a failed write: the contents are incomplete
};

class PORT_API CStdioFile : public CFile {
    DECLARE_DYNAMIC(CStdioFile)
public:
    CStdioFile() = default;
    CStdioFile(LPCTSTR lpszFileName, UINT nOpenFlags) : CFile(lpszFileName, nOpenFlags) {}

    // The next line without its "\n" (and a "\r" before it). A last line
    // without "\n" is returned too; FALSE at end of file. Throws on a read
    // error.
    [[nodiscard]] virtual BOOL ReadString(CString& rString);
    // The next line with its "\n", at most nMax - 1 characters and a zero;
    // null at end of file.
    [[nodiscard]] virtual LPTSTR ReadString(LPTSTR lpsz, UINT nMax);
    // Writes the text as it is (no translation of line ends).
    virtual void WriteString(LPCTSTR lpsz);
};

namespace port {
// Whether two paths name one file: the same device and inode, links
// followed, however the paths are spelled. False when either cannot be
// looked up.
PORT_API bool SameFile(std::string_view a, std::string_view b);

// ---- logs and generated files at names that others can see (a shared
// temporary directory, a directory someone else made).

// Opens `path` only as the caller's own regular file: never through a final
// symbolic link; a new file is created with O_EXCL and mode 0600; an existing
// one is used only when it is a regular file of the effective user with no
// other name (hard link). Anything else at `path` is left alone and a private
// file made with mkstemp beside it ("<path>.XXXXXX") is used instead, which
// is said on standard error; later opens of `path` in this process go to
// that same private file while it exists. oflags: O_WRONLY or O_RDWR, with O_TRUNC to
// empty the file and O_APPEND as open(2) takes them. *used: the name opened.
// Errors: the directory cannot be written or does not exist, and the like.
[[nodiscard]] PORT_API std::error_code OpenOwnFile(const std::string& path, int oflags, int* fd,
                                          std::string* used);
// Removes `path` only when it is the caller's own regular file (a link, or
// someone else's file, stays), together with the private file OpenOwnFile
// used in its place in this process. A missing file is no error.
PORT_API void RemoveOwnFile(const std::string& path);
// Copies `from`, only when it is the caller's own regular file (not a link;
// EPERM otherwise, nothing written), onto `to` opened as OpenOwnFile opens it
// (emptied first). *used: the name written.
[[nodiscard]] PORT_API std::error_code CopyOwnFile(const std::string& from, const std::string& to,
                                          std::string* used);

// What a failed lock-file save (modeAtomicSave) adds to its message, as
// further lines each beginning with "\n": the name of the lock file when
// another save holds it (cause sharingViolation), or that saving needs a
// writable directory when the lock file cannot be created in one. Empty for
// any other failure.
PORT_API CString SaveFailureNote(const CFileException& error);
} // namespace port
