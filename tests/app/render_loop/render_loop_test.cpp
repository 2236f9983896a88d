// The render loop driven tick by tick with its own clock and cursor: the virtual camera's glide,
// drag, cursor following and click zoom; the camera crop around the face; capture steering; and
// which ticks compose, record and preview.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "../capture/fake_capture.h"
#include "app/render_loop/render_loop.h"

namespace tavo::app {
namespace {

using testing::FakeDevices;
using testing::FakeScreen;

struct Sink : TakeSink {
    int videos = 0;
    std::vector<double> times;
    std::optional<double> origin;  // of the take's frames; none: a sink without a known grid
    std::optional<double> frameOrigin() const override { return origin; }
    int rate = 0;  // the take's own rate, when the sink says it
    int frameRate() const override { return rate; }
    int width = 1080;  // of the pictures to compose into, 9:16 (less than the take's: composed smaller)
    std::shared_ptr<Image> videoBuffer() override {
        return std::make_shared<Image>(width, width * 16 / 9, PixelFormat::bgra8);
    }
    void appendVideo(std::shared_ptr<Image>, double t) override {
        ++videos;
        times.push_back(t);
    }
    void appendAudio(const audio_capture::AudioBuffer&, double, bool) override {}
};

// A loop over a started fake screen (1440 x 900 points) and a fake camera, with a clock and a
// cursor the test sets, and the preview hand-over queued until the test runs it.
struct Rig {
    FakeScreen screen;
    FakeDevices devices;
    std::unique_ptr<ScreenSource> screenSource;
    std::unique_ptr<CameraSource> cameraSource;
    Compositor compositor;
    double now = 100;
    std::optional<Point> cursor;
    std::deque<std::function<void()>> mainQueue;
    int previews = 0;
    std::unique_ptr<RenderLoop> loop;
    RenderInputs in;

    // `threads`: the take compositor's row bands at once.
    explicit Rig(int threads = 1) : compositor(threads) {
        screenSource = std::make_unique<ScreenSource>(screen.backend());
        screenSource->start(7, false);
        cameraSource = std::make_unique<CameraSource>(devices.backend());
        RenderLoop::Hooks hooks;
        hooks.now = [this] { return now; };
        hooks.cursor = [this] { return cursor; };
        hooks.toMain = [this](std::function<void()> f) { mainQueue.push_back(std::move(f)); };
        loop = std::make_unique<RenderLoop>(compositor, *screenSource, *cameraSource, hooks);
        loop->onFrame = [this](std::shared_ptr<const Image>, pixels::IntRect) { ++previews; };
        Prefs p;
        p.layout = Layout::screen;
        p.cameraOn = false;
        in.slots = Geometry::slots(p);
        in.aspect = in.slots.screen->width / in.slots.screen->height;
        in.displaySize = {0, 0, 1440, 900};
        in.home = {300, 100, 400 * in.aspect, 400};
    }

