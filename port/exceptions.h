// The class library's exception records: thrown as pointers
// (`throw new CFileException(...)`), caught as `catch (CFileException* e)`
// and released with `e->Delete()`. Delete frees only records made with new;
// a record on the stack (for example the one CFile::Open fills) is left alone.
#pragma once

#include "port/portapi.h"

#include "port/cstring.h"
#include "port/runtime.h"
#include "port/types.h"

#include <cstddef>

class PORT_API CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    CException();
    explicit CException(BOOL bAutoDelete);
    ~CException() override = default;

    // Frees the record if it was made with new and is auto-deleting.
    void Delete();

    // Copies a description (at most nMaxError - 1 characters and a zero) to
    // lpszError. FALSE, with an empty text, when there is no description.
    virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError,
                                 PUINT pnHelpContext = NULL) const;
    // The same description as a CString (empty when there is none).
    virtual CString GetErrorText() const;

    static void* operator new(std::size_t n);
    static void operator delete(void* p) noexcept;

protected:
    BOOL m_bAutoDelete;
    bool m_bOnHeap;
};

class PORT_API CMemoryException : public CException {
    DECLARE_DYNAMIC(CMemoryException)
public:
    CString GetErrorText() const override;
};

class PORT_API CFileException : public CException {
    DECLARE_DYNAMIC(CFileException)
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    explicit CFileException(int cause = none, LONG lOsError = -1, LPCTSTR lpszArchiveName = NULL);

    // Fills cause, OS error and file name from an errno value.
    void SetFromErrno(int err, LPCTSTR lpszFileName);

    // The cause for an errno value: ENOENT 2; ENOTDIR, ENAMETOOLONG, EINVAL,
    // ELOOP 3; EMFILE, ENFILE 4; EACCES, EPERM, EROFS, EISDIR 5; EBADF 6;
    // EIO 10; ENOSPC, EDQUOT 13; 0 gives 0; anything else 1. (A held lock,
    // cause 11, is reported by the code that detects it.)
    static int ErrnoToException(int nErrno);
    static int OsErrorToException(LONG lOsError) {
        return ErrnoToException(static_cast<int>(lOsError));
    }
    [[noreturn]] static void ThrowErrno(int nErrno, LPCTSTR lpszFileName = NULL);

    CString GetErrorText() const override;

    int m_cause;
    LONG m_lOsError;       // errno, or -1
    CString m_strFileName; // the file concerned, may be empty
};

class PORT_API CArchiveException : public CException {
    DECLARE_DYNAMIC(CArchiveException)
public:
    enum {
        none = 0,
        genericException = 1,
        readOnly = 2,
        endOfFile = 3,
        writeOnly = 4,
        badIndex = 5,
        badClass = 6,
        badSchema = 7,
    };

    explicit CArchiveException(int cause = none, LPCTSTR lpszArchiveName = NULL);
    CString GetErrorText() const override;

    int m_cause;
    CString m_strFileName;
};
