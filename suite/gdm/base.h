// The base record of an integration area: what the area knows of each file
// it checked in straight into the vault.
//
// Kept as AREA/VRCSROOT.base, a name the tree listings skip as they skip
// VRCSROOT, so that it is never checked in or copied. One line per file:
//   REVISION SIZE MTIME KIND MD5 PATH
// REVISION is the file's base: the vault's revision the area's copy was
// last checked in or found equal at. A check-in sends a changed file against
// it, so that Subversion's out-of-date check refuses a file changed in the
// vault since. SIZE, MTIME (nanoseconds), KIND ("f" a file, "l" a symbolic
// link) and MD5 describe the local copy as it was then, so that a later
// check-in sees without reading it that it has not changed. PATH is
// relative to the area and comes last, with "\" written "\\", a line feed
// "\n" and a carriage return "\r". The first line names the format.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace gdm {

struct BaseEntry {
    long revision = -1;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool link = false;
    std::string md5; // hex, "" when unknown
};

class BaseRecord {
public:
    // Reads AREA/VRCSROOT.base; a missing file is an empty record. False
    // with *error (naming the file) when it cannot be read.
    bool Load(const std::string& area, std::string* error);
    // The entry of a path relative to the area; null when there is none.
    const BaseEntry* Find(const std::string& rel) const;
    void Set(std::string rel, BaseEntry entry);
    // Writes the entries set since Load over what the file holds by then
    // (another check-in of the area may have written it meanwhile), through
    // the lock file VRCSROOT.base.lock. False with *error; a stale lock
    // file that was removed is said in *notice.
    bool Save(std::string* error, std::string* notice);

    // The record kept in memory: an entry once per path, whether set since
    // Load or read.
    struct Slot {
        BaseEntry entry;
        bool changed = false;
    };

private:
    std::string m_area;
    std::map<std::string, Slot> m_entries;
    bool m_anyChanged = false;
};

} // namespace gdm
