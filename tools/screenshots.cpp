// lwz_screenshots: renders each page and dialog of the wizard on the
// desktop backend, offscreen, and saves them as PNG files.
//
//   lwz_screenshots [--out DIR]      (default: docs/screens)
//
// The pages come from a run of the real wizard (the user goes through the
// project type page to each branch and then creates nothing: the run ends
// at the success message of a project made in a temporary directory); the
// templates that run does not reach are shown on their own. Each picture
// gets a title bar with the window's caption, as a desktop shows it. The
// pages of a non-DM project are also drawn as the terminal shows them in an
// 80 x 24 terminal (terminal-80x24-ID.png).
// The installation tree is VANTREX_INST_DIR, else the build tree the program
// lies in.
#include "lwizard/lwznewprojsheet.h"
#include "lwizard/res/resources.h"
#include "port/os.h"
#include "port/testing.h"
#include "port/ui/afxwin.h"
#include "port/ui/qt/qtbackend.h"
#ifdef LWZ_SCREENSHOTS_TTY
#include "lwizard/resource.h"
#include "port/ui/headless.h"
#include "port/ui/tty/ttybackend.h"
#endif

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QTableWidget>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace {

port::ui::qt::QtBackend* g_backend = nullptr;
QString g_out;
std::set<unsigned> g_shot; // templates pictured
int g_failures = 0;

std::string Slug(std::string caption) {
    const std::string prefix = "New Project Wizard - ";
    if (caption.rfind(prefix, 0) == 0)
        caption = caption.substr(prefix.size());
    std::string out;
    for (char c : caption) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!out.empty() && out.back() != '-')
            out += '-';
    }
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    return out;
}

// The window with a plain title bar above it.
QImage Framed(QWidget* w) {
    QPixmap body = w->grab();
    QFont font = QApplication::font();
    font.setBold(true);
    int bar = QFontMetrics(font).height() + 10;
    QImage img(body.width() + 2, body.height() + bar + 1, QImage::Format_RGB32);
    img.fill(QColor(0x30, 0x3a, 0x4a));
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(10, 0, img.width() - 20, bar), Qt::AlignVCenter | Qt::AlignLeft,
               w->windowTitle());
    p.drawPixmap(1, bar, body);
    return img;
}

void Save(QWidget* w, const std::string& name) {
    if (!w) {
        std::fprintf(stderr, "lwz_screenshots: no window for %s\n", name.c_str());
        ++g_failures;
        return;
    }
    QString file = g_out + "/" + QString::fromStdString(name) + ".png";
    if (!Framed(w).save(file, "PNG")) {
        std::fprintf(stderr, "lwz_screenshots: cannot write %s\n", file.toUtf8().constData());
        ++g_failures;
        return;
    }
    std::printf("%s\n", file.toUtf8().constData());
}

// The active page of the running sheet, or the running dialog: its template.
unsigned ShownTemplate() {
    if (CWnd* top = port::ui::TopModalWindow()) {
        if (CPropertySheet* sheet = port::ui::TopModalSheet(); sheet && sheet == top)
            if (CPropertyPage* page = sheet->GetActivePage())
                return page->GetTemplateID();
        if (auto* d = dynamic_cast<CDialog*>(top))
            return d->GetTemplateID();
    }
    return 0;
}

// Pictures what takes input now under the name of its template.
void ShootTemplate(unsigned expected) {
    unsigned id = ShownTemplate();
    if (id != expected) {
        std::fprintf(stderr, "lwz_screenshots: expected template %u, the wizard shows %u\n",
                     expected, id);
        ++g_failures;
    }
    const DlgTemplate* t = AfxFindDialogTemplate(id);
    if (!t)
        return;
    Save(g_backend->InputWindow(), std::to_string(id) + "-" + Slug(t->caption));
    g_shot.insert(id);
}

void Click(int id) {
    QWidget* w = g_backend->FindControl(id);
    if (!w) {
        std::fprintf(stderr, "lwz_screenshots: no control %d\n", id);
        ++g_failures;
        return;
    }
    auto* b = dynamic_cast<QAbstractButton*>(w);
    QPoint at = b && b->isCheckable() ? QPoint(6, w->height() / 2) : w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
}

void Type(int id, const char* text) {
    if (QWidget* w = g_backend->FindControl(id)) {
        QTest::mouseClick(w, Qt::LeftButton);
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w, text);
    }
}

