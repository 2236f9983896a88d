// The monitor's panel: its frame on show, hide and show again, the compact switch and back, a
// short screen, and being brought forward without taking the keyboard.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/monitor/monitor_window.h"
#include "app/overlays/overlay_test_support.h"

namespace tavo::app {
namespace {

using testing::makeStudio;
using testing::qtApp;

QRect q(const Rect& r) { return QRect(int(r.x), int(r.y), int(r.width), int(r.height)); }

struct Rig {
    bool appMade = (qtApp(), true);
    std::unique_ptr<Studio> studio = makeStudio();
    int built = 0;
    PanelStack panels;
    MonitorWindow monitor{panels, *studio, [this](QWidget* panel) {
                              ++built;
                              return new QLabel("monitor", panel);
                          }};
    // Lets every running fade finish.
    static void settle() { QTest::qWait(int((MonitorWindow::switchOut + MonitorWindow::switchIn) * 1000) + 150); }
};

const Rect screen{0, 0, 1920, 1080};
const Rect captureLeft{100, 100, 600, 800};

TEST(MonitorWindow, ShowHideAndShowAgainKeepTheUsersPlace) {
    Rig rig;
    rig.monitor.hide();
    rig.monitor.setCompact(true, screen);
    EXPECT_EQ(rig.monitor.panel(), nullptr) << "nothing happens before the first show";

    rig.monitor.show(screen, captureLeft);
    ASSERT_NE(rig.monitor.panel(), nullptr);
    EXPECT_EQ(rig.monitor.panel()->geometry(), QRect(1548, 110, 360, 860));
    EXPECT_EQ(rig.monitor.panel()->level(), PanelLevel::monitor);
    rig.monitor.panel()->move(300, 50);  // the user drags it
    rig.monitor.hide();
    Rig::settle();
    EXPECT_FALSE(rig.monitor.panel()->isVisible());
    rig.monitor.show(screen, captureLeft);
    EXPECT_EQ(rig.monitor.panel()->geometry(), QRect(300, 50, 360, 860));
    EXPECT_EQ(rig.built, 1) << "the panel is built once";
    Rig::settle();
    EXPECT_DOUBLE_EQ(rig.monitor.panel()->windowOpacity(), 1);

    // The remembered place is on a screen that went away: beside the capture frame on this one.
    const Rect small{0, 0, 1280, 1024};
    rig.monitor.panel()->move(1500, 50);
    rig.monitor.hide();
    Rig::settle();
    rig.monitor.show(small, {700, 100, 400, 600});
    EXPECT_EQ(rig.monitor.panel()->geometry(), QRect(12, 82, 360, 860));
}

TEST(MonitorWindow, CompactAndBackRestoresTheExactFrame) {
    Rig rig;
    rig.monitor.show(screen, captureLeft);
    rig.monitor.panel()->move(700, 120);
    rig.studio->setCompact(true);
    rig.monitor.setCompact(true, screen);
    Rig::settle();
    EXPECT_EQ(rig.monitor.panel()->geometry(), QRect(755, 144, 250, 68));
    EXPECT_DOUBLE_EQ(rig.monitor.panel()->windowOpacity(), 1);
    // Hidden and shown while compact: the bar again, under the remembered full frame.
    rig.monitor.hide();
    Rig::settle();
    rig.monitor.show(screen, captureLeft);
    EXPECT_EQ(rig.monitor.panel()->geometry(), QRect(755, 144, 250, 68));
    rig.studio->setCompact(false);
    rig.monitor.setCompact(false, screen);
    Rig::settle();
    EXPECT_EQ(rig.monitor.panel()->geometry(), QRect(700, 120, 360, 860));
}

TEST(MonitorWindow, AShortScreenOpensCompactAndForwardNeverTakesTheKeyboard) {
    Rig rig;
    const Rect laptop{0, 0, 1366, 738};
    rig.monitor.show(laptop, captureLeft);
    EXPECT_TRUE(rig.studio->compact());
    EXPECT_EQ(rig.monitor.panel()->geometry(), q({1049, 24, 250, 68}));
    ASSERT_TRUE(rig.monitor.placed());
    EXPECT_EQ(q(*rig.monitor.placed()), QRect(994, 0, 360, 860));

    QWidget other;
    other.setGeometry(0, 0, 200, 200);
    other.show();
    other.activateWindow();
    QTest::qWait(50);
    QWidget* before = QApplication::activeWindow();
    rig.monitor.bringForward();
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), before);
    EXPECT_NE(QApplication::activeWindow(), rig.monitor.panel());
}

}  // namespace
}  // namespace tavo::app
