// The viewfinder's tick: when the frame panel takes the pointer and where it takes clicks, the
// panel's rectangle, the dim by phase, and the frame state it builds (readability points, pulse,
// safe zones, ideal size, hints); an unchanged state draws nothing; a drag whose release was lost
// ends; hiding mid-drag ends the drag.

#include <gtest/gtest.h>

#include <cmath>

#include <QTest>

#include "app/overlays/overlay_test_support.h"
#include "app/overlays/viewfinder.h"

namespace tavo::app {
namespace {

using testing::FakeFrameControls;

class ViewfinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::qtApp();
        studio_ = testing::makeStudio();
        controls_ = new FakeFrameControls(*studio_);
        vf_ = std::make_unique<Viewfinder>(panels_);
        vf_->pointer = [this] { return pointer_; };
        vf_->buttonDown = [this] { return button_; };
        studio_->setPhase(Phase::framing);
        vf_->show(display_, controls_);
    }
    void TearDown() override {
        vf_.reset();
        delete controls_.data();
    }
    void setPrefs(const std::function<void(Prefs&)>& change) {
        Prefs p = studio_->prefs();
        change(p);
        studio_->setPrefs(p);
    }
    const FrameState& tick(double now = 100) {
        vf_->update(now);
        return vf_->frameView().state();
    }
    // The frame on screen: the display starts at (200, 50).
    QRectF frame() const { return controls_->home_.translated(200, 50); }

    QRect display_{200, 50, 1920, 1200};
    std::unique_ptr<Studio> studio_;
    QPointer<FakeFrameControls> controls_;
    PanelStack panels_;
    std::unique_ptr<Viewfinder> vf_;
    QPointF pointer_{0, 0};
    std::optional<bool> button_ = true;
};

TEST_F(ViewfinderTest, WithoutControlsOrWhileHiddenATickChangesNothing) {
    Viewfinder idle(panels_);
    idle.pointer = [] { return QPointF(); };
    idle.update(1);
    EXPECT_EQ(idle.frameView().state(), FrameState{});
    EXPECT_EQ(idle.frameAlpha(), 0);

    tick();
    const FrameState before = vf_->frameView().state();
    const QRect geometry = vf_->framePanel().geometry();
    delete controls_.data();
    studio_->setPhase(Phase::recording);
    vf_->update(101);
    EXPECT_EQ(vf_->frameView().state(), before);
    EXPECT_EQ(vf_->framePanel().geometry(), geometry);
}

