// The handles on the phone's picture driven by the pointer: the bubble's drag and wheel limits,
// the divider's limits and direction, the double-click swap, moving the monitor by the picture,
// the pointer passing through outside framing, and one file write per gesture.

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>

#include <QTest>
#include <QWheelEvent>
#include <nlohmann/json.hpp>

#include "app/monitor/layout_handles.h"
#include "app/overlays/overlay_test_support.h"

namespace tavo::app {
namespace {

using testing::makeStudio;
using testing::qtApp;

struct Rig {
    bool appMade = (qtApp(), true);
    std::unique_ptr<Studio> studio = makeStudio();
    QWidget window;
    LayoutHandles* handles;
    Rig() {
        window.setGeometry(500, 300, 288, 512);
        handles = new LayoutHandles(*studio, &window);
        studio->setPhase(Phase::framing);
        window.show();
    }
    // Presses at `from`, moves in `steps` equal steps to `to`, releases there.
    void drag(QPoint from, QPoint to, int steps = 10) {
        QTest::mousePress(handles, Qt::LeftButton, {}, from);
        for (int i = 1; i <= steps; ++i) QTest::mouseMove(handles, from + (to - from) * i / steps);
        QTest::mouseRelease(handles, Qt::LeftButton, {}, to);
    }
    // A pointer move with no button held.
    void hover(QPoint at) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), handles->mapToGlobal(QPointF(at)), Qt::NoButton, {}, {});
        QApplication::sendEvent(handles, &e);
    }
    void wheel(QPoint at, int clicks) {
        QWheelEvent e(at, handles->mapToGlobal(QPointF(at)), {}, {0, 120 * clicks}, Qt::NoButton, {}, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(handles, &e);
    }
    nlohmann::json onDisk() const {
        std::ifstream in(studio->store().file());
        return nlohmann::json::parse(in).at("prefs");
    }
};

// Default bubble: centre (69, 369) on the layer, radius 43.
const QPoint bubble{69, 369};

TEST(LayoutHandles, BubbleDragStopsAtTheEdgesAndIsSavedOnceAtTheEnd) {
    Rig rig;
    QTest::mousePress(rig.handles, Qt::LeftButton, {}, bubble);
    for (int i = 1; i <= 30; ++i) QTest::mouseMove(rig.handles, bubble + QPoint(-20 * i, 20 * i));
    EXPECT_TRUE(rig.handles->bubbleActive());
    EXPECT_NEAR(rig.studio->prefs().bubbleX, 0.15, 1e-9);
    EXPECT_NEAR(rig.studio->prefs().bubbleY, 1 - 0.15 * 0.5625, 1e-9);
    EXPECT_LE(rig.studio->store().writes(), 1) << "the file is not written on every pointer event";
    QTest::mouseRelease(rig.handles, Qt::LeftButton, {}, bubble + QPoint(-600, 600));
    EXPECT_FALSE(rig.handles->bubbleActive());
    EXPECT_NEAR(rig.onDisk().at("bubbleX").get<double>(), 0.15, 1e-9) << "the gesture's end reaches the file";

    // Back towards the middle: the move counts from the clamped value the drag began with.
    Rig free;
    free.drag(bubble, bubble + QPoint(29, -51));
    EXPECT_NEAR(free.studio->prefs().bubbleX, 0.24 + 29.0 / 288, 1e-9);
    EXPECT_NEAR(free.studio->prefs().bubbleY, 0.72 - 51.0 / 512, 1e-9);
}

TEST(LayoutHandles, WheelOnTheBubbleResizesWithinLimits) {
    Rig rig;
    rig.wheel(bubble, 2);
    EXPECT_NEAR(rig.studio->prefs().bubbleSize, 0.3 * LayoutHandles::wheelStep * LayoutHandles::wheelStep, 1e-9);
    for (int i = 0; i < 40; ++i) rig.wheel(bubble, 1);
    EXPECT_NEAR(rig.studio->prefs().bubbleSize, 0.5, 1e-9);
    for (int i = 0; i < 80; ++i) rig.wheel(bubble, -1);
    EXPECT_NEAR(rig.studio->prefs().bubbleSize, 0.18, 1e-9);
    // Away from the bubble the wheel leaves the size alone (after the gesture ends).
    QTest::qWait(LayoutHandles::wheelPauseMs + 100);
    EXPECT_NEAR(rig.onDisk().at("bubbleSize").get<double>(), 0.18, 1e-9);
    rig.wheel({250, 50}, 3);
    EXPECT_NEAR(rig.studio->prefs().bubbleSize, 0.18, 1e-9);
}