    // A take running into a fresh sink at `fps`, its frames from `origin` (none: no known grid).
    std::shared_ptr<Sink> startTake(std::optional<double> origin, int fps) {
        auto sink = std::make_shared<Sink>();
        sink->origin = origin;
        loop->recorder.set(sink);
        in.recording = in.writing = in.live = true;
        in.fps = fps;
        return sink;
    }
    void tick(double dt = 1.0 / 60) {
        now += dt;
        loop->inputs.set(in);
        loop->tick();
    }
    void runMain() {
        while (!mainQueue.empty()) {
            auto f = std::move(mainQueue.front());
            mainQueue.pop_front();
            f();
        }
    }
};

void expectRectNear(const Rect& got, const Rect& want, double tolerance, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.width, want.width, tolerance) << what;
    EXPECT_NEAR(got.height, want.height, tolerance) << what;
}

TEST(RenderLoop, CameraSnapsFirstThenGlidesAtRateTwenty) {
    Rig r;
    r.tick();
    EXPECT_EQ(r.loop->cam(), r.in.home) << "the first tick snaps to the frame";
    EXPECT_EQ(r.loop->live.get(), r.in.home);
    const Rect from = r.in.home;
    r.in.home.x += 100;
    r.tick(1.0 / 60);
    const double k = 1 - std::exp(-20.0 / 60);
    EXPECT_NEAR(k, 0.2835, 0.0005);
    EXPECT_NEAR(r.loop->cam().x, from.x + 100 * k, 1e-6);
    // A stall of the loop counts as 50 ms at most.
    const double before = r.loop->cam().x;
    r.tick(0.4);
    EXPECT_NEAR(r.loop->cam().x, before + (r.in.home.x - before) * (1 - std::exp(-20 * 0.05)), 1e-6);
    // Stopping and starting again snaps afresh with a 1/60 s step.
    r.loop->start();
    r.loop->stop();
    r.in.home.x = 700;
    r.tick(5);
    EXPECT_EQ(r.loop->cam().x, 700);
}

TEST(RenderLoop, DraggingHoldsTheCameraOnTheFrameInEveryPhase) {
    Rig r;
    r.tick();
    for (const bool recording : {false, true}) {
        r.in.recording = recording;
        r.in.dragging = true;
        for (int i = 0; i < 5; ++i) {
            r.in.home.x += 37;
            r.in.home.y += 11;
            r.cursor = Point{1400, 880};
            r.tick();
            EXPECT_EQ(r.loop->cam(), r.in.home) << (recording ? "recording" : "framing");
        }
    }
}

TEST(RenderLoop, FollowsTheCursorOnlyOutsideTheDeadZone) {
    struct Case {
        const char* what;
        std::optional<Point> cursor;
        double dx, dy;  // where the view's centre settles, from the frame's centre
    };
    Rig probe;
    const Rect home = probe.in.home;
    const double deadRight = home.midX() + home.width * (0.5 - 0.22);
    const double deadBottom = home.midY() + home.height * (0.5 - 0.20);
    const Case cases[] = {
        {"inside the dead zone", Point{home.midX() + 20, home.midY() - 30}, 0, 0},
        {"10 points right of it", Point{deadRight + 10, home.midY()}, 10, 0},
        {"25 below and 10 right", Point{deadRight + 10, deadBottom + 25}, 10, 25},
        {"off the display (another screen)", Point{-200, home.midY()}, 0, 0},
        {"no cursor", std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        Rig r;
        r.tick();
        r.in.recording = true;
        r.cursor = c.cursor;
        for (int i = 0; i < 240; ++i) r.tick();
        EXPECT_NEAR(r.loop->cam().midX(), home.midX() + c.dx, 0.05) << c.what;
        EXPECT_NEAR(r.loop->cam().midY(), home.midY() + c.dy, 0.05) << c.what;
        EXPECT_NEAR(r.loop->cam().height, home.height, 0.05) << c.what;
    }
    // With following off the view stays on the frame whatever the cursor does.
    Rig r;
    r.tick();
    r.in.recording = true;
    r.in.follow = false;
    r.cursor = Point{1400, 880};
    for (int i = 0; i < 120; ++i) r.tick();
    expectRectNear(r.loop->cam(), home, 0.01, "follow off");
    // The display origin is taken off the pointer's position.
    Rig o;
    o.in.displayOrigin = {1920, 0};
    o.tick();
    o.in.recording = true;
    o.cursor = Point{1920 + deadRight + 10, home.midY()};
    for (int i = 0; i < 240; ++i) o.tick();
    EXPECT_NEAR(o.loop->cam().midX(), home.midX() + 10, 0.05);
}

// Our panels (here a deck beside the frame) are no part of the user's screen: a take started
// from the deck does not glide to where Record was clicked, and following never takes the view
// onto a panel, at any tick, whatever the pointer does.
TEST(RenderLoop, FollowingStartsInTheViewAndNeverTakesItOntoOurWindows) {
    Rig r;
    const Rect home = r.in.home;
    const Rect deck{home.maxX() + 30, 50, 360, 800};
    r.in.ownWindows = {deck};
    r.tick();
    r.in.recording = true;
    int onDeck = 0;
    auto run = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            r.tick();
            const Rect v = r.loop->cam();
            const bool on =
                v.maxX() > deck.minX() && v.minX() < deck.maxX() && v.maxY() > deck.minY() && v.minY() < deck.maxY();
            onDeck += on;
        }
    };
    // Record clicked on the deck, then the pointer wanders right of the frame without entering it.
    r.cursor = Point{deck.midX(), 600};
    run(120);
    r.cursor = Point{1300, 300};
    run(120);
    expectRectNear(r.loop->cam(), home, 0.01, "before the pointer came into the view");
    // Into the view, then on to the deck and past it: the view stops beside the deck.
    r.cursor = Point{home.midX(), home.midY()};
    run(30);
    for (double x = home.midX(); x < 1400; x += 8) {
        r.cursor = Point{x, home.midY() + 40};
        run(1);
    }
    run(240);
    EXPECT_EQ(onDeck, 0) << "ticks with the view on the deck";
    EXPECT_NEAR(r.loop->cam().maxX(), deck.minX(), 0.5) << "the view settles against the deck";
    // A pointer resting on the deck (going for Stop) or on a desktop panel is not followed.
    const Rect settled = r.loop->cam();
    r.cursor = Point{deck.midX(), 800};
    run(120);
    expectRectNear(r.loop->cam(), settled, 0.01, "pointer on the deck");
    r.in.userArea = {0, 0, 1440, 870};
    r.cursor = Point{200, 890};
    run(120);
    expectRectNear(r.loop->cam(), settled, 0.01, "pointer on a desktop panel");
    EXPECT_EQ(onDeck, 0);
}

// The view never shows what capture has not grabbed: a view that would outrun the captured area
// (the pointer moving faster than capture is moved) waits at its edge until a picture of the
// new area comes.
TEST(RenderLoop, WhileRecordingTheViewStaysInTheCapturedArea) {
    Rig r;
    auto& stream = r.screen.stream();
    r.in.live = true;
    r.tick();
    stream.complete();
    const auto area = stream.last();
    stream.send(area.width, area.height);
    r.tick();
    const Rect captured = r.screenSource->latest.get()->rect;
    ASSERT_FALSE(captured.isEmpty());
    r.in.recording = true;
    r.cursor = Point{r.in.home.midX(), r.in.home.midY()};
    r.tick();
    // Far right and down: capture is asked for a new area, which does not come yet.
    r.cursor = Point{1400, 880};
    for (int i = 0; i < 120; ++i) {
        r.tick();
        const Rect v = r.loop->cam();
        ASSERT_TRUE(v.minX() >= captured.minX() - 1e-6 && v.maxX() <= captured.maxX() + 1e-6 &&
                    v.minY() >= captured.minY() - 1e-6 && v.maxY() <= captured.maxY() + 1e-6)
            << "tick " << i << ": the view left the captured area";
    }
    EXPECT_NEAR(r.loop->cam().maxX(), captured.maxX(), 0.5) << "the view waits at the captured area's edge";
    // The new area's picture comes: the view goes on.
    stream.complete();
    const auto moved = stream.last();
    stream.send(moved.width, moved.height);
    for (int i = 0; i < 240; ++i) r.tick();
    EXPECT_GT(r.loop->cam().maxX(), captured.maxX() + 50);
}

