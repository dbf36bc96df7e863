// Path helpers shared by the installation-paths and setup-file services.
#pragma once

#include <string>

namespace tvxpaths {

// Backslashes turned into slashes.
std::string slashes(const std::string& path);

// Backslashes turned into slashes, doubled separators and "." components
// removed, ".." resolved lexically, a trailing separator dropped (except
// for "/").
std::string normalize(const std::string& path);

// Whether a path has a ".." component (either separator).
bool hasDotDot(const std::string& path);

// The directory part ("/a/b" for "/a/b/c"; "/" for "/a"; "." for "a").
std::string parentOf(const std::string& path);

// The last component ("c" for "/a/b/c").
std::string baseOf(const std::string& path);

// Whether something exists at the path.
bool exists(const std::string& path);

// Whether the path exists and is not a directory.
bool isFile(const std::string& path);

// The installation root ($VANTREX_INST_DIR, or this library's prefix).
std::string installRoot();

} // namespace tvxpaths
