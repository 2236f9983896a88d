#include "engine/render/look.h"

#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "look_edit_fixture.h"
#include "platform/image/picture_file.h"
#include "platform/image/raster.h"

namespace tavo::Renderer {
namespace {

constexpr int W = Look::kWidth, H = Look::kHeight;

using look_fixture::caption;
using look_fixture::editWith;
using look_fixture::move;

Look lookWith(std::vector<Move> moves, std::vector<std::optional<UnitPoint>> faces = {}) {
    Edit e = editWith(std::move(moves));
    return Look(e, Timeline(e, 10, 1.0 / 30), std::move(faces), {});
}

TEST(LookCamera, FollowsTheMoves) {
    struct Case {
        const char* name;
        std::vector<Move> moves;
        double t;
        bool settled;
        double scale;
    };
    const Case cases[] = {
        {"no moves", {}, 1, false, 1},
        {"punch midpoint", {move(Move::Kind::punch, 0, 0.5, 1, 1.2)}, 0.25, false, 1 + 0.2 * (1 - 0.125)},
        {"punch at its end", {move(Move::Kind::punch, 0, 0.5, 1, 1.2)}, 0.5, false, 1},
        {"push midpoint", {move(Move::Kind::push, 0, 1, 1, 1.4)}, 0.5, false, 1.2},
        {"zoomTo focus to 1", {move(Move::Kind::zoomTo, 0, 2, 1, 1, Rect{0.1, 0.1, 0.25, 0.5})}, 1, false, 1.8},
        {"zoomTo focus to 4", {move(Move::Kind::zoomTo, 0, 2, 1, 4, Rect{0.1, 0.1, 0.25, 0.5})}, 1, false, 4},
        {"zoomTo small focus", {move(Move::Kind::zoomTo, 0, 2, 1, 1, Rect{0.1, 0.1, 0.2, 0.2})}, 1, false, 3},
        {"zoomTo without focus", {move(Move::Kind::zoomTo, 0, 2, 1, 0.5)}, 1, false, 1},
        {"shake at its start", {move(Move::Kind::shake, 0, 1, 1, 0)}, 0, false, 1 + 28.0 / 1080},
        {"shake settled", {move(Move::Kind::shake, 0, 1, 1, 0)}, 0, true, 1},
        {"zooms multiply",
         {move(Move::Kind::punch, 0, 1, 1.2, 1.2), move(Move::Kind::push, 0, 1, 1.5, 1.5)},
         0.5,
         false,
         1.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Look look = lookWith(c.moves);
        const Look::Camera cam = look.camera(c.t, 0, c.settled);
        EXPECT_NEAR(cam.scale, c.scale, 1e-9);
        EXPECT_EQ(cam.width, 1080);
        EXPECT_EQ(cam.height, 1920);
    }
    // At rest the window is the whole canvas; a face anchors the window at 0.38 of its height.
    EXPECT_EQ(lookWith({}).camera(1, 0, false), (Look::Camera{1, 0, 0, 1080, 1920}));
    const Look faced = lookWith({move(Move::Kind::punch, 0, 2, 2, 2)}, {UnitPoint{0.6, 0.5}});
    const Look::Camera cam = faced.camera(1, 0, false);
    EXPECT_NEAR(cam.x, 1080 * 0.6 - 0.5 * 540, 1e-9);
    EXPECT_NEAR(cam.y, 1920 * 0.5 - 0.38 * 960, 1e-9);
    // Outside every shot the centre anchor is used even when shot 0 has a face.
    const Look::Camera none = faced.camera(1, std::nullopt, false);
    EXPECT_NEAR(none.x, 270, 1e-9);
    EXPECT_NEAR(none.y, 480, 1e-9);
    // The window stays inside the canvas.
    const Look corner = lookWith({move(Move::Kind::punch, 0, 2, 2, 2)}, {UnitPoint{0.0, 0.0}});
    EXPECT_EQ(corner.camera(1, 0, false).x, 0);
    EXPECT_EQ(corner.camera(1, 0, false).y, 0);
}

TEST(LookLevels, DimAndFlashStrengths) {
    const Look look = lookWith({move(Move::Kind::dim, 0, 1, 1, 1), move(Move::Kind::flash, 2, 3, 0, 1)});
    struct Case {
        Move::Kind kind;
        double t, level;
    };
    const Case cases[] = {
        {Move::Kind::dim, 0, 0},      {Move::Kind::dim, 0.1, 1},
        {Move::Kind::dim, 0.5, 1},    {Move::Kind::dim, 0.92, 1},
        {Move::Kind::dim, 0.96, 0.5}, {Move::Kind::dim, 1, 0},
        {Move::Kind::flash, 2, 0.9},  {Move::Kind::flash, 2.5, 0.9 * 0.25},
        {Move::Kind::flash, 3, 0},    {Move::Kind::dim, 2.5, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(look.level(c.kind, c.t), c.level, 1e-9) << c.t;
}

TEST(LookFill, CoversTheCanvasCentred) {
    EXPECT_TRUE(Look::fill(1080, 1920).isIdentity());
    const raster::Placement wide = Look::fill(1920, 1080);
    EXPECT_NEAR(wide.scale, 16.0 / 9, 1e-12);
    EXPECT_NEAR(wide.dx, (1080 - 1920 * 16.0 / 9) / 2, 1e-9);
    EXPECT_NEAR(wide.dy, 0, 1e-9);
    const raster::Placement small = Look::fill(540, 960);
    EXPECT_NEAR(small.scale, 2, 1e-12);
}

TEST(LookFrame, RestingFrameIsTheSourceAndSettledIsCalm) {
    Edit e = editWith(
        {move(Move::Kind::dim, 0, 2, 1, 1), move(Move::Kind::flash, 0, 2, 1, 1), move(Move::Kind::shake, 0, 2, 1, 1)});
    const Look look(e, Timeline(e, 10, 1.0 / 30), {}, {});
    Image source(W, H, PixelFormat::bgra8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            std::uint8_t* p = source.row(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y),
            p[2] = static_cast<std::uint8_t>(x ^ y), p[3] = 255;
        }
    // Settled: no shake, dim or flash, so the canvas-sized source comes through unchanged.
    const Image settled = look.frame(1, source.view(), true);
    EXPECT_TRUE(std::equal(settled.data(), settled.data() + settled.stride() * H, source.data()));
    // The same moment not settled is darker (dim beats flash here) and moved by the shake.
    const Image busy = look.frame(1, source.view(), false);
    EXPECT_FALSE(std::equal(busy.data(), busy.data() + busy.stride() * H, source.data()));
}

// A person cut out as a disc around the frame's middle, in the first shot.
std::map<int, Cutout> roundPersonInFirstShot() {
    Cutout cut;
    cut.mask = Image(W, H, PixelFormat::gray8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) cut.mask.row(y)[x] = std::hypot(x - 540, y - 900) < 300 ? 255 : 0;
    cut.headTop = 600.0 / H;
    std::map<int, Cutout> cutouts;
    cutouts.emplace(0, std::move(cut));
    return cutouts;
}

TEST(LookFrame, DimLiftsThePersonOutOfTheDarkenedPicture) {
    Edit e = editWith({move(Move::Kind::dim, 0, 2, 1, 1)}, {caption("TITLE", Caption::Style::title, 0, 2)});
    std::map<int, Cutout> cutouts = roundPersonInFirstShot();
    const Look look(e, Timeline(e, 10, 1.0 / 30), {UnitPoint{0.5, 900.0 / H}}, std::move(cutouts));
    Image source(W / 2, H / 2, PixelFormat::bgra8);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            std::uint8_t* p = source.row(y) + 4 * x;
            p[0] = p[1] = p[2] = 180, p[3] = 255;
        }
    const Image out = look.frame(1, source.view(), false);
    const std::uint8_t* person = out.row(900) + 4 * 540;
    const std::uint8_t* room = out.row(1800) + 4 * 60;
    EXPECT_NEAR(person[1], 180, 1);
    // 2.4 stops darker in linear light: 180 becomes about 82.
    EXPECT_NEAR(room[1], 82, 2);
    // The title sits behind the head: its letters show above the head, never over the face.
    int titlePixels = 0;
    for (int y = 228; y < 600; ++y)
        for (int x = 100; x < 980; ++x) titlePixels += out.row(y)[4 * x + 1] > 240;
    EXPECT_GT(titlePixels, 1000);
}

// A drawing thread keeps one workspace for the whole reel and makes the lift's pictures only on
// its first dimmed frame of a cut-out shot: frames before, during and after the lift, drawn in one
// workspace, come out as each does in a fresh one.
TEST(LookFrame, AReusedWorkspaceDrawsEveryFrameAsAFreshOne) {
    Edit e = editWith({move(Move::Kind::dim, 2, 4, 1, 1), move(Move::Kind::punch, 1, 5, 1, 1.3)});
    e.picture = {{{0.0, 3.0}, 0.0, 1}, {{3.0, 6.0}, 3.0, 1}};
    std::map<int, Cutout> cutouts = roundPersonInFirstShot();
    const Look look(e, Timeline(e, 10, 1.0 / 30), {UnitPoint{0.5, 900.0 / H}, UnitPoint{0.4, 0.4}}, std::move(cutouts));
    Image source(W / 2, H / 2, PixelFormat::bgra8);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            std::uint8_t* p = source.row(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 200, p[3] = 255;
        }
    Look::Workspace ws;
    Image out;
    // Plain, lifted as the dim rises and at full strength, dimmed without a cut-out, plain again.
    for (const double t : {0.5, 2.05, 2.5, 3.5, 4.5}) {
        SCOPED_TRACE(t);
        look.frame(t, source.view(), false, ws, out);
        const Image fresh = look.frame(t, source.view(), false);
        EXPECT_TRUE(std::equal(out.data(), out.data() + out.stride() * H, fresh.data()));
    }
}

}  // namespace
}  // namespace tavo::Renderer
