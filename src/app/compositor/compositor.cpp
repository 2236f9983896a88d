#include "app/compositor/compositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavo::app {

using pixels::IntRect;

namespace {

// x / 255 rounded, for x in 0 … 255 * 255.
inline unsigned div255(unsigned x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

IntRect outward(const Rect& r) {
    const int x0 = static_cast<int>(std::floor(r.minX())), y0 = static_cast<int>(std::floor(r.minY()));
    const int x1 = static_cast<int>(std::ceil(r.maxX())), y1 = static_cast<int>(std::ceil(r.maxY()));
    return {x0, y0, x1 - x0, y1 - y0};
}

IntRect nearest(const Rect& r) {
    const int x0 = static_cast<int>(std::lround(r.minX())), y0 = static_cast<int>(std::lround(r.minY()));
    const int x1 = static_cast<int>(std::lround(r.maxX())), y1 = static_cast<int>(std::lround(r.maxY()));
    return {x0, y0, x1 - x0, y1 - y0};
}

IntRect intersect(const IntRect& a, const IntRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// Signed distance from a point to a rounded rectangle (negative inside).
double roundedDistance(double px, double py, const Rect& r, double radius) {
    radius = std::min(radius, std::min(r.width, r.height) / 2);
    const double qx = std::fabs(px - r.midX()) - (r.width / 2 - radius);
    const double qy = std::fabs(py - r.midY()) - (r.height / 2 - radius);
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0) - radius;
}

// Share of the pixel whose centre is (px, py) that the rounded rectangle covers, 0 … 1.
double roundedCoverage(double px, double py, const Rect& r, double radius) {
    if (r.isEmpty()) return 0;
    return std::clamp(0.5 - roundedDistance(px, py, r, radius), 0.0, 1.0);
}

Rect inset(const Rect& r, double by) { return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by}; }

// The part of the picture, in whole pixels, whose aspect fill of the rectangle R covers the
// pixel box: the piece is scaled to cover R and centred in it. With `mirror` the area is taken
// from the piece mirrored about its centre (the caller reverses the rows it scales).
IntRect fillSource(const Rect& piece, const Rect& R, const IntRect& box, bool mirror, int pictureWidth,
                   int pictureHeight) {
    if (piece.isEmpty() || R.isEmpty() || box.isEmpty()) return {};
    const double s = std::max(R.width / piece.width, R.height / piece.height);
    const double ox = R.midX() - s * piece.width / 2, oy = R.midY() - s * piece.height / 2;
    double sx0 = piece.x + (box.x - ox) / s, sx1 = piece.x + (box.x + box.width - ox) / s;
    double sy0 = piece.y + (box.y - oy) / s, sy1 = piece.y + (box.y + box.height - oy) / s;
    if (mirror) {
        const double m = 2 * piece.midX();
        std::tie(sx0, sx1) = std::pair(m - sx1, m - sx0);
    }
    sx0 = std::clamp(sx0, piece.minX(), piece.maxX());
    sx1 = std::clamp(sx1, piece.minX(), piece.maxX());
    sy0 = std::clamp(sy0, piece.minY(), piece.maxY());
    sy1 = std::clamp(sy1, piece.minY(), piece.maxY());
    int x0 = std::clamp(static_cast<int>(std::floor(sx0 + 0.5)), 0, pictureWidth - 1);
    int y0 = std::clamp(static_cast<int>(std::floor(sy0 + 0.5)), 0, pictureHeight - 1);
    int x1 = std::clamp(static_cast<int>(std::floor(sx1 + 0.5)), x0 + 1, pictureWidth);
    int y1 = std::clamp(static_cast<int>(std::floor(sy1 + 0.5)), y0 + 1, pictureHeight);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Copies bytes scaled by 1 + boost / 256, saturating; a plain copy without a boost.
void copyWithBoost(std::uint8_t* __restrict to, const std::uint8_t* __restrict from, int bytes, std::uint16_t boost) {
    if (boost == 0) {
        std::memcpy(to, from, static_cast<std::size_t>(bytes));
        return;
    }
    for (int i = 0; i < bytes; ++i) {
        const std::uint16_t v = from[i];
        const std::uint16_t out = static_cast<std::uint16_t>(v + ((v * boost + 128) >> 8));
        to[i] = static_cast<std::uint8_t>(out < 255 ? out : 255);
    }
}

void reverseRow(std::uint8_t* row, int width) {
    auto* p = reinterpret_cast<std::uint32_t*>(row);
    std::reverse(p, p + width);
}

}  // namespace

// The pixels of one card geometry, made once and reused while the layout stays.
struct Compositor::Shape {
    IntRect box;                                 // canvas pixels the card touches
    std::vector<std::uint8_t> coverage;          // per pixel of box: share covered by the card (0 … 255)
    std::vector<std::uint8_t> stroke;            // per pixel of box: alpha of the white edge line
    std::vector<std::pair<int, int>> copyRun;    // per row of box: [a, b) fully covered, no line
    std::vector<std::pair<int, int>> opaqueRun;  // per row of box: [a, b) fully covered
    IntRect hole;                                // canvas pixels the card covers fully (nothing shows through)
    IntRect shadowBox;                           // canvas pixels of the shadow; empty when not lifted
    Image shadow;                                // alpha of the black shadow over shadowBox
};

// Halvings of a picture, kept between frames so that a large shrink averages every pixel.
struct Compositor::Pyramid {
    struct Level {
        std::vector<std::uint8_t> bytes;
        int width = 0, height = 0;
        ImageView view() const { return {width, height, std::ptrdiff_t{4} * width, PixelFormat::bgra8, bytes.data()}; }
    };
    Level levels[8];