TEST(RenderLoop, ClickZoomHoldsOnTheClickThenReturns) {
    Rig r;
    r.in.clickZoom = true;
    r.in.follow = false;
    r.in.clickPoint = {600, 300};
    r.in.clickTime = r.now - 1;  // made before the take
    r.tick();
    r.in.recording = true;
    for (int i = 0; i < 60; ++i) r.tick();
    expectRectNear(r.loop->cam(), r.in.home, 0.01, "a click before the take is not zoomed into");
    // A new click near the display's corner: 70 % of the frame, centred on it but kept on the display.
    r.in.clickPoint = {1400, 880};
    r.in.clickTime = r.now;
    for (int i = 0; i < 150; ++i) r.tick();  // 2.5 s
    const double h = r.in.home.height * 0.7, w = h * r.in.aspect;
    expectRectNear(r.loop->cam(), Rect{1440 - w, 900 - h, w, h}, 0.5, "zoomed on the click");
    for (int i = 0; i < 240; ++i) r.tick();  // past the 2.6 s hold
    expectRectNear(r.loop->cam(), r.in.home, 0.05, "back on the frame at full size");
}

TEST(RenderLoop, CropFramesTheFreshFaceAndSnapsToANewShape) {
    Rig r;
    Prefs p;
    p.layout = Layout::split;
    r.in.slots = Geometry::slots(p);
    ASSERT_TRUE(r.in.slots.camera);
    const double a = r.in.slots.camera->width / r.in.slots.camera->height;
    r.cameraSource->latest.set(CameraFrame{std::make_shared<Image>(1920, 1080, PixelFormat::bgra8), 1});
    const Rect faceBox{0.6, 0.5, 0.1, 0.18};  // origin bottom-left
    r.cameraSource->face.set(FaceSighting{faceBox, r.now});
    r.tick();
    const Rect want = Geometry::cameraCrop(r.in.slots, 1920, 1080, faceBox);
    expectRectNear(r.loop->crop(), want, 1e-9, "a new shape snaps at once to the face's crop");
    EXPECT_NEAR(r.loop->crop().width * 1920 / (r.loop->crop().height * 1080), a, 1e-6);
    // The face goes stale after 1.5 s: the crop glides to the centred one.
    r.now += 1.6;
    for (int i = 0; i < 600; ++i) r.tick();
    expectRectNear(r.loop->crop(), Geometry::cameraCrop(r.in.slots, 1920, 1080, std::nullopt), 1e-3, "centred");
    // A tiny face never shrinks the crop below 38 % of the largest one.
    for (int i = 0; i < 600; ++i) {
        r.cameraSource->face.set(FaceSighting{{0.5, 0.5, 0.01, 0.01}, r.now});
        r.tick();
    }
    const double largest = std::min(1920 / a, 1080.0);
    EXPECT_NEAR(r.loop->crop().height * 1080, 0.38 * largest, 1);
    // Switching to a camera slot of another shape snaps instead of gliding.
    p.layout = Layout::screen;
    p.cameraOn = true;
    r.in.slots = Geometry::slots(p);
    ASSERT_TRUE(r.in.slots.camera);
    const double b = r.in.slots.camera->width / r.in.slots.camera->height;
    ASSERT_GT(std::abs(b - a), 0.1 * a);
    r.tick();
    EXPECT_NEAR(r.loop->crop().width * 1920 / (r.loop->crop().height * 1080), b, 1e-6);
}

TEST(RenderLoop, ComposesOnlyWhatIsNewAndKeepsOnePreviewInFlight) {
    Rig r;
    r.screen.stream().send(1440, 900);
    r.tick();
    EXPECT_EQ(r.loop->compositions(), 1u);
    for (int i = 0; i < 5; ++i) r.tick();
    EXPECT_EQ(r.loop->compositions(), 1u) << "nothing new: nothing composed";
    EXPECT_EQ(r.mainQueue.size(), 1u);
    // New pictures are composed, but while the interface has not taken the last preview no
    // other one is sent.
    r.screen.stream().send(1440, 900);
    r.tick();
    r.screen.stream().send(1440, 900);
    r.tick();
    EXPECT_EQ(r.loop->compositions(), 3u);
    EXPECT_EQ(r.mainQueue.size(), 1u);
    r.runMain();
    EXPECT_EQ(r.previews, 1);
    r.screen.stream().send(1440, 900);
    r.tick();
    EXPECT_EQ(r.mainQueue.size(), 1u);
    // A preview that arrives after the loop is gone is dropped safely.
    r.loop.reset();
    r.runMain();
    EXPECT_EQ(r.previews, 1);
}

TEST(RenderLoop, AStillCameraIsComposedOnceItsCropHasSettled) {
    Rig r;
    Prefs p;
    p.layout = Layout::split;
    r.in.slots = Geometry::slots(p);
    ASSERT_TRUE(r.in.slots.camera);
    r.cameraSource->configure(camera::CameraDevice{"/dev/video0", "Fake"}, std::nullopt);
    r.screen.stream().send(1440, 900);
    // The camera looks at a still scene: the same pixels at its 30 pictures a second, in a new
    // buffer each time, as a real camera hands them on. The crop glides from the centre to the
    // face.
    const auto still = std::make_shared<Image>(320, 180, PixelFormat::bgra8);
    auto sendStill = [&] { r.devices.camera.onPicture({std::make_shared<Image>(*still), r.now}); };
    for (int i = 0; i < 600; ++i) {
        if (i % 2 == 0) sendStill();
        r.cameraSource->face.set(FaceSighting{{0.6, 0.5, 0.1, 0.18}, r.now});
        r.tick();
    }
    const std::uint64_t settled = r.loop->compositions();
    for (int i = 0; i < 120; ++i) {
        if (i % 2 == 0) sendStill();
        r.cameraSource->face.set(FaceSighting{{0.6, 0.5, 0.1, 0.18}, r.now});
        r.tick();
    }
    EXPECT_EQ(r.loop->compositions(), settled) << "an unchanged picture under a settled crop composed again";
    // A new picture is composed at once.
    auto changed = std::make_shared<Image>(*still);
    changed->row(0)[0] = 255;
    r.devices.camera.onPicture({changed, r.now});
    r.tick();
    EXPECT_EQ(r.loop->compositions(), settled + 1);
}

