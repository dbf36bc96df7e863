#include "port/ui/dlgtemplate.h"

#include <map>

namespace {
struct Registry {
    std::map<unsigned, DlgTemplate> dialogs;
    std::map<unsigned, std::string> strings;
    std::map<unsigned, BitmapResource> bitmaps;
};
Registry& registry() {
    static Registry r;
    return r;
}
} // namespace

void AfxRegisterDialogTemplate(const DlgTemplate& t) { registry().dialogs[t.id] = t; }

const DlgTemplate* AfxFindDialogTemplate(unsigned id) {
    auto& d = registry().dialogs;
    auto it = d.find(id);
    return it == d.end() ? nullptr : &it->second;
}

std::vector<unsigned> AfxDialogTemplateIds() {
    std::vector<unsigned> ids;
    for (auto& [id, t] : registry().dialogs)
        ids.push_back(id);
    return ids;
}

void AfxRegisterString(unsigned id, const std::string& text) { registry().strings[id] = text; }

const std::string* AfxFindString(unsigned id) {
    auto& s = registry().strings;
    auto it = s.find(id);
    return it == s.end() ? nullptr : &it->second;
}

void AfxRegisterBitmap(const BitmapResource& b) { registry().bitmaps[b.id] = b; }

const BitmapResource* AfxFindBitmap(unsigned id) {
    auto& b = registry().bitmaps;
    auto it = b.find(id);
    return it == b.end() ? nullptr : &it->second;
}