void Key(Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != g_backend->InputWindow())
        target = g_backend->InputWindow();
    if (target)
        QTest::keyClick(target, key);
}

void Step(std::function<void()> fn) {
    g_backend->AddStep(std::move(fn));
}

// The real wizard, branch by branch.
void RunWizard(const std::string& inst) {
    Step([] {
        ShootTemplate(7183);
        Key(Qt::Key_F1);
    });
    Step([] {
        // The help window of its own, open beside the wizard.
        QWidget* help = g_backend->HelpWindow();
        Save(help, "help-window");
        if (help)
            help->close();
    });
    Step([] { Click(ID_WIZNEXT); });
    Step([] {
        ShootTemplate(7178);
        Click(60314);
    });
    Step([] { Click(ID_WIZNEXT); });
    Step([] {
        ShootTemplate(7181);
        Click(ID_WIZBACK);
    });
    Step([] { Click(60316); });
    Step([] { Click(ID_WIZNEXT); });
    Step([] {
        Type(60317, "refs/board");
        Type(2030, "board");
        ShootTemplate(7177);
        Click(ID_WIZNEXT);
    });
    Step([] {
        // A team of three, typed into the grid's cells.
        const char* team[3][6] = {{"Zod", "Vud", "zod@example.com", "zod", "555 0101", "Lab 2"},
                                  {"Ann", "Bee", "ann@example.com", "ann", "", "Lab 1"},
                                  {"Cyd", "", "cyd@example.com", "cyd", "555 0199", ""}};
        if (auto* grid = dynamic_cast<QTableWidget*>(g_backend->FindControl(60320)))
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 6; ++c)
                    if (QTableWidgetItem* item = grid->item(r, c))
                        item->setText(team[r][c]);
        ShootTemplate(7184);
        Click(ID_WIZNEXT);
    });
    Step([] {
        Type(60322, "/home/designer/work/board");
        ShootTemplate(7179);
        Click(ID_WIZBACK);
    });
    Step([] { Click(ID_WIZBACK); });
    Step([] { Click(ID_WIZBACK); });
    Step([] { Click(60313); });
    Step([] { Click(ID_WIZNEXT); });
    Step([] {
        ShootTemplate(7185);
        Click(ID_WIZBACK);
    });
    Step([] { Click(ID_WIZBACK); });
    Step([] { Click(60312); });
    Step([] { Click(ID_WIZNEXT); });
    Step([] {
        Type(60300, "MyBoard");
        Type(60301, "/home/designer/projects/my board");
        ShootTemplate(7182);
        Click(60305);
    });
    Step([] {
        Save(g_backend->InputWindow(), "directory-chooser");
        Key(Qt::Key_Escape);
    });
    Step([] { Click(ID_WIZNEXT); });
    Step([] {
        ShootTemplate(7188);
        Click(2025);
    });
    Step([inst] {
        QWidget* fd = g_backend->InputWindow();
        Save(fd, "file-dialog");
        if (auto* edit = fd ? fd->findChild<QLineEdit*>("fileNameEdit") : nullptr) {
            if (auto* dialog = dynamic_cast<QFileDialog*>(fd))
                dialog->setDirectory(QString::fromStdString(inst + "/share/tvxsetup"));
            edit->setText("tvx.lib");
            QTest::keyClick(edit, Qt::Key_Return);
        }
    });
    Step([] {
        if (auto* list = dynamic_cast<QListWidget*>(g_backend->FindControl(2027));
            list && list->count() > 0)
            list->item(0)->setSelected(true);
        ShootTemplate(7189);
        Click(IDCANCEL);
    });
    Step([] { Click(ID_WIZNEXT); });
    Step([] {
        ShootTemplate(7169);
        Click(IDCANCEL);
    });
    std::vector<char> buffer(4096, '\0');
    int result = LwzRunNewProjectWizard(nullptr, buffer.data());
    if (result != IDCANCEL) {
        std::fprintf(stderr, "lwz_screenshots: the wizard ended with %d, not Cancel\n", result);
        ++g_failures;
    }
    // What the end of a successful Finish says.
    Step([] {
        Save(g_backend->InputWindow(), "message-box");
        Key(Qt::Key_Return);
    });
    AfxMessageBox("New project creation successful.\n", MB_OK);
}

