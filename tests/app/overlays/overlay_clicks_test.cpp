// The studio overlays on a real X server: clicks made with XTest pass through the dim and
// through the frame panel outside its band and chip to the window below, the band and the chip's
// buttons take theirs; the screen shows the dim around the hole and, without a compositing
// manager, no dim and only the marks around the frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QToolTip>

#include "app/overlays/overlay_test_support.h"
#include "app/overlays/viewfinder.h"
#include "app/overlays/x_pointer.h"

namespace tavo::app {
namespace {

using testing::FakeFrameControls;

const QColor kBelow(40, 150, 90);

// A plain window under everything that notes where it was clicked.
class Below : public QWidget {
public:
    Below() {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, kBelow);
        setPalette(p);
    }
    std::vector<QPoint> clicks;

protected:
    void mousePressEvent(QMouseEvent* e) override { clicks.push_back(e->globalPosition().toPoint()); }
};

bool compositorWanted() {
    const char* v = std::getenv("TAVO_TEST_COMPOSITOR");
    return !v || std::string(v) != "0";
}

class OverlayClicks : public ::testing::Test {
protected:
    void SetUp() override {
        testing::qtApp();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(pointer_.ok());
        // The compositing manager takes a moment to claim its selection.
        QElapsedTimer t;
        t.start();
        while (OverlayPanel::translucencyBlends() != compositorWanted() && t.elapsed() < 5000) QTest::qWait(50);
        ASSERT_EQ(OverlayPanel::translucencyBlends(), compositorWanted());

        screen_ = QGuiApplication::primaryScreen()->geometry();
        below_ = std::make_unique<Below>();
        below_->setGeometry(screen_);
        below_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(below_.get()));

        studio_ = testing::makeStudio();
        studio_->setPhase(Phase::framing);
        controls_ = new FakeFrameControls(*studio_);
        controls_->home_ = QRectF(400, 150, 300, 500);
        vf_ = std::make_unique<Viewfinder>(panels_);
        vf_->show(screen_, controls_);
        settle();
    }
    void TearDown() override {
        vf_.reset();
        delete controls_.data();
        below_.reset();
    }
    // Ticks the viewfinder for a while so fades end and the panels are drawn.
    void settle(int ms = 700) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            vf_->update(t.elapsed() / 1000.0);
            QTest::qWait(16);
        }
    }
    void click(QPoint at) {
        pointer_.click(at.x(), at.y());
        settle(200);
    }
    QColor pixel(QPoint at) {
        return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
    }
    QRectF frame() const { return controls_->home_.translated(screen_.topLeft()); }

    testing::XPointer pointer_;
    QRect screen_;
    std::unique_ptr<Below> below_;
    std::unique_ptr<Studio> studio_;
    QPointer<FakeFrameControls> controls_;
    PanelStack panels_;
    std::unique_ptr<Viewfinder> vf_;
};

TEST_F(OverlayClicks, ClicksOutsideTheBandAndChipReachTheWindowBelow) {
    const QRectF r = frame();
    const QRect panel = vf_->framePanel().geometry();
    const QPoint inside = r.center().toPoint();
    const QPoint farAway(60, screen_.height() - 60);
    // In the frame panel, above the frame but right of the chip strip.
    const QPoint besideChip(panel.right() - 4, int(r.top()) - 40);
    ASSERT_TRUE(panel.contains(besideChip));
    ASSERT_GT(besideChip.x(), r.left() - 26 + FrameLayout::chipStripWidth());
    for (QPoint at : {inside, farAway, besideChip}) {
        below_->clicks.clear();
        click(at);
        ASSERT_EQ(below_->clicks.size(), 1u) << at.x() << "," << at.y();
        EXPECT_EQ(below_->clicks[0], at);
    }
    EXPECT_TRUE(controls_->calls.empty());
}

TEST_F(OverlayClicks, TheBandAndTheButtonsTakeTheirClicks) {
    if (!compositorWanted()) GTEST_SKIP() << "the marks-only frame takes clicks on its marks alone";
    const QRectF r = frame();
    below_->clicks.clear();
    click(QPoint(int(r.left()) - 12, int(r.center().y())));
    EXPECT_TRUE(below_->clicks.empty());
    ASSERT_FALSE(controls_->calls.empty());
    EXPECT_EQ(controls_->calls.front(), "beginDrag");
    EXPECT_EQ(controls_->calls.back(), "saveHome");  // the release ended the drag
    const QRectF hide = vf_->frameView().layout().hide.translated(vf_->framePanel().geometry().topLeft());
    click(hide.center().toPoint());
    EXPECT_EQ(controls_->calls.back(), "close");
    EXPECT_TRUE(below_->clicks.empty());
}