TEST_F(ViewfinderTest, WhereThePointerGrabsAndWhereClicksAreTaken) {
    const QRectF r = frame();
    const QPointF outsideLeft(r.left() - 20, r.center().y());
    const QPointF insideLeft(r.left() + 10, r.center().y());
    const QPointF onChip(r.left() + 40, r.top() - 30);
    struct Case {
        const char* what;
        Phase phase;
        bool follow;
        QPointF at;
        bool grabs;
    };
    const Case cases[] = {
        {"20 outside the edge in framing", Phase::framing, true, outsideLeft, true},
        {"10 inside the edge in framing", Phase::framing, true, insideLeft, false},
        {"the chip strip in framing", Phase::framing, true, onChip, true},
        {"the band in the countdown", Phase::countdown, true, outsideLeft, false},
        {"the band while recording with follow on", Phase::recording, true, outsideLeft, false},
        {"the band while recording with follow off", Phase::recording, false, outsideLeft, true},
        {"the chip strip while recording with follow off", Phase::recording, false, onChip, false},
        {"far away in framing", Phase::framing, true, QPointF(1900, 1200), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        studio_->setPhase(c.phase);
        setPrefs([&](Prefs& p) { p.follow = c.follow; });
        pointer_ = c.at;
        EXPECT_EQ(tick().hover, c.grabs);
        EXPECT_EQ(vf_->wasGrabbable(), c.grabs);
        // Clicks: taken exactly where the pointer could grab, whatever the last tick saw.
        const QRect panel = vf_->framePanel().geometry();
        const auto& region = vf_->framePanel().inputRegion();
        ASSERT_TRUE(region.has_value());
        auto takes = [&](QPointF global) {
            const QPoint local = (global - QPointF(panel.topLeft())).toPoint();
            return std::any_of(region->begin(), region->end(), [&](const QRect& b) { return b.contains(local); });
        };
        const bool possible = c.phase == Phase::framing || (c.phase == Phase::recording && !c.follow);
        EXPECT_EQ(takes(outsideLeft), possible);
        EXPECT_FALSE(takes(insideLeft));
        EXPECT_FALSE(takes(r.center()));
        EXPECT_EQ(takes(onChip), c.phase == Phase::framing);
    }
}

TEST_F(ViewfinderTest, ANarrowFrameGetsAPanelAsWideAsTheChipStrip) {
    controls_->home_ = QRectF(100.3, 100.6, 100, 300.2);
    tick();
    const QRect panel = vf_->framePanel().geometry();
    const QRectF r = frame();
    EXPECT_EQ(panel.left(), int(std::floor(r.left() - 26)));
    EXPECT_EQ(panel.top(), int(std::floor(r.top() - 52)));
    EXPECT_GE(panel.width(), FrameLayout::chipStripWidth());
    EXPECT_NEAR(vf_->frameView().regionSize().width(), 100, 1.0);
    EXPECT_NEAR(vf_->frameView().regionSize().height(), 300.2, 1.0);
    // A wide frame: 26 points of margin on either side.
    controls_->home_ = QRectF(100, 100, 900, 500);
    tick();
    EXPECT_EQ(vf_->framePanel().geometry(), QRect(200 + 100 - 26, 50 + 100 - 52, 952, 578));
    EXPECT_EQ(vf_->frameView().regionSize(), QSizeF(900, 500));
}

TEST_F(ViewfinderTest, DimByPhaseAndLayout) {
    const QRectF hole = controls_->home_;  // the frame in the dim panel's coordinates
    struct Case {
        Phase phase;
        Layout layout;
        std::optional<QRectF> hole;
        double amount;
    };
    const Case cases[] = {
        {Phase::framing, Layout::screen, hole, 0.42},        {Phase::countdown, Layout::split, hole, 0.42},
        {Phase::recording, Layout::screen, hole, 0.26},      {Phase::finishing, Layout::screen, std::nullopt, 0.42},
        {Phase::review, Layout::screen, std::nullopt, 0.42}, {Phase::idle, Layout::screen, std::nullopt, 0},
        {Phase::framing, Layout::me, std::nullopt, 0},       {Phase::review, Layout::me, std::nullopt, 0.42},
    };
    for (const Case& c : cases) {
        studio_->setPhase(c.phase);
        setPrefs([&](Prefs& p) { p.layout = c.layout; });
        tick();
        EXPECT_EQ(vf_->dimView().hole(), c.hole) << int(c.phase);
        EXPECT_EQ(vf_->dimView().amount(), c.amount) << int(c.phase);
    }
}

TEST_F(ViewfinderTest, TheFrameFadesInWhileVisibleAndOutOtherwise) {
    tick();
    EXPECT_EQ(vf_->frameAlpha(), 1);
    ASSERT_NE(vf_->framePanel().runningFade(), nullptr);
    vf_->framePanel().runningFade()->setCurrentTime(300);
    EXPECT_NEAR(vf_->framePanel().windowOpacity(), 1, 0.01);
    studio_->setPhase(Phase::review);
    tick();
    EXPECT_EQ(vf_->frameAlpha(), 0);
    vf_->framePanel().runningFade()->setCurrentTime(300);
    EXPECT_FALSE(vf_->framePanel().isVisible());
    EXPECT_EQ(vf_->framePanel().inputRegion(), std::vector<QRect>{});
}

// A take that follows the pointer moves the frame's marks with the view; capture clears where
// they were a moment ago, which the moving view then covers. So they leave at once when such a
// take starts, and stay while the frame stays put.
TEST_F(ViewfinderTest, TheFramesMarksLeaveAtOnceWhileATakeFollowsThePointer) {
    tick();
    vf_->framePanel().runningFade()->setCurrentTime(300);
    for (const bool follow : {false, true}) {
        setPrefs([follow](Prefs& p) { p.follow = follow; });
        studio_->setPhase(Phase::recording);
        tick();
        EXPECT_EQ(vf_->framePanel().isVisible(), !follow) << "follow " << follow;
        studio_->setPhase(Phase::framing);
        tick();
        if (auto* fade = vf_->framePanel().runningFade()) fade->setCurrentTime(300);
        EXPECT_TRUE(vf_->framePanel().isVisible());
    }
}

// They leave a moment before such a take starts, so a compositing manager has stopped painting
// them by its first picture; the time they left tells capture how much of that moment is past.
// The countdown's digit shows until then, and a countdown that is cancelled shows them again.
TEST_F(ViewfinderTest, TheFramesMarksLeaveAsTheCountdownEndsBeforeATakeThatFollows) {
    tick();
    vf_->framePanel().runningFade()->setCurrentTime(300);
    for (const bool follow : {false, true}) {
        setPrefs([follow](Prefs& p) { p.follow = follow; });
        studio_->setPhase(Phase::countdown);
        studio_->setCountdown(1);
        tick(100);
        EXPECT_TRUE(vf_->framePanel().isVisible()) << "follow " << follow;
        vf_->countdownEnding();
        tick(100.01);
        EXPECT_EQ(vf_->framePanel().isVisible(), !follow) << "follow " << follow;
        EXPECT_EQ(vf_->marksGoneAt(), follow ? std::optional<double>(100.01) : std::nullopt) << "follow " << follow;
        // Recording starts: what went stays gone, its time unchanged.
        studio_->setPhase(Phase::recording);
        tick(100.06);
        EXPECT_EQ(vf_->framePanel().isVisible(), !follow) << "follow " << follow;
        EXPECT_EQ(vf_->marksGoneAt(), follow ? std::optional<double>(100.01) : std::nullopt) << "follow " << follow;
        studio_->setPhase(Phase::framing);
        tick(101);
        if (auto* fade = vf_->framePanel().runningFade()) fade->setCurrentTime(300);
        EXPECT_TRUE(vf_->framePanel().isVisible());
    }
    // A countdown cancelled as it ends leaves the marks on, and the next one shows them until
    // its own end.
    studio_->setPhase(Phase::countdown);
    tick(102);
    vf_->countdownEnding();
    studio_->setPhase(Phase::framing);
    tick(102.01);
    EXPECT_TRUE(vf_->framePanel().isVisible());
    studio_->setPhase(Phase::countdown);
    tick(103);
    EXPECT_TRUE(vf_->framePanel().isVisible());
}

TEST_F(ViewfinderTest, ReadabilityPointsFromTheScreenSlotWidth) {
    setPrefs([](Prefs& p) { p.style = FrameStyle::bleed; });  // a screen slot 1080 wide
    const struct {
        double width;
        double points;
    } cases[] = {{1080, 5.0}, {540, 10.5}, {0, 0.0}, {400, 14.0}};
    for (const auto& c : cases) {
        controls_->home_ = QRectF(100, 100, c.width, 600);
        EXPECT_EQ(tick().points, c.points) << c.width;
    }
    // The floating card is 968 wide: 968 ÷ 540 × 14 × 0.3722 = 9.34 → 9.5.
    setPrefs([](Prefs& p) { p.style = FrameStyle::floating; });
    controls_->home_ = QRectF(100, 100, 540, 600);
    EXPECT_EQ(tick().points, 9.5);
}

TEST_F(ViewfinderTest, PulseFallsInTenthsAfterASuggestion) {
    vf_->setPulseUntil(100 + 0.9);
    EXPECT_EQ(tick(100).pulse, 1.0);
    EXPECT_EQ(tick(100.45).pulse, 0.5);
    EXPECT_EQ(tick(100.86).pulse, 0.0);  // 0.44 of a tenth left rounds to none
    EXPECT_EQ(tick(100.84).pulse, 0.1);
    EXPECT_EQ(tick(105).pulse, 0.0);
}

TEST_F(ViewfinderTest, SafeZonesOnlyForABleedingScreenOnAPlatform) {
    const struct {
        Layout layout;
        FrameStyle style;
        Platform platform;
        std::optional<std::vector<double>> safe;
    } cases[] = {
        {Layout::screen, FrameStyle::bleed, Platform::reels,
         std::vector<double>{220 / 1920.0, 420 / 1920.0, 150 / 1080.0}},
        {Layout::screen, FrameStyle::bleed, Platform::tiktok,
         std::vector<double>{130 / 1920.0, 330 / 1920.0, 150 / 1080.0}},
        {Layout::screen, FrameStyle::bleed, Platform::shorts,
         std::vector<double>{170 / 1920.0, 390 / 1920.0, 150 / 1080.0}},
        {Layout::screen, FrameStyle::bleed, Platform::none, std::nullopt},
        {Layout::screen, FrameStyle::floating, Platform::reels, std::nullopt},
        {Layout::split, FrameStyle::bleed, Platform::reels, std::nullopt},
    };
    for (const auto& c : cases) {
        setPrefs([&](Prefs& p) {
            p.layout = c.layout;
            p.style = c.style;
            p.platform = c.platform;
        });
        EXPECT_EQ(tick().safe, c.safe);
    }
}

TEST_F(ViewfinderTest, HintsGripAndIdealSize) {
    pointer_ = QPointF(5, 5);  // nowhere near the frame
    const FrameState& first = tick();
    EXPECT_EQ(first.hint, FrameHints::firstUse());
    EXPECT_FALSE(first.gripHot);
    EXPECT_FALSE(first.ideal);

    pointer_ = QPointF(frame().center().x(), frame().top() - 10);  // the band above the frame
    const FrameState& hot = tick();
    EXPECT_EQ(hot.hint, FrameHints::move());
    EXPECT_TRUE(hot.gripHot);

    studio_->setLearnedFrame(true);
    pointer_ = QPointF(5, 5);
    EXPECT_EQ(tick().hint, std::nullopt);

    // While dragging the hint is not looked up, the grip is hot and the ideal size shows.
    studio_->setLearnedFrame(false);
    controls_->dragging_ = true;
    controls_->ideal_ = 1000;
    pointer_ = frame().topLeft();  // a corner, whose hint would be "resize"
    const FrameState& drag = tick();
    EXPECT_EQ(drag.hint, FrameHints::firstUse());
    EXPECT_TRUE(drag.gripHot);
    EXPECT_TRUE(drag.hover);
    ASSERT_TRUE(drag.ideal);
    EXPECT_DOUBLE_EQ(*drag.ideal, 1.04);                       // 1000 ÷ 960
    EXPECT_EQ(vf_->framePanel().inputRegion(), std::nullopt);  // the whole panel while dragging
}

TEST_F(ViewfinderTest, AnUnchangedStateDrawsNothing) {
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    vf_->frameView().installEventFilter(&counter);
    tick(100);
    QTest::qWait(30);
    const int settled = counter.paints;
    for (int i = 0; i < 5; ++i) {
        tick(100 + i / 60.0);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(counter.paints, settled);
    vf_->setPulseUntil(100.9);
    tick(100.1);
    QTest::qWait(30);
    EXPECT_GT(counter.paints, settled);
}

TEST_F(ViewfinderTest, ADragWhoseReleaseWasLostEndsOnTheNextTick) {
    tick();
    FrameView& view = vf_->frameView();
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(26 + 100, 52 - 10));
    ASSERT_TRUE(view.drag());
    button_ = true;
    tick();
    EXPECT_TRUE(view.drag());  // still held
    button_ = std::nullopt;
    tick();
    EXPECT_TRUE(view.drag());  // unknown is not released
    button_ = false;
    tick();
    EXPECT_FALSE(view.drag());
    EXPECT_FALSE(controls_->dragging_);
    EXPECT_TRUE(studio_->learnedFrame());
    EXPECT_EQ(controls_->calls.back(), "saveHome");
}

TEST_F(ViewfinderTest, HidingMidDragEndsTheDragAndAQuickReshowStaysUp) {
    tick();
    FrameView& view = vf_->frameView();
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(26 + 100, 52 - 10));
    ASSERT_TRUE(view.drag());
    vf_->hide();
    EXPECT_FALSE(view.drag());
    EXPECT_FALSE(controls_->dragging_);
    EXPECT_FALSE(vf_->shown());
    // Opened again before the hide's fades end: the panels stay on screen.
    QTest::qWait(50);
    vf_->show(display_, controls_);
    tick();
    QTest::qWait(700);
    EXPECT_TRUE(vf_->dimPanel().isVisible());
    EXPECT_TRUE(vf_->framePanel().isVisible());
    EXPECT_NEAR(vf_->dimPanel().windowOpacity(), 1, 0.01);
    EXPECT_NEAR(vf_->framePanel().windowOpacity(), 1, 0.01);
}

}  // namespace
}  // namespace tavo::app
