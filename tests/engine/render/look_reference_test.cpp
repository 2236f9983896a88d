/*
 * Draws the same reel frames twice, once through Look::frame and once through a plain evaluation
 * in doubles, and compares them channel by channel. The slow path turns images into Planes,
 * resamples them onto the canvas, then applies dim, title, shadow, person, flash and captions in
 * that order, and the order matters because each step works on the result of the one before. Since
 * the look also supplies the camera, levels and caption layers to the slow path, a mistake in
 * those would appear on both sides and go unnoticed here.
 */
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

// ---- the look against a slow evaluation of the same formulas in double precision ----------------

// A picture as four planes of doubles, premultiplied, 0…255.
struct Planes {
    int w = 0, h = 0;
    std::vector<std::array<double, 4>> px;
    Planes(int width, int height) : w(width), h(height), px(static_cast<std::size_t>(width) * height) {}
    // Rows follow one another without padding. Nothing checks the range, so callers clamp or skip
    // outside points first.
    std::array<double, 4>& at(int x, int y) { return px[static_cast<std::size_t>(y) * w + x]; }
    const std::array<double, 4>& at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
};

// A gray8 value is copied into all four channels, so a mask's coverage can be read from channel 0.
// A bgra8 picture keeps its byte order: blue, green, red, alpha.
Planes planesOf(const ImageView& v) {
    Planes p(v.width, v.height);
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x)
            for (int c = 0; c < 4; ++c)
                p.at(x, y)[static_cast<std::size_t>(c)] =
                    v.format == PixelFormat::bgra8 ? v.row(y)[4 * x + c] : v.row(y)[x];
    return p;
}

// Bilinear sample at a point in pixel-edge coordinates; clamped or transparent outside.
std::array<double, 4> sample(const Planes& p, double sx, double sy, bool clamp) {
    // Pixel centres lie at half coordinates, so 10.5 falls exactly on column 10. At 0.25, fx is
    // -0.25, x0 is -1 and ax is 0.75: column 0 gets three quarters of the weight and column -1 the
    // rest. A plain cast instead of floor would give x0 = 0 and a negative weight.
    const double fx = sx - 0.5, fy = sy - 0.5;
    const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    const double ax = fx - x0, ay = fy - y0;
    std::array<double, 4> out{};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            int x = x0 + i, y = y0 + j;
            const double wgt = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
            // The skipped weight is not shared out among the other pixels, so an unclamped edge
            // fades towards transparent.
            if (!clamp && (x < 0 || y < 0 || x >= p.w || y >= p.h)) continue;
            x = std::clamp(x, 0, p.w - 1), y = std::clamp(y, 0, p.h - 1);
            for (int c = 0; c < 4; ++c)
                out[static_cast<std::size_t>(c)] += wgt * p.at(x, y)[static_cast<std::size_t>(c)];
        }
    return out;
}

