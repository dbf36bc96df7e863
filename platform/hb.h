// File utilities: two file-system tests and the allocation functions that
// hold copies of texts.
//
// Paths may use "\" as a separator. Implemented by libhb.so (suite/hb). C
// linkage.
#pragma once

#include <stddef.h>

#define HB_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero when `path` names an existing file that is not a directory
// (symbolic links followed); 0 otherwise, also for a null or empty path.
HB_API int hbFileExists(const char* path);

// Non-zero when `path` names an existing directory (symbolic links
// followed); 0 otherwise, also for a null or empty path.
HB_API int hbFileIsDirectory(const char* path);

// `count` zeroed elements of `size` bytes each; null when memory runs out or
// the size overflows. A request for 0 bytes still returns a block that
// hbFree accepts. Release with hbFree.
HB_API void* hbCalloc(size_t count, size_t size);

// A copy of `text` (null for a null text, or when memory runs out).
// Release with hbFree.
HB_API char* hbCopyString(const char* text);

// Releases what hbCalloc or hbCopyString returned. Null is accepted.
HB_API void hbFree(void* block);

#ifdef __cplusplus
}
#endif
