#include "platform/segmentation/segmentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>
#include <thread>
#include <vector>

#include "platform/image/test_pictures.h"
#include "platform/segmentation/guided_filter.h"

namespace tavo {
namespace {

constexpr int kW = 540, kH = 960;

// A drawn person (skin head with dark hair, neck, shirt with shoulders narrower than the
// segmenter's prior) in front of a striped, shaded wall; `truth` gets the person's pixels.
struct Scene {
    Image picture;
    cv::Mat truth;
    UnitRect face;
};

Scene drawScene(double cx, double cy, double faceW) {
    cv::Mat wall(kH, kW, CV_8UC3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int stripe = (x / 45) % 2 ? 25 : 0;
            wall.at<cv::Vec3b>(y, x) =
                cv::Vec3b(cv::saturate_cast<uchar>(150 + stripe - y / 12), cv::saturate_cast<uchar>(160 - x / 8),
                          cv::saturate_cast<uchar>(90 + stripe));
        }
    cv::Mat person = cv::Mat::zeros(kH, kW, CV_8U);
    const double fw = faceW * kW, fh = fw;
    const cv::Point c(int(cx * kW), int(cy * kH));
    auto P = [&](double dx, double dy) { return cv::Point(int(c.x + dx * fw), int(c.y + dy * fh)); };
    const cv::Scalar skin(120, 160, 215), hair(30, 40, 60), shirt(40, 40, 200);
    const std::vector<cv::Point> body{P(-0.45, 0.95), P(0.45, 0.95), P(1.45, 1.5),
                                      P(1.6, 5),      P(-1.6, 5),    P(-1.45, 1.5)};
    cv::fillConvexPoly(wall, body, shirt);
    cv::fillConvexPoly(person, body, 255);
    cv::rectangle(wall, P(-0.3, 0.3), P(0.3, 1.0), skin, cv::FILLED);
    cv::rectangle(person, P(-0.3, 0.3), P(0.3, 1.0), 255, cv::FILLED);
    cv::ellipse(wall, P(0, -0.2), cv::Size(int(0.66 * fw), int(0.8 * fh)), 0, 0, 360, hair, cv::FILLED);
    cv::ellipse(person, P(0, -0.2), cv::Size(int(0.66 * fw), int(0.8 * fh)), 0, 0, 360, 255, cv::FILLED);
    cv::ellipse(wall, P(0, 0.05), cv::Size(int(0.55 * fw), int(0.7 * fh)), 0, 0, 360, skin, cv::FILLED);
    cv::ellipse(person, P(0, 0.05), cv::Size(int(0.55 * fw), int(0.7 * fh)), 0, 0, 360, 255, cv::FILLED);
    return {pictures::fromBgr(wall), person,
            UnitRect{cx - faceW / 2, cy - faceW * kW / kH / 2, faceW, faceW * kW / kH}};
}

double overlap(const Image& mask, const cv::Mat& truth) {
    const cv::Mat m(mask.height(), mask.width(), CV_8U, const_cast<std::uint8_t*>(mask.data()), mask.stride());
    cv::Mat t;
    cv::resize(truth, t, m.size(), 0, 0, cv::INTER_NEAREST);
    const cv::Mat a = m >= 128, b = t >= 128;
    return double(cv::countNonZero(a & b)) / std::max(1, cv::countNonZero(a | b));
}

TEST(PriorPersonSegmenter, MaskFitsAKnownPersonBetterWhenAccurate) {
    struct Case {
        SegmentationQuality quality;
        double minOverlap;
    };
    const Case cases[] = {
        {SegmentationQuality::fast, 0.8}, {SegmentationQuality::balanced, 0.8}, {SegmentationQuality::accurate, 0.93}};
    const Scene scenes[] = {drawScene(0.5, 0.35, 0.3), drawScene(0.35, 0.5, 0.22)};
    PriorPersonSegmenter segmenter;
    for (const Case& c : cases)
        for (const Scene& s : scenes) {
            SegmentationRequest request;
            request.quality = c.quality;
            request.faces = std::vector<UnitRect>{s.face};
            const auto mask = segmenter.segment(s.picture.view(), request);
            ASSERT_TRUE(mask);
            EXPECT_EQ(mask->format(), PixelFormat::gray8);
            EXPECT_EQ(std::max(mask->width(), mask->height()), PriorPersonSegmenter::maskLongSide(c.quality));
            EXPECT_NEAR(double(mask->width()) / mask->height(), double(kW) / kH, 0.01);
            const double iou = overlap(*mask, s.truth);
            std::printf("quality %d: overlap with the drawn person %.3f\n", int(c.quality), iou);
            EXPECT_GE(iou, c.minOverlap) << "quality " << int(c.quality);
        }
}

// A take from the recording app shows the camera in a round bubble over the screen: the person
// ends at the bubble's rim, and the screen below it is no part of them, however far down the
// shirt would have gone. A full-frame shot, where the shirt does reach the bottom, keeps it there.
TEST(PriorPersonSegmenter, APersonInACameraBubbleEndsAtItsRim) {
    const Scene inBubble = drawScene(0.5, 0.3, 0.16);
    // The screen: a light page with dark lines of text, the bubble cut out of it around the face.
    cv::Mat screen(kH, kW, CV_8UC3, cv::Scalar(236, 238, 240));
    for (int y = 20; y < kH; y += 26)
        for (int x = 30; x + 60 < kW; x += 90) cv::rectangle(screen, {x, y}, {x + 70, y + 9}, {70, 60, 50}, cv::FILLED);
    const cv::Point centre(int(0.5 * kW), int(0.3 * kH) + 40);
    const int radius = 150;
    cv::Mat bubble = cv::Mat::zeros(kH, kW, CV_8U);
    cv::circle(bubble, centre, radius, 255, cv::FILLED);
    const cv::Mat drawn(kH, kW, CV_8UC4, const_cast<std::uint8_t*>(inBubble.picture.data()), inBubble.picture.stride());
    cv::Mat composed;
    cv::cvtColor(drawn, composed, cv::COLOR_BGRA2BGR);
    screen.copyTo(composed, ~bubble);
    const Scene bubbled{pictures::fromBgr(composed), inBubble.truth & bubble, inBubble.face};
    const Scene full = drawScene(0.5, 0.35, 0.3);

    struct Case {
        const char* name;
        const Scene& scene;
        int below;           // the rows under this one, in the column under the face, are measured
        double least, most;  // the share of them that is person
    };
    const Case cases[] = {{"bubble", bubbled, centre.y + radius + 10, 0.0, 0.02},
                          {"full frame", full, int(0.8 * kH), 0.9, 1.0}};
    PriorPersonSegmenter segmenter;
    for (const Case& c : cases) {
        SegmentationRequest request;
        request.quality = SegmentationQuality::accurate;
        request.faces = std::vector<UnitRect>{c.scene.face};
        const auto mask = segmenter.segment(c.scene.picture.view(), request);
        ASSERT_TRUE(mask) << c.name;
        const double k = double(mask->width()) / kW;
        int person = 0, all = 0;
        for (int y = int(c.below * k); y < mask->height(); ++y)
            for (int x = int(0.4 * kW * k); x < int(0.6 * kW * k); ++x, ++all) person += mask->row(y)[x] >= 128;
        const double share = double(person) / all;
        const double iou = overlap(*mask, c.scene.truth);
        std::printf("%s: overlap %.3f, person in the column below %.3f\n", c.name, iou, share);
        EXPECT_GE(share, c.least) << c.name;
        EXPECT_LE(share, c.most) << c.name;
        EXPECT_GE(iou, 0.9) << c.name;
    }
}

// The accurate mask depends on the picture alone: not on what the calling thread drew from
// OpenCV's random numbers before (a render's threads take the cut-outs in any order, after any
// other work), nor on which thread asks.
TEST(PriorPersonSegmenter, TheSameAccurateMaskWhateverTheThreadDidBefore) {
    const Scene s = drawScene(0.4, 0.4, 0.25);
    SegmentationRequest request;
    request.quality = SegmentationQuality::accurate;
    request.faces = std::vector<UnitRect>{s.face};
    auto segment = [&] {
        PriorPersonSegmenter segmenter;
        const auto mask = segmenter.segment(s.picture.view(), request);
        EXPECT_TRUE(mask);
        return mask ? std::vector<std::uint8_t>(mask->data(), mask->data() + mask->stride() * mask->height())
                    : std::vector<std::uint8_t>{};
    };
    const std::vector<std::uint8_t> first = segment();
    for (int draws : {1, 7, 1000}) {
        for (int i = 0; i < draws; ++i) cv::theRNG().next();
        const std::uint64_t state = cv::theRNG().state;
        EXPECT_EQ(segment(), first) << "after " << draws << " more random numbers";
        EXPECT_EQ(cv::theRNG().state, state) << "the thread's random numbers go on where they were";
    }
    std::vector<std::uint8_t> elsewhere;
    std::thread([&] { elsewhere = segment(); }).join();
    EXPECT_EQ(elsewhere, first) << "on a thread of its own";
}

TEST(PriorPersonSegmenter, NoFaceMeansNoPerson) {
    const Scene s = drawScene(0.5, 0.35, 0.3);
    PriorPersonSegmenter segmenter;
    SegmentationRequest none;
    none.faces = std::vector<UnitRect>{};
    EXPECT_FALSE(segmenter.segment(s.picture.view(), none));
    none.faces = std::vector<UnitRect>{{0.2, 0.2, 0, 0.1}, {1.2, 0.2, 0.1, 0.1}};  // empty, outside
    EXPECT_FALSE(segmenter.segment(s.picture.view(), none));
    // Left to find faces itself, it finds none in the drawn (featureless) face.
    EXPECT_FALSE(segmenter.segment(s.picture.view(), {}));
}

TEST(PriorPersonSegmenter, FindsThePersonAroundADetectedFace) {
    const cv::Mat photo = pictures::loadFacePhoto();
    ASSERT_FALSE(photo.empty());
    const Image frame = pictures::frameWith(photo, {540, 1100, 1000, 0}, 1080, 1920);
    PriorPersonSegmenter segmenter;
    SegmentationRequest request;
    request.quality = SegmentationQuality::fast;
    const auto mask = segmenter.segment(frame.view(), request);
    ASSERT_TRUE(mask);
    // The face of the pasted photo lies about a quarter down the photo, a little left of its middle.
    const cv::Point2d face = pictures::mapPoint(photo, {540, 1100, 1000, 0}, {225, 130});
    const double k = double(mask->width()) / 1080;
    EXPECT_GT(mask->row(int(face.y * k))[int(face.x * k)], 200);
    EXPECT_EQ(mask->row(2)[2], 0) << "the far corner is background";
}

TEST(PriorPersonSegmenter, RefusesBadInput) {
    PriorPersonSegmenter segmenter;
    std::vector<std::uint8_t> bytes(16 * 16 * 4);
    EXPECT_THROW(segmenter.segment({16, 16, 32, PixelFormat::bgra8, bytes.data()}, {}), ImageError);
    SegmentationRequest request;
    request.faces = std::vector<UnitRect>{{0.1, std::nan(""), 0.2, 0.2}};
    EXPECT_THROW(segmenter.segment({16, 16, 64, PixelFormat::bgra8, bytes.data()}, request), SegmentationError);
    // A face filling a tiny picture leaves no background to learn from: still a mask.
    request.faces = std::vector<UnitRect>{{0, 0, 1, 1}};
    request.quality = SegmentationQuality::accurate;
    EXPECT_TRUE(segmenter.segment({16, 16, 64, PixelFormat::bgra8, bytes.data()}, request));
}

// The engine's own guided filter stands in for OpenCV's, which only this test still links: the
// masks it softens must come out as they did, on edges, flat stretches and noise alike.
TEST(GuidedFilter, SmoothsAsOpenCVsOwnDoes) {
    cv::RNG rng(7);
    cv::Mat guide(97, 61, CV_8UC3), src(97, 61, CV_8U);
    rng.fill(guide, cv::RNG::UNIFORM, 0, 256);
    cv::rectangle(guide, {10, 20}, {40, 70}, cv::Scalar(200, 90, 30), cv::FILLED);  // a flat patch with edges
    src.setTo(0);
    cv::circle(src, {30, 45}, 22, 255, cv::FILLED);
    cv::Mat noise(src.size(), CV_8U);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 40);
    src += noise;
    const struct {
        int radius;
        double eps;
    } cases[] = {{1, 0.001}, {2, 0.01}, {6, 0.001}, {6, 0.01}, {17, 0.01}};
    for (const auto& c : cases) {
        const double eps = c.eps * 255 * 255;
        cv::Mat theirs;
        cv::ximgproc::guidedFilter(guide, src, theirs, c.radius, eps, -1);
        const cv::Mat ours = segmentation::guidedFilter(guide, src, c.radius, eps);
        ASSERT_EQ(ours.type(), CV_8U);
        ASSERT_EQ(ours.size(), src.size());
        EXPECT_LE(cv::norm(ours, theirs, cv::NORM_INF), 1) << "radius " << c.radius << ", eps " << c.eps;
    }
}

// Masks are filtered one after another in one set of planes: each must come out as a fresh
// filter gives it, whatever size and window came before, and stay as it was after the next.
TEST(GuidedFilter, PlanesKeptFromPictureToPictureChangeNoResult) {
    cv::RNG rng(11);
    const struct {
        int rows, cols, radius;
        double eps;
    } cases[] = {{97, 61, 6, 0.01}, {97, 61, 2, 0.001}, {40, 130, 6, 0.01}, {150, 150, 17, 0.01}, {97, 61, 6, 0.01}};
    segmentation::GuidedFilterPlanes planes;
    std::vector<std::pair<cv::Mat, cv::Mat>> made;  // (kept planes', fresh filter's)
    for (const auto& c : cases) {
        cv::Mat guide(c.rows, c.cols, CV_8UC3), src(c.rows, c.cols, CV_8U);
        rng.fill(guide, cv::RNG::UNIFORM, 0, 256);
        rng.fill(src, cv::RNG::UNIFORM, 0, 256);
        cv::circle(src, {c.cols / 2, c.rows / 2}, c.rows / 3, 255, cv::FILLED);
        const double eps = c.eps * 255 * 255;
        made.emplace_back(segmentation::guidedFilter(guide, src, c.radius, eps, planes),
                          segmentation::guidedFilter(guide, src, c.radius, eps));
    }
    for (std::size_t i = 0; i < made.size(); ++i) {
        ASSERT_EQ(made[i].first.size(), made[i].second.size()) << "picture " << i;
        EXPECT_EQ(cv::norm(made[i].first, made[i].second, cv::NORM_INF), 0) << "picture " << i;
    }
}

}  // namespace
}  // namespace tavo
