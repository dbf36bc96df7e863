#include "lwizard/spi/spivalues.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

#include <sys/mman.h>

namespace {

// Chunks grow up to this size; chunks of this size are kept when an arena
// goes (up to kKeep of them) and handed to the next one, so that the pages
// of one open are those of the last: touching new pages costs more than
// filling them.
constexpr std::size_t kLargeChunk = 2 * 1024 * 1024;
constexpr std::size_t kKeep = 128;

struct LargeChunks {
    std::mutex lock;
    char* spare[kKeep] = {};
    std::size_t spares = 0;
    std::size_t inUse = 0; // bytes handed to arenas
};

LargeChunks& Large() {
    static LargeChunks* chunks = new LargeChunks; // kept to the end of the process
    return *chunks;
}

char* TakeLarge() {
    LargeChunks& l = Large();
    std::lock_guard<std::mutex> hold(l.lock);
    char* at = nullptr;
    if (l.spares) {
        at = l.spare[--l.spares];
    } else {
        // Mapped on their own, so that the heap's figures leave them out.
        void* p = mmap(nullptr, kLargeChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        at = static_cast<char*>(p);
    }
    l.inUse += kLargeChunk;
    return at;
}

// Never allocates: an arena gives its chunks back from its destructor.
void GiveBackLarge(char* at) noexcept {
    LargeChunks& l = Large();
    std::lock_guard<std::mutex> hold(l.lock);
    l.inUse -= kLargeChunk;
    if (l.spares < kKeep)
        l.spare[l.spares++] = at;
    else
        munmap(at, kLargeChunk);
}

} // namespace

std::size_t SpiArena::LargeChunkBytes() {
    LargeChunks& l = Large();
    std::lock_guard<std::mutex> hold(l.lock);
    return l.inUse;
}

void* SpiArena::Refill(std::size_t bytes) {
    // Chunks double up to a large chunk; a request that does not fit one
    // gets a heap chunk of its own size.
    const std::size_t size = std::max(m_chunkSize, bytes);
    const bool large = size == kLargeChunk;
    char* at = large ? TakeLarge() : static_cast<char*>(std::malloc(size));
    if (!at)
        throw std::bad_alloc();
    try {
        m_chunks.push_back({at, size});
    } catch (...) {
        if (large)
            GiveBackLarge(at);
        else
            std::free(at);
        throw;
    }
    m_next = at + bytes;
    m_free = size - bytes;
    m_chunkSize = std::min(m_chunkSize * 2, kLargeChunk);
    return at;
}

void SpiArena::Release() noexcept {
    for (const Chunk& c : m_chunks) {
        if (c.size == kLargeChunk)
            GiveBackLarge(c.at);
        else
            std::free(c.at);
    }
    m_chunks.clear();
    m_next = nullptr;
    m_free = 0;
    m_chunkSize = 4096;
}

CSpiValues::CSpiValues(CSpiValues&& other) noexcept {
    if (other.m_block && other.InArena()) {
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
    if (other.m_block && other.InArena()) {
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
    if (capacity >= kInArena)
        throw std::bad_alloc();
    const std::size_t bytes = sizeof(BlockHead) + capacity;
    char* block;
    if (arena) {
        block = static_cast<char*>(arena->Allocate(bytes));
    } else if (m_block && !InArena()) {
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
    BlockHead head{0, 0, static_cast<std::uint32_t>(capacity) | (arena ? kInArena : 0u), 0};
    if (m_block) {
        head.count = Head()->count;
        head.used = Head()->used;
        head.cursor = Head()->cursor;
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
    Head()->used = static_cast<std::uint32_t>(last.View().data() - Items());
    Head()->used -= static_cast<std::uint32_t>(LengthBytes(last.View().size()));
    --Head()->count;
    if (Head()->cursor > Head()->used)
        Head()->cursor = Head()->used;
}
