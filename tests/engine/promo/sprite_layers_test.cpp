#include "engine/promo/sprite_layers.h"

#include <gtest/gtest.h>

#include "engine/promo/promo_failure.h"
#include "platform/image/pixel_rows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavo::Promo {
namespace {

// A picture whose every pixel differs from its neighbours, with some transparent and some
// half-covered ones, so a pixel laid twice, missed or shifted shows.
Image patterned(int w, int h, int seed) {
    Image img(w, h, PixelFormat::bgra8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.row(y) + 4 * x;
            const int a = (x * 7 + y * 13 + seed) % 5 == 0 ? 0 : (x + y + seed) % 3 == 0 ? 128 : 255;
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(((x * 31 + y * 17 + c * 50 + seed) % 256) * a / 255);
            p[3] = static_cast<std::uint8_t>(a);
        }
    return img;
}

bool same(const Image& a, const Image& b) {
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(4 * a.width())) != 0) return false;
    return true;
}

TEST(SpriteLayers, BandsCoverEveryRowOnceAndPassOnAFailure) {
    for (const int height : {1, 31, 32, 33, 1920}) {
        std::vector<int> drawn(static_cast<std::size_t>(height), 0);
        drawInBands(height, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) ++drawn[static_cast<std::size_t>(y)];
        });
        EXPECT_TRUE(std::all_of(drawn.begin(), drawn.end(), [](int n) { return n == 1; })) << height;
    }
    // A failure in either thread's bands reaches the caller.
    for (const int failing : {0, 32}) {
        EXPECT_THROW(drawInBands(100,
                                 [&](int y0, int) {
                                     if (y0 == failing) throw std::runtime_error("band failed");
                                 }),
                     std::runtime_error)
            << failing;
    }
}

TEST(SpriteLayers, LayersDrawnBandByBandMatchTheWholeFrame) {
    const Image sprite = patterned(37, 29, 1);
    const Image rounded = [] {
        Image r = patterned(30, 40, 2);
        for (int y = 3; y < 37; ++y)
            for (int x = 0; x < 30; ++x) r.row(y)[4 * x + 3] = 255;  // opaque between the corner rows
        return r;
    }();
    struct Case {
        raster::Placement at;
        double opacity;
    };
    for (const Case& c :
         {Case{{1, 5.4, 7.6}, 1}, Case{{1, -6, 20}, 0.6}, Case{{1.2, 3.3, -4.1}, 0.8}, Case{{0.93, 10, 30}, 1}}) {
        Image whole = patterned(64, 70, 3);
        Image banded = Image::copyOf(whole.view());
        overSprite(whole, sprite, c.at, c.opacity);
        blitRounded(whole, rounded, 20, 25, 3);
        drawInBands(70, [&](int y0, int y1) {
            const raster::Box only{0, y0, 64, y1};
            overSprite(banded, sprite, c.at, c.opacity, &only);
            blitRounded(banded, rounded, 20, 25, 3, y0, y1);
        });
        EXPECT_TRUE(same(whole, banded)) << c.at.scale << " " << c.at.dx;
    }
    // A whole picture copied over the rows of a box alone.
    const Image floor = patterned(64, 70, 4);
    Image target = patterned(64, 70, 5);
    const Image before = Image::copyOf(target.view());
    const raster::Box rows{0, 10, 64, 20};
    copyRows(target, floor, &rows);
    for (int y = 0; y < 70; ++y)
        EXPECT_EQ(std::memcmp(target.row(y), (y >= 10 && y < 20 ? floor : before).row(y), 4 * 64), 0) << y;
    Image small(8, 8, PixelFormat::bgra8);
    EXPECT_THROW(copyRows(small, floor, &rows), Failure);
}