TEST(RenderLoop, TheCameraComesReducedAsFarAsOnlyASmallPreviewAllows) {
    // A 1920 x 1080 camera, asked for its pictures reduced by as much as leaves the preview a
    // camera pixel for each of its own across the camera's card. The bubble's crop is 1080
    // pixels across and shown 86 across in the phone's preview (288 of the canvas's 1080): by 8.
    // A face drawn in makes the crop smaller: by 4, by 1 when the face is small. The Me layout's
    // card (a crop 607 pixels across) shows at less than half its pixels in the phone, more in a
    // preview of half the canvas. A reduction at hand is kept a little past its limit
    // (`keptAt`); any other picture at hand changes nothing.
    struct Case {
        const char* what;
        Layout layout;
        double previewScale;
        bool live;
        std::optional<Rect> face;  // a face that draws the crop in
        int reduction;
        int keptAt = 0;  // the reduction of a picture at hand that is kept instead
    };
    const double small = 288.0 / 1080;
    const Case cases[] = {
        {"a bubble in the phone", Layout::screen, small, false, std::nullopt, 8},
        {"a bubble with a face drawn in", Layout::screen, small, false, Rect{0.45, 0.4, 0.1, 0.2}, 4},
        {"a bubble with a face just short of by 8", Layout::screen, small, false, Rect{0.4, 0.35, 0.15, 0.28}, 4, 8},
        {"the whole card in the phone", Layout::me, small, false, std::nullopt, 2},
        {"the whole card in a preview of half the canvas", Layout::me, 0.5, false, std::nullopt, 1},
        {"a small face drawn in, in the phone", Layout::me, small, false, Rect{0.45, 0.45, 0.02, 0.04}, 1},
        {"a bubble during the countdown", Layout::screen, small, true, std::nullopt, 1},
    };
    for (const Case& c : cases)
        for (const int at : {1, 2, 4, 8}) {
            const std::string what = std::string(c.what) + ", a picture reduced by " + std::to_string(at) + " at hand";
            Rig r;
            r.cameraSource->configure(camera::CameraDevice{"/dev/video0", "Fake"}, std::nullopt);
            ASSERT_TRUE(r.devices.cameraStream);
            r.cameraSource->reduce(c.reduction == 1 ? 8 : 1);  // another reduction to begin with
            Prefs p;
            p.layout = c.layout;
            p.cameraOn = true;
            r.in.slots = Geometry::slots(p);
            r.in.previewScale = c.previewScale;
            r.in.live = c.live;
            r.cameraSource->latest.set(
                CameraFrame{std::make_shared<Image>(camera::CameraStream::reduced(1920, at),
                                                    camera::CameraStream::reduced(1080, at), PixelFormat::bgra8),
                            1, 0, at});
            for (int i = 0; i < 300; ++i) {
                if (c.face) r.cameraSource->face.set(FaceSighting{*c.face, r.now});
                r.tick();
            }
            const int expected = at == c.keptAt ? c.keptAt : c.reduction;
            EXPECT_EQ(r.devices.cameraStream->reduction.load(), expected) << what;
        }
}

TEST(RenderLoop, TheTakesFirstFrameIsMadeReadyDuringTheCountdown) {
    Rig r;
    Compositor preview{1};
    RenderLoop::Hooks hooks;
    hooks.now = [&] { return r.now; };
    r.loop = std::make_unique<RenderLoop>(r.compositor, *r.screenSource, *r.cameraSource, hooks, &preview);
    Prefs p;
    p.layout = Layout::split;
    r.in.slots = Geometry::slots(p);
    r.cameraSource->latest.set(CameraFrame{std::make_shared<Image>(320, 180, PixelFormat::bgra8), 1});
    r.tick();
    EXPECT_EQ(r.compositor.cachedShapes(), 0u) << "framing composes the small preview only";
    // The countdown: once the screen's picture is there, the take's compositor makes its
    // layout's cards before the first frame.
    r.in.live = true;
    r.tick();
    EXPECT_EQ(r.compositor.cachedShapes(), 0u) << "made without the screen's card";
    r.screen.stream().send(1440, 900);
    r.tick();
    const std::size_t shapes = r.compositor.cachedShapes();
    EXPECT_GT(shapes, 0u) << "the take's first frame would make its cards while the take runs";
    r.tick();
    EXPECT_EQ(r.compositor.cachedShapes(), shapes);
    // Recording: the frames find every card made.
    auto sink = std::make_shared<Sink>();
    r.loop->recorder.set(sink);
    r.in.recording = r.in.writing = true;
    for (int i = 0; i < 3; ++i) r.tick();
    EXPECT_EQ(sink->videos, 3);
    EXPECT_EQ(r.compositor.cachedShapes(), shapes);
}