    // The picture area halved while it stays at least twice the output size both ways; the
    // view and the area to scale from.
    std::pair<ImageView, IntRect> reduce(const ImageView& picture, IntRect from, int outWidth, int outHeight,
                                         pixels::RowWorkers& workers) {
        ImageView view = picture;
        for (Level& level : levels) {
            if (from.width < 2 * outWidth || from.height < 2 * outHeight || from.width < 2 || from.height < 2) break;
            level.width = from.width / 2;
            level.height = from.height / 2;
            const std::size_t bytes = static_cast<std::size_t>(level.width) * level.height * 4;
            if (level.bytes.size() < bytes) level.bytes.resize(bytes);
            workers.forBands(level.height, [&](int y0, int y1) {
                pixels::halveRows(view, from, y0, y1, level.bytes.data(), std::ptrdiff_t{4} * level.width);
            });
            view = level.view();
            from = {0, 0, level.width, level.height};
        }
        return {view, from};
    }
};

struct Compositor::Card {
    Pyramid pyramid;
    ImageView reduced;  // the picture, or a halving of it, that the card is scaled from
    // What `reduced` was made of, when its picture's version was known: the same area of the
    // same picture for the same card size is not halved again.
    struct ReducedKey {
        const std::uint8_t* data = nullptr;
        int width = 0, height = 0;
        std::uint64_t version = 0;
        IntRect from;
        int outWidth = 0, outHeight = 0;
        bool operator==(const ReducedKey&) const = default;
    };
    std::optional<ReducedKey> reducedKey;
    bool on = false;
    std::shared_ptr<const Shape> shape;
    const ImageView* picture = nullptr;
    IntRect source;
    bool mirror = false;
    bool direct = false;  // scaled straight into the frame (a plain rectangle inside the canvas)
    std::vector<std::uint8_t> scratch;
};

struct Compositor::Backdrop {
    Pyramid pyramid;
    int width = 0, height = 0;
    Image small;
    std::vector<float> pass, blurred;
    std::vector<float> kernel;
    int factorHeight = 0;
    std::vector<float> rowFactor;  // per canvas row: what the dimming and the gradient leave, 0 … 1
};

Compositor::Compositor(int threads) : workers_(threads), backdrop_(std::make_unique<Backdrop>()) {
    cards_[0] = std::make_unique<Card>();
    cards_[1] = std::make_unique<Card>();
    const int reach = static_cast<int>(std::ceil(3 * backdropSigma));
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        const double w = std::exp(-0.5 * i * i / (backdropSigma * backdropSigma));
        backdrop_->kernel.push_back(static_cast<float>(w));
        sum += w;
    }
    for (float& w : backdrop_->kernel) w = static_cast<float>(w / sum);
}

Compositor::~Compositor() = default;

int Compositor::canvasWidth(double scale) { return static_cast<int>(std::lround(app::canvasWidth * scale)); }
int Compositor::canvasHeight(double scale) { return static_cast<int>(std::lround(app::canvasHeight * scale)); }

std::shared_ptr<Image> Compositor::previewBuffer(double scale) {
    const int w = canvasWidth(scale), h = canvasHeight(scale);
    if (!(w > 0 && h > 0)) return nullptr;
    auto& pool = pools_[w];
    for (const auto& buffer : pool)
        if (buffer.use_count() == 1) return buffer;
    try {
        pool.push_back(std::make_shared<Image>(w, h, PixelFormat::bgra8));
    } catch (const std::exception&) {
        return nullptr;
    }
    return pool.back();
}

