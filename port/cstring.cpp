/*
 * Edits, searches, cuts and formats text kept in one std::string, taking int positions and char
 * pointers from callers. Null pointers and out-of-range positions are dealt with before the
 * std::string call they would break, and npos becomes -1 or an end of the text. Cutting by
 * position relies on ClampRange, while the printf-style methods meet in VFormat, which builds its
 * result apart from the current text. Edits work on m_s itself, so a pointer taken from it earlier
 * may no longer be valid. Direct writing starts with GetBuffer or GetBufferSetLength and ends with
 * ReleaseBuffer, which settles the length.
 */
#include "port/cstring.h"

#include "port/resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace {

constexpr const char* kWhiteSpace = " \t\n\v\f\r";

// Changes A-Z only, whatever the locale, so bytes of multi-byte characters pass through untouched.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Clamps [first, first + count) to [0, size).
void ClampRange(std::size_t size, int& first, int& count) {
    if (first < 0)
        first = 0;
    if (count < 0)
        count = 0;
    // first has to be limited before the next test: size - first is unsigned and would wrap for a
    // start past the end. With size 5, first 3 and count 10, count becomes 2.
    if (static_cast<std::size_t>(first) > size)
        first = static_cast<int>(size);
    if (static_cast<std::size_t>(count) > size - first)
        count = static_cast<int>(size - first);
}

} // namespace

// Null needs its own branch because std::string cannot be assigned from a null pointer.
CString& CString::operator=(const char* psz) {
    if (psz)
        m_s = psz;
    else
        m_s.clear();
    return *this;
}

CString& CString::operator=(const std::string& s) {
    m_s = s;
    return *this;
}

char CString::GetAt(int nIndex) const {
    return (*this)[nIndex];
}

// strcmp stops at the first zero byte, so text after an embedded zero does not count here, whereas
// == between two CStrings compares the full std::string contents.
int CString::Compare(const char* psz) const {
    return std::strcmp(m_s.c_str(), psz ? psz : "");
}

