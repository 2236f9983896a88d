#include "app/app_shell/studio_frame.h"

#include <unistd.h>
#include <filesystem>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/model/defaults_store.h"
#include "app/model/geometry.h"

namespace tavo::app {
namespace {
namespace fs = std::filesystem;

class StudioFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("tavo-studio-frame-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::shared_ptr<DefaultsStore> store() { return std::make_shared<DefaultsStore>(folder_ / "defaults.json"); }

    int argc_ = 1;
    char name_[16] = "studio_frame";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    fs::path folder_;
};

StudioFrame::Hooks hooks(int& taps) {
    StudioFrame::Hooks h;
    h.display = [] { return Rect{0, 0, 1600, 1000}; };
    h.otherWindows = [] { return std::vector<Rect>{{100, 100, 500, 600}}; };
    h.tap = [&taps] { ++taps; };
    return h;
}

TEST_F(StudioFrameTest, DragSnapsToAWindowAndTheFrameIsStoredAndRestored) {
    int taps = 0;
    {
        Studio studio(store());
        StudioFrame frame(studio, hooks(taps), {});
        frame.restoreHome();
        EXPECT_NEAR(frame.homeRect().height, frame.idealHeight(), 1e-9);
        const double w = HomeFrame::aspect(Geometry::slots(studio.prefs())) * 500;
        frame.beginDrag();
        frame.drag(QRectF(609.9, 50, w, 500));  // 9.9 points right of the window's edge
        EXPECT_NEAR(frame.homeRect().x, 600, 1e-9);
        frame.drag(QRectF(605, 60, w, 500));
        EXPECT_EQ(taps, 1);
        frame.saveHome();
        frame.setDragging(false);
        ASSERT_TRUE(studio.prefs().home);
    }

    Studio again(store());
    StudioFrame restored(again, hooks(taps), {});
    restored.restoreHome();
    EXPECT_NEAR(restored.homeRect().x, 600, 1e-6);
    EXPECT_NEAR(restored.homeRect().y, 60, 1e-6);
}

TEST_F(StudioFrameTest, ZoomGlidesOnlyWhileFramingAndScaleSavesOnceAfterTheBurst) {
    Studio studio(store());
    int taps = 0;
    StudioFrame frame(studio, hooks(taps), {});
    frame.restoreHome();
    frame.scale(0.5);
    EXPECT_FALSE(studio.prefs().home);  // not yet: the save waits for the burst to end
    frame.scale(0.9);
    QElapsedTimer t;
    t.start();
    while (!studio.prefs().home && t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(studio.prefs().home);
    EXPECT_NEAR((*studio.prefs().home)[3] * 1000, frame.idealHeight() * 0.45, 1e-6);

    frame.zoomFrame();  // idle: nothing
    EXPECT_FALSE(frame.glide());
    studio.setPhase(Phase::framing);
    frame.zoomFrame();
    ASSERT_TRUE(frame.glide());
    for (int i = 0; i < 200 && frame.glide(); ++i) frame.tick(1.0 / 60);
    EXPECT_FALSE(frame.glide());
    EXPECT_NEAR(frame.homeRect().height, frame.idealHeight(), 1e-9);
}

// Asking for a suggestion pulses the frame's brackets at once, before the answer comes; outside
// framing nothing is asked and nothing pulses.
TEST_F(StudioFrameTest, ASuggestionPulsesTheBracketsOnlyWhileFraming) {
    Studio studio(store());
    int taps = 0, pulses = 0;
    StudioFrame::Hooks h = hooks(taps);
    h.pulse = [&pulses] { ++pulses; };
    StudioFrame frame(studio, h, {});
    for (const auto& [phase, want] : {std::pair{Phase::recording, 0}, {Phase::framing, 1}, {Phase::review, 1}}) {
        studio.setPhase(phase);
        frame.suggest();
        EXPECT_EQ(pulses, want) << static_cast<int>(phase);
    }
}

// With no window of another program to frame and no picture of the screen, the frame centres
// on the pointer when it is on the studio's display, and on the display itself when the pointer
// is on another one (not at the display's edge nearest the pointer).
TEST_F(StudioFrameTest, ASuggestionFollowsThePointerOnlyOnTheStudiosDisplay) {
    Studio studio(store());
    studio.setPhase(Phase::framing);
    int taps = 0;
    struct Case {
        QPointF pointer;
        double x, y;
    };
    for (const Case& c : {Case{{600, 450}, 600, 450}, Case{{-300, 400}, 800, 500}, Case{{2100, 1300}, 800, 500},
                          Case{{1600, 500}, 800, 500}}) {
        StudioFrame::Hooks h = hooks(taps);
        h.otherWindows = [] { return std::vector<Rect>{}; };
        h.cursor = [&c]() -> std::optional<QPointF> { return c.pointer; };
        StudioFrame frame(studio, h, {});
        frame.suggest();
        QElapsedTimer t;
        t.start();
        while (!frame.glide() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(frame.glide()) << c.pointer.x();
        EXPECT_NEAR(frame.glide()->midX(), c.x, 1e-6) << c.pointer.x();
        EXPECT_NEAR(frame.glide()->midY(), c.y, 1e-6) << c.pointer.x();
    }
}

}  // namespace
}  // namespace tavo::app
