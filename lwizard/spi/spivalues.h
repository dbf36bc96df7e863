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
};

// The values of one list, packed into a single block: a head (count, bytes
// used, capacity, the owner's cursor) and then, for each value, its length
// and its bytes. A length below 255 takes one byte; a longer one is the byte
// 255 and four bytes. An empty list holds no block (and its cursor is 0). A block may live in an arena
// (its owner's); growing such a block moves the values to the heap. Reading a value hands out a
// CString made from its bytes; View gives them without a copy.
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

    std::size_t size() const { return m_block ? Head()->count : 0; }
    // At most the bytes of the values themselves (what their lengths take
    // beyond a byte each is counted in).
    std::size_t TextBytes() const { return m_block ? Head()->used - Head()->count : 0; }
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return const_iterator(m_block ? Items() : nullptr); }
    const_iterator end() const {
        return const_iterator(m_block ? Items() + Head()->used : nullptr);
    }
    // Value i (walks the list; iterations use Next or the iterators).
    CString operator[](std::size_t i) const { return CString(View(i)); }
    std::string_view View(std::size_t i) const;

    void push_back(std::string_view value) {
        const std::size_t need = LengthBytes(value.size()) + value.size();
        if (!m_block || Capacity() - Head()->used < need)
            Grow(need);
        BlockHead* head = Head();
        char* at = PutLength(Items() + head->used, value.size());
        std::memcpy(at, value.data(), value.size());
        head->used += static_cast<std::uint32_t>(need);
        ++head->count;
    }
    void push_back(const CString& value) { push_back(std::string_view(value.str())); }
    void emplace_back(const char* value) { push_back(std::string_view(value ? value : "")); }
    void pop_back();
    void clear() {
        if (m_block)
            Head()->count = Head()->used = Head()->cursor = 0;
    }
    // Replaces the values with those of `other`; a block that is too small
    // is replaced by one of the exact size from `arena` (the heap without).
    // The cursor goes back to 0.
    void Assign(const CSpiValues& other, SpiArena* arena);
    // The bytes a block of these values takes (0 for none).
    static std::size_t BlockBytes(const std::string_view* values, std::size_t count) {
        if (!count)
            return 0;
        std::size_t bytes = sizeof(BlockHead);
        for (std::size_t i = 0; i < count; ++i)
            bytes += LengthBytes(values[i].size()) + values[i].size();
        return bytes;
    }
    // Replaces the values with these, written into `block`: BlockBytes of
    // them from the owner's arena (unused for none).
    void AssignInto(char* block, const std::string_view* values, std::size_t count) {
        Release();
        if (!count)
            return;
        char* at = block + sizeof(BlockHead);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t n = values[i].size();
            at = PutLength(at, n);
            spi_detail::CopyBytes(at, values[i].data(), n);
            at += n;
        }
        const auto used = static_cast<std::uint32_t>(at - block - sizeof(BlockHead));
        m_block = block;
        *Head() = BlockHead{static_cast<std::uint32_t>(count), used, used | kInArena, 0};
    }

    // A block's head comes before its values.
    static constexpr std::size_t kHeadBytes = 16;
    // The bytes of a block of `count` values whose lengths and bytes take
    // `items` bytes.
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
        m_block = block;
        const auto used = static_cast<std::uint32_t>(items);
        *Head() = BlockHead{static_cast<std::uint32_t>(count), used, used | kInArena, 0};
    }

    // An iteration kept for the owner: the cursor is the place of the value
    // it is at, so that each step costs the same however long the list is.
    // Next gives that value and moves the cursor past it; FALSE at the end,
    // where the cursor stays. A list without a block is always at its end.
    bool Next(std::string_view& value) {
        if (!m_block || Head()->cursor >= Head()->used)
            return false;
        value = ViewAt(Items() + Head()->cursor);
        Head()->cursor = static_cast<std::uint32_t>(value.data() + value.size() - Items());
        return true;
    }
    void Rewind() {
        if (m_block)
            Head()->cursor = 0;
    }

private:
    struct BlockHead {
        std::uint32_t count, used;
        std::uint32_t capacity; // bytes after the head; kInArena set for an arena block
        std::uint32_t cursor;   // offset of the owner's next value in the items
    };
    static_assert(sizeof(BlockHead) == kHeadBytes);
    static constexpr std::uint32_t kInArena = 0x80000000u;
    bool InArena() const { return Head()->capacity & kInArena; }
    static std::string_view ViewAt(const char* at) {
        const auto first = static_cast<unsigned char>(*at);
        if (first < 255)
            return std::string_view(at + 1, first);
        std::uint32_t n;
        std::memcpy(&n, at + 1, 4);
        return std::string_view(at + 5, n);
    }
    BlockHead* Head() const { return reinterpret_cast<BlockHead*>(m_block); }
    char* Items() const { return m_block + sizeof(BlockHead); }
    std::size_t Capacity() const { return m_block ? Head()->capacity & ~kInArena : 0; }
    std::size_t Used() const { return m_block ? Head()->used : 0; }
    // Makes room for `capacity` bytes of values, keeping the present ones.
    void Reserve(std::size_t capacity, SpiArena* arena);
    void Release() {
        if (m_block && !InArena())
            std::free(m_block);
        m_block = nullptr;
    }
    // Room for `need` more bytes on the heap, doubling the block.
    void Grow(std::size_t need);

    char* m_block = nullptr;
};
