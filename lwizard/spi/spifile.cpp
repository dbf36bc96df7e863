#include "lwizard/spi/spifile.h"

#include "lwizard/spi/spimsg.h"
#include "lwizard/spi/spimodel.h"

#include <cerrno>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

namespace {

// The same six characters that IsSpace accepts; the two have to stay in step, or headers and
// directive lines would be trimmed differently.
constexpr const char* kSpace = " \t\n\v\f\r";

void TrimInPlace(std::string& s) {
    std::size_t b = s.find_first_not_of(kSpace);
    if (b == std::string::npos) {
        s.clear();
        return;
    }
    std::size_t e = s.find_last_not_of(kSpace);
    // The tail goes first: erasing the front would shift the text and make the index e wrong.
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

// Only ASCII letters change, whatever the locale; bytes of other encodings stay as they are.
void UpperInPlace(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

// Drops everything from the first brace on and looks for no closing one: "START_P {x} y" becomes
// "START_P ", which leaves a trailing blank for the caller to trim.
void CutAtBrace(std::string& s) {
    std::size_t b = s.find('{');
    if (b != std::string::npos)
        s.erase(b);
}

bool IsQuote(char c) {
    return c == '\'' || c == '"';
}

inline bool IsSpace(char c) {
    // '\t' to '\r' is one unbroken run of codes: tab, line feed, vertical tab, form feed, carriage
    // return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool g_onePass = true;
bool g_wide = true; // 32-byte compares where the processor has them

// The room of a long line's copy, kept from one file to the next (up to a
// limit), so that a later long line is copied without growing it again.
constexpr std::size_t kKeepCarry = 16 * 1024 * 1024;
std::mutex g_spareLock;
std::string g_spareCarry;

// Swaps `carry` with the spare when that holds more room (`taking`) or
// less (giving back); a swap takes no memory.
void SwapSpare(std::string& carry, bool taking) noexcept {
    std::lock_guard<std::mutex> hold(g_spareLock);
    if (taking ? carry.capacity() < g_spareCarry.capacity()
               : carry.capacity() > g_spareCarry.capacity() && carry.capacity() <= kKeepCarry)
        carry.swap(g_spareCarry);
}

} // namespace

bool spi_detail::OnePassReading() {
    return g_onePass;
}

bool spi_detail::SetOnePassReading(bool on) {
    const bool was = g_onePass;
    g_onePass = on;
    return was;
}

bool spi_detail::SetWideCompares(bool on) {
    const bool was = g_wide;
    g_wide = on;
    return was;
}

CSpiFile::CSpiFile() = default;

CSpiFile::~CSpiFile() {
    if (m_carry.capacity() > 0)
        SwapSpare(m_carry, false);
}

void CSpiFile::Close() {
    m_classTo = 0;
    CStdioFile::Close();
}

void CSpiFile::Abort() {
    m_classTo = 0;
    CStdioFile::Abort();
}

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
            if (!carried) {
                SwapSpare(m_carry, true);
                m_carry.clear();
            }
            carried = true;
            m_carry.append(begin, avail);
            m_rpos = m_rbuf.size();
        }
        m_classTo = 0; // the classes were those of the old bytes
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

// Finds the next section's START_ line, skipping lines that are empty or hold only a brace
// comment. Returns 0 for a header, 1 at the end of the file and -1 with a message for any other
// line; the file is closed in both of the latter cases.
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
        // Counted only after a successful read, so the end of the file does not add a line.
        // Skipped lines do count, which keeps the numbers in messages right.
        ++m_nLineNo;
        CutAtBrace(line);
    } while (line.empty());

    // Makes section names case-insensitive: name, marker and the suffix test below all work on the
    // upper case text.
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
    // Trims again, as cutting the comment off "START_P {x}" leaves a blank behind.
    TrimInPlace(line);
    std::string rest = line.substr(6);
    CutAtBrace(rest);
    TrimRightInPlace(rest);