// Works backwards: each canvas pixel's centre is taken through the inverse placement to a point in
// the source, so the result has no holes. The scale must not be zero, and the result is
// canvas-sized whatever the source's size.
Planes placed(const Planes& src, const raster::Placement& pl, bool clamp) {
    Planes out(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            out.at(x, y) = sample(src, (x + 0.5 - pl.dx) / pl.scale, (y + 0.5 - pl.dy) / pl.scale, clamp);
    return out;
}

// Gaussian blur as a row pass and a column pass. Sigma must be above zero, since zero makes the
// only weight 0/0; the callers pass 5 * dim inside the dim > 0 branch, or 22. The kernel reaches
// four sigmas each way, so sigma 5 uses 41 weights.
void blur(Planes& p, double sigma, bool clamp) {
    const int r = static_cast<int>(std::ceil(4 * sigma));
    std::vector<double> k(static_cast<std::size_t>(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[static_cast<std::size_t>(i + r)] = std::exp(-i * i / (2 * sigma * sigma));
    for (double& v : k) v /= sum;
    for (int pass = 0; pass < 2; ++pass) {
        // A fresh picture for each pass keeps values already blurred from feeding into their
        // neighbours.
        Planes out(p.w, p.h);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                std::array<double, 4> acc{};
                for (int i = -r; i <= r; ++i) {
                    int xx = pass == 0 ? x + i : x, yy = pass == 1 ? y + i : y;
                    const bool outside = xx < 0 || yy < 0 || xx >= p.w || yy >= p.h;
                    if (outside && !clamp) continue;
                    xx = std::clamp(xx, 0, p.w - 1), yy = std::clamp(yy, 0, p.h - 1);
                    for (int c = 0; c < 4; ++c)
                        acc[static_cast<std::size_t>(c)] +=
                            k[static_cast<std::size_t>(i + r)] * p.at(xx, yy)[static_cast<std::size_t>(c)];
                }
                out.at(x, y) = acc;
            }
        p = std::move(out);
    }
}

// Source-over for premultiplied colours, alpha included. A source of 90 with alpha 127.5 over 200
// gives 90 + 200 * 0.5 = 190. Both pictures must have the same size, as one index walks both.
void overAll(Planes& dst, const Planes& src) {
    for (std::size_t i = 0; i < dst.px.size(); ++i)
        for (int c = 0; c < 4; ++c)
            dst.px[i][static_cast<std::size_t>(c)] = src.px[i][static_cast<std::size_t>(c)] +
                                                     dst.px[i][static_cast<std::size_t>(c)] * (1 - src.px[i][3] / 255);
}

void overLayer(Planes& dst, const Layer& l) {
    Planes s = placed(planesOf(l.image->view()), l.placement, false);
    // Opacity scales the colours along with alpha, which keeps the layer premultiplied as overAll
    // expects.
    for (auto& p : s.px)
        for (double& v : p) v *= l.opacity;
    overAll(dst, s);
}

double ease(double p) { return 1 - std::pow(1 - p, 3); }

// The frame at t evaluated from the formulas, the look lending only its camera, levels and
// caption placements (which the tests above check on their own).
Planes reference(const Look& look, const Image& source, const Cutout& cut, UnitPoint face, double t) {
    const auto shot = look.timeline().shot(t);
    const Look::Camera c = look.camera(t, shot, false);
    // Maps the camera's window onto the canvas: the point (c.x, c.y) lands at the origin and
    // everything is enlarged by c.scale.
    const raster::Placement view{c.scale, -c.scale * c.x, -c.scale * c.y};
    // Kept unchanged beside p because the person is later cut from the undimmed picture.
    const Planes base = placed(planesOf(source.view()), Look::fill(source.width(), source.height()).then(view), true);
    Planes p = base;
    bool behind = false;
    const double dim = look.level(Move::Kind::dim, t);
    if (dim > 0) {
        // At full dim 15% of the saturation remains and the light falls by 2.4 stops, to about
        // 0.19 of its value.
        const double s = 1 - 0.85 * dim, gain = std::exp2(-2.4 * dim);
        for (auto& px : p.px) {
            std::array<double, 3> lin{};
            for (int i = 0; i < 3; ++i)
                lin[static_cast<std::size_t>(i)] = raster::srgbToLinear(px[static_cast<std::size_t>(i)] / 255);
            // The weights run blue, green, red to match the channel order.
            const double luma = 0.0722 * lin[0] + 0.7152 * lin[1] + 0.2126 * lin[2];
            for (int i = 0; i < 3; ++i)
                px[static_cast<std::size_t>(i)] =
                    255 * raster::linearToSrgb((luma + s * (lin[static_cast<std::size_t>(i)] - luma)) * gain);
        }
        blur(p, 5 * dim, true);
        // Dereferencing shot requires a t inside a shot whenever dim is above zero; the fixture's
        // single shot covers 0 to 6 s.
        const double s0 = look.timeline().shots[*shot].reel.start;
        const double pop = 1 + 0.04 * ease(std::clamp((t - s0) / 0.22, 0.0, 1.0));
        const double sx = c.scale * (W * face.x - c.x), sy = c.scale * (H * face.y - c.y);
        // Enlarges about the face, which stays put: with sx = 540 and pop = 1.04 the offset is
        // -21.6, and 540 * 1.04 - 21.6 is 540 again.
        const raster::Placement q{pop, sx * (1 - pop), sy * (1 - pop)};
        const double hy = c.scale * (H * cut.headTop - c.y);
        // The second argument is where the head's top lands once the person is enlarged. With the
        // camera at rest, a face at 672 and a head top at 500 give 672 - 1.04 * 172 = 493.12. The
        // title goes down before the person so that the person covers it.
        if (auto title = look.captions().title(t, sy - pop * (sy - hy))) {
            overLayer(p, *title);
            behind = true;
        }
        // The mask is already canvas-sized, so it takes the camera's placement without the fill
        // step.
        const Planes mask = placed(planesOf(cut.mask.view()), view, true);
        Planes person(W, H), shade(W, H);
        for (std::size_t i = 0; i < person.px.size(); ++i) {
            for (int k = 0; k < 4; ++k)
                person.px[i][static_cast<std::size_t>(k)] =
                    base.px[i][static_cast<std::size_t>(k)] * mask.px[i][0] / 255;
            shade.px[i] = {0, 0, 0, mask.px[i][0] * 0.5 * dim};
        }
        blur(shade, 22, false);
        // The shadow follows the person's placement, then moves 12 pixels down, and must be drawn
        // first to stay beneath the person.
        overAll(p, placed(shade, q.then({1, 0, 12}), false));
        overAll(p, placed(person, q, false));
    }
    // Coming after the dim and before the captions, the flash brightens the person and a title
    // behind them but not the caption layers. At 0.5 the gain is about 1.62 and 27.5% of white is
    // mixed in.
    const double flash = look.level(Move::Kind::flash, t);
    if (flash > 0) {
        const double gain = std::exp2(1.4 * flash), white = 0.55 * flash;
        for (auto& px : p.px)
            for (int i = 0; i < 3; ++i) {
                const double v =
                    raster::linearToSrgb(raster::srgbToLinear(px[static_cast<std::size_t>(i)] / 255) * gain);
                px[static_cast<std::size_t>(i)] = 255 * std::min(1.0, v * (1 - white) + white);
            }
    }
    std::vector<Layer> layers;
    look.captions().layers(t, false, !behind, layers);
    for (const Layer& l : layers) overLayer(p, l);
    return p;
}

// A take frame with smooth gradients, hard edges and fine detail, 720 × 1280 (so it is filled).
Image takeFrame() {
    // Filling the canvas scales this by 1.5 both ways, so nothing is cropped but every pixel is
    // resampled.
    Image img(720, 1280, PixelFormat::bgra8);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            std::uint8_t* p = img.row(y) + 4 * x;
            const bool check = ((x / 40) + (y / 40)) % 2 == 0;
            p[0] = static_cast<std::uint8_t>(check ? 40 : 200);
            p[1] = static_cast<std::uint8_t>(x * 255 / 719);
            p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin(y * 0.05) * std::cos(x * 0.03));
            p[3] = 255;
        }
    return img;
}

