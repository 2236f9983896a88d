// A camera's JPEG pictures decoded whole and reduced by 2, 4 or 8: the reduced picture is the
// whole one shrunk, at the size rounded up, for every chroma layout a camera sends; a broken
// picture is refused, and so is a reduction a decoder does not know, which the set of decoders
// takes as the nearest it knows below.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/camera/camera.h"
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

TEST(Mjpeg, AReducedPictureIsTheWholeOneShrunk) {
    const auto dir = std::filesystem::temp_directory_path() / ("tavo-mjpeg-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        int width, height;
        const char* layout;
    };
    const Case cases[] = {
        {320, 180, "yuvj422p"}, {320, 180, "yuvj420p"}, {320, 180, "yuvj444p"}, {334, 190, "yuvj422p"}};
    MjpegDecoder whole(1);
    MjpegDecoders reducing;
    for (const Case& c : cases)
        for (const int r : {2, 4, 8}) {
            const std::string what =
                std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.layout + " by " + std::to_string(r);
            const std::vector<std::uint8_t> data = jpeg(dir, c.width, c.height, c.layout);
            ASSERT_FALSE(data.empty()) << what;
            Image full, small;
            ASSERT_TRUE(whole.decode(data.data(), data.size(), full)) << what;
            ASSERT_TRUE(reducing.decode(data.data(), data.size(), r, small)) << what;
            ASSERT_EQ(full.width(), c.width) << what;
            ASSERT_EQ(full.height(), c.height) << what;
            ASSERT_EQ(small.width(), (c.width + r - 1) / r) << what;
            ASSERT_EQ(small.height(), (c.height + r - 1) / r) << what;
            // Each reduced pixel against the mean of its r x r block of the whole picture: the
            // test picture's sharp colour edges differ a little, most where 4:2:0 pictures share
            // their colour between neighbouring pixels (about 4 levels by 2). By 4 and 8 the
            // colour is shared by blocks wider than the reduced pixel, so only the brightness is
            // held to it there. A wrong picture, or one of another reduction, differs by tens.
            double channels = 0, brightness = 0;
            long count = 0;
            const auto luma = [](const std::uint8_t* p) { return 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]; };
            for (int y = 0; y < c.height / r; ++y)
                for (int x = 0; x < c.width / r; ++x) {
                    double block[3] = {0, 0, 0}, blockLuma = 0;
                    for (int dy = 0; dy < r; ++dy)
                        for (int dx = 0; dx < r; ++dx) {
                            const std::uint8_t* p = full.row(r * y + dy) + 4 * (r * x + dx);
                            for (int k = 0; k < 3; ++k) block[k] += p[k];
                            blockLuma += luma(p);
                        }
                    const std::uint8_t* q = small.row(y) + 4 * x;
                    for (int k = 0; k < 3; ++k) channels += std::abs(q[k] - block[k] / (r * r)) / 3;
                    brightness += std::abs(luma(q) - blockLuma / (r * r));
                    ++count;
                }
            if (r == 2) {
                EXPECT_LT(channels / count, 6.0) << what << ": mean difference per channel";
            }
            EXPECT_LT(brightness / count, 4.0) << what << ": mean difference in brightness";
            EXPECT_EQ(small.row(0)[3], 255) << what << ": opaque";
        }

    const std::string broken = "no picture here";
    Image out;
    EXPECT_FALSE(reducing.decode(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size(), 2, out));
    for (const int r : {0, 3, 16}) EXPECT_THROW(MjpegDecoder{r}, CameraError) << "reduced by " << r;
    // Asked of the decoders, as of a camera, such a reduction is the nearest known below it.
    const std::vector<std::uint8_t> data = jpeg(dir, 320, 180, "yuvj422p");
    for (const auto& [asked, width] : {std::pair{0, 320}, {3, 160}, {16, 40}}) {
        ASSERT_TRUE(reducing.decode(data.data(), data.size(), asked, out)) << "asked " << asked;
        EXPECT_EQ(out.width(), width) << "asked " << asked;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo::camera
