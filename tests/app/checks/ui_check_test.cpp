// The interface check as the app runs it: ten pictures of the right sizes, a summary line, the
// engine it found, and the user's settings and videos folder left exactly as they were.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QImage>

#include "app/checks/ui_check.h"
#include "app/deck_and_review/review_take.h"
#include "support/files.h"
#include "support/run_process.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(UiCheck, WritesTheTenPicturesAndLeavesTheUserFilesAlone) {
    const fs::path root = fs::temp_directory_path() / "tavo-ui-check-test";
    fs::remove_all(root);
    const fs::path home = root / "home", config = home / ".config", videos = home / "Videos" / "Tavo";
    fs::create_directories(config / "tavo");
    fs::create_directories(videos / "Reels");
    // The user's own settings, with a brief and a face look the check passes through.
    const std::string defaults =
        R"({"prefs":{"layout":"split","brief":"my own brief","face":"natural","reels":false},"welcomed":true})";
    std::ofstream(config / "tavo" / "defaults.json") << defaults;
    std::ofstream(videos / "Reels" / "old \xC2\xB7 Reel.mp4") << "a reel";
    const auto before = listing(home);

    const fs::path out = root / "nested" / "pictures";
    const auto r = tavo::test::runProcess(
        {TAVO_APP_PATH}, {.env = {"TAVO_UI_TEST=" + out.string(), "QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                                  "XDG_CONFIG_HOME=" + config.string(), "XDG_CACHE_HOME=" + (root / "cache").string(),
                                  "XDG_VIDEOS_DIR=" + (home / "Videos").string()},
                          .timeoutSeconds = 120});
    ASSERT_EQ(r.status, 0) << r.err;
    // The app of the build tree runs the build tree's engine.
    EXPECT_EQ(r.out, "wrote review states to " + out.string() + "\nthe reel engine is " TAVOCUT_PATH "\n");

    const auto names = tavo::app::UiCheck::fileNames();
    ASSERT_EQ(names.size(), 10u);
    for (const auto& name : names) {
        const QImage png(QString::fromStdString((out / name).string()));
        ASSERT_FALSE(png.isNull()) << name;
        if (name.rfind("review-", 0) == 0) {
            EXPECT_EQ(png.width(), 712) << name;
        }
        if (name == "brief.png") {
            EXPECT_EQ(png.size(), QSize(648, 148));
        }
        // The framing's background colour shows in the corner.
        const int grey = name.rfind("review-", 0) == 0 ? 13 : name == "brief.png" ? 33 : 51;
        EXPECT_NEAR(qRed(png.pixel(1, 1)), grey, 1) << name;
    }
    // Later states add lines: the ready reel's picture is the tallest review picture.
    const QImage none(QString::fromStdString((out / "review-no-reel.png").string()));
    const QImage ready(QString::fromStdString((out / "review-ready.png").string()));
    EXPECT_GT(ready.height(), none.height());
    // The three title bars differ where the face look is named.
    const QImage off(QString::fromStdString((out / "titlebar-face-off.png").string()));
    const QImage sculpted(QString::fromStdString((out / "titlebar-face-sculpted.png").string()));
    EXPECT_EQ(off.size(), sculpted.size());
    EXPECT_NE(off, sculpted);

    EXPECT_EQ(tavo::test::readFile(config / "tavo" / "defaults.json"), defaults);
    EXPECT_EQ(listing(home), before);
    fs::remove_all(root);
}

}  // namespace

namespace {

TEST(ReviewTake, OnlyAMovieWithAPictureIsATake) {
    const fs::path root = fs::temp_directory_path() / "tavo-review-take-test";
    fs::remove_all(root);
    fs::create_directories(root / "folder.mp4");
    std::ofstream(root / "notes.mp4") << "not a movie at all";
    std::ofstream(root / "empty.mp4");
    const auto made = tavo::test::runProcess({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                              "testsrc=size=96x160:rate=10:duration=1", "-c:v", "libx264", "-pix_fmt",
                                              "yuv420p", (root / "take.mp4").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char* bad : {"missing.mp4", "folder.mp4", "notes.mp4", "empty.mp4"}) {
        const auto c = tavo::app::ReviewTake::check(root / bad);
        EXPECT_FALSE(c.take) << bad;
        EXPECT_NE(c.problem.find(bad), std::string::npos) << c.problem;
    }
    const auto good = tavo::app::ReviewTake::check(root / "take.mp4");
    ASSERT_TRUE(good.take) << good.problem;
    EXPECT_NEAR(good.take->duration, 1.0, 0.15);

    // The app ends with status 1 and the reason, before anything starts.
    const auto r = tavo::test::runProcess(
        {TAVO_APP_PATH},
        {.env = {"TAVO_REVIEW_TAKE=" + (root / "notes.mp4").string(), "QT_QPA_PLATFORM=offscreen",
                 "HOME=" + (root / "home").string(), "XDG_CONFIG_HOME=" + (root / "home" / "config").string()},
         .timeoutSeconds = 60});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("TAVO_REVIEW_TAKE is not a movie"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root / "home" / "config" / "tavo" / "defaults.json"));
    fs::remove_all(root);
}

}  // namespace