// The wizard's own object of the page with template `id`, in a sheet that
// shows it second (after the project type page) or, for the page of the
// host's sheet, first.
CPropertyPage* WizardPage(CLwzNewProjSheet& sheet, unsigned id) {
    CPropertyPage* pages[] = {&sheet.m_dmConvertExisting, &sheet.m_dmCreateLocalWorkArea,
                              &sheet.m_dmCreateOptions,   &sheet.m_dmJoin,
                              &sheet.m_dmNewProj,         &sheet.m_dmNonDMNewProj,
                              &sheet.m_dmUsers,           &sheet.m_libsPage,
                              &sheet.m_projSumPage};
    for (CPropertyPage* p : pages)
        if (p->GetTemplateID() == id)
            return p;
    return nullptr;
}

// A template the run did not reach, on its own.
void ShowTemplate(unsigned id) {
    const DlgTemplate* t = AfxFindDialogTemplate(id);
    std::string name = std::to_string(id) + "-" + Slug(t->caption);
    bool hostPage = id == 7168;
    CLwzNewProjSheet wizard("New Build Area", hostPage ? 0 : 1, nullptr, hostPage ? 0 : 1);
    CPropertyPage* real = hostPage ? &wizard.m_newProjPage : WizardPage(wizard, id);
    if ((t->style & WS_CHILD) && real) {
        if (!hostPage)
            wizard.AddNextPageToWizard(&wizard.m_dmProjType, real);
        Step([name, id] {
            if (ShownTemplate() == id)
                Save(g_backend->InputWindow(), name);
            else
                std::fprintf(stderr, "lwz_screenshots: page %u did not show\n", id), ++g_failures;
            Key(Qt::Key_Escape);
        });
        wizard.DoModal();
    } else if (t->style & WS_CHILD) {
        CPropertySheet sheet("New Build Area");
        CPropertyPage page(id);
        sheet.AddPage(&page);
        sheet.SetWizardMode();
        Step([name] {
            Save(g_backend->InputWindow(), name);
            Key(Qt::Key_Escape);
        });
        sheet.DoModal();
    } else if (id == 7186) {
        // The progress window is modeless.
        CDialog dlg;
        dlg.Create(id);
        dlg.SetDlgItemText(2020, "Creating configuration file for view cfg_package.");
        dlg.ShowWindow(SW_SHOW);
        Save(g_backend->WidgetOf(&dlg), name);
        dlg.DestroyWindow();
    } else {
        CDialog dlg(id);
        Step([name] {
            Save(g_backend->InputWindow(), name);
            Key(Qt::Key_Escape);
        });
        dlg.DoModal();
    }
}

#ifdef LWZ_SCREENSHOTS_TTY
// A terminal of 80 x 24 that only lends its size: the terminal backend
// draws a window as it would show it there.
struct Terminal80x24 : port::ui::tty::Terminal {
    int cols() const override { return 80; }
    int rows() const override { return 24; }
    void show(const port::ui::tty::CharGrid&, int, int) override {}
    port::ui::tty::Key read(int) override { return {}; }
};

// A character screen as a picture: light on dark, in a fixed-pitch face.
QImage PaintCells(const port::ui::tty::CharGrid& g) {
    using namespace port::ui::tty;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(16);
    QFontMetrics fm(font);
    int cw = fm.horizontalAdvance(QChar('M')), ch = fm.height();
    QImage img(g.cols() * cw + 16, g.rows() * ch + 16, QImage::Format_RGB32);
    const QColor bg(0x1d, 0x1f, 0x21), fg(0xc5, 0xc8, 0xc6), bright(0xff, 0xff, 0xff),
        dim(0x80, 0x80, 0x80);
    img.fill(bg);
    QPainter p(&img);
    for (int y = 0; y < g.rows(); ++y)
        for (int x = 0; x < g.cols(); ++x) {
            const Cell& c = g.at(x, y);
            QColor ink = (c.attr & kAttrDim) ? dim : (c.attr & kAttrBold) ? bright : fg;
            QColor paper = bg;
            if (c.attr & kAttrReverse)
                std::swap(ink, paper);
            QRect cell(8 + x * cw, 8 + y * ch, cw, ch);
            p.fillRect(cell, paper);
            QFont f = font;
            f.setBold((c.attr & kAttrBold) != 0);
            f.setUnderline((c.attr & kAttrUnderline) != 0);
            p.setFont(f);
            p.setPen(ink);
            p.drawText(cell, Qt::AlignCenter, QString::fromUcs4(&c.ch, 1));
        }
    return img;
}

