// The project-file engine's model, behind CSpiProject: the name index, the
// values of a directive, directives, programs and their lists. Private to
// the engine and its tests; hosts see CSpiProject alone.
#pragma once

#include "lwizard/spi/spiexpand.h"
#include "lwizard/spi/spifile.h"
#include "lwizard/spi/spimsg.h"
#include "lwizard/spi/spiproject.h"
#include "lwizard/spi/spisetup.h"
#include "lwizard/spi/spivalues.h"
#include "port/afx.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace spi_detail {
// Eight bytes at a time: ASCII upper-case letters get their lower-case
// form, every other byte stays.
inline std::uint64_t LowerWord(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    const std::uint64_t low7 = w & (0x7f * kOnes);
    const std::uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;   // high bit: byte >= 'A'
    const std::uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * kOnes; // high bit: byte > 'Z'
    const std::uint64_t upper = atLeastA & ~aboveZ & ~w & (0x80 * kOnes);
    return w | (upper >> 2);
}
inline std::uint64_t LoadWord(const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
}
// The bytes [at, at + n) with n < 8, zero-filled to a word, read with
// fixed-size loads only (a variable-length copy would be a call and stall
// the load of the word it fills).
inline std::uint64_t LoadShort(const char* at, std::size_t n) {
    std::uint64_t w = 0;
    std::size_t k = 0;
    if (n & 4) {
        std::uint32_t x;
        std::memcpy(&x, at, 4);
        w = x;
        k = 4;
    }
    if (n & 2) {
        std::uint16_t x;
        std::memcpy(&x, at + k, 2);
        w |= static_cast<std::uint64_t>(x) << (8 * k);
        k += 2;
    }
    if (n & 1)
        w |= static_cast<std::uint64_t>(static_cast<unsigned char>(at[k])) << (8 * k);
    return w;
}
// The last `n` (< 8) bytes of s, zero-filled to a word as LoadShort gives
// them. A string of eight bytes or more is read with one word load that
// overlaps bytes already seen, which are shifted out.
inline std::uint64_t LoadTail(std::string_view s, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        if (s.size() >= 8)
            return LoadWord(s.data() + s.size() - 8) >> (8 * (8 - n));
    }
    return LoadShort(s.data() + s.size() - n, n);
}
} // namespace spi_detail

// Case-insensitive (ASCII) hash and equality of names.
inline std::uint32_t SpiNameHash(std::string_view s) {
    using namespace spi_detail;
    // Word-wise multiply-and-shift over the bytes with bit 5 set in each:
    // an upper-case letter hashes as its lower-case form, and so do a few
    // other pairs of bytes, which only makes them collide (names are
    // compared in full).
    constexpr std::uint64_t kMul = 0x9e3779b97f4a7c15ull;
    constexpr std::uint64_t kCase = 0x2020202020202020ull;
    std::uint64_t h = s.size() * kMul;
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        h = (h ^ (LoadWord(s.data() + i) | kCase)) * kMul;
        h ^= h >> 29;
    }
    if (i < s.size()) {
        h = (h ^ (LoadTail(s, s.size() - i) | kCase)) * kMul;
        h ^= h >> 29;
    }
    h *= kMul;
    return static_cast<std::uint32_t>(h >> 32);
}

inline bool SpiNameEqual(std::string_view a, std::string_view b) {
    using namespace spi_detail;
    if (a.size() != b.size())
        return false;
    const std::size_t n = a.size();
    // Namesakes are mostly written alike: the bytes first.
    std::uint64_t differ = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        differ |= LoadWord(a.data() + i) ^ LoadWord(b.data() + i);
    if (i < n)
        differ |= LoadTail(a, n - i) ^ LoadTail(b, n - i);
    if (!differ)
        return true;
    i = 0;
    for (; i + 8 <= n; i += 8)
        if (LowerWord(LoadWord(a.data() + i)) != LowerWord(LoadWord(b.data() + i)))
            return false;
    if (i < n)
        return LowerWord(LoadTail(a, n - i)) == LowerWord(LoadTail(b, n - i));
    return true;
}

