// CSpiFile: a project file read line by line and value by value.
//
// Grammar in short: outside sections only blank lines and comments ("{" to
// the line end); a section runs from START_<program> (or
// START_<program>_CONTROL_SETTINGS) to END_ and the same rest; inside, each
// line is a directive name followed by values separated by blanks. A value is
// a run of non-blank characters or a text in single or double quotes (no
// escapes); a line ending with "\" continues on the next physical line.
//
// CSpiFile is also used as a plain text file (open, WriteString, Close).
#pragma once

#include "port/afx.h"

#include <vector>

class CSpiFile : public CStdioFile {
public:
    CSpiFile();
    ~CSpiFile() override;

    // 0 a section header was read (`name` upper case, without the
    // _CONTROL_SETTINGS suffix, which sets `isControl`); 1 end of file with
    // no further section; -1 a non-empty line outside any section.
    int ReadProgramHeader(CString& name, BOOL& isControl);
    // 0 a directive line was read (`name` set, the rest kept for ReadValue);
    // 5 the section's end marker was read; -1 read failure or a missing
    // closing quote.
    int ReadDirectiveLine(CString& name);
    // 0 one value taken from the current directive line (`doubleQuoted` is
    // set to TRUE for a value in double quotes, never reset); 4 no more
    // values; -1 read failure or a missing closing quote.
    int ReadValue(CString& value, BOOL& doubleQuoted);
    // 0 and `name` := the program whose section is being read.
    int GetProgramName(CString& name);

    CString m_strPending;     // the current directive line; from m_nPendingPos on
                              // the part not yet consumed
    CString m_strEndMarker;   // the upper-case line that ends the section
    CString m_strProgramName; // the section's program, upper case
    int m_nLineNo = 0;        // physical lines consumed so far
    std::size_t m_nPendingPos = 0;

    // Values of one line before they are moved into their list, so that the
    // list is allocated once at its final size.
    std::vector<CString> m_scratch;

private:
    void SetReadFailure();
    void SetMissingQuote();
    bool ReadContinuation();
};

// Writes the comment header that opens every file the engine writes; the
// engine passes "SPI", "{" and "}". The "Last modified" line carries the
// file's modification time and is left out when that cannot be read.
void SpiWriteHeader(CFile* file, const char* program, const char* open, const char* close);
