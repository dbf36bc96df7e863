// The file utilities: the tests go through port, so that they see what the
// rest of the system sees (and what a test's Env injects).
#include "platform/hb.h"

#include "port/os.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int hbFileExists(const char* path) {
    if (path == nullptr || *path == '\0')
        return 0;
    port::FileStat st;
    return !port::Stat(path, &st) && !st.isDirectory;
}

extern "C" int hbFileIsDirectory(const char* path) {
    return path != nullptr && *path != '\0' && port::IsDirectory(path);
}

extern "C" void* hbCalloc(size_t count, size_t size) {
    // A zero-sized request gets one byte so that the result is never a null
    // that means success.
    if (count == 0 || size == 0)
        return std::calloc(1, 1);
    if (count > SIZE_MAX / size)
        return nullptr;
    return std::calloc(count, size);
}

extern "C" char* hbCopyString(const char* text) {
    if (text == nullptr)
        return nullptr;
    std::size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(hbCalloc(n, 1));
    if (copy != nullptr)
        std::memcpy(copy, text, n);
    return copy;
}

extern "C" void hbFree(void* block) {
    std::free(block);
}