    static constexpr std::string_view kControl = "_CONTROL_SETTINGS";
    // `rest` is upper case already, so an exact comparison ignores case.
    if (rest.size() >= kControl.size() &&
        std::string_view(rest).substr(rest.size() - kControl.size()) == kControl) {
        // "START_P_CONTROL_SETTINGS" gives the name "P" with isControl set, while the end marker
        // below keeps the suffix: "END_P_CONTROL_SETTINGS".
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
    std::string_view read;
    const int rc = ReadDirectiveName(read);
    // The view would not survive the next line, so the name is copied. On -1 the caller's string
    // is left alone.
    if (rc != -1)
        name.str().assign(read);
    return rc;
}

// Starts a directive or continuation line. The end of the file counts as a failure here, because a
// section must be closed by its end marker first.
bool CSpiFile::StartLine(std::string_view& line) {
    // Counted before reading, so that a failure message names the line that could not be read.
    ++m_nLineNo;
    m_nPendingPos = 0;
    // Drops what was left of the previous line. When a line is then split in one pass, this stays
    // empty and the value readers find nothing more to take.
    m_pending = {};
    if (NextLine(line))
        return true;
    SetReadFailure();
    return false;
}

int CSpiFile::ReadDirectiveName(std::string_view& name) {
    std::string_view line;
    return StartLine(line) ? ParseDirectiveName(line, name) : -1;
}

int CSpiFile::ReadDirective(std::string_view& name, std::string_view* values, std::size_t cap,
                            std::size_t& count, BOOL& doubleQuoted, const SpiNameIndex* index,
                            std::uint32_t& hash) {
    bool dq = false;
    if (g_onePass && TakeClassifiedLine(name, values, cap, count, dq, hash)) {
        ++m_nLineNo;
        if (index)
            index->Prefetch(hash);
        if (dq)
            doubleQuoted = TRUE;
        return 0;
    }
    std::string_view line;
    if (!StartLine(line))
        return -1;
    if (spi_detail::SplitPlainLine(line, name, values, cap, count, dq, hash, index)) {
        if (dq)
            doubleQuoted = TRUE;
        return 0;
    }
    const int rc = ParseDirectiveName(line, name);
    if (rc != -1)
        hash = SpiNameHash(name);
    return rc == 0 ? 3 : rc;
}

namespace {

// Plain lines of up to this many bytes are read through bit masks.
constexpr std::size_t kMaxMasked = 128;

// A bit per byte of a line: bit i of word i / 64.
struct Bits {
    // lo covers bytes 0 to 63 of the line, hi bytes 64 to 127.
    std::uint64_t lo = 0, hi = 0;
};

// The lowest set bit at or after `from`, or kMaxMasked.
inline std::size_t NextBit(const Bits& m, std::size_t from) {
    // Keeps the shift counts below 64, since shifting a 64-bit value by 64 or more is undefined.
    if (from >= kMaxMasked)
        return kMaxMasked;
    if (from < 64) {
        if (const std::uint64_t x = m.lo & (~std::uint64_t{0} << from))
            return static_cast<std::size_t>(__builtin_ctzll(x));
        // Nothing left in lo, so the search goes on from the start of hi.
        return m.hi ? 64 + static_cast<std::size_t>(__builtin_ctzll(m.hi)) : kMaxMasked;
    }
    const std::uint64_t x = m.hi & (~std::uint64_t{0} << (from - 64));
    return x ? 64 + static_cast<std::size_t>(__builtin_ctzll(x)) : kMaxMasked;
}

// Where the blanks and the quote characters of [p, p + n) are, a bit per
// byte (0 < n <= kMaxMasked); FALSE when it holds white space other than
// blanks.
inline bool MaskLine(const char* p, std::size_t n, Bits& blanks, Bits& quotes) {
    Bits bl, qt;
#if defined(__SSE2__)
    // The tail is read by loading the line's last 16 bytes, which would start before p if the line
    // were shorter than that.
    if (n >= 16) {
        const __m128i kBlank = _mm_set1_epi8(' ');
        const __m128i kSingle = _mm_set1_epi8('\'');
        const __m128i kDouble = _mm_set1_epi8('"');
        const __m128i kBelowTab = _mm_set1_epi8('\t' - 1);
        const __m128i kAboveReturn = _mm_set1_epi8('\r' + 1);
        __m128i other = _mm_setzero_si128();
        auto add = [&](__m128i v, unsigned block, unsigned drop) {
            // The comparison is signed, so bytes from 0x80 up are negative and never count as
            // white space.
            other = _mm_or_si128(other, _mm_and_si128(_mm_cmpgt_epi8(v, kBelowTab),
                                                      _mm_cmplt_epi8(v, kAboveReturn)));
            const auto b = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, kBlank)));
            const auto q = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(v, kSingle), _mm_cmpeq_epi8(v, kDouble))));
            const unsigned shift = 16 * (block & 3);
            if (block < 4) {
                bl.lo |= static_cast<std::uint64_t>(b >> drop) << shift;
                qt.lo |= static_cast<std::uint64_t>(q >> drop) << shift;
            } else {
                bl.hi |= static_cast<std::uint64_t>(b >> drop) << shift;
                qt.hi |= static_cast<std::uint64_t>(q >> drop) << shift;
            }
        };
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16)
            add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                static_cast<unsigned>(i / 16), 0);
        // For n = 20 this loads bytes 4 to 19 as block 1 with drop 12: the shift discards the bits
        // of bytes 4 to 15, and those of bytes 16 to 19 land on bits 16 to 19.
        if (i < n) // the last 16 bytes, those already looked at shifted out
            add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)),
                static_cast<unsigned>(i / 16), static_cast<unsigned>(i + 16 - n));
        if (_mm_movemask_epi8(other))
            return false;
    } else
