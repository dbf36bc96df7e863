// CString: the class library's single-byte text class, kept in a std::string.
//
// Index and count arguments out of range are clamped the way the class
// library clamps them (a negative start is 0, a count past the end stops at
// the end); nothing here reads or writes outside the text.
//
// CString cannot be passed through "..." (it is not a plain pointer as in the
// class library); pass `(LPCTSTR)s` or `s.GetString()` to Format and printf.
#pragma once

#include "port/portapi.h"

#include "port/types.h"

#include <concepts>
#include <cstdarg>
#include <iosfwd>
#include <string>
#include <string_view>

class PORT_API CString {
public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(const char* psz) : m_s(psz ? psz : "") {} // null = empty
    CString(char ch, int nRepeat = 1) : m_s(nRepeat > 0 ? nRepeat : 0, ch) {}
    CString(const std::string& s) : m_s(s) {}
    CString(std::string&& s) noexcept : m_s(std::move(s)) {}
    explicit CString(std::string_view s) : m_s(s) {}

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* psz);
    CString& operator=(const std::string& s);

    // The text, always terminated by a zero; valid until the next change.
    operator LPCTSTR() const { return m_s.c_str(); }
    LPCTSTR GetString() const { return m_s.c_str(); }
    const std::string& str() const { return m_s; }
    std::string& str() { return m_s; }

    int GetLength() const { return static_cast<int>(m_s.size()); }
    BOOL IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }

    // Character at nIndex; '\0' outside the text.
    char GetAt(int nIndex) const;
    // Replaces the character at nIndex; does nothing outside the text.
    template <std::integral I> char operator[](I nIndex) const {
        return (nIndex >= 0 && static_cast<std::size_t>(nIndex) < m_s.size()) ? m_s[nIndex] : '\0';
    }

    CString& operator+=(const CString& s) {
        m_s += s.m_s;
        return *this;
    }
    CString& operator+=(const char* psz) {
        if (psz)
            m_s += psz;
        return *this;
    }
    CString& operator+=(char ch) {
        m_s += ch;
        return *this;
    }
    CString& operator+=(const std::string& s) {
        m_s += s;
        return *this;
    }

    // strcmp / case-insensitive (ASCII) comparison: <0, 0, >0.
    int Compare(const char* psz) const;
    int CompareNoCase(const char* psz) const;

    // Sub-texts. Mid(nFirst) is the rest from nFirst; counts are clamped.
    CString Mid(int nFirst) const;
    CString Mid(int nFirst, int nCount) const;
    CString Left(int nCount) const;
    CString Right(int nCount) const;
    // The leading run of characters in / not in the set.
    CString SpanIncluding(const char* pszCharSet) const;
    CString SpanExcluding(const char* pszCharSet) const;

    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();

    // Without argument: white space (blank, \t, \n, \v, \f, \r).
    CString& Trim();
    CString& Trim(char chTarget);
    CString& Trim(const char* pszTargets);
    CString& TrimLeft();
    CString& TrimLeft(char chTarget);
    CString& TrimLeft(const char* pszTargets);
    CString& TrimRight();
    CString& TrimRight(char chTarget);
    CString& TrimRight(const char* pszTargets);

    // Number of replacements / removals made. An empty or null old text
    // replaces nothing.
    int Replace(char chOld, char chNew);
    int Replace(const char* pszOld, const char* pszNew);
    int Remove(char ch);
    // Insert at nIndex (clamped to 0..length); returns the new length.
    int Insert(int nIndex, char ch);
    int Insert(int nIndex, const char* psz);
    // Delete nCount characters from nIndex (clamped); returns the new length.
    int Delete(int nIndex, int nCount = 1);

    // Index of the first match at or after nStart, or -1 (also for a start
    // past the end and for an empty sub-text).
    int Find(char ch, int nStart = 0) const;
    int Find(const char* pszSub, int nStart = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* pszCharSet) const;

    // The next token after iStart, skipping leading delimiters; iStart moves
    // past the delimiter that ends it. At the end: empty result, iStart = -1.
    CString Tokenize(const char* pszTokens, int& iStart) const;

    // printf-style; the result has any length. Replaces / appends.
    void Format(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormat(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* pszFormat, va_list args) __attribute__((format(printf, 2, 0)));
    void AppendFormatV(const char* pszFormat, va_list args) __attribute__((format(printf, 2, 0)));

    // A writable buffer of at least nMinBufLength characters plus the
    // terminating zero, holding the current text. ReleaseBuffer(n) makes the
    // text its first n characters; -1 = up to the first zero.
    LPTSTR GetBuffer(int nMinBufLength);
    LPTSTR GetBuffer() { return GetBuffer(0); }
    LPTSTR GetBufferSetLength(int nNewLength);
    void ReleaseBuffer(int nNewLength = -1);

    // Loads the string-table entry nID; FALSE (text unchanged) without one.
    BOOL LoadString(UINT nID);

private:
    std::string m_s;
};

PORT_API CString operator+(const CString& a, const CString& b);
PORT_API CString operator+(const CString& a, const char* b);
PORT_API CString operator+(const char* a, const CString& b);
PORT_API CString operator+(const CString& a, char b);
PORT_API CString operator+(char a, const CString& b);

inline bool operator==(const CString& a, const CString& b) {
    return a.str() == b.str();
}
inline bool operator==(const CString& a, const char* b) {
    return a.Compare(b) == 0;
}
inline bool operator==(const char* a, const CString& b) {
    return b.Compare(a) == 0;
}
inline bool operator!=(const CString& a, const CString& b) {
    return !(a == b);
}
inline bool operator!=(const CString& a, const char* b) {
    return !(a == b);
}
inline bool operator!=(const char* a, const CString& b) {
    return !(a == b);
}
inline bool operator<(const CString& a, const CString& b) {
    return a.Compare(b) < 0;
}
inline bool operator<(const CString& a, const char* b) {
    return a.Compare(b) < 0;
}
inline bool operator<(const char* a, const CString& b) {
    return b.Compare(a) > 0;
}
inline bool operator>(const CString& a, const CString& b) {
    return a.Compare(b) > 0;
}
inline bool operator>(const CString& a, const char* b) {
    return a.Compare(b) > 0;
}
inline bool operator>(const char* a, const CString& b) {
    return b.Compare(a) < 0;
}
inline bool operator<=(const CString& a, const CString& b) {
    return a.Compare(b) <= 0;
}
inline bool operator<=(const CString& a, const char* b) {
    return a.Compare(b) <= 0;
}
inline bool operator<=(const char* a, const CString& b) {
    return b.Compare(a) >= 0;
}
inline bool operator>=(const CString& a, const CString& b) {
    return a.Compare(b) >= 0;
}
inline bool operator>=(const CString& a, const char* b) {
    return a.Compare(b) >= 0;
}
inline bool operator>=(const char* a, const CString& b) {
    return b.Compare(a) <= 0;
}

PORT_API std::ostream& operator<<(std::ostream& os, const CString& s);

template <> struct std::hash<CString> {
    std::size_t operator()(const CString& s) const noexcept {
        return std::hash<std::string>()(s.str());
    }
};