std::size_t Compositor::pooledBuffers(int width) const {
    const auto it = pools_.find(width);
    return it == pools_.end() ? 0 : it->second.size();
}

void Compositor::keepLayerUnderCamera(bool on, bool whenRepeated) {
    keepsUnder_ = on;
    ++layers_;
    keepsRepeated_ = on && whenRepeated;
    lastUnder_.reset();
    if (!on) {
        under_ = Image();
        underKey_.reset();
    }
}

std::shared_ptr<const Compositor::Shape> Compositor::shape(const Rect& R, double radius, double scale, bool lifted) {
    const auto key = std::tuple(R.x, R.y, R.width, R.height, radius, scale, lifted);
    if (auto it = shapes_.find(key); it != shapes_.end()) return it->second;
    if (shapes_.size() >= shadowCacheLimit) shapes_.clear();
    auto made = std::make_shared<Shape>();
    Shape& s = *made;
    if (radius <= 0) {
        // A plain rectangle: no rounding, no line and no shadow.
        s.box = nearest(R);
        if (!s.box.isEmpty()) {
            s.copyRun.assign(static_cast<std::size_t>(s.box.height), {0, s.box.width});
            s.opaqueRun = s.copyRun;
            s.hole = s.box;
        }
    } else {
        s.box = outward(R);
        const int bw = s.box.width, bh = s.box.height;
        s.coverage.resize(static_cast<std::size_t>(bw) * bh);
        s.stroke.resize(s.coverage.size());
        const double line = std::max(2 * scale, 1.0);
        const Rect outer = inset(R, 0.5 * scale), inner = inset(R, 0.5 * scale + line);
        const double innerRadius = std::max(radius - line, 0.0);
        for (int y = 0; y < bh; ++y) {
            int copyA = bw, copyB = 0, opaqueA = bw, opaqueB = 0;
            for (int x = 0; x < bw; ++x) {
                const double px = s.box.x + x + 0.5, py = s.box.y + y + 0.5;
                const double c = roundedCoverage(px, py, R, radius);
                const double line01 =
                    std::max(0.0, roundedCoverage(px, py, outer, radius) - roundedCoverage(px, py, inner, innerRadius));
                const auto ci = static_cast<std::uint8_t>(std::lround(255 * c));
                const auto si = static_cast<std::uint8_t>(std::lround(255 * strokeAlpha * std::min(line01, c)));
                s.coverage[static_cast<std::size_t>(y) * bw + x] = ci;
                s.stroke[static_cast<std::size_t>(y) * bw + x] = si;
                if (ci == 255) {
                    opaqueA = std::min(opaqueA, x);
                    opaqueB = x + 1;
                }
            }
            // The copy run is the stretch of the opaque run free of the line.
            copyA = opaqueA;
            copyB = opaqueB;
            while (copyA < copyB && s.stroke[static_cast<std::size_t>(y) * bw + copyA] != 0) ++copyA;
            while (copyB > copyA && s.stroke[static_cast<std::size_t>(y) * bw + copyB - 1] != 0) --copyB;
            for (int x = copyA; x < copyB; ++x)
                if (s.stroke[static_cast<std::size_t>(y) * bw + x] != 0) {  // a line across the middle
                    copyB = copyA;
                    break;
                }
            if (opaqueB <= opaqueA) opaqueA = opaqueB = 0;
            if (copyB <= copyA) copyA = copyB = 0;
            s.opaqueRun.emplace_back(opaqueA, opaqueB);
            s.copyRun.emplace_back(copyA, copyB);
        }
        // The fully covered rectangle: the rows clear of the corners, between their edges.
        const auto coveredRect = [&](const std::vector<std::pair<int, int>>& runs, double margin) {
            int top = -1, bottom = -1, left = 0, right = bw;
            for (int y = 0; y < bh; ++y) {
                const auto [a, b] = runs[static_cast<std::size_t>(y)];
                if (b > a && a <= margin && b >= bw - margin) {
                    if (top < 0) top = y;
                    bottom = y + 1;
                    left = std::max(left, a);
                    right = std::min(right, b);
                }
            }
            return top >= 0 && right > left ? IntRect{left, top, right - left, bottom - top} : IntRect{};
        };
        const IntRect hole = coveredRect(s.opaqueRun, radius + 2);
        if (!hole.isEmpty()) s.hole = {s.box.x + hole.x, s.box.y + hole.y, hole.width, hole.height};
        if (lifted) {
            const double reach = shadowReach * scale;
            s.shadowBox = outward(Rect{R.x - reach, R.y - reach, R.width + 2 * reach, R.height + 2 * reach});
            s.shadow = Image(s.shadowBox.width, s.shadowBox.height, PixelFormat::gray8);
            const Rect dropped{R.x, R.y + shadowDrop * scale, R.width, R.height};
            for (int y = 0; y < s.shadowBox.height; ++y) {
                std::uint8_t* row = s.shadow.row(y);
                for (int x = 0; x < s.shadowBox.width; ++x)
                    row[x] = static_cast<std::uint8_t>(std::lround(
                        255 * roundedCoverage(s.shadowBox.x + x + 0.5, s.shadowBox.y + y + 0.5, dropped, radius)));
            }
            pixels::gaussianBlurMask(s.shadow, shadowSigma * scale);
            for (int y = 0; y < s.shadowBox.height; ++y) {
                std::uint8_t* row = s.shadow.row(y);
                for (int x = 0; x < s.shadowBox.width; ++x)
                    row[x] = static_cast<std::uint8_t>(std::lround(row[x] * shadowAlpha));
            }
        }
    }
    shapes_.emplace(key, made);
    return made;
}