#endif
    {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = p[i];
            const std::uint64_t bit = std::uint64_t{1} << i; // i < 16
            if (c == ' ')
                bl.lo |= bit;
            else if (IsSpace(c))
                return false;
            else if (IsQuote(c))
                qt.lo |= bit;
        }
    }
    blanks = bl;
    quotes = qt;
    return true;
}

} // namespace

// Works on bit masks instead of byte by byte. For "a 'b c' d" the name ends at 1, the quote at 2
// closes at 6 and gives "b c", and the search goes on at 7 and finds "d" at 8, so count is 2. On
// FALSE the name, count, hash and doubleQuoted are untouched, but entries of `values` may already
// be overwritten.
bool spi_detail::SplitPlainLine(std::string_view line, std::string_view& name,
                                std::string_view* values, std::size_t cap, std::size_t& count,
                                bool& doubleQuoted, std::uint32_t& hash,
                                const SpiNameIndex* index) {
    // A plain directive line: an unquoted name, a blank, values that all
    // close their quotes, blanks as the only white space inside, no
    // continuation mark. Anything else is left to ParseDirectiveName and
    // the value readers.
    std::size_t b = 0, e = line.size();
    while (b < e && IsSpace(line[b]))
        ++b;
    while (e > b && IsSpace(line[e - 1]))
        --e;
    const std::size_t n = e - b;
    if (n == 0 || n > kMaxMasked || IsQuote(line[b]) || line[e - 1] == '\\')
        return false;
    const char* p = line.data() + b;
    Bits blanks, quotes;
    if (!MaskLine(p, n, blanks, quotes))
        return false;
    const std::size_t sep = NextBit(blanks, 0);
    if (sep >= n)
        return false; // a name alone
    // The index slot of the name is fetched while the values are taken.
    const std::uint32_t h = SpiNameHash(std::string_view(p, sep));
    if (index)
        index->Prefetch(h);
    // Bits past the line's end count as blanks, so that "no further value"
    // and "the end" read alike.
    Bits inside;
    // The n lowest bits set, for n = 20 bits 0 to 19. Full words are handled apart because they
    // would need a shift by 64.
    inside.lo = n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    inside.hi = n <= 64 ? 0 : n == 128 ? ~std::uint64_t{0} : (std::uint64_t{1} << (n - 64)) - 1;
    const Bits nonBlank{~blanks.lo & inside.lo, ~blanks.hi & inside.hi};
    const Bits ends{blanks.lo | ~inside.lo, blanks.hi | ~inside.hi};
    std::size_t k = 0;
    bool dq = false;
    for (std::size_t at = sep;;) {
        const std::size_t v = NextBit(nonBlank, at);
        if (v >= n)
            break;
        if (k == cap)
            return false;
        const char c = p[v];
        if (c == '\'' || c == '"') {
            // The mask marks both kinds of quote, so the loop passes over those of the other kind:
            // in "it's" within double quotes the apostrophe is part of the value.
            std::size_t close = NextBit(quotes, v + 1);
            while (close < n && p[close] != c)
                close = NextBit(quotes, close + 1);
            if (close >= n)
                return false;
            dq |= c == '"';
            values[k++] = std::string_view(p + v + 1, close - v - 1);
            // Goes on right behind the quote with no blank required, so 'a'b gives two values, "a"
            // and "b".
            at = close + 1;
            if (at >= n)
                break;
        } else {
            // Only a blank ends an unquoted value; a quote character inside it, as in don't, is
            // ordinary text.
            const std::size_t end = std::min(NextBit(ends, v + 1), n);
            values[k++] = std::string_view(p + v, end - v);
            if (end >= n)
                break;
            at = end;
        }
    }
    name = std::string_view(p, sep);
    hash = h;
    count = k;
    if (dq)
        doubleQuoted = true;
    return true;
}

namespace {

// What stops a name or a value: a byte up to " " (white space, line ends,
// other control characters) or a quote.
inline bool IsStop(char c) {
    return static_cast<unsigned char>(c) <= ' ' || IsQuote(c);
}

// The classes of 64 bytes (see CSpiFile::Classes).
template <class Classes> inline void Classify64(const char* p, Classes& out) {
#if defined(__SSE2__)
    const __m128i kNewline = _mm_set1_epi8('\n');
    const __m128i kBlank = _mm_set1_epi8(' ');
    const __m128i kSingle = _mm_set1_epi8('\'');
    const __m128i kDouble = _mm_set1_epi8('"');
    std::uint64_t nl = 0, qt = 0, st = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, kBlank), v); // v <= ' '
        const __m128i quote = _mm_or_si128(_mm_cmpeq_epi8(v, kSingle), _mm_cmpeq_epi8(v, kDouble));
        const unsigned shift = 16 * i;
        nl |= static_cast<std::uint64_t>(
                  static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, kNewline))))
              << shift;
        qt |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(quote))) << shift;
        st |= static_cast<std::uint64_t>(
                  static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, quote))))
              << shift;
    }
    out = {nl, qt, st};
