// Test support for the wizard on the desktop backend: the installation
// environment of a run (the bundled tree of the build, exgen on PATH, a
// temporary working, home and temp directory), and the check that a
// control's text fits its widget.
#pragma once

#include "lwizard/commonbase.h"
#include "lwizard/commonbaseimpl.h"
#include "lwizard/res/resources.h"
#include "lwizard/spi/spistate.h"
#include "port/os.h"
#include "port/testing.h"
#include "port/ui/qt/qt_testing.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>

namespace qttest {

class WizardEnv {
public:
    WizardEnv() {
        LwzRegisterResources();
        LwzGetHelpState() = LwzHelpState();
        const char* build = std::getenv("LWZ_BUILD_DIR");
        build_ = build ? build : "";
        for (const char* name : {"HOME", "TVX_SITE", "ZTRX_LIB_INST_DIR", "VANTREX_INST_DIR",
                                 "PATH", "TEMP", "PROJMGR_USE_GDM"}) {
            std::string value;
            saved_[name] = port::GetEnv(name, &value) ? std::optional(value) : std::nullopt;
        }
        for (const char* d : {"work", "home", "tmp"})
            std::filesystem::create_directories(tmp_ / d);
        Check(port::GetCurrentDirectory(&savedCwd_));
        Check(port::SetCurrentDirectory(tmp_ / "work"));
        Check(port::GetCurrentDirectory(&work_));
        Check(port::SetEnv("VANTREX_INST_DIR", build_.c_str()));
        Check(port::SetEnv("HOME", (tmp_ / "home").c_str()));
        Check(port::SetEnv("TEMP", (tmp_ / "tmp").c_str()));
        Check(port::SetEnv("TVX_SITE", nullptr));
        Check(port::SetEnv("ZTRX_LIB_INST_DIR", nullptr));
        Check(port::SetEnv("PROJMGR_USE_GDM", nullptr));
        // exgen of the build, as the host puts its own bin directory first.
        std::string path = build_ + "/bin";
        if (saved_["PATH"])
            path += ":" + *saved_["PATH"];
        Check(port::SetEnv("PATH", path.c_str()));
        SpiResetSetupCaches();
    }
    ~WizardEnv() {
        EXPECT_FALSE(port::SetCurrentDirectory(savedCwd_));
        for (const auto& [name, value] : saved_)
            EXPECT_FALSE(port::SetEnv(name, value ? value->c_str() : nullptr)) << name;
        SpiResetSetupCaches();
    }
    WizardEnv(const WizardEnv&) = delete;
    WizardEnv& operator=(const WizardEnv&) = delete;

    bool HasBuild() const { return !build_.empty(); }
    const std::string& Work() const { return work_; }

private:
    // A set-up step that fails ends the test before it runs in the wrong place.
    static void Check(std::error_code ec) {
        if (ec)
            throw std::system_error(ec, "wizard test set-up");
    }

    port::testing::TempDir tmp_;
    std::string build_, work_, savedCwd_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// Why the text of `w` does not show whole in it (cut, wrapped beyond its
// height, or taller than it); empty when it fits.
inline std::string TextProblem(QWidget* w) {
    QFontMetrics fm = w->fontMetrics();
    auto plain = [](QString t) {
        t.replace("&&", "\x01");
        t.remove('&');
        t.replace("\x01", "&");
        return t;
    };
    auto describe = [&](const QString& text, int need, int have) {
        return "\"" + text.toStdString() + "\" needs " + std::to_string(need) + " px, has " +
               std::to_string(have);
    };
    if (auto* l = dynamic_cast<QLabel*>(w)) {
        if (l->text().isEmpty())
            return {};
        QString t = l->buddy() ? plain(l->text()) : l->text();
        QRect area = l->contentsRect();
        QRect br = fm.boundingRect(QRect(0, 0, area.width(), 1 << 20),
                                   int(l->alignment()) | Qt::TextWordWrap, t);
        if (br.width() > area.width())
            return describe(t, br.width(), area.width()) + " wide";
        if (br.height() > area.height())
            return describe(t, br.height(), area.height()) + " high";
        return {};
    }
    if (auto* g = dynamic_cast<QGroupBox*>(w)) {
        int need = fm.horizontalAdvance(plain(g->title())) + 2 * fm.averageCharWidth();
        return need > g->width() ? describe(g->title(), need, g->width()) : std::string();
    }
    if (auto* b = dynamic_cast<QAbstractButton*>(w)) {
        if (b->text().isEmpty())
            return {};
        QString t = plain(b->text());
        int need = fm.horizontalAdvance(t);
        if (b->isCheckable()) {
            // Indicator, spacing and text, as the style measures them.
            need = b->sizeHint().width();
        } else {
            need += 2 * w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
        }
        if (need > b->width())
            return describe(t, need, b->width()) + " wide";
        if (fm.height() > b->height())
            return describe(t, fm.height(), b->height()) + " high";
        return {};
    }
    if (w->inherits("QLineEdit") || w->inherits("QComboBox")) {
        // A line of text inside the frame.
        int need =
            fm.height() + 2 * w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
        if (need > w->height())
            return "field needs " + std::to_string(need) + " px high, has " +
                   std::to_string(w->height());
    }
    return {};
}

} // namespace qttest
