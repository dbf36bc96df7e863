// libFuzzer target: see spifuzz::ReadProject in fuzz/entries.h.
#include "lwizard/spi/fuzz/entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    spifuzz::ReadProject(data, size);
    return 0;
}
