// The model: value lists, directives, programs and the cursor interface.
#include "lwizard/spi/spimodel.h"

#include "lwizard/spi/spistate.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    return SpiNameEqual(a, b);
}

std::string_view View(const SpiName& s) {
    return s.View();
}

std::string_view View(const CString& s) {
    return std::string_view(s.str());
}

// The quote a value is written in: the directive's quote, unless the value
// holds it and not the other one.
bool Holds(std::string_view s, char c) {
    return spi_detail::FindByte(s.data(), s.data() + s.size(), c) != nullptr;
}

// A value that holds both quote characters gets the preferred one, since neither choice would
// help; LineProblem reports such a value when WriteLevel is given a `problem` text. With '
// preferred, it's is written as "it's", while plain keeps the single quotes.
char QuoteFor(std::string_view value, char preferred) {
    const char other = preferred == '"' ? '\'' : '"';
    if (Holds(value, preferred) && !Holds(value, other))
        return other;
    return preferred;
}

constexpr const char* kBlanks = " \t\n\v\f\r";

bool HoldsLineBreak(std::string_view s) {
    return s.find('\n') != std::string_view::npos;
}

bool HoldsBothQuotes(std::string_view s) {
    return s.find('\'') != std::string_view::npos && s.find('"') != std::string_view::npos;
}

// Changes ASCII letters only, whatever the locale, and leaves bytes of other characters as they
// are.
void UpperInPlace(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

// The line that ends the section opened by "START_" + rest, as the reader
// forms it from the header line.
std::string EndMarker(std::string rest) {
    // The brace is cut before the trailing blanks are trimmed, so that blanks in front of the
    // brace go too: "Fit {x" becomes "FIT {X", then "FIT ", then "END_FIT". Text of nothing but
    // blanks is erased whole and gives "END_".
    UpperInPlace(rest);
    if (std::size_t brace = rest.find('{'); brace != std::string::npos)
        rest.erase(brace);
    const std::size_t end = rest.find_last_not_of(kBlanks);
    rest.erase(end == std::string::npos ? 0 : end + 1);
    return "END_" + rest;
}

// Whether `s` holds a line break or a quote character (most values hold
// none: one pass over them).
bool HoldsSpecial(std::string_view s) {
    return Holds(s, '\n') || Holds(s, '\'') || Holds(s, '"');
}

// strchr also finds the terminating zero of kBlanks, so a zero byte has to be ruled out by itself
// or it would count as a blank.
bool IsBlank(char c) {
    return std::strchr(kBlanks, c) != nullptr && c != '\0';
}

// Whether a directive name written bare (it holds no blank) reads back as
// itself, ignoring case. Followed by values, the line is cut at its first
// blank after the outer white space is trimmed, and a quote character there
// opens a quoted name. Alone, the line is trimmed, cut at a tab into name
// and value, and cut at a brace.
bool NameReadsBack(std::string_view name, bool withValues) {
    if (withValues)
        return !name.empty() && !IsBlank(name.front()) && name.front() != '\'' &&
               name.front() != '"';
    if (name.empty())
        return true; // an empty line: a directive with an empty name
    return !IsBlank(name.front()) && !IsBlank(name.back()) &&
           name.find_first_of("\t{") == std::string_view::npos;
}

// Why a program name would not read back from its section lines (the
// header is trimmed, upper-cased and cut at a brace; the end line must hold
// no blank or tab to be read as the end), or null.
const char* ProgramProblem(std::string_view name) {
    if (HoldsLineBreak(name))
        return "The name of program \"%s\" holds a line break.";
    if (name.find_first_of(" \t{") != std::string_view::npos ||
        (!name.empty() && (IsBlank(name.front()) || IsBlank(name.back()))))
        return "The name of program \"%s\" would not read back as written.";
    // The suffix is compared ignoring case, so "Fit_control_settings" is refused as well as the
    // upper-case form. The length test comes first because the subtraction in substr would wrap
    // for a name shorter than the suffix.
    static constexpr std::string_view kControl = "_CONTROL_SETTINGS";
    if (name.size() >= kControl.size() &&
        SpiNameEqual(name.substr(name.size() - kControl.size()), kControl))
        return "The name of program \"%s\" would be read as a control section.";
    return nullptr;
}

// Why a directive's line in a section ending with `marker` would not read
// back as written: a message format taking "PROGRAM:DIRECTIVE", or null.
const char* LineProblem(const CSpiDirective& d, const CSpiValueList& list,
                        const std::string& marker) {
    // The checks follow the form in which CSpiDirective::Write puts the line out, so the two must
    // change together. The first problem found is returned, and the name is tested before the
    // values.
    const std::string_view name = d.m_strName.View();
    if (HoldsLineBreak(name))
        return "The name of directive \"%s\" holds a line break.";
    // The same test for a space decides in CSpiDirective::Write whether the name is quoted. A
    // quoted name is spared the bare-name rules of NameReadsBack, but it must not hold both quote
    // characters.
    const bool quoted = name.find(' ') != std::string::npos;
    if (quoted && HoldsBothQuotes(name))
        return "The name of directive \"%s\" holds both quote characters.";
    if (!quoted && !NameReadsBack(name, !list.IsEmpty()))
        return "The name of directive \"%s\" would not read back as written.";
    for (auto it = list.m_list.begin(); it != list.m_list.end(); ++it) {
        const std::string_view v = it.View();
        if (!HoldsSpecial(v))
            continue;
        if (HoldsLineBreak(v))
            return "A value of directive \"%s\" holds a line break.";
        if (HoldsBothQuotes(v))
            return "A value of directive \"%s\" holds both quote characters.";
    }
    if (quoted) {
        if (name == marker)
            return "The name of directive \"%s\" would end its section.";
    } else if (list.IsEmpty()) {
        // A name alone is read trimmed, upper-cased and without a comment.
        std::string alone(name);
        // These steps form the line as the reader would see it. In program "Fit" the marker is
        // "END_FIT": a directive "end_fit" without values becomes "END_FIT" and is refused,
        // because the section would stop there. A name with a tab is let through by this test, as
        // the tab splits it into name and value.
        const std::size_t b = alone.find_first_not_of(kBlanks);
        alone.erase(0, b == std::string::npos ? alone.size() : b);
        const std::size_t e = alone.find_last_not_of(kBlanks);
        alone.erase(e == std::string::npos ? 0 : e + 1);
        UpperInPlace(alone);
        if (std::size_t brace = alone.find('{'); brace != std::string::npos)
            alone.erase(brace);
        if (alone.find('\t') == std::string::npos && alone == marker)
            return "The directive \"%s\" without values would end its section.";
    }
    return nullptr;
}

// `format` must hold exactly one %s, which receives the program and directive names joined by a
// colon, such as "Global:temp_dir".
CString Problem(const char* format, const CSpiProgram& p, const CSpiDirective& d) {
    CString where = p.m_strName + ":" + d.m_strName;
    CString text;
    text.Format(format, where.GetString());
    return text;
}

} // namespace