#else
    std::uint64_t nl = 0, qt = 0, st = 0;
    for (unsigned i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (p[i] == '\n')
            nl |= bit;
        if (IsQuote(p[i]))
            qt |= bit;
        if (IsStop(p[i]))
            st |= bit;
    }
    out = {nl, qt, st};
#endif
}

// The first byte at or after `from` (and before `limit`) whose bit is set in
// the mask that `bits` gives for word w, or `limit`. Offsets are those of
// the classified bytes.
template <class Bits>
inline std::size_t NextIn(std::size_t from, std::size_t limit, Bits bits) {
    std::size_t w = from / 64;
    std::uint64_t x = bits(w) & (~std::uint64_t{0} << (from % 64));
    const std::size_t lastWord = (limit - 1) / 64;
    while (!x) {
        if (++w > lastWord)
            return limit;
        x = bits(w);
    }
    return std::min(w * 64 + static_cast<std::size_t>(__builtin_ctzll(x)), limit);
}

} // namespace

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// Classify64 for `words` whole words with 32-byte compares, on processors
// that have them.
[[gnu::target("avx2")]] void ClassifyWords32(const char* p, std::size_t words,
                                             CSpiFile::Classes* out) {
    const __m256i kNewline = _mm256_set1_epi8('\n');
    const __m256i kBlank = _mm256_set1_epi8(' ');
    const __m256i kSingle = _mm256_set1_epi8('\'');
    const __m256i kDouble = _mm256_set1_epi8('"');
    for (std::size_t w = 0; w < words; ++w, p += 64) {
        std::uint64_t nl = 0, qt = 0, st = 0;
        for (unsigned i = 0; i < 2; ++i) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
            const __m256i low = _mm256_cmpeq_epi8(_mm256_min_epu8(v, kBlank), v); // v <= ' '
            const __m256i quote =
                _mm256_or_si256(_mm256_cmpeq_epi8(v, kSingle), _mm256_cmpeq_epi8(v, kDouble));
            const unsigned shift = 32 * i;
            nl |= std::uint64_t{static_cast<std::uint32_t>(
                      _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, kNewline)))}
                  << shift;
            qt |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(quote))} << shift;
            st |= std::uint64_t{static_cast<std::uint32_t>(
                      _mm256_movemask_epi8(_mm256_or_si256(low, quote)))}
                  << shift;
        }
        out[w] = {nl, qt, st};
    }
}

// Whether the processor compares 32 bytes at a time. Asked once; the
// processor model is set up first, since the first caller may run before
// the constructors that would do it.
bool HasWideCompares() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has && g_wide;
}
#endif

} // namespace

void CSpiFile::ClassifyBuffer() {
    const std::size_t from = m_rpos, to = m_rbuf.size();
    const std::size_t words = (to - from + 63) / 64;
    if (words > m_classWords) {
        m_classes.reset(); // the old room first: at most one of them is held
        m_classWords = 0;
        m_classes.reset(new Classes[words]);
        m_classWords = words;
    }
    const char* p = m_rbuf.data() + from;
    const std::size_t whole = (to - from) / 64;
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasWideCompares()) {
        ClassifyWords32(p, whole, m_classes.get());
        p += 64 * whole;
    } else
#endif
    {
        for (std::size_t w = 0; w < whole; ++w, p += 64)
            Classify64(p, m_classes[w]);
    }
    if (whole < words) {
        // The last bytes, with zero bytes behind them.
        char tail[64] = {};
        std::memcpy(tail, p, to - from - whole * 64);
        Classify64(tail, m_classes[whole]);
    }
    m_classFrom = from;
    m_classTo = to;
}

