// A stand-in for libgdm.so for the DM layer's tests: it defines every entry
// point of platform/gdm.h, records each call as a line of the file named
// by $GDM_STANDIN_LOG and never touches a file or its permissions.
//
// Set per entry, read at each call:
//   GDM_STANDIN_RESULT_<entry>  the result (default 0; gdmSetTvxlibFile 1)
//   GDM_STANDIN_SAY_<entry>     messages sent to the status handler before
//                               returning, one a line:
//                               severity|bare|source|item handle|text, where source
//                               "-" is null and item handle "-" is null, else the
//                               index of an item handle in the list (0: the first)
//   GDM_STANDIN_LOCKOWNER       lock owner of every status record
// An item list is shown as [item, ...]: a file item as its name and the
// state of its permission bits at the moment of the call (rw: the owner may
// write, ro: nobody may, missing), a cell item as library/cell.
#include "platform/gdm.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Spec {
    char* parts[4] = {}; // lib, cell, view, file (null when not given)
    std::string text[4];
    std::vector<Spec*> more; // item handles appended with gdmListSpec
};

gdmStatusHandler g_handler = nullptr;
// Every item handle not yet freed: a list that the caller drops without
// gdmFreeSpec stays reachable here, also after static destruction.
std::vector<Spec*>& g_live = *new std::vector<Spec*>;

std::string Env(const std::string& name, const char* fallback = "") {
    const char* v = std::getenv(name.c_str());
    return v ? v : fallback;
}

void Log(const std::string& line) {
    std::string path = Env("GDM_STANDIN_LOG");
    if (path.empty())
        return;
    std::ofstream(path, std::ios::app) << line << "\n";
}

std::string Text(const char* s) {
    return s ? "\"" + std::string(s) + "\"" : "null";
}

std::vector<Spec*> Specs(gdmSpec list) {
    std::vector<Spec*> all;
    if (auto* first = static_cast<Spec*>(list)) {
        all.push_back(first);
        all.insert(all.end(), first->more.begin(), first->more.end());
    }
    return all;
}

std::string Describe(gdmSpec list) {
    std::string out = "[";
    for (Spec* s : Specs(list)) {
        if (out.size() > 1)
            out += ", ";
        if (s->parts[3]) {
            struct stat st;
            const char* state = ::stat(s->parts[3], &st) != 0 ? "missing"
                                : (st.st_mode & S_IWUSR)      ? "rw"
                                : (st.st_mode & 0222) == 0    ? "ro"
                                                              : "other";
            out += s->text[3] + ":" + state;
        } else {
            out += s->text[0] + "/" + s->text[1];
            if (s->parts[2])
                out += "/" + s->text[2];
        }
    }
    return out + "]";
}

// Sends the messages configured for `entry` and returns its result.
int Finish(const char* entry, gdmSpec list, int fallback = 0) {
    std::vector<Spec*> specs = Specs(list);
    std::istringstream say(Env(std::string("GDM_STANDIN_SAY_") + entry));
    std::string line;
    while (std::getline(say, line)) {
        if (line.empty() || !g_handler)
            continue;
        std::vector<std::string> f;
        std::size_t start = 0;
        for (int i = 0; i < 4; ++i) {
            std::size_t bar = line.find('|', start);
            f.push_back(line.substr(start, bar - start));
            start = bar + 1;
        }
        std::string text = line.substr(start);
        gdmSpec spec = nullptr;
        if (f[3] != "-" && std::stoul(f[3]) < specs.size())
            spec = specs[std::stoul(f[3])];
        g_handler(static_cast<unsigned>(std::stoul(f[0])), std::stoi(f[1]), spec,
                  f[2] == "-" ? nullptr : f[2].c_str(), text.c_str());
    }
    std::string result = Env(std::string("GDM_STANDIN_RESULT_") + entry);
    return result.empty() ? fallback : std::stoi(result);
}

struct StatusGen {
    std::vector<Spec*> specs;
    std::size_t next = 0;
    std::string path, owner;
};

struct HistoryGen {
    int next = 0;
};

// Sets one of an item handle's texts; null clears it.
void SetPart(Spec* s, int i, const char* text) {
    s->text[i] = text ? text : "";
    s->parts[i] = text ? s->text[i].data() : nullptr;
}

} // namespace

