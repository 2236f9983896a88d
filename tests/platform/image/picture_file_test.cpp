// Picture files: every kind of PNG a brand or a sample camera may bring (palette with
// transparency, grey with and without alpha, interlaced, one bit a pixel) comes back as the
// premultiplied BGRA it holds; JPEGs decode as libjpeg decodes them, and the covers are written
// byte for byte as OpenCV's encoder writes them at the same quality.
#include "platform/image/picture_file.h"
#include "support/files.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

namespace tavo {
namespace {

namespace fs = std::filesystem;

// A 3 x 2 PNG of `type` at `depth` bits, written by libpng from `rows` (packed as the type
// wants), with an optional palette and transparency chunk.
void writePng(const fs::path& path, int type, int depth, const std::vector<std::vector<png_byte>>& rows,
              bool interlaced = false, const std::vector<png_color>& palette = {},
              const std::vector<png_byte>& alphas = {}, const png_color_16* key = nullptr) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // A fatal assertion only returns from this helper, so the calling test still goes on to read
    // the path.
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    // The size is fixed, so `rows` must hold two rows of three pixels each: 9 bytes a row for
    // 8-bit RGB, 12 for RGBA, a single byte at one bit a pixel.
    png_set_IHDR(png, info, 3, 2, depth, type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // A palette picture takes one alpha per palette entry, a grey one takes a single key level
    // instead. Both this chunk and the palette have to be set before png_write_info, which writes
    // them out ahead of the pixels.
    if (!alphas.empty() || key)
        png_set_tRNS(png, info, alphas.empty() ? nullptr : const_cast<png_bytep>(alphas.data()),
                     static_cast<int>(alphas.size()), const_cast<png_color_16p>(key));
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (const auto& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
    // png_write_image goes over the rows once per Adam7 pass when the picture is interlaced, so
    // the same full rows serve both layouts. The pointers borrow from `rows`, which outlives the
    // call.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// The six pixels as B, G, R, A (premultiplied), row by row.
std::vector<int> pixels(const Image& image) {
    // Ints rather than bytes, so that a failed comparison prints numbers and not characters.
    std::vector<int> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            for (int c = 0; c < 4; ++c) out.push_back(image.row(y)[4 * x + c]);
    return out;
}

TEST(PictureFiles, EveryKindOfPngComesBackPremultiplied) {
    const test::TempFolder scratch;
    // The fields are index, red, green, blue and grey, so only the last one counts for a grey
    // picture.
    const png_color_16 greyKey{0, 0, 0, 0, 0x80};  // grey 0x80 is transparent
    struct Case {
        const char* name;
        int type, depth;
        // Samples in PNG order (R, G, B, A), whereas `bgra` below holds the 24 values expected
        // after reordering and premultiplying.
        std::vector<std::vector<png_byte>> rows;
        bool interlaced;
        std::vector<png_color> palette;
        std::vector<png_byte> alphas;
        const png_color_16* key;
        std::vector<int> bgra;
    };
    // Expected colours are the sample times alpha over 255, rounded: 200, 100, 50 at alpha 128
    // gives 100, 50, 25, stored as 25, 50, 100, 128. A 9 at alpha 9 falls to 0, while its alpha
    // stays 9. At one bit a pixel the top three bits are the pixels, so 0b10100000 reads white,
    // black, white and the other five bits are padding.
    const std::vector<Case> cases = {
        {"colour",
         PNG_COLOR_TYPE_RGB,
         8,
         {{255, 0, 0, 0, 255, 0, 0, 0, 255}, {10, 20, 30, 40, 50, 60, 70, 80, 90}},
         false,
         {},
         {},
         nullptr,
         {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 30, 20, 10, 255, 60, 50, 40, 255, 90, 80, 70, 255}},
        {"colour with alpha, interlaced",
         PNG_COLOR_TYPE_RGBA,
         8,
         {{200, 100, 50, 128, 255, 255, 255, 0, 0, 0, 0, 255}, {40, 80, 120, 255, 255, 0, 0, 51, 9, 9, 9, 9}},
         true,
         {},
         {},
         nullptr,
         {25, 50, 100, 128, 0, 0, 0, 0, 0, 0, 0, 255, 120, 80, 40, 255, 0, 0, 51, 51, 0, 0, 0, 9}},
        {"grey", PNG_COLOR_TYPE_GRAY, 8, {{0, 128, 255}, {1, 2, 3}}, false, {}, {}, nullptr, {0,   0,   0,   255, 128,
                                                                                              128, 128, 255, 255, 255,
                                                                                              255, 255, 1,   1,   1,
                                                                                              255, 2,   2,   2,   255,
                                                                                              3,   3,   3,   255}},
        {"grey with alpha",
         PNG_COLOR_TYPE_GRAY_ALPHA,
         8,
         {{200, 255, 200, 0, 100, 51}, {255, 255, 0, 255, 255, 128}},
         false,
         {},
         {},
         nullptr,
         {200, 200, 200, 255, 0, 0, 0, 0, 20, 20, 20, 51, 255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 128}},
        {"grey with a transparent level",
         PNG_COLOR_TYPE_GRAY,
         8,
         {{0x80, 0x40, 0x80}, {0xff, 0x80, 0}},
         false,
         {},
         {},
         &greyKey,
         {0, 0, 0, 0, 64, 64, 64, 255, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 255}},
        {"one bit a pixel",
         PNG_COLOR_TYPE_GRAY,
         1,
         {{0b10100000}, {0b01000000}},
         false,
         {},
         {},
         nullptr,
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
        {"palette with transparency",
         PNG_COLOR_TYPE_PALETTE,
         8,
         {{0, 1, 2}, {2, 1, 0}},
         false,
         {{255, 0, 0}, {0, 0, 255}, {100, 200, 50}},
         {255, 0, 102},
         nullptr,
         {0, 0, 255, 255, 0, 0, 0, 0, 20, 80, 40, 102, 20, 80, 40, 102, 0, 0, 0, 0, 0, 0, 255, 255}},
    };
    for (const Case& c : cases) {
        const fs::path path = scratch.path() / "p.png";
        writePng(path, c.type, c.depth, c.rows, c.interlaced, c.palette, c.alphas, c.key);
        // Both sides are below 64, and the picture is expected back at its own 3 x 2 size.
        const Image image = readPicture(path, 64);
        ASSERT_EQ(image.width(), 3) << c.name;
        ASSERT_EQ(image.height(), 2) << c.name;
        EXPECT_EQ(pixels(image), c.bgra) << c.name;
    }
}

TEST(PictureFiles, SixteenBitsAChannelAndCutFilesAreRefused) {
    const test::TempFolder scratch;
    const fs::path deep = scratch.path() / "deep.png", whole = scratch.path() / "whole.png",
                   cut = scratch.path() / "cut.png";
    // Two bytes a sample, so three pixels take six bytes a row.
    writePng(deep, PNG_COLOR_TYPE_GRAY, 16, {{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}});
    writePng(whole, PNG_COLOR_TYPE_GRAY, 8, {{0, 1, 2}, {3, 4, 5}});
    const std::string bytes = test::readFile(whole);
    // The temporary stream is closed at the end of this statement, so the half file is on disk
    // before it is read.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);  // the header is whole
    for (const fs::path& path : {deep, cut}) {
        try {
            readPicture(path, 64);
            // Not fatal, so the other file is still tried. An exception of another type is not
            // caught here and fails the test.
            ADD_FAILURE() << path << " was read";
        } catch (const ImageError& e) {
            EXPECT_EQ(std::string(e.what()), path.string() + ": not a readable picture");
        }
    }
}

// A picture with edges and gradients, so that the encoder's choices show.
cv::Mat busy(int channels) {
    cv::Mat m(48, 64, channels == 1 ? CV_8UC1 : CV_8UC3);
    // The ramps wrap at 256, which makes hard edges: along the top row 252 at x = 36 is followed
    // by 3 at x = 37. Every other 8 x 8 square is raised by 90, so the level jumps from 49 at x =
    // 7 to 146 at x = 8.
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x)
            for (int c = 0; c < channels; ++c)
                m.ptr<uchar>(y)[channels * x + c] =
                    static_cast<uchar>((x * 7 + y * 3 * (c + 1) + (x / 8 + y / 8) % 2 * 90) & 0xff);
    return m;
}

TEST(PictureFiles, JpegsAsLibjpegWritesAndReadsThem) {
    const test::TempFolder scratch;
    const cv::Mat colour = busy(3);
    // Written: the same bytes as OpenCV's encoder at the same quality.
    for (double quality : {0.5, 0.9}) {
        Image bgra(colour.cols, colour.rows, PixelFormat::bgra8);
        for (int y = 0; y < colour.rows; ++y)
            for (int x = 0; x < colour.cols; ++x) {
                for (int c = 0; c < 3; ++c) bgra.row(y)[4 * x + c] = colour.ptr<uchar>(y)[3 * x + c];
                // At full alpha premultiplied and plain colours are the same, so both encoders
                // start from equal pixels.
                bgra.row(y)[4 * x + 3] = 255;
            }
        const fs::path path = scratch.path() / "cover.jpg";
        writeJPEG(bgra.view(), path, quality);
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::vector<uchar> ours((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<uchar> theirs;
        // The cast truncates; 0.5 and 0.9 come out as exactly 50 and 90.
        cv::imencode(".jpg", colour, theirs, {cv::IMWRITE_JPEG_QUALITY, static_cast<int>(quality * 100)});
        EXPECT_EQ(ours, theirs) << "quality " << quality;
    }
    // Read: colour and grey files give the pixels libjpeg decodes, opaque.
    for (int channels : {3, 1}) {
        const fs::path path = scratch.path() / "in.jpg";
        cv::imwrite(path.string(), busy(channels));
        // IMREAD_COLOR spreads a grey file over three equal channels, so one comparison serves
        // both kinds.
        const cv::Mat decoded = cv::imread(path.string(), cv::IMREAD_COLOR);
        const Image image = readPicture(path, 64);
        ASSERT_EQ(image.width(), decoded.cols);
        ASSERT_EQ(image.height(), decoded.rows);
        // Mismatches are counted, so a bad decode gives one failure and not up to 64 x 48 x 4 =
        // 12288 of them.
        int wrong = 0;
        for (int y = 0; y < decoded.rows; ++y)
            for (int x = 0; x < decoded.cols; ++x) {
                for (int c = 0; c < 3; ++c) wrong += image.row(y)[4 * x + c] != decoded.ptr<uchar>(y)[3 * x + c];
                wrong += image.row(y)[4 * x + 3] != 255;
            }
        EXPECT_EQ(wrong, 0) << channels << " channels";
    }
}

}  // namespace
}  // namespace tavo
