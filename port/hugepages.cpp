#include "port/hugepages.h"

#include <cstdint>
#include <sys/mman.h>

namespace port {

void* AllocateHugePages(std::size_t bytes) {
    if (bytes < kHugePage) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    // Over-allocate by one large page and cut the mapping down to an
    // aligned block: huge pages back only aligned ranges.
    const std::size_t span = bytes + kHugePage;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (base + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    if (aligned > base)
        munmap(p, aligned - base);
    const std::uintptr_t end = base + span;
    const std::uintptr_t blockEnd = aligned + bytes;
    if (end > blockEnd)
        munmap(reinterpret_cast<void*>(blockEnd), end - blockEnd);
#ifdef MADV_HUGEPAGE
    // Advice only: without huge pages the block works the same.
    (void)madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void FreeHugePages(void* block, std::size_t bytes) {
    if (block)
        munmap(block, bytes);
}

} // namespace port