// `size` must be a power of two, because `size - 1` serves as the bit mask, and must exceed the
// number of entries, or the search for a free slot would not end. A slot whose `place` is 0 is
// empty. The stored hashes are used again, so no name is read here. With 16 slots, a hash of 47
// goes to slot 15, and on to slot 0 if that is taken.
void SpiNameIndex::Rebuild(std::size_t size) {
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(size, Slot{0, 0});
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.place)
            continue;
        std::size_t i = slot.hash & mask;
        while (m_slots[i].place)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

// An unknown style yields a word of two single quote characters, not an empty string. The words
// are literals, so the pointer stays valid.
const char* SpiBoolWord(BOOL flag, int style) {
    switch (style) {
    case 0:
        return flag ? "YES" : "NO";
    case 1:
        return flag ? "ON" : "OFF";
    case 2:
        return flag ? "TRUE" : "FALSE";
    default:
        return "''";
    }
}

// ---- CSpiValueList

int CSpiValueList::ReadFrom(CSpiFile* file, BOOL& doubleQuoted, SpiArena* arena) {
    // The line is read into the file's scratch list first, so an exception from the read leaves
    // this list as it was. Values read before an error code is returned are still taken over. An
    // empty list receives them in one assignment; otherwise they are appended to those present.
    // The cursor goes back to the first value in either case.
    CSpiValues& scratch = file->m_scratch;
    scratch.clear();
    const int rc = file->ReadLineValues(scratch, doubleQuoted);
    if (m_list.empty()) {
        m_list.Assign(scratch, arena);
    } else {
        for (auto it = scratch.begin(); it != scratch.end(); ++it)
            m_list.push_back(it.View());
    }
    scratch.clear();
    Rewind();
    return rc;
}

// Each value becomes a space, a quote, its bytes and a quote, with nothing escaped: a and b in
// double quotes give ` "a" "b"`. An empty list adds no more than the line break asked for. `start`
// marks the old end of `out`, so that `echo` receives just what this call added.
void CSpiValueList::Write(CString& out, BOOL doubleQuotes, CString* echo, BOOL newline) const {
    const std::size_t start = out.str().size();
    std::string& o = out.str();
    const char preferred = doubleQuotes ? '"' : '\'';
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        const std::string_view v = it.View();
        const char q = QuoteFor(v, preferred);
        o += ' ';
        o += q;
        o += v;
        o += q;
    }
    if (newline)
        o += '\n';
    if (echo)
        echo->str().append(o, start, std::string::npos);
}

bool CSpiValueList::Equals(const CSpiValueList& other) const {
    // Values equal ignoring case have equal lengths: lists that differ in
    // their bytes of values and lengths differ.
    if (m_list.ItemBytes() != other.m_list.ItemBytes())
        return false;
    // Testing the end of the first list alone is enough. As long as the values passed so far had
    // equal lengths, both lists have used up the same number of bytes, and with equal totals the
    // second cannot run out before the first.
    for (auto a = m_list.begin(), b = other.m_list.begin(); a != m_list.end(); ++a, ++b)
        if (!EqualNoCase(a.View(), b.View()))
            return false;
    return true;
}

bool CSpiValueList::Contains(const char* word) const {
    for (auto it = m_list.begin(); it != m_list.end(); ++it)
        if (EqualNoCase(it.View(), word))
            return true;
    return false;
}

// ---- CSpiDirective

// The name follows the last member without padding.
static_assert(sizeof(CSpiDirective) == 2 * sizeof(void*) + 8);

// `nameStorage` must have room for the name and a terminating zero and must last as long as the
// directive. Construct provides it directly behind the object, in the same piece of the arena.
CSpiDirective::CSpiDirective(std::string_view name, int level, char* nameStorage)
    : m_nLevel(level), m_strName(name, nameStorage) {}

const CSpiValueList& CSpiDirective::EmptyList() {
    static const CSpiValueList empty;
    return empty;
}

// The lists were built by placement new behind the record, so their destructors are called by
// hand. Memory from the arena is left to the arena. m_pMore still points to the old record
// afterwards, and the caller must replace it.
void CSpiDirective::DestroyMore() {
    for (int i = 0; i < m_pMore->count; ++i)
        m_pMore->Lists()[i].~CSpiValueList();
    if (!m_bMoreInArena)
        ::operator delete(m_pMore);
}

