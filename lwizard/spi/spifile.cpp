#include "lwizard/spi/spifile.h"

#include "lwizard/spi/spimsg.h"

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

int CSpiFile::ReadProgramHeader(CString& name, BOOL& isControl) {
    isControl = FALSE;
    CString read;
    std::string& line = read.str();
    bool failed = false;
    do {
        if (!ReadString(read)) {
            failed = true;
            line.clear();
            break;
        }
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
    // The line is read straight into the pending text, whose buffer is
    // reused from line to line; the name is cut off its front.
    std::string& line = m_strPending.str();
    m_nPendingPos = 0;
    if (!ReadString(m_strPending)) {
        line.clear();
        SetReadFailure();
        return -1;
    }
    std::size_t b = 0, e = line.size();
    while (b < e && IsSpace(line[b]))
        ++b;
    while (e > b && IsSpace(line[e - 1]))
        --e;
    line.resize(e);
    const char* data = line.data();
    const char* sep = static_cast<const char*>(std::memchr(data + b, ' ', e - b));
    if (!sep)
        sep = static_cast<const char*>(std::memchr(data + b, '\t', e - b));

    if (!sep) {
        line.erase(0, b);
        UpperInPlace(line);
        CutAtBrace(line);
        if (line == m_strEndMarker.str()) {
            line.clear();
            return 5;
        }
        name.str() = line;
        line.clear();
        return 0;
    }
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

int CSpiFile::ReadValue(CString& value, BOOL& doubleQuoted) {
    std::string& p = m_strPending.str();
    for (;;) {
        std::size_t b = m_nPendingPos, e = p.size();
        while (b < e && IsSpace(p[b]))
            ++b;
        while (e > b && IsSpace(p[e - 1]))
            --e;
        if (b == e) {
            p.clear();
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
            value.str().assign(data + b + 1, close - data - b - 1);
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
                value.str().assign(data + b, end - b);
                next = end;
            } else {
                value.str().assign(data + b, blank - data - b);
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

bool CSpiFile::ReadContinuation() {
    ++m_nLineNo;
    m_nPendingPos = 0;
    if (!ReadString(m_strPending)) {
        SetReadFailure();
        return false;
    }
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
