// liblwizard.so loaded, used and unloaded the way a host does it.
#include "port/runtime.h"
#include "port/testing.h"
#include "port/ui/backend.h"
#include "port/ui/headless.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string Library() {
    const char* build = std::getenv("LWZ_BUILD_DIR");
    return std::string(build ? build : ".") + "/lib/liblwizard.so";
}

std::size_t Tasks() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

bool Mapped(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

// The classes and functions a host uses are exported.
TEST(Library, ExportsWhatHostsUse) {
    void* handle = dlopen(Library().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_NE(dlsym(handle, "createLibraryProject"), nullptr);
    // CLwzNewProjSheet::GetThisClass()
    auto getThisClass = reinterpret_cast<CRuntimeClass* (*)()>(
        dlsym(handle, "_ZN16CLwzNewProjSheet12GetThisClassEv"));
    ASSERT_NE(getThisClass, nullptr) << dlerror();
    EXPECT_STREQ(getThisClass()->m_lpszClassName, "CLwzNewProjSheet");
    dlclose(handle);
}

// A run of the wizard with a large installation file: the engine reads it on
// the calling thread and leaves no thread behind, and unloading the library
// takes it from the process. Run in a child, which leaves by _exit:
// the wizard's process-wide state stays behind with the unloaded library.
TEST(Library, ARunLeavesNoThreadsAndUnloadingTakesTheLibrary) {
    port::testing::TempDir tmp;
    std::string big = "START_GLOBAL\ntemp_dir temp\n";
    for (int i = 0; big.size() < 600 * 1024; ++i)
        big += "filler_" + std::to_string(i) + " 'a value that makes the file large'\n";
    big += "END_GLOBAL\n";
    tmp.Write("inst/share/tvxsetup/projmgr/tvx.cpm", big);
    tmp.Write("home/.keep", "");
    tmp.Write("work/.keep", "");
    const std::string script = "page 7183\nclick 60312\nnext\npage 7182\n"
                               "type 60300 \"demo\"\ntype 60301 \"" +
                               tmp / "work/demo" + "\"\nnext\npage 7188\nnext\npage 7169\ncancel\n";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(60);
        setenv("VANTREX_INST_DIR", (tmp / "inst").c_str(), 1);
        setenv("TVX_SETUP_PATH", (tmp / "inst/share").c_str(), 1);
        setenv("HOME", (tmp / "home").c_str(), 1);
        setenv("TMPDIR", (tmp / "home").c_str(), 1);
        const std::size_t before = Tasks();
        void* handle = dlopen(Library().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            _exit(10);
        auto create =
            reinterpret_cast<int (*)(CWnd*, char*)>(dlsym(handle, "createLibraryProject"));
        if (!create)
            _exit(11);
        port::ui::HeadlessBackend backend;
        if (!backend.AddScript(script))
            _exit(12);
        AfxSetBackend(&backend);
        char buffer[4096] = "";
        const int result = create(nullptr, buffer);
        AfxSetBackend(nullptr);
        if (backend.Failed() || result != 2) {
            std::fprintf(stderr, "%s (result %d)\n", backend.Failure().c_str(), result);
            _exit(13);
        }
        const std::size_t running = Tasks();
        if (running != before) {
            std::fprintf(stderr, "threads: %zu before, %zu after the run\n", before, running);
            _exit(14);
        }
        if (dlclose(handle) != 0)
            _exit(15);
        if (Mapped("liblwizard.so"))
            _exit(17);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    // 14: threads were left running; 17: the library stayed.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
