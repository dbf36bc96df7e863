#include "suite/gdm/base.h"

#include "suite/gdm/vault.h"

#include "port/os.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace gdm {

namespace {

constexpr const char* kFormat = "gdm base record 1";

std::string EscapePath(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string UnescapePath(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// One line of the file; false when it is not one (it is then ignored: the
// file has no record of that path, which only makes a check-in careful).
bool ParseLine(const std::string& line, std::string* path, BaseEntry* e) {
    const char* p = line.c_str();
    char* end = nullptr;
    errno = 0;
    e->revision = std::strtol(p, &end, 10);
    if (end == p || *end != ' ' || e->revision < 0)
        return false;
    p = end + 1;
    e->size = std::strtoull(p, &end, 10);
    if (end == p || *end != ' ')
        return false;
    p = end + 1;
    e->mtimeNs = std::strtoll(p, &end, 10);
    if (end == p || *end != ' ' || errno)
        return false;
    p = end + 1;
    if ((*p != 'f' && *p != 'l') || p[1] != ' ')
        return false;
    e->link = *p == 'l';
    p += 2;
    const char* space = std::strchr(p, ' ');
    if (!space)
        return false;
    e->md5.assign(p, space);
    if (e->md5 == "-")
        e->md5.clear();
    *path = UnescapePath(space + 1);
    return !path->empty();
}

// Reads the file into entries: a path set since the last load keeps what
// was set, any other takes what the file holds (another check-in of the
// area may have written it meanwhile).
bool ReadRecord(const std::string& file, std::map<std::string, BaseRecord::Slot>* entries,
                std::string* error) {
    std::string text;
    if (std::error_code ec = port::ReadWholeFile(port::AsIs(file), &text)) {
        if (ec == std::errc::no_such_file_or_directory)
            return true;
        *error = "Cannot read the base record " + file + ": " + ec.message();
        return false;
    }
    std::size_t at = text.find('\n');
    if (at == std::string::npos || text.compare(0, at, kFormat) != 0)
        return true; // not a record of this format: nothing is known
    std::string line, path;
    while (at < text.size()) {
        std::size_t next = text.find('\n', at + 1);
        if (next == std::string::npos)
            next = text.size();
        line.assign(text, at + 1, next - at - 1);
        BaseEntry e;
        if (ParseLine(line, &path, &e)) {
            BaseRecord::Slot& slot = (*entries)[path];
            if (!slot.changed)
                slot.entry = std::move(e);
        }
        at = next;
    }
    return true;
}

} // namespace

bool BaseRecord::Load(const std::string& area, std::string* error) {
    m_area = area;
    m_entries.clear();
    m_anyChanged = false;
    return ReadRecord(port::path::Join(area, kBaseRecord), &m_entries, error);
}

const BaseEntry* BaseRecord::Find(const std::string& rel) const {
    auto it = m_entries.find(rel);
    return it == m_entries.end() ? nullptr : &it->second.entry;
}

void BaseRecord::Set(std::string rel, BaseEntry entry) {
    Slot& slot = m_entries[std::move(rel)];
    slot.entry = std::move(entry);
    slot.changed = true;
    m_anyChanged = true;
}

bool BaseRecord::Save(std::string* error, std::string* notice) {
    if (!m_anyChanged)
        return true;
    const std::string file = port::path::Join(m_area, kBaseRecord);
    LockFile lock;
    if (!lock.Take(file, error, notice))
        return false;
    // What the file holds by now, under what was set here.
    if (!ReadRecord(file, &m_entries, error))
        return false;
    // Written a part at a time: the text of a big record is never held whole.
    constexpr std::size_t kPart = 64 << 10;
    std::string text;
    text.reserve(kPart + 4096);
    text.append(kFormat).append("\n");
    for (const auto& [path, slot] : m_entries) {
        if (text.size() >= kPart) {
            if (!lock.Write(text, error))
                return false;
            text.clear();
        }
        const BaseEntry& e = slot.entry;
        text.append(std::to_string(e.revision)).append(" ");
        text.append(std::to_string(e.size)).append(" ");
        text.append(std::to_string(e.mtimeNs)).append(e.link ? " l " : " f ");
        text.append(e.md5.empty() ? "-" : e.md5).append(" ");
        text.append(EscapePath(path)).append("\n");
    }
    if (!lock.Commit(text, error))
        return false;
    for (auto& [path, slot] : m_entries)
        slot.changed = false;
    m_anyChanged = false;
    return true;
}

} // namespace gdm
