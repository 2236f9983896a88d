// On a virtual X server: when the countdown brings the monitor forward, typing meant for the
// window the user is working in still reaches that window, and nothing reaches the monitor.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "app/monitor/monitor_window.h"
#include "app/overlays/overlay_test_support.h"
#include "x_keys.h"

namespace tavo::app {
namespace {

TEST(CountdownKeys, TypingReachesTheWindowThatHadFocus) {
    testing::qtApp();
    testing::XKeys keys;
    ASSERT_TRUE(keys.ok());
    auto studio = testing::makeStudio();
    QLineEdit* inMonitor = nullptr;
    PanelStack panels;
    MonitorWindow monitor(panels, *studio, [&](QWidget* panel) {
        inMonitor = new QLineEdit(panel);
        return inMonitor;
    });

    QLineEdit editor;  // the app being recorded
    editor.setGeometry(100, 100, 300, 40);
    editor.show();
    editor.activateWindow();
    editor.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor, 5000));

    studio->setPhase(Phase::framing);
    monitor.show({0, 0, 1280, 800}, {100, 100, 500, 600});
    QTest::qWait(100);
    studio->setPhase(Phase::countdown);
    monitor.bringForward();
    QTest::qWait(200);
    keys.type("ab p");
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.text() == "ab p"; }, 3000)) << editor.text().toStdString();
    ASSERT_NE(inMonitor, nullptr);
    EXPECT_TRUE(inMonitor->text().isEmpty());
    EXPECT_NE(QApplication::activeWindow(), monitor.panel());
}

}  // namespace
}  // namespace tavo::app