// The index of a list of named elements: finds the first of namesakes
// (ignoring case) without walking the list. An open-addressing table of
// places in the owner's list; `nameAt(i)` gives the name of element i.
class SpiNameIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    template <class NameAt> std::size_t Find(std::string_view name, NameAt nameAt) const {
        if (m_slots.empty())
            return npos;
        const std::uint32_t h = SpiNameHash(name);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = h & mask; m_slots[i].place; i = (i + 1) & mask)
            if (m_slots[i].hash == h && SpiNameEqual(nameAt(m_slots[i].place - 1), name))
                return m_slots[i].place - 1;
        return npos;
    }
    // The place of the first namesake of `name`; without one, `place` is
    // indexed under `name` and returned (the caller puts the element there).
    template <class NameAt>
    std::size_t FindOrAdd(std::string_view name, std::size_t place, NameAt nameAt) {
        return FindOrAdd(name, SpiNameHash(name), place, nameAt);
    }
    // The same with the name's SpiNameHash given.
    template <class NameAt>
    std::size_t FindOrAdd(std::string_view name, std::uint32_t h, std::size_t place,
                          NameAt nameAt) {
        if ((m_used + 1) * 4 > m_slots.size() * 3)
            Grow();
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = h & mask;
        for (; m_slots[i].place; i = (i + 1) & mask)
            if (m_slots[i].hash == h && SpiNameEqual(nameAt(m_slots[i].place - 1), name))
                return m_slots[i].place - 1;
        m_slots[i] = {h, static_cast<std::uint32_t>(place + 1)};
        ++m_used;
        return place;
    }
    // Indexes element `place` under `name` unless a namesake is indexed.
    template <class NameAt> void Add(std::string_view name, std::size_t place, NameAt nameAt) {
        (void)FindOrAdd(name, place, nameAt); // an earlier namesake stays first
    }
    // Starts fetching the slot a name of hash `h` is looked up in.
    void Prefetch(std::uint32_t h) const {
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[h & (m_slots.size() - 1)]);
    }
    // Makes room for `count` names in all, so that indexing them does not
    // rebuild the table on the way.
    void Reserve(std::size_t count) {
        std::size_t size = m_slots.empty() ? 8 : m_slots.size();
        while (count * 4 > size * 3)
            size *= 2;
        if (size > m_slots.size())
            Rebuild(size);
    }
    void Clear() {
        m_slots.clear();
        m_used = 0;
    }

private:
    struct Slot {
        std::uint32_t hash;
        std::uint32_t place; // place + 1; 0 for an empty slot
    };
    void Grow() { Rebuild(m_slots.empty() ? 8 : m_slots.size() * 2); }
    void Rebuild(std::size_t size); // `size` a power of two
    std::vector<Slot> m_slots;      // a power of two in size
    std::size_t m_used = 0;
};

// An ordered list of values with a cursor.
class CSpiValueList {
public:
    CSpiValues m_list;

    // The cursor: Next gives the value it is at and moves on (FALSE at the
    // end); Rewind puts it on the first value.
    bool Next(std::string_view& value) { return m_list.Next(value); }
    void Rewind() { m_list.Rewind(); }

    // Reads the values of the current directive line (appending them); the
    // cursor ends on the first value. A new block comes from `arena` when
    // given. 0, or -1 on a read error.
    int ReadFrom(CSpiFile* file, BOOL& doubleQuoted, SpiArena* arena = nullptr);
    // Writes the values as " 'v'" (" \"v\"" with doubleQuotes) and, with
    // `newline`, the line end; appends what it wrote to `echo` when given. A value that
    // holds the chosen quote character is written in the other one, so that
    // it reads back as one value.
    void Write(CString& out, BOOL doubleQuotes, CString* echo, BOOL newline) const;

    int GetCount() const { return static_cast<int>(m_list.size()); }
    BOOL IsEmpty() const { return m_list.empty(); }
    // Same count and the same values at each position, ignoring case.
    bool Equals(const CSpiValueList& other) const;
    // Whether some value equals `word`, ignoring case.
    bool Contains(const char* word) const;
    void RemoveAll() { m_list.clear(); }
};

// A directive's name: NUL-terminated bytes stored right behind it, as the
// last member of a directive that is never moved, so that the record
// holds no more than the size.
class SpiName {
public:
    // Copies `s` to `storage`: s.size() + 1 bytes right behind the name,
    // which live as long as it.
    SpiName(std::string_view s, char* storage) : m_size(static_cast<std::uint32_t>(s.size())) {
        spi_detail::CopyRun(storage, s.data(), s.size());
        storage[s.size()] = '\0';
    }
    SpiName(const SpiName&) = delete;
    SpiName& operator=(const SpiName&) = delete;

    std::string_view View() const { return {GetString(), m_size}; }
    const char* GetString() const { return reinterpret_cast<const char*>(this + 1); }
    std::string str() const { return std::string(View()); }
    int GetLength() const { return static_cast<int>(m_size); }
    BOOL IsEmpty() const { return m_size == 0; }
    operator CString() const { return CString(View()); }

private:
    std::uint32_t m_size;
};

// A directive lives in its list's arena with its name behind it: made only
// by CSpiDirectiveList. Nearly every directive has values at one level: the
// list of the first level that gives values is held in the record, the
// lists of other levels and of control settings in a record of their own,
// made when one is first needed.
class CSpiDirective {
public:
    // `nameStorage`: name.size() + 1 bytes right behind the directive.
    CSpiDirective(std::string_view name, int level, char* nameStorage);
    ~CSpiDirective() {
        if (m_pMore)
            DestroyMore();
    }
    CSpiDirective(const CSpiDirective&) = delete;
    CSpiDirective& operator=(const CSpiDirective&) = delete;

    // 0 when a value at level n may take effect, 7 when it may not.
    int CheckLock(int n);
    // TRUE with the lock level when CheckLock(3) is 7 and a lock level is
    // known; FALSE otherwise.
    BOOL GetLockLevel(int& level);
    // Reads the rest of the current directive line at `level` (values, or
    // control keywords for `isControl`), their storage taken from `arena`
    // when given (it must outlive the directive). 0, or -1 on a read error.
    int ReadValues(CSpiProject* project, CSpiFile* file, SpiLevel level, BOOL isControl,
                   SpiArena* arena = nullptr);
    // What ReadValues does before the values are read: the notice about a
    // value that is not honoured, the level marks; returns the emptied list
    // the values go to. Lists it makes come from `arena` when given.
    CSpiValueList& StartValues(CSpiProject* project, CSpiFile* file, SpiLevel level, BOOL isControl,
                               SpiArena* arena = nullptr) {
        if (isControl || m_bControls || level == SPI_USER)
            return StartValuesSlowly(project, file, level, isControl, arena);
        // No control setting speaks of it: the values are honoured.
        m_nLevel = level;
        if (level <= SPI_SITE)
            m_nDefaultLevel = level;
        if (level == SPI_PROJECT)
            m_bInProject = true;
        CSpiValueList& list = MutableValues(level, arena);
        list.RemoveAll();
        return list;
    }
    CSpiValueList& StartValuesSlowly(CSpiProject* project, CSpiFile* file, SpiLevel level,
                                     BOOL isControl, SpiArena* arena);
    // Appends the directive's line for `level` (its values, or its control
    // keywords for `control`).
    void Write(CString& out, SpiLevel level, BOOL control) const;

    // The values as a level gives them (an empty list when it gives none).
    const CSpiValueList& Values(int level) const {
        if (level == m_nOwnLevel)
            return m_own;
        const CSpiValueList* list = m_pMore ? FindMore(level) : nullptr;
        return list ? *list : EmptyList();
    }
    // The same, made on first use for changing it (from `arena` when
    // given, which must outlive the directive). Making a list may move the
    // other lists made this way: a list is used before the next is made.
    CSpiValueList& MutableValues(int level, SpiArena* arena = nullptr) {
        if (level == m_nOwnLevel)
            return m_own;
        if (m_nOwnLevel < 0) {
            m_nOwnLevel = level;
            return m_own;
        }
        return MoreList(level, arena);
    }
    // The values of the winning level.
    CSpiValueList& Winning() { return MutableValues(m_nLevel); }
    const CSpiValueList& Winning() const { return Values(m_nLevel); }

    static const CSpiValueList& EmptyList();

    // The control keywords of a level (empty when it gave none).
    const CSpiValueList& Controls(int level) const {
        const CSpiValueList* list = m_pMore ? FindMore(kControlKey + level) : nullptr;
        return list ? *list : EmptyList();
    }
    // The same, made on first use for changing it, as MutableValues.
    CSpiValueList& MutableControls(int level, SpiArena* arena = nullptr) {
        return MoreList(kControlKey + level, arena);
    }
    // Whether a control section of the level names it.
    bool HasControl(int level) const { return (m_nHasControl >> level) & 1u; }
    void SetHasControl(int level) { m_nHasControl |= 1u << level; }

private:
    // The lists beyond the one held in the record: `count` lists behind
    // the head, list i for the key keys[i] (a level, or kControlKey plus a
    // level for control keywords).
    struct More {
        std::uint8_t count;
        std::uint8_t keys[2 * SPI_LEVELS - 1];
        CSpiValueList* Lists() { return reinterpret_cast<CSpiValueList*>(this + 1); }
        const CSpiValueList* Lists() const {
            return reinterpret_cast<const CSpiValueList*>(this + 1);
        }
    };
    static constexpr int kControlKey = SPI_LEVELS;
    const CSpiValueList* FindMore(int key) const {
        for (int i = 0; i < m_pMore->count; ++i)
            if (m_pMore->keys[i] == key)
                return m_pMore->Lists() + i;
        return nullptr;
    }
    CSpiValueList& MoreList(int key, SpiArena* arena);
    void DestroyMore();

