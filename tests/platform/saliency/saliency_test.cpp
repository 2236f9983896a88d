/*
 * Draws synthetic screens with OpenCV, runs the saliency analysis on them and checks the boxes and
 * the map that come back. Things are placed in pixels while boxes come back as fractions of the
 * picture, so the tests divide centres by 1920 and 1080 before comparing. Flat, tiny and malformed
 * pictures cover the edges of the accepted input.
 */
#include "platform/saliency/saliency.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "platform/image/test_pictures.h"

namespace tavo {
namespace {

// Edges count as inside; the point must be in the same 0 to 1 units as the box.
bool contains(const UnitRect& r, double x, double y) { return x >= r.x && x <= r.maxX() && y >= r.y && y <= r.maxY(); }

// A dark screen with one thing standing out: the most salient box holds its centre.
TEST(Saliency, FindsWhatStandsOut) {
    struct Case {
        const char* what;
        cv::Rect place;  // in a 1920 x 1080 screenshot
        bool text;
    };
    const Case cases[] = {{"a bright panel", {1200, 200, 400, 260}, false},
                          {"a small badge", {300, 800, 120, 90}, false},
                          {"a line of text", {200, 500, 900, 60}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat screen(1080, 1920, CV_8UC3, cv::Scalar(40, 34, 34));
        // putText takes the left end of the baseline, not the top corner, so y + 45 sets the text
        // at 545, within the place's rows 500 to 560.
        if (c.text)
            cv::putText(screen, "Reel ready: press record and talk", {c.place.x, c.place.y + 45},
                        cv::FONT_HERSHEY_SIMPLEX, 1.8, {240, 240, 240}, 3);
        else
            cv::rectangle(screen, c.place, {213, 123, 58}, cv::FILLED);
        const SaliencyResult r = Saliency::analyse(pictures::fromBgr(screen).view());
        EXPECT_EQ(r.map.width(), Saliency::kMapLongSide);
        // The map keeps the picture's proportions: 256 × 1080 / 1920 = 144.
        EXPECT_EQ(r.map.height(), 144);
        // Stops the test here, since front() on an empty list is undefined.
        ASSERT_FALSE(r.objects.empty());
        const SalientObject& best = r.objects.front();
        EXPECT_TRUE(
            contains(best.box, (c.place.x + c.place.width / 2.0) / 1920, (c.place.y + c.place.height / 2.0) / 1080))
            << best.box.x << " " << best.box.y << " " << best.box.w << " " << best.box.h;
        EXPECT_GT(best.confidence, 0);
        EXPECT_LE(best.confidence, 1);
        // The box is about the thing, not the whole screen.
        EXPECT_LT(best.box.area(), 0.25);
    }
}

TEST(Saliency, SeparateThingsGetSeparateBoxes) {
    cv::Mat screen(1080, 1920, CV_8UC3, cv::Scalar(40, 34, 34));
    const cv::Rect a{150, 150, 300, 200}, b{1400, 750, 300, 200};
    cv::rectangle(screen, a, {213, 123, 58}, cv::FILLED);
    cv::rectangle(screen, b, {60, 200, 230}, cv::FILLED);
    const SaliencyResult r = Saliency::analyse(pictures::fromBgr(screen).view());
    ASSERT_GE(r.objects.size(), 2u);
    for (const cv::Rect& t : {a, b}) {
        int holding = 0;
        for (const SalientObject& o : r.objects)
            holding += contains(o.box, (t.x + t.width / 2.0) / 1920, (t.y + t.height / 2.0) / 1080);
        // 0 would mean the thing was missed, 2 that boxes overlap on it.
        EXPECT_EQ(holding, 1);
    }
    // Strongest first, ties allowed; taking front() as the best box relies on this order.
    for (std::size_t i = 1; i < r.objects.size(); ++i) EXPECT_GE(r.objects[i - 1].confidence, r.objects[i].confidence);
}

TEST(Saliency, PlainPictureHasNothingSalient) {
    std::vector<std::uint8_t> bytes(320 * 200, 90);
    const SaliencyResult r = Saliency::analyse({320, 200, 320, PixelFormat::gray8, bytes.data()});
    EXPECT_TRUE(r.objects.empty());
    EXPECT_EQ(r.map.width(), Saliency::kMapLongSide);
    EXPECT_EQ(r.map.height(), 160);
}

TEST(Saliency, TinyAndBadPictures) {
    std::vector<std::uint8_t> bytes(3 * 2 * 4, 0);
    bytes[4] = 255;
    EXPECT_NO_THROW(Saliency::analyse({3, 2, 12, PixelFormat::bgra8, bytes.data()}));
    // A row of 3 BGRA pixels needs 12 bytes, so a stride of 8 is refused.
    EXPECT_THROW(Saliency::analyse({3, 2, 8, PixelFormat::bgra8, bytes.data()}), ImageError);
    EXPECT_THROW(Saliency::analyse({3, 2, 12, PixelFormat::bgra8, nullptr}), ImageError);
}

}  // namespace
}  // namespace tavo
