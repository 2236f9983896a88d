/*
 * Checks how landmarks become a FaceShape, the directions and sizes that the shape derives from
 * them, the light measured on a picture, and the running average of person masks. The shape tests
 * use drawn faces whose geometry is known, upright, tilted or turned. The light tests paint grey
 * squares at places found through along and mean, so they rest on the axes tested before them.
 * Landmarks have their origin at the bottom left while picture rows run from the top, and Picture
 * converts between the two.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/promo/face/face_shape.h"
#include "face_fixture.h"

namespace tavo::Promo {
namespace {

using Test::drawnFace;

TEST(FaceShape, MadeOnlyFromFullLandmarks) {
    FaceLandmarks l;
    const FaceShape f = drawnFace(100, 100, 80);
    l.contour = f.contour;
    l.leftEye = f.leftEye, l.rightEye = f.rightEye, l.leftBrow = f.leftBrow, l.rightBrow = f.rightBrow;
    l.nose = f.nose, l.lips = f.lips;
    EXPECT_TRUE(FaceShape::make(l));
    // resize drops points from the end: 15 contour points are still enough and 14 are not.
    l.contour.resize(15);
    EXPECT_TRUE(FaceShape::make(l));
    l.contour.resize(14);
    EXPECT_FALSE(FaceShape::make(l));
    // The full contour is put back first, so that the empty lips alone cause the refusal.
    l.contour = f.contour;
    l.lips.clear();
    EXPECT_FALSE(FaceShape::make(l));
}

TEST(FaceShape, MeanWithAndMoved) {
    EXPECT_EQ(FaceShape::mean({}), (Point{0, 0}));
    EXPECT_EQ(FaceShape::mean({{3, 4}}), (Point{3, 4}));
    const FaceShape f = drawnFace(100, 100, 80);
    std::vector<Point> pts = f.points();
    EXPECT_EQ(pts.size(), 17u + 6 + 6 + 5 + 5 + 9 + 12);
    EXPECT_EQ(f.with({{1, 1}}), f);  // a list of another length changes nothing
    const FaceShape g = f.moved(5, -2);
    EXPECT_DOUBLE_EQ(g.lips[3].x, f.lips[3].x + 5);
    // Index 8 is the last of the nine nose points, so the move is seen to reach the end of the
    // list.
    EXPECT_DOUBLE_EQ(g.nose[8].y, f.nose[8].y - 2);
    EXPECT_EQ(g.contour.size(), f.contour.size());
}

TEST(FaceShape, AxesOfUprightTiltedAndTurnedFaces) {
    const FaceShape f = drawnFace(200, 300, 100);
    EXPECT_NEAR(f.up().x, 0, 1e-9);
    EXPECT_NEAR(f.up().y, 1, 1e-9);
    EXPECT_NEAR(f.turn(), 0, 1e-9);
    EXPECT_GT(f.forehead().y, FaceShape::mean(f.leftBrow).y);
    // The outline is the 17 contour points followed by 11 points of an arc over the forehead, so
    // index 17 + 5 is the middle of the arc.
    EXPECT_EQ(f.outline().size(), 17u + 11);
    // The arc passes over the forehead point at its middle.
    EXPECT_NEAR(f.outline()[17 + 5].x, f.forehead().x, 1e-9);
    EXPECT_NEAR(f.outline()[17 + 5].y, f.forehead().y, 1e-9);
    const Rect b = f.bounds();
    EXPECT_NEAR(b.maxY(), f.forehead().y, 1e-9);
    EXPECT_NEAR(f.along({0, 0}, 0, 1).x, f.width(), 1e-9);  // across points to higher x when upright

    const FaceShape tilted = drawnFace(200, 300, 100, M_PI / 2);  // up now points to lower x
    EXPECT_NEAR(tilted.up().x, -1, 1e-9);
    // A quarter turn anticlockwise takes up from (0, 1) to (-1, 0) and across from (1, 0) to (0,
    // 1), so one width across now shows in y.
    EXPECT_NEAR(tilted.along({0, 0}, 0, 1).y, tilted.width(), 1e-9);

    const FaceShape turned = drawnFace(200, 300, 100, 0, 0.6);  // the picture's right half narrower
    EXPECT_GT(turned.turn(), 0.2);
    // The far side is the half that looks narrower: 1 when that is at higher x. A squeeze of 1.4
    // widens the right half instead, which makes the left one far.
    EXPECT_EQ(turned.farSide(), 1);
    EXPECT_EQ(drawnFace(200, 300, 100, 0, 1.4).farSide(), -1);
}

// A BGRA picture of one grey level, with squares painted on it.
struct Picture {
    int w, h;
    std::vector<std::uint8_t> px;
    Picture(int width, int height, std::uint8_t v)
        : w(width), h(height), px(static_cast<std::size_t>(width) * height * 4, v) {}
    // Paints the square of half-size r around c (origin bottom-left).
    void paint(Point c, double r, std::uint8_t v) {
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) {
                // Row 0 is the top of the picture, so in one 400 pixels high it stands for y =
                // 399. Without this the squares would land mirrored from the landmarks they are
                // meant to cover.
                const double y = h - 1 - row;
                if (std::abs(col - c.x) <= r && std::abs(y - c.y) <= r)
                    for (int k = 0; k < 3; ++k) px[(static_cast<std::size_t>(row) * w + col) * 4 + k] = v;
            }
    }
    std::optional<FaceLight> measure(const FaceShape& f) const { return FaceLight::measure(px.data(), w, h, w * 4, f); }
};

TEST(FaceLight, UniformGreyAndSizeLimit) {
    const Picture grey(400, 400, 128);
    const auto light = grey.measure(drawnFace(200, 200, 120));
    ASSERT_TRUE(light);
    // The level is the byte over 255, about 0.502, with no conversion to linear light. On a flat
    // grey the differences are 0 and the ratio under the eyes is 1.
    EXPECT_NEAR(light->level, 128 / 255.0, 1e-9);
    EXPECT_NEAR(light->room, 128 / 255.0, 1e-9);
    EXPECT_NEAR(light->side, 0, 1e-12);
    EXPECT_NEAR(light->tone.x, 0, 1e-12);
    EXPECT_NEAR(light->tone.y, 0, 1e-12);
    EXPECT_NEAR(light->underEyes, 1, 1e-12);

    // Width is the distance of contour points 1 and 15: scale a face to exactly 30 and 30.5.
    const FaceShape f = drawnFace(200, 200, 100);
    auto scaled = [&](double target) {
        std::vector<Point> pts = f.points();
        // The drawn face has a width of about 98.1, so a target of 30 needs k of about 0.306.
        // Scaling all points about the centre keeps the proportions, and only the size decides the
        // result.
        const double k = target / f.width();
        for (Point& p : pts) p = {200 + (p.x - 200) * k, 200 + (p.y - 200) * k};
        return f.with(pts);
    };
    EXPECT_FALSE(grey.measure(scaled(30)));
    EXPECT_TRUE(grey.measure(scaled(30.5)));
}

TEST(FaceLight, CheekBalanceKeepsItsMeaningUpsideDown) {
    for (const double angle : {0.0, M_PI}) {
        const FaceShape f = drawnFace(200, 200, 120, angle);
        Picture pic(400, 400, 128);
        // Cheeks sit 0.16 face widths below each eye centre.
        Point e1 = FaceShape::mean(f.leftEye), e2 = FaceShape::mean(f.rightEye);
        const Point a1 = f.along(e1, -0.16, 0), a2 = f.along(e2, -0.16, 0);
        // The cheeks are told apart by their x in the picture and not by the eye's name, because
        // at half a turn the left eye lies at higher x. The side must be +1 both times, since the
        // brighter cheek is at higher x.
        const Point hi = a1.x > a2.x ? a1 : a2, lo = a1.x > a2.x ? a2 : a1;
        pic.paint(hi, 0.05 * f.width(), 255);
        pic.paint(lo, 0.05 * f.width(), 0);
        const auto light = pic.measure(f);
        ASSERT_TRUE(light) << angle;
        EXPECT_DOUBLE_EQ(light->side, 1) << angle;
    }
}

TEST(FaceLight, UnderEyesRoomAndEdges) {
    const FaceShape f = drawnFace(200, 200, 120);
    Picture dark(400, 400, 160);
    for (const auto* eye : {&f.leftEye, &f.rightEye})
        dark.paint(f.along(FaceShape::mean(*eye), -0.07, 0), 0.03 * f.width(), 80);
    const auto d = dark.measure(f);
    ASSERT_TRUE(d);
    // The value is the brightness under the eyes over that of the face: 80 / 160 = 0.5.
    EXPECT_NEAR(d->underEyes, 80.0 / 160.0, 1e-9);
    Picture bright(400, 400, 100);
    for (const auto* eye : {&f.leftEye, &f.rightEye})
        bright.paint(f.along(FaceShape::mean(*eye), -0.07, 0), 0.03 * f.width(), 250);
    // Here the ratio would be 250 / 100 = 2.5, and it is capped at 1.2.
    EXPECT_DOUBLE_EQ(bright.measure(f)->underEyes, 1.2);

    // A face filling the picture: the room windows all fall outside and the room is the level.
    const FaceShape big = drawnFace(100, 90, 150);
    Picture tight(200, 200, 90);
    const auto t = tight.measure(big);
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(t->room, t->level);

    // A face whose cheeks lie outside the picture has no light.
    EXPECT_FALSE(tight.measure(drawnFace(-300, 90, 150)));
}

TEST(FaceLight, FaceWithoutEyePointsHasNoLight) {
    FaceShape f = drawnFace(200, 200, 120);
    // The face and the grey picture are those of the uniform test, where a light is found, so the
    // missing eye alone makes the difference.
    f.leftEye.clear();
    const Picture grey(400, 400, 128);
    EXPECT_FALSE(grey.measure(f));
}

TEST(PersonMask, RunningAverageLetsLargeChangesThrough) {
    const std::vector<std::uint8_t> first = {0, 100, 200, 255};
    const std::vector<std::uint8_t> second = {97, 150, 10, 254};
    ImageView a{2, 2, 2, PixelFormat::gray8, first.data()};
    ImageView b{2, 2, 2, PixelFormat::gray8, second.data()};
    const PersonMask m1 = PersonMask{}.averaged(a, 1.0);
    EXPECT_EQ(m1.bytes, first);
    EXPECT_EQ(m1.width, 2);
    const PersonMask m2 = m1.averaged(b, 2.0);
    // Changes of 97 and 190 are taken over at once, while 100 to 150 gives the mean, 125. The mean
    // of 255 and 254 is 254.5 and comes out as 254.
    EXPECT_EQ(m2.bytes, (std::vector<std::uint8_t>{97, 125, 10, 254}));
    EXPECT_EQ(m2.time, 2.0);
    // Another size starts afresh; no data keeps the mask.
    const std::vector<std::uint8_t> wide = {9, 9, 9, 9, 9, 9};
    // averaged returns a new mask and leaves m2 as it was, so both checks start from the same
    // state.
    EXPECT_EQ(m2.averaged(ImageView{3, 2, 3, PixelFormat::gray8, wide.data()}, 3).bytes, wide);
    EXPECT_EQ(m2.averaged(ImageView{}, 3).bytes, m2.bytes);
}

}  // namespace
}  // namespace tavo::Promo