void Compositor::prepareBackdrop(const ImageView& picture, const Rect& piece, bool mirror, int width, int height) {
    Backdrop& b = *backdrop_;
    const int w = std::max(1, static_cast<int>(std::lround(width / double(backdropDivisor))));
    const int h = std::max(1, static_cast<int>(std::lround(height / double(backdropDivisor))));
    if (b.width != w || b.height != h) {
        b.width = w;
        b.height = h;
        b.small = Image(w, h, PixelFormat::bgra8);
        b.pass.assign(static_cast<std::size_t>(w) * h * 4, 0.f);
        b.blurred.assign(b.pass.size(), 0.f);
    }
    if (b.factorHeight != height) {
        // Dimmed by half, and darker still towards the bottom: black at 0.45 at the bottom edge
        // fading to clear 40 % of the height up.
        b.factorHeight = height;
        b.rowFactor.resize(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            const double fromBottom = height - (y + 0.5);
            const double t = std::min(1.0, fromBottom / (gradientReach * height));
            const double shade = gradientAlpha * (1 - t);
            b.rowFactor[static_cast<std::size_t>(y)] = static_cast<float>((1 - backdropDim) * (1 - shade));
        }
    }
    const Rect R{0, 0, double(w), double(h)};
    const IntRect box{0, 0, w, h};
    const auto [source, from] =
        b.pyramid.reduce(picture, fillSource(piece, R, box, mirror, picture.width, picture.height), w, h, workers_);
    const int reach = static_cast<int>(b.kernel.size() / 2);
    const float* k = b.kernel.data();
    const std::size_t rowFloats = static_cast<std::size_t>(w) * 4;
    // The piece at working size, then the horizontal pass of the blur (edge pixels repeat).
    workers_.forBands(h, [&](int y0, int y1) {
        pixels::scaleRows(source, from, w, h, y0, y1, b.small.data(), b.small.stride());
        for (int y = y0; y < y1; ++y) {
            if (mirror) reverseRow(b.small.row(y), w);
            const std::uint8_t* src = b.small.row(y);
            float* in = b.blurred.data() + rowFloats * y;
            for (std::size_t i = 0; i < rowFloats; ++i) in[i] = src[i];
            float* __restrict out = b.pass.data() + rowFloats * y;
            // Clear of the edges, a tap at a time across the whole stretch, so the loop
            // vectorises; each sum still adds its taps in the same order.
            const int inner0 = std::min(reach, w), inner1 = std::max(inner0, w - reach);
            const int innerFloats = 4 * (inner1 - inner0);
            float* __restrict sum = out + 4 * inner0;
            std::fill(sum, sum + innerFloats, 0.f);
            for (int i = 0; i <= 2 * reach && innerFloats > 0; ++i) {
                const float kw = k[i];
                const float* __restrict p = in + 4 * i;
                for (int j = 0; j < innerFloats; ++j) sum[j] += kw * p[j];
            }
            for (int x = 0; x < w; ++x) {
                if (x >= inner0 && x < inner1) continue;
                float acc[4] = {0, 0, 0, 0};
                for (int i = -reach; i <= reach; ++i) {
                    const float* p = in + 4 * std::clamp(x + i, 0, w - 1);
                    for (int c = 0; c < 4; ++c) acc[c] += k[i + reach] * p[c];
                }
                for (int c = 0; c < 4; ++c) out[4 * x + c] = acc[c];
            }
        }
    });
    // The vertical pass, whole rows at a time, then the colour controls on straight colour:
    // saturation about the Rec. 709 luma, then brightness added to every channel.
    workers_.forBands(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* __restrict acc = b.blurred.data() + rowFloats * y;
            std::fill(acc, acc + rowFloats, 0.f);
            for (int i = -reach; i <= reach; ++i) {
                const float* __restrict p = b.pass.data() + rowFloats * std::clamp(y + i, 0, h - 1);
                const float kw = k[i + reach];
                for (std::size_t j = 0; j < rowFloats; ++j) acc[j] += kw * p[j];
            }
            std::uint8_t* dst = b.small.row(y);
            for (int x = 0; x < w; ++x) {
                const float* v = acc + 4 * x;
                const float a = v[3] / 255.f;
                if (a <= 0) {
                    std::memset(dst + 4 * x, 0, 4);
                    continue;
                }
                const float bl = v[0] / 255.f / a, g = v[1] / 255.f / a, r = v[2] / 255.f / a;
                const float luma = 0.2125f * r + 0.7154f * g + 0.0721f * bl;
                const auto adjust = [&](float c) {
                    c = luma + float(backdropSaturation) * (c - luma) + float(backdropBrightness);
                    return std::clamp(c, 0.f, 1.f) * a * 255.f + 0.5f;
                };
                dst[4 * x + 0] = static_cast<std::uint8_t>(adjust(bl));
                dst[4 * x + 1] = static_cast<std::uint8_t>(adjust(g));
                dst[4 * x + 2] = static_cast<std::uint8_t>(adjust(r));
                dst[4 * x + 3] = static_cast<std::uint8_t>(std::clamp(v[3], 0.f, 255.f) + 0.5f);
            }
        }
    });
}

