#include "engine/promo/face/face_masks.h"
#include "engine/promo/promo_failure.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavo::Promo {

namespace {

// Whether p lies within h of the segment from a to b (squared distances: no root per sample).
bool nearSegment(Point p, Point a, Point b, double h) {
    const Point ab = b - a, ap = p - a;
    const double len2 = ab.x * ab.x + ab.y * ab.y;
    const double t = len2 > 0 ? std::clamp((ap.x * ab.x + ap.y * ab.y) / len2, 0.0, 1.0) : 0.0;
    const Point d = p - (a + ab * t);
    return d.x * d.x + d.y * d.y <= h * h;
}

// Paints shapes into a three-channel bitmap that covers `rect`, each shape raising one channel
// (the larger value stays) or lowering it (the smaller stays); edges are antialiased with 4×4
// samples per pixel.
class Painter {
public:
    Painter(Plane& bitmap, const Rect& rect, double scale) : bmp_(bitmap), rect_(rect), s_(scale) {}

    // Picture-coordinate box → bitmap columns and rows, with a pixel to spare.
    template <class Inside>
    void paint(double x0, double y0, double x1, double y1, int channel, double value, bool raise, Inside inside) {
        const int H = bmp_.height;
        const int c0 = std::max(0, static_cast<int>(std::floor((x0 - rect_.x) * s_)) - 1);
        const int c1 = std::min(bmp_.width, static_cast<int>(std::ceil((x1 - rect_.x) * s_)) + 1);
        const int r0 = std::max(0, H - static_cast<int>(std::ceil((y1 - rect_.y) * s_)) - 1);
        const int r1 = std::min(H, H - static_cast<int>(std::floor((y0 - rect_.y) * s_)) + 1);
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c) {
                int hits = 0;
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i) {
                        const double x = rect_.x + (c + (i + 0.5) / 4) / s_;
                        const double y = rect_.y + (H - r - (j + 0.5) / 4) / s_;
                        hits += inside(Point{x, y}) ? 1 : 0;
                    }
                if (!hits) continue;
                float& v = bmp_.px(c, r)[channel];
                const float target =
                    raise ? std::max(v, static_cast<float>(value)) : std::min(v, static_cast<float>(value));
                v += (target - v) * (hits / 16.0f);
            }
    }

    // A closed polygon, filled, and outlined `stroke` wide when stroke > 0 (round joins). The
    // samples inside are found row by row from the edges' crossings (nonzero winding), those on
    // the outline segment by segment over each segment's own box.
    void polygon(const std::vector<Point>& poly, int channel, double value, bool raise, double stroke = 0) {
        if (poly.empty()) return;
        double x0 = poly[0].x, x1 = x0, y0 = poly[0].y, y1 = y0;
        for (const Point& p : poly) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
        const double h = stroke / 2;
        const int H = bmp_.height;
        const int c0 = std::max(0, static_cast<int>(std::floor((x0 - h - rect_.x) * s_)) - 1);
        const int c1 = std::min(bmp_.width, static_cast<int>(std::ceil((x1 + h - rect_.x) * s_)) + 1);
        const int r0 = std::max(0, H - static_cast<int>(std::ceil((y1 + h - rect_.y) * s_)) - 1);
        const int r1 = std::min(H, H - static_cast<int>(std::floor((y0 - h - rect_.y) * s_)) + 1);
        if (c1 <= c0 || r1 <= r0) return;
        // Sample k of a row lies at x = rect.x + (k + 0.5) / (4 s); sample row j at
        // y = rect.y + (4 H − j − 0.5) / (4 s), both counted from the bitmap's corner.
        const int k0 = 4 * c0, k1 = 4 * c1, j0 = 4 * r0, j1 = 4 * r1, kw = k1 - k0;
        const double step = 1 / (4 * s_);
        auto sx = [&](int k) { return rect_.x + (k + 0.5) * step; };
        auto sy = [&](int j) { return rect_.y + (4.0 * H - j - 0.5) * step; };
        std::vector<std::uint8_t> hit(static_cast<std::size_t>(kw) * (j1 - j0), 0);
        std::vector<int> wind(kw + 1);
        const std::size_t n = poly.size();
        for (int j = j0; j < j1; ++j) {
            const double y = sy(j);
            std::fill(wind.begin(), wind.end(), 0);
            bool any = false;
            for (std::size_t i = 0; i < n; ++i) {
                const Point a = poly[i], b = poly[(i + 1) % n];
                int dir = 0;
                if (a.y <= y) {
                    if (b.y > y) dir = 1;
                } else if (b.y <= y) {
                    dir = -1;
                }
                if (!dir) continue;
                // The edge counts, up or down, for the samples left of its crossing, as the winding
                // test's cross product says.
                const double xi = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
                const double kx = (xi - rect_.x) / step - 0.5;  // samples k < kx lie left of the crossing
                const int split = std::clamp(static_cast<int>(std::ceil(kx)), k0, k1) - k0;
                wind[0] += dir;
                wind[split] -= dir;
                any = true;
            }
            if (!any) continue;
            std::uint8_t* row = hit.data() + static_cast<std::size_t>(j - j0) * kw;
            int w = 0;
            for (int k = 0; k < kw; ++k) {
                w += wind[k];
                row[k] = w != 0;
            }
        }
        if (h > 0)
            for (std::size_t i = 0; i < n; ++i) {
                const Point a = poly[i], b = poly[(i + 1) % n];
                const int ka =
                    std::max(k0, static_cast<int>(std::floor((std::min(a.x, b.x) - h - rect_.x) / step - 0.5)));
                const int kb =
                    std::min(k1, static_cast<int>(std::ceil((std::max(a.x, b.x) + h - rect_.x) / step - 0.5)) + 1);
                const int ja = std::max(
                    j0, static_cast<int>(std::floor(4.0 * H - 0.5 - (std::max(a.y, b.y) + h - rect_.y) / step)));
                const int jb = std::min(
                    j1, static_cast<int>(std::ceil(4.0 * H - 0.5 - (std::min(a.y, b.y) - h - rect_.y) / step)) + 1);
                for (int j = ja; j < jb; ++j) {
                    std::uint8_t* row = hit.data() + static_cast<std::size_t>(j - j0) * kw;
                    const double y = sy(j);
                    for (int k = ka; k < kb; ++k)
                        if (!row[k - k0] && nearSegment(Point{sx(k), y}, a, b, h)) row[k - k0] = 1;
                }
            }
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c) {
                int hits = 0;
                for (int j = 0; j < 4; ++j) {
                    const std::uint8_t* row = hit.data() + static_cast<std::size_t>(4 * r + j - j0) * kw + (4 * c - k0);
                    hits += row[0] + row[1] + row[2] + row[3];
                }
                if (!hits) continue;
                float& v = bmp_.px(c, r)[channel];
                const float target =
                    raise ? std::max(v, static_cast<float>(value)) : std::min(v, static_cast<float>(value));
                v += (target - v) * (hits / 16.0f);
            }
    }

    // A straight line with round caps, raising the channel.
    void line(Point a, Point b, double width, int channel, double value) {
        const double h = width / 2;
        paint(std::min(a.x, b.x) - h, std::min(a.y, b.y) - h, std::max(a.x, b.x) + h, std::max(a.y, b.y) + h, channel,
              value, true, [&](Point p) { return nearSegment(p, a, b, h); });
    }

    // Raises the channel inside an ellipse: 1 at the centre falling linearly to 0 at the rim; the
    // first half-axis lies along `angle`.
    void softEllipse(int channel, Point centre, double ra, double rb, double angle) {
        if (!(ra > 0) || !(rb > 0)) return;
        const double ca = std::cos(angle), sa = std::sin(angle);
        const double ext = std::max(ra, rb);
        const int H = bmp_.height;
        const int c0 = std::max(0, static_cast<int>(std::floor((centre.x - ext - rect_.x) * s_)));
        const int c1 = std::min(bmp_.width, static_cast<int>(std::ceil((centre.x + ext - rect_.x) * s_)) + 1);
        const int r0 = std::max(0, H - static_cast<int>(std::ceil((centre.y + ext - rect_.y) * s_)) - 1);
        const int r1 = std::min(H, H - static_cast<int>(std::floor((centre.y - ext - rect_.y) * s_)) + 1);
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c) {
                const double x = rect_.x + (c + 0.5) / s_ - centre.x, y = rect_.y + (H - r - 0.5) / s_ - centre.y;
                const double u = (x * ca + y * sa) / ra, v = (-x * sa + y * ca) / rb;
                const double d = std::sqrt(u * u + v * v);
                if (d >= 1) continue;
                float& px = bmp_.px(c, r)[channel];
                px = std::max(px, static_cast<float>(1 - d));
            }
    }

