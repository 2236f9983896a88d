// The studio's own windows never reach a recorded picture. X11 grabs the screen as it shows, our
// panels included, so capture clears what our windows cover and the studio shapes its panels
// off the frame while recording. On a virtual display with a compositing manager (the dim is
// translucent there) over a plain coloured desktop, every captured picture must hold only the
// desktop's colour or the black of a cleared part, and the recorded frame only the desktop.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "app/model/defaults_store.h"
#include "app/model/studio.h"
#include "app/studio_session/studio_session.h"

// Last: Xlib's macros (Bool, Status, None) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tavo::app {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t bgR = 40, bgG = 200, bgB = 90;  // the desktop

// A desktop of one colour, the pointer parked in a far corner, and reads of
// the screen as it shows.
class Desktop {
public:
    Desktop() {
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_) return;
        const Window root = DefaultRootWindow(dpy_);
        // Another program's window over the whole screen, at the bottom of the stack (the
        // compositing manager paints the bare root grey).
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.background_pixel = (bgR << 16) | (bgG << 8) | bgB;
        const int s = DefaultScreen(dpy_);
        window_ = XCreateWindow(dpy_, root, 0, 0, unsigned(DisplayWidth(dpy_, s)), unsigned(DisplayHeight(dpy_, s)), 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
        XMapWindow(dpy_, window_);
        XLowerWindow(dpy_, window_);
        XWarpPointer(dpy_, None, root, 0, 0, 0, 0, 1279, 799);
        XSync(dpy_, False);
    }
    ~Desktop() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool ok() const { return dpy_ != nullptr; }
    // Paints the desktop again in its colour: the screen is drawn on, without a pixel changing.
    void repaint() {
        XClearWindow(dpy_, window_);
        XSync(dpy_, False);
    }
    void warp(int x, int y) {
        XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0, x, y);
        XSync(dpy_, False);
    }
    // The pixel at a root position as the screen shows it: red, green, blue.
    std::array<int, 3> at(int x, int y) {
        XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, 1, 1, AllPlanes, ZPixmap);
        const unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        return {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
    }

private:
    Display* dpy_ = nullptr;
    Window window_ = 0;
};

// One application for every case, made before the first and ended after the last: the panels
// hand Qt's X connection to the window services once.
class Application : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "own_windows_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};
[[maybe_unused]] const auto* const application = ::testing::AddGlobalTestEnvironment(new Application);