// A panel is never the active window, and Qt shows hover texts only in the active window unless
// told otherwise: the pointer resting on a control of the monitor or the island brings up its
// text all the same (the monitor's controls said nothing on hover).
TEST_F(OverlayClicks, ControlsOnPanelsShowTheirHoverTexts) {
    for (const bool key : {false, true}) {
        std::unique_ptr<OverlayPanel> panel = key ? std::make_unique<KeyPanel>(panels_, PanelLevel::monitor)
                                                  : std::make_unique<OverlayPanel>(panels_, PanelLevel::island);
        auto* control = new QWidget(panel.get());
        control->setGeometry(20, 20, 80, 40);
        control->setToolTip(QStringLiteral("Explains itself"));
        const QRect at(screen_.width() - 400, screen_.height() - 300, 160, 100);
        panel->setGeometry(at);
        panel->orderFront();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        ASSERT_FALSE(panel->isActiveWindow());
        QToolTip::hideText();
        pointer_.move(at.x() + 50, at.y() + 35);
        QTest::qWait(50);
        pointer_.move(at.x() + 52, at.y() + 38);
        QElapsedTimer t;
        t.start();
        while (!QToolTip::isVisible() && t.elapsed() < 5000) QTest::qWait(50);
        EXPECT_TRUE(QToolTip::isVisible()) << (key ? "key panel" : "panel");
        EXPECT_EQ(QToolTip::text(), QStringLiteral("Explains itself"));
        QToolTip::hideText();
        pointer_.move(10, 10);
    }
}

TEST_F(OverlayClicks, PanelsStackByLevelAndStayWhereTheyAreSet) {
    OverlayPanel island(panels_, PanelLevel::island);
    // Partly off the screen and over its top edge: the panel stays exactly there.
    const QRect offScreen(-40, -10, 300, 60);
    island.setGeometry(offScreen);
    island.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&island));
    // Showing a lower panel again must not bring it over a higher one.
    vf_->dimPanel().orderFront();
    vf_->framePanel().orderFront();
    QTest::qWait(100);
    const auto order = pointer_.stacking();
    auto at = [&](QWidget& w) {
        return std::find(order.begin(), order.end(), static_cast<unsigned long>(w.winId())) - order.begin();
    };
    if (compositorWanted()) {
        EXPECT_LT(at(vf_->dimPanel()), at(vf_->framePanel()));
    }
    EXPECT_LT(at(vf_->framePanel()), at(island));
    EXPECT_LT(at(*below_), at(vf_->framePanel()));
    EXPECT_EQ(island.geometry(), offScreen);
    EXPECT_EQ(island.mapToGlobal(QPoint(0, 0)), offScreen.topLeft());
}

TEST_F(OverlayClicks, TheScreenShowsTheDimOnlyWhereItBlends) {
    const QRectF r = frame();
    const QColor hole = pixel(r.center().toPoint());
    const QColor around = pixel(QPoint(60, screen_.height() - 60));
    // The hole always shows the window below as it is: the frame panel never blacks it out.
    EXPECT_NEAR(hole.green(), kBelow.green(), 3);
    EXPECT_NEAR(hole.red(), kBelow.red(), 3);
    if (compositorWanted()) {
        EXPECT_NEAR(around.green(), kBelow.green() * 0.58, 6);
        EXPECT_TRUE(vf_->dims());
    } else {
        // No dim at all; the marks still show around the frame.
        EXPECT_NEAR(around.green(), kBelow.green(), 3);
        EXPECT_FALSE(vf_->dims());
        EXPECT_FALSE(vf_->dimPanel().isVisible());
        const QColor mark = pixel((r.topLeft() + QPointF(-3, 10)).toPoint());
        EXPECT_GT(mark.red(), 200);
        EXPECT_GT(mark.blue(), 200);
        // Above the frame, where the chip would be, the window below shows.
        EXPECT_NEAR(pixel((r.topLeft() + QPointF(60, -30)).toPoint()).green(), kBelow.green(), 3);
    }
}

}  // namespace
}  // namespace tavo::app
