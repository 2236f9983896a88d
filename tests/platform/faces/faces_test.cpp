#include "platform/faces/faces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/image/test_pictures.h"
#include "support/files.h"

namespace tavo {
namespace {

using pictures::Placement;

constexpr int kW = 1080, kH = 1920;

// The face as the detector sees it in the photo on its own, in the photo's pixels: the
// reference that every pasted copy is checked against.
struct Reference {
    cv::Mat photo;
    cv::Point2d centre;
    double side = 0;
};

const Reference& reference() {
    static const Reference ref = [] {
        Reference r;
        r.photo = pictures::loadFacePhoto();
        if (r.photo.empty()) return r;
        FaceDetector detector;
        const Image own = pictures::fromBgr(r.photo);
        const auto faces = detector.detect(own.view());
        if (faces.empty()) return r;
        const UnitRect b = faces.front().box;
        r.centre = {(b.x + b.w / 2) * r.photo.cols, (b.y + b.h / 2) * r.photo.rows};
        r.side = b.w * r.photo.cols;
        return r;
    }();
    return ref;
}

// First in the file, so that these are the first detectors of the process: they share one
// decoded detector, which they must neither decode twice at once nor run on each other's
// pictures. Each thread looks at its own picture and must find what a lone detector finds there.
TEST(FaceDetector, DetectorsMadeAndUsedOnSeveralThreadsAtOnceAgree) {
    const cv::Mat photo = pictures::loadFacePhoto();
    ASSERT_FALSE(photo.empty());
    constexpr int kThreads = 4;
    std::vector<Image> frames;
    for (int i = 0; i < kThreads; ++i)
        frames.push_back(
            pictures::frameWith(photo, {460.0 + 60 * i, 900.0 + 100 * i, 820.0 + 60 * i, 6.0 * i - 9}, kW, kH));
    std::vector<std::vector<std::vector<Face>>> found(kThreads);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                FaceDetector detector;
                for (int k = 0; k < 4; ++k) found[i].push_back(detector.detect(frames[i].view()));
            });
    }
    FaceDetector alone;
    for (int i = 0; i < kThreads; ++i) {
        const auto want = alone.detect(frames[i].view());
        ASSERT_FALSE(want.empty()) << "picture " << i;
        for (const auto& got : found[i]) {
            ASSERT_EQ(got.size(), want.size()) << "picture " << i;
            for (std::size_t f = 0; f < want.size(); ++f) {
                EXPECT_EQ(got[f].box, want[f].box) << "picture " << i;
                EXPECT_DOUBLE_EQ(got[f].confidence, want[f].confidence) << "picture " << i;
            }
        }
    }
}

// A detector loaded ahead on a thread of its own and used on another finds what a fresh one finds,
// with the same capture quality.
TEST(FaceDetector, LoadedAheadOnAnotherThreadDetectsTheSame) {
    const cv::Mat photo = pictures::loadFacePhoto();
    ASSERT_FALSE(photo.empty());
    const Image frame = pictures::frameWith(photo, {540, 900, 820, 0}, kW, kH);
    FaceOptions quality;
    quality.captureQuality = true;
    std::optional<FaceDetector> early;
    std::jthread([&] {
        early.emplace();
        early->load(true);
    }).join();
    const auto got = early->detect(frame.view(), quality);
    const auto want = FaceDetector().detect(frame.view(), quality);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got.front().box, want.front().box);
    EXPECT_EQ(got.front().captureQuality, want.front().captureQuality);
}

double angleOfEyes(const FaceLandmarks& l) {
    auto mean = [](const std::vector<PixelPoint>& v) {
        PixelPoint m;
        for (const auto& p : v) m = {m.x + p.x / v.size(), m.y + p.y / v.size()};
        return m;
    };
    const PixelPoint a = mean(l.leftEye), b = mean(l.rightEye);
    // Counter-clockwise as seen, with y growing downwards.
    return std::atan2(-(b.y - a.y), b.x - a.x) * 180 / M_PI;
}

