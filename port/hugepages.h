// Memory taken from the system in whole pages, for arenas that grow large.
// A block of kHugePage bytes or more starts on a kHugePage boundary and is
// offered to the kernel for transparent huge pages, so that filling it costs
// a handful of page faults instead of one per 4 KiB.
#pragma once

#include <cstddef>

namespace port {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// `bytes` bytes of zeroed memory, or null when the system has none.
[[nodiscard]] void* AllocateHugePages(std::size_t bytes);
// Gives back a block from AllocateHugePages with the size it was asked for.
void FreeHugePages(void* block, std::size_t bytes);

} // namespace port
