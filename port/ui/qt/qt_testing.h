// Test support for the desktop backend: one application object on Qt's
// offscreen platform for the whole test binary, a fixture that installs a
// QtBackend, and lookups of the widgets that show the model's controls.
#pragma once

#include "port/ui/afxwin.h"
#include "port/ui/qt/qtbackend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace qttest {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "lwz_qt_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The offscreen platform tells of every window feature it lacks.
        static QtMessageHandler chained = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
                if (!msg.startsWith("This plugin does not support"))
                    chained(type, ctx, msg);
            });
        auto* a = new QApplication(argc, argv);
        a->setQuitOnLastWindowClosed(false);
        return a;
    }();
    return *app;
}

// The button of a backend box or chooser by its text ("&No", "OK").
inline QAbstractButton* ButtonByText(QWidget* window, const QString& text) {
    if (!window)
        return nullptr;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

class QtUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        backend = std::make_unique<port::ui::qt::QtBackend>();
        previous = AfxSetBackend(backend.get());
        // A window left waiting fails the test and is closed.
        backend->SetOutOfSteps([this] {
            QWidget* w = Input();
            ADD_FAILURE() << "\"" << (w ? w->windowTitle().toStdString() : std::string("?"))
                          << "\" waits for a user and no step is left";
            if (auto* d = dynamic_cast<QDialog*>(w))
                d->reject();
            else if (CWnd* top = port::ui::TopModalWindow())
                top->EndModalLoop(IDCANCEL);
        });
    }
    void TearDown() override {
        port::ui::ProcessPostedMessages();
        EXPECT_EQ(backend->PendingSteps(), 0u) << "steps left over";
        AfxSetBackend(previous);
        backend.reset();
    }

    // Runs fn when a modal loop next waits for input (after earlier steps).
    void Step(std::function<void()> fn) { backend->AddStep(std::move(fn)); }
    QWidget* Input() { return backend->InputWindow(); }
    // Control `id` of the window taking input.
    QWidget* Ctl(int id) { return backend->FindControl(id); }
    void Click(int id) {
        QWidget* w = Ctl(id);
        ASSERT_NE(w, nullptr) << "no control " << id;
        // Radio buttons and check boxes take clicks on their indicator and
        // text only: click the indicator.
        auto* b = dynamic_cast<QAbstractButton*>(w);
        QPoint at = b && b->isCheckable() ? QPoint(std::min(6, w->width() / 2), w->height() / 2)
                                          : w->rect().center();
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    }
    void Type(int id, const char* text) {
        QWidget* w = Ctl(id);
        ASSERT_NE(w, nullptr) << "no control " << id;
        QTest::mouseClick(w, Qt::LeftButton);
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Delete);
        QTest::keyClicks(w, text);
    }
    // A key in the focused widget of the window taking input.
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != Input())
            target = Input();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, mods);
    }

    std::unique_ptr<port::ui::qt::QtBackend> backend;
    port::ui::Backend* previous = nullptr;
};

} // namespace qttest
