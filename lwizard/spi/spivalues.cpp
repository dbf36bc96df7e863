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
    // After a chunk sized for what is expected, what is still missing
    // comes in small chunks.
    m_chunkSize = m_expected ? std::max<std::size_t>(4096, m_chunkSize / 8)
                             : std::min(m_chunkSize * 2, kLargeChunk);
    m_expected = false;
    return at;
}

void SpiArena::Expect(std::size_t bytes) {
    // Large chunks are handed out whole as they are; a smaller need gets
    // one chunk of about its size rather than the next of the doubling,
    // which may leave half of it unused.
    if (bytes <= m_free || m_chunkSize >= kLargeChunk || bytes >= kLargeChunk)
        return;
    m_chunkSize = (bytes + 4095) & ~std::size_t{4095};
    m_expected = true;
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
    m_expected = false;
}

CSpiValues::CSpiValues(CSpiValues&& other) noexcept {
    if (other.m_items && other.InArena()) {
        *this = other; // may throw bad_alloc: terminate, as for any move of a full heap
        return;
    }
    m_items = other.m_items;
    other.m_items = nullptr;
}

CSpiValues& CSpiValues::operator=(const CSpiValues& other) {
    if (this != &other)
        Assign(other, nullptr);
    return *this;
}

CSpiValues& CSpiValues::operator=(CSpiValues&& other) noexcept {
    if (this == &other)
        return *this;
    if (other.m_items && other.InArena()) {
        Assign(other, nullptr);
        return *this;
    }
    Release();
    m_items = other.m_items;
    other.m_items = nullptr;
    return *this;
}

void CSpiValues::Reserve(std::size_t capacity) {
    if (m_items && !InArena() && capacity <= Capacity())
        return;
    if (capacity >= kMaxBytes)
        throw std::bad_alloc();
    const auto cap = static_cast<std::uint32_t>(capacity);
    if (m_items && !InArena()) {
        char* block = static_cast<char*>(std::realloc(m_items - kHeapHead, kHeapHead + capacity));
        if (!block)
            throw std::bad_alloc();
        m_items = block + kHeapHead;
        Store32(m_items - 18, cap);
        return;
    }
    char* block = static_cast<char*>(std::malloc(kHeapHead + capacity));
    if (!block)
        throw std::bad_alloc();
    char* items = block + kHeapHead;
    std::uint32_t count = 0, used = 0, cursor = 0;
    if (m_items) {
        count = Count();
        used = Used();
        cursor = Cursor();
        std::memcpy(items, m_items, used);
    }
    Store32(items - 18, cap);
    Store32(items - 14, count);
    Store32(items - 10, cursor);
    Store32(items - 6, used);
    Store16(items - 2, kHeapMark);
    Release();
    m_items = items;
}

void CSpiValues::Assign(const CSpiValues& other, SpiArena* arena) {
    const std::uint32_t used = other.m_items ? other.Used() : 0;
    if (!used) {
        clear();
        return;
    }
    const std::uint32_t count = other.Count();
    if (Capacity() >= used) {
        // The block held as many bytes before: the values fit in place.
        std::memmove(m_items, other.m_items, used);
        SetHead(count, used, 0);
        return;
    }
    if (arena) {
        char* block = static_cast<char*>(arena->Allocate(HeadBytes(used) + used));
        Release();
        m_items = block + HeadBytes(used);
        std::memcpy(m_items, other.m_items, used);
        WriteArenaHead(count, used);
        return;
    }
    clear();
    Reserve(used);
    std::memcpy(m_items, other.m_items, used);
    SetHead(count, used, 0);
}

std::uint32_t CSpiValues::CountShort() const {
    std::uint32_t count = 0;
    for (auto it = begin(), e = end(); it != e; ++it)
        ++count;
    return count;
}

// `i` must be below size(); nothing checks it.
std::string_view CSpiValues::View(std::size_t i) const {
    const_iterator it = begin();
    while (i--)
        ++it;
    return it.View();
}

void CSpiValues::Grow(std::size_t need) {
    const std::size_t used = UsedBytes();
    Reserve(std::max<std::size_t>({Capacity() * 2, used + need, 32}));
}

void CSpiValues::pop_back() {
    const std::size_t n = size();
    if (!n)
        return;
    const_iterator last = begin();
    for (std::size_t i = 1; i < n; ++i)
        ++last;
    const auto used = static_cast<std::uint32_t>(last.View().data() - m_items -
                                                 LengthBytes(last.View().size()));
    SetHead(static_cast<std::uint32_t>(n - 1), used, std::min(Cursor(), used));
}