// A floor that is one row all the way down, kept as that row, lays exactly what the whole
// picture of it lays: copied or faded in, over the whole frame or a box of it.
TEST(SpriteLayers, AFloorKeptAsOneRowLaysWhatTheWholePictureLays) {
    const Image row = patterned(41, 1, 8);
    Image whole(41, 33, PixelFormat::bgra8);
    for (int y = 0; y < 33; ++y) std::memcpy(whole.row(y), row.data(), 4 * 41);
    const raster::Box box{4, 6, 37, 19}, past{-3, 30, 50, 60};
    struct Case {
        double opacity;
        const raster::Box* only;
    };
    for (const Case& c : {Case{1, nullptr}, Case{1, &box}, Case{0.37, nullptr}, Case{0.5, &box}, Case{0.999, &past},
                          Case{0.001, nullptr}, Case{0, &box}}) {
        Image expected = patterned(41, 33, 9), out = Image::copyOf(expected.view());
        if (c.opacity >= 1) {
            copyRows(expected, whole, c.only);
            fillRows(out, row, c.only);
        } else {
            overSprite(expected, whole, {}, c.opacity, c.only);
            overRows(out, row, c.opacity, c.only);
        }
        EXPECT_TRUE(same(out, expected)) << c.opacity << (c.only ? " boxed" : "");
    }
    Image narrow(40, 33, PixelFormat::bgra8);
    EXPECT_THROW(fillRows(narrow, row), Failure);
    EXPECT_THROW(overRows(narrow, row, 0.5), Failure);
    EXPECT_THROW(fillRows(whole, whole), Failure);
}

// A ready-made picture needed in some stretches only: drawn once however many threads ask at
// once, whole for its holders after it is let go, drawn again the same when asked for after, and
// its memory given back once the last holder lets go.
TEST(SpriteLayers, ALayerOnDemandIsDrawnOnceKeptWhileHeldAndDrawnAgainTheSame) {
    std::atomic<int> drawn{0};
    // Over a megabyte: the size of picture whose memory the store of picture memory would keep.
    const LayerOnDemand layer([&] {
        ++drawn;
        return patterned(1100, 300, 10);
    });
    constexpr std::size_t kBytes = 1100 * 300 * 4;
    EXPECT_EQ(layer.keptBytes(), 0u);
    std::shared_ptr<const Image> a, b;
    std::thread other([&] { b = layer.get(); });
    a = layer.get();
    other.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(layer.keptBytes(), kBytes);

    const Image before = Image::copyOf(a->view());
    layer.letGo();
    EXPECT_EQ(layer.keptBytes(), 0u);
    ASSERT_TRUE(a);
    EXPECT_TRUE(same(*a, before)) << "a picture let go changed under its holder";

    const std::shared_ptr<const Image> again = layer.get();
    EXPECT_EQ(drawn, 2);
    EXPECT_NE(again, a);
    EXPECT_TRUE(same(*again, before));
    EXPECT_EQ(layer.keptBytes(), kBytes);

    a.reset();
    b.reset();
    EXPECT_EQ(Image::keptBytes(), 0u) << "the first drawing's memory stayed in the store";
}

TEST(SpriteLayers, ClippedSpritesBlendEachCoveredPixelOnceAndNoOther) {
    // Widths that leave a partial vector at either end; placements hanging off every edge.
    const Image sprite = patterned(29, 13, 6);
    struct Case {
        double dx, dy, opacity;
        bool boxed;
    };
    for (const Case& c :
         {Case{5.4, 7.6, 1, false}, Case{-10, -5, 1, false}, Case{30, 25, 0.37, false}, Case{-7, 20, 0.5, true},
          Case{3, -2, 1, true}, Case{-40, 0, 1, false}, Case{41, 3, 1, false}, Case{2, 2, 0.001, false}}) {
        Image out = patterned(41, 33, 7);
        Image expected = Image::copyOf(out.view());
        const raster::Box box{4, 6, 37, 19};
        overSprite(out, sprite, {1, c.dx, c.dy}, c.opacity, c.boxed ? &box : nullptr);
        // Pixel by pixel: the sprite's pixel under it (if any) laid on the plain lanes.
        const long ox = std::lround(c.dx), oy = std::lround(c.dy);
        const unsigned k = static_cast<unsigned>(std::lround(c.opacity * 256));
        for (int y = 0; y < 33; ++y)
            for (int x = 0; x < 41; ++x) {
                const long sx = x - ox, sy = y - oy;
                if (sx < 0 || sy < 0 || sx >= sprite.width() || sy >= sprite.height()) continue;
                if (c.boxed && (x < box.x0 || x >= box.x1 || y < box.y0 || y >= box.y1)) continue;
                raster::overRow(expected.row(y) + 4 * x, sprite.row(static_cast<int>(sy)) + 4 * sx, 1, k,
                                raster::Lanes::plain);
            }
        EXPECT_TRUE(same(out, expected)) << c.dx << "," << c.dy << " at " << c.opacity;
    }
}

}  // namespace
}  // namespace tavo::Promo