void Compositor::compose(const FrameScene& scene, const ImageView* screen, const ImageView* camera, double scale,
                         Image& into, PictureVersions versions, std::optional<std::uint64_t> held) {
    const int W = canvasWidth(scale), H = canvasHeight(scale);
    if (!(W > 0 && H > 0) || into.format() != PixelFormat::bgra8 || into.width() < W || into.height() < H)
        throw ImageError("compositor: the frame buffer is smaller than the canvas");
    ++frames_;
    frameWidth_ = W;
    frameHeight_ = H;
    const Slots& slots = scene.slots;
    const IntRect canvas{0, 0, W, H};

    // The screen piece: the display area `cam` cut from the picture (picture pixels, top-left).
    std::optional<Rect> screenPiece;
    if (screen && screen->data && screen->width > 0 && screen->height > 0 && slots.screen && scene.source.width > 0) {
        const double k = screen->width / scene.source.width;
        const Rect wanted{k * (scene.cam.minX() - scene.source.minX()), k * (scene.cam.minY() - scene.source.minY()),
                          k * scene.cam.width, k * scene.cam.height};
        const Rect piece = wanted.intersected({0, 0, double(screen->width), double(screen->height)});
        if (!piece.isEmpty()) screenPiece = piece;
    }
    // The camera piece: the crop in whole pixels.
    std::optional<Rect> cameraPiece;
    if (camera && camera->data && camera->width > 0 && camera->height > 0 && slots.camera) {
        const double ew = camera->width, eh = camera->height;
        const double x0 = std::floor(scene.crop.minX() * ew), y0 = std::floor(scene.crop.minY() * eh);
        const double x1 = std::ceil(scene.crop.maxX() * ew), y1 = std::ceil(scene.crop.maxY() * eh);
        const Rect piece = Rect{x0, y0, x1 - x0, y1 - y0}.intersected({0, 0, ew, eh});
        if (!piece.isEmpty()) cameraPiece = piece;
    }

    backdropOn_ = false;
    // The backdrop blurs a whole frame's worth of the picture: on a still screen it is the same
    // from frame to frame, and made once.
    const auto backdrop = [&](bool fromCamera, const ImageView& picture, const Rect& piece, bool mirror) {
        const BackdropKey key{fromCamera,
                              fromCamera ? versions.camera : versions.screen,
                              picture.data,
                              picture.width,
                              picture.height,
                              W,
                              H,
                              piece,
                              mirror};
        if (key.version == 0 || backdropKey_ != key) {
            backdropKey_.reset();
            prepareBackdrop(picture, piece, mirror, W, H);
            if (key.version != 0) backdropKey_ = key;
        }
        backdropOn_ = true;
    };
    if (slots.backdrop && screenPiece)
        backdrop(false, *screen, *screenPiece, false);
    else if (slots.backdrop && cameraPiece)
        backdrop(true, *camera, *cameraPiece, scene.mirror);

    // The layer under the camera card is kept while nothing it is made of changes; a backdrop
    // blurred from the camera changes with every camera picture.
    const bool backdropFromCamera = slots.backdrop && !screenPiece && cameraPiece;
    std::optional<UnderKey> underKey;
    if (keepsUnder_ && cameraPiece && !backdropFromCamera && (!screenPiece || versions.screen != 0))
        underKey = UnderKey{slots,
                            scene.cam,
                            scene.source,
                            screenPiece ? screen->data : nullptr,
                            screenPiece ? screen->width : 0,
                            screenPiece ? screen->height : 0,
                            screenPiece ? versions.screen : 0,
                            W,
                            H};
    bool underKept = underKey && underKey_ == underKey;
    const bool repeated = underKey && lastUnder_ == underKey;
    lastUnder_ = underKey;
    if (keepsRepeated_ && !underKept && !repeated) underKey.reset();  // made in full this once

    const auto setUp = [&](Card& card, const std::optional<Rect>& slot, const std::optional<Rect>& piece,
                           const ImageView* picture, bool circle, bool mirror, std::uint64_t version) {
        card.on = false;
        card.shape.reset();
        if (!slot || !piece) return;
        const Rect R{scale * slot->x, scale * slot->y, scale * slot->width, scale * slot->height};
        if (R.isEmpty()) return;
        const double radius = circle ? R.width * 0.5 : scale * slots.radius;
        const bool lifted = circle || slots.backdrop;
        // Held by the card, so a cache emptied by the next card's lookup leaves this one intact.
        card.shape = shape(R, radius, scale, lifted);
        const Shape& s = *card.shape;
        if (intersect(s.box, canvas).isEmpty()) return;
        card.picture = picture;
        card.mirror = mirror;
        const IntRect from = fillSource(*piece, R, s.box, mirror, picture->width, picture->height);
        if (from.isEmpty()) return;
        const Card::ReducedKey key{picture->data, picture->width, picture->height, version,
                                   from,          s.box.width,    s.box.height};
        if (version == 0 || card.reducedKey != key) {
            card.reducedKey.reset();
            std::tie(card.reduced, card.source) =
                card.pyramid.reduce(*picture, from, s.box.width, s.box.height, workers_);
            if (version != 0) card.reducedKey = key;
        }
        const bool inside = intersect(s.box, canvas) == s.box;
        card.direct = s.coverage.empty() && inside;
        if (!card.direct) {
            const std::size_t bytes = static_cast<std::size_t>(s.box.width) * s.box.height * 4;
            if (card.scratch.size() < bytes) card.scratch.resize(bytes);
        }
        card.on = true;
    };
    if (!underKept) setUp(*cards_[0], slots.screen, screenPiece, screen, false, false, versions.screen);
    setUp(*cards_[1], slots.camera, cameraPiece, camera, slots.cameraCircle, scene.mirror, versions.camera);
    if (underKept && !cards_[1]->on) {
        // No camera card after all: the frame is made whole, the screen card with it.
        underKept = false;
        setUp(*cards_[0], slots.screen, screenPiece, screen, false, false, versions.screen);
    }

    changed_ = canvas;
    if (!underKey || !cards_[1]->on) {
        underKey_.reset();
        for (int i = 0; i < 2; ++i) holes_[i] = cards_[i]->on ? intersect(cards_[i]->shape->hole, canvas) : IntRect{};
        workers_.forBands(H, [&](int y0, int y1) { drawBand(y0, y1, into); });
        return;
    }
    const std::size_t rowBytes = std::size_t{4} * static_cast<std::size_t>(W);
    const Shape& cameraShape = *cards_[1]->shape;
    // The card and its shadow (whose box holds the card's).
    const IntRect cameraArea =
        intersect(cameraShape.shadowBox.isEmpty() ? cameraShape.box : cameraShape.shadowBox, canvas);
    if (!underKept) {
        // The whole layer, the base under the camera card too, then kept.
        holes_[0] = cards_[0]->on ? intersect(cards_[0]->shape->hole, canvas) : IntRect{};
        holes_[1] = {};
        if (under_.width() != W || under_.height() != H) under_ = Image::uninitialised(W, H, PixelFormat::bgra8);
        // Each band kept while its rows are still in the cache.
        workers_.forBands(H, [&](int y0, int y1) {
            drawBand(y0, y1, into, true, 0, 1);
            for (int y = y0; y < y1; ++y) std::memcpy(under_.row(y), into.row(y), rowBytes);
        });
        underKey_ = underKey;
        ++layers_;
    } else {
        const auto was = std::find_if(overLayer_.begin(), overLayer_.end(), [&](const OverLayer& o) {
            return held && o.frame == *held && o.layer == layers_ && o.data == into.data() && o.width == W &&
                   o.height == H;
        });
        if (was != overLayer_.end()) {
            // The buffer holds the layer but for what the earlier frame drew over it.
            for (const IntRect& r : {was->over, cameraArea})
                for (int y = r.y; y < r.y + r.height; ++y)
                    std::memcpy(into.row(y) + std::ptrdiff_t{4} * r.x, under_.row(y) + std::ptrdiff_t{4} * r.x,
                                std::size_t{4} * static_cast<std::size_t>(r.width));
        } else {
            workers_.forBands(H, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) std::memcpy(into.row(y), under_.row(y), rowBytes);
            });
        }
        changed_ = cameraArea;
    }
    if (overLayer_.size() >= 16) overLayer_.erase(overLayer_.begin());
    overLayer_.push_back({frames_, layers_, into.data(), W, H, cameraArea});
    workers_.forBands(cameraArea.height,
                      [&](int y0, int y1) { drawBand(cameraArea.y + y0, cameraArea.y + y1, into, false, 1, 2); });
}

