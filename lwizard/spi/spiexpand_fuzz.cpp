// libFuzzer target: see spifuzz::Expand in fuzz/entries.h.
#include "lwizard/spi/fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    spifuzz::Expand(data, size);
    return 0;
}
