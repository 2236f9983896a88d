// The frame view's pointer handling under QTest: zones and their hints and cursors, presses on
// the buttons, corner resizes with the opposite anchor, moves, the double-click zoom that starts
// no drag, wheel and pinch factors, the end of a drag, and frame controls that went away.

#include <gtest/gtest.h>

#include <cmath>

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>

#include "app/overlays/frame_view.h"
#include "app/overlays/overlay_test_support.h"

namespace tavo::app {
namespace {

using testing::FakeFrameControls;

// Puts a shown FrameView over fake controls that record the calls made on them, so a test sends
// pointer events to the view and then reads `calls`, the drag and the controls' state. All pointer
// positions are in the view's own coordinates, where the frame's corners are (26, 52), (326, 52),
// (26, 552) and (326, 552).
class FrameViewPointer : public ::testing::Test {
protected:
    void SetUp() override {
        testing::qtApp();
        studio_ = testing::makeStudio();
        controls_ = new FakeFrameControls(*studio_);
        view_ = std::make_unique<FrameView>();
        view_->setControls(controls_);
        // The 400 to the right of the frame leave room for the buttons beside the chip; the 26 and
        // 52 are the margins left of and above the frame.
        view_->setGeometry(200, 150, 26 + 300 + 400, 52 + 500 + 26);
        view_->setRegionSize(QSizeF(300, 500));  // region (26, 52, 300, 500)
        FrameState s;
        s.phase = Phase::framing;
        view_->setState(s);
        view_->show();
    }
    void TearDown() override {
        view_.reset();
        // The view goes first, while its controls still exist. The QPointer is null if a test has
        // already deleted the controls, and deleting null does nothing.
        delete controls_.data();
    }
    int count(const std::string& call) const {
        return int(std::count(controls_->calls.begin(), controls_->calls.end(), call));
    }
    void setPhase(Phase phase) {
        // Starts from the view's present state so that only the phase changes.
        FrameState s = view_->state();
        s.phase = phase;
        view_->setState(s);
    }