bool CSpiFile::TakeClassifiedLine(std::string_view& name, std::string_view* values,
                                  std::size_t cap, std::size_t& count, bool& doubleQuoted,
                                  std::uint32_t& hash) {
    if (m_rpos >= m_rbuf.size() || !m_wbuf.empty())
        return false; // the usual reading refills (or writes first)
    if (m_rpos < m_classFrom || m_rpos >= m_classTo || m_classTo != m_rbuf.size())
        ClassifyBuffer();
    const Classes* const cls = m_classes.get();
    const char* const base = m_rbuf.data() + m_classFrom;
    const std::size_t start = m_rpos - m_classFrom, known = m_classTo - m_classFrom;
    // A plain line (see SplitPlainLine) that lies whole in the buffer and
    // starts with its name; anything else is read in the usual way.
    if (IsStop(base[start]))
        return false;
    const std::size_t nl = NextIn(start, known, [cls](std::size_t w) { return cls[w].lineEnd; });
    if (nl >= known)
        return false;
    const std::size_t e = base[nl - 1] == '\r' ? nl - 1 : nl; // nl > start
    // The searches below end at the line's end at the latest: its "\n" is a
    // stop, and the quotes are looked for together with the line ends.
    auto next = [cls](std::size_t from, auto bits) {
        std::size_t w = from / 64;
        std::uint64_t x = bits(cls[w]) & (~std::uint64_t{0} << (from % 64));
        while (!x)
            x = bits(cls[++w]);
        return w * 64 + static_cast<std::size_t>(__builtin_ctzll(x));
    };
    auto stopAt = [&next](std::size_t from) {
        return next(from, [](const Classes& c) { return c.stop; });
    };
    auto quoteAt = [&next](std::size_t from) {
        return next(from, [](const Classes& c) { return c.quote | c.lineEnd; });
    };
    // The name: up to a blank (a quote is part of it).
    std::size_t sep = stopAt(start + 1);
    while (IsQuote(base[sep]))
        sep = stopAt(sep + 1);
    if (sep >= e || base[sep] != ' ')
        return false; // a name alone, or other white space
    std::size_t k = 0;
    bool dq = false, backslash = false;
    for (std::size_t at = sep + 1;;) {
        while (base[at] == ' ') // the line ends in another byte
            ++at;
        if (at >= e)
            break;
        if (k == cap)
            return false;
        const char c = base[at];
        if (IsQuote(c)) {
            std::size_t close = quoteAt(at + 1);
            while (base[close] != c) {
                if (close >= e)
                    return false; // no closing quote
                close = quoteAt(close + 1);
            }
            dq |= c == '"';
            values[k++] = std::string_view(base + at + 1, close - at - 1);
            backslash = false;
            at = close + 1;
        } else if (IsStop(c)) {
            return false; // other white space between values
        } else {
            std::size_t end = stopAt(at + 1);
            while (IsQuote(base[end]))
                end = stopAt(end + 1);
            if (base[end] != ' ' && end < e)
                return false; // other white space
            values[k++] = std::string_view(base + at, end - at);
            backslash = base[end - 1] == '\\';
            at = end;
        }
    }
    // A continuation mark ends the line's last value.
    if (k == 0 || backslash)
        return false;
    m_pending = {};
    m_nPendingPos = 0;
    m_rpos = m_classFrom + nl + 1;
    name = std::string_view(base + start, sep - start);
    hash = SpiNameHash(name);
    count = k;
    if (dq)
        doubleQuoted = true;
    return true;
}

std::size_t CSpiFile::TakePlainLines(SpiPlainLine* lines, std::size_t cap,
                                     std::string_view* values, std::size_t valueCap,
                                     const SpiNameIndex* index) {
    if (!g_onePass)
        return 0;
    std::size_t n = 0, used = 0;
    while (n < cap && valueCap - used >= spi_detail::kPlainValues) {
        SpiPlainLine& l = lines[n];
        std::size_t count = 0;
        l.doubleQuoted = false;
        if (!TakeClassifiedLine(l.name, values + used, spi_detail::kPlainValues, count,
                                l.doubleQuoted, l.hash))
            break;
        if (index)
            index->Prefetch(l.hash);
        l.first = static_cast<std::uint32_t>(used);
        l.count = static_cast<std::uint32_t>(count);
        used += count;
        ++n;
    }
    return n;
}

// Takes the name off a line and leaves the rest pending. Returns 5 at the end marker, -1 for a
// name with no closing quote, otherwise 0. The marker is compared only with a name alone or a
// quoted name.
int CSpiFile::ParseDirectiveName(std::string_view line, std::string_view& name) {
    std::size_t b = 0, e = line.size();
    while (b < e && IsSpace(line[b]))
        ++b;
    while (e > b && IsSpace(line[e - 1]))
        --e;
    line = line.substr(0, e);
    const char* data = line.data();
    const char* sep = spi_detail::FindByte(data + b, data + e, ' ');
    // A tab separates the name only if the line has no blank at all: "a\tb c" has the name "a\tb".
    // SplitPlainLine turns down lines with inner tabs, so this rule decides them.
    if (!sep)
        sep = spi_detail::FindByte(data + b, data + e, '\t');

    if (!sep) {
        // A name alone: compared (and kept) upper case, without a comment.
        m_nameStore.assign(data + b, e - b);
        // With the marker "END_P", a line "end_p{x}" becomes "END_P{X}", is cut to "END_P" and
        // returns 5.
        UpperInPlace(m_nameStore);
        CutAtBrace(m_nameStore);
        name = m_nameStore;
        return m_nameStore == m_strEndMarker.str() ? 5 : 0;
    }
    // Only the end is trimmed off, so m_nPendingPos counts from the line's first byte, leading
    // white space included.
    m_pending = line;
    if (IsQuote(data[b])) {
        const char* close = spi_detail::FindByte(data + b + 1, data + e, data[b]);
        if (!close) {
            SetMissingQuote();
            return -1;
        }
        name = std::string_view(data + b + 1, static_cast<std::size_t>(close - data) - b - 1);
        m_nPendingPos = static_cast<std::size_t>(close - data) + 1;
        return name == m_strEndMarker.str() ? 5 : 0;
    }
    name = std::string_view(data + b, static_cast<std::size_t>(sep - data) - b);
    m_nPendingPos = static_cast<std::size_t>(sep - data);
    return 0;
}

