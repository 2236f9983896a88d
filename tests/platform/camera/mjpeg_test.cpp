// A camera's JPEG pictures decoded whole and at half size: the halved picture is the whole one
// shrunk, at the size rounded up, for every chroma layout a camera sends; a broken picture is
// refused.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/camera/mjpeg.h"

namespace tavo::camera {
namespace {

std::vector<std::uint8_t> jpeg(const std::filesystem::path& dir, int width, int height, const std::string& layout) {
    const auto path = dir / (std::to_string(width) + "x" + std::to_string(height) + layout + ".jpg");
    const std::string make =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
        std::to_string(height) + " -frames:v 1 -pix_fmt " + layout + " -q:v 2 '" + path.string() + "'";
    EXPECT_EQ(std::system(make.c_str()), 0) << make;
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Mjpeg, AHalvedPictureIsTheWholeOneShrunk) {
    const auto dir = std::filesystem::temp_directory_path() / ("tavo-mjpeg-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        int width, height;
        const char* layout;
    };
    const Case cases[] = {
        {320, 180, "yuvj422p"}, {320, 180, "yuvj420p"}, {320, 180, "yuvj444p"}, {334, 190, "yuvj422p"}};
    MjpegDecoder whole(false), halved(true);
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.layout;
        const std::vector<std::uint8_t> data = jpeg(dir, c.width, c.height, c.layout);
        ASSERT_FALSE(data.empty()) << what;
        Image full, half;
        ASSERT_TRUE(whole.decode(data.data(), data.size(), full)) << what;
        ASSERT_TRUE(halved.decode(data.data(), data.size(), half)) << what;
        ASSERT_EQ(full.width(), c.width) << what;
        ASSERT_EQ(full.height(), c.height) << what;
        ASSERT_EQ(half.width(), (c.width + 1) / 2) << what;
        ASSERT_EQ(half.height(), (c.height + 1) / 2) << what;
        // Each halved pixel against the mean of its 2 x 2 block of the whole picture: the test
        // picture's sharp colour edges differ a little, most where 4:2:0 pictures share their
        // colour between 2 x 2 halved pixels (about 4 levels); a wrong picture differs by tens.
        double sum = 0;
        long count = 0;
        for (int y = 0; y < c.height / 2; ++y)
            for (int x = 0; x < c.width / 2; ++x)
                for (int k = 0; k < 3; ++k) {
                    const int block = full.row(2 * y)[8 * x + k] + full.row(2 * y)[8 * x + 4 + k] +
                                      full.row(2 * y + 1)[8 * x + k] + full.row(2 * y + 1)[8 * x + 4 + k];
                    sum += std::abs(half.row(y)[4 * x + k] - block / 4.0);
                    ++count;
                }
        EXPECT_LT(sum / count, 6.0) << what << ": mean difference per channel";
        EXPECT_EQ(half.row(0)[3], 255) << what << ": opaque";
    }
    std::filesystem::remove_all(dir);

    const std::string broken = "no picture here";
    Image out;
    EXPECT_FALSE(halved.decode(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size(), out));
}

}  // namespace
}  // namespace tavo::camera
