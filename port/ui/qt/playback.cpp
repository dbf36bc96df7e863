// Playback: a user's clicks and keys from a file, given to the real widgets
// as input events, for checks of the program on a real display.
//
// One action per line; blank lines and lines starting with '#' are ignored;
// TEXT is the rest of the line, or in double quotes with the escapes
// \n, \" and \\ (a backslash). Each action runs when a modal loop waits
// for input, and acts on the window taking input then:
//
//   title TEXT     the window's title must be TEXT
//   sheet TEXT     the window must be a property sheet captioned TEXT (a
//                  wizard's title bar shows the page's caption instead)
//   click ID       click control ID (in a message box, the button of answer
//                  ID: 1 OK, 2 Cancel, 6 Yes, 7 No)
//   type ID TEXT   replace the text of edit ID by typing TEXT
//   key KEYS       press a key ("F1", "Return", "Alt+N") in the focused widget
//   choose TEXT    type TEXT into the open file dialog or directory chooser and
//                  accept
//   shot FILE      save what the screen shows of the window as a PNG file
//   mark FILE      create FILE (empty), to tell an outside observer
//   wait FILE      wait until FILE exists (at most 30 seconds), painting
//
// A failed action writes "FILE:LINE: reason" to standard error and ends the
// process with status 3.
#include "port/os.h"
#include "port/ui/controls.h"
#include "port/ui/filedlg.h"
#include "port/ui/propsheet.h"
#include "port/ui/qt/qtwidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <unistd.h>

namespace port::ui::qt {
namespace {

[[noreturn]] void Fail(const std::string& where, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", where.c_str(), reason.c_str());
    std::fflush(stderr);
    _exit(3);
}

std::string Unquote(const std::string& s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        return s;
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] == '\\' && i + 2 < s.size()) {
            char c = s[++i];
            out += c == 'n' ? '\n' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

bool LoadPlayback(QtBackend& backend, const std::string& path, std::string* error) {
    std::string content;
    if (port::ReadWholeFile(path, &content)) {
        *error = "cannot read the playback file " + path;
        return false;
    }
    std::istringstream in(content);
    int lineNo = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++lineNo;
        std::string line = QString::fromStdString(raw).trimmed().toStdString();
        if (line.empty() || line[0] == '#')
            continue;
        std::string where = path + ":" + std::to_string(lineNo);
        size_t sp = line.find(' ');
        std::string verb = line.substr(0, sp);
        std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
        int id = 0;
        std::string text;
        if (verb == "click" || verb == "type") {
            size_t sp2 = rest.find(' ');
            id = std::atoi(rest.substr(0, sp2).c_str());
            text = sp2 == std::string::npos ? "" : Unquote(rest.substr(sp2 + 1));
        } else {
            text = Unquote(rest);
        }
        QtBackend* b = &backend;
        if (verb == "title") {
            backend.AddStep([b, where, text] {
                QWidget* w = b->InputWindow();
                std::string got = w ? w->windowTitle().toStdString() : "(no window)";
                if (got != text)
                    Fail(where, "the window is \"" + got + "\", not \"" + text + "\"");
            });
        } else if (verb == "click") {
            backend.AddStep([b, where, id] {
                QWidget* c = b->FindControl(id);
                if (!c)
                    Fail(where, "no control " + std::to_string(id) + " to click");
                // A radio button or check box takes clicks on its indicator.
                auto* button = dynamic_cast<QAbstractButton*>(c);
                QPoint at = button && button->isCheckable()
                                ? QPoint(std::min(6, c->width() / 2), c->height() / 2)
                                : c->rect().center();
                QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, at);
            });
        } else if (verb == "type") {
            backend.AddStep([b, where, id, text] {
                QWidget* c = b->FindControl(id);
                if (!c)
                    Fail(where, "no control " + std::to_string(id) + " to type into");
                QTest::mouseClick(c, Qt::LeftButton);
                QTest::keyClick(c, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(c, Qt::Key_Delete);
                QTest::keyClicks(c, QString::fromStdString(text));
            });
        } else if (verb == "key") {
            QKeySequence seq = QKeySequence::fromString(QString::fromStdString(text));
            if (seq.isEmpty() || seq[0].key() == Qt::Key_unknown) {
                *error = where + ": unknown key " + text;
                return false;
            }
            QKeyCombination k = seq[0];
            backend.AddStep([b, where, k] {
                QWidget* target = QApplication::focusWidget();
                if (!target)
                    target = b->InputWindow();
                if (!target)
                    Fail(where, "no window takes keys");
                QTest::keyClick(target, k.key(), k.keyboardModifiers());
                // Mnemonics click after a short delay.
                if (k.keyboardModifiers() & Qt::AltModifier)
                    QTest::qWait(200);
            });
        } else if (verb == "choose") {
            backend.AddStep([b, where, text] {
                // A file dialog or a directory chooser: Qt's own, with its
                // name field.
                auto* fd = dynamic_cast<QFileDialog*>(b->InputWindow());
                if (!fd)
                    Fail(where, "no chooser is open");
                auto* edit = fd->findChild<QLineEdit*>("fileNameEdit");
                if (!edit)
                    Fail(where, "the chooser has no name field");
                edit->setFocus();
                edit->clear();
                QTest::keyClicks(edit, QString::fromStdString(text));
                QTest::keyClick(edit, Qt::Key_Return);
            });
        } else if (verb == "sheet") {
            backend.AddStep([where, text] {
                CPropertySheet* sheet = port::ui::TopModalSheet();
                if (!sheet || port::ui::TopModalWindow() != sheet)
                    Fail(where, "no property sheet takes input");
                std::string got = sheet->GetSheetCaption().str();
                if (got != text)
                    Fail(where, "the sheet is \"" + got + "\", not \"" + text + "\"");
            });
        } else if (verb == "mark") {
            backend.AddStep([where, text] {
                QFile mark(QString::fromStdString(text));
                if (!mark.open(QIODevice::WriteOnly))
                    Fail(where, "cannot create " + text);
            });
        } else if (verb == "wait") {
            backend.AddStep([where, text] {
                QDeadlineTimer deadline(30000);
                while (!QFile::exists(QString::fromStdString(text))) {
                    if (deadline.hasExpired())
                        Fail(where, "nothing made " + text);
                    QTest::qWait(50);
                }
            });
        } else if (verb == "shot") {
            backend.AddStep([b, where, text] {
                QWidget* w = b->InputWindow();
                if (!w)
                    Fail(where, "no window to take a picture of");
                QScreen* s = w->screen();
                QPixmap p = s ? s->grabWindow(w->winId()) : QPixmap();
                if (p.isNull() || !p.save(QString::fromStdString(text), "PNG"))
                    Fail(where, "cannot save the picture " + text);
            });
        } else {
            *error = where + ": unknown action '" + verb + "'";
            return false;
        }
    }
    return true;
}

} // namespace port::ui::qt