private:
    Plane& bmp_;
    Rect rect_;
    double s_;
};

}  // namespace

std::vector<Point> Masks::shrink(const std::vector<Point>& points, Point c, double f) {
    std::vector<Point> out;
    out.reserve(points.size());
    for (const Point& p : points) out.push_back(p + (c - p) * f);
    return out;
}

Masks::Masks(const FaceShape& face, double shadeSide) {
    const double W = face.width();
    const Point N = face.noseCentre();
    const Point up = face.up(), side = face.side();
    region = face.bounds().grown(0.25 * W, 0.3 * W);

    // 200 pixels wide, but never more than maxSide on either side.
    scale = 200.0 / std::max(region.w, 1.0);
    scale = std::min(scale, maxSide / std::max(region.h, 1.0));
    if (!std::isfinite(scale) || !(scale > 0)) scale = 1;
    const int bw = std::clamp(static_cast<int>(std::ceil(region.w * scale)), 1, maxSide);
    const int bh = std::clamp(static_cast<int>(std::ceil(region.h * scale)), 1, maxSide);

    auto draw = [&](Plane& bmp, double blurRadius, auto&& step) {
        bmp.resize(bw, bh, 3);
        std::fill(bmp.v.begin(), bmp.v.end(), 0.0f);
        Painter painter(bmp, region, scale);
        step(painter);
        blur(bmp, blurRadius * scale);
        for (float& v : bmp.v) v = std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f;
    };

    draw(small, 0.01 * W, [&](Painter& p) {
        for (const auto* brow : {&face.leftBrow, &face.rightBrow}) p.polygon(*brow, 0, 1, true, 0.02 * W);
        for (const auto* eye : {&face.leftEye, &face.rightEye})
            if (!eye->empty()) p.polygon(shrink(*eye, FaceShape::mean(*eye), 0.12), 1, 1, true);
        for (const auto* eye : {&face.leftEye, &face.rightEye}) {
            // An eye without points has no size to measure: no under-eye ellipse for it.
            if (eye->empty()) continue;
            const Point m = FaceShape::mean(*eye);
            double e = 0;
            for (const Point& q : *eye) e = std::max(e, length(q - m));
            p.softEllipse(2, face.along(m, -0.075, 0), 1.4 * e, 0.045 * W,
                          std::atan2(up.y, up.x) - std::numbers::pi / 2);
        }
    });

    draw(medium, 0.028 * W, [&](Painter& p) {
        p.polygon(shrink(face.outline(), N, 0.03), 0, 1, true);
        const std::pair<const std::vector<Point>*, double> cuts[] = {{&face.leftEye, 0.03},
                                                                     {&face.rightEye, 0.03},
                                                                     {&face.leftBrow, 0.02},
                                                                     {&face.rightBrow, 0.02},
                                                                     {&face.lips, 0.014}};
        for (const auto& [pts, k] : cuts) p.polygon(*pts, 0, 0, false, 2 * k * W);

        const std::size_t n = face.contour.size();
        const Point M = face.along(N, -0.06, 0);
        std::vector<Point> J(face.contour.begin() + 2, face.contour.begin() + static_cast<std::ptrdiff_t>(n - 2));
        J = shrink(J, N, 0.04);
        auto sign = [&](Point q) { return (q.x - M.x) * up.y - (q.y - M.y) * up.x > 0 ? 1.0 : -1.0; };
        std::vector<Point> lower = J;
        lower.push_back(face.along(M, 0, 0.32 * sign(J.back())));
        lower.push_back(M);
        lower.push_back(face.along(M, 0, 0.32 * sign(J.front())));
        p.polygon(lower, 1, 1, true);
        p.polygon(face.lips, 1, 0, false, 0.02 * W);

        for (std::size_t i = 2; i + 4 <= n; ++i) {
            auto push = [&](Point q) { return q + (q - N) * (0.04 * W / std::max(length(q - N), 1.0)); };
            const Point a = push(face.contour[i]), b = push(face.contour[i + 1]);
            const double t = (i + 0.5 - 2) / static_cast<double>(n - 5);
            const double sg = std::sin(std::numbers::pi * t);
            const double v = 0.45 + 0.55 * std::pow(sg, 0.6) * (1 - 0.55 * std::pow(sg, 8));
            const double c = (a.x - N.x) * up.y - (a.y - N.y) * up.x;
            const double f = shadeSide == 0 ? 0.8 : (shadeSide * c > 0 ? 1.0 : 0.55);
            p.line(a, b, 0.065 * W, 2, v * f);
        }
    });

    draw(large, 0.1 * W, [&](Painter& p) {
        p.polygon(shrink(face.outline(), N, 0.10), 0, 1, true);
        if (shadeSide != 0) {
            const Point ex = side * (shadeSide > 0 ? 1.0 : -1.0);
            const Point C = N + ex * (0.1 * W);
            const std::vector<Point> half = {C + up * (-2 * W), C + ex * (2 * W) + up * (-2 * W),
                                             C + ex * (2 * W) + up * (2 * W), C + up * (2 * W)};
            p.polygon(half, 1, 1, true);
        }
    });
}

