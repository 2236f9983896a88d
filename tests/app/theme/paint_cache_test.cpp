// The views laid over the live picture paint from a kept picture: drawn once while nothing they
// depend on changes, drawn anew for a new size, pixel ratio or key, and the same pixels as
// drawing straight onto the view, faded as a whole when laid at an opacity.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/overlays/overlay_test_support.h"
#include "app/studio_chrome/platform_mock.h"
#include "app/theme/paint_cache.h"

namespace tavo::app {
namespace {

// Paints through a PaintCache into blank transparent images and checks both the pixels and how
// often the drawing callback ran. The cache takes a size, a pixel ratio and a key with the
// callback, and calls it only when it has no picture kept for them; otherwise it lays down the
// kept one. Target images have size times ratio real pixels, while painting on them uses logical
// units, so code that reads pixels back must multiply by the ratio.
QImage blank(QSize size, double ratio) {
    QImage image(int(size.width() * ratio), int(size.height() * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

TEST(PaintCache, DrawsAgainOnlyForANewSizeRatioOrKey) {
    testing::qtApp();
    PaintCache cache;
    int drawn = 0;
    const auto draw = [&](QPainter& p) {
        ++drawn;
        p.fillRect(QRectF(2, 2, 6, 6), Qt::red);
    };
    const struct {
        QSize size;
        double ratio;
        std::uint64_t key;
        int draws;  // in all, after this paint
    } steps[] = {
        {{20, 10}, 1, 0, 1}, {{20, 10}, 1, 0, 1}, {{20, 10}, 1, 0, 1},  // the picture beneath changes
        {{30, 10}, 1, 0, 2},                                            // resized
        {{30, 10}, 2, 0, 3},                                            // another screen's pixel ratio
        {{30, 10}, 2, 7, 4},                                            // another look
        {{30, 10}, 2, 7, 4},
    };
    for (const auto& s : steps) {
        // A fresh target for each step means that the red square has to come from the cache, even
        // in steps where the callback is not run.
        QImage target = blank(s.size, s.ratio);
        QPainter p(&target);
        cache.paint(p, s.size, s.ratio, s.key, draw);
        p.end();
        EXPECT_EQ(drawn, s.draws) << s.size.width() << " x " << s.ratio << " key " << s.key;
        // The square covers 2 to 8 in logical units, while pixelColor counts real pixels: at ratio
        // 2 the logical point (4, 4) is pixel (8, 8). The next check looks at x = 12, outside the
        // square, where the kept picture must be transparent.
        EXPECT_EQ(target.pixelColor(int(4 * s.ratio), int(4 * s.ratio)), QColor(Qt::red));
        EXPECT_EQ(target.pixelColor(int(12 * s.ratio), int(4 * s.ratio)).alpha(), 0);
    }
    // Size, ratio and key below are those of the last step, so only the invalidation can account
    // for the fifth drawing.
    cache.invalidate();
    QImage target = blank({30, 10}, 2);
    QPainter p(&target);
    cache.paint(p, {30, 10}, 2, 7, draw);
    EXPECT_EQ(drawn, 5);
}

TEST(PaintCache, TheKeptChromeIsTheChromeDrawnStraight) {
    testing::qtApp();
    for (const Platform platform : {Platform::reels, Platform::tiktok, Platform::shorts}) {
        for (const double ratio : {1.0, 2.0}) {
            const QSize size(288, 512);
            QImage straight = blank(size, ratio), kept = blank(size, ratio);
            {
                QPainter p(&straight);
                PlatformMock::paint(p, platform, size.width());
            }
            // A new cache for each platform and ratio, so that the count of draws at the end
            // belongs to this combination alone.
            PaintCache cache;
            for (int i = 0; i < 2; ++i) {
                QPainter p(&kept);
                cache.paint(p, size, ratio, 0, [&](QPainter& q) { PlatformMock::paint(q, platform, size.width()); });
            }
            // Laid twice over itself the chrome changes a little where it is translucent; once
            // it must match: compare the first laying.
            QImage once = blank(size, ratio);
            {
                QPainter p(&once);
                // By now the picture is kept, so running this callback at all is the failure.
                cache.paint(p, size, ratio, 0, [](QPainter&) { FAIL() << "drawn again"; });
            }
            int differing = 0;
            for (int y = 0; y < once.height(); ++y)
                for (int x = 0; x < once.width(); ++x) {
                    const QRgb a = once.pixel(x, y), b = straight.pixel(x, y);
                    // One level of difference is allowed because blending through a picture in
                    // between can round differently from drawing straight onto the target.
                    if (std::abs(qAlpha(a) - qAlpha(b)) > 1 || std::abs(qRed(a) - qRed(b)) > 1) ++differing;
                }
            EXPECT_EQ(differing, 0) << "platform " << int(platform) << " at ratio " << ratio;
            EXPECT_EQ(cache.draws(), 1);
        }
    }
}

TEST(PaintCache, AFadedPictureIsTheKeptPictureLaidAtThatOpacity) {
    testing::qtApp();
    const QSize size(288, 512);
    const auto draw = [&](QPainter& q) { PlatformMock::paint(q, Platform::reels, size.width()); };
    QImage picture = blank(size, 1);
    {
        QPainter p(&picture);
        draw(p);
    }
    PaintCache cache;
    // 0.85 comes back after 0.5 to show that a fade is not left behind in the kept picture. At 0
    // the background must remain as it was.
    for (const double opacity : {0.85, 0.5, 0.85, 1.0, 0.0}) {
        // Starts from an opaque colour, as the views lie over a live picture. The result stays
        // opaque, so comparing red, green and blue is enough.
        QImage straight(size, QImage::Format_ARGB32_Premultiplied), kept(size, QImage::Format_ARGB32_Premultiplied);
        straight.fill(QColor(90, 120, 60));
        kept.fill(QColor(90, 120, 60));
        {
            QPainter p(&straight);
            // The expected result fades the finished picture as one. Fading each shape by itself
            // would differ where shapes overlap: two opaque ones at 0.5 would together cover 0.75
            // of the background instead of 0.5.
            p.setOpacity(opacity);
            p.drawImage(QPointF(0, 0), picture);
        }
        {
            QPainter p(&kept);
            cache.paint(p, size, 1, 0, draw, opacity);
        }
        int differing = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = kept.pixel(x, y), b = straight.pixel(x, y);
                if (std::abs(qRed(a) - qRed(b)) > 1 || std::abs(qGreen(a) - qGreen(b)) > 1 ||
                    std::abs(qBlue(a) - qBlue(b)) > 1)
                    ++differing;
            }
        EXPECT_EQ(differing, 0) << "at opacity " << opacity;
    }
    EXPECT_EQ(cache.draws(), 1) << "a new opacity drew the look again";
}

}  // namespace
}  // namespace tavo::app