// Returns the list kept under `key`, making an empty one when there is none. Adding a key moves
// all lists of this directive to a new record: with two lists present, room for three is taken and
// the old record is destroyed. A reference from an earlier call must therefore not be used once
// another key has been added.
CSpiValueList& CSpiDirective::MoreList(int key, SpiArena* arena) {
    if (m_pMore)
        if (const CSpiValueList* found = FindMore(key))
            return const_cast<CSpiValueList&>(*found);
    // One list more: the record is made anew, exactly as large, and the
    // blocks of the present lists move to it as they are.
    const int count = m_pMore ? m_pMore->count : 0;
    const std::size_t bytes = sizeof(More) + sizeof(CSpiValueList) * (count + 1);
    void* at = arena ? arena->Allocate(bytes) : ::operator new(bytes);
    auto* more = new (at) More{};
    for (int i = 0; i < count; ++i) {
        more->keys[i] = m_pMore->keys[i];
        new (more->Lists() + i) CSpiValueList();
        more->Lists()[i].m_list.TakeBlock(m_pMore->Lists()[i].m_list);
    }
    more->keys[count] = static_cast<std::uint8_t>(key);
    new (more->Lists() + count) CSpiValueList();
    more->count = static_cast<std::uint8_t>(count + 1);
    // DestroyMore reads both m_pMore and m_bMoreInArena to learn what to free and how, so it has
    // to run before the two are set for the new record.
    if (m_pMore)
        DestroyMore(); // its lists hold no blocks now
    m_pMore = more;
    m_bMoreInArena = arena != nullptr;
    if (key >= kControlKey)
        m_bControls = true;
    return more->Lists()[count];
}

// Returns 7 when values at level `n` are refused and 0 when they are allowed. Only levels below
// `n` are consulted, so a level never locks itself: with "lock" in the site controls, a check for
// the project level gives 7 and sets m_nLockLevel to the site, while a check for the site level
// looks at the installation alone. The user level also needs "allow_user_cpm" from the
// installation or site, and a "lock" overrules that permission.
int CSpiDirective::CheckLock(int n) {
    bool allowUser = false;
    if (!m_bControls)
        return n == SPI_USER ? 7 : 0;
    for (int i = 0; i < n && i < 2; ++i)
        if (Controls(i).Contains("allow_user_cpm"))
            allowUser = true;
    for (int i = 0; i < n && i < SPI_LEVELS; ++i) {
        if (Controls(i).Contains("lock")) {
            m_nLockLevel = i;
            return 7;
        }
    }
    if (n == SPI_USER && !allowUser)
        return 7;
    return 0;
}

// A result of 7 may also mean that the user level merely lacks its permission. No level holds the
// lock then, which is why m_nLockLevel is tested too. `level` is left untouched when FALSE is
// returned.
BOOL CSpiDirective::GetLockLevel(int& level) {
    if (CheckLock(SPI_USER) == 7 && m_nLockLevel != -1) {
        level = m_nLockLevel;
        return TRUE;
    }
    return FALSE;
}

// A name with a space is quoted, in single quotes unless it holds one and no double quote;
// m_bDoubleQuoted governs the values alone. Without values the line consists of the name, the case
// that LineProblem examines separately.
void CSpiDirective::Write(CString& out, SpiLevel level, BOOL control) const {
    std::string& o = out.str();
    const std::string_view name = m_strName.View();
    if (name.find(' ') != std::string_view::npos) {
        const char q = QuoteFor(name, '\'');
        o += q;
        o += name;
        o += q;
    } else {
        o += name;
    }
    (control ? Controls(level) : Values(level)).Write(out, m_bDoubleQuoted, nullptr, TRUE);
}

// ---- CSpiDirectiveList

CSpiDirectiveList::~CSpiDirectiveList() {
    // The directives were built inside arena memory, so their destructors are run but nothing is
    // deleted here. The arena must still be alive at this point.
    for (CSpiDirective* d : m_list)
        d->~CSpiDirective();
}

CSpiDirective* CSpiDirectiveList::Find(const char* name) const {
    std::size_t index;
    return FindIndexed(name, index);
}

// `index` is written only when the name is found. A null name is looked up as the empty name.
CSpiDirective* CSpiDirectiveList::FindIndexed(const char* name, std::size_t& index) const {
    std::size_t at = m_index.Find(name ? name : "",
                                  [this](std::size_t i) { return View(m_list[i]->m_strName); });
    if (at == SpiNameIndex::npos)
        return nullptr;
    index = at;
    return m_list[at];
}

// Adds a directive without looking for a namesake; use FindOrAppend where the name may exist
// already. Construct has put it at the end of the list by the time the index is told its place.
CSpiDirective* CSpiDirectiveList::Append(const char* name, int level) {
    CSpiDirective* d = Construct(name ? name : "", level);
    m_index.Add(View(d->m_strName), m_list.size() - 1,
                [this](std::size_t i) { return View(m_list[i]->m_strName); });
    return d;
}

CSpiDirective* CSpiDirectiveList::FindOrAppend(const CString& name, int level) {
    return FindOrAppend(name, level, SpiNameHash(View(name)));
}

CSpiDirective* CSpiDirectiveList::FindOrAppend(const CString& name, int level, std::uint32_t hash) {
    // One probe of the index for both the look-up and the insertion.
    const std::size_t at =
        m_index.FindOrAdd(View(name), hash, m_list.size(), [this, &name](std::size_t i) {
            return i < m_list.size() ? View(m_list[i]->m_strName) : View(name);
        });
    return at < m_list.size() ? m_list[at] : Construct(View(name), level);
}