// A take beside a still screen and a live camera: from its third frame the take's compositor
// draws the camera card alone over the layer it kept, and the preview halves only what changed
// and says so. Every recorded frame is the same to the byte as a fresh compositor's, and every
// preview the same as the whole frame halved and scaled, its changes inside what it says. The
// take's compositor works in three bands at once, and so does the preview's scaling on them.
TEST(RenderLoop, ATakeBesideAStillScreenMakesTheSameFramesFromTheCameraCardAlone) {
    // A lifted bubble, whose shadow fades out around it, and a plain card at the canvas's edge,
    // whose every edge pixel changes with the camera.
    for (const auto& [layout, style] :
         {std::pair(Layout::screen, FrameStyle::floating), std::pair(Layout::split, FrameStyle::bleed)}) {
        const std::string where =
            std::string(rawValue(layout)) + (style == FrameStyle::bleed ? " bleed, " : " floating, ");
        Rig r{3};
        Compositor preview{1};
        RenderLoop::Hooks hooks;
        hooks.now = [&] { return r.now; };
        hooks.toMain = [&](std::function<void()> f) { r.mainQueue.push_back(std::move(f)); };
        r.loop = std::make_unique<RenderLoop>(r.compositor, *r.screenSource, *r.cameraSource, hooks, &preview);
        std::vector<std::pair<std::shared_ptr<const Image>, pixels::IntRect>> shown;
        r.loop->onFrame = [&](std::shared_ptr<const Image> image, pixels::IntRect region) {
            shown.emplace_back(std::make_shared<Image>(*image), region);
        };
        // Hands out its few buffers again once written, as the take's writer does.
        struct Keeper : Sink {
            std::vector<std::shared_ptr<Image>> pool, frames;
            std::shared_ptr<Image> videoBuffer() override {
                for (const auto& buffer : pool)
                    if (buffer.use_count() == 1) return buffer;
                return pool.emplace_back(std::make_shared<Image>(1080, 1920, PixelFormat::bgra8));
            }
            void appendVideo(std::shared_ptr<Image> frame, double t) override {
                frames.push_back(std::make_shared<Image>(*frame));
                Sink::appendVideo(frame, t);
            }
        };
        Prefs p;
        p.layout = layout;
        p.style = style;
        p.cameraOn = true;
        r.in.slots = Geometry::slots(p);
        ASSERT_TRUE(r.in.slots.camera) << where;
        r.in.aspect = r.in.slots.screen->width / r.in.slots.screen->height;
        r.in.home = {300, 100, 400 * r.in.aspect, 400};
        r.in.previewScale = 0.3;
        r.screen.stream().send(1440, 900, 90);
        std::uint64_t cameraVersion = 0;
        const auto newCameraPicture = [&] {
            const int shift = static_cast<int>(++cameraVersion) * 37;
            auto image = std::make_shared<Image>(320, 180, PixelFormat::bgra8);
            for (int y = 0; y < 180; ++y)
                for (int x = 0; x < 320; ++x) {
                    std::uint8_t* px = image->row(y) + 4 * x;
                    px[0] = static_cast<std::uint8_t>(x + shift), px[1] = static_cast<std::uint8_t>(y * 2 + shift);
                    px[2] = static_cast<std::uint8_t>(x + y), px[3] = 255;
                }
            r.cameraSource->latest.set(CameraFrame{image, cameraVersion, r.now});
        };
        newCameraPicture();
        r.in.live = true;  // the countdown
        r.tick();
        r.runMain();
        auto sink = std::make_shared<Keeper>();
        r.loop->recorder.set(sink);
        r.in.recording = r.in.writing = true;
        const pixels::IntRect canvas{0, 0, 1080, 1920};
        for (int i = 0; i < 8; ++i) {
            const std::string what = where + "take frame " + std::to_string(i + 1);
            newCameraPicture();
            r.tick();
            ASSERT_EQ(sink->frames.size(), std::size_t(i + 1)) << what;
            const Image& frame = *sink->frames.back();
            const std::optional<ScreenFrame> screen = r.screenSource->latest.get();
            const std::optional<CameraFrame> camera = r.cameraSource->latest.get();
            ASSERT_TRUE(screen && camera);
            const ImageView s = screen->buffer->view(), c = camera->buffer->view();
            Compositor fresh{1};
            Image want(1080, 1920, PixelFormat::bgra8);
            fresh.compose({r.in.slots, r.loop->cam(), screen->rect, r.loop->crop(), r.in.mirror}, &s, &c, 1.0, want);
            int differing = 0;
            for (int y = 0; y < 1920; ++y) differing += std::memcmp(frame.row(y), want.row(y), 1080 * 4) != 0;
            EXPECT_EQ(differing, 0) << what;
            const pixels::IntRect changed = r.compositor.changed();
            if (i >= 2) {
                EXPECT_NE(changed, canvas) << what << ": the whole frame composed again";
            }

            r.runMain();
            ASSERT_EQ(shown.size(), std::size_t(i + 2)) << what;
            const auto& [picture, region] = shown.back();
            Image half(540, 960, PixelFormat::bgra8), small(picture->width(), picture->height(), PixelFormat::bgra8);
            pixels::halveRows(want.view(), canvas, 0, 960, half.data(), half.stride());
            pixels::scaleRows(half.view(), {0, 0, 540, 960}, small.width(), small.height(), 0, small.height(),
                              small.data(), small.stride());
            differing = 0;
            for (int y = 0; y < small.height(); ++y)
                differing += std::memcmp(picture->row(y), small.row(y), std::size_t(small.width()) * 4) != 0;
            EXPECT_EQ(differing, 0) << what << ": preview";
            const Image& before = *shown[shown.size() - 2].first;
            if (i == 0) {
                EXPECT_EQ(region, (pixels::IntRect{0, 0, small.width(), small.height()}))
                    << "the take's first preview follows on from none of the previews' own";
                continue;
            }
            int outside = 0;
            for (int y = 0; y < small.height(); ++y)
                for (int x = 0; x < small.width(); ++x) {
                    const bool in =
                        x >= region.x && x < region.x + region.width && y >= region.y && y < region.y + region.height;
                    outside += !in && std::memcmp(picture->row(y) + 4 * x, before.row(y) + 4 * x, 4) != 0;
                }
            EXPECT_EQ(outside, 0) << what << ": preview changed outside " << region.x << "," << region.y << " "
                                  << region.width << "x" << region.height;
            if (i >= 2) {
                EXPECT_NE(region, (pixels::IntRect{0, 0, small.width(), small.height()})) << what << ": preview";
            }
        }
        // Back to framing: the previews' own compositor's first frame is shown whole.
        r.loop->recorder.set(nullptr);
        r.in.recording = r.in.writing = r.in.live = false;
        newCameraPicture();
        r.tick();
        r.runMain();
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().second,
                  (pixels::IntRect{0, 0, shown.back().first->width(), shown.back().first->height()}));
    }
}