bool desktop(const std::uint8_t* p) { return p[2] == bgR && p[1] == bgG && p[0] == bgB; }
bool cleared(const std::uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

TEST(OwnWindows, NoPixelOfOursReachesARecordedPicture) {
    Desktop screen;
    ASSERT_TRUE(screen.ok()) << "no X display";
    const fs::path folder = fs::temp_directory_path() / ("tavo-own-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    setenv("HOME", folder.c_str(), 1);
    {
        Studio studio(std::make_shared<DefaultsStore>(folder / "defaults.json"));
        Prefs prefs = studio.prefs();
        prefs.follow = false;  // the recorded area stays where the frame is
        prefs.cameraOn = false;
        prefs.micOn = false;
        studio.setPrefs(prefs);
        StudioSession session(studio);
        session.open();
        // The dim fades in (a busy compositing manager may take a while to show it).
        const char* compositor = std::getenv("TAVO_TEST_COMPOSITOR");
        const bool composited = !(compositor && std::string(compositor) == "0");
        QTest::qWait(900);
        auto dimmed = screen.at(5, 5);
        for (int i = 0; composited && i < 40 && dimmed[1] >= bgG - 20; ++i) {
            QTest::qWait(50);
            dimmed = screen.at(5, 5);
        }

        // A menu of ours beside the frame, inside the area capture grabs around it.
        const Rect home = session.frame().homeRect();
        QMenu menu;
        for (const char* text : {"One", "Two", "Three"}) menu.addAction(text);
        menu.popup(QPoint(int(home.maxX()) + 40, int(home.y) + 100));
        QTest::qWait(200);

        // The last step of a countdown draws its digit inside the frame, where the take begins.
        studio.setCountdown(1);
        studio.setPhase(Phase::countdown);
        QTest::qWait(300);
        studio.setPhase(Phase::recording);
        // Every picture that a recorded frame would take, from the first one on: ours cleared,
        // the frame's inside clean.
        std::uint64_t seen = 0;
        int pictures = 0, ours = 0, clearedInside = 0, clearedOutside = 0;
        for (int i = 0; i < 700 && pictures < 40; ++i) {
            // Capture grabs a screen that was drawn on: the desktop keeps repainting itself.
            if (i % 8 == 0) screen.repaint();
            if (i > 0) QTest::qWait(1);
            if (!session.renderLoop().inputs.get().writing) continue;
            const auto f = session.screenSource().latest.get();
            if (!f || f->sequence == seen) continue;
            seen = f->sequence;
            ++pictures;
            const Rect live = session.renderLoop().live.get();
            for (int j = 0; j < f->buffer->height(); ++j)
                for (int k = 0; k < f->buffer->width(); ++k) {
                    const std::uint8_t* p = f->buffer->row(j) + 4 * k;
                    const double x = f->rect.x + k + 0.5, y = f->rect.y + j + 0.5;
                    const bool inside = x > live.x && y > live.y && x < live.maxX() && y < live.maxY();
                    if (desktop(p)) continue;
                    if (!cleared(p))
                        ++ours;
                    else if (inside)
                        ++clearedInside;
                    else
                        ++clearedOutside;
                }
        }

        // Following the pointer, the frame and its panel move and change size by a pixel every
        // tick: still nothing of ours anywhere in a picture (the pointer itself is drawn in, and
        // passed over). A compositing manager paints each step of a move late, so this is where
        // a step showing more than its neighbours would leak.
        const auto shown = screen.at(int(home.maxX()) + 60, int(home.y) + 110);
        Prefs following = studio.prefs();
        following.follow = true;
        studio.setPrefs(following);
        menu.hide();
        int movingPictures = 0, oursWhileMoving = 0;
        double px = home.midX(), py = home.midY();
        std::vector<std::pair<double, double>> trail;
        for (int i = 0; i < 60; ++i) {
            px = std::min(1200.0, px + 9);
            py = std::max(60.0, py - 4);
            screen.warp(int(px), int(py));
            trail.emplace_back(px, py);
            QTest::qWait(16);
            const auto f = session.screenSource().latest.get();
            if (!f || f->sequence == seen) continue;
            seen = f->sequence;
            ++movingPictures;
            for (int j = 0; j < f->buffer->height(); ++j)
                for (int k = 0; k < f->buffer->width(); ++k) {
                    const std::uint8_t* p = f->buffer->row(j) + 4 * k;
                    if (desktop(p) || cleared(p)) continue;
                    const double x = f->rect.x + k, y = f->rect.y + j;
                    bool pointer = false;
                    for (std::size_t t = trail.size() > 4 ? trail.size() - 4 : 0; t < trail.size(); ++t)
                        pointer |= std::abs(x - trail[t].first) < 40 && std::abs(y - trail[t].second) < 40;
                    oursWhileMoving += !pointer;
                }
        }

        const auto undimmed = screen.at(5, 5);

        studio.setPhase(Phase::idle);
        QTest::qWait(100);

        EXPECT_GT(pictures, 10);
        EXPECT_EQ(ours, 0) << "pixels of our windows in captured pictures";
        EXPECT_EQ(clearedInside, 0) << "cleared pixels inside the recorded frame";
        EXPECT_GT(clearedOutside, 0) << "our panels around the frame were never cleared";
        EXPECT_GT(movingPictures, 10);
        EXPECT_EQ(oursWhileMoving, 0) << "pixels of our windows while the frame follows the pointer";
        // The check is not vacuous: the screen does show our dim and our menu.
        // Without a compositing manager there is no dim, only the marks around the frame; with
        // one, the dim shows while framing and is taken away while recording.
        if (!composited)
            EXPECT_EQ(dimmed[1], bgG);
        else
            EXPECT_LT(dimmed[1], bgG - 20) << "the dim does not show on screen while framing";
        EXPECT_EQ(undimmed[1], bgG) << "the dim shows while recording";
        EXPECT_FALSE(shown[0] == bgR && shown[1] == bgG && shown[2] == bgB) << "the menu does not show on screen";
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// With Follow on, the frame's marks leave the screen as the take starts; the countdown's last
// digit, drawn inside the frame until then, must not open the take.
TEST(OwnWindows, ATakeThatFollowsThePointerOpensWithoutTheCountdownsDigit) {
    Desktop screen;
    ASSERT_TRUE(screen.ok()) << "no X display";
    const fs::path folder = fs::temp_directory_path() / ("tavo-own-follow-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    setenv("HOME", folder.c_str(), 1);
    {
        Studio studio(std::make_shared<DefaultsStore>(folder / "defaults.json"));
        Prefs prefs = studio.prefs();
        prefs.follow = true;
        prefs.cameraOn = false;
        prefs.micOn = false;
        studio.setPrefs(prefs);
        StudioSession session(studio);
        session.open();
        QTest::qWait(700);
        studio.setCountdown(1);
        studio.setPhase(Phase::countdown);
        QTest::qWait(400);
        studio.setPhase(Phase::recording);
        std::uint64_t seen = 0;
        int pictures = 0, ours = 0;
        for (int i = 0; i < 700 && pictures < 10; ++i) {
            if (i > 0) QTest::qWait(1);
            screen.repaint();  // a still screen is grabbed once a second; a drawn one at once
            if (!session.renderLoop().inputs.get().writing) continue;
            const auto f = session.screenSource().latest.get();
            if (!f || f->sequence == seen) continue;
            seen = f->sequence;
            ++pictures;
            const Rect live = session.renderLoop().live.get();
            for (int j = 0; j < f->buffer->height(); ++j)
                for (int k = 0; k < f->buffer->width(); ++k) {
                    const double x = f->rect.x + k + 0.5, y = f->rect.y + j + 0.5;
                    if (!(x > live.x && y > live.y && x < live.maxX() && y < live.maxY())) continue;
                    ours += !desktop(f->buffer->row(j) + 4 * k);
                }
        }
        studio.setPhase(Phase::idle);
        QTest::qWait(100);
        EXPECT_EQ(pictures, 10);
        EXPECT_EQ(ours, 0) << "pixels other than the desktop inside the recorded frame";
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// A take whose frame reaches into the island's 640 x 320 box, beside the pill, started as a
// user starts one: capture clears the island by its shape, so the frame holds only the desktop
// (an unshaped island blacked out the whole box: a black band at the top of every take).
TEST(OwnWindows, AFrameBesideTheIslandHasNoBlackBand) {
    Desktop screen;
    ASSERT_TRUE(screen.ok()) << "no X display";
    const fs::path folder = fs::temp_directory_path() / ("tavo-own-island-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    setenv("HOME", folder.c_str(), 1);
    setenv("XDG_VIDEOS_DIR", (folder / "Videos").c_str(), 1);
    {
        Studio studio(std::make_shared<DefaultsStore>(folder / "defaults.json"));
        Prefs prefs = studio.prefs();
        prefs.follow = false;
        prefs.cameraOn = false;
        prefs.micOn = false;
        prefs.systemAudio = false;
        // On the 1280 x 800 display the island's box spans x 320 to 960 from the top, its pill
        // x 542 to 738: the frame starts right of the pill, under the box.
        prefs.home = std::vector<double>{830.0 / 1280, 40.0 / 800, 300.0 / 1280, 500.0 / 800};
        studio.setPrefs(prefs);
        StudioSession session(studio);
        session.open();
        QTest::qWait(600);
        session.controller().beginCountdown();
        for (int i = 0; i < 500 && studio.phase() != Phase::recording; ++i) QTest::qWait(10);
        ASSERT_EQ(studio.phase(), Phase::recording);
        const QRect island = session.island().panel()->geometry();
        const Rect live = session.renderLoop().live.get();
        ASSERT_LT(live.y, island.bottom()) << "the frame does not reach under the island's box";
        ASSERT_LT(live.x, island.right());
        std::uint64_t seen = 0;
        int pictures = 0, blackInside = 0, blackRows = 0;
        for (int i = 0; i < 700 && pictures < 20; ++i) {
            QTest::qWait(5);
            screen.repaint();
            if (!session.renderLoop().inputs.get().writing) continue;
            const auto f = session.screenSource().latest.get();
            if (!f || f->sequence == seen) continue;
            seen = f->sequence;
            ++pictures;
            const Rect shown = session.renderLoop().live.get();
            for (int j = 0; j < f->buffer->height(); ++j) {
                int blackInRow = 0;
                for (int k = 0; k < f->buffer->width(); ++k) {
                    const double x = f->rect.x + k + 0.5, y = f->rect.y + j + 0.5;
                    if (!(x > shown.x && y > shown.y && x < shown.maxX() && y < shown.maxY())) continue;
                    blackInRow += cleared(f->buffer->row(j) + 4 * k);
                }
                blackInside += blackInRow;
                blackRows += blackInRow > 0;
            }
        }
        session.controller().stopRecording();
        for (int i = 0; i < 1000 && studio.phase() != Phase::review && studio.phase() != Phase::framing; ++i)
            QTest::qWait(10);
        EXPECT_GT(pictures, 10);
        EXPECT_EQ(blackInside, 0) << "black pixels in the recorded frame, on " << blackRows << " rows of pictures";
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace tavo::app
