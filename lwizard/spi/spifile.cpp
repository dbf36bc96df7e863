#include "lwizard/spi/spifile.h"

#include "lwizard/spi/spimsg.h"
#include "lwizard/spi/spiproject.h"

#include <cerrno>

#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace {

constexpr const char* kSpace = " \t\n\v\f\r";

void TrimInPlace(std::string& s) {
    std::size_t b = s.find_first_not_of(kSpace);
    if (b == std::string::npos) {
        s.clear();
        return;
    }
    std::size_t e = s.find_last_not_of(kSpace);
    s.erase(e + 1);
    s.erase(0, b);
}

void TrimRightInPlace(std::string& s) {
    std::size_t e = s.find_last_not_of(kSpace);
    if (e == std::string::npos)
        s.clear();
    else
        s.erase(e + 1);
}

void UpperInPlace(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

void CutAtBrace(std::string& s) {
    std::size_t b = s.find('{');
    if (b != std::string::npos)
        s.erase(b);
}

bool IsQuote(char c) {
    return c == '\'' || c == '"';
}

inline bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

CSpiFile::CSpiFile() = default;

CSpiFile::~CSpiFile() = default;

void CSpiFile::SetReadFailure() {
    CString msg;
    msg.Format("SPI_ERROR: Failed to read line %d in \"%s\"", m_nLineNo, GetFilePath().GetString());
    SpiSetLastMsg(msg);
}

void CSpiFile::SetMissingQuote() {
    CString msg;
    msg.Format("SPI_ERROR: Missing closing quote at line %d in \"%s\"", m_nLineNo,
               GetFilePath().GetString());
    SpiSetLastMsg(msg);
}

bool CSpiFile::NextLine(std::string_view& line) {
    if (!IsOpen())
        ThrowErrno(EBADF);
    int err = 0;
    if (!m_wbuf.empty() && !FlushWrites(&err))
        ThrowErrno(err);
    bool carried = false;
    for (;;) {
        if (m_rpos < m_rbuf.size()) {
            const char* begin = m_rbuf.data() + m_rpos;
            const std::size_t avail = m_rbuf.size() - m_rpos;
            const void* nl = std::memchr(begin, '\n', avail);
            if (nl) {
                const std::size_t n =
                    static_cast<std::size_t>(static_cast<const char*>(nl) - begin);
                m_rpos += n + 1;
                if (carried) {
                    m_carry.append(begin, n);
                    line = m_carry;
                } else {
                    line = std::string_view(begin, n);
                }
                if (!line.empty() && line.back() == '\r')
                    line.remove_suffix(1);
                return true;
            }
            if (!carried)
                m_carry.clear();
            carried = true;
            m_carry.append(begin, avail);
            m_rpos = m_rbuf.size();
        }
        if (!FillReadBuffer(&err))
            ThrowErrno(err);
        if (m_rbuf.empty()) {
            if (!carried)
                return false;
            line = m_carry; // a last line without "\n" keeps a "\r", as in ReadString
            return true;
        }
    }
}

int CSpiFile::ReadProgramHeader(CString& name, BOOL& isControl) {
    isControl = FALSE;
    std::string line;
    bool failed = false;
    do {
        std::string_view read;
        if (!NextLine(read)) {
            failed = true;
            line.clear();
            break;
        }
        line.assign(read);
        TrimInPlace(line);
        ++m_nLineNo;
        CutAtBrace(line);
    } while (line.empty());

    UpperInPlace(line);
    if (line.compare(0, 6, "START_") != 0) {
        CString path = GetFilePath();
        Close();
        if (failed)
            return 1;
        CString msg;
        msg.Format("SPI_ERROR: Line %d does not fall in START_<program>..END_<program> section.\n"
                   "Incorrect project file %s.",
                   m_nLineNo, path.GetString());
        SpiSetLastMsg(msg);
        return -1;
    }
    TrimInPlace(line);
    std::string rest = line.substr(6);
    CutAtBrace(rest);
    TrimRightInPlace(rest);

    static constexpr std::string_view kControl = "_CONTROL_SETTINGS";
    // `rest` is upper case already, so an exact comparison ignores case.
    if (rest.size() >= kControl.size() &&
        std::string_view(rest).substr(rest.size() - kControl.size()) == kControl) {
        name = CString(std::string_view(rest).substr(0, rest.size() - kControl.size()));
        isControl = TRUE;
    } else {
        name = rest;
    }
    m_strProgramName = name;
    m_strEndMarker = "END_" + rest;
    return 0;
}

int CSpiFile::ReadDirectiveLine(CString& name) {
    ++m_nLineNo;
    m_nPendingPos = 0;
    m_pending = {};
    std::string_view line;
    if (!NextLine(line)) {
        SetReadFailure();
        return -1;
    }
    std::size_t b = 0, e = line.size();
    while (b < e && IsSpace(line[b]))
        ++b;
    while (e > b && IsSpace(line[e - 1]))
        --e;
    line = line.substr(0, e);
    const char* data = line.data();
    const char* sep = static_cast<const char*>(std::memchr(data + b, ' ', e - b));
    if (!sep)
        sep = static_cast<const char*>(std::memchr(data + b, '\t', e - b));

    if (!sep) {
        // A name alone: compared (and kept) upper case, without a comment.
        std::string& upper = name.str();
        upper.assign(data + b, e - b);
        UpperInPlace(upper);
        CutAtBrace(upper);
        return upper == m_strEndMarker.str() ? 5 : 0;
    }
    m_pending = line;
    if (IsQuote(data[b])) {
        const char* close = static_cast<const char*>(std::memchr(data + b + 1, data[b], e - b - 1));
        if (!close) {
            SetMissingQuote();
            return -1;
        }
        name.str().assign(data + b + 1, close - data - b - 1);
        m_nPendingPos = static_cast<std::size_t>(close - data) + 1;
        return name.str() == m_strEndMarker.str() ? 5 : 0;
    }
    name.str().assign(data + b, sep - data - b);
    m_nPendingPos = static_cast<std::size_t>(sep - data);
    return 0;
}

// Takes the next value of the current line and hands it to `sink` before
// a continuation line is read (which ends the life of the current line).
template <class Sink> int CSpiFile::ReadValueTo(Sink&& sink, BOOL& doubleQuoted) {
    for (;;) {
        const std::string_view p = m_pending;
        std::size_t b = m_nPendingPos, e = p.size();
        while (b < e && IsSpace(p[b]))
            ++b;
        while (e > b && IsSpace(p[e - 1]))
            --e;
        if (b == e) {
            m_pending = {};
            m_nPendingPos = 0;
            return 4;
        }
        const char* data = p.data();
        const bool continues = data[e - 1] == '\\';
        std::size_t next;
        if (IsQuote(data[b])) {
            const char quote = data[b];
            if (quote == '"')
                doubleQuoted = TRUE;
            const char* close =
                static_cast<const char*>(std::memchr(data + b + 1, quote, e - b - 1));
            if (!close) {
                Close();
                SetMissingQuote();
                return -1;
            }
            sink(std::string_view(data + b + 1, static_cast<std::size_t>(close - data) - b - 1));
            next = static_cast<std::size_t>(close - data) + 1;
        } else {
            const char* blank = static_cast<const char*>(std::memchr(data + b, ' ', e - b));
            if (!blank) {
                const std::size_t end = continues ? e - 1 : e;
                if (end == b) {
                    // Nothing but the continuation mark is left: it carries
                    // no value, the values go on on the next line.
                    if (!ReadContinuation())
                        return -1;
                    continue;
                }
                sink(std::string_view(data + b, end - b));
                next = end;
            } else {
                sink(std::string_view(data + b, static_cast<std::size_t>(blank - data) - b));
                next = static_cast<std::size_t>(blank - data);
            }
        }
        m_nPendingPos = next;
        if (continues) {
            while (next < e && IsSpace(data[next]))
                ++next;
            if (e - next == 1 && !ReadContinuation())
                return -1;
        }
        return 0;
    }
}

int CSpiFile::ReadValue(CString& value, BOOL& doubleQuoted) {
    return ReadValueTo([&value](std::string_view v) { value.str().assign(v); }, doubleQuoted);
}

int CSpiFile::ReadValueInto(CSpiValues& values, BOOL& doubleQuoted) {
    bool added = false;
    const int rc = ReadValueTo(
        [&values, &added](std::string_view v) {
            values.push_back(v);
            added = true;
        },
        doubleQuoted);
    if (rc == -1 && added)
        values.pop_back();
    return rc;
}

int CSpiFile::ReadLineValues(CSpiValues& values, BOOL& doubleQuoted) {
    // A directive line is trimmed on the right already; without a
    // continuation mark at its end, the values are taken in one pass.
    const std::string_view p = m_pending;
    if (!p.empty() && p.back() != '\\') {
        const char* data = p.data();
        std::size_t b = m_nPendingPos;
        const std::size_t e = p.size();
        for (;;) {
            while (b < e && IsSpace(data[b]))
                ++b;
            if (b == e)
                break;
            std::size_t end;
            if (IsQuote(data[b])) {
                const char quote = data[b];
                if (quote == '"')
                    doubleQuoted = TRUE;
                const char* close =
                    static_cast<const char*>(std::memchr(data + b + 1, quote, e - b - 1));
                if (!close) {
                    m_nPendingPos = b;
                    Close();
                    SetMissingQuote();
                    return -1;
                }
                end = static_cast<std::size_t>(close - data);
                values.push_back(std::string_view(data + b + 1, end - b - 1));
                ++end;
            } else {
                const void* blank = std::memchr(data + b + 1, ' ', e - b - 1);
                end = blank ? static_cast<std::size_t>(static_cast<const char*>(blank) - data) : e;
                values.push_back(std::string_view(data + b, end - b));
            }
            b = end;
        }
        m_pending = {};
        m_nPendingPos = 0;
        return 0;
    }
    int rc;
    do {
        bool added = false;
        rc = ReadValueTo(
            [&values, &added](std::string_view v) {
                values.push_back(v);
                added = true;
            },
            doubleQuoted);
        if (rc == -1 && added)
            values.pop_back();
    } while (rc == 0);
    return rc == -1 ? -1 : 0;
}

bool CSpiFile::ReadContinuation() {
    ++m_nLineNo;
    m_nPendingPos = 0;
    m_pending = {};
    std::string_view line;
    if (!NextLine(line)) {
        SetReadFailure();
        return false;
    }
    m_pending = line;
    return true;
}

int CSpiFile::GetProgramName(CString& name) {
    name = m_strProgramName;
    return 0;
}

void SpiWriteHeader(CFile* file, const char* program, const char* open, const char* close) {
    CString text;
    text.Format("%s Machine generated file created by %s %s\n", open, program, close);
    port::FileStat st;
    if (file->IsOpen() && !port::Env::Current()->StatFile(file->m_hFile, &st)) {
        std::time_t t = static_cast<std::time_t>(st.mtime);
        std::tm local{};
        char when[128];
        if (localtime_r(&t, &local) &&
            std::strftime(when, sizeof when, "%H:%M:%S %A, %B %d, %Y", &local))
            text.AppendFormat("%s Last modified was %s %s\n", open, when, close);
    }
    text.AppendFormat(
        "%s NOTE: Do not modify the contents of this file. If this is regenerated by %s\n", open,
        close);
    text.AppendFormat("%s       %s, your modifications will be overwritten. %s\n\n\n", open,
                      program, close);
    file->Write(text.GetString(), static_cast<UINT>(text.GetLength()));
}