int CString::CompareNoCase(const char* psz) const {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(m_s.c_str());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(psz ? psz : "");
    for (;; ++a, ++b) {
        // The casts to unsigned char make bytes from 0x80 up sort after ASCII instead of turning
        // negative. "A" against "b" gives 97 - 98 = -1.
        int ca = static_cast<unsigned char>(AsciiLower(static_cast<char>(*a)));
        int cb = static_cast<unsigned char>(AsciiLower(static_cast<char>(*b)));
        // Testing ca alone for the end is enough: if only one text has ended, the values already
        // differ.
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

CString CString::Mid(int nFirst) const {
    // The full length is at least as long as any remainder, and ClampRange cuts it down: "hello"
    // from 3 asks for 5 characters and gets 2, "lo".
    return Mid(nFirst, GetLength());
}

CString CString::Mid(int nFirst, int nCount) const {
    // A negative start moves to 0 without shortening the count, so Mid(-2, 3) of "hello" is "hel".
    // Clamping also keeps substr from throwing on a start past the end.
    ClampRange(m_s.size(), nFirst, nCount);
    return CString(m_s.substr(nFirst, nCount));
}

CString CString::Left(int nCount) const {
    return Mid(0, nCount);
}

CString CString::Right(int nCount) const {
    if (nCount <= 0)
        return CString();
    // This test must precede the subtraction below, which would wrap for a count above the length.
    // Right(2) of "hello" starts at 5 - 2 = 3.
    if (static_cast<std::size_t>(nCount) >= m_s.size())
        return *this;
    return CString(m_s.substr(m_s.size() - nCount));
}

CString CString::SpanIncluding(const char* pszCharSet) const {
    std::size_t n = m_s.find_first_not_of(pszCharSet ? pszCharSet : "");
    // npos means that every character is in the set, so the whole text is the run.
    return CString(m_s.substr(0, n == std::string::npos ? m_s.size() : n));
}

CString CString::SpanExcluding(const char* pszCharSet) const {
    if (!pszCharSet || !*pszCharSet)
        return *this;
    std::size_t n = m_s.find_first_of(pszCharSet);
    return CString(m_s.substr(0, n == std::string::npos ? m_s.size() : n));
}

CString& CString::MakeUpper() {
    std::transform(m_s.begin(), m_s.end(), m_s.begin(), AsciiUpper);
    return *this;
}

CString& CString::MakeLower() {
    std::transform(m_s.begin(), m_s.end(), m_s.begin(), AsciiLower);
    return *this;
}

CString& CString::MakeReverse() {
    std::reverse(m_s.begin(), m_s.end());
    return *this;
}

CString& CString::Trim() {
    // Cutting the right end first leaves fewer characters for the left erase to shift.
    return TrimRight().TrimLeft();
}
CString& CString::Trim(char chTarget) {
    return TrimRight(chTarget).TrimLeft(chTarget);
}
CString& CString::Trim(const char* pszTargets) {
    return TrimRight(pszTargets).TrimLeft(pszTargets);
}
CString& CString::TrimLeft() {
    return TrimLeft(kWhiteSpace);
}
CString& CString::TrimRight() {
    return TrimRight(kWhiteSpace);
}

CString& CString::TrimLeft(char chTarget) {
    std::size_t n = m_s.find_first_not_of(chTarget);
    m_s.erase(0, n == std::string::npos ? m_s.size() : n);
    return *this;
}

CString& CString::TrimLeft(const char* pszTargets) {
    if (!pszTargets || !*pszTargets)
        return *this;
    std::size_t n = m_s.find_first_not_of(pszTargets);
    m_s.erase(0, n == std::string::npos ? m_s.size() : n);
    return *this;
}

CString& CString::TrimRight(char chTarget) {
    std::size_t n = m_s.find_last_not_of(chTarget);
    // n is the last character to keep, so erasing starts one after it; npos means that only target
    // characters are present and everything goes.
    m_s.erase(n == std::string::npos ? 0 : n + 1);
    return *this;
}

CString& CString::TrimRight(const char* pszTargets) {
    if (!pszTargets || !*pszTargets)
        return *this;
    std::size_t n = m_s.find_last_not_of(pszTargets);
    m_s.erase(n == std::string::npos ? 0 : n + 1);
    return *this;
}

int CString::Replace(char chOld, char chNew) {
    int n = 0;
    for (char& c : m_s)
        if (c == chOld) {
            c = chNew;
            ++n;
        }
    return n;
}

int CString::Replace(const char* pszOld, const char* pszNew) {
    if (!pszOld || !*pszOld)
        return 0;
    // Both views may point into this very text, because m_s stays unchanged until the swap at the
    // end.
    std::string_view from(pszOld), to(pszNew ? pszNew : "");
    std::string out;
    int n = 0;
    std::size_t pos = 0;
    for (;;) {
        std::size_t hit = m_s.find(from, pos);
        if (hit == std::string::npos)
            break;
        out.append(m_s, pos, hit - pos);
        out.append(to);
        // The search resumes behind the match in the old text, so inserted text is never searched
        // again and a replacement containing the old text cannot loop. Replacing "aa" by "b" in
        // "aaa" gives "ba" and returns 1.
        pos = hit + from.size();
        ++n;
    }
    if (n) {
        out.append(m_s, pos, std::string::npos);
        m_s.swap(out);
    }
    return n;
}

int CString::Remove(char ch) {
    std::size_t before = m_s.size();
    // std::remove only moves the kept characters forward; the erase then drops the leftover tail.
    m_s.erase(std::remove(m_s.begin(), m_s.end(), ch), m_s.end());
    return static_cast<int>(before - m_s.size());
}

int CString::Insert(int nIndex, char ch) {
    nIndex = std::clamp(nIndex, 0, GetLength());
    m_s.insert(m_s.begin() + nIndex, ch);
    return GetLength();
}

int CString::Insert(int nIndex, const char* psz) {
    nIndex = std::clamp(nIndex, 0, GetLength());
    if (psz)
        m_s.insert(nIndex, psz);
    return GetLength();
}

int CString::Delete(int nIndex, int nCount) {
    // Delete(3, 10) on "hello" is cut to 2 characters and returns 3.
    ClampRange(m_s.size(), nIndex, nCount);
    m_s.erase(nIndex, nCount);
    return GetLength();
}

int CString::Find(char ch, int nStart) const {
    if (nStart < 0)
        nStart = 0;
    if (static_cast<std::size_t>(nStart) >= m_s.size())
        return -1;
    std::size_t n = m_s.find(ch, nStart);
    return n == std::string::npos ? -1 : static_cast<int>(n);
}

int CString::Find(const char* pszSub, int nStart) const {
    if (!pszSub || !*pszSub)
        return -1;
    if (nStart < 0)
        nStart = 0;
    if (static_cast<std::size_t>(nStart) > m_s.size())
        return -1;
    std::size_t n = m_s.find(pszSub, nStart);
    return n == std::string::npos ? -1 : static_cast<int>(n);
}

int CString::ReverseFind(char ch) const {
    std::size_t n = m_s.rfind(ch);
    return n == std::string::npos ? -1 : static_cast<int>(n);
}

int CString::FindOneOf(const char* pszCharSet) const {
    if (!pszCharSet || !*pszCharSet)
        return -1;
    std::size_t n = m_s.find_first_of(pszCharSet);
    return n == std::string::npos ? -1 : static_cast<int>(n);
}

// Call repeatedly with the same iStart, beginning at 0, until it becomes -1. For "a,,b" and ","
// the calls give "a" with iStart 2, then "b" with iStart 4, then an empty result with -1; empty
// fields are therefore skipped.
CString CString::Tokenize(const char* pszTokens, int& iStart) const {
    if (iStart < 0 || static_cast<std::size_t>(iStart) >= m_s.size()) {
        iStart = -1;
        return CString();
    }
    // Without delimiters the whole rest is one token, and the next call reports the end.
    if (!pszTokens || !*pszTokens) {
        CString rest(m_s.substr(iStart));
        iStart = GetLength();
        return rest;
    }
    std::size_t from = m_s.find_first_not_of(pszTokens, iStart);
    if (from == std::string::npos) {
        iStart = -1;
        return CString();
    }
    std::size_t to = m_s.find_first_of(pszTokens, from);
    if (to == std::string::npos)
        to = m_s.size();
    // A token that reaches the end leaves iStart at the length, not -1, so the caller can tell
    // this last token from the end of the tokens.
    iStart = static_cast<int>(to == m_s.size() ? to : to + 1);
    return CString(m_s.substr(from, to - from));
}

void CString::Format(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

void CString::AppendFormat(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    AppendFormatV(pszFormat, args);
    va_end(args);
}

// Formats into a fresh string, so that arguments pointing into this text
// stay valid while formatting.
static std::string VFormat(const char* pszFormat, va_list args) {
    std::string out;
    if (!pszFormat)
        return out;
    char small[256];
    va_list copy;
    // vsnprintf uses up the list it is given, so the first pass works on a copy and args stays
    // fresh for a second one.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, pszFormat, copy);
    va_end(copy);
    if (n < 0)
        return out;
    // n does not count the terminating zero: 255 characters still fit in the array, 256 need the
    // second pass.
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, n);
        return out;
    }
    // One extra character makes room for the zero that vsnprintf writes; the last resize removes
    // it from the text.
    out.resize(n + 1);
    std::vsnprintf(out.data(), n + 1, pszFormat, args);
    out.resize(n);
    return out;
}

void CString::FormatV(const char* pszFormat, va_list args) {
    m_s = VFormat(pszFormat, args);
}

void CString::AppendFormatV(const char* pszFormat, va_list args) {
    m_s += VFormat(pszFormat, args);
}

// Growing pads with zeros and counts as text: after GetBuffer(10) on "ab", GetLength is 10 until
// ReleaseBuffer shortens it. A smaller request never cuts the text.
LPTSTR CString::GetBuffer(int nMinBufLength) {
    if (nMinBufLength > 0 && static_cast<std::size_t>(nMinBufLength) > m_s.size())
        m_s.resize(nMinBufLength, '\0');
    return m_s.data();
}

LPTSTR CString::GetBufferSetLength(int nNewLength) {
    m_s.resize(nNewLength > 0 ? nNewLength : 0, '\0');
    return m_s.data();
}

// Only shortens: an explicit length is limited to the current size. If "hello" and a zero were
// written into a buffer of 10, the default argument leaves length 5.
void CString::ReleaseBuffer(int nNewLength) {
    std::size_t n;
    if (nNewLength < 0)
        n = std::strlen(m_s.c_str());
    else
        n = std::min<std::size_t>(nNewLength, m_s.size());
    m_s.resize(n);
}

BOOL CString::LoadString(UINT nID) {
    const std::string* s = AfxFindString(nID);
    if (!s)
        return FALSE;
    m_s = *s;
    return TRUE;
}

CString operator+(const CString& a, const CString& b) {
    // Joining the std::strings keeps embedded zeros, which a char pointer would cut off.
    return CString(a.str() + b.str());
}
CString operator+(const CString& a, const char* b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const char* a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, char b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(char a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}

std::ostream& operator<<(std::ostream& os, const CString& s) {
    return os << s.str();
}
