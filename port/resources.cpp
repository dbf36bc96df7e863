/*
 * Keeps two process-wide maps by id, one of strings and one of bitmaps.
 */
#include "port/resources.h"

#include <map>

namespace {
struct Resources {
    std::map<unsigned, std::string> strings;
    std::map<unsigned, BitmapResource> bitmaps;
};
Resources& resources() {
    // Built on first use, so a call during static initialisation also finds it ready.
    static Resources r;
    return r;
}
} // namespace

void AfxRegisterString(unsigned id, const std::string& text) {
    resources().strings[id] = text;
}

const std::string* AfxFindString(unsigned id) {
    auto& s = resources().strings;
    auto it = s.find(id);
    // Points into the map: adding other ids leaves it valid, registering this one again changes
    // the text behind it.
    return it == s.end() ? nullptr : &it->second;
}

void AfxRegisterBitmap(const BitmapResource& b) {
    resources().bitmaps[b.id] = b;
}

const BitmapResource* AfxFindBitmap(unsigned id) {
    auto& b = resources().bitmaps;
    auto it = b.find(id);
    return it == b.end() ? nullptr : &it->second;
}