TEST(FaceDetector, FindsTheReferenceFaceWhereThePhotoShowsIt) {
    const Reference& ref = reference();
    ASSERT_FALSE(ref.photo.empty());
    ASSERT_GT(ref.side, 0) << "no face in the photo itself";
    // The astronaut's face lies in the upper middle of the photo, about a fifth of its side.
    EXPECT_NEAR(ref.centre.x / ref.photo.cols, 0.44, 0.06);
    EXPECT_NEAR(ref.centre.y / ref.photo.rows, 0.25, 0.06);
    EXPECT_NEAR(ref.side / ref.photo.cols, 0.19, 0.04);
}

// Pasted copies at several places, sizes and turns: the most confident face is the pasted one,
// its box centre lies within 12 % of the face side of where the paste put it, its side within
// 20 %, and the eye line follows the turn.
TEST(FaceDetector, FollowsThePastedFaceAcrossPlacesSizesAndTurns) {
    const Reference& ref = reference();
    ASSERT_GT(ref.side, 0);
    const Placement cases[] = {
        {540, 960, 860, 0},  {300, 500, 820, 0},   {760, 1400, 900, 0}, {540, 960, 1400, 0},
        {540, 960, 860, 12}, {540, 960, 860, -12}, {420, 700, 960, 20}, {600, 1200, 960, -20},
    };
    FaceDetector detector;
    FaceOptions options;
    options.landmarks = true;
    int found = 0;
    double worstCentre = 0, worstSide = 0;
    for (const Placement& at : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "at " << at.cx << "," << at.cy << " side " << at.side << " turn " << at.degrees);
        const Image frame = pictures::frameWith(ref.photo, at, kW, kH);
        const auto faces = detector.detect(frame.view(), options);
        if (faces.empty()) {
            ADD_FAILURE() << "face missed";
            continue;
        }
        ++found;
        const Face& f = faces.front();
        const cv::Point2d want = pictures::mapPoint(ref.photo, at, ref.centre);
        const double wantSide = ref.side * at.side / ref.photo.cols;
        const double cx = (f.box.x + f.box.w / 2) * kW, cy = (f.box.y + f.box.h / 2) * kH;
        const double centreError = std::hypot(cx - want.x, cy - want.y) / wantSide;
        const double sideError = std::abs(f.box.w * kW / wantSide - 1);
        worstCentre = std::max(worstCentre, centreError);
        worstSide = std::max(worstSide, sideError);
        EXPECT_LT(centreError, 0.12);
        EXPECT_LT(sideError, 0.20);
        EXPECT_GE(f.confidence, 0.5);
        EXPECT_LE(f.confidence, 1.0);
        ASSERT_TRUE(f.landmarks);
        EXPECT_NEAR(angleOfEyes(*f.landmarks), at.degrees, 6);
    }
    std::printf("faces found %d of %zu, worst centre error %.3f face sides, worst side error %.3f\n", found,
                std::size(cases), worstCentre, worstSide);
}