TEST(RenderLoop, RecordsEveryTickAtSixtyAndEveryOtherAtThirty) {
    for (const int fps : {60, 30}) {
        Rig r;
        auto sink = r.startTake({}, fps);
        for (int i = 0; i < 12; ++i) r.tick();  // nothing new, yet a take keeps its rate
        EXPECT_EQ(sink->videos, fps == 60 ? 12 : 6) << fps;
        for (std::size_t i = 1; i < sink->times.size(); ++i) EXPECT_GT(sink->times[i], sink->times[i - 1]);
        // Paused (not writing): nothing goes to the writer.
        r.in.writing = false;
        for (int i = 0; i < 4; ++i) r.tick();
        EXPECT_EQ(sink->videos, fps == 60 ? 12 : 6) << fps;
    }
}

TEST(RenderLoop, WhileATakeIsWrittenTicksFallThreeQuartersIntoItsFramesOrHalfAFrameAway) {
    using Grid = RenderLoop::FrameGrid;
    const double tick = RenderLoop::interval;
    struct Case {
        std::string name;
        double due, now;
        std::optional<Grid> grid;
        double next;
    };
    const std::vector<Case> cases = {
        {"no take: a tick later", 100, 100.001, std::nullopt, 100 + tick},
        {"no take, late: ticks already past are skipped", 100, 100.04, std::nullopt, 100 + 3 * tick},
        {"30 fps: a quarter into the frame is nearest", 100, 100.001, Grid{100.002, 30}, 100.002 + 0.25 / 30},
        {"60 fps: three quarters into the frame", 100, 100.001, Grid{100.002, 60}, 100.002 + 0.75 / 60},
        {"the nearest such time already past: the one after", 100, 100.0165, Grid{100, 60}, 100 + 1.75 / 60},
        {"a picture's tick missed while its frame lasts: at once", 100 + 0.75 / 60, 100 + 1.9 / 60, Grid{100, 60},
         100 + 1.9 / 60},
        {"missed past its frame's end: the next", 100 + 0.75 / 60, 100 + 2.1 / 60, Grid{100, 60}, 100 + 2.75 / 60},
        {"several missed, the last one's frame lasting: at once", 100 + 0.75 / 60, 100 + 3.9 / 60, Grid{100, 60},
         100 + 3.9 / 60},
        {"several missed, the last one's frame over: the next", 100 + 0.75 / 60, 100 + 4.1 / 60, Grid{100, 60},
         100 + 4.75 / 60},
        {"30 fps, the tick between two pictures missed: the next", 100 + 0.75 / 30, 100 + 1.4 / 30, Grid{100, 30},
         100 + 1.75 / 30},
        {"30 fps, a picture's tick missed while its frame lasts: at once", 100 + 1.25 / 30, 100 + 1.9 / 30,
         Grid{100, 30}, 100 + 1.9 / 30},
    };
    for (const Case& c : cases) EXPECT_NEAR(RenderLoop::nextTick(c.due, c.now, c.grid), c.next, 1e-9) << c.name;

    // From any phase, the ticks settle on the grid at once and keep to it, a tick apart.
    for (const int fps : {30, 60})
        for (const double origin : {100.0, 100.003, 100.011, 100.029}) {
            const Grid grid{origin, fps};
            double due = 100;
            for (int k = 0; k < 12; ++k) {
                const double next = RenderLoop::nextTick(due, due + 0.0005, grid);
                EXPECT_GT(next, due + tick / 2 - 1e-9) << fps << " " << origin;
                EXPECT_LT(next, due + 1.5 * tick + 1e-9) << fps << " " << origin;
                const double phase = std::fmod((next - origin) * fps + 4, 1.0);
                const bool onGrid = std::abs(phase - 0.75) < 1e-6 || (fps == 30 && std::abs(phase - 0.25) < 1e-6);
                EXPECT_TRUE(onGrid) << fps << " " << origin << " tick " << k << " at phase " << phase;
                due = next;
            }
        }
}

