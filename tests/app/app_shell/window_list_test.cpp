#include "app/app_shell/window_list.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>

namespace tavo::app {
namespace {

bool hasNear(const std::vector<Rect>& list, const Rect& want) {
    for (const Rect& r : list)
        if (std::abs(r.x - want.x) <= 2 && std::abs(r.y - want.y) <= 2 && std::abs(r.width - want.width) <= 4 &&
            std::abs(r.height - want.height) <= 4)
            return true;
    return false;
}

// Another program's window gives snap edges; ours, and one outside the display, do not.
TEST(WindowList, OtherProgramsWindowsOnTheDisplay) {
    int argc = 1;
    char name[] = "window_list_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QWidget ours;
    ours.setGeometry(600, 300, 400, 300);
    ours.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ours));

    QProcess other;
    other.start("xmessage", {"-geometry", "300x200+100+50", "a window of another program"});
    ASSERT_TRUE(other.waitForStarted(5000));
    const Rect display{0, 0, 1280, 800};
    std::vector<Rect> got;
    for (int i = 0; i < 100 && !hasNear(got, {100, 50, 300, 200}); ++i) {
        QTest::qWait(50);
        got = WindowList::windows(display);
    }
    // The same window seen from a display to its right: not on it.
    const auto offDisplay = WindowList::windows({1280, 0, 1280, 800});
    other.kill();
    other.waitForFinished(5000);
    EXPECT_TRUE(hasNear(got, {100, 50, 300, 200}));
    EXPECT_FALSE(hasNear(got, {600, 300, 400, 300}));
    EXPECT_TRUE(offDisplay.empty());
}

}  // namespace
}  // namespace tavo::app
