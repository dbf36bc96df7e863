/*
 * Creates, describes and frees exception records that are thrown as pointers. A record learns at
 * construction whether it came from operator new, through a flag kept per thread, and Delete later
 * relies on that answer. Descriptions come from the virtual GetErrorText; GetErrorMessage copies
 * them into a caller's buffer, so a derived class needs to override only the former. File errors
 * keep both a general cause and the system's errno, and both can appear in the text.
 */
#include "port/exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)

namespace {
// Set by CException::operator new for the constructor that runs next on this
// thread, so that a record knows whether Delete may free it.
thread_local bool t_nextOnHeap = false;
} // namespace

void* CException::operator new(std::size_t n) {
    void* p = ::operator new(n);
    // Set after the allocation, so a failed one, which throws, leaves no flag behind for an
    // unrelated record. Derived classes inherit this operator and so take part as well.
    t_nextOnHeap = true;
    return p;
}

void CException::operator delete(void* p) noexcept {
    ::operator delete(p);
}

CException::CException() : CException(TRUE) {}

CException::CException(BOOL bAutoDelete) : m_bAutoDelete(bAutoDelete), m_bOnHeap(t_nextOnHeap) {
    // Cleared at once, so that a record built next on this thread's stack is not taken for a heap
    // record.
    t_nextOnHeap = false;
}

// The caller must not touch the record afterwards, as it may be gone. The virtual destructor makes
// the delete destroy the full derived object. A heap record made with bAutoDelete FALSE survives
// this call.
void CException::Delete() {
    if (m_bAutoDelete && m_bOnHeap)
        delete this;
}

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) const {
    if (pnHelpContext)
        *pnHelpContext = 0;
    CString text = GetErrorText();
    if (lpszError && nMaxError > 0) {
        // The check for nMaxError > 0 keeps the unsigned subtraction from wrapping. A buffer of 5
        // receives "Out " and a zero from "Out of memory.".
        std::size_t n = std::min<std::size_t>(text.GetLength(), nMaxError - 1);
        std::memcpy(lpszError, text.GetString(), n);
        lpszError[n] = '\0';
    }
    // Reports whether a description exists, not whether it was copied or fitted in full.
    return !text.IsEmpty();
}

// The empty default makes GetErrorMessage return FALSE for classes that do not override this.
CString CException::GetErrorText() const {
    return CString();
}

CString CMemoryException::GetErrorText() const {
    return "Out of memory.";
}

CFileException::CFileException(int cause, LONG lOsError, LPCTSTR lpszArchiveName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszArchiveName) {}

void CFileException::SetFromErrno(int err, LPCTSTR lpszFileName) {
    m_cause = ErrnoToException(err);
    // Several errno values share one cause, so the raw value is kept to preserve the exact reason.
    m_lOsError = err;
    m_strFileName = lpszFileName;
}

int CFileException::ErrnoToException(int nErrno) {
    switch (nErrno) {
    case 0:
        return none;
    case ENOENT:
        return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
        return badPath;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return accessDenied;
    case EBADF:
        return invalidFile;
    case EIO:
        return hardIO;
    case ENOSPC:
    case EDQUOT:
        return diskFull;
    default:
        return genericException;
    }
}

// Throws a heap record, which the catcher releases with Delete.
void CFileException::ThrowErrno(int nErrno, LPCTSTR lpszFileName) {
    throw new CFileException(ErrnoToException(nErrno), nErrno, lpszFileName);
}

CString CFileException::GetErrorText() const {
    // Indexed by the cause enum, so the order must match its values: entry 13 is diskFull. A new
    // cause needs its text at the same position.
    static const char* const kTexts[] = {
        "no error",
        "an unspecified error",
        "the file was not found",
        "the path is invalid",
        "too many files are open",
        "access was denied",
        "the file handle is invalid",
        "the current directory cannot be removed",
        "the directory is full",
        "the file position could not be set",
        "a hardware error occurred",
        "the file is locked by another program",
        "the region is already locked",
        "the disk is full",
        "the end of the file was reached",
    };
    // m_cause is a public int that can hold any number, hence the check of both ends before
    // indexing.
    const char* what = (m_cause >= 0 && m_cause < static_cast<int>(std::size(kTexts)))
                           ? kTexts[m_cause]
                           : "an unknown error";
    CString text;
    if (m_strFileName.IsEmpty())
        text.Format("File error: %s.", what);
    else
        text.Format("%s: %s.", m_strFileName.GetString(), what);
    // Skips 0 and the default -1, which carry no system error. For ENOENT on "a.txt" the text is
    // "a.txt: the file was not found." followed by the strerror text in parentheses.
    if (m_lOsError > 0)
        text.AppendFormat(" (%s)", std::strerror(static_cast<int>(m_lOsError)));
    return text;
}

CArchiveException::CArchiveException(int cause, LPCTSTR lpszArchiveName)
    : m_cause(cause), m_strFileName(lpszArchiveName) {}

CString CArchiveException::GetErrorText() const {
    // Follows the order of this class's own cause enum, which differs from the file causes: 3 is
    // the end of file here but a bad path there.
    static const char* const kTexts[] = {
        "no error",
        "an unspecified error",
        "the archive is read only",
        "end of file",
        "the archive is write only",
        "bad index",
        "bad class",
        "bad schema",
    };
    const char* what = (m_cause >= 0 && m_cause < static_cast<int>(std::size(kTexts)))
                           ? kTexts[m_cause]
                           : "an unknown error";
    CString text;
    text.Format("Archive error: %s.", what);
    return text;
}