TEST(RenderLoop, ATakesPictureIsTakenOnceAFrameByTheFirstTickPastItsMiddle) {
    struct Case {
        std::string name;
        int fps;
        std::vector<double> ticks;  // frames after the origin
        std::vector<bool> taken;
    };
    const std::vector<Case> cases = {
        {"30 fps on time: the ticks three quarters in",
         30,
         {0.25, 0.75, 1.25, 1.75, 2.25, 2.75},
         {false, true, false, true, false, true}},
        {"60 fps on time: every tick", 60, {0.75, 1.75, 2.75}, {true, true, true}},
        {"a tick late past the frame's end still takes its picture",
         30,
         {0.25, 1.1, 1.25, 1.75},
         {false, true, false, true}},
        {"a tick meant for before the middle, late past it, takes the picture",
         30,
         {0.6, 0.75, 1.25, 1.75},
         {true, false, false, true}},
        {"a frame with no tick past its middle goes without", 30, {0.75, 2.75}, {true, true}},
    };
    const double origin = 100.5;
    for (const Case& c : cases) {
        Rig r;
        r.tick();  // the first tick snaps the camera
        auto sink = r.startTake(origin, c.fps);
        // The take's first tick takes a picture whatever its phase.
        r.tick(origin - 0.25 / c.fps - r.now);
        EXPECT_EQ(sink->videos, 1) << c.name;
        for (std::size_t k = 0; k < c.ticks.size(); ++k) {
            const int before = sink->videos;
            r.tick(origin + c.ticks[k] / c.fps - r.now);
            EXPECT_EQ(sink->videos > before, c.taken[k]) << c.name << ", tick " << k;
        }
        // The screen is grabbed half a tick before the picture ticks: in the middle of the
        // take's frames at 30 frames a second, a quarter in at 60.
        ASSERT_EQ(r.screen.stream().aligned.size(), 1u) << c.name;
        EXPECT_NEAR(r.screen.stream().aligned[0], origin + (c.fps == 30 ? 0.5 : 0.25) / c.fps, 1e-9) << c.name;
    }
    // The take's first tick within its first frame, before its middle, takes that frame's
    // picture; the tick at the middle then takes none, and the next frame's takes its own.
    for (const double first : {0.05, 0.4}) {
        Rig r;
        r.tick();
        auto sink = r.startTake(origin, 60);
        for (const double at : {first, 0.75, 1.75}) r.tick(origin + at / 60 - r.now);
        ASSERT_EQ(sink->times.size(), 2u) << first;
        EXPECT_EQ(std::floor((sink->times[0] - origin) * 60 + 1e-3), 0) << first;
        EXPECT_EQ(std::floor((sink->times[1] - origin) * 60 + 1e-3), 1) << first;
    }
    // A take slowed to 30 on a computer that can't keep up with 60, with the preferences still
    // asking for 60: the loop composes one picture for each of the take's frames, not one a tick
    // that the writer would then leave out, and grabs the screen for the middle of each frame.
    {
        Rig r;
        r.tick();
        auto sink = r.startTake(origin, 60);
        sink->rate = 30;
        r.tick(origin - 0.25 / 30 - r.now);
        for (int tick = 1; tick <= 60; ++tick) r.tick(1.0 / 60);
        EXPECT_EQ(sink->videos, 31) << "one picture a frame over a second, and the first";
        for (std::size_t k = 1; k < sink->times.size(); ++k)
            EXPECT_GT(std::floor((sink->times[k] - origin) * 30 + 1e-3),
                      std::floor((sink->times[k - 1] - origin) * 30 + 1e-3))
                << "two pictures in one frame, at " << k;
        ASSERT_EQ(r.screen.stream().aligned.size(), 1u);
        EXPECT_NEAR(r.screen.stream().aligned[0], origin + 0.5 / 30, 1e-9);
        EXPECT_EQ(r.screen.stream().alignedRates[0], 30) << "one grab a frame, none between two";
        // After the take the preview's ticks get a grab each again, on the same times.
        r.loop->recorder.set(nullptr);
        r.in.recording = r.in.writing = false;
        r.tick();
        ASSERT_EQ(r.screen.stream().aligned.size(), 2u);
        EXPECT_NEAR(r.screen.stream().aligned[1], origin + 0.5 / 30, 1e-9);
        EXPECT_EQ(r.screen.stream().alignedRates[1], 60);
    }
    // After a pause the first tick takes a picture, whatever its phase.
    Rig r;
    r.tick();
    auto sink = r.startTake(origin, 30);
    r.tick(origin + 5.75 / 30 - r.now);
    // Paused at 5.9 frames for 1.02 s: the frames go on from there, counted afresh.
    sink->origin = origin + 1.02;
    r.tick(origin + 1.02 + 6.25 / 30 - r.now);
    EXPECT_EQ(sink->videos, 2);
    ASSERT_EQ(r.screen.stream().aligned.size(), 2u);
    EXPECT_NEAR(r.screen.stream().aligned[1], origin + 1.02 + 0.5 / 30, 1e-9);
}

// A take at 60 frames a second beside a camera on a clock of its own, 30 pictures a second, and
// a screen grabbed a quarter into the frames. Stamped by their sources alone, two pictures fell
// into one frame whenever the stamps' lag to the ticks changed: a camera picture taken just
// before a frame's start, jitter in the ticks, a still screen grabbed once a second newer than
// the camera; one picture was left out and a frame went without.
TEST(RenderLoop, EachFrameOfATakeGetsOnePictureWhateverTheSourcesClocks) {
    struct Case {
        std::string name;
        double cameraPhase;  // frames after the take's start that one of the camera's pictures is taken
        double cameraLag;    // frames between a camera picture taken and its arrival
        int screenEvery;     // frames between grabs of a screen that changes; 0: a still screen grabbed once a second
        std::vector<double> late;  // frames by which the ticks come late, in turn
    };
    const std::vector<Case> cases = {
        {"a still screen, the camera's pictures just before the frames' starts", 0.9, 0, 0, {0, 0.1, 0, 0.05, 0.2}},
        {"a still screen, the camera's pictures just after the frames' starts", 0.02, 0, 0, {0.2, 0, 0.15}},
        {"a still screen, the camera's pictures 40 ms on their way", 0.3, 2.4, 0, {0, 0.15}},
        {"a screen that changes every frame", 0.97, 0, 1, {0, 0.2, 0.1}},
        {"a screen that changes every third frame", 0.5, 1.1, 3, {0.1, 0, 0.2, 0.05}},
    };
    constexpr int fps = 60, frames = 130;
    const double origin = 100.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        Prefs p;
        p.layout = Layout::split;
        r.in.slots = Geometry::slots(p);
        r.tick();
        auto sink = r.startTake(origin, fps);
        sink->width = 108;
        const auto at = [&](double frame) { return origin + frame / fps; };
        auto camera = std::make_shared<Image>(320, 180, PixelFormat::bgra8);
        std::uint64_t cameraPictures = 0;
        std::optional<double> screenTaken, cameraTaken;
        for (int k = 0; k < frames; ++k) {
            const double read = at(k + 0.75 + c.late[static_cast<std::size_t>(k) % c.late.size()]);
            // The newest picture of each source that has arrived by the reading.
            const int grabbed = c.screenEvery > 0 ? k - k % c.screenEvery : k - k % fps;
            if (!screenTaken || at(grabbed + 0.25) > *screenTaken) {
                screenTaken = at(grabbed + 0.25);
                const auto shade = static_cast<std::uint8_t>(c.screenEvery > 0 ? 40 + grabbed % 200 : 90);
                r.screen.stream().send(1440, 900, shade, *screenTaken);
            }
            const double lastCamera = std::floor((k + 0.75 - c.cameraLag - c.cameraPhase) / 2) * 2 + c.cameraPhase;
            if (!cameraTaken || at(lastCamera) > *cameraTaken) {
                cameraTaken = at(lastCamera);
                r.cameraSource->latest.set(CameraFrame{camera, ++cameraPictures, *cameraTaken});
            }
            const int before = sink->videos;
            r.tick(read - r.now);
            ASSERT_EQ(sink->videos, before + 1) << "tick " << k;
            // Never earlier than what the picture shows was taken, nor later than it was read;
            // a picture showing something taken within its frame keeps that time.
            const double stamp = sink->times.back(), newest = std::max(*screenTaken, *cameraTaken);
            EXPECT_GE(stamp, newest - 1e-9) << "tick " << k;
            EXPECT_LE(stamp, read + 1e-9) << "tick " << k;
            if (newest >= at(k)) {
                EXPECT_DOUBLE_EQ(stamp, newest) << "tick " << k;
            }
        }
        // The frame each picture goes into (the one on screen at its stamp): every one once.
        std::vector<int> leftOut, without;
        std::optional<long> last;
        for (const double t : sink->times) {
            const auto frame = static_cast<long>(std::floor((t - origin) * fps + 1e-3));
            if (last && frame == *last) leftOut.push_back(static_cast<int>(frame));
            if (last && frame > *last + 1) without.push_back(static_cast<int>(*last + 1));
            last = std::max(frame, last.value_or(frame));
        }
        EXPECT_TRUE(leftOut.empty()) << leftOut.size() << " pictures left out, the first in frame " << leftOut.front();
        EXPECT_TRUE(without.empty()) << without.size() << " frames without a picture, the first " << without.front();
    }
}

