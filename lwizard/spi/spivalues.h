// Compact storage for the engine's values: a bump arena owned by a list of
// directives, and the packed value block of one value list.
#pragma once

#include "port/cstring.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace spi_detail {

// The first `c` in [p, e), or null; reads nothing outside the range.
inline const char* FindByte(const char* p, const char* e, char c) {
#if defined(__SSE2__)
    if (e - p >= 16) {
        const __m128i needle = _mm_set1_epi8(c);
        for (; e - p >= 16; p += 16) {
            const auto block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(block, needle)))
                return p + __builtin_ctz(static_cast<unsigned>(m));
        }
        if (p == e)
            return nullptr;
        // The last 16 bytes of the range, those already looked at shifted out.
        const auto block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e - 16));
        const unsigned m =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, needle))) >>
            (16 - (e - p));
        return m ? p + __builtin_ctz(m) : nullptr;
    }
#endif
    for (; p < e; ++p)
        if (*p == c)
            return p;
    return nullptr;
}

// Copies n bytes with loads and stores that stay inside both ranges: two
// overlapping words for short runs, a library copy for long ones.
inline void CopyBytes(char* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
        std::uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        std::uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    } else {
        std::memcpy(to, from, n);
    }
}

// The same for runs of a few hundred bytes at most: 16 bytes at a time,
// the last 16 overlapping.
inline void CopyRun(char* to, const char* from, std::size_t n) {
    if (n < 16 || n > 512) {
        CopyBytes(to, from, n);
        return;
    }
    struct Sixteen {
        char b[16];
    };
    Sixteen x;
    for (std::size_t i = 0; i + 16 < n; i += 16) {
        std::memcpy(&x, from + i, 16);
        std::memcpy(to + i, &x, 16);
    }
    std::memcpy(&x, from + n - 16, 16);
    std::memcpy(to + n - 16, &x, 16);
}

} // namespace spi_detail

// Memory handed out in pieces and released all at once when the arena goes
// (or on Release). Chunks grow with use, so that a small project stays
// small; past a few megabytes they are of one large size, and those of a
// released arena are kept (up to a limit) for the next one, which then
// starts on memory that is already mapped.
class SpiArena {
public:
    SpiArena() = default;
    ~SpiArena() { Release(); }
    SpiArena(const SpiArena&) = delete;
    SpiArena& operator=(const SpiArena&) = delete;

    // `bytes` bytes aligned for any of the engine's records.
    void* Allocate(std::size_t bytes) {
        const std::size_t pad = (0 - reinterpret_cast<std::uintptr_t>(m_next)) & 7;
        if (bytes + pad > m_free)
            return Refill(bytes);
        char* at = m_next + pad;
        m_next = at + bytes;
        m_free -= bytes + pad;
        return at;
    }
    // Gives back the end of the last piece handed out, `at` of `had` bytes,
    // keeping its first `keep` bytes; a piece that is not the last stays
    // as it is.
    void Shrink(void* at, std::size_t had, std::size_t keep) {
        if (static_cast<char*>(at) + had == m_next && keep <= had) {
            m_next -= had - keep;
            m_free += had - keep;
        }
    }
    // Says that about `bytes` bytes will be asked for next (a file about to
    // be read), so that the chunk they come from fits them.
    void Expect(std::size_t bytes);
    // Frees every chunk; what was handed out is gone.
    void Release() noexcept;

    // Bytes of large chunks held by all arenas now (smaller chunks come
    // from the heap and are counted there).
    static std::size_t LargeChunkBytes();

private:
    void* Refill(std::size_t bytes);
    struct Chunk {
        char* at;
        std::size_t size;
    };
    std::vector<Chunk> m_chunks;
    char* m_next = nullptr;
    std::size_t m_free = 0;
    std::size_t m_chunkSize = 4096;
    bool m_expected = false; // m_chunkSize was set by Expect
};

// The values of one list, packed into a single block: a head and then, for
// each value, its length and its bytes. A length below 255 takes one byte; a
// longer one is the byte 255 and four bytes. The list points at the first
// value; the head lies right before it, read backwards from there, and
// comes in three forms told apart by its last two bytes:
//   short  (a block of fewer than 0xfffe bytes in an arena): cursor and
//          bytes used, two bytes each: 4 bytes (the values are counted by
//          walking them);
//   long   (a larger block in an arena): count, cursor, bytes used, four
//          bytes each, and the mark 0xffff: 14 bytes;
//   heap   (a block that may grow): capacity, count, cursor, bytes used and
//          the mark 0xfffe: 18 bytes.
// A block in an arena is exactly as large as its values. No field is
// aligned, so that a block may follow a name without padding. An empty list
// holds no block (and its cursor is 0). Growing a block in an arena moves
// the values to the heap. Reading a value hands out a CString made from its
// bytes; View gives them without a copy.
class CSpiValues {
public:
    class const_iterator {
    public:
        using value_type = CString;
        using difference_type = std::ptrdiff_t;
        const_iterator() = default;
        explicit const_iterator(const char* at) : m_at(at) {}
        CString operator*() const { return CString(ViewAt(m_at)); }
        std::string_view View() const { return ViewAt(m_at); }
        const_iterator& operator++() {
            const std::string_view v = ViewAt(m_at);
            m_at = v.data() + v.size();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& o) const { return m_at == o.m_at; }
        bool operator!=(const const_iterator& o) const { return m_at != o.m_at; }