// Works as the form above and also hands out `extra` bytes through `space`, for the value block. A
// new directive gets them in the same allocation, behind its name, and an existing one gets a
// piece of its own. `space` is null when `extra` is 0.
CSpiDirective* CSpiDirectiveList::FindOrAppend(std::string_view name, int level, std::uint32_t hash,
                                               std::size_t extra, char*& space) {
    const std::size_t at =
        m_index.FindOrAdd(name, hash, m_list.size(), [this, name](std::size_t i) {
            return i < m_list.size() ? View(m_list[i]->m_strName) : name;
        });
    if (at < m_list.size()) {
        space = extra ? static_cast<char*>(m_arena->Allocate(extra)) : nullptr;
        return m_list[at];
    }
    return Construct(name, level, extra, &space);
}

CSpiDirective* CSpiDirectiveList::Construct(std::string_view name, int level, std::size_t extra,
                                            char** space) {
    // One allocation holds the object, the name with its terminating zero, and the extra bytes.
    // For "temp_dir" the name takes 9 bytes. `head` is not rounded up, so the extra room may start
    // at any address, and code using it must not count on alignment.
    const std::size_t head = sizeof(CSpiDirective) + name.size() + 1;
    char* at = static_cast<char*>(m_arena->Allocate(head + extra));
    auto* d = new (at) CSpiDirective(name, level, at + sizeof(CSpiDirective));
    if (space)
        *space = extra ? at + head : nullptr;
    try {
        // If the list cannot grow, the directive is in no list whose destructor would reach it, so
        // it is destroyed here before the exception goes on. Its bytes stay with the arena.
        m_list.push_back(d);
    } catch (...) {
        d->~CSpiDirective();
        throw;
    }
    return d;
}

// ---- CSpiProgram and CSpiProgramList

CSpiProgram::CSpiProgram(const char* name, int level, SpiArena& arena)
    : m_directives(arena), m_strName(name), m_nLevel(level) {}

CSpiProgramList::~CSpiProgramList() {
    RemoveAll();
}

CSpiProgram* CSpiProgramList::Find(const char* name) const {
    std::size_t index;
    return FindIndexed(name, index);
}

CSpiProgram* CSpiProgramList::FindIndexed(const char* name, std::size_t& index) const {
    std::size_t at = m_index.Find(name ? name : "",
                                  [this](std::size_t i) { return View(m_list[i]->m_strName); });
    if (at == SpiNameIndex::npos)
        return nullptr;
    index = at;
    return m_list[at];
}

// No look-up is made for a namesake: ReadPrograms does that itself before calling, and AddProgram
// does not. The program is allocated on the heap, while its directives are placed in the arena
// shared by the whole list.
CSpiProgram* CSpiProgramList::Append(const char* name, int level) {
    auto* p = new CSpiProgram(name ? name : "", level, m_arena);
    m_list.push_back(p);
    m_index.Add(View(p->m_strName), m_list.size() - 1,
                [this](std::size_t i) { return View(m_list[i]->m_strName); });
    return p;
}

// `index` must be a valid place. CSpiProject's pointers to the current program and directive are
// not known here, so a caller that holds the removed program as current must reset them.
void CSpiProgramList::RemoveAt(std::size_t index) {
    CSpiProgram* p = m_list[index];
    m_list.erase(m_list.begin() + static_cast<std::ptrdiff_t>(index));
    // Places behind it moved, and a later namesake may now be the first.
    m_index.Clear();
    for (std::size_t i = 0; i < m_list.size(); ++i)
        m_index.Add(View(m_list[i]->m_strName), i,
                    [this](std::size_t j) { return View(m_list[j]->m_strName); });
    // Keeps the cursor on the same program where it can. With the cursor at 3, removing place 1
    // moves it to 2, and removing place 5 leaves it alone. Removing place 3 itself sends it to the
    // end, so the next GetNextProgramName reports the end. A cursor already past the last program
    // is brought back to the new end.
    if (m_pos == index || m_pos > m_list.size())
        m_pos = m_list.size();
    else if (m_pos > index)
        --m_pos;
    delete p;
}

// The programs must go before the arena is released, because deleting them runs the destructors of
// directives that lie in arena memory.
void CSpiProgramList::RemoveAll() {
    for (CSpiProgram* p : m_list)
        delete p;
    m_list.clear();
    m_index.Clear();
    m_pos = 0;
    m_arena.Release();
}

// ---- reading

int CSpiProgramList::ReadPrograms(CSpiProject* project, CSpiFile* file, SpiLevel level) {
    // The model of a file takes a little more than the file.
    const ULONGLONG length = file->GetLength();
    // A file of 4000 bytes announces 5000. The length is capped at 2^40 before the multiplication,
    // so that the product cannot overflow.
    m_arena.Expect(static_cast<std::size_t>(std::min<ULONGLONG>(length, 1ull << 40) * 5 / 4));
    CString name;
    BOOL isControl = FALSE;
    // Sections of one file tend to be alike in size: a new program is
    // given room for as many directives as the last new one read.
    std::size_t lastNew = 0;
    for (;;) {
        // Code 1 is the regular end of the file and -1 a failure. Programs read before a failure
        // stay in the list, so the caller has to treat the model as incomplete.
        int rc = file->ReadProgramHeader(name, isControl);
        if (rc == 1)
            break;
        if (rc == -1)
            return -1;
        // A section whose program exists, from an earlier file or further up in this one, is
        // merged into it. The program keeps the level at which it was first seen, and CSpiProject
        // counts on that when it tells the programs of the defaults from the others.
        CSpiProgram* program = Find(name);
        const bool isNew = !program;
        if (isNew) {
            program = Append(name, level);
            if (lastNew)
                program->m_directives.Reserve(lastNew);
        }
        if (program->m_directives.ReadSection(project, file, level, isControl) == -1)
            return -1;
        // A program that was there before is not measured, as its count includes directives from
        // earlier sections.
        if (isNew)
            lastNew = program->m_directives.m_list.size();
    }
    m_pos = 0;
    return 0;
}

