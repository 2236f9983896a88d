// The app's test switches as a user runs them: the exit statuses of missing samples and failed
// writes, the benchmark's lines, and which check runs when several are asked.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "render_check_fixture.h"
#include "support/run_process.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;
using check_tests::env;
using check_tests::RenderCheck;
using check_tests::samples;

TEST_F(RenderCheck, MissingInputsExitTwoAndFailedWritesExitOne) {
    const fs::path out = root_ / "out";
    auto r = test::runProcess({TAVO_APP_PATH}, {.env = env(out, false, true), .timeoutSeconds = 120});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "no TAVO_SAMPLE_SCREEN\n");
    EXPECT_TRUE(fs::is_directory(out)) << "the folder is made first";
    EXPECT_TRUE(fs::is_empty(out));

    auto e = env(out);
    e.push_back("TAVO_SAMPLE_CAMERA=" + (root_ / "no-such.png").string());
    r = test::runProcess({TAVO_APP_PATH}, {.env = e, .timeoutSeconds = 300});
    EXPECT_EQ(r.status, 2) << "a named camera sample that can't be read";
    EXPECT_NE(r.out.find("wrote me-bleed-cam.png"), std::string::npos);

    // A folder that is a file: nothing can be written, and nothing says it was.
    const fs::path blocked = root_ / "blocked";
    std::ofstream(blocked) << "x";
    r = test::runProcess({TAVO_APP_PATH}, {.env = env(blocked), .timeoutSeconds = 300});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("can't write"), std::string::npos);

    r = test::runProcess({TAVO_APP_PATH}, {.env = {"TAVO_BENCH=", "QT_QPA_PLATFORM=offscreen"}, .timeoutSeconds = 120});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
}

TEST_F(RenderCheck, TheBenchmarkPrintsOneLinePerLayoutStyleAndScale) {
    auto e = env(root_ / "unused");
    e.push_back("TAVO_BENCH=");
    const auto r = test::runProcess({TAVO_APP_PATH}, {.env = e, .timeoutSeconds = 300});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::regex line(
        "screen bleed scale 1\\.0 [0-9]+\\.[0-9]{2} ms/frame\n"
        "screen bleed scale 0\\.5 [0-9]+\\.[0-9]{2} ms/frame\n"
        "screen floating scale 1\\.0 [0-9]+\\.[0-9]{2} ms/frame\n"
        "screen floating scale 0\\.5 [0-9]+\\.[0-9]{2} ms/frame\n"
        "split floating scale 1\\.0 [0-9]+\\.[0-9]{2} ms/frame\n"
        "split floating scale 0\\.5 [0-9]+\\.[0-9]{2} ms/frame\n"
        "me bleed scale 1\\.0 [0-9]+\\.[0-9]{2} ms/frame\n"
        "me bleed scale 0\\.5 [0-9]+\\.[0-9]{2} ms/frame\n");
    EXPECT_TRUE(std::regex_match(r.out, line)) << r.out;
    EXPECT_FALSE(fs::exists(root_ / "unused")) << "the benchmark runs alone";
}

// Which check runs is decided before the app starts: with no display named at all the checks take
// Qt's offscreen platform themselves, and of several switches the first of TAVO_BENCH,
// TAVO_UI_TEST and TAVO_RENDER_TEST runs alone.
TEST_F(RenderCheck, WithoutADisplayTheFirstSwitchRunsAlone) {
    const fs::path pictures = root_ / "pictures", canvas = root_ / "canvas";
    const auto r = test::runProcess(
        {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", TAVO_APP_PATH},
        {.env = {"TAVO_UI_TEST=" + pictures.string(), "TAVO_RENDER_TEST=" + canvas.string(),
                 "TAVO_SAMPLE_SCREEN=" + samples + "/sample-screen.png", "HOME=" + root_.string(),
                 "XDG_CONFIG_HOME=" + (root_ / "config").string(), "XDG_CACHE_HOME=" + (root_ / "cache").string(),
                 "XDG_VIDEOS_DIR=" + (root_ / "Videos").string()},
         .timeoutSeconds = 120});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote review states to " + pictures.string() + "\nthe reel engine is " TAVOCUT_PATH "\n");
    EXPECT_TRUE(fs::exists(pictures / "brief.png"));
    EXPECT_FALSE(fs::exists(canvas));
}

}  // namespace
}  // namespace tavo::app