    private:
        const char* m_at = nullptr;
    };

    CSpiValues() = default;
    CSpiValues(const CSpiValues& other) { *this = other; }
    // A block in an arena is copied, so that the new owner may outlive it.
    CSpiValues(CSpiValues&& other) noexcept;
    CSpiValues& operator=(const CSpiValues& other);
    CSpiValues& operator=(CSpiValues&& other) noexcept;
    ~CSpiValues() { Release(); }

    // The count (walks a short block's values).
    std::size_t size() const { return m_items ? Count() : 0; }
    // The bytes the values and their lengths take in the block: the same
    // for lists of the same count and lengths of values.
    std::size_t ItemBytes() const { return m_items ? Used() : 0; }
    bool empty() const { return !m_items || Used() == 0; }
    const_iterator begin() const { return const_iterator(m_items); }
    const_iterator end() const { return const_iterator(m_items ? m_items + Used() : nullptr); }
    // Value i (walks the list; iterations use Next or the iterators).
    CString operator[](std::size_t i) const { return CString(View(i)); }
    std::string_view View(std::size_t i) const;

    void push_back(std::string_view value) {
        const std::size_t need = LengthBytes(value.size()) + value.size();
        if (!m_items || Capacity() - Used() < need)
            Grow(need);
        // A block that takes values is on the heap: its head is the long one.
        const std::uint32_t used = Load32(m_items - 6);
        char* at = PutLength(m_items + used, value.size());
        std::memcpy(at, value.data(), value.size());
        Store32(m_items - 6, used + static_cast<std::uint32_t>(need));
        Store32(m_items - 14, Load32(m_items - 14) + 1);
    }
    void push_back(const CString& value) { push_back(std::string_view(value.str())); }
    void emplace_back(const char* value) { push_back(std::string_view(value ? value : "")); }
    void pop_back();
    // Takes the block of `other` as it is, in an arena or not (for an owner
    // that the arena outlives as it outlives `other`).
    void TakeBlock(CSpiValues& other) noexcept {
        if (this == &other)
            return;
        Release();
        m_items = other.m_items;
        other.m_items = nullptr;
    }
    void clear() {
        if (m_items)
            SetHead(0, 0, 0);
    }
    // Replaces the values with those of `other`; a block that is too small
    // is replaced by one of the exact size from `arena` (the heap without).
    // The cursor goes back to 0.
    void Assign(const CSpiValues& other, SpiArena* arena);
    // The bytes a block of these values takes (0 for none).
    static std::size_t BlockBytes(const std::string_view* values, std::size_t count) {
        if (!count)
            return 0;
        const std::size_t items = ItemBytes(values, count);
        return HeadBytes(items) + items;
    }
    // Replaces the values with these, written into `block`: BlockBytes of
    // them from the owner's arena (unused for none).
    void AssignInto(char* block, const std::string_view* values, std::size_t count) {
        Release();
        if (!count)
            return;
        const std::size_t items = ItemBytes(values, count);
        m_items = block + HeadBytes(items);
        char* at = m_items;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t n = values[i].size();
            at = PutLength(at, n);
            spi_detail::CopyRun(at, values[i].data(), n);
            at += n;
        }
        WriteArenaHead(count, items);
    }

    // Room a reader leaves before the values it writes into a block of its
    // own (AssignBlock): enough for any head of a block in an arena.
    static constexpr std::size_t kHeadBytes = 16;
    // The bytes of a block of `count` values whose lengths and bytes take
    // `items` bytes, written kHeadBytes into it.
    static std::size_t BlockBytes(std::size_t count, std::size_t items) {
        return count ? kHeadBytes + items : 0;
    }
    // The bytes the length of a value of `n` bytes takes in a block.
    static constexpr std::size_t LengthBytes(std::size_t n) { return n < 255 ? 1 : 5; }
    // Writes the length `n` at `at`; returns where the value's bytes go.
    static char* PutLength(char* at, std::size_t n) {
        if (n < 255) {
            *at = static_cast<char>(n);
            return at + 1;
        }
        const auto n32 = static_cast<std::uint32_t>(n);
        *at = static_cast<char>(255);
        std::memcpy(at + 1, &n32, 4);
        return at + 5;
    }
    // Replaces the values with the `count` (at least one) written after
    // kHeadBytes of `block`, from the owner's arena: each a length as
    // PutLength writes it and the bytes, `items` bytes in all.
    void AssignBlock(char* block, std::size_t count, std::size_t items) {
        Release();
        m_items = block + kHeadBytes;
        WriteArenaHead(count, items);
    }

    // An iteration kept for the owner: the cursor is the place of the value
    // it is at, so that each step costs the same however long the list is.
    // Next gives that value and moves the cursor past it; FALSE at the end,
    // where the cursor stays. A list without a block is always at its end.
    bool Next(std::string_view& value) {
        if (!m_items)
            return false;
        const std::uint32_t mark = Load16(m_items - 2);
        const bool isShort = mark < kHeapMark;
        const std::uint32_t used = isShort ? mark : Load32(m_items - 6);
        const std::uint32_t cursor = isShort ? Load16(m_items - 4) : Load32(m_items - 10);
        if (cursor >= used)
            return false;
        value = ViewAt(m_items + cursor);
        const auto next = static_cast<std::uint32_t>(value.data() + value.size() - m_items);
        if (isShort)
            Store16(m_items - 4, next);
        else
            Store32(m_items - 10, next);
        return true;
    }
    void Rewind() {
        if (m_items)
            SetCursor(0);
    }

