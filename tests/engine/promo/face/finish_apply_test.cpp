#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#include "engine/promo/face/face_masks.h"
#include "engine/promo/face/finish_apply.h"
#include "engine/promo/promo_failure.h"
#include "face_fixture.h"

namespace tavo::Promo {
namespace {

using Test::drawnFace;

// A skin-coloured face disc on a lighter textured wall, with darker eyes and brows.
Image portrait(int w, int h, const FaceShape& f, unsigned seed = 1) {
    Image img(w, h, PixelFormat::bgra8);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    const Point N = f.noseCentre();
    const double W = f.width();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double px = x + 0.5, py = h - y - 0.5;
            int r = 170, g = 175, b = 180;
            if (std::hypot(px - N.x, (py - N.y) * 0.8) < 0.5 * W) r = 205, g = 160, b = 135;
            for (const auto* eye : {&f.leftEye, &f.rightEye}) {
                const Point c = FaceShape::mean(*eye);
                if (std::hypot(px - c.x, (py - c.y) * 2) < 0.07 * W) r = 60, g = 45, b = 40;
            }
            const int n = noise(rng);
            std::uint8_t* p = img.row(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(std::clamp(b + n, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(g + n, 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(r + n, 0, 255));
            p[3] = 255;
        }
    return img;
}

bool same(const Image& a, const Image& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::equal(a.data(), a.data() + a.stride() * a.height(), b.data());
}

TEST(Finish, NoStrengthGivesThePictureBack) {
    const FaceShape f = drawnFace(100, 140, 90);
    const Image pic = portrait(200, 260, f);
    Finish finish;
    FinishFrame frame{f, 1, std::nullopt, nullptr};
    for (const double s : {0.0, 0.001}) EXPECT_TRUE(same(finish.apply(pic.view(), frame, s), pic)) << s;
    EXPECT_FALSE(same(finish.apply(pic.view(), frame, 0.5), pic));
}

// A flat picture stays flat: every column reads the blurred lumas where it lies, the edge columns
// and the second one (the first of the half-size plane's pairs) too.
TEST(Finish, AFlatPictureWithoutAFaceStaysFlat) {
    for (const auto& [w, h] : {std::pair{2, 3}, {7, 5}, {64, 40}, {101, 67}}) {
        Image pic(w, h, PixelFormat::bgra8);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* px = pic.row(y) + 4 * x;
                px[0] = 90, px[1] = 120, px[2] = 160, px[3] = 255;
            }
        Finish finish;
        const Image out = finish.apply(pic.view(), {std::nullopt, 1, std::nullopt, nullptr}, 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(std::memcmp(out.row(y) + 4 * x, out.row(0), 4), 0)
                    << w << "x" << h << " at " << x << "," << y;
    }
}

TEST(Finish, ExposureAndWarpAmounts) {
    Finish finish;
    auto light = [](double level, double room) {
        FaceLight l;
        l.level = level;
        l.room = room;
        return std::optional<FaceLight>(l);
    };
    EXPECT_EQ(finish.exposureFor(light(0.65, 0.9), 1, 1), 0);
    EXPECT_EQ(finish.exposureFor(std::nullopt, 1, 1), 0);
    EXPECT_NEAR(finish.exposureFor(light(0.2, 0.6), 1, 1), 0.5, 1e-12);  // 1.45 capped
    EXPECT_NEAR(finish.exposureFor(light(0.9, 0.9), 0.3, 0.8), 0.5 * 2.2 * std::log2(0.8 / 0.9) * 0.5 * 0.8, 1e-12);
    EXPECT_NEAR(finish.exposureFor(light(0.3, 0.3 * 1.4), 1, 1), 0, 1e-12);  // the room no brighter: no lift

    // A face 300 pixels wide (contour points 1 and 15).
    FaceShape f = drawnFace(500, 500, 300);
    std::vector<Point> pts = f.points();
    const double k = 300 / f.width();
    for (Point& p : pts) p = {500 + (p.x - 500) * k, 500 + (p.y - 500) * k};
    f = f.with(pts);
    EXPECT_EQ(finish.warpAmount(f, 1, 1), 0);  // shape 0 never warps
    finish.look.shape = 0.012;
    EXPECT_NEAR(finish.warpAmount(f, 1, 1), 3.6, 1e-9);
    EXPECT_NEAR(finish.warpAmount(f, 1, 2), 0.012 * 1.5 * 300, 1e-9);
    const FaceShape turned = drawnFace(500, 500, 300, 0, 0.45);
    ASSERT_GE(turned.turn(), 0.3);
    EXPECT_EQ(finish.warpAmount(turned, 1, 1), 0);
}

TEST(Finish, MasksAreCachedByPointsAndMadeOnlyForLargeEnoughFaces) {
    const FaceShape f = drawnFace(100, 140, 90);
    const Image pic = portrait(200, 260, f);
    Finish finish;
    finish.apply(pic.view(), {f, 1, std::nullopt, nullptr}, 1);
    finish.apply(pic.view(), {f, 1, std::nullopt, nullptr}, 1);
    EXPECT_EQ(finish.maskBuilds(), 1);
    finish.apply(pic.view(), {f.moved(1, 0), 1, std::nullopt, nullptr}, 1);
    EXPECT_EQ(finish.maskBuilds(), 2);
    Finish small;
    small.apply(pic.view(), {drawnFace(100, 140, 38), 1, std::nullopt, nullptr}, 1);
    EXPECT_EQ(small.maskBuilds(), 0);
}

// A face that moves or changes size makes its masks afresh on every frame, in storage left by
// the frame before: each frame must come out as a finish that never saw another face makes it.
TEST(Finish, MasksMadeAgainForAMovingFaceGiveTheSamePictureAsFreshOnes) {
    const Image pic = portrait(260, 300, drawnFace(130, 150, 110));
    const FaceShape faces[] = {drawnFace(130, 150, 110), drawnFace(120, 160, 70), drawnFace(140, 150, 150),
                               drawnFace(125, 140, 90), drawnFace(130, 150, 110).moved(3, -2)};
    Finish moving;
    for (const FaceShape& f : faces) {
        const FinishFrame frame{f, 1, std::nullopt, nullptr};
        Finish fresh;
        EXPECT_TRUE(same(moving.apply(pic.view(), frame, 1), fresh.apply(pic.view(), frame, 1))) << f.width();
    }
    EXPECT_EQ(moving.maskBuilds(), 5);
}

double meanLevel(const Image& img, int x0, int y0, int x1, int y1) {
    double s = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) s += img.row(y)[4 * x + 1];
    return s / ((x1 - x0) * (y1 - y0));
}

TEST(Finish, TheRoomDarkensOnlyWhereTheMatteSaysBackground) {
    const FaceShape f = drawnFace(100, 160, 80);
    const Image pic = portrait(200, 320, f);
    Plane matte(200, 320, 1);
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 200; ++x) matte.px(x, y)[0] = (x > 40 && x < 160) ? 1.0f : 0.0f;
    Finish finish;
    const Image with = finish.apply(pic.view(), {f, 1, std::nullopt, &matte}, 1);
    const Image without = finish.apply(pic.view(), {f, 1, std::nullopt, nullptr}, 1);
    // Background corners: darker with a matte; without one nothing is background.
    EXPECT_LT(meanLevel(with, 0, 280, 30, 320), meanLevel(without, 0, 280, 30, 320) - 8);
    EXPECT_NEAR(meanLevel(with, 60, 280, 140, 320), meanLevel(without, 60, 280, 140, 320), 1.0);
}

// The face pass hands the finish the matte's fit and lets it make the matte row by row; that
// must give the very picture the full matte gives, with and without a face, and a matte of
// another size is refused rather than read out of bounds.
TEST(Finish, AMatteMadeRowByRowGivesTheSamePicture) {
    const FaceShape f = drawnFace(120, 170, 90);
    const Image pic = portrait(230, 300, f, 3);
    Image mask(40, 52, PixelFormat::gray8);
    for (int y = 0; y < 52; ++y)
        for (int x = 0; x < 40; ++x) mask.row(y)[x] = static_cast<std::uint8_t>(std::clamp((x - 8) * 40, 0, 255));
    Plane matte;
    personMatte(mask.view(), pic.view(), matte);
    MatteFit fit;
    fitPersonMatte(mask.view(), pic.view(), fit);
    // The face pass also hands over the half-size lumas it fitted the matte on.
    Plane half;
    halfLumas(pic.view(), half);
    for (const std::optional<FaceShape>& face : {std::optional<FaceShape>(f), std::optional<FaceShape>()}) {
        Finish finish;
        FinishFrame full{face, 1, std::nullopt, &matte};
        FinishFrame rows{face, 1, std::nullopt, nullptr, &fit};
        FinishFrame shared{face, 1, std::nullopt, nullptr, &fit, &half};
        const Image want = finish.apply(pic.view(), full, 1);
        EXPECT_TRUE(same(finish.apply(pic.view(), rows, 1), want)) << face.has_value();
        EXPECT_TRUE(same(finish.apply(pic.view(), shared, 1), want)) << face.has_value();
    }
    MatteFit other;
    fitPersonMatte(mask.view(), portrait(200, 300, f).view(), other);
    Finish finish;
    EXPECT_THROW(finish.apply(pic.view(), {f, 1, std::nullopt, nullptr, &other}, 1), Failure);
    Plane otherHalf;
    halfLumas(portrait(230, 298, f).view(), otherHalf);
    EXPECT_THROW(finish.apply(pic.view(), {f, 1, std::nullopt, nullptr, &fit, &otherHalf}, 1), Failure);
    EXPECT_THROW(fitPersonMatte(mask.view(), otherHalf, 230, 300, other), Failure);
}

TEST(Finish, FramesInFlightOnTwoThreadsDoNotShareBuffers) {
    const FaceShape f1 = drawnFace(100, 140, 90), f2 = drawnFace(110, 150, 100, 0.2);
    const Image a = portrait(200, 260, f1, 1), b = portrait(230, 300, f2, 2);
    Finish finish;
    const Image wantA = finish.apply(a.view(), {f1, 1, std::nullopt, nullptr}, 1);
    const Image wantB = finish.apply(b.view(), {f2, 0.8, std::nullopt, nullptr}, 1);
    for (int round = 0; round < 3; ++round) {
        Image gotA, gotB;
        std::thread t([&] { gotA = finish.apply(a.view(), {f1, 1, std::nullopt, nullptr}, 1); });
        gotB = finish.apply(b.view(), {f2, 0.8, std::nullopt, nullptr}, 1);
        t.join();
        EXPECT_TRUE(same(gotA, wantA));
        EXPECT_TRUE(same(gotB, wantB));
    }
}

// The passes over rows split the picture into bands and some start sliding sums afresh in each
// band; the picture must not depend on how many threads share the bands.
TEST(Finish, TheSamePictureWhateverTheNumberOfThreads) {
    const FaceShape f = drawnFace(260, 600, 200, 0.1);
    const Image pic = portrait(520, 900, f, 5);
    Image mask(60, 100, PixelFormat::gray8);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 60; ++x)
            mask.row(y)[x] = static_cast<std::uint8_t>(std::clamp(255 - std::abs(x - 30) * 12 + (y % 7) * 9, 0, 255));
    FaceLight light;
    light.level = 0.3, light.room = 0.6, light.side = 0.2, light.underEyes = 0.8;
    auto finished = [&](int threads) {
        setFinishThreads(threads);
        MatteFit fit;
        fitPersonMatte(mask.view(), pic.view(), fit);
        Finish finish;
        finish.look.shape = 0.02;
        return finish.apply(pic.view(), {f, 1, light, nullptr, &fit}, 1);
    };
    const Image one = finished(1);
    for (const int threads : {2, 3, 8}) EXPECT_TRUE(same(finished(threads), one)) << threads;
    setFinishThreads(0);
}

TEST(Finish, TheWarpMovesOnlyAroundTheFace) {
    const FaceShape f = drawnFace(150, 200, 120);
    const Image pic = portrait(300, 400, f);
    Finish plain, sculpted;
    sculpted.look.shape = 0.05;  // 6 pixels on this face
    const Image a = plain.apply(pic.view(), {f, 1, std::nullopt, nullptr}, 1);
    const Image b = sculpted.apply(pic.view(), {f, 1, std::nullopt, nullptr}, 1);
    // Rows well above the face's bounds grown by 0.3 W and its blurs are untouched by the warp.
    const Rect reach = f.bounds().grown(0.3 * f.width() + 0.1 * f.width(), 0.3 * f.width() + 0.1 * f.width());
    int changedNearJaw = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 300; ++x) {
            const bool differs = std::memcmp(a.row(y) + 4 * x, b.row(y) + 4 * x, 3) != 0;
            const double py = 400 - y - 0.5;
            if (py > reach.maxY() || py < reach.y) {
                EXPECT_FALSE(differs) << x << "," << y;
            }
            const Point jaw = f.contour[4];
            if (differs && std::hypot(x + 0.5 - jaw.x, py - jaw.y) < 0.2 * f.width()) ++changedNearJaw;
        }
    EXPECT_GT(changedNearJaw, 20);
}

}  // namespace
}  // namespace tavo::Promo