int CSpiDirectiveList::ReadSection(CSpiProject* project, CSpiFile* file, SpiLevel level,
                                   BOOL isControl) {
    constexpr std::size_t kPlainValues = spi_detail::kPlainValues;
    // Plain lines are taken a batch at a time, so that their look-ups wait
    // for the index together.
    constexpr std::size_t kBatch = 16;
    SpiPlainLine batch[kBatch];
    // Shared by both ways of reading: a batch keeps the values of all its lines here, each line's
    // from its `first` on, and a line read singly starts at the beginning. The views must be
    // stored before the next read overwrites them.
    std::string_view values[kBatch * 4 + kPlainValues];
    // A plain line: its values go straight from the line into one block,
    // allocated with the directive when it is new.
    auto store = [&](std::string_view name, std::uint32_t hash, const std::string_view* v,
                     std::size_t count, bool doubleQuoted) {
        char* block = nullptr;
        CSpiDirective* d = FindOrAppend(name, level, hash, CSpiValues::BlockBytes(v, count), block);
        // The mark is only ever added, so one double-quoted line makes the directive's values be
        // written in double quotes at all levels.
        d->m_bDoubleQuoted |= doubleQuoted;
        d->StartValues(project, file, level, isControl, m_arena).m_list.AssignInto(block, v, count);
    };
    for (;;) {
        if (const std::size_t n =
                file->TakePlainLines(batch, kBatch, values, std::size(values), &m_index)) {
            for (std::size_t i = 0; i < n; ++i) {
                // Counted before the line is stored: if memory runs out in `store`, the message
                // made in CSpiProject::ReadFile names this line.
                ++file->m_nLineNo;
                const SpiPlainLine& l = batch[i];
                store(l.name, l.hash, values + l.first, l.count, l.doubleQuoted);
            }
            continue;
        }
        std::string_view name;
        BOOL doubleQuoted = FALSE;
        std::size_t count = 0;
        std::uint32_t hash = 0;
        // Code 5 ends the section, -1 is a failure, and 3 means that values still have to be taken
        // from the line. After any other code `values` and `count` are stored as they stand.
        int rc = file->ReadDirective(name, values, kPlainValues, count, doubleQuoted, &m_index,
                                     hash);
        if (rc == 5)
            break;
        if (rc == -1)
            return -1;
        // The values are taken before the directive is looked up; what it
        // then does (notice, marks, values) is what it would have done
        // before they were read.
        if (rc == 3 && !file->TakePlainValues(values, kPlainValues, count, doubleQuoted)) {
            // A plain line with many values goes straight into its block;
            // any other line value by value.
            const std::size_t bound = CSpiValues::kHeadBytes + file->PlainItemsBound();
            // How much the values need is known only once the line has been parsed. The upper
            // bound is taken first and the block is then cut to what was used, or to nothing when
            // the line has to be read the slow way.
            char* block = static_cast<char*>(m_arena->Allocate(bound));
            std::size_t bytes = 0;
            if (!spi_detail::OnePassReading() ||
                !file->TakePlainValuesInto(block + CSpiValues::kHeadBytes, count, bytes,
                                           doubleQuoted)) {
                m_arena->Shrink(block, bound, 0);
                if (ReadLineSlowly(project, file, level, isControl, name, hash) == -1)
                    return -1;
                continue;
            }
            const std::size_t used = CSpiValues::BlockBytes(count, bytes);
            m_arena->Shrink(block, bound, used);
            if (used >= 0x80000000u)
                throw std::bad_alloc(); // more than a value block can hold
            char* none = nullptr;
            CSpiDirective* d = FindOrAppend(name, level, hash, 0, none);
            d->m_bDoubleQuoted |= doubleQuoted != FALSE;
            CSpiValueList& list = d->StartValues(project, file, level, isControl, m_arena);
            if (count)
                list.m_list.AssignBlock(block, count, bytes);
            else
                list.RemoveAll();
            continue;
        }
        store(name, hash, values, count, doubleQuoted != FALSE);
    }
    m_pos = 0;
    return 0;
}

int CSpiDirectiveList::ReadLineSlowly(CSpiProject* project, CSpiFile* file, SpiLevel level,
                                      BOOL isControl, std::string_view name, std::uint32_t hash) {
    // The name lives in the line, which a continuation line replaces.
    const CString owned{std::string(name)};
    CSpiValues& values = file->m_scratch;
    values.clear();
    BOOL doubleQuoted = FALSE;
    int valuesRc;
    try {
        valuesRc = file->ReadLineValues(values, doubleQuoted);
    } catch (CFileException*) {
        // The values read so far are dropped, but the directive is still entered and marked as if
        // it had been started before the read. The exception is not deleted here: it is passed on
        // to CSpiProject::ReadFile, which does that and reports the line.
        values.clear();
        CSpiDirective* d = FindOrAppend(owned, level, hash);
        d->m_bDoubleQuoted |= doubleQuoted != FALSE;
        d->StartValues(project, file, level, isControl, m_arena);
        throw;
    }
    CString failure;
    // StartValues may set a notice about control settings as the last message. The text of the
    // read error is kept aside and put back afterwards, so that the caller finds the error and not
    // the notice. The values read before the error are stored all the same.
    if (valuesRc == -1)
        failure = SpiGetState().lastMsg;
    CSpiDirective* d = FindOrAppend(owned, level, hash);
    d->m_bDoubleQuoted |= doubleQuoted != FALSE;
    d->StartValues(project, file, level, isControl, m_arena).m_list.Assign(values, m_arena);
    values.clear();
    if (valuesRc == -1) {
        SpiSetLastMsg(failure);
        return -1;
    }
    return 0;
}

