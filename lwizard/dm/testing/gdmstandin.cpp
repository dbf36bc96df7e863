// A stand-in for libgdm.so for the DM layer's tests: it accepts every call
// of the library's interface, records each one as a line of the file named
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
#include "lwizard/dm/gdmentry.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define STANDIN_API extern "C" __attribute__((visibility("default")))

namespace {

struct Spec {
    const char* parts[4] = {}; // lib, cell, view, file (null when not given)
    std::string text[4];
    std::vector<Spec*> more; // item handles appended with gdmListSpec
};

gdmStatusHandlerFn g_handler = nullptr;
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

std::vector<Spec*> Specs(gdmHandle list) {
    std::vector<Spec*> all;
    if (auto* first = static_cast<Spec*>(list)) {
        all.push_back(first);
        all.insert(all.end(), first->more.begin(), first->more.end());
    }
    return all;
}

std::string Describe(gdmHandle list) {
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
int Finish(const char* entry, gdmHandle list, int fallback = 0) {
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
        gdmHandle spec = nullptr;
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

} // namespace

STANDIN_API int gdmSetTvxlibFile(const char* path) {
    Log("gdmSetTvxlibFile " + Text(path));
    return Finish("gdmSetTvxlibFile", nullptr, 1);
}

STANDIN_API int gdmSetStatusHandler(gdmStatusHandlerFn handler, int reserved) {
    Log("gdmSetStatusHandler " + std::to_string(reserved));
    g_handler = handler;
    return 0;
}

STANDIN_API gdmHandle gdmCreateSpec(const char* lib, const char* cell, const char* view,
                                    const char* file, int reserved) {
    Log("gdmCreateSpec " + Text(lib) + " " + Text(cell) + " " + Text(view) + " " + Text(file) +
        " " + std::to_string(reserved));
    auto* s = new Spec;
    g_live.push_back(s);
    const char* given[4] = {lib, cell, view, file};
    for (int i = 0; i < 4; ++i)
        if (given[i]) {
            s->text[i] = given[i];
            s->parts[i] = s->text[i].c_str();
        }
    return s;
}

STANDIN_API gdmHandle gdmListSpec(gdmHandle list, gdmHandle spec) {
    Log("gdmListSpec");
    static_cast<Spec*>(list)->more.push_back(static_cast<Spec*>(spec));
    return list;
}

STANDIN_API int gdmCi(gdmHandle list, const char* comment, int a, int b) {
    Log("gdmCi " + Describe(list) + " " + Text(comment) + " " + std::to_string(a) + " " +
        std::to_string(b));
    return Finish("gdmCi", list);
}

STANDIN_API int gdmCancel(gdmHandle list, int a, int b) {
    Log("gdmCancel " + Describe(list) + " " + std::to_string(a) + " " + std::to_string(b));
    return Finish("gdmCancel", list);
}

STANDIN_API int gdmUpdate(gdmHandle list, int selector, int a, int b, int c) {
    Log("gdmUpdate " + Describe(list) + " " + std::to_string(selector) + " " + std::to_string(a) +
        " " + std::to_string(b) + " " + std::to_string(c));
    return Finish("gdmUpdate", list);
}

STANDIN_API int gdmCo(gdmHandle list, int selector, int a, int b) {
    Log("gdmCo " + Describe(list) + " " + std::to_string(selector) + " " + std::to_string(a) + " " +
        std::to_string(b));
    return Finish("gdmCo", list);
}

STANDIN_API int gdmCleanup(gdmHandle list, int mine, int a, int b) {
    Log("gdmCleanup " + Describe(list) + " " + std::to_string(mine) + " " + std::to_string(a) +
        " " + std::to_string(b));
    return Finish("gdmCleanup", list);
}

STANDIN_API int gdmFreeSpec(gdmHandle list) {
    Log("gdmFreeSpec");
    for (Spec* s : Specs(list)) {
        std::erase(g_live, s);
        delete s;
    }
    return 0;
}

STANDIN_API int gdmInspectSpec(gdmHandle spec, const char** lib, const char** cell,
                               const char** view, const char** file) {
    auto* s = static_cast<Spec*>(spec);
    const char** out[4] = {lib, cell, view, file};
    for (int i = 0; i < 4; ++i)
        if (out[i])
            *out[i] = s->parts[i];
    return 0;
}

STANDIN_API int gdmGenStatus(gdmHandle list, void** gen) {
    Log("gdmGenStatus " + Describe(list));
    int rc = Finish("gdmGenStatus", list);
    if (rc == 0)
        *gen = new StatusGen{Specs(list), 0, {}, {}};
    return rc;
}

STANDIN_API int gdmNextStatus(void* gen, const char** path, int* managed, const char** lockOwner,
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

STANDIN_API void gdmFreeStatusGen(void* gen) {
    Log("gdmFreeStatusGen");
    delete static_cast<StatusGen*>(gen);
}

STANDIN_API int gdmGenHistory(gdmHandle spec, void** gen) {
    Log("gdmGenHistory " + Describe(spec));
    int rc = Finish("gdmGenHistory", spec);
    if (rc == 0)
        *gen = new HistoryGen;
    return rc;
}

STANDIN_API int gdmNextHistory(void* gen, long* revision, const char** author, const char** date,
                               const char** comment) {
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

STANDIN_API void gdmFreeHistoryGen(void* gen) {
    Log("gdmFreeHistoryGen");
    delete static_cast<HistoryGen*>(gen);
}

STANDIN_API int gdmDelete(gdmHandle, int, int) {
    return 0;
}
STANDIN_API int gdmIsManageable(const char*) {
    return 1;
}
STANDIN_API int gdmSetName(const char*) {
    return 0;
}
