// The dim view's panes around the hole and its darkness animation.

#include <gtest/gtest.h>

#include "app/overlays/dim_view.h"
#include "app/overlays/overlay_test_support.h"

namespace tavo::app {
namespace {

class DimViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::qtApp();
        owned_ = std::make_unique<DimView>();
        owned_->setGeometry(0, 0, 1000, 800);
    }
    DimView& view() { return *owned_; }
    std::unique_ptr<DimView> owned_;
};

TEST_F(DimViewTest, NoHoleIsOneSheetFromTwoHalves) {
    // The very first update lays out the panes even though "no hole" is where it started.
    view().update(std::nullopt, 0.42);
    const auto& p = view().panes();
    EXPECT_EQ(p[0], QRectF(-4, -4, 1008, 404));
    EXPECT_EQ(p[1], QRectF(-4, 400, 1008, 404));
    EXPECT_EQ(p[2].height(), 0);
    EXPECT_EQ(p[3].height(), 0);
    EXPECT_EQ(view().amount(), 0.42);
}

TEST_F(DimViewTest, PanesSurroundTheHoleAndReachPastTheEdges) {
    view().update(QRectF(0, 100, 200, 300), 0.42);
    const auto& p = view().panes();
    EXPECT_EQ(p[0], QRectF(-4, -4, 1008, 104));   // above
    EXPECT_EQ(p[1], QRectF(-4, 400, 1008, 404));  // below
    EXPECT_EQ(p[2], QRectF(-4, 100, 4, 300));     // left: entirely beyond the view
    EXPECT_EQ(p[3], QRectF(200, 100, 804, 300));  // right
    // A new size (another display) moves the panes with it.
    view().resize(1200, 800);
    view().update(QRectF(0, 100, 200, 300), 0.42);
    EXPECT_EQ(view().panes()[3], QRectF(200, 100, 1004, 300));
}

TEST_F(DimViewTest, DarknessAnimatesOnlyWhenItChanges) {
    view().update(QRectF(10, 10, 100, 100), 0.42);
    QVariantAnimation* a = view().runningAnimation();
    ASSERT_EQ(a->state(), QAbstractAnimation::Running);
    EXPECT_EQ(a->duration(), 450);
    a->pause();
    a->setCurrentTime(200);
    const double midway = view().opacity();
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 0.42);
    // The same values again: nothing restarts, nothing moves.
    const auto panes = view().panes();
    view().update(QRectF(10, 10, 100, 100), 0.42);
    EXPECT_EQ(a->currentTime(), 200);
    EXPECT_EQ(a->state(), QAbstractAnimation::Paused);
    EXPECT_EQ(view().panes(), panes);
    a->setCurrentTime(450);
    EXPECT_NEAR(view().opacity(), 0.42, 1e-9);
    // Framing to recording: from 0.42 down to 0.26; the hole jumps at once.
    view().update(QRectF(50, 10, 100, 100), 0.26);
    EXPECT_EQ(view().panes()[2], QRectF(-4, 10, 54, 100));
    a->pause();
    a->setCurrentTime(450);
    EXPECT_NEAR(view().opacity(), 0.26, 1e-9);
}

}  // namespace
}  // namespace tavo::app
