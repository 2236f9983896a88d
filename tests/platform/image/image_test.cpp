#include "platform/image/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace tavo {
namespace {

bool allAre(const Image& img, std::uint8_t v) {
    return std::all_of(img.data(), img.data() + img.stride() * img.height(), [v](std::uint8_t b) { return b == v; });
}

TEST(Image, FrameSizedMemoryIsReusedButZeroFilledPicturesStayZero) {
    // A frame-sized picture full of 0xAB is dropped; its memory is kept for the next one.
    const std::uint8_t* first = nullptr;
    {
        Image dirty(1080, 1920, PixelFormat::bgra8);
        std::fill(dirty.data(), dirty.data() + dirty.stride() * dirty.height(), std::uint8_t{0xAB});
        first = dirty.data();
    }
    Image reused = Image::uninitialised(1080, 1920, PixelFormat::bgra8);
    EXPECT_EQ(reused.data(), first);
    std::fill(reused.data(), reused.data() + reused.stride() * reused.height(), std::uint8_t{0xAB});
    reused = Image();
    const Image zeroed(1080, 1920, PixelFormat::bgra8);
    EXPECT_TRUE(allAre(zeroed, 0));
    // Small pictures and bad sizes behave as before.
    EXPECT_TRUE(allAre(Image(3, 2, PixelFormat::gray8), 0));
    EXPECT_THROW(Image::uninitialised(0, 5, PixelFormat::bgra8), ImageError);
    EXPECT_THROW(Image::uninitialised(1 << 16, 5, PixelFormat::bgra8), ImageError);
}

TEST(Image, KeptMemoryIsFreedWhenAsked) {
    Image::releaseKept();
    EXPECT_EQ(Image::keptBytes(), 0u);
    // A large picture of a size that may never come again: its memory is kept all the same...
    { const Image odd(1180, 1911, PixelFormat::bgra8); }
    EXPECT_EQ(Image::keptBytes(), std::size_t{1180} * 1911 * 4);
    // ...until the program says it is done with such sizes; pictures made after work as before.
    Image::releaseKept();
    EXPECT_EQ(Image::keptBytes(), 0u);
    const Image again(1180, 1911, PixelFormat::bgra8);
    EXPECT_TRUE(allAre(again, 0));
}

TEST(Image, CopiesAreDeepAndMovesLeaveAnEmptyPicture) {
    Image a(1200, 1000, PixelFormat::bgra8);
    a.row(7)[13] = 42;
    Image b = a;
    ASSERT_NE(b.data(), a.data());
    EXPECT_TRUE(std::equal(a.data(), a.data() + a.stride() * a.height(), b.data()));
    b.row(7)[13] = 1;
    EXPECT_EQ(a.row(7)[13], 42);
    Image c(2, 2, PixelFormat::gray8);
    c = a;
    EXPECT_EQ(c.width(), 1200);
    EXPECT_EQ(c.row(7)[13], 42);
    c = c;  // NOLINT: assignment to itself keeps the picture
    EXPECT_EQ(c.row(7)[13], 42);
    const std::uint8_t* moving = a.data();
    Image d = std::move(a);
    EXPECT_EQ(d.data(), moving);
    EXPECT_TRUE(a.empty());  // NOLINT: a moved-from picture is empty, not a dangling view
    EXPECT_EQ(a.width(), 0);
    a = std::move(d);
    EXPECT_EQ(a.row(7)[13], 42);
    EXPECT_TRUE(Image(Image()).empty());
}

}  // namespace
}  // namespace tavo
