#include "app/app_shell/key_filter.h"

#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace tavo::app {
namespace {

using StudioCommands::Action;

TEST(KeyFilter, KeysDriveTheStudioUnlessATextFieldTypes) {
    int argc = 1;
    char name[] = "key_filter_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    Phase phase = Phase::framing;
    std::vector<Action> done;
    KeyFilter filter([&] { return phase; }, [&](Action a) { done.push_back(a); });
    app.installEventFilter(&filter);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* plain = new QWidget(&window);
    plain->setFocusPolicy(Qt::StrongFocus);
    auto* field = new QLineEdit(&window);
    layout->addWidget(plain);
    layout->addWidget(field);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    plain->setFocus();
    QTest::keyClick(plain, Qt::Key_Space);
    EXPECT_EQ(done, (std::vector<Action>{Action::beginCountdown}));  // once, though it passes several filters
    phase = Phase::recording;
    QTest::keyClick(plain, Qt::Key_P);
    QTest::keyClick(plain, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(plain, Qt::Key_W, Qt::ControlModifier);  // not while recording
    EXPECT_EQ(done, (std::vector<Action>{Action::beginCountdown, Action::togglePause, Action::toggleCompact}));

    // Typing goes into the field, never to the studio.
    done.clear();
    field->setFocus();
    QTest::keyClicks(field, "p p");
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(field->text(), "p p");
    // Ctrl+Q quits from a studio window, even from its text field.
    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(done, (std::vector<Action>{Action::quit}));

    // An open menu (the tray's, the More menu) takes its own keys: Esc closes it, not the studio.
    done.clear();
    phase = Phase::framing;
    plain->setFocus();
    QMenu menu;
    menu.addAction("Record");
    menu.popup(window.geometry().center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::keyClick(&menu, Qt::Key_Escape);
    EXPECT_TRUE(done.empty());
    EXPECT_FALSE(menu.isVisible());
}

}  // namespace
}  // namespace tavo::app