namespace {

// The classes of 64 bytes of a line, a bit per byte.
struct LineWord {
    std::uint64_t space;  // white space
    std::uint64_t blank;  // " "
    std::uint64_t single; // "'"
    std::uint64_t dbl;    // '"'
};

inline LineWord ClassifyLineWord(const char* p) {
    LineWord c{0, 0, 0, 0};
#if defined(__SSE2__)
    const __m128i kBlank = _mm_set1_epi8(' ');
    const __m128i kSingle = _mm_set1_epi8('\'');
    const __m128i kDouble = _mm_set1_epi8('"');
    const __m128i kBelowTab = _mm_set1_epi8('\t' - 1);
    const __m128i kAboveReturn = _mm_set1_epi8('\r' + 1);
    for (unsigned i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i blank = _mm_cmpeq_epi8(v, kBlank);
        const __m128i space = _mm_or_si128(
            blank, _mm_and_si128(_mm_cmpgt_epi8(v, kBelowTab), _mm_cmplt_epi8(v, kAboveReturn)));
        const unsigned shift = 16 * i;
        auto bits = [](__m128i m) {
            return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(m))};
        };
        c.space |= bits(space) << shift;
        c.blank |= bits(blank) << shift;
        c.single |= bits(_mm_cmpeq_epi8(v, kSingle)) << shift;
        c.dbl |= bits(_mm_cmpeq_epi8(v, kDouble)) << shift;
    }
#else
    for (unsigned i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        c.space |= IsSpace(p[i]) ? bit : 0;
        c.blank |= p[i] == ' ' ? bit : 0;
        c.single |= p[i] == '\'' ? bit : 0;
        c.dbl |= p[i] == '"' ? bit : 0;
    }
#endif
    return c;
}

#if defined(__x86_64__) && defined(__GNUC__)
// ClassifyLineWord with 32-byte compares (see HasWideCompares).
[[gnu::target("avx2"), gnu::noinline]] LineWord ClassifyLineWord32(const char* p) {
    const __m256i kBlank = _mm256_set1_epi8(' ');
    const __m256i kSingle = _mm256_set1_epi8('\'');
    const __m256i kDouble = _mm256_set1_epi8('"');
    const __m256i kBelowTab = _mm256_set1_epi8('\t' - 1);
    const __m256i kAboveReturn = _mm256_set1_epi8('\r' + 1);
    LineWord c{0, 0, 0, 0};
    for (unsigned i = 0; i < 2; ++i) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
        const __m256i blank = _mm256_cmpeq_epi8(v, kBlank);
        const __m256i space =
            _mm256_or_si256(blank, _mm256_and_si256(_mm256_cmpgt_epi8(v, kBelowTab),
                                                    _mm256_cmpgt_epi8(kAboveReturn, v)));
        const unsigned shift = 32 * i;
        c.space |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(space))} << shift;
        c.blank |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(blank))} << shift;
        c.single |= std::uint64_t{static_cast<std::uint32_t>(
                        _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, kSingle)))}
                    << shift;
        c.dbl |= std::uint64_t{static_cast<std::uint32_t>(
                     _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, kDouble)))}
                 << shift;
    }
    return c;
}
#endif

