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

#include "lwizard/spi/spivalues.h"
#include "port/afx.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class SpiNameIndex;

namespace spi_detail {

// Values a plain line may have; a line with more is read value by value.
constexpr std::size_t kPlainValues = 32;

// Name and values of a plain directive line, as views into `line`: an
// unquoted name, a blank, values that all close their quotes, blanks as the
// only white space inside, no continuation mark, at most 128 bytes between
// the outer white space, at most `cap` values. FALSE, with nothing set, for
// any other line. `doubleQuoted` is set when a value is in double quotes,
// never reset; `hash` is the name's SpiNameHash. With `index`, the slot the
// name is looked up in is fetched while the values are taken.
bool SplitPlainLine(std::string_view line, std::string_view& name, std::string_view* values,
                    std::size_t cap, std::size_t& count, bool& doubleQuoted, std::uint32_t& hash,
                    const SpiNameIndex* index = nullptr);

// For tests: whether ReadDirective classifies the read buffer a chunk of
// lines at a time and the loader writes a long plain line's values straight
// into their block (the default), or both go line by line and value by
// value; Set returns the previous setting.
bool SetOnePassReading(bool on);
bool OnePassReading();
// For tests: whether the read buffer and long lines are classified 32 bytes
// at a time on processors that can (the default) or 16 bytes at a time, as
// on those that cannot; Set returns the previous setting.
bool SetWideCompares(bool on);

} // namespace spi_detail

// A plain directive line taken by CSpiFile::TakePlainLines: its name, the
// name's SpiNameHash, its values (`count` of them from `first` on in the
// views given) and whether one of them is in double quotes.
struct SpiPlainLine {
    std::string_view name;
    std::uint32_t hash;
    std::uint32_t first, count;
    bool doubleQuoted;
};

class CSpiFile : public CStdioFile {
public:
    // The classes of the bytes [m_classFrom, m_classTo) of the read buffer,
    // a bit per byte: word w of a mask holds the bytes from m_classFrom +
    // 64 w on. A refill of the buffer forgets them.
    struct Classes {
        std::uint64_t lineEnd; // "\n"
        std::uint64_t quote;   // "'" and '"'
        std::uint64_t stop;    // what ends a name or a value: a quote, or a byte up to " "
    };

    CSpiFile();
    ~CSpiFile() override;

    void Close() override;
    void Abort() override;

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
    // The path the file was opened under, for a message that must take no
    // memory.
    const char* PathForMessages() const { return m_strFileName.GetString(); }
    // 0 and `name` := the program whose section is being read.
    int GetProgramName(CString& name);

    // All the values left on the directive line (and its continuations),
    // appended to `values`. 0, or -1 as ReadValue; a value whose line end
    // promises a continuation that cannot be read is not kept.
    int ReadLineValues(CSpiValues& values, BOOL& doubleQuoted);

    // ReadDirectiveLine with `name` as a view that stays valid until the
    // next line is read.
    int ReadDirectiveName(std::string_view& name);
    // ReadDirectiveName that also takes the values of a plain line (see
    // TakePlainValues) as views: 0 with `count` values; 3 when the values
    // are left on the line; 5 and -1 as ReadDirectiveLine. `hash` is the
    // name's SpiNameHash (not on -1); with `index`, the slot the name is
    // looked up in is fetched while the values are read. The lines that lie
    // whole in the read buffer are classified a chunk at a time (see
    // ClassifyBuffer), and a plain one is split from its classes.
    int ReadDirective(std::string_view& name, std::string_view* values, std::size_t cap,
                      std::size_t& count, BOOL& doubleQuoted, const SpiNameIndex* index,
                      std::uint32_t& hash);

