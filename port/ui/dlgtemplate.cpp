/*
 * Keeps dialog templates by id in one map shared by the whole program.
 */
#include "port/ui/dlgtemplate.h"

#include <map>

namespace {
struct Registry {
    std::map<unsigned, DlgTemplate> dialogs;
};
Registry& registry() {
    static Registry r;
    return r;
}
} // namespace

void AfxRegisterDialogTemplate(const DlgTemplate& t) {
    registry().dialogs[t.id] = t;
}

const DlgTemplate* AfxFindDialogTemplate(unsigned id) {
    auto& d = registry().dialogs;
    auto it = d.find(id);
    // The pointer survives later registrations, but registering the same id again changes the
    // template it points to.
    return it == d.end() ? nullptr : &it->second;
}

std::vector<unsigned> AfxDialogTemplateIds() {
    std::vector<unsigned> ids;
    for (auto& [id, t] : registry().dialogs)
        ids.push_back(id);
    return ids;
}