TEST(FaceDetector, LandmarkRegionsHaveTheirShapeAndPlace) {
    const Reference& ref = reference();
    ASSERT_FALSE(ref.photo.empty());
    const Image frame = pictures::frameWith(ref.photo, {540, 960, 900, 0}, kW, kH);
    FaceDetector detector;
    FaceOptions options;
    options.landmarks = true;
    const auto faces = detector.detect(frame.view(), options);
    ASSERT_FALSE(faces.empty());
    const FaceLandmarks& l = *faces.front().landmarks;
    EXPECT_EQ(l.contour.size(), 17u);
    EXPECT_EQ(l.leftEye.size(), 6u);
    EXPECT_EQ(l.rightEye.size(), 6u);
    EXPECT_EQ(l.leftBrow.size(), 5u);
    EXPECT_EQ(l.rightBrow.size(), 5u);
    EXPECT_EQ(l.nose.size(), 9u);
    EXPECT_EQ(l.lips.size(), 12u);
    auto meanY = [](const std::vector<PixelPoint>& v) {
        double s = 0;
        for (const auto& p : v) s += p.y;
        return s / v.size();
    };
    // Top-left origin: brows above eyes above the nose tip above the lips above the chin.
    EXPECT_LT(meanY(l.leftBrow), meanY(l.leftEye));
    EXPECT_LT(meanY(l.leftEye), l.nose.back().y);
    EXPECT_LT(l.nose.back().y, meanY(l.lips));
    EXPECT_LT(meanY(l.lips), l.contour[8].y);
    EXPECT_LT(l.leftEye[0].x, l.rightEye[0].x);
    EXPECT_LT(l.contour.front().x, l.contour.back().x);
    // Landmarks are placed on the full frame: every point lies near the face box.
    const UnitRect b = faces.front().box;
    for (const auto* region : {&l.contour, &l.leftEye, &l.rightEye, &l.leftBrow, &l.rightBrow, &l.nose, &l.lips})
        for (const PixelPoint& p : *region) {
            EXPECT_GT(p.x, (b.x - 0.25 * b.w) * kW);
            EXPECT_LT(p.x, (b.maxX() + 0.25 * b.w) * kW);
            EXPECT_GT(p.y, (b.y - 0.25 * b.h) * kH);
            EXPECT_LT(p.y, (b.maxY() + 0.35 * b.h) * kH);
        }
}

TEST(FaceDetector, BottomLeftOriginMirrorsBoxesAndPoints) {
    const Reference& ref = reference();
    ASSERT_FALSE(ref.photo.empty());
    const Image frame = pictures::frameWith(ref.photo, {500, 700, 900, 8}, kW, kH);
    FaceDetector detector;
    FaceOptions top;
    top.landmarks = true;
    FaceOptions bottom = top;
    bottom.origin = Origin::bottomLeft;
    const auto a = detector.detect(frame.view(), top);
    const auto b = detector.detect(frame.view(), bottom);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NEAR(b[0].box.y, 1 - a[0].box.maxY(), 1e-12);
    EXPECT_NEAR(b[0].box.x, a[0].box.x, 1e-12);
    EXPECT_NEAR(b[0].box.h, a[0].box.h, 1e-12);
    for (std::size_t i = 0; i < a[0].landmarks->contour.size(); ++i) {
        EXPECT_EQ(b[0].landmarks->contour[i].x, a[0].landmarks->contour[i].x);
        EXPECT_EQ(b[0].landmarks->contour[i].y, kH - a[0].landmarks->contour[i].y);
    }
    // Search regions are read from the same origin: the face sits in the upper half.
    bottom.region = UnitRect{0, 0.4, 1, 0.6};  // the upper 60 % of the picture
    const auto c = detector.detect(frame.view(), bottom);
    ASSERT_FALSE(c.empty());
    EXPECT_NEAR(c[0].box.y, b[0].box.y, 0.01);
    bottom.region = UnitRect{0, 0, 1, 0.5};  // the lower half
    EXPECT_TRUE(detector.detect(frame.view(), bottom).empty());
}

TEST(FaceDetector, SearchRegionLimitsWhereFacesAreFound) {
    const Reference& ref = reference();
    ASSERT_FALSE(ref.photo.empty());
    const Image frame = pictures::frameWith(ref.photo, {540, 1300, 900, 0}, kW, kH);
    FaceDetector detector;
    const auto all = detector.detect(frame.view());
    ASSERT_FALSE(all.empty());
    const UnitRect face = all.front().box;

    FaceOptions around;  // the face box grown by half a face to every side
    around.region = UnitRect{face.x - face.w / 2, face.y - face.h / 2, face.w * 2, face.h * 2};
    const auto tracked = detector.detect(frame.view(), around);
    ASSERT_FALSE(tracked.empty());
    EXPECT_NEAR(tracked.front().box.x, face.x, 0.15 * face.w);
    EXPECT_NEAR(tracked.front().box.y, face.y, 0.15 * face.h);

    FaceOptions elsewhere;
    elsewhere.region = UnitRect{0, 0, 1, 0.4};
    EXPECT_TRUE(detector.detect(frame.view(), elsewhere).empty());
    elsewhere.region = UnitRect{1.5, 1.5, 0.2, 0.2};  // wholly outside the picture
    EXPECT_TRUE(detector.detect(frame.view(), elsewhere).empty());
}