TEST(LayoutHandles, DividerDragStopsAtItsLimitsAndGrowsTheUpperCard) {
    Rig rig;
    Prefs p = rig.studio->prefs();
    p.layout = Layout::split;
    p.style = FrameStyle::bleed;
    p.splitRatio = 0.5;
    rig.studio->setPrefs(p);
    const int line = int(std::lround(0.5 * 1920 * 288 / 1080));  // 256
    rig.drag({144, line}, {144, line + 10});
    EXPECT_NEAR(rig.studio->prefs().splitRatio, 0.5 + 10 / (288.0 / 1080) / 1920, 1e-9);
    rig.drag({144, line + 10}, {144, 511});
    EXPECT_NEAR(rig.studio->prefs().splitRatio, 0.72, 1e-9);
    // Camera on top: the divider is where the camera card ends; dragging down lowers the ratio.
    p = rig.studio->prefs();
    p.cameraOnTop = true;
    p.splitRatio = 0.5;
    rig.studio->setPrefs(p);
    rig.drag({144, line}, {144, line + 10});
    EXPECT_NEAR(rig.studio->prefs().splitRatio, 0.5 - 10 / (288.0 / 1080) / 1920, 1e-9);
    rig.drag({144, line + 10}, {144, 0});
    EXPECT_NEAR(rig.studio->prefs().splitRatio, 0.72, 1e-9);
    rig.drag({144, int((1 - 0.72) * 1920 * 288 / 1080)}, {144, 511});
    EXPECT_NEAR(rig.studio->prefs().splitRatio, 0.34, 1e-9);
    // Hovering the divider shows the up-down cursor on this widget only.
    const QPoint grip{144, int((1 - 0.34) * 1920 * 288 / 1080)};
    rig.hover(grip);
    EXPECT_TRUE(rig.handles->hoverDivider());
    EXPECT_EQ(rig.handles->cursor().shape(), Qt::SizeVerCursor);
    rig.hover({144, 20});
    EXPECT_FALSE(rig.handles->hoverDivider());
    EXPECT_EQ(rig.handles->cursor().shape(), Qt::ArrowCursor);
}

TEST(LayoutHandles, DoubleClickOnTheCameraCardSwapsASingleClickDoesNot) {
    Rig rig;
    Prefs p = rig.studio->prefs();
    p.layout = Layout::split;
    rig.studio->setPrefs(p);
    const QPoint cameraCard{144, 400};
    QTest::mouseClick(rig.handles, Qt::LeftButton, {}, cameraCard);
    EXPECT_FALSE(rig.studio->prefs().cameraOnTop);
    QTest::mouseDClick(rig.handles, Qt::LeftButton, {}, cameraCard);
    EXPECT_TRUE(rig.studio->prefs().cameraOnTop);
    EXPECT_TRUE(rig.onDisk().at("cameraOnTop").get<bool>());
    // The camera card is now on top: at y 400 lies the screen card, where a double-click does nothing.
    QTest::mouseDClick(rig.handles, Qt::LeftButton, {}, {144, 400});
    EXPECT_TRUE(rig.studio->prefs().cameraOnTop);
    QTest::mouseDClick(rig.handles, Qt::LeftButton, {}, {144, 60});
    EXPECT_FALSE(rig.studio->prefs().cameraOnTop);
}

TEST(LayoutHandles, SwappedCardsSlideToTheirPlacesOnTheSpring) {
    Rig rig;
    Prefs p = rig.studio->prefs();
    p.layout = Layout::split;
    rig.studio->setPrefs(p);
    const Slots before = Geometry::slots(p);
    EXPECT_FALSE(rig.handles->cardsInMotion()) << "nothing moves before a swap";
    std::vector<double> cameraTops;
    QObject::connect(rig.handles, &LayoutHandles::cardsMoved, [&] {
        if (const auto s = rig.handles->cardsInMotion()) cameraTops.push_back(s->camera->y);
    });
    QTest::mouseDClick(rig.handles, Qt::LeftButton, {}, {144, 400});
    const Slots after = Geometry::slots(rig.studio->prefs());
    ASSERT_TRUE(rig.handles->cardsInMotion());
    EXPECT_EQ(rig.handles->cardsInMotion()->camera, before.camera) << "the slide starts where the cards were";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.handles->cardsInMotion(); }, 2000));
    ASSERT_GE(cameraTops.size(), 3u);
    // The camera card rises from below to the top, passing its place a little before settling.
    EXPECT_GT(cameraTops.front(), after.camera->y + 0.5 * (before.camera->y - after.camera->y));
    EXPECT_LT(*std::min_element(cameraTops.begin(), cameraTops.end()), after.camera->y + 1e-9);
    EXPECT_GT(*std::min_element(cameraTops.begin(), cameraTops.end()), after.camera->y - 0.02 * before.camera->y);
    EXPECT_EQ(Geometry::slots(rig.studio->prefs()), after);
}

TEST(LayoutHandles, DraggingElsewhereMovesTheWindowAndOutsideFramingNothingHappens) {
    struct Case {
        const char* name;
        Layout layout;
        QPoint from;
    };
    const Case cases[] = {
        {"screen card", Layout::screen, {200, 100}},
        {"me layout", Layout::me, {69, 369}},
        {"split camera card", Layout::split, {144, 450}},
    };
    for (const auto& c : cases) {
        Rig rig;
        Prefs p = rig.studio->prefs();
        p.layout = c.layout;
        rig.studio->setPrefs(p);
        const Prefs before = rig.studio->prefs();
        const QPoint origin = rig.window.pos();
        QTest::mousePress(rig.handles, Qt::LeftButton, {}, c.from);
        QTest::mouseMove(rig.handles, c.from + QPoint(40, 30));
        QTest::mouseRelease(rig.handles, Qt::LeftButton, {}, c.from + QPoint(40, 30));
        EXPECT_EQ(rig.window.pos(), origin + QPoint(40, 30)) << c.name;
        EXPECT_EQ(rig.studio->prefs(), before) << c.name;
    }
    Rig rig;
    rig.studio->setPhase(Phase::recording);
    EXPECT_TRUE(rig.handles->testAttribute(Qt::WA_TransparentForMouseEvents));
    rig.studio->setPhase(Phase::framing);
    EXPECT_FALSE(rig.handles->testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace
}  // namespace tavo::app