// A person-like mask: a soft-edged head and shoulders in the middle of the canvas.
Cutout personCutout() {
    Cutout cut;
    cut.mask = Image(W, H, PixelFormat::gray8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Distance from the head's centre, 1 on an ellipse of radii 200 and 260. Its top is at
            // 760 - 260 = 500, which headTop below must match.
            const double head = std::hypot((x - 540) / 200.0, (y - 760) / 260.0);
            const double body = y > 1000 ? std::abs(x - 540) / (300.0 + (y - 1000) * 0.3) : 2;
            const double d = std::min(head, body);
            // Full coverage up to a distance of 0.95, about half at 1 and none from 1.05 on.
            cut.mask.row(y)[x] = static_cast<std::uint8_t>(std::lround(255 * std::clamp((1.05 - d) / 0.1, 0.0, 1.0)));
        }
    cut.headTop = 500.0 / H;
    return cut;
}

// The times are chosen so that each of the six moves is under way in at least one compared frame,
// with 3.02 and 3.5 inside the dim that brings in the title and the cut-out.
TEST(LookFrame, MatchesTheFormulasWithinTwoLevels) {
    Edit e = editWith(
        {move(Move::Kind::punch, 0, 1, 1, 1.2), move(Move::Kind::shake, 1, 2, 1, 0),
         move(Move::Kind::zoomTo, 2, 3, 1, 1, Rect{0.3, 0.2, 0.25, 0.3}), move(Move::Kind::dim, 3, 4, 1, 1),
         move(Move::Kind::flash, 4, 4.5, 0, 1), move(Move::Kind::push, 4.5, 6, 1, 1.3, Rect{0.4, 0.3, 0.2, 0.2})},
        {caption("the big idea", Caption::Style::hook, 0, 2, {"big"}), caption("BIG", Caption::Style::title, 3, 4),
         caption("WOW", Caption::Style::word, 4, 5)});
    const UnitPoint face{0.5, 0.35};
    const Cutout cut = personCutout();
    std::map<int, Cutout> cutouts;
    // The map is moved into the look, while reference() still needs the mask, hence the copy.
    cutouts[0] = Cutout{Image::copyOf(cut.mask.view()), cut.headTop};
    const Look look(e, Timeline(e, 10, 1.0 / 30), {face}, std::move(cutouts));
    const Image source = takeFrame();
    // Shared by all the times, so anything left over from an earlier frame would show as a
    // difference.
    Look::Workspace ws;
    Image out;
    for (double t : {0.1, 1.37, 2.2, 3.02, 3.5, 4.05, 5.0}) {
        SCOPED_TRACE(t);
        look.frame(t, source.view(), false, ws, out);
        if (const char* dir = std::getenv("TAVO_PICTURES"))
            writePNG(out.view(), std::string(dir) + "/look-" + std::to_string(t) + ".png");
        const Planes want = reference(look, source, cut, face, t);
        int worst = 0, wx = 0, wy = 0, wc = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 4; ++c) {
                    const int expected = static_cast<int>(
                        std::lround(std::clamp(want.at(x, y)[static_cast<std::size_t>(c)], 0.0, 255.0)));
                    const int d = std::abs(expected - out.row(y)[4 * x + c]);
                    // Only the first worst channel is kept, so a bad frame gives one message
                    // instead of millions.
                    if (d > worst) worst = d, wx = x, wy = y, wc = c;
                }
        EXPECT_LE(worst, 2) << "at " << wx << "," << wy << " channel " << wc;
    }
}

}  // namespace
}  // namespace tavo::Renderer
