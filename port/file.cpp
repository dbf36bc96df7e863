#include "port/file.h"

#include "port/os.h"
#include "port/savelock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CStdioFile, CFile)

namespace {
constexpr std::size_t kBlock = 64 * 1024;

// Asked anew for each operation instead of being kept, so an environment installed later takes
// effect at the next call.
port::Env* env() {
    return port::Env::Current();
}
} // namespace

CFile::CFile() = default;

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) {
    CFileException e;
    if (!Open(lpszFileName, nOpenFlags, &e))
        throw new CFileException(e.m_cause, e.m_lOsError, e.m_strFileName);
}

CFile::~CFile() {
    if (IsOpen())
        Abort();
}

// Only forgets the descriptor and the lock path, so closing and unlinking must come first.
// m_strFileName is left alone: Close resets the state and can still name the file in what it
// throws.
void CFile::ResetState() {
    m_hFile = hFileNull;
    m_wbuf.clear();
    m_rbuf.clear();
    m_rpos = 0;
    m_bAtomic = false;
    m_strLockPath.clear();
    m_targetMode = 0;
    m_bTargetExisted = false;
    m_nWriteError = 0;
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    if (IsOpen())
        Abort();
    ResetState();
    std::string path = port::path::ConvertToSlash(lpszFileName ? lpszFileName : "");
    m_strFileName = path;
    m_nOpenFlags = nOpenFlags;

    auto fail = [&](int err, int cause = -1) {
        if (pError) {
            pError->SetFromErrno(err, path.c_str());
            if (cause >= 0)
                pError->m_cause = cause;
        }
        ResetState();
        return FALSE;
    };
    if (path.empty())
        return fail(ENOENT);

    int oflags;
    switch (nOpenFlags & 3) {
    case modeRead:
        oflags = O_RDONLY;
        break;
    case modeWrite:
        oflags = O_WRONLY;
        break;
    default:
        oflags = O_RDWR;
        break;
    }

    if (nOpenFlags & modeAtomicSave) {
        if (oflags == O_RDONLY)
            return fail(EINVAL);
        port::FileStat st;
        std::error_code ec = env()->Stat(path, &st);
        if (!ec) {
            if (st.isDirectory)
                return fail(EISDIR);
            // A device or a FIFO is no file to replace by a rename.
            if (!st.isRegular)
                return fail(EACCES);
            // A file without any write bit is read-only even for a user
            // (root) whom the permissions would let write.
            if ((st.mode & 0222) == 0)
                return fail(EACCES);
            if (std::error_code acc = env()->Access(path, W_OK))
                return fail(acc.value());
            // The rename replaces a link at the name, not what it points
            // to: the new file then gets a new file's mode, never the
            // mode of the link's target.
            port::FileStat named;
            if (env()->LinkStat(path, &named) || !named.isSymlink) {
                m_bTargetExisted = true;
                m_targetMode = st.mode & 07777;
            }
        } else if (ec.value() != ENOENT) {
            return fail(ec.value());
        }
        std::string lock = path + ".lock";
        int fd = hFileNull;
        ec = port::savelock::Take(lock, oflags, &fd);
        if (ec) {
            // The record names the lock file: that is what the user must see.
            if (pError) {
                pError->SetFromErrno(ec.value(), lock.c_str());
                if (ec.value() == EEXIST)
                    pError->m_cause = CFileException::sharingViolation;
            }
            ResetState();
            return FALSE;
        }
        m_hFile = fd;
        m_bAtomic = true;
        m_strLockPath = lock;
        return TRUE;
    }

    if (nOpenFlags & modeOwnFile) {
        if (oflags == O_RDONLY)
            return fail(EINVAL);
        if ((nOpenFlags & modeCreate) && !(nOpenFlags & modeNoTruncate))
            oflags |= O_TRUNC;
        int fd = hFileNull;
        std::string used;
        if (std::error_code ec = port::OpenOwnFile(path, oflags, &fd, &used))
            return fail(ec.value());
        m_strFileName = used;
        m_hFile = fd;
        return TRUE;
    }

    if (nOpenFlags & modeCreate)
        oflags |= O_CREAT | ((nOpenFlags & modeNoTruncate) ? 0 : O_TRUNC);
    if (nOpenFlags & modeNoFollow)
        oflags |= O_NOFOLLOW;
    // Opening a FIFO without a writer would wait for one; without blocking
    // the open returns at once, and the type test below refuses it. On a
    // regular file O_NONBLOCK changes nothing.
    if (nOpenFlags & modeRegular)
        oflags |= O_NONBLOCK;
    int fd = hFileNull;
    if (std::error_code ec = env()->OpenFile(path, oflags, 0666, &fd))
        return fail(ec.value());
    port::FileStat st;
    std::error_code ec = env()->StatFile(fd, &st);
    if (ec || st.isDirectory || ((nOpenFlags & modeRegular) && !st.isRegular)) {
        (void)env()->CloseFile(fd); // the open already failed; nothing more to report
        return fail(ec               ? ec.value()
                    : st.isDirectory ? EISDIR
                                     : EACCES,
                    ec || st.isDirectory ? -1 : CFileException::accessDenied);
    }
    m_hFile = fd;
    return TRUE;
}