    std::unique_ptr<Studio> studio_;
    QPointer<FakeFrameControls> controls_;
    std::unique_ptr<FrameView> view_;
};

TEST_F(FrameViewPointer, ZonesHintsAndCursorsFollowTheLayout) {
    const FrameLayout l = view_->layout();
    ASSERT_FALSE(l.spark.isEmpty());
    // The buttons sit right of the chip, level with it.
    EXPECT_EQ(l.spark.topLeft(), QPointF(l.chip.right() + 6, l.chip.top()));
    EXPECT_EQ(l.hide.topLeft(), QPointF(l.spark.right() + 6, l.chip.top()));

    struct Case {
        const char* what;
        QPointF at;
        FrameView::Zone::Kind zone;
        int corner;
        std::optional<FrameHint> hint;
        Qt::CursorShape cursor;
    };
    // Corners are numbered 0 and 1 along the top, 2 and 3 along the bottom. A corner reaches just
    // under 28 points: 27.9 below the bottom-left one still counts, exactly 28 beside the top-left
    // one is already a move, and 19 by 19 from the top-right one is about 26.9 in a straight line.
    // Outside there is no hint, yet the cursor is still the open hand.
    const Case cases[] = {
        {"top-left corner", {26 + 10, 52 + 10}, FrameView::Zone::corner, 0, FrameHints::resize(), Qt::SizeFDiagCursor},
        {"top-right corner",
         {326 - 19, 52 + 19},
         FrameView::Zone::corner,
         1,
         FrameHints::resize(),
         Qt::SizeBDiagCursor},
        {"bottom-left corner", {26, 552 + 27.9}, FrameView::Zone::corner, 2, FrameHints::resize(), Qt::SizeBDiagCursor},
        {"bottom-right corner",
         {326 + 5, 552 + 5},
         FrameView::Zone::corner,
         3,
         FrameHints::resize(),
         Qt::SizeFDiagCursor},
        {"28 points from a corner is not on it",
         {26 + 28, 52},
         FrameView::Zone::move,
         -1,
         FrameHints::move(),
         Qt::OpenHandCursor},
        {"left edge", {20, 300}, FrameView::Zone::move, -1, FrameHints::move(), Qt::OpenHandCursor},
        {"inside the frame", {176, 300}, FrameView::Zone::move, -1, FrameHints::move(), Qt::OpenHandCursor},
        {"beyond the grown region", {326 + 27, 300}, FrameView::Zone::outside, -1, std::nullopt, Qt::OpenHandCursor},
        {"find button", l.spark.center(), FrameView::Zone::spark, -1, FrameHints::suggest(), Qt::PointingHandCursor},
        {"close button", l.hide.center(), FrameView::Zone::hide, -1, FrameHints::close(), Qt::PointingHandCursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameView::Zone z = view_->zone(c.at);
        EXPECT_EQ(z.kind, c.zone);
        // The index means something only for a corner, so the -1 in the other rows is not
        // compared.
        if (c.zone == FrameView::Zone::corner) {
            EXPECT_EQ(z.index, c.corner);
        }
        EXPECT_EQ(view_->hint(c.at), c.hint);
        EXPECT_EQ(view_->cursorAt(c.at), c.cursor);
    }
}

TEST_F(FrameViewPointer, AButtonWinsOverANearbyCorner) {
    // A frame whose top-right corner lies just under the find button.
    view_->setRegionSize(QSizeF(FrameLayout::chipWidth() + 3.5, 500));
    const FrameLayout l = view_->layout();
    const QPointF p(l.spark.left() + 1, l.spark.bottom() - 1);
    // Makes sure the point really is within reach of the corner; otherwise the button would win
    // without any contest.
    ASSERT_TRUE(view_->corner(p).has_value());
    EXPECT_EQ(view_->zone(p).kind, FrameView::Zone::spark);
    QTest::mouseClick(view_.get(), Qt::LeftButton, {}, p.toPoint());
    // Comparing the whole list also shows that no "beginDrag" came from the corner underneath.
    EXPECT_EQ(controls_->calls, std::vector<std::string>{"suggest"});
}

TEST_F(FrameViewPointer, ButtonsActAndStartNoDrag) {
    const FrameLayout l = view_->layout();
    QTest::mouseClick(view_.get(), Qt::LeftButton, {}, l.spark.center().toPoint());
    QTest::mouseClick(view_.get(), Qt::LeftButton, {}, l.hide.center().toPoint());
    EXPECT_EQ(controls_->calls, (std::vector<std::string>{"suggest", "close"}));
    EXPECT_FALSE(view_->drag());
    // A finished drag marks the frame as learned, so this must still be false after two button
    // clicks.
    EXPECT_FALSE(studio_->learnedFrame());
}

TEST_F(FrameViewPointer, OutsideFramingTheButtonPlacesStartAMove) {
    // Taken before the phase changes, because outside framing the layout's button rectangles are
    // empty and have no useful centre.
    const QPointF spark = view_->layout().spark.center();
    setPhase(Phase::recording);
    EXPECT_TRUE(view_->layout().spark.isEmpty());
    EXPECT_TRUE(view_->layout().hide.isEmpty());
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, spark.toPoint());
    ASSERT_TRUE(view_->drag());
    EXPECT_EQ(view_->drag()->kind, FrameView::Drag::move);
    EXPECT_EQ(count("suggest"), 0);
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, spark.toPoint());
}

TEST_F(FrameViewPointer, ACornerResizesAboutTheOppositeCorner) {
    const QRectF home = controls_->home_;
    struct Case {
        QPoint at;
        QPointF anchor, corner;
    };
    // Each press lands 4 points inside its corner in both directions, (30, 56) for the corner at
    // (26, 52). The anchor and corner are in the controls' coordinates, that of `home_`, and all
    // rows use its starting value, so they expect a resize on the fake to leave `home_` as it was.
    const Case cases[] = {
        {{30, 56}, home.bottomRight(), home.topLeft()},
        {{322, 56}, home.bottomLeft(), home.topRight()},
        {{30, 548}, home.topRight(), home.bottomLeft()},
        {{322, 548}, home.topLeft(), home.bottomRight()},
    };
    for (const Case& c : cases) {
        // Drops the previous corner's calls, so that front() and back() below belong to this drag
        // alone.
        controls_->calls.clear();
        QTest::mousePress(view_.get(), Qt::LeftButton, {}, c.at);
        ASSERT_TRUE(view_->drag());
        EXPECT_EQ(view_->drag()->kind, FrameView::Drag::resize);
        EXPECT_EQ(view_->drag()->anchor, c.anchor);
        EXPECT_EQ(view_->drag()->corner, c.corner);
        // Pointer 15 right and 20 down: the grabbed corner is asked to follow it exactly.
        QTest::mouseMove(view_.get(), c.at + QPoint(15, 20));
        EXPECT_EQ(controls_->lastAnchor, c.anchor);
        // The grabbed corner moves by the pointer's own offset, so the 4 points between the press
        // and the corner never make it jump to the pointer.
        EXPECT_EQ(controls_->lastToward, c.corner + QPointF(15, 20));
        QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, c.at + QPoint(15, 20));
        EXPECT_EQ(controls_->calls.front(), "beginDrag");
        EXPECT_EQ(controls_->calls.back(), "saveHome");
    }
}

