#include "lwizard/spi/spivalues.h"

#include <algorithm>
#include <cstdlib>
#include <new>

void* SpiArena::Allocate(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t{7};
    if (bytes > m_free) {
        // Chunks grow with use, so that small lists stay small.
        std::size_t size = std::max(m_chunkSize, bytes);
        m_chunks.emplace_back(new char[size]);
        m_next = m_chunks.back().get();
        m_free = size;
        m_chunkSize = std::min<std::size_t>(m_chunkSize * 2, 256 * 1024);
    }
    void* at = m_next;
    m_next += bytes;
    m_free -= bytes;
    return at;
}

CSpiValues::CSpiValues(CSpiValues&& other) noexcept {
    if (other.m_block && other.Head()->inArena) {
        *this = other; // may throw bad_alloc: terminate, as for any move of a full heap
        return;
    }
    m_block = other.m_block;
    other.m_block = nullptr;
}

CSpiValues& CSpiValues::operator=(const CSpiValues& other) {
    if (this != &other)
        Assign(other, nullptr);
    return *this;
}

CSpiValues& CSpiValues::operator=(CSpiValues&& other) noexcept {
    if (this == &other)
        return *this;
    if (other.m_block && other.Head()->inArena) {
        Assign(other, nullptr);
        return *this;
    }
    Release();
    m_block = other.m_block;
    other.m_block = nullptr;
    return *this;
}

void CSpiValues::Reserve(std::size_t capacity, SpiArena* arena) {
    if (capacity <= Capacity())
        return;
    if (capacity > UINT32_MAX)
        throw std::bad_alloc();
    const std::size_t bytes = sizeof(BlockHead) + capacity;
    char* block;
    if (arena) {
        block = static_cast<char*>(arena->Allocate(bytes));
    } else if (m_block && !Head()->inArena) {
        block = static_cast<char*>(std::realloc(m_block, bytes));
        if (!block)
            throw std::bad_alloc();
        m_block = block;
        Head()->capacity = static_cast<std::uint32_t>(capacity);
        return;
    } else {
        block = static_cast<char*>(std::malloc(bytes));
        if (!block)
            throw std::bad_alloc();
    }
    BlockHead head{0, 0, static_cast<std::uint32_t>(capacity), arena ? 1u : 0u};
    if (m_block) {
        head.count = Head()->count;
        head.used = Head()->used;
        std::memcpy(block + sizeof(BlockHead), Items(), head.used);
    }
    Release();
    m_block = block;
    *Head() = head;
}

void CSpiValues::Assign(const CSpiValues& other, SpiArena* arena) {
    clear();
    const std::size_t used = other.Used();
    if (!used)
        return;
    Reserve(used, arena);
    std::memcpy(Items(), other.Items(), used);
    Head()->count = other.Head()->count;
    Head()->used = static_cast<std::uint32_t>(used);
}

std::string_view CSpiValues::View(std::size_t i) const {
    const_iterator it = begin();
    while (i--)
        ++it;
    return it.View();
}

void CSpiValues::Grow(std::size_t need) {
    Reserve(std::max<std::size_t>({Capacity() * 2, Used() + need, 32}), nullptr);
}

void CSpiValues::pop_back() {
    const std::size_t n = size();
    if (!n)
        return;
    const_iterator last = begin();
    for (std::size_t i = 1; i < n; ++i)
        ++last;
    Head()->used -= static_cast<std::uint32_t>(kLen + last.View().size());
    --Head()->count;
}