void CFile::ThrowErrno(int err) const {
    CFileException::ThrowErrno(err, m_strFileName);
}

// Leaves m_wbuf empty on each way out. WriteFile reports no count, so success is taken to mean
// that the whole buffer was written.
bool CFile::FlushWrites(int* err) {
    if (m_nWriteError) {
        *err = m_nWriteError;
        m_wbuf.clear();
        return false;
    }
    if (m_wbuf.empty())
        return true;
    std::error_code ec = env()->WriteFile(m_hFile, m_wbuf.data(), m_wbuf.size());
    m_wbuf.clear();
    if (ec) {
        // Whatever was pending is lost: later flushes and a commit must fail too.
        m_nWriteError = ec.value();
        *err = ec.value();
        return false;
    }
    return true;
}

// Overwrites the buffer, so callers come here only once m_rpos has reached its end and pending
// writes are flushed.
bool CFile::FillReadBuffer(int* err) {
    m_rbuf.resize(kBlock);
    m_rpos = 0;
    std::size_t got = 0;
    std::error_code ec = env()->ReadFile(m_hFile, m_rbuf.data(), m_rbuf.size(), &got);
    m_rbuf.resize(ec ? 0 : got);
    if (ec) {
        *err = ec.value();
        return false;
    }
    return true;
}

// The descriptor stands at the end of the read-ahead, the caller at m_rpos. With 12 bytes buffered
// and 6 consumed, it moves back by 6, from 12 to 6.
bool CFile::DropReadAhead(int* err) {
    std::size_t unread = m_rbuf.size() - m_rpos;
    m_rbuf.clear();
    m_rpos = 0;
    if (unread == 0)
        return true;
    std::error_code ec =
        env()->SeekFile(m_hFile, -static_cast<std::int64_t>(unread), SEEK_CUR, nullptr);
    if (ec) {
        *err = ec.value();
        return false;
    }
    return true;
}

// Loops over short reads, so a result below nCount means end of file.
UINT CFile::Read(void* lpBuf, UINT nCount) {
    if (!IsOpen())
        ThrowErrno(EBADF);
    int err = 0;
    if (!FlushWrites(&err))
        ThrowErrno(err);
    char* out = static_cast<char*>(lpBuf);
    UINT done = 0;
    while (done < nCount) {
        if (m_rpos < m_rbuf.size()) {
            std::size_t n = std::min<std::size_t>(m_rbuf.size() - m_rpos, nCount - done);
            std::memcpy(out + done, m_rbuf.data() + m_rpos, n);
            m_rpos += n;
            done += static_cast<UINT>(n);
            continue;
        }
        // The read-ahead is used up here, so reading past it keeps the bytes in order. For 100000
        // bytes with 10 buffered, 10 are copied and the remaining 99990 are asked for directly,
        // being at least 65536.
        if (nCount - done >= kBlock) {
            std::size_t got = 0;
            if (std::error_code ec = env()->ReadFile(m_hFile, out + done, nCount - done, &got))
                ThrowErrno(ec.value());
            if (got == 0)
                break;
            done += static_cast<UINT>(got);
            continue;
        }
        if (!FillReadBuffer(&err))
            ThrowErrno(err);
        if (m_rbuf.empty())
            break;
    }
    return done;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
    if (!IsOpen())
        ThrowErrno(EBADF);
    int err = 0;
    if (m_nWriteError)
        ThrowErrno(m_nWriteError);
    // Must come before any byte is queued: otherwise the data would land after the read-ahead
    // instead of at the caller's position.
    if (!m_rbuf.empty() && !DropReadAhead(&err))
        ThrowErrno(err);
    if (nCount >= kBlock) {
        // Large blocks go straight to the file instead of through the buffer.
        if (!FlushWrites(&err))
            ThrowErrno(err);
        if (std::error_code ec = env()->WriteFile(m_hFile, lpBuf, nCount)) {
            // Recorded here because this path bypasses FlushWrites; without it a commit could
            // rename an incomplete file into place.
            m_nWriteError = ec.value();
            ThrowErrno(ec.value());
        }
        return;
    }
    // Each piece is shorter than kBlock and so is the buffer before it, so the buffer stays below
    // 128 KiB.
    m_wbuf.append(static_cast<const char*>(lpBuf), nCount);
    if (m_wbuf.size() >= kBlock && !FlushWrites(&err))
        ThrowErrno(err);
}