private:
    // The last two bytes of a head that is not the short one.
    static constexpr std::uint32_t kLongMark = 0xffff;
    static constexpr std::uint32_t kHeapMark = 0xfffe;
    static constexpr std::size_t kShortHead = 4, kLongHead = 14, kHeapHead = 18;
    // Blocks hold less than this.
    static constexpr std::size_t kMaxBytes = 0x80000000u;

    static std::uint32_t Load16(const char* at) {
        std::uint16_t x;
        std::memcpy(&x, at, 2);
        return x;
    }
    static std::uint32_t Load32(const char* at) {
        std::uint32_t x;
        std::memcpy(&x, at, 4);
        return x;
    }
    static void Store16(char* at, std::uint32_t x) {
        const auto v = static_cast<std::uint16_t>(x);
        std::memcpy(at, &v, 2);
    }
    static void Store32(char* at, std::uint32_t x) { std::memcpy(at, &x, 4); }

    static std::size_t ItemBytes(const std::string_view* values, std::size_t count) {
        std::size_t items = 0;
        for (std::size_t i = 0; i < count; ++i)
            items += LengthBytes(values[i].size()) + values[i].size();
        return items;
    }
    // The head of an arena block of `items` bytes of values.
    static std::size_t HeadBytes(std::size_t items) {
        return items < kHeapMark ? kShortHead : kLongHead;
    }
    // Writes the head of an arena block whose values are in place.
    void WriteArenaHead(std::size_t count, std::size_t items) {
        const auto n = static_cast<std::uint32_t>(count);
        const auto used = static_cast<std::uint32_t>(items);
        if (items < kHeapMark) {
            Store16(m_items - 4, 0);
            Store16(m_items - 2, used);
        } else {
            Store32(m_items - 14, n);
            Store32(m_items - 10, 0);
            Store32(m_items - 6, used);
            Store16(m_items - 2, kLongMark);
        }
    }
    bool IsShort() const { return Load16(m_items - 2) < kHeapMark; }
    bool InArena() const { return Load16(m_items - 2) != kHeapMark; }
    std::uint32_t Count() const { return IsShort() ? CountShort() : Load32(m_items - 14); }
    std::uint32_t CountShort() const;
    std::uint32_t Used() const {
        const std::uint32_t mark = Load16(m_items - 2);
        return mark < kHeapMark ? mark : Load32(m_items - 6);
    }
    std::uint32_t Cursor() const {
        return IsShort() ? Load16(m_items - 4) : Load32(m_items - 10);
    }
    void SetCursor(std::uint32_t cursor) {
        if (IsShort())
            Store16(m_items - 4, cursor);
        else
            Store32(m_items - 10, cursor);
    }
    // Values only shrink in place (a short head keeps fitting).
    void SetHead(std::uint32_t count, std::uint32_t used, std::uint32_t cursor) {
        if (IsShort()) {
            Store16(m_items - 4, cursor);
            Store16(m_items - 2, used);
        } else {
            Store32(m_items - 14, count);
            Store32(m_items - 10, cursor);
            Store32(m_items - 6, used);
        }
    }
    static std::string_view ViewAt(const char* at) {
        const auto first = static_cast<unsigned char>(*at);
        if (first < 255)
            return std::string_view(at + 1, first);
        std::uint32_t n;
        std::memcpy(&n, at + 1, 4);
        return std::string_view(at + 5, n);
    }
    // Bytes of values the block has room for (a block in an arena is full).
    std::size_t Capacity() const {
        if (!m_items)
            return 0;
        return InArena() ? Used() : Load32(m_items - 18);
    }
    std::size_t UsedBytes() const { return m_items ? Used() : 0; }
    // Makes room on the heap for `capacity` bytes of values, keeping the
    // present ones.
    void Reserve(std::size_t capacity);
    void Release() {
        if (m_items && !InArena())
            std::free(m_items - kHeapHead);
        m_items = nullptr;
    }
    // Room for `need` more bytes on the heap, doubling the block.
    void Grow(std::size_t need);

    char* m_items = nullptr; // the first value; the head lies before it
};