CSpiValueList& CSpiDirective::StartValuesSlowly(CSpiProject* project, CSpiFile* file,
                                                SpiLevel level, BOOL isControl, SpiArena* arena) {
    // First assumes that the level in force so far stays the default; the lock check below raises
    // it when this file's values are accepted. If the installation locks a directive that the site
    // file also sets, m_nDefaultLevel stays at the installation, and PruneFromModel compares with
    // those values.
    if (level <= SPI_SITE)
        m_nDefaultLevel = static_cast<std::int8_t>(m_nLevel);
    if (isControl) {
        SetHasControl(level);
        CSpiValueList& controls = MutableControls(level, arena);
        controls.RemoveAll();
        return controls;
    }
    // A refused line does not change m_nLevel, but it is still marked and its values are still
    // kept at their own level below. A project or user line that is not honoured is thus written
    // back by WriteLevel and not lost on a save.
    if (CheckLock(level) == 0) {
        m_nLevel = level;
        if (level <= SPI_SITE)
            m_nDefaultLevel = static_cast<std::int8_t>(level);
    } else if (SpiGetState().notices) {
        CString program, where;
        (void)file->GetProgramName(program); // always 0
        project->GetLevelFileName(where, level);
        CString text;
        text.Format("The directive \"%s:%s\" in \"%s\"\nis not being honoured because of the "
                    "following control settings.\n",
                    program.GetString(), m_strName.GetString(), where.GetString());
        project->LogInformation(text, this);
        SpiSetLastMsg(text);
    }
    if (level == SPI_USER)
        m_bInUser = true;
    if (level == SPI_PROJECT)
        m_bInProject = true;
    CSpiValueList& list = MutableValues(level, arena);
    list.RemoveAll();
    return list;
}

// StartValues comes before the read here, the other way round from ReadSection, so what it does to
// the directive stands even when the read fails.
int CSpiDirective::ReadValues(CSpiProject* project, CSpiFile* file, SpiLevel level, BOOL isControl,
                              SpiArena* arena) {
    BOOL doubleQuoted = FALSE;
    const int rc =
        StartValues(project, file, level, isControl, arena).ReadFrom(file, doubleQuoted, arena);
    m_bDoubleQuoted |= doubleQuoted != FALSE;
    return rc;
}

// ---- writing

void CSpiProgramList::WriteLevel(CString& out, SpiLevel level, CString* problem) const {
    // Only the project and user levels carry marks for values, so for the installation or site
    // level no value sections are written. Control sections do not depend on these marks.
    auto marked = [level](const CSpiDirective* d) {
        return level == SPI_PROJECT ? d->m_bInProject : level == SPI_USER ? d->m_bInUser : false;
    };
    // One look at each program's directives tells which sections it has and
    // about how long the text gets, so that it is not copied as it grows.
    std::vector<unsigned char> has(m_list.size());
    // Bit 1 stands for a section of values and bit 2 for a control section. The text is made in
    // two rounds, all value sections first and then all control sections, and a program without
    // the bit is skipped in that round.
    std::size_t length = out.str().size();
    for (std::size_t i = 0; i < m_list.size(); ++i) {
        unsigned char found = 0;
        for (const CSpiDirective* d : m_list[i]->m_directives.m_list) {
            if (marked(d)) {
                found |= 1;
                // A value of n bytes is written in n + 3 and takes at least
                // n + 1 in its block.
                length += d->m_strName.GetLength() + 3 + 2 * d->Values(level).m_list.ItemBytes();
            }
            found |= d->HasControl(level) ? 2 : 0;
        }
        has[i] = found;
        // The two section lines take twice the name plus 13 bytes: "Global" needs 25 and is given
        // 28. Control lines are not counted and very short values may be underrated, which is
        // harmless, as the string still grows when needed.
        length += 2 * m_list[i]->m_strName.GetLength() + 16;
    }
    std::string& o = out.str();
    o.reserve(length);
    for (std::size_t i = 0; i < m_list.size(); ++i) {
        if (!(has[i] & 1))
            continue;
        const CSpiProgram* p = m_list[i];
        o.append("START_").append(p->m_strName.str()).append("\n");
        const std::string marker = problem ? EndMarker(p->m_strName.str()) : std::string();
        // Only the first problem is kept, and the text is completed regardless. A caller that
        // passes `problem` must look at it before using `out`, as SaveThrough does before it
        // writes either file.
        if (problem && problem->IsEmpty())
            if (const char* why = ProgramProblem(p->m_strName.str()))
                problem->Format(why, p->m_strName.GetString());
        for (const CSpiDirective* d : p->m_directives.m_list) {
            if (!marked(d))
                continue;
            d->Write(out, level, FALSE);
            if (problem && problem->IsEmpty())
                if (const char* why = LineProblem(*d, d->Values(level), marker))
                    *problem = Problem(why, *p, *d);
        }
        o.append("END_").append(p->m_strName.str()).append("\n\n");
    }
    for (std::size_t i = 0; i < m_list.size(); ++i) {
        if (!(has[i] & 2))
            continue;
        const CSpiProgram* p = m_list[i];
        o.append("START_").append(p->m_strName.str()).append("_CONTROL_SETTINGS\n");
        // The marker includes the suffix, because that is the line which ends this section: "Fit"
        // gives "END_FIT_CONTROL_SETTINGS".
        const std::string marker =
            problem ? EndMarker(p->m_strName.str() + "_CONTROL_SETTINGS") : std::string();
        if (problem && problem->IsEmpty())
            if (const char* why = ProgramProblem(p->m_strName.str()))
                problem->Format(why, p->m_strName.GetString());
        for (const CSpiDirective* d : p->m_directives.m_list) {
            if (!d->HasControl(level))
                continue;
            d->Write(out, level, TRUE);
            if (problem && problem->IsEmpty())
                if (const char* why = LineProblem(*d, d->Controls(level), marker))
                    *problem = Problem(why, *p, *d);
        }
        o.append("END_").append(p->m_strName.str()).append("_CONTROL_SETTINGS\n\n");
    }
}

