/*
 * Checks where a Suggester places the frame it proposes, feeding it pictures drawn here instead of
 * a real screen. Each test builds the application object first, hands in a callback that supplies
 * the picture, and then runs Qt's event loop until the answer has been stored. The cases cover a
 * salient patch beside a masked one, no picture at all, and two requests in quick succession.
 */
#include "app/app_shell/suggester.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>

namespace tavo::app {
namespace {

// A mid-grey display picture with bright textured patches at the given rectangles (home points).
Image screen(int w, int h, double W, double H, const std::vector<Rect>& patches) {
    Image img(w, h, PixelFormat::bgra8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.row(y) + 4 * x;
            p[0] = p[1] = p[2] = 90;
            p[3] = 255;
            for (const Rect& r : patches) {
                // Pixels are mapped to home points before the test: in a picture 320 wide for W =
                // 1280, pixel 25 lies at 100.
                const double hx = x * W / w, hy = y * H / h;
                if (hx >= r.minX() && hx < r.maxX() && hy >= r.minY() && hy < r.maxY()) {
                    // Squares of 3 x 3 pixels alternate between two strong colours, so a patch has
                    // edges inside it too.
                    const bool on = ((x / 3) + (y / 3)) % 2 == 0;
                    p[0] = on ? 255 : 0;
                    p[1] = on ? 240 : 20;
                    p[2] = on ? 30 : 250;
                }
            }
        }
    return img;
}

FrameSuggestion::Inputs display() {
    FrameSuggestion::Inputs in;
    in.W = 1280;
    in.H = 800;
    in.aspect = 0.5625;
    in.idealHeight = 500;
    return in;
}

// Takes the optional by reference because the callback fills it while events are processed here.
// On a timeout it returns a default Rect, so check the optional itself to tell the two apart.
Rect waitFor(const std::optional<Rect>& got, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!got && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return got.value_or(Rect{});
}

TEST(Suggester, CentresOnWhatIsSalientLeavingOurWindowsOut) {
    int argc = 1;
    char name[] = "suggester_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Their centres, (180, 580) and (1100, 180), lie on opposite sides of the display's centre
    // (640, 400) on both axes.
    const Rect theirs{100, 500, 160, 160}, ours{1000, 80, 200, 200};
    Suggester s([&](int w, int h) { return std::optional<Image>(screen(w, h, 1280, 800, {theirs, ours})); });
    std::optional<Rect> got;
    s.request(display(), {ours}, [&](Rect r) { got = r; });
    const Rect r = waitFor(got);
    ASSERT_TRUE(got);
    EXPECT_NEAR(r.height, 500, 1e-6);
    // Towards the patch on the left, not the masked one on the right.
    EXPECT_LT(r.midX(), 640);
    EXPECT_GT(r.midY(), 400);

    // Without a picture: the display's centre.
    Suggester blind([](int, int) { return std::optional<Image>(); });
    // Without this, waitFor would return the earlier rectangle at once.
    got.reset();
    blind.request(display(), {}, [&](Rect rr) { got = rr; });
    const Rect c = waitFor(got);
    EXPECT_NEAR(c.midX(), 640, 1e-6);
    EXPECT_NEAR(c.midY(), 400, 1e-6);
}

TEST(Suggester, OnlyTheNewestRequestApplies) {
    int argc = 1;
    char name[] = "suggester_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::atomic<int> calls{0};
    Suggester s([&](int, int) {
        // Only the first call sees 0 and sleeps.
        if (calls++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the older is slow
        return std::optional<Image>();
    });
    // A list, so that an outdated answer shows up as an extra entry.
    std::vector<Rect> applied;
    auto first = display();
    first.cursorX = 300;
    first.cursorY = 300;
    auto second = display();
    second.cursorX = 900;
    second.cursorY = 500;
    s.request(first, {}, [&](Rect r) { applied.push_back(r); });
    s.request(second, {}, [&](Rect r) { applied.push_back(r); });
    // Events are processed for at least 600 ms, twice the delay, giving a late first answer time
    // to arrive.
    QElapsedTimer t;
    t.start();
    while (calls < 2 || t.elapsed() < 600) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_NEAR(applied[0].midX(), 900, 1e-6);
}

}  // namespace
}  // namespace tavo::app