extern "C" {

GDM_API int gdmSetTvxlibFile(const char* path) {
    Log("gdmSetTvxlibFile " + Text(path));
    return Finish("gdmSetTvxlibFile", nullptr, 1);
}

GDM_API int gdmSetStatusHandler(gdmStatusHandler handler, int reserved) {
    Log("gdmSetStatusHandler " + std::to_string(reserved));
    g_handler = handler;
    return 0;
}

GDM_API gdmSpec gdmCreateSpec(const char* lib, const char* cell, const char* view, const char* file,
                              int reserved) {
    Log("gdmCreateSpec " + Text(lib) + " " + Text(cell) + " " + Text(view) + " " + Text(file) +
        " " + std::to_string(reserved));
    auto* s = new Spec;
    g_live.push_back(s);
    const char* given[4] = {lib, cell, view, file};
    for (int i = 0; i < 4; ++i)
        SetPart(s, i, given[i]);
    return s;
}

GDM_API gdmSpec gdmListSpec(gdmSpec list, gdmSpec spec) {
    Log("gdmListSpec");
    if (list == nullptr)
        return spec;
    static_cast<Spec*>(list)->more.push_back(static_cast<Spec*>(spec));
    return list;
}

GDM_API int gdmCi(gdmSpec list, const char* comment, int a, int b) {
    Log("gdmCi " + Describe(list) + " " + Text(comment) + " " + std::to_string(a) + " " +
        std::to_string(b));
    return Finish("gdmCi", list);
}

GDM_API int gdmCancel(gdmSpec list, int a, int b) {
    Log("gdmCancel " + Describe(list) + " " + std::to_string(a) + " " + std::to_string(b));
    return Finish("gdmCancel", list);
}

GDM_API int gdmUpdate(gdmSpec list, int selector, int a, int b, int c) {
    Log("gdmUpdate " + Describe(list) + " " + std::to_string(selector) + " " + std::to_string(a) +
        " " + std::to_string(b) + " " + std::to_string(c));
    return Finish("gdmUpdate", list);
}

GDM_API int gdmCo(gdmSpec list, int selector, int a, int b) {
    Log("gdmCo " + Describe(list) + " " + std::to_string(selector) + " " + std::to_string(a) + " " +
        std::to_string(b));
    return Finish("gdmCo", list);
}

GDM_API int gdmCleanup(gdmSpec list, int mine, int a, int b) {
    Log("gdmCleanup " + Describe(list) + " " + std::to_string(mine) + " " + std::to_string(a) +
        " " + std::to_string(b));
    return Finish("gdmCleanup", list);
}

GDM_API int gdmFreeSpec(gdmSpec list) {
    Log("gdmFreeSpec");
    for (Spec* s : Specs(list)) {
        std::erase(g_live, s);
        delete s;
    }
    return 0;
}

GDM_API int gdmInspectSpec(gdmSpec spec, char** lib, char** cell, char** view, char** file) {
    auto* s = static_cast<Spec*>(spec);
    if (s == nullptr)
        return 1;
    char** out[4] = {lib, cell, view, file};
    for (int i = 0; i < 4; ++i)
        if (out[i])
            *out[i] = s->parts[i];
    return 0;
}

GDM_API int gdmGenStatus(gdmSpec list, gdmStatusGen* gen) {
    Log("gdmGenStatus " + Describe(list));
    int rc = Finish("gdmGenStatus", list);
    if (rc == 0)
        *gen = new StatusGen{Specs(list), 0, {}, {}};
    return rc;
}

GDM_API int gdmNextStatus(gdmStatusGen gen, const char** path, int* managed, const char** lockOwner,
                          int* modified) {
    auto* g = static_cast<StatusGen*>(gen);
    if (g->next >= g->specs.size())
        return 0;
    Spec* s = g->specs[g->next++];
    g->path = s->parts[3] ? s->text[3] : s->text[0] + "/" + s->text[1];
    g->owner = Env("GDM_STANDIN_LOCKOWNER");
    struct stat st;
    *path = g->path.c_str();
    *managed = !s->parts[3] || ::stat(s->parts[3], &st) == 0;
    *lockOwner = g->owner.c_str();
    *modified = g->next % 2 == 0;
    return 1;
}

GDM_API void gdmFreeStatusGen(gdmStatusGen gen) {
    Log("gdmFreeStatusGen");
    delete static_cast<StatusGen*>(gen);
}

GDM_API int gdmGenHistory(gdmSpec spec, gdmHistoryGen* gen) {
    Log("gdmGenHistory " + Describe(spec));
    int rc = Finish("gdmGenHistory", spec);
    if (rc == 0)
        *gen = new HistoryGen;
    return rc;
}

GDM_API int gdmNextHistory(gdmHistoryGen gen, long* revision, const char** author,
                           const char** date, const char** comment) {
    static const struct {
        long revision;
        const char *author, *date, *comment;
    } kRevisions[] = {
        {7, "ann", "2026-12-18T10:00:00Z", "second\tfix\nwith a second line"},
        {3, "bob", "2026-12-01T08:30:00Z", "Checked In by bob"},
    };
    auto* g = static_cast<HistoryGen*>(gen);
    if (g->next >= 2)
        return 0;
    const auto& r = kRevisions[g->next++];
    *revision = r.revision;
    *author = r.author;
    *date = r.date;
    *comment = r.comment;
    return 1;
}

GDM_API void gdmFreeHistoryGen(gdmHistoryGen gen) {
    Log("gdmFreeHistoryGen");
    delete static_cast<HistoryGen*>(gen);
}

GDM_API int gdmDelete(gdmSpec list, const char* comment, int report, int flags) {
    Log("gdmDelete " + Describe(list) + " " + Text(comment) + " " + std::to_string(report) + " " +
        std::to_string(flags));
    return Finish("gdmDelete", list);
}

GDM_API int gdmIsManageable(gdmSpec item) {
    Log("gdmIsManageable " + Describe(item));
    return Finish("gdmIsManageable", item, 1);
}

GDM_API int gdmSetName(gdmSpec item, const char* lib, const char* cell, const char* view,
                       const char* file) {
    Log("gdmSetName " + Describe(item) + " " + Text(lib) + " " + Text(cell) + " " + Text(view) +
        " " + Text(file));
    auto* s = static_cast<Spec*>(item);
    if (s == nullptr)
        return 1;
    // A given text replaces the old one; an empty one clears it.
    const char* given[4] = {lib, cell, view, file};
    for (int i = 0; i < 4; ++i)
        if (given[i])
            SetPart(s, i, *given[i] ? given[i] : nullptr);
    return 0;
}

} // extern "C"