TEST(FaceDetector, SmallFacesNeedASmallerMinimumFace) {
    const Reference& ref = reference();
    ASSERT_FALSE(ref.photo.empty());
    // The face box here is about 100 px: half the 80 px window at 540 x 960.
    const Image frame = pictures::frameWith(ref.photo, {700, 1500, 540, 0}, kW, kH);
    FaceDetector detector;
    EXPECT_TRUE(detector.detect(frame.view()).empty());
    FaceOptions small;
    small.minFace = 0.08;
    const auto faces = detector.detect(frame.view(), small);
    ASSERT_FALSE(faces.empty());
    const cv::Point2d want = pictures::mapPoint(ref.photo, {700, 1500, 540, 0}, ref.centre);
    EXPECT_NEAR((faces[0].box.x + faces[0].box.w / 2) * kW, want.x, 15);
    EXPECT_NEAR((faces[0].box.y + faces[0].box.h / 2) * kH, want.y, 15);
}

TEST(FaceDetector, PicturesWithoutFacesGiveNone) {
    FaceDetector detector;
    FaceOptions options;
    options.landmarks = true;
    options.captureQuality = true;
    options.minFace = 0.08;
    cv::Mat screen(kH, kW, CV_8UC3, cv::Scalar(36, 30, 30));
    EXPECT_TRUE(detector.detect(pictures::fromBgr(screen).view(), options).empty());
    // Screen-like content: title bar, lines of text, a panel.
    cv::rectangle(screen, {0, 0, kW, 110}, {51, 43, 43}, cv::FILLED);
    for (int i = 0; i < 20; ++i)
        cv::putText(screen, "Line " + std::to_string(i) + " of the project notes: frames, captions", {40, 180 + 52 * i},
                    cv::FONT_HERSHEY_SIMPLEX, 1.0, {216, 208, 208}, 2);
    cv::rectangle(screen, {140, 1300, 800, 420}, {213, 123, 58}, cv::FILLED);
    EXPECT_TRUE(detector.detect(pictures::fromBgr(screen).view(), options).empty());
}

TEST(FaceDetector, GrayAndColourPicturesAgree) {
    const Reference& ref = reference();
    ASSERT_FALSE(ref.photo.empty());
    const Image frame = pictures::frameWith(ref.photo, {540, 960, 900, 0}, kW, kH);
    cv::Mat bgra(kH, kW, CV_8UC4, const_cast<std::uint8_t*>(frame.data())), gray;
    cv::cvtColor(bgra, gray, cv::COLOR_BGRA2GRAY);
    const ImageView grayView{kW, kH, kW, PixelFormat::gray8, gray.data};
    FaceDetector detector;
    const auto a = detector.detect(frame.view());
    const auto b = detector.detect(grayView);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a[0].box, b[0].box);
    EXPECT_DOUBLE_EQ(a[0].confidence, b[0].confidence);
}

TEST(FaceDetector, CaptureQualityDropsForABlurredFace) {
    const Reference& ref = reference();
    ASSERT_FALSE(ref.photo.empty());
    cv::Mat soft;
    cv::GaussianBlur(ref.photo, soft, {0, 0}, 2.5);
    FaceDetector detector;
    FaceOptions options;
    options.captureQuality = true;
    const Placement at{540, 960, 900, 0};
    const auto sharp = detector.detect(pictures::frameWith(ref.photo, at, kW, kH).view(), options);
    const auto blurred = detector.detect(pictures::frameWith(soft, at, kW, kH).view(), options);
    ASSERT_FALSE(sharp.empty());
    ASSERT_FALSE(blurred.empty());
    ASSERT_TRUE(sharp[0].captureQuality && blurred[0].captureQuality);
    EXPECT_FALSE(sharp[0].landmarks) << "landmarks are returned only when asked for";
    EXPECT_GT(*sharp[0].captureQuality, 0.4);
    EXPECT_LE(*sharp[0].captureQuality, sharp[0].confidence);
    EXPECT_LT(*blurred[0].captureQuality, 0.5 * *sharp[0].captureQuality);
}