void Masks::sample(const Plane& which, double x, double y, float* out) const {
    const double bx = (x - region.x) * scale;
    const double by = which.height - (y - region.y) * scale;
    which.sample(static_cast<float>(bx), static_cast<float>(by), out);
}

Shade shadeOf(const FaceShape& face, const std::optional<FaceLight>& light) {
    if (light && std::abs(light->side) > 0.08)
        return {light->side > 0 ? -1.0 : 1.0, std::min(2.5 * std::abs(light->side), 1.0)};
    if (face.turn() > 0.12) return {-face.farSide(), 0.6};
    return {};
}

namespace {
// The mean linear luma of each fh-wide cell of the half-size lumas' rows [y0, y1): the rows
// summed per column first, then the columns per cell (whole cells of one or two columns, the
// usual sizes, in loops that vectorise). `column` holds the half-size width, `cell` the cells'
// count.
void cellLumas(const Plane& half, int y0, int y1, int fh, int cells, float* __restrict column, float* __restrict cell) {
    const int hw = half.width;
    std::copy(half.px(0, y0), half.px(0, y0) + hw, column);
    for (int y = y0 + 1; y < y1; ++y) {
        const float* __restrict row = half.px(0, y);
        for (int x = 0; x < hw; ++x) column[x] += row[x];
    }
    const int whole = std::min(cells, hw / fh);
    const float inv = 1.0f / static_cast<float>(fh * (y1 - y0));
    if (fh == 1) {
        for (int c = 0; c < whole; ++c) cell[c] = column[c] * inv;
    } else if (fh == 2) {
        for (int c = 0; c < whole; ++c) cell[c] = (column[2 * c] + column[2 * c + 1]) * inv;
    } else {
        for (int c = 0; c < whole; ++c) {
            float sum = 0;
            for (int x = c * fh; x < (c + 1) * fh; ++x) sum += column[x];
            cell[c] = sum * inv;
        }
    }
    for (int c = whole; c < cells; ++c) {
        const int x0 = c * fh, x1 = std::min(hw, x0 + fh);
        float sum = 0;
        for (int x = x0; x < x1; ++x) sum += column[x];
        cell[c] = sum / static_cast<float>((x1 - x0) * (y1 - y0));
    }
}
// The means over the windows of radius r (cut at the edges, each divided by its own area) of the
// plane's rows [y0, y1), handed row by row to each(y, means). Down the columns a window's sum
// slides from row to row, started afresh at y0: a row's means depend on its band, which
// parallelRows sets by the number of rows alone, never on the threads. Along the row each is
// summed straight from its window. All in single precision: a few dozen terms, and a band's few
// slides, keep the sums to parts in a million of the largest value the window has seen, far
// below what the filter's regularisation or a level of the matte can show. `perValue` holds the
// columns' factors for each value of a row; `line` and `mean` are scratch.
template <class Each>
void windowMeans(const Plane& in, int y0, int y1, int r, const float* __restrict perValue, const float* perRow,
                 std::vector<float>& line, std::vector<float>& mean, const Each& each) {
    const int h = in.height, ch = in.channels, len = in.width * ch, pad = r * ch;
    line.resize(static_cast<std::size_t>(len + 2 * pad));
    mean.resize(static_cast<std::size_t>(len));
    std::fill(line.begin(), line.begin() + pad, 0.0f);
    std::fill(line.end() - pad, line.end(), 0.0f);
    float* __restrict mid = line.data() + pad;
    const int ya = std::max(0, y0 - r), yb = std::min(h - 1, y0 + r);
    std::copy(in.px(0, ya), in.px(0, ya) + len, mid);
    for (int yy = ya + 1; yy <= yb; ++yy) {
        const float* __restrict row = in.px(0, yy);
        for (int i = 0; i < len; ++i) mid[i] += row[i];
    }
    float* __restrict out = mean.data();
    const float* __restrict padded = line.data();
    for (int y = y0; y < y1; ++y) {
        // Sixteen values at a time, their sums kept in registers across the window.
        const float down = perRow[y];
        constexpr int lanes = 16;
        int at = 0;
        for (; at + lanes <= len; at += lanes) {
            float acc[lanes];
            for (int k = 0; k < lanes; ++k) acc[k] = padded[at + k];
            for (int j = 1; j <= 2 * r; ++j)
                for (int k = 0; k < lanes; ++k) acc[k] += padded[at + j * ch + k];
            for (int k = 0; k < lanes; ++k) out[at + k] = acc[k] * (perValue[at + k] * down);
        }
        for (; at < len; ++at) {
            float sum = padded[at];
            for (int j = 1; j <= 2 * r; ++j) sum += padded[at + j * ch];
            out[at] = sum * (perValue[at] * down);
        }
        each(y, static_cast<const float*>(out));
        if (y + 1 == y1) break;
        // Slide the window down a row.
        const bool enters = y + r + 1 < h, leaves = y - r >= 0;
        const float* __restrict in1 = in.px(0, enters ? y + r + 1 : 0);
        const float* __restrict out1 = in.px(0, leaves ? y - r : 0);
        if (enters && leaves)
            for (int i = 0; i < len; ++i) mid[i] += in1[i] - out1[i];
        else if (enters)
            for (int i = 0; i < len; ++i) mid[i] += in1[i];
        else if (leaves)
            for (int i = 0; i < len; ++i) mid[i] -= out1[i];
    }
}
// A row of cells' a and b (interleaved, w cells of f columns) stretched over the columns
// [x0, x1), into A and B (indexed from x0): column x blends the two cells around its centre.
void stretch(const float* __restrict c, int w, int f, int x0, int x1, float* __restrict A, float* __restrict B) {
    for (int x = x0; x < x1; ++x) {
        const float fx = std::clamp((x + 0.5f) / f - 0.5f, 0.0f, static_cast<float>(w - 1));
        const int i0 = static_cast<int>(fx), i1 = std::min(i0 + 1, w - 1);
        const float t = fx - i0, a0 = c[2 * i0], b0 = c[2 * i0 + 1];
        A[x - x0] = a0 + (c[2 * i1] - a0) * t;
        B[x - x0] = b0 + (c[2 * i1 + 1] - b0) * t;
    }
}
// The same for cells of F columns, where the weights repeat from cell to cell: the whole cells
// within [x0, x1) from column F / 2 on are made without lookups (so the loop vectorises), the
// rest as stretch makes them. The weights (j + 1/2) / F are exact, as are stretch's for such an
// F, so the values are the same whatever the range.
template <int F>
void stretchCells(const float* __restrict c, int w, int x0, int x1, float* __restrict A, float* __restrict B) {
    constexpr int h = F / 2;
    const int first = std::clamp((x0 - h + F - 1) / F, 0, w - 1);  // x0 >= 0, so no negative division
    const int end = std::clamp((x1 - h) / F, first, w - 1);
    const int from = std::clamp(h + first * F, x0, x1), to = std::max(from, std::min(x1, h + end * F));
    stretch(c, w, F, x0, from, A, B);
    for (int k = first; k < end; ++k) {
        const float a0 = c[2 * k], b0 = c[2 * k + 1], da = c[2 * k + 2] - a0, db = c[2 * k + 3] - b0;
        float* __restrict a = A + (h + k * F - x0);
        float* __restrict b = B + (h + k * F - x0);
        for (int j = 0; j < F; ++j) {
            a[j] = a0 + da * ((j + 0.5f) / F);
            b[j] = b0 + db * ((j + 0.5f) / F);
        }
    }
    stretch(c, w, F, to, x1, A + (to - x0), B + (to - x0));
}
}  // namespace

void halfLumas(const ImageView& picture, Plane& half) {
    const int W = picture.width, H = picture.height, hw = (W + 1) / 2, hh = (H + 1) / 2;
    half.resize(hw, hh, 1);
    parallelPixelRows(hh, [&](int r0, int r1) {
        std::vector<float> line(static_cast<std::size_t>(W));
        for (int y = r0; y < r1; ++y) {
            float* l = half.px(0, y);
            const int rows = std::min(2 * y + 2, H) - 2 * y;
            std::fill(l, l + hw, 0.0f);
            for (int yy = 2 * y; yy < 2 * y + rows; ++yy) {
                lumasOfBGRA(W, picture.row(yy), line.data());
                const float* L = line.data();
                for (int x = 0; x < W / 2; ++x) l[x] += L[2 * x] + L[2 * x + 1];
                if (W % 2) l[hw - 1] += L[W - 1];
            }
            const float inv = 1.0f / (2 * rows);
            for (int x = 0; x < W / 2; ++x) l[x] *= inv;
            if (W % 2) l[hw - 1] /= rows;
        }
    });
}

void fitPersonMatte(const ImageView& mask, const ImageView& guide, MatteFit& fit) {
    thread_local Plane kept;
    Plane& half = kept;  // the workers below read the calling thread's plane
    halfLumas(guide, half);
    fitPersonMatte(mask, half, guide.width, guide.height, fit);
}

void fitPersonMatte(const ImageView& mask, const Plane& half, int W, int H, MatteFit& fit) {
    if (half.width != (W + 1) / 2 || half.height != (H + 1) / 2 || half.channels != 1)
        throw Failure("the person matte: the half-size lumas are not the picture's");
    fit.width = W;
    fit.height = H;
    if (W <= 0 || H <= 0) return;
    const double radius = std::max(H * 0.008, 4.0);
    // The coefficients of the guided filter are smooth, so they are fitted on a picture reduced
    // by f (an even number, so cells are whole pixels of the half-size lumas) and stretched back;
    // the guide itself stays at full size.
    const int fh = std::max(1, static_cast<int>(std::lround(radius / 8))), f = 2 * fh;
    const int w = (W + f - 1) / f, h = (H + f - 1) / f;
    const int mstep = mask.format == PixelFormat::bgra8 ? 4 : 1;
    // Buffers of the calling thread, kept from frame to frame (named through references: the
    // worker threads below must see these, not their own).
    thread_local Plane keptStats;
    Plane& stats = keptStats;
    Plane& ab = fit.ab;
    fit.f = f;
    stats.resize(w, h, 4);
    // The mask stretched over the picture is sampled bilinearly at each cell's centre: the columns
    // and rows of the mask each cell reads, and the weights of the second ones.
    struct Reach {
        std::vector<int> i0, i1;
        std::vector<float> t;
    };
    auto reach = [&](int cells, int size, int full) {
        Reach r{std::vector<int>(cells), std::vector<int>(cells), std::vector<float>(cells)};
        for (int c = 0; c < cells; ++c) {
            const double m = ((c + 0.5) * f) * size / full - 0.5;
            r.i0[c] = std::clamp(static_cast<int>(std::floor(m)), 0, size - 1);
            r.i1[c] = std::min(r.i0[c] + 1, size - 1);
            r.t[c] = static_cast<float>(std::clamp(m - r.i0[c], 0.0, 1.0));
        }
        return r;
    };
    const Reach across = reach(w, mask.width, W), down = reach(h, mask.height, H);
    parallelPixelRows(h, [&](int r0, int r1) {
        thread_local std::vector<float> column, cell, maskRow, p;
        column.resize(static_cast<std::size_t>(half.width));
        cell.resize(static_cast<std::size_t>(w));
        maskRow.resize(static_cast<std::size_t>(mask.width));
        p.resize(static_cast<std::size_t>(w));
        for (int y = r0; y < r1; ++y) {
            cellLumas(half, y * fh, std::min(half.height, (y + 1) * fh), fh, w, column.data(), cell.data());
            // The two mask rows blended first (in 0…1), then each cell's two columns of that.
            const std::uint8_t* __restrict m0 = mask.row(down.i0[y]);
            const std::uint8_t* __restrict m1 = mask.row(down.i1[y]);
            const float ty = down.t[y];
            float* __restrict mr = maskRow.data();
            if (mstep == 1)
                for (int x = 0; x < mask.width; ++x) mr[x] = (m0[x] + (m1[x] - m0[x]) * ty) * (1.0f / 255);
            else
                for (int x = 0; x < mask.width; ++x)
                    mr[x] = (m0[x * mstep] + (m1[x * mstep] - m0[x * mstep]) * ty) * (1.0f / 255);
            for (int x = 0; x < w; ++x) {
                const float left = mr[across.i0[x]];
                p[x] = left + (mr[across.i1[x]] - left) * across.t[x];
            }
            float* __restrict st = stats.px(0, y);
            for (int x = 0; x < w; ++x) {
                const float I = cell[x], P = p[x];
                st[4 * x] = I;
                st[4 * x + 1] = P;
                st[4 * x + 2] = I * P;
                st[4 * x + 3] = I * I;
            }
        }
    });
    const int r = std::max(1, static_cast<int>(std::lround(radius / f)));
    // Each window's area as a factor, per column and per row, so the passes multiply rather
    // than divide; the columns' factors repeated for each of four channels and of two.
    thread_local std::vector<float> keptPerColumn4, keptPerColumn2, keptPerRow;
    std::vector<float>& perColumn4 = keptPerColumn4;
    std::vector<float>& perColumn2 = keptPerColumn2;
    std::vector<float>& perRow = keptPerRow;
    perColumn4.resize(static_cast<std::size_t>(4) * w);
    perColumn2.resize(static_cast<std::size_t>(2) * w);
    perRow.resize(static_cast<std::size_t>(h));
    for (int x = 0; x < w; ++x) {
        const float area = 1.0f / static_cast<float>(std::min(w, x + r + 1) - std::max(0, x - r));
        std::fill_n(perColumn4.begin() + 4 * x, 4, area);
        std::fill_n(perColumn2.begin() + 2 * x, 2, area);
    }
    for (int y = 0; y < h; ++y) perRow[y] = 1.0f / static_cast<float>(std::min(h, y + r + 1) - std::max(0, y - r));
    // The guided filter's window means and its coefficients a and b, row of cells by row of cells.
    thread_local Plane keptRaw;
    Plane& raw = keptRaw;
    raw.resize(w, h, 2);
    parallelPixelRows(h, [&](int r0, int r1) {
        thread_local std::vector<float> line, mean;
        windowMeans(stats, r0, r1, r, perColumn4.data(), perRow.data(), line, mean, [&](int y, const float* means) {
            float* __restrict out = raw.px(0, y);
            for (int x = 0; x < w; ++x) {
                const float* m = means + 4 * x;
                const float var = m[3] - m[0] * m[0], cov = m[2] - m[0] * m[1];
                const float a = cov / (var + 0.0005f);
                out[2 * x] = a;
                out[2 * x + 1] = m[1] - a * m[0];
            }
        });
    });
    // Their window means, which the rows of the matte stretch over the picture as they need them.
    ab.resize(w, h, 2);
    parallelPixelRows(h, [&](int r0, int r1) {
        thread_local std::vector<float> line, mean;
        windowMeans(raw, r0, r1, r, perColumn2.data(), perRow.data(), line, mean,
                    [&](int y, const float* means) { std::copy(means, means + 2 * w, ab.px(0, y)); });
    });
}

TAVO_PIXEL_LOOP void MatteFit::row(int y, int x0, int x1, const float* I, float* __restrict out) const {
    const int cw = ab.width, ch = ab.height, n = x1 - x0;
    if (n <= 0) return;
    const float fy = std::clamp((y + 0.5f) / f - 0.5f, 0.0f, static_cast<float>(ch - 1));
    const int a0 = static_cast<int>(fy), a1 = std::min(a0 + 1, ch - 1);
    const float ty = fy - a0;
    // The two rows of cells around the row blended, then stretched over the columns asked for.
    thread_local std::vector<float> cells, stretched;
    cells.resize(static_cast<std::size_t>(2) * cw);
    stretched.resize(static_cast<std::size_t>(2) * n);
    const float* __restrict c0 = ab.px(0, a0);
    const float* __restrict c1 = ab.px(0, a1);
    float* __restrict c = cells.data();
    for (int i = 0; i < 2 * cw; ++i) c[i] = c0[i] + (c1[i] - c0[i]) * ty;
    float* __restrict A = stretched.data();
    float* __restrict B = A + n;
    if (f == 4)
        stretchCells<4>(c, cw, x0, x1, A, B);
    else if (f == 2)
        stretchCells<2>(c, cw, x0, x1, A, B);
    else
        stretch(c, cw, f, x0, x1, A, B);
    for (int x = 0; x < n; ++x) {
        const float m = A[x] * I[x] + B[x];
        const float k = std::clamp((m - 0.45f) * (1 / (0.92f - 0.45f)), 0.0f, 1.0f);
        out[x] = k * k * (3 - 2 * k);
    }
}

void personMatte(const ImageView& mask, const ImageView& guide, Plane& matte) {
    thread_local MatteFit kept;
    MatteFit& fit = kept;  // the workers below read the calling thread's fit
    fitPersonMatte(mask, guide, fit);
    const int W = guide.width, H = guide.height;
    matte.resize(W, H, 1);
    if (W <= 0 || H <= 0) return;
    parallelPixelRows(H, [&](int r0, int r1) {
        const int width = W;
        std::vector<float> I(width);
        for (int y = r0; y < r1; ++y) {
            const std::uint8_t* row = guide.row(y);
            lumasOfBGRA(width, row, I.data());
            fit.row(y, 0, width, I.data(), matte.px(0, y));
        }
    });
}

}  // namespace tavo::Promo