TEST(RenderLoop, RecordedPicturesCarryTheCaptureTimeOfTheNewestPictureTheyShow) {
    struct Case {
        std::string name;
        Layout layout;
        bool cameraOn;
        double screenTaken, cameraTaken, stamp;
    };
    const std::vector<Case> cases = {
        {"screen and camera, the camera's picture newer", Layout::split, true, 100.004, 100.010, 100.010},
        {"screen and camera, the screen's picture newer", Layout::split, true, 100.012, 100.002, 100.012},
        {"the camera switched off does not count", Layout::screen, false, 100.004, 100.010, 100.004},
        {"no screen shown does not count", Layout::me, true, 100.012, 100.002, 100.002},
    };
    for (const Case& c : cases) {
        Rig r;
        Prefs p;
        p.layout = c.layout;
        p.cameraOn = c.cameraOn;
        r.in.slots = Geometry::slots(p);
        auto sink = std::make_shared<Sink>();
        r.loop->recorder.set(sink);
        r.in.recording = r.in.writing = r.in.live = true;
        r.screen.stream().send(1440, 900, 100, c.screenTaken);
        r.cameraSource->latest.set(
            CameraFrame{std::make_shared<Image>(1920, 1080, PixelFormat::bgra8), 1, c.cameraTaken});
        r.tick();  // read at 100 + 1/60, after both pictures were taken
        ASSERT_EQ(sink->times.size(), 1u) << c.name;
        EXPECT_DOUBLE_EQ(sink->times[0], c.stamp) << c.name;
        // Composed again with nothing new: the time moves on by a tick, keeping the lag.
        r.tick();
        ASSERT_EQ(sink->times.size(), 2u) << c.name;
        EXPECT_NEAR(sink->times[1], c.stamp + 1.0 / 60, 1e-9) << c.name;
    }
}

TEST(RenderLoop, SteersTheCaptureToTheViewWithMargins) {
    Rig r;
    auto& stream = r.screen.stream();
    r.tick();
    // The whole display at point resolution is far too large for the view: a smaller area.
    ASSERT_EQ(stream.configCount(), 1u);
    const Rect cam = r.loop->cam();
    const Rect asked =
        Rect{cam.x - 0.45 * cam.width, cam.y - 0.25 * cam.height, cam.width * 1.9, cam.height * 1.5}.intersected(
            {0, 0, 1440, 900});
    expectRectNear(
        Rect{stream.last().area.x, stream.last().area.y, stream.last().area.width, stream.last().area.height}, asked,
        0.5, "asked-for area");
    stream.complete();
    for (int i = 0; i < 3; ++i) r.tick();
    EXPECT_EQ(stream.configCount(), 1u) << "covered: nothing more is asked";
    // The countdown: the same area at native resolution.
    r.in.live = true;
    r.tick();
    ASSERT_EQ(stream.configCount(), 2u);
    EXPECT_EQ(stream.last().width, int(std::lround(stream.last().area.width * 2)));
    stream.complete();
    r.in.live = false;
    r.tick();
    stream.complete();
    const std::size_t settled = stream.configCount();
    // Shrinking the frame by dragging: nothing is asked while the drag lasts, a smaller area after.
    r.in.dragging = true;
    r.in.home = {r.in.home.x + 50, r.in.home.y + 50, r.in.home.width / 2, r.in.home.height / 2};
    for (int i = 0; i < 3; ++i) r.tick();
    EXPECT_EQ(stream.configCount(), settled);
    r.in.dragging = false;
    r.tick();
    EXPECT_EQ(stream.configCount(), settled + 1);
}

}  // namespace
}  // namespace tavo::app