// The sample take shows the photo in its lower right corner; its face is found inside the
// photo's rectangle that the truth file gives (x 0.4444, y 0.6875, w 0.5185, h 0.2917).
TEST(FaceDetector, FindsTheFaceInTheSampleTake) {
    const char* dir = std::getenv("TAVO_FIXTURES");
    ASSERT_TRUE(dir);
    cv::VideoCapture movie(std::string(dir) + "/sample-take.mp4");
    ASSERT_TRUE(movie.isOpened());
    FaceDetector detector;
    FaceOptions options;
    options.minFace = 0.08;  // the face box is about a tenth of the frame's width
    int frames = 0, withFace = 0;
    cv::Mat bgr;
    for (int i = 0; i < 8 && movie.read(bgr); ++i) {
        for (int skip = 0; skip < 29; ++skip) movie.grab();  // one frame a second
        ++frames;
        const auto faces = detector.detect(pictures::fromBgr(bgr).view(), options);
        if (faces.empty()) continue;
        ++withFace;
        const UnitRect& b = faces.front().box;
        EXPECT_GT(b.x, 0.4444);
        EXPECT_LT(b.maxX(), 0.4444 + 0.5185);
        EXPECT_GT(b.y, 0.6875);
        EXPECT_LT(b.maxY(), 0.6875 + 0.2917);
    }
    EXPECT_EQ(withFace, frames);
    EXPECT_GE(frames, 8);
}

// The decoded detector model is kept in a file for later processes: an intact copy is read, and
// one that is damaged, cut short or not there is decoded again and written anew; a place where
// nothing can be written only means decoding each time.
TEST(FaceDetector, TheDecodedModelIsKeptAndOnlyAnIntactCopyIsRead) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavo-faces-model-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const std::filesystem::path dir = pattern;
    const auto copy = dir / "kept" / "model.dat";
    const FaceDetector::Model first = FaceDetector::frontalModel(copy);
    EXPECT_FALSE(first.fromCopy);
    ASSERT_GT(first.bytes.size(), 1000u);
    ASSERT_TRUE(std::filesystem::exists(copy));
    const std::string kept = test::readFile(copy);
    const FaceDetector::Model again = FaceDetector::frontalModel(copy);
    EXPECT_TRUE(again.fromCopy);
    EXPECT_EQ(again.bytes, first.bytes);

    struct Case {
        const char* what;
        std::string content;
    };
    std::string flipped = kept;
    flipped[kept.size() / 2] ^= 0x20;
    const std::vector<Case> damaged{{"a byte of the model changed", flipped},
                                    {"cut short", kept.substr(0, kept.size() - 100)},
                                    {"only the checksum", kept.substr(0, 17)},
                                    {"empty", ""}};
    for (const Case& c : damaged) {
        std::ofstream(copy, std::ios::binary | std::ios::trunc) << c.content;
        const FaceDetector::Model m = FaceDetector::frontalModel(copy);
        EXPECT_FALSE(m.fromCopy) << c.what;
        EXPECT_EQ(m.bytes, first.bytes) << c.what;
        EXPECT_TRUE(FaceDetector::frontalModel(copy).fromCopy) << c.what << ": not written anew";
    }

    // Under a plain file no folder can be made.
    std::ofstream(dir / "plain") << "x";
    const FaceDetector::Model unwritable = FaceDetector::frontalModel(dir / "plain" / "model.dat");
    EXPECT_FALSE(unwritable.fromCopy);
    EXPECT_EQ(unwritable.bytes, first.bytes);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo
