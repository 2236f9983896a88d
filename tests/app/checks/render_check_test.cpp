// The app's render checks as a user runs them: the canvas PNGs and the benchmark lines from the
// sample screen and camera pictures, without a display; and the scene parts they derive.

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/checks/render_check.h"
#include "render_check_fixture.h"
#include "support/run_process.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;
using check_tests::env;
using check_tests::RenderCheck;

const char* const files[] = {"screen-bleed.png",    "screen-bleed-cam.png",   "screen-floating-cam.png",
                             "split-bleed-cam.png", "split-floating-cam.png", "me-bleed-cam.png"};

TEST_F(RenderCheck, WritesTheSixCanvasPicturesWithoutADisplay) {
    const fs::path out = root_ / "nested" / "out";
    const auto r = test::runProcess({TAVO_APP_PATH}, {.env = env(out), .timeoutSeconds = 300});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected = "face: (";
    EXPECT_EQ(r.out.rfind(expected, 0), 0u) << r.out;
    for (const char* name : files) {
        EXPECT_NE(r.out.find(std::string("wrote ") + name + "\n"), std::string::npos) << name;
        const QImage png(QString::fromStdString((out / name).string()));
        ASSERT_FALSE(png.isNull()) << name;
        EXPECT_EQ(png.width(), 1080);
        EXPECT_EQ(png.height(), 1920);
    }
    // The camera bubble is drawn over the screen in its own place only.
    const QImage plain(QString::fromStdString((out / "screen-bleed.png").string()));
    const QImage cam(QString::fromStdString((out / "screen-bleed-cam.png").string()));
    EXPECT_EQ(plain.pixel(800, 300), cam.pixel(800, 300)) << "the bubble touches only its corner";
    EXPECT_NE(plain.pixel(259, 1382), cam.pixel(259, 1382)) << "the bubble";
}

TEST_F(RenderCheck, WithoutACameraSampleTheSixFilesStillComeAndNoFaceLine) {
    const fs::path out = root_ / "out";
    const auto r = test::runProcess({TAVO_APP_PATH}, {.env = env(out, true, false), .timeoutSeconds = 300});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("face:"), std::string::npos);
    for (const char* name : files) EXPECT_TRUE(fs::exists(out / name)) << name;
}

TEST(RenderScene, CamAndCropFollowTheLayout) {
    Prefs me;
    me.layout = Layout::me;
    const Slots meSlots = Geometry::slots(me);
    const Rect bench = app::RenderCheck::benchCam(meSlots);
    EXPECT_NEAR(bench.height, 888.888888, 1e-5);
    const Rect cam = app::RenderCheck::canvasRenderCam(meSlots, 1512, 982);
    EXPECT_NEAR(cam.x, 586.904, 1e-3);
    EXPECT_NEAR(cam.y, 6.885, 1e-3);
    EXPECT_NEAR(cam.width, 489.391, 1e-3);
    EXPECT_NEAR(cam.height, 870.028, 1e-3);
    // A frame taller than the display is shrunk into it.
    const Rect tight = app::RenderCheck::canvasRenderCam(meSlots, 1512, 400);
    EXPECT_NEAR(tight.height, 400, 1e-9);
    EXPECT_GE(tight.y, 0);
    // Every layout's view starts at the same height of the sample, above its window's title: the
    // floating card's shorter view once began halfway down the title.
    for (const auto style : {FrameStyle::bleed, FrameStyle::floating})
        for (const auto layout : {Layout::screen, Layout::split}) {
            Prefs p;
            p.layout = layout;
            p.style = style;
            EXPECT_NEAR(app::RenderCheck::canvasRenderCam(Geometry::slots(p), 1512, 982).y, cam.y, 1e-9);
        }

    Prefs bubble;  // the default camera bubble, a square slot
    const Slots b = Geometry::slots(bubble);
    // No face: the largest square, centred.
    Rect crop = Geometry::cameraCrop(b, 640, 480, std::nullopt);
    EXPECT_NEAR(crop.x, 80.0 / 640, 1e-9);
    EXPECT_NEAR(crop.width, 480.0 / 640, 1e-9);
    EXPECT_NEAR(crop.height, 1, 1e-9);
    // A small face: the crop is never under 0.38 of the largest.
    crop = Geometry::cameraCrop(b, 640, 480, Rect{0.5, 0.5, 0.01, 0.01});
    EXPECT_NEAR(crop.height, 0.38, 1e-9);
    // A face at the top edge: the crop stops at the top.
    crop = Geometry::cameraCrop(b, 640, 480, Rect{0.4, 0.9, 0.1, 0.1});
    EXPECT_EQ(crop.y, 0);
    // No camera slot: the whole picture.
    Prefs none;
    none.cameraOn = false;
    const Rect whole = Geometry::cameraCrop(Geometry::slots(none), 640, 480, Rect{0.4, 0.4, 0.1, 0.1});
    EXPECT_EQ(whole, (Rect{0, 0, 1, 1}));
}

}  // namespace
}  // namespace tavo::app