TEST_F(FrameViewPointer, AMoveFollowsThePointerAndEndsLearnedAndSaved) {
    const QRectF home = controls_->home_;
    // 12 points above the frame's top edge at 52, out of reach of the corners, so this starts a
    // move.
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, QPoint(176, 40));
    ASSERT_TRUE(view_->drag());
    EXPECT_EQ(view_->drag()->kind, FrameView::Drag::move);
    EXPECT_TRUE(controls_->dragging_);
    EXPECT_EQ(view_->cursorShape(), Qt::ClosedHandCursor);
    // 10 points right and 10 up on screen: the frame goes 10 right and 10 up (its top decreases).
    QTest::mouseMove(view_.get(), QPoint(186, 30));
    EXPECT_EQ(controls_->home_, home.translated(10, -10));
    // Every movement counts from the press, not from the last event.
    QTest::mouseMove(view_.get(), QPoint(196, 30));
    // The pointer is now 20 right and 10 up from the press. Adding that offset to the already
    // moved frame would give 30 right and 20 up instead.
    EXPECT_EQ(controls_->home_, home.translated(20, -10));
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, QPoint(196, 30));
    EXPECT_FALSE(view_->drag());
    EXPECT_FALSE(controls_->dragging_);
    // The release, not the movement, is what this test relies on to mark the frame learned, save
    // it once and bring back the open hand.
    EXPECT_TRUE(studio_->learnedFrame());
    EXPECT_EQ(count("saveHome"), 1);
    EXPECT_EQ(view_->cursorShape(), Qt::OpenHandCursor);
}

// The second press of a double-click arrives as its own event after the first click.
void doubleClick(QWidget* w, QPoint at) {
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    // The button is still held after this event, and no release follows it here: each caller
    // checks the state in between and then sends the release itself.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &dbl);
}

TEST_F(FrameViewPointer, ADoubleClickInTheMoveZoneZoomsWithoutADrag) {
    doubleClick(view_.get(), QPoint(176, 300));
    ASSERT_EQ(count("zoom"), 1);
    // The first click has already begun and ended a drag of its own, so the order matters here:
    // "zoom" has to be the last call, after that drag's.
    EXPECT_EQ(controls_->calls.back(), "zoom");  // nothing began after the zoom
    EXPECT_FALSE(view_->drag());
    // The release that completes the double-click finds no drag to end.
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, QPoint(176, 300));
    EXPECT_EQ(count("beginDrag"), 1);  // only the first click's
}

TEST_F(FrameViewPointer, ADoubleClickOnACornerStartsAResize) {
    doubleClick(view_.get(), QPoint(322, 548));
    EXPECT_EQ(count("zoom"), 0);
    // The first click's resize ended with its release, so a drag present now comes from the
    // double-click event, which a corner treats like an ordinary press.
    ASSERT_TRUE(view_->drag());
    EXPECT_EQ(view_->drag()->kind, FrameView::Drag::resize);
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, QPoint(322, 548));
}

TEST_F(FrameViewPointer, WheelAndPinchScaleByTheirFactors) {
    auto wheel = [&](QPoint pixels, QPoint angle) {
        QWheelEvent e(QPointF(176, 300), view_->mapToGlobal(QPointF(176, 300)), pixels, angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view_.get(), &e);
    };
    // The magnification is the relative change, so the expected factor is one plus it: 0.1 gives
    // 1.1.
    auto pinch = [&](double magnification) {
        QNativeGestureEvent e(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(176, 300),
                              QPointF(176, 300), view_->mapToGlobal(QPointF(176, 300)), magnification, QPointF());
        QApplication::sendEvent(view_.get(), &e);
    };
    wheel({}, {0, 120});      // one wheel click up
    wheel({0, 10}, {0, 30});  // trackpad: the pixels count, not the angle
    wheel({}, {0, -240});     // two wheel clicks down
    pinch(0.1);
    ASSERT_EQ(controls_->factors.size(), 4u);
    // The factor is the exponential of the scroll distance, so equal steps up and down cancel out.
    // A click of 120 and 10 trackpad pixels both give exp(0.04), which is 0.004 per pixel; two
    // clicks down give exp(-0.08). Had the second event used its angle of 30, its factor would be
    // exp(0.01).
    EXPECT_NEAR(controls_->factors[0], std::exp(0.04), 1e-12);
    EXPECT_NEAR(controls_->factors[1], std::exp(0.04), 1e-12);
    EXPECT_NEAR(controls_->factors[2], std::exp(-0.08), 1e-12);
    EXPECT_NEAR(controls_->factors[3], 1.1, 1e-12);
    EXPECT_FALSE(view_->drag());
    // A runaway delta is held to four times per event, never infinity.
    wheel({0, 1000000}, {});
    // At 0.004 per pixel this event would ask for exp(4000), which overflows a double.
    EXPECT_NEAR(controls_->factors.back(), 4.0, 1e-9);
}

TEST_F(FrameViewPointer, WithoutTheControlsOnlyTheReleaseActs) {
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, QPoint(176, 40));
    ASSERT_TRUE(view_->drag());
    // Deletes the controls in the middle of a drag. This also clears the fixture's QPointer, so
    // TearDown does not delete them a second time.
    delete controls_.data();
    QTest::mouseMove(view_.get(), QPoint(190, 50));
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, QPoint(190, 50));
    // The release has to clear the drag and the closed hand even with nobody left to tell, or the
    // view would stay stuck in a drag.
    EXPECT_FALSE(view_->drag());
    EXPECT_EQ(view_->cursorShape(), Qt::OpenHandCursor);
    // Presses, wheels and double-clicks do nothing now.
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, QPoint(176, 40));
    EXPECT_FALSE(view_->drag());
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, QPoint(176, 40));
}

}  // namespace
}  // namespace tavo::app