// Bit i set when an odd number of the bits up to i are.
inline std::uint64_t PrefixXor(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

enum class Walk { kDone, kSlow, kStopped };

// The values of [line + at, line + size), which starts between values,
// found 64 bytes at a time from their bit classes while the line is of the
// common kind: blanks as its only white space, and each quote character
// either opening a value (after a blank or a closing quote) or closing the
// value its like opened. Then a quote opens exactly where the running
// parity of the quotes of its kind turns on, and the starts and ends of all
// values of 64 bytes follow from a few word operations. `sink(view)` takes
// each value; `doubleQuoted` is set when one is in double quotes. kSlow
// when a word is of another kind (or a quote does not close): `at` is then
// the end of the last value handed on, for the value-by-value walk.
template <class Sink>
inline Walk WalkCommonValues(const char* line, std::size_t size, std::size_t& at, Sink& sink,
                             bool& doubleQuoted) {
    std::uint64_t inSingle = 0, inDouble = 0; // all set inside a quote at the word's start
    std::uint64_t afterGap = 1;  // bit 0: the byte before the word is a blank or a closing quote
    std::uint64_t afterBare = 0; // bit 0: that byte is part of an unquoted value
    std::uint64_t afterOpen = 0; // bit 0: that byte opens a quote
    const char* begin = nullptr; // of a value whose end is in a later word
    const char* last = nullptr;  // the end of the last value handed on
    bool dq = false;
#if defined(__x86_64__) && defined(__GNUC__)
    const bool wide = HasWideCompares();
#endif
    auto stop = [&](Walk w) {
        if (last) // past a closing quote
            at = static_cast<std::size_t>(last - line) + (last < line + size && IsQuote(*last));
        doubleQuoted |= dq;
        return w;
    };
    for (std::size_t base = at;; base += 64) {
        const std::size_t left = size - base;
        LineWord c;
        if (left >= 64) {
#if defined(__x86_64__) && defined(__GNUC__)
            c = wide ? ClassifyLineWord32(line + base) : ClassifyLineWord(line + base);
#else
            c = ClassifyLineWord(line + base);
#endif
        } else {
            // Blanks behind the last bytes end an unquoted last value.
            char tail[64];
            std::memset(tail, ' ', sizeof tail);
            if (left) // an empty line may have no bytes at all
                std::memcpy(tail, line + base, left);
            c = ClassifyLineWord(tail);
        }
        const std::uint64_t inS = PrefixXor(c.single) ^ inSingle;
        const std::uint64_t inD = c.dbl | inDouble ? PrefixXor(c.dbl) ^ inDouble : 0;
        const std::uint64_t inside = inS | inD; // the opening quote included
        const std::uint64_t quotes = c.single | c.dbl;
        const std::uint64_t opens = quotes & inside;
        const std::uint64_t closes = quotes & ~inside;
        const std::uint64_t gap = c.blank | closes;
        // A quote inside a quote of the other kind, or after a byte of an
        // unquoted value (of which it is then part), or white space that a
        // value may hold.
        if ((inS & inD) || (opens & ~(gap << 1 | afterGap)) || c.space != c.blank)
            return stop(Walk::kSlow);
        dq |= (opens & c.dbl) != 0;
        const std::uint64_t bare = ~c.blank & ~inside & ~closes;
        const std::uint64_t bareBefore = bare << 1 | afterBare;
        // Where the values' bytes start (behind an opening quote) and end.
        std::uint64_t starts = (opens << 1 | afterOpen) | (bare & ~bareBefore);
        std::uint64_t ends = closes | (c.blank & bareBefore);
        const char* const word = line + base;
        if (begin && ends) {
            const char* e = word + __builtin_ctzll(ends);
            ends &= ends - 1;
            if (!sink(std::string_view(begin, static_cast<std::size_t>(e - begin))))
                return stop(Walk::kStopped);
            begin = nullptr;
            last = e;
        }
        if (!begin) {
            while (starts) {
                const unsigned kb = static_cast<unsigned>(__builtin_ctzll(starts));
                starts &= starts - 1;
                if (!ends) {
                    begin = word + kb;
                    break;
                }
                const unsigned ke = static_cast<unsigned>(__builtin_ctzll(ends));
                ends &= ends - 1;
                // ke >= kb: the ends follow the starts they close.
                if (!sink(std::string_view(word + kb, (ke - kb) & 63)))
                    return stop(Walk::kStopped);
                last = word + ke;
            }
        }
        if (left < 64)
            return stop(begin ? Walk::kSlow : Walk::kDone); // kSlow: a quote left open
        inSingle = 0 - (inS >> 63);
        inDouble = 0 - (inD >> 63);
        afterGap = gap >> 63;
        afterBare = bare >> 63;
        afterOpen = opens >> 63;
    }
}

} // namespace

// Hands each value of the rest of a plain current line to `sink` and sets
// `doubleQuoted` when one is in double quotes; FALSE, having handed some
// perhaps, when the line is not a plain one (a continuation mark, a quote
// that does not close) or `sink` says stop by returning FALSE.
template <class Sink> bool CSpiFile::ScanPlainValues(Sink&& sink, bool& doubleQuoted) const {
    const std::string_view p = m_pending;
    if (!p.empty() && p.back() == '\\')
        return false;
    std::size_t at = m_nPendingPos;
    switch (WalkCommonValues(p.data(), p.size(), at, sink, doubleQuoted)) {
    case Walk::kDone:
        return true;
    case Walk::kStopped:
        return false;
    case Walk::kSlow:
        break;
    }
    // The rest value by value.
    const char* b = p.data() + at;
    const char* const e = p.data() + p.size();
    for (;;) {
        while (b < e && IsSpace(*b))
            ++b;
        if (b == e)
            return true;
        if (IsQuote(*b)) {
            const char* close = spi_detail::FindByte(b + 1, e, *b);
            if (!close || !sink(std::string_view(b + 1, static_cast<std::size_t>(close - b - 1))))
                return false;
            doubleQuoted |= *b == '"';
            b = close + 1;
        } else {
            const char* blank = spi_detail::FindByte(b + 1, e, ' ');
            const char* end = blank ? blank : e;
            if (!sink(std::string_view(b, static_cast<std::size_t>(end - b))))
                return false;
            b = end;
        }
    }
}