// ---- CSpiProject: programs


void CSpiProject::GetLastErrorMsg(CString& msg) {
    msg = SpiGetState().lastMsg;
}

int CSpiProject::SelectProgram(const char* name) {
    std::size_t index = 0;
    CSpiProgram* p = m_programs->FindIndexed(name, index);
    if (!p) {
        CString msg;
        msg.Format("SPI_NOTE: Can't find the program \"%s\"", name ? name : "");
        SpiSetLastMsg(msg);
        return 1;
    }
    // The cursor is put on the program itself, not behind it, so GetNextProgramName returns the
    // selected program once more before it moves on. When the name is not found, cursor and
    // current program stay as they were.
    m_programs->m_pos = index;
    m_pCurProgram = p;
    return 0;
}

// Makes a new program even if the name exists already. The current directive is reset, as it
// belongs to another program. Directives added next through SelectOrAddDirective start at this
// program's level.
CSpiProgram* CSpiProject::AddProgram(const char* name) {
    m_pCurProgram = m_programs->Append(name, m_nNewLevel);
    m_pCurDirective = nullptr;
    return m_pCurProgram;
}

// Both current pointers would dangle once the programs are gone. The record of the defaults is
// dropped as well, since the model no longer holds what was read from those files.
void CSpiProject::DeleteAllPrograms() {
    ForgetDefaults();
    m_programs->RemoveAll();
    m_pCurProgram = nullptr;
    m_pCurDirective = nullptr;
}

void CSpiProject::RewindPrograms() {
    m_programs->m_pos = 0;
}

int CSpiProject::GetNextProgramName(CString& name) {
    CSpiProgramList& list = *m_programs;
    // At the end the cursor returns to the start, so the call after a 2 begins a new round. `name`
    // and the current program are left as they were.
    if (list.m_pos >= list.m_list.size()) {
        list.m_pos = 0;
        return 2;
    }
    m_pCurProgram = list.m_list[list.m_pos++];
    m_pCurDirective = nullptr;
    name = m_pCurProgram->m_strName;
    return 0;
}

// ---- directives

void CSpiProject::RewindDirectives() {
    if (m_pCurProgram)
        m_pCurProgram->m_directives.m_pos = 0;
}

int CSpiProject::GetNextDirectiveName(CString& name) {
    if (!m_pCurProgram)
        return 2;
    CSpiDirectiveList& list = m_pCurProgram->m_directives;
    if (list.m_pos >= list.m_list.size()) {
        // Unlike the walk over programs, the end of this one makes the first directive current, or
        // none if the program is empty. Code that needs the last directive after the loop must
        // remember it.
        m_pCurDirective = list.m_list.empty() ? nullptr : list.m_list.front();
        list.m_pos = 0;
        return 2;
    }
    m_pCurDirective = list.m_list[list.m_pos++];
    name = m_pCurDirective->m_strName;
    return 0;
}

// Without a current program the result is the same as for an unknown name: a note and 1, with the
// current directive unchanged. On success the cursor stands on the directive found, so
// GetNextDirectiveName delivers it again.
int CSpiProject::SelectDirective(const char* name) {
    std::size_t index = 0;
    CSpiDirective* d =
        m_pCurProgram ? m_pCurProgram->m_directives.FindIndexed(name, index) : nullptr;
    if (!d) {
        CString msg;
        msg.Format("SPI_NOTE: Can't find the directive \"%s\"", name ? name : "");
        SpiSetLastMsg(msg);
        return 1;
    }
    m_pCurProgram->m_directives.m_pos = index;
    m_pCurDirective = d;
    return 0;
}

void CSpiProject::SelectOrAddDirective(const char* name) {
    if (!m_pCurProgram)
        return;
    std::size_t index = 0;
    if (CSpiDirective* d = m_pCurProgram->m_directives.FindIndexed(name, index)) {
        m_pCurProgram->m_directives.m_pos = index;
        m_pCurDirective = d;
        return;
    }
    m_pCurDirective = m_pCurProgram->m_directives.Append(name, m_pCurProgram->m_nLevel);
}

int CSpiProject::GetDirectiveLevel() const {
    return m_pCurDirective ? m_pCurDirective->m_nLevel : -1;
}

// `keywords` is emptied in every case. The result is -1 without a current directive or for a level
// out of range, 1 when that level has no controls, and 0 when the keywords were copied.
int CSpiProject::GetDirectiveControls(int level, CStringList& keywords) const {
    keywords.RemoveAll();
    if (!m_pCurDirective || level < 0 || level >= SPI_LEVELS)
        return -1;
    if (!m_pCurDirective->HasControl(level))
        return 1;
    for (const CString& keyword : m_pCurDirective->Controls(level).m_list)
        keywords.AddTail(keyword);
    return 0;
}

