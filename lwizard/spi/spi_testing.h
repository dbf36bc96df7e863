// Shared pieces of the engine's tests: a temporary installation tree with
// its setup search path, and a compact dump of a project model.
#pragma once

#include "lwizard/spi/spimodel.h"
#include "lwizard/spi/spistate.h"
#include "port/os.h"
#include "port/testing.h"
#include "port/ui/backend.h"
#include "port/ui/headless.h"
#include "port/ui/msgbox.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace spitest {

// Sets environment variables for its life and restores them afterwards.
class EnvGuard {
public:
    ~EnvGuard() {
        for (auto& [name, value] : m_saved)
            EXPECT_FALSE(port::SetEnv(name, value ? value->c_str() : nullptr)) << name;
    }
    void Set(const std::string& name, const char* value) {
        if (!m_saved.count(name)) {
            std::string old;
            bool set = port::Env::Current()->GetEnv(name, &old);
            m_saved[name] = set ? std::optional<std::string>(old) : std::nullopt;
        }
        EXPECT_FALSE(port::SetEnv(name, value)) << name;
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// A headless backend that also keeps every message box it was asked to
// show (caption and flags included); installed for its life.
class BoxRecorder : public port::ui::HeadlessBackend {
public:
    BoxRecorder() : m_previous(AfxSetBackend(this)) {}
    ~BoxRecorder() override { AfxSetBackend(m_previous); }
    int ShowMessageBox(const port::ui::MessageBoxRequest& request) override {
        boxes.push_back(request);
        return HeadlessBackend::ShowMessageBox(request);
    }
    std::vector<port::ui::MessageBoxRequest> boxes;

private:
    port::ui::Backend* m_previous;
};

// A temporary installation (inst/share/tvxsetup/...), site and home tree;
// the setup search path lists home, site and installation in that order,
// and TMPDIR points at a directory of its own.
class SpiTree : public ::testing::Test {
protected:
    void SetUp() override {
        m_env.Set("TVX_SETUP_PATH",
                  (tmp / "home" + ":" + tmp / "site" + ":" + tmp / "inst/share").c_str());
        m_env.Set("VANTREX_INST_DIR", (tmp / "inst").c_str());
        m_env.Set("HOME", (tmp / "home").c_str());
        m_env.Set("TMPDIR", (tmp / "systmp").c_str());
        tmp.Write("systmp/.keep", "");
        tmp.Write("proj/.keep", "");
        Install("START_GLOBAL\nEND_GLOBAL\n");
        SpiResetSetupCaches();
        SpiSetLastMsg("");
    }
    void TearDown() override { SpiResetSetupCaches(); }

    std::string Install(const std::string& text) {
        return tmp.Write("inst/share/tvxsetup/projmgr/tvx.cpm", text);
    }
    std::string Site(const std::string& text) {
        return tmp.Write("site/tvxsetup/projmgr/site.cpm", text);
    }
    std::string User(const std::string& text) {
        return tmp.Write("home/tvxsetup/projmgr/user.cpm", text);
    }
    std::string Project(const std::string& text, const std::string& name = "proj/p.cpm") {
        return tmp.Write(name, text);
    }
    std::string SysLog() const { return port::testing::ReadAll(tmp / "systmp/cpm.log"); }

    static std::string LastMsg() {
        CString msg;
        CSpiProject::GetLastErrorMsg(msg);
        return msg.str();
    }
    // The winning values of PROGRAM:DIRECTIVE, expanded, joined by "|";
    // "<none>" when the program or directive is missing.
    static std::string Values(CSpiProject& p, const char* program, const char* directive) {
        if (p.SelectProgram(program) != 0 || p.SelectDirective(directive) != 0)
            return "<none>";
        std::string out;
        CString v;
        p.RewindValues();
        for (int i = 0; p.GetNextValue(v) == 0; ++i)
            out += (i ? "|" : "") + v.str();
        return out;
    }
    // A project file's body: the file without its comment header.
    static std::string Body(const std::string& path) {
        std::string text = port::testing::ReadAll(path);
        std::size_t end = text.find("}\n\n\n");
        return end == std::string::npos ? text : text.substr(end + 4);
    }

    port::testing::TempDir tmp;
    EnvGuard m_env;
};

} // namespace spitest