bool CSpiFile::TakePlainValues(std::string_view* values, std::size_t cap, std::size_t& count,
                               BOOL& doubleQuoted) {
    std::size_t n = 0;
    bool dq = false;
    if (!ScanPlainValues(
            [&](std::string_view v) {
                if (n == cap)
                    return false;
                values[n++] = v;
                return true;
            },
            dq))
        return false;
    if (dq)
        doubleQuoted = TRUE;
    count = n;
    m_pending = {};
    m_nPendingPos = 0;
    return true;
}

bool CSpiFile::TakePlainValuesInto(char* items, std::size_t& count, std::size_t& bytes,
                                   BOOL& doubleQuoted) {
    char* at = items;
    // A short value is copied as 16 bytes where its line has them. The room
    // has them: a value takes at most twice the bytes it takes of the line,
    // and PlainItemsBound keeps 16 to spare.
    const char* const lineEnd = m_pending.data() + m_pending.size();
    std::size_t n = 0;
    bool dq = false;
    if (!ScanPlainValues(
            [&](std::string_view v) __attribute__((always_inline)) {
                const std::size_t size = v.size();
                at = CSpiValues::PutLength(at, size);
                if (size <= 16 && v.data() + 16 <= lineEnd)
                    std::memcpy(at, v.data(), 16);
                else
                    spi_detail::CopyRun(at, v.data(), size);
                at += size;
                ++n;
                return true;
            },
            dq))
        return false;
    count = n;
    bytes = static_cast<std::size_t>(at - items);
    if (dq)
        doubleQuoted = TRUE;
    m_pending = {};
    m_nPendingPos = 0;
    return true;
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
        // The mark counts only as the last character that is not white space; a backslash
        // elsewhere is part of a value.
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
                // In "b\" the mark touches the value, so it is left out of it: the value is "b"
                // and the mark alone remains.
                const std::size_t end = continues ? e - 1 : e;
                if (end == b) {
                    // Nothing but the continuation mark is left: the value
                    // before it is the empty rest, and the values go on on
                    // the next line.
                    sink(std::string_view(data + b, 0));
                    return ReadContinuation() ? 0 : -1;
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
            // With only the mark left, the next line is read now, so that the next call starts on
            // its values. If more values precede the mark, this waits until the last of them is
            // taken.
            if (e - next == 1 && !ReadContinuation())
                return -1;
        }
        return 0;
    }
}

int CSpiFile::ReadValue(CString& value, BOOL& doubleQuoted) {
    return ReadValueTo([&value](std::string_view v) { value.str().assign(v); }, doubleQuoted);
}

// Appends to `values` without clearing it. Lines with over 32 values, a continuation or a missing
// quote go through ReadValueTo.
int CSpiFile::ReadLineValues(CSpiValues& values, BOOL& doubleQuoted) {
    // A plain line in one pass; any other value by value.
    std::string_view plain[32];
    std::size_t count = 0;
    if (TakePlainValues(plain, std::size(plain), count, doubleQuoted)) {
        for (std::size_t i = 0; i < count; ++i)
            values.push_back(plain[i]);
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
        // The value was handed over before its continuation line failed to read, so it is taken
        // back. Values from earlier rounds stay.
        if (rc == -1 && added)
            values.pop_back();
    } while (rc == 0);
    return rc == -1 ? -1 : 0;
}

bool CSpiFile::ReadContinuation() {
    std::string_view line;
    if (!StartLine(line))
        return false;
    m_pending = line;
    return true;
}

// The name from the last ReadProgramHeader, without the control suffix.
int CSpiFile::GetProgramName(CString& name) {
    name = m_strProgramName;
    return 0;
}

// Writes the banner, each line wrapped in the caller's comment marks `open` and `close`. The
// modification time is read before the banner is written, so it is that of the file until then; if
// it cannot be read or formatted, that line is left out.
void SpiWriteHeader(CFile* file, const char* program, const char* open, const char* close) {
    CString text;
    text.Format("%s Machine generated file created by %s %s\n", open, program, close);
    port::FileStat st;
    if (file->IsOpen() && !port::Env::Current()->StatFile(file->m_hFile, &st)) {
        std::time_t t = static_cast<std::time_t>(st.mtime);
        std::tm local{};
        char when[128];
        // strftime returns 0 when the text does not fit, and the contents of `when` must not be
        // used then.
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
