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

// Memory handed out in pieces and released all at once when the arena goes.
class SpiArena {
public:
    // `bytes` bytes aligned for any of the engine's records.
    void* Allocate(std::size_t bytes);

private:
    std::vector<std::unique_ptr<char[]>> m_chunks;
    char* m_next = nullptr;
    std::size_t m_free = 0;
    std::size_t m_chunkSize = 4096;
};

// The values of one list, packed into a single block: a head (count, bytes
// used, capacity) and then, for each value, its length and its bytes. An
// empty list holds no block. A block may live in an arena (its owner's);
// growing such a block moves the values to the heap. Reading a value hands
// out a CString made from its bytes; View gives them without a copy.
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
            m_at += kLen + ViewAt(m_at).size();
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
    bool empty() const { return size() == 0; }
    const_iterator begin() const { return const_iterator(m_block ? Items() : nullptr); }
    const_iterator end() const {
        return const_iterator(m_block ? Items() + Head()->used : nullptr);
    }
    // Value i (walks the list: lists are short).
    CString operator[](std::size_t i) const { return CString(View(i)); }
    std::string_view View(std::size_t i) const;

    void push_back(std::string_view value) {
        const std::size_t need = kLen + value.size();
        if (!m_block || Head()->capacity - Head()->used < need)
            Grow(need);
        BlockHead* head = Head();
        char* at = Items() + head->used;
        const auto n = static_cast<std::uint32_t>(value.size());
        std::memcpy(at, &n, kLen);
        std::memcpy(at + kLen, value.data(), n);
        head->used += static_cast<std::uint32_t>(need);
        ++head->count;
    }
    void push_back(const CString& value) { push_back(std::string_view(value.str())); }
    void emplace_back(const char* value) { push_back(std::string_view(value ? value : "")); }
    void pop_back();
    void clear() {
        if (m_block)
            Head()->count = Head()->used = 0;
    }
    // Replaces the values with those of `other`; a block that is too small
    // is replaced by one of the exact size from `arena` (the heap without).
    void Assign(const CSpiValues& other, SpiArena* arena);

private:
    struct BlockHead {
        std::uint32_t count, used, capacity; // capacity: bytes after the head
        std::uint32_t inArena;
    };
    static constexpr std::size_t kLen = sizeof(std::uint32_t);
    static std::string_view ViewAt(const char* at) {
        std::uint32_t n;
        std::memcpy(&n, at, kLen);
        return std::string_view(at + kLen, n);
    }
    BlockHead* Head() const { return reinterpret_cast<BlockHead*>(m_block); }
    char* Items() const { return m_block + sizeof(BlockHead); }
    std::size_t Capacity() const { return m_block ? Head()->capacity : 0; }
    std::size_t Used() const { return m_block ? Head()->used : 0; }
    // Makes room for `capacity` bytes of values, keeping the present ones.
    void Reserve(std::size_t capacity, SpiArena* arena);
    void Release() {
        if (m_block && !Head()->inArena)
            std::free(m_block);
        m_block = nullptr;
    }
    // Room for `need` more bytes on the heap, doubling the block.
    void Grow(std::size_t need);

    char* m_block = nullptr;
};