void Compositor::drawBand(int y0, int y1, Image& into, bool withBase, int firstCard, int endCard) {
    const int W = frameWidth_;
    const std::ptrdiff_t stride = into.stride();
    // The base (dark colour or backdrop) only where no card covers it fully.
    int cuts[6] = {y0, y1};
    int cutCount = 2;
    for (const IntRect& hole : holes_) {
        if (hole.isEmpty()) continue;
        for (int y : {hole.y, hole.y + hole.height})
            if (y > y0 && y < y1) cuts[cutCount++] = y;
    }
    for (int i = 1; i < cutCount; ++i)  // a few values: insertion sort
        for (int j = i; j > 0 && cuts[j - 1] > cuts[j]; --j) std::swap(cuts[j - 1], cuts[j]);
    if (!withBase) cutCount = 0;
    for (int i = 0; i + 1 < cutCount; ++i) {
        const int ya = cuts[i], yb = cuts[i + 1];
        if (yb <= ya) continue;
        IntRect active[2];
        int activeCount = 0;
        for (const IntRect& hole : holes_)
            if (!hole.isEmpty() && ya >= hole.y && ya < hole.y + hole.height) active[activeCount++] = hole;
        if (activeCount == 2 && active[1].x < active[0].x) std::swap(active[0], active[1]);
        int x = 0;
        for (int h = 0; h <= activeCount; ++h) {
            const int gapEnd = h < activeCount ? active[h].x : W;
            if (gapEnd > x) {
                const IntRect gap{x, ya, gapEnd - x, yb - ya};
                if (backdropOn_) {
                    const Backdrop& b = *backdrop_;
                    // The scaler's level loss is made up in the same multiply.
                    const double gain = pixels::scaleArea(b.small.view(), {0, 0, b.width, b.height}, W, frameHeight_,
                                                          gap, into.data(), stride, false);
                    for (int y = ya; y < yb; ++y) {
                        auto* __restrict row = reinterpret_cast<std::uint32_t*>(into.row(y));
                        const auto f = static_cast<std::uint32_t>(
                            std::lround(256 * gain * b.rowFactor[static_cast<std::size_t>(y)]));
                        for (int px = gap.x; px < gap.x + gap.width; ++px) {
                            const std::uint32_t p = row[px];
                            const std::uint32_t rb = (((p & 0x00FF00FFu) * f + 0x00800080u) >> 8) & 0x00FF00FFu;
                            const std::uint32_t g = (((p & 0x0000FF00u) * f + 0x00008000u) >> 8) & 0x0000FF00u;
                            row[px] = rb | g | 0xFF000000u;
                        }
                    }
                } else {
                    std::uint32_t base;
                    std::memcpy(&base, baseColor, 4);
                    for (int y = ya; y < yb; ++y) {
                        auto* row = reinterpret_cast<std::uint32_t*>(into.row(y));
                        std::fill(row + gap.x, row + gap.x + gap.width, base);
                    }
                }
            }
            if (h < activeCount) x = std::max(x, active[h].x + active[h].width);
        }
    }

    for (int i = firstCard; i < endCard; ++i) {
        Card& card = *cards_[i];
        if (!card.on) continue;
        const Shape& s = *card.shape;
        // The shadow, where the card does not cover it.
        if (!s.shadowBox.isEmpty()) {
            const int sy0 = std::max({y0, s.shadowBox.y, 0}),
                      sy1 = std::min({y1, s.shadowBox.y + s.shadowBox.height, frameHeight_});
            const int sx0 = std::max(s.shadowBox.x, 0), sx1 = std::min(s.shadowBox.x + s.shadowBox.width, W);
            for (int y = sy0; y < sy1; ++y) {
                const std::uint8_t* alpha = s.shadow.row(y - s.shadowBox.y);
                const int shift = s.shadowBox.x;
                std::uint8_t* row = into.row(y);
                int skipA = sx1, skipB = sx1;
                if (y >= s.box.y && y < s.box.y + s.box.height) {
                    const auto [a, b] = s.opaqueRun[static_cast<std::size_t>(y - s.box.y)];
                    if (b > a) {
                        skipA = s.box.x + a;
                        skipB = s.box.x + b;
                    }
                }
                // Black at alpha a over an opaque pixel: the colour scaled by 1 - a. Two plain
                // runs either side of the covered stretch, so the loop vectorises.
                const auto darken = [alpha, shift](std::uint32_t* __restrict px, int from, int to) {
                    for (int x = from; x < to; ++x) {
                        const std::uint32_t a = alpha[x - shift];
                        const std::uint32_t f = 256 - (a + (a >> 7));
                        const std::uint32_t p = px[x];
                        const std::uint32_t rb = (((p & 0x00FF00FFu) * f + 0x00800080u) >> 8) & 0x00FF00FFu;
                        const std::uint32_t g = (((p & 0x0000FF00u) * f + 0x00008000u) >> 8) & 0x0000FF00u;
                        px[x] = rb | g | (p & 0xFF000000u);
                    }
                };
                auto* px = reinterpret_cast<std::uint32_t*>(row);
                darken(px, sx0, std::clamp(skipA, sx0, sx1));
                darken(px, std::clamp(skipB, sx0, sx1), sx1);
            }
        }
        // The picture, cut to the card and edged with its line.
        const int ly0 = std::max(y0, std::max(s.box.y, 0)) - s.box.y;
        const int ly1 = std::min(y1, std::min(s.box.y + s.box.height, frameHeight_)) - s.box.y;
        if (ly1 <= ly0) continue;
        if (card.direct) {
            std::uint8_t* origin = into.row(s.box.y) + std::ptrdiff_t{4} * s.box.x;
            pixels::scaleRows(card.reduced, card.source, s.box.width, s.box.height, ly0, ly1, origin, stride);
            if (card.mirror)
                for (int ly = ly0; ly < ly1; ++ly) reverseRow(origin + stride * ly, s.box.width);
            continue;
        }
        const std::ptrdiff_t scratchStride = std::ptrdiff_t{4} * s.box.width;
        std::uint8_t* scratch = card.scratch.data();
        const int bw = s.box.width, bh = s.box.height;
        // Scaled aside, then laid over the frame through the card's coverage and line; the
        // scaler's level loss is made up on the way (gain 1 + boost / 256).
        const double gain = pixels::scaleArea(card.reduced, card.source, bw, bh, {0, ly0, bw, ly1 - ly0}, scratch,
                                              scratchStride, false);
        const auto boost = static_cast<std::uint16_t>(std::lround((gain - 1) * 256));
        const int cx0 = std::max(0, -s.box.x), cx1 = std::min(bw, W - s.box.x);
        const bool masked = !s.coverage.empty();
        for (int ly = ly0; ly < ly1; ++ly) {
            std::uint8_t* src = scratch + scratchStride * ly;
            if (card.mirror) reverseRow(src, bw);
            std::uint8_t* frameRow = into.row(s.box.y + ly);
            const auto [a, b] = s.copyRun[static_cast<std::size_t>(ly)];
            const std::size_t m = static_cast<std::size_t>(ly) * bw;
            for (int x = cx0; x < cx1; ++x) {
                std::uint8_t* d = frameRow + std::ptrdiff_t{4} * (s.box.x + x);
                if (x >= a && x < b) {
                    const int e = std::min(b, cx1);
                    copyWithBoost(d, src + 4 * x, 4 * (e - x), boost);
                    x = e - 1;
                    continue;
                }
                const unsigned cov = masked ? s.coverage[m + x] : 255;
                const unsigned line = masked ? s.stroke[m + x] : 0;
                if (cov == 0 && line == 0) continue;
                const std::uint8_t* p = src + 4 * x;
                for (int c = 0; c < 4; ++c) {
                    const unsigned pc = std::min(255u, p[c] + ((p[c] * boost + 128u) >> 8));
                    const unsigned v = div255(pc * cov + d[c] * (255 - cov));
                    d[c] = static_cast<std::uint8_t>(line + div255(v * (255 - line)));
                }
            }
        }
    }
}

}  // namespace tavo::app
