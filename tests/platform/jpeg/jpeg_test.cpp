#include "platform/jpeg/jpeg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include "platform/files/replace_file.h"

namespace tavo {
namespace {

// Left half pure red, right half pure blue, in BGRA byte order.
Image halves(int w, int h) {
    Image img(w, h, PixelFormat::bgra8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.row(y) + 4 * x;
            const bool left = x < w / 2;
            p[0] = left ? 0 : 255, p[1] = 0, p[2] = left ? 255 : 0, p[3] = 255;
        }
    return img;
}

std::filesystem::path scratch() {
    auto dir = std::filesystem::temp_directory_path() / ("tavo-jpeg-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(Jpeg, KeepsSizeAndColoursInTheirOrder) {
    const auto dir = scratch();
    const auto file = dir / "cover.jpg";
    jpeg::write(halves(64, 96).view(), file, 92);
    const cv::Mat back = cv::imread(file.string(), cv::IMREAD_COLOR);  // BGR
    ASSERT_EQ(back.cols, 64);
    ASSERT_EQ(back.rows, 96);
    const cv::Vec3b left = back.at<cv::Vec3b>(48, 10), right = back.at<cv::Vec3b>(48, 54);
    EXPECT_GT(left[2], 230);  // red
    EXPECT_LT(left[0], 25);
    EXPECT_GT(right[0], 230);  // blue
    EXPECT_LT(right[2], 25);
    std::filesystem::remove_all(dir);
}

TEST(Jpeg, ReplacesAnOlderPictureOnlyWhenTheNewOneIsWhole) {
    const auto dir = scratch();
    const auto file = dir / "cover.jpg";
    { std::ofstream(file) << "older picture"; }
    jpeg::write(halves(16, 16).view(), file, 90);
    EXPECT_EQ(cv::imread(file.string()).cols, 16);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file left beside it

    // An unusable picture and a destination that cannot be written leave the older file as it was.
    EXPECT_THROW(jpeg::write(ImageView{}, file, 90), ImageError);
    EXPECT_THROW(jpeg::write(halves(8, 8).view(), dir / "missing" / "cover.jpg", 90), files::FileError);
    EXPECT_EQ(cv::imread(file.string()).cols, 16);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo
