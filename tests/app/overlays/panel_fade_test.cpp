// Overlay panel fades, stepped through their animation: the opacity on the ease-in-ease-out
// curve, the completion, and a newer fade that cancels an older one's completion (a hide that
// would end after a newer show must not hide the panel).

#include <gtest/gtest.h>

#include <QTest>

#include "app/overlays/overlay_panel.h"
#include "app/overlays/overlay_test_support.h"

namespace tavo::app {
namespace {

// Window opacity is kept in 1/255 steps.
constexpr double kStep = 1.0 / 255 + 1e-9;

// y of the fade curve (cubic Bézier (0.42, 0) (0.58, 1)) at x, solved independently of Qt.
double easeAt(double x) {
    auto coord = [](double t, double a, double b) {
        return 3 * (1 - t) * (1 - t) * t * a + 3 * (1 - t) * t * t * b + t * t * t;
    };
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (coord(mid, 0.42, 0.58) < x ? lo : hi) = mid;
    }
    return coord((lo + hi) / 2, 0, 1);
}

class PanelFade : public ::testing::Test {
protected:
    void SetUp() override {
        testing::qtApp();
        panel_ = std::make_unique<OverlayPanel>(panels_, PanelLevel::island);
        panel_->setGeometry(10, 10, 200, 100);
    }
    // Holds the running fade still and moves it to `ms`.
    static void step(QVariantAnimation* a, int ms) {
        ASSERT_NE(a, nullptr);
        a->pause();
        a->setCurrentTime(ms);
    }
    PanelStack panels_;
    std::unique_ptr<OverlayPanel> panel_;
};

TEST_F(PanelFade, OpacityFollowsTheCurveAndTheCompletionRunsOnce) {
    panel_->setWindowOpacity(0);
    panel_->orderFront();
    int done = 0;
    panel_->fade(1, 0.8, [&] { ++done; });
    QVariantAnimation* a = panel_->runningFade();
    for (double f : {0.25, 0.5, 0.75}) {
        step(a, int(800 * f));
        EXPECT_NEAR(panel_->windowOpacity(), easeAt(f), kStep) << f;
    }
    EXPECT_EQ(done, 0);
    a->setCurrentTime(800);
    EXPECT_NEAR(panel_->windowOpacity(), 1, kStep);
    EXPECT_EQ(done, 1);
    // Fading down from the middle starts where the opacity is.
    panel_->setWindowOpacity(0.6);
    panel_->fade(0, 1.0);
    step(panel_->runningFade(), 500);
    EXPECT_NEAR(panel_->windowOpacity(), 0.6 * (1 - easeAt(0.5)), kStep);
}

TEST_F(PanelFade, AHideThenAShowWithinATenthOfASecondLeavesThePanelVisible) {
    panel_->setWindowOpacity(1);
    panel_->orderFront();
    OverlayPanel* panel = panel_.get();
    bool hidden = false;
    panel_->fade(0, 0.25, [&] {
        hidden = true;
        panel->orderOut();
    });
    QPointer<QVariantAnimation> hide = panel_->runningFade();
    step(hide, 100);
    EXPECT_LT(panel_->windowOpacity(), 1);
    panel_->fade(1, 0.5);
    QVariantAnimation* show = panel_->runningFade();
    ASSERT_NE(show, hide.data());
    // The hide's animation is stopped; even driven to its end it completes nothing.
    if (hide) hide->setCurrentTime(250);
    step(show, 500);
    // Let every timer that might still be pending run out on the real clock.
    QTest::qWait(400);
    EXPECT_FALSE(hidden);
    EXPECT_TRUE(panel_->isVisible());
    EXPECT_NEAR(panel_->windowOpacity(), 1, kStep);
}

TEST_F(PanelFade, AHideOrdersThePanelOutWhenItEnds) {
    panel_->setWindowOpacity(1);
    panel_->orderFront();
    OverlayPanel* panel = panel_.get();
    panel_->fade(0, 0.2, [panel] { panel->orderOut(); });
    step(panel_->runningFade(), 100);
    EXPECT_TRUE(panel_->isVisible());
    panel_->runningFade()->setCurrentTime(200);
    EXPECT_FALSE(panel_->isVisible());
    EXPECT_EQ(panel_->runningFade(), nullptr);
    // A fade without duration acts at once.
    bool ran = false;
    panel_->fade(0.5, 0, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_NEAR(panel_->windowOpacity(), 0.5, kStep);
}

TEST_F(PanelFade, PanelsTakeNoFocusExceptTheKeyPanel) {
    EXPECT_TRUE(panel_->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel_->windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
    EXPECT_TRUE(panel_->testAttribute(Qt::WA_ShowWithoutActivating));
    KeyPanel key(panels_, PanelLevel::monitor);
    EXPECT_FALSE(key.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    OverlayPanel dim(panels_, PanelLevel::dim, OverlayPanel::Input::none);
    EXPECT_TRUE(dim.windowFlags().testFlag(Qt::WindowTransparentForInput));
}

}  // namespace
}  // namespace tavo::app