// The wizard's pages of a non-DM project as the terminal shows them at 80 x
// 24, each the only page of the wizard's sheet in a headless run.
void ShootTerminal() {
    port::ui::HeadlessBackend run;
    port::ui::Backend* previous = AfxSetBackend(&run);
    Terminal80x24 term;
    port::ui::tty::TtyBackend tty(&term);
    for (unsigned id : {7183u, 7182u, 7188u, 7169u}) {
        CLwzNewProjSheet sheet("New Build Area", 1);
        while (sheet.GetPageCount() > 0)
            sheet.RemovePage(0);
        CPropertyPage page(id);
        sheet.AddPage(&page);
        run.AddCall([&] {
            port::ui::tty::CharGrid win = tty.Draw(sheet);
            port::ui::tty::CharGrid screen(80, 24);
            int x0 = std::max(0, (80 - win.cols()) / 2), y0 = std::max(0, (24 - win.rows()) / 2);
            for (int y = 0; y < win.rows() && y0 + y < 24; ++y)
                for (int x = 0; x < win.cols() && x0 + x < 80; ++x)
                    screen.put(x0 + x, y0 + y, win.at(x, y).ch, win.at(x, y).attr);
            QString file = g_out + "/terminal-80x24-" + QString::number(id) + ".png";
            if (PaintCells(screen).save(file, "PNG")) {
                std::printf("%s\n", file.toUtf8().constData());
            } else {
                std::fprintf(stderr, "lwz_screenshots: cannot write %s\n",
                             file.toUtf8().constData());
                ++g_failures;
            }
            sheet.SendMessage(WM_CLOSE);
        });
        sheet.DoModal();
    }
    AfxSetBackend(previous);
}
#endif

std::string OwnBuildTree() {
    std::string program = port::LoadedFrom(nullptr);
    if (program.empty())
        return ".";
    return port::path::ParentPath(port::path::ParentPath(program));
}

} // namespace

int main(int argc, char** argv) {
    std::string out = "docs/screens";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else {
            std::fprintf(stderr, "usage: lwz_screenshots [--out DIR]\n");
            return 2;
        }
    }
    std::string inst;
    if (!port::GetEnv("VANTREX_INST_DIR", &inst) || inst.empty()) {
        inst = OwnBuildTree();
        // A fixed, well-formed name: only a lack of memory could make setenv fail.
        (void)port::SetEnv("VANTREX_INST_DIR", inst.c_str());
    }
    std::filesystem::create_directories(out);
    g_out = QDir(QString::fromStdString(out)).absolutePath();

    // The wizard runs in a scratch directory, with exgen of the build.
    port::testing::TempDir scratch;
    std::filesystem::create_directories(scratch / "home");
    // As above, setenv cannot refuse these names.
    (void)port::SetEnv("HOME", (scratch / "home").c_str());
    (void)port::SetEnv("TEMP", scratch.path().c_str());
    (void)port::SetEnv("PROJMGR_USE_GDM", nullptr);
    std::string path = inst + "/bin", old;
    if (port::GetEnv("PATH", &old))
        path += ":" + old;
    (void)port::SetEnv("PATH", path.c_str());
    if (std::error_code ec = port::SetCurrentDirectory(scratch.path())) {
        std::fprintf(stderr, "lwz_screenshots: %s: %s\n", scratch.path().c_str(),
                     ec.message().c_str());
        return 1;
    }
    // The reference area the conversion is pictured with, already managed.
    std::filesystem::create_directories(scratch / "refs/board/lib1");
    std::fclose(std::fopen((scratch / "refs/board/tvxinfo.tag").c_str(), "w"));

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type != QtDebugMsg && !msg.startsWith("This plugin does not support"))
            std::fprintf(stderr, "%s\n", msg.toUtf8().constData());
    });
    port::ui::qt::QtBackend backend;
    g_backend = &backend;
    AfxSetBackend(&backend);
    LwzRegisterResources();

    RunWizard(inst);
    for (unsigned id : AfxDialogTemplateIds())
        if (!g_shot.count(id))
            ShowTemplate(id);
#ifdef LWZ_SCREENSHOTS_TTY
    ShootTerminal();
#endif

    AfxSetBackend(nullptr);
    if (backend.PendingSteps() != 0) {
        std::fprintf(stderr, "lwz_screenshots: %zu steps were not reached\n",
                     backend.PendingSteps());
        ++g_failures;
    }
    return g_failures == 0 ? 0 : 1;
}
