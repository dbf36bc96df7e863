// Reading library-mapping files (format in platform/qla.h).
#pragma once

#include "platform/qla.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace qla {

struct Library {
    std::string name; // as first written
    std::string dir;  // expanded, absolute
};

// Libraries in order of first definition, looked up without regard to case.
class LibTable {
public:
    std::vector<Library> libs;

    const Library* find(const std::string& name) const;
    // Returns false when the name was already defined (its directory is replaced).
    bool define(const std::string& name, const std::string& dir);
    // Returns false when the name was not defined.
    bool undefine(const std::string& name);

private:
    std::unordered_map<std::string, size_t> index_; // lower-cased name -> position
};

// Reads `path` and its includes into `table`. Returns 0 or the code that
// stopped the reading (see qlaInitialize).
int readMappingFile(const std::string& path, qlaMessageCallback callback, LibTable& table);

bool isDirectory(const std::string& path);

} // namespace qla
