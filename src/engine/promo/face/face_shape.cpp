/*
 * Turns detected landmarks into a coordinate frame scaled to the face, reads the light on the face
 * through it, and blends person masks over time. The chin-to-brow direction, its quarter turn and
 * the face width make up that frame; offsets given as fractions of the width become pixel points,
 * which is how the cheek, forehead and room windows are placed. Geometry counts y upwards while
 * picture rows run top first, and the flip happens only where pixels are sampled. Shapes should
 * pass the landmark check first, since the geometry indexes the contour unchecked.
 */
#include "engine/promo/face/face_shape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavo::Promo {

namespace {

std::vector<Point> joined(const std::vector<Point>& a, const std::vector<Point>& b) {
    std::vector<Point> out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

}  // namespace

Rect Rect::intersected(const Rect& o) const {
    const double x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    const double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
    // Rectangles that only share an edge count as apart, so the result is the all-zero Rect and
    // not one with a zero or negative side.
    if (!(x1 > x0) || !(y1 > y0)) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

std::optional<FaceShape> FaceShape::make(const FaceLandmarks& l) {
    // Fifteen points keep the fixed indexes used below (1, 2, n / 2, n − 3, n − 2) valid and
    // distinct, and filled regions keep mean() from answering (0, 0) for a missing brow or nose.
    if (l.contour.size() < 15) return std::nullopt;
    for (const auto* region : {&l.leftEye, &l.rightEye, &l.leftBrow, &l.rightBrow, &l.nose, &l.lips})
        if (region->empty()) return std::nullopt;
    return FaceShape{l.contour, l.leftEye, l.rightEye, l.leftBrow, l.rightBrow, l.nose, l.lips};
}

Point FaceShape::mean(const std::vector<Point>& points) {
    if (points.empty()) return {};
    double sx = 0, sy = 0;
    for (const Point& p : points) {
        sx += p.x;
        sy += p.y;
    }
    return {sx / static_cast<double>(points.size()), sy / static_cast<double>(points.size())};
}

std::vector<Point> FaceShape::points() const {
    std::vector<Point> out;
    // with() refills the lists in this same order, so both loops must change together.
    for (const auto* list : {&contour, &leftEye, &rightEye, &leftBrow, &rightBrow, &nose, &lips})
        out.insert(out.end(), list->begin(), list->end());
    return out;
}

FaceShape FaceShape::with(const std::vector<Point>& pts) const {
    if (pts.size() != points().size()) return *this;
    FaceShape out = *this;
    std::size_t at = 0;
    for (auto* list : {&out.contour, &out.leftEye, &out.rightEye, &out.leftBrow, &out.rightBrow, &out.nose, &out.lips})
        for (Point& p : *list) p = pts[at++];
    return out;
}

FaceShape FaceShape::moved(double dx, double dy) const {
    std::vector<Point> pts = points();
    for (Point& p : pts) p = p + Point{dx, dy};
    return with(pts);
}

double FaceShape::width() const { return length(contour[1] - contour[contour.size() - 2]); }

Point FaceShape::noseCentre() const { return mean(nose); }

Point FaceShape::up() const {
    const Point b = mean(joined(leftBrow, rightBrow));
    const Point c = contour[contour.size() / 2];
    // The floor of one pixel avoids a division by zero; brows and chin closer than that give a
    // vector shorter than 1, down to (0, 0).
    return (b - c) * (1.0 / std::max(length(b - c), 1.0));
}

Point FaceShape::side() const {
    const Point u = up();
    return {u.y, -u.x};
}

double FaceShape::across(Point p) const {
    const Point n = noseCentre();
    const Point u = up();
    // Dot product of p − n with side(): on an upright face with the nose at x = 100, a point at x
    // = 130 gives 30 whatever its height.
    return (p.x - n.x) * u.y - (p.y - n.y) * u.x;
}

double FaceShape::turn() const {
    const std::size_t n = contour.size();
    const double dA = std::abs(across(contour[2])), dB = std::abs(across(contour[n - 3]));
    // Offsets of −60 and 40 give 20 / 100 = 0.2.
    return std::abs(dA - dB) / std::max(dA + dB, 1.0);
}

double FaceShape::farSide() const {
    const std::size_t n = contour.size();
    const double sP = across(contour[2]), sQ = across(contour[n - 3]);
    // The smaller offset marks the side turned away: −60 and 40 pick 40 and give +1. An offset of
    // zero gives −1.
    const double s = std::abs(sQ) > std::abs(sP) ? sP : sQ;
    return s > 0 ? 1.0 : -1.0;
}

Point FaceShape::forehead() const {
    const Point b = mean(joined(leftBrow, rightBrow));
    const Point c = contour[contour.size() / 2];
    return b + up() * (0.48 * length(b - c));
}

std::vector<Point> FaceShape::outline() const {
    std::vector<Point> out = contour;
    const Point a = contour.front(), z = contour.back();
    const Point m = (a + z) * 0.5;
    const Point a1 = a - m, f1 = forehead() - m;
    for (int k = 1; k <= 11; ++k) {
        const double t = std::numbers::pi * (1.0 - k / 12.0);
        // Half an ellipse from the contour's end back to its start: k = 6 lands on forehead(),
        // while k = 0 and k = 12 would repeat z and a and are left out.
        out.push_back(m + a1 * std::cos(t) + f1 * std::sin(t));
    }
    return out;
}

Rect FaceShape::bounds() const {
    const std::vector<Point> o = outline();
    double x0 = o[0].x, x1 = o[0].x, y0 = o[0].y, y1 = o[0].y;
    for (const Point& p : o) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Point FaceShape::along(Point p, double u, double a) const {
    const double w = width();
    // On a face 200 pixels wide, u = −0.16 moves p 32 pixels towards the chin.
    return p + (up() * u + side() * a) * w;
}

// ---- light ---------------------------------------------------------------------------------

namespace {

struct Window {
    double y = 0, cb = 0, cr = 0;
};

// Mean luma (and chroma) of a square of half-size r around c, read with a step of r / 4.
std::optional<Window> sample(const std::uint8_t* base, int width, int height, std::ptrdiff_t bpr, Point c, double r) {
    // A half-size of 8 is read every 2 pixels, 9 × 9 points; below 4 the step stays at one pixel,
    // so no pixel is read over and over.
    const double step = std::max(r / 4, 1.0);
    double sy = 0, scb = 0, scr = 0;
    long count = 0;
    for (double dy = -r; dy <= r; dy += step)
        for (double dx = -r; dx <= r; dx += step) {
            const double x = c.x + dx, y = c.y + dy;
            // Casting a non-finite or huge double to long is undefined, so such points are dropped
            // before the casts.
            if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > 1e9 || std::abs(y) > 1e9) continue;
            const long col = static_cast<long>(std::trunc(x));
            const long row = (height - 1) - static_cast<long>(std::trunc(y));
            if (col < 0 || col >= width || row < 0 || row >= height) continue;
            const std::uint8_t* px = base + row * bpr + 4 * col;
            const double b = px[0] / 255.0, g = px[1] / 255.0, rr = px[2] / 255.0;
            const double luma = 0.299 * rr + 0.587 * g + 0.114 * b;
            sy += luma;
            scb += 0.564 * (b - luma);
            scr += 0.713 * (rr - luma);
            ++count;
        }
    // A window partly outside the picture is averaged over the points that fell inside; only one
    // wholly outside gives nothing.
    if (count == 0) return std::nullopt;
    return Window{sy / count, scb / count, scr / count};
}

}  // namespace

std::optional<FaceLight> FaceLight::measure(const std::uint8_t* base, int width, int height, std::ptrdiff_t bpr,
                                            const FaceShape& face) {
    if (!base || width <= 0 || height <= 0) return std::nullopt;
    const double w = face.width();
    // Written as a negation so that a NaN width is refused too.
    if (!(w > 30)) return std::nullopt;
    // Without an eye's points there is no place for its cheek: no light rather than a guess.
    if (face.leftEye.empty() || face.rightEye.empty()) return std::nullopt;
    Point e1 = FaceShape::mean(face.leftEye), e2 = FaceShape::mean(face.rightEye);
    // From here e1 is the eye with the lower offset along side(), whichever list it came from.
    if (face.across(e2) < face.across(e1)) std::swap(e1, e2);

    const Point brows = FaceShape::mean(joined(face.leftBrow, face.rightBrow));
    const auto a1 = sample(base, width, height, bpr, face.along(e1, -0.16, 0), 0.045 * w);
    const auto a2 = sample(base, width, height, bpr, face.along(e2, -0.16, 0), 0.045 * w);
    const auto f = sample(base, width, height, bpr, face.along(brows, 0.14, 0), 0.05 * w);
    if (!a1 || !a2 || !f) return std::nullopt;

    FaceLight light;
    light.level = (a1->y + a2->y + f->y) / 3;
    light.tone = {(a1->cb + a2->cb + f->cb) / 3, (a1->cr + a2->cr + f->cr) / 3};

    const auto u1 = sample(base, width, height, bpr, face.along(e1, -0.07, 0), 0.025 * w);
    const auto u2 = sample(base, width, height, bpr, face.along(e2, -0.07, 0), 0.025 * w);
    double ratio = 1;
    // Under-eye luma 0.4 over cheek luma 0.5 gives 0.8. If either small window is missing the
    // ratio stays 1, which means no darkness under the eyes.
    if (u1 && u2) ratio = (u1->y / std::max(a1->y, 0.02) + u2->y / std::max(a2->y, 0.02)) / 2;
    light.underEyes = std::min(ratio, 1.2);

    // side() points to higher x only while up() points upwards; for a face upside down the two
    // cheeks trade places, so `right` stays the one at higher x.
    const double left = face.up().y >= 0 ? a1->y : a2->y;
    const double right = face.up().y >= 0 ? a2->y : a1->y;
    // Cheeks of 0.4 and 0.6 give 0.2 / 0.5 = 0.4; the floor of 0.05 keeps a nearly black face from
    // dividing by zero.
    light.side = std::clamp((right - left) / std::max((a1->y + a2->y) / 2, 0.05), -1.0, 1.0);

    double sum = 0;
    int kept = 0;
    for (const Point p :
         {face.along(brows, 0.1, -1.15), face.along(brows, 0.1, 1.15), face.along(face.forehead(), 0.45, 0)})
        if (const auto s = sample(base, width, height, bpr, p, 0.08 * w)) {
            sum += s->y;
            ++kept;
        }
    // With no room window inside the picture the room counts as bright as the face, so
    // Finish::exposureFor sees no backlight and does not lift a dark face.
    light.room = kept ? sum / kept : light.level;
    return light;
}

PersonMask PersonMask::averaged(const ImageView& seg, double at) const {
    if (!seg.data || seg.width <= 0 || seg.height <= 0) return *this;
    PersonMask out;
    out.width = seg.width;
    out.height = seg.height;
    out.time = at;
    out.bytes.resize(static_cast<std::size_t>(seg.width) * seg.height);
    // The first mask of a clip has nothing to blend with, so it is taken as it comes, as after a
    // change of size.
    const bool blend = width == seg.width && height == seg.height && bytes.size() == out.bytes.size();
    const int step = seg.format == PixelFormat::bgra8 ? 4 : 1;
    for (int y = 0; y < seg.height; ++y) {
        const std::uint8_t* src = seg.row(y);
        std::uint8_t* dst = out.bytes.data() + static_cast<std::size_t>(y) * seg.width;
        const std::uint8_t* old = blend ? bytes.data() + static_cast<std::size_t>(y) * seg.width : nullptr;
        for (int x = 0; x < seg.width; ++x) {
            const int n = src[x * step];
            if (!old) {
                dst[x] = static_cast<std::uint8_t>(n);
                continue;
            }
            const int o = old[x];
            // Old 200 and new 120 give 160, which damps flicker; old 200 and new 100 differ by 100
            // and give 100, so a moving edge leaves no trail.
            dst[x] = static_cast<std::uint8_t>(std::abs(n - o) > 96 ? n : (n + o) / 2);
        }
    }
    return out;
}

}  // namespace tavo::Promo