void CFile::Flush() {
    if (!IsOpen())
        return;
    int err = 0;
    if (!FlushWrites(&err))
        ThrowErrno(err);
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
    if (!IsOpen())
        ThrowErrno(EBADF);
    int err = 0;
    if (!FlushWrites(&err))
        ThrowErrno(err);
    // The caller's offset counts from the logical position, but the kernel's from the end of the
    // read-ahead. With the descriptor at 12 and 6 bytes unread, Seek(0, current) becomes -6 and
    // arrives at 6.
    if (nFrom == current)
        lOff -= static_cast<LONGLONG>(m_rbuf.size() - m_rpos);
    m_rbuf.clear();
    m_rpos = 0;
    int whence = nFrom == begin ? SEEK_SET : nFrom == current ? SEEK_CUR : SEEK_END;
    std::int64_t pos = 0;
    if (std::error_code ec = env()->SeekFile(m_hFile, lOff, whence, &pos))
        throw new CFileException(CFileException::badSeek, ec.value(), m_strFileName);
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetPosition() const {
    if (!IsOpen())
        ThrowErrno(EBADF);
    std::int64_t pos = 0;
    if (std::error_code ec = env()->SeekFile(m_hFile, 0, SEEK_CUR, &pos))
        throw new CFileException(CFileException::badSeek, ec.value(), m_strFileName);
    // Unread bytes lie behind the descriptor's position and pending writes ahead of it, so one is
    // subtracted and the other added.
    return static_cast<ULONGLONG>(pos) - (m_rbuf.size() - m_rpos) + m_wbuf.size();
}

ULONGLONG CFile::GetLength() const {
    if (!IsOpen())
        ThrowErrno(EBADF);
    int err = 0;
    // Pending bytes are not yet in the file's size, so they are written first, even from this
    // const method.
    if (!const_cast<CFile*>(this)->FlushWrites(&err))
        ThrowErrno(err);
    port::FileStat st;
    if (std::error_code ec = env()->StatFile(m_hFile, &st))
        ThrowErrno(ec.value());
    return st.size;
}

void CFile::SetLength(ULONGLONG dwNewLen) {
    if (!IsOpen())
        ThrowErrno(EBADF);
    int err = 0;
    // Both buffers must be empty before the cut: pending writes would land after it, and
    // read-ahead could return bytes that are gone.
    if (!FlushWrites(&err) || !DropReadAhead(&err))
        ThrowErrno(err);
    if (std::error_code ec = env()->TruncateFile(m_hFile, dwNewLen))
        ThrowErrno(ec.value());
}

CString CFile::GetFileName() const {
    return CString(port::path::FileName(m_strFileName.str()));
}

void CFile::DiscardAtomic() {
    // Removed while the advisory lock is still held, so that no other save
    // can have taken the name meanwhile.
    if (m_hFile != hFileNull && !m_strLockPath.empty())
        (void)port::savelock::Finish(m_hFile, m_strLockPath, nullptr); // best effort
    if (m_hFile != hFileNull)
        (void)env()->CloseFile(m_hFile); // the data is being thrown away
    ResetState();
}

BOOL CFile::Commit(CFileException* pError) {
    if (!IsOpen())
        return TRUE;
    if (!m_bAtomic) {
        try {
            Close();
            return TRUE;
        } catch (CFileException* e) {
            if (pError) {
                pError->m_cause = e->m_cause;
                pError->m_lOsError = e->m_lOsError;
                pError->m_strFileName = e->m_strFileName;
            }
            e->Delete();
            return FALSE;
        }
    }
    std::string path = m_strFileName.str();
    int err = 0;
    std::error_code ec;
    if (!FlushWrites(&err))
        ec = port::ErrnoCode(err);
    if (!ec)
        ec = env()->SyncFile(m_hFile);
    if (!ec && m_bTargetExisted)
        ec = env()->Chmod(m_strLockPath, m_targetMode);
    // Renamed while the descriptor, and with it the advisory lock, is open:
    // closed first, the lock file would look stale to another save.
    if (!ec)
        ec = port::savelock::Finish(m_hFile, m_strLockPath, &path);
    if (ec) {
        DiscardAtomic();
        if (pError)
            pError->SetFromErrno(ec.value(), path.c_str());
        return FALSE;
    }
    // The contents were synced before the rename, which put them in place:
    // a failing close changes nothing any more.
    (void)env()->CloseFile(m_hFile);
    // The rename itself is on disk only once the directory is.
    std::string dir = port::path::ParentPath(path);
    int dirFd = hFileNull;
    if (!env()->OpenFile(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY, 0, &dirFd)) {
        // Some file systems cannot sync a directory; the new file is in place
        // either way.
        (void)env()->SyncFile(dirFd);
        (void)env()->CloseFile(dirFd);
    }
    ResetState();
    return TRUE;
}

void CFile::Close() {
    if (!IsOpen())
        return;
    if (m_bAtomic) {
        CFileException e;
        if (!Commit(&e))
            throw new CFileException(e.m_cause, e.m_lOsError, e.m_strFileName);
        return;
    }
    int err = 0;
    // The result is held back so that the descriptor is closed in any case; a flush error then
    // takes precedence over one from closing.
    bool flushed = FlushWrites(&err);
    std::error_code ec = env()->CloseFile(m_hFile);
    ResetState();
    if (!flushed)
        ThrowErrno(err);
    if (ec)
        ThrowErrno(ec.value());
}

void CFile::Abort() {
    if (!IsOpen())
        return;
    if (m_bAtomic) {
        DiscardAtomic();
        return;
    }
    // A plain file still gets its pending bytes on Abort, and so in the destructor; only an atomic
    // save drops them.
    int err = 0;
    (void)FlushWrites(&err); // Abort reports nothing
    (void)env()->CloseFile(m_hFile);
    ResetState();
}

BOOL CStdioFile::ReadString(CString& rString) {
    if (!IsOpen())
        ThrowErrno(EBADF);
    int err = 0;
    if (!FlushWrites(&err))
        ThrowErrno(err);
    std::string& out = rString.str();
    out.clear();
    bool any = false;
    for (;;) {
        if (m_rpos < m_rbuf.size()) {
            // Tells a last line without "\n" from end of file: once bytes were taken, running dry
            // still returns TRUE.
            any = true;
            const char* begin = m_rbuf.data() + m_rpos;
            std::size_t avail = m_rbuf.size() - m_rpos;
            const void* nl = std::memchr(begin, '\n', avail);
            if (nl) {
                std::size_t n = static_cast<const char*>(nl) - begin;
                out.append(begin, n);
                m_rpos += n + 1;
                // Looks at the collected line, not the buffer, so a "\r" that ended one block is
                // dropped when its "\n" opens the next.
                if (!out.empty() && out.back() == '\r')
                    out.pop_back();
                return TRUE;
            }
            out.append(begin, avail);
            m_rpos = m_rbuf.size();
        }
        if (!FillReadBuffer(&err))
            ThrowErrno(err);
        if (m_rbuf.empty())
            return any ? TRUE : FALSE;
    }
}

LPTSTR CStdioFile::ReadString(LPTSTR lpsz, UINT nMax) {
    if (!IsOpen())
        ThrowErrno(EBADF);
    if (!lpsz || nMax == 0)
        return nullptr;
    int err = 0;
    if (!FlushWrites(&err))
        ThrowErrno(err);
    UINT n = 0;
    // Keeps one place for the zero. With nMax 1 nothing is read and the result is null, even
    // before end of file.
    while (n + 1 < nMax) {
        if (m_rpos >= m_rbuf.size()) {
            if (!FillReadBuffer(&err))
                ThrowErrno(err);
            if (m_rbuf.empty())
                break;
        }
        char c = m_rbuf[m_rpos++];
        // Steps back so that "\n" overwrites the "\r"; n > 0 keeps the look-back inside lpsz.
        if (c == '\n' && n > 0 && lpsz[n - 1] == '\r')
            --n;
        lpsz[n++] = c;
        if (c == '\n')
            break;
    }
    lpsz[n] = '\0';
    return n ? lpsz : nullptr;
}

void CStdioFile::WriteString(LPCTSTR lpsz) {
    if (lpsz)
        Write(lpsz, static_cast<UINT>(std::strlen(lpsz)));
}

// Two missing files are not the same file, even under one name: a failed lookup gives false.
bool port::SameFile(std::string_view a, std::string_view b) {
    port::FileStat sa, sb;
    if (a.empty() || b.empty() || port::Stat(a, &sa) || port::Stat(b, &sb))
        return false;
    return sa.device == sb.device && sa.inode == sb.inode;
}

CString port::SaveFailureNote(const CFileException& error) {
    const std::string& name = error.m_strFileName.str();
    constexpr std::string_view kLock = ".lock";
    if (name.size() <= kLock.size() ||
        name.compare(name.size() - kLock.size(), kLock.size(), kLock) != 0)
        return CString();
    if (error.m_cause == CFileException::sharingViolation)
        return CString("\nThe lock file is \"" + name + "\".");
    if (error.m_cause != CFileException::accessDenied)
        return CString();
    std::string dir = port::path::ParentPath(name);
    if (!env()->Access(dir.empty() ? std::string(".") : dir, W_OK))
        return CString();
    std::string cwd;
    if (dir.empty())
        dir = port::GetCurrentDirectory(&cwd) ? std::string(".") : cwd;
    return CString("\nSaving needs a writable directory: \"" + dir + "\" cannot be written.");
}