    // The plain directive lines that come next and lie whole in the read
    // buffer, each as ReadDirective would take it: up to `cap` of them, and
    // no more than `valueCap` values in all (room for kPlainValues is kept
    // for each line). The slot of each name in `index` is fetched meanwhile,
    // so that a batch of look-ups waits for memory once. The views stay
    // valid until the next line is read by any other reader. The lines are
    // not counted in m_nLineNo: the caller counts each as it takes it in.
    // 0 when the next line is not such a line (or one-pass reading is off).
    std::size_t TakePlainLines(SpiPlainLine* lines, std::size_t cap, std::string_view* values,
                               std::size_t valueCap, const SpiNameIndex* index);

    // All the values of the current directive line as views into the line,
    // when it is a plain one: no continuation mark, every quote closed, at
    // most `cap` values. TRUE with `count` set; FALSE, with nothing taken,
    // otherwise (ReadLineValues then reads the line as usual).
    bool TakePlainValues(std::string_view* values, std::size_t cap, std::size_t& count,
                         BOOL& doubleQuoted);
    // For a plain line with too many values for that: the values, written
    // to `items` as a value block lays them out (its length and its bytes
    // each), `count` of them in `bytes` bytes, and taken. Room
    // for PlainItemsBound() bytes is needed. FALSE as TakePlainValues for a
    // line that is not plain (`items` may be written then).
    bool TakePlainValuesInto(char* items, std::size_t& count, std::size_t& bytes,
                             BOOL& doubleQuoted);
    // The most bytes the values left on the current line take so laid out,
    // and 16 to spare for copies of whole words: a value of n bytes takes
    // n + 1 in the block (n + 5 when n is 255 or more) and at least n of the
    // line, and n + 2 when it is empty (the quotes), so at most twice its
    // bytes of the line.
    std::size_t PlainItemsBound() const {
        return (m_pending.size() - m_nPendingPos) * 2 + 24;
    }

    // The current directive line; from m_nPendingPos on the part not yet
    // consumed. It points into the read buffer (or m_carry) and stays valid
    // until the next line is read.
    std::string_view m_pending;
    CString m_strEndMarker;   // the upper-case line that ends the section
    CString m_strProgramName; // the section's program, upper case
    int m_nLineNo = 0;        // physical lines consumed so far
    std::size_t m_nPendingPos = 0;
    // Values of one line before they go into their list, so that the list
    // is allocated once at its final size.
    CSpiValues m_scratch;

private:
    void SetReadFailure();
    void SetMissingQuote();
    bool ReadContinuation();
    // The next line without its "\n" (and a "\r" before it), as ReadString
    // gives it but without copying a line that lies in the read buffer.
    // FALSE at end of file; throws on a read error.
    bool NextLine(std::string_view& line);
    // Counts the next line, forgets the current one and reads it; FALSE,
    // with the read failure as the last message, at the end of the file.
    bool StartLine(std::string_view& line);
    // The name of a directive line just read, the rest kept for the values.
    int ParseDirectiveName(std::string_view line, std::string_view& name);
    template <class Sink> int ReadValueTo(Sink&& sink, BOOL& doubleQuoted);
    template <class Sink> bool ScanPlainValues(Sink&& sink, bool& doubleQuoted) const;

    std::string m_carry;     // a line that crosses the end of the read buffer
    std::string m_nameStore; // a name read alone, upper case

    std::unique_ptr<Classes[]> m_classes;
    std::size_t m_classWords = 0; // room in m_classes
    std::size_t m_classFrom = 0, m_classTo = 0;
    // Classifies the read buffer from m_rpos to its end.
    void ClassifyBuffer();
    // The one-pass split of the next line (see ReadDirective): TRUE with the
    // line taken; FALSE, with nothing taken, when the line is not plain or
    // does not lie whole in the classified bytes.
    // m_nLineNo is left to the caller.
    bool TakeClassifiedLine(std::string_view& name, std::string_view* values, std::size_t cap,
                            std::size_t& count, bool& doubleQuoted, std::uint32_t& hash);
};

// Writes the comment header that opens every file the engine writes; the
// engine passes "SPI", "{" and "}". The "Last modified" line carries the
// file's modification time and is left out when that cannot be read.
void SpiWriteHeader(CFile* file, const char* program, const char* open, const char* close);