// ---- values

void CSpiProject::RewindValues() {
    if (m_pCurDirective)
        m_pCurDirective->Winning().Rewind();
}

// The cursor belongs to the value list, so all walks over the same list share it. For the values a
// and b successive calls return 0, 0, 2 and then 0 with a again, because reaching the end rewinds
// the list.
int CSpiProject::GetNextValue(CString& value) {
    int rc = 2;
    if (m_pCurDirective) {
        CSpiValueList& list = m_pCurDirective->Winning();
        std::string_view next;
        if (list.Next(next)) {
            // Values are short: copied in place rather than by a call.
            std::string& out = value.str();
            out.resize(next.size());
            spi_detail::CopyRun(out.data(), next.data(), next.size());
            rc = 0;
        } else {
            list.Rewind();
        }
    }
    if (m_bExpand) {
        char* result = nullptr;
        char* error = nullptr;
        // A value whose expansion fails is delivered as stored.
        if (SpiExpandEnv(value, &result, &error))
            value = result;
    }
    return rc;
}

// Returns 0 with the first value, 1 when the directive is not found and 2 when it has no values.
// The directive becomes current and its cursor stands behind the first value, so GetNextValue goes
// on with the second.
int CSpiProject::GetDirectiveValue(const char* name, CString& value) {
    if (SelectDirective(name) != 0)
        return 1;
    RewindValues();
    return GetNextValue(value);
}

void CSpiProject::SetDirective(const char* name, const char* value) {
    SelectOrAddDirective(name);
    // A refusal has shown its message already; callers go on regardless.
    (void)SetValue(value);
}

void CSpiProject::SetBoolDirective(const char* name, BOOL flag, int style) {
    SelectOrAddDirective(name);
    (void)SetBoolValue(flag, style); // as SetDirective: a refusal has shown its message
}

// Returns 0 when the directive holds exactly this one word, ignoring case, and -1 otherwise, also
// without a current directive. With style 0 and a true flag, "yes" matches, while "yes" followed
// by another value does not.
int CSpiProject::BoolValueDiffers(BOOL flag, int style) {
    if (!m_pCurDirective)
        return -1;
    CSpiValueList word;
    word.m_list.emplace_back(SpiBoolWord(flag, style));
    return std::as_const(*m_pCurDirective).Winning().Equals(word) ? 0 : -1;
}

int CSpiProject::AddValue(const char* value) {
    if (!m_pCurDirective)
        return -1;
    CSpiDirective* d = m_pCurDirective;
    // The lock is checked for the level where the value will end up: the user level for a user
    // directive, otherwise the project level, even if the directive still stands at the
    // installation or site level.
    if (d->CheckLock(d->m_nLevel == SPI_USER ? SPI_USER : SPI_PROJECT) == 7)
        return RefuseSet(value, true);
    // The first value added to a default starts an empty project list; the default values are not
    // copied. Adding c to a site directive that holds a and b leaves c alone in force. The site's
    // own list stays whole, so PruneFromModel can still compare with it.
    if (d->m_nLevel == SPI_INSTALL || d->m_nLevel == SPI_SITE) {
        d->MutableValues(SPI_PROJECT).RemoveAll();
        d->m_nLevel = SPI_PROJECT;
    }
    if (d->m_nLevel == SPI_USER)
        d->m_bInUser = true;
    else
        d->m_bInProject = true;
    d->MutableValues(d->m_nLevel).m_list.emplace_back(value ? value : "");
    return 0;
}

int CSpiProject::AddBoolValue(BOOL flag, int style) {
    return AddValue(SpiBoolWord(flag, style));
}

int CSpiProject::ClearValues() {
    if (!m_pCurDirective)
        return -1;
    CSpiDirective* d = m_pCurDirective;
    if (d->CheckLock(d->m_nLevel == SPI_USER ? SPI_USER : SPI_PROJECT) == 7)
        return RefuseClear();
    // Unlike AddValue, this empties the list in force without raising the level, so a default
    // loses its values in the model. Once the record is dropped, PruneFromModel declines and
    // PruneDefaults reads the two files again.
    if (d->m_nLevel <= SPI_SITE)
        ForgetDefaults(); // the defaults' own values change
    if (d->m_nLevel == SPI_USER)
        d->m_bInUser = true;
    else
        d->m_bInProject = true;
    d->Winning().RemoveAll();
    return 0;
}

int CSpiProject::SetValue(const char* value) {
    if (!m_pCurDirective)
        return -1;
    CSpiDirective* d = m_pCurDirective;
    CSpiValueList one;
    one.m_list.emplace_back(value ? value : "");
    // Comes before the lock check, so setting the value already in force succeeds even on a locked
    // directive and marks nothing for saving. Case is ignored: "yes" set over "YES" leaves "YES".
    if (d->Winning().Equals(one))
        return 0;
    if (d->CheckLock(d->m_nLevel == SPI_USER ? SPI_USER : SPI_PROJECT) == 7)
        return RefuseSet(value, false);
    if (d->m_nLevel <= SPI_SITE)
        ForgetDefaults(); // the defaults' own values change
    if (d->m_nLevel == SPI_USER)
        d->m_bInUser = true;
    else
        d->m_bInProject = true;
    // AddValue appends, so the list in force is emptied first to end up with a single value. For a
    // site directive the site list is emptied, and AddValue then moves the directive to the
    // project level and stores the value there.
    d->Winning().RemoveAll();
    return AddValue(value);
}

int CSpiProject::SetBoolValue(BOOL flag, int style) {
    return SetValue(SpiBoolWord(flag, style));
}