    CSpiValueList m_own; // the values of level m_nOwnLevel
    More* m_pMore = nullptr;

public:
    std::int8_t m_nLevel; // the winning level

private:
    std::int8_t m_nOwnLevel = -1; // the level of m_own, or -1 before values

public:
    int m_nLockLevel : 3 = -1; // the lock level found by the last check, or -1
    // The winning level once the installation and site files were read, or
    // -1 when they do not name the directive.
    int m_nDefaultLevel : 3 = -1;
    bool m_bInProject : 1 = false;    // written to the project file
    bool m_bInUser : 1 = false;       // written to the user file
    bool m_bDoubleQuoted : 1 = false; // its values are written in double quotes

private:
    unsigned m_nHasControl : 4 = 0;  // a bit per level: HasControl
    bool m_bMoreInArena : 1 = false; // m_pMore lies in an arena
    bool m_bControls : 1 = false;    // control lists were made (they may be empty)

public:
    // The last member: the name's bytes follow the record.
    SpiName m_strName;
};

// An ordered list of owned directives with a cursor and a name index that
// finds the first namesake.
class CSpiDirectiveList {
public:
    // Directives and their values are allocated from `arena`, which must
    // outlive the list.
    explicit CSpiDirectiveList(SpiArena& arena) : m_arena(&arena) {}
    ~CSpiDirectiveList();
    CSpiDirectiveList(const CSpiDirectiveList&) = delete;
    CSpiDirectiveList& operator=(const CSpiDirectiveList&) = delete;

    // Index of the cursor's directive; equal to the count for "none".
    std::size_t m_pos = 0;
    std::vector<CSpiDirective*> m_list;

    CSpiDirective* Find(const char* name) const;
    CSpiDirective* FindIndexed(const char* name, std::size_t& index) const;
    CSpiDirective* Append(const char* name, int level);
    // The first namesake of `name`, or a new directive appended at `level`.
    CSpiDirective* FindOrAppend(const CString& name, int level);
    CSpiDirective* FindOrAppend(const CString& name, int level, std::uint32_t hash);
    // The same for a name of SpiNameHash `hash`, with `extra` bytes from the
    // arena in `space` (behind the name of a new directive).
    CSpiDirective* FindOrAppend(std::string_view name, int level, std::uint32_t hash,
                                std::size_t extra, char*& space);
    int GetCount() const { return static_cast<int>(m_list.size()); }
    // Makes room in the name index for `count` directives in all.
    void Reserve(std::size_t count) { m_index.Reserve(count); }

    // Reads one section at `level`; the cursor ends on the first directive.
    int ReadSection(CSpiProject* project, CSpiFile* file, SpiLevel level, BOOL isControl);

private:
    // A new directive at the end, with `extra` bytes behind its name.
    CSpiDirective* Construct(std::string_view name, int level, std::size_t extra = 0,
                             char** space = nullptr);
    // The rest of ReadSection for a line the plain reading did not take.
    int ReadLineSlowly(CSpiProject* project, CSpiFile* file, SpiLevel level, BOOL isControl,
                       std::string_view name, std::uint32_t hash);

    SpiNameIndex m_index;
    // The project's arena: directives, their names and the value blocks
    // of directives read from files.
    SpiArena* m_arena;
};

class CSpiProgram {
public:
    // Its directives are allocated from `arena`.
    CSpiProgram(const char* name, int level, SpiArena& arena);

    CSpiDirectiveList m_directives;
    CString m_strName;
    int m_nLevel; // level of the file it was first read from; 2 when added
};

class CSpiProgramList {
public:
    ~CSpiProgramList();

    std::size_t m_pos = 0;
    std::vector<CSpiProgram*> m_list;

    CSpiProgram* Find(const char* name) const;
    CSpiProgram* FindIndexed(const char* name, std::size_t& index) const;
    CSpiProgram* Append(const char* name, int level);
    // Removes and destroys the program at `index`; the order of the rest
    // is kept.
    void RemoveAt(std::size_t index);
    void RemoveAll();
    int GetCount() const { return static_cast<int>(m_list.size()); }

    // Reads a whole file at `level`. 0, or -1 on a read error (what was
    // read stays in the model).
    int ReadPrograms(CSpiProject* project, CSpiFile* file, SpiLevel level);
    // Appends the sections of one level: the programs' directives marked
    // for it, then their control settings. With `problem`, the first line
    // that would not read back as written (a line break, a value holding
    // both quote characters, a line that spells its section's end) is
    // described there; it stays empty when every line reads back.
    void WriteLevel(CString& out, SpiLevel level, CString* problem = nullptr) const;

private:
    // Everything the programs' directives hold; released by RemoveAll once
    // the programs are gone.
    SpiArena m_arena;
    SpiNameIndex m_index;
};

// The boolean word of `style` for `flag` (YES/NO, ON/OFF, TRUE/FALSE, "''").
const char* SpiBoolWord(BOOL flag, int style);
