#include "engine/render/look.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "engine/render/easing.h"

namespace tavo::Renderer {

namespace {

constexpr double kW = Look::kWidth, kH = Look::kHeight;
// The shadow under a lifted person is blurred at a quarter of the canvas size: its blur is wide
// enough that the smaller picture loses nothing visible, at a sixteenth of the cost.
constexpr int kShadowReduction = 4;
constexpr double kShadowSigma = 22;

double ramp(double t, double a, double b) { return b > a ? std::clamp((t - a) / (b - a), 0.0, 1.0) : 1.0; }
bool active(const Move& m, double t) { return m.start <= t && t < m.end; }

void ensure(Image& img, int w, int h, PixelFormat f) {
    if (img.width() != w || img.height() != h || img.format() != f) img = Image(w, h, f);
}

// The box of a gray mask's pixels that are not 0 (empty when there are none).
raster::Box extent(const Image& mask) {
    raster::Box b{mask.width(), mask.height(), 0, 0};
    for (int y = 0; y < mask.height(); ++y) {
        const std::uint8_t* row = mask.row(y);
        for (int x = 0; x < mask.width(); ++x)
            if (row[x])
                b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x + 1), b.y0 = std::min(b.y0, y),
                b.y1 = std::max(b.y1, y + 1);
    }
    return b.empty() ? raster::Box{} : b;
}

}  // namespace

Look::Workspace::Workspace() { layers.reserve(16); }

// Made once and kept: every use draws (or clears) the whole of each picture it reads.
void Look::Lift::make() {
    ensure(maskView, kWidth, kHeight, PixelFormat::gray8);
    ensure(shadow, kWidth, kHeight, PixelFormat::gray8);
    ensure(small, kWidth / kShadowReduction, kHeight / kShadowReduction, PixelFormat::gray8);
}

Look::Look(const Edit& edit, Timeline timeline, std::vector<std::optional<UnitPoint>> faces,
           std::map<int, Cutout> cutouts)
    : timeline_(std::move(timeline)), moves_(edit.moves), faces_(std::move(faces)), captions_(edit.captions) {
    // A mask that is not a canvas-sized gray picture cannot be placed; that shot is not lifted.
    for (auto& [shot, cut] : cutouts)
        if (cut.mask.width() == kWidth && cut.mask.height() == kHeight && cut.mask.format() == PixelFormat::gray8) {
            cutoutBoxes_.emplace(shot, extent(cut.mask));
            cutouts_.emplace(shot, std::move(cut));
        }
}

Look::Camera Look::camera(double t, std::optional<std::size_t> shot, bool settled) const {
    double zoom = 1;
    UnitPoint anchor{0.5, 0.5};
    double bias = 0.5;
    if (shot && *shot < faces_.size() && faces_[*shot]) {
        anchor = *faces_[*shot];
        bias = 0.38;
    }
    double dx = 0, dy = 0, most = 0;
    for (const Move& m : moves_) {
        if (!active(m, t)) continue;
        const double p = ramp(t, m.start, m.end);
        auto centre = [&] { return UnitPoint{m.focus->x + m.focus->w / 2, m.focus->y + m.focus->h / 2}; };
        switch (m.kind) {
        case Move::Kind::punch:
        case Move::Kind::push: {
            const double e = m.kind == Move::Kind::punch ? tavo::Ease::outCubic(p) : tavo::Ease::inOutCubic(p);
            zoom *= m.from + (m.to - m.from) * e;
            if (m.focus) anchor = centre(), bias = 0.5;
            break;
        }
        case Move::Kind::zoomTo: {
            const double r = std::min(0.5, (m.end - m.start) / 2);
            const double e = tavo::Ease::inOutCubic(ramp(t, m.start, m.start + r));
            double target = std::max(m.to, 1.0);
            if (m.focus && m.to <= 1) target = std::clamp(0.9 / std::max(m.focus->w, m.focus->h), 1.0, 3.0);
            const double z0 = std::max(m.from, 1.0);
            zoom *= z0 + (target - z0) * e;
            if (m.focus) {
                const UnitPoint c = centre();
                anchor = {anchor.x + (c.x - anchor.x) * e, anchor.y + (c.y - anchor.y) * e};
                bias = bias + (0.5 - bias) * e;
            }
            break;
        }
        case Move::Kind::shake: {
            if (settled) break;
            const double a = std::max(m.from, 0.0) * 14 * (1 - p) * (1 - p);
            most = std::max(most, a);
            dx += a * std::sin(22 * std::numbers::pi * (t - m.start));
            dy += 0.8 * a * std::sin(30 * std::numbers::pi * (t - m.start) + 1.3);
            break;
        }
        case Move::Kind::hold:
        case Move::Kind::flash:
        case Move::Kind::dim:
            break;
        }
    }
    const double s = std::max(zoom, 1.0) * (1 + 2 * most / kW);
    const double w = kW / s, h = kH / s, margin = most / s;
    const double x = std::min(std::max(kW * anchor.x - 0.5 * w, margin), kW - w - margin) - dx / s;
    const double y = std::min(std::max(kH * anchor.y - bias * h, margin), kH - h - margin) - dy / s;
    return {s, x, y, kW, kH};
}

double Look::level(Move::Kind kind, double t) const {
    double best = 0;
    for (const Move& m : moves_) {
        if (m.kind != kind || !active(m, t)) continue;
        const double v = std::clamp(std::max(m.from, m.to), 0.0, 1.0);
        double value = 0;
        if (kind == Move::Kind::flash) {
            const double left = 1 - ramp(t, m.start, m.end);
            value = 0.9 * v * left * left;
        } else {
            value =
                v * std::min(tavo::Ease::outCubic(ramp(t, m.start, m.start + 0.1)), 1 - ramp(t, m.end - 0.08, m.end));
        }
        best = std::max(best, value);
    }
    return best;
}

raster::Placement Look::fill(int width, int height) {
    if (width == kWidth && height == kHeight) return {};
    const double k = std::max(kW / width, kH / height);
    return {k, (kW - k * width) / 2, (kH - k * height) / 2};
}

void Look::frame(double t, const ImageView& source, bool settled, Workspace& ws, Image& out) const {
    validate(source, "frame");
    ensure(out, kWidth, kHeight, PixelFormat::bgra8);
    const std::optional<std::size_t> shot = timeline_.shot(t);
    const Camera c = camera(t, shot, settled);
    // The camera maps the visible window onto the whole canvas.
    const raster::Placement view{c.scale, -c.scale * c.x, -c.scale * c.y};
    raster::resample(source, out, fill(source.width, source.height).then(view), raster::Edge::clamp);

    bool titleBehind = false;
    if (!settled) {
        const double dim = level(Move::Kind::dim, t);
        if (dim > 0) {
            const Cutout* cut = nullptr;
            if (shot) {
                auto it = cutouts_.find(static_cast<int>(*shot));
                if (it != cutouts_.end()) cut = &it->second;
            }
            raster::saturateExpose(out, 1 - 0.85 * dim, -2.4 * dim);
            raster::gaussianBlurWide(out, 5 * dim, raster::Edge::clamp);
            if (cut) lift(t, source, c, *shot, *cut, dim, out, titleBehind);
        }
        const double flash = level(Move::Kind::flash, t);
        if (flash > 0) raster::exposeAndWhiten(out, 1.4 * flash, 0.55 * flash);
    }
    captions_.layers(t, settled, !titleBehind, ws.layers);
    for (const Layer& layer : ws.layers) raster::overPlaced(out, layer.image->view(), layer.placement, layer.opacity);
}

// The person of a dimmed shot in full colour and sharpness, popped towards the viewer over a soft
// shadow, with the shot's title set behind the head.
void Look::lift(double t, const ImageView& source, const Camera& c, std::size_t shot, const Cutout& cut, double dim,
                Image& out, bool& titleBehind) const {
    const raster::Placement view{c.scale, -c.scale * c.x, -c.scale * c.y};
    const double s0 = timeline_.shots[shot].reel.start;
    const double pop = 1 + 0.04 * tavo::Ease::outCubic(ramp(t, s0, s0 + 0.22));
    UnitPoint face{0.5, 0.4};
    if (shot < faces_.size() && faces_[shot]) face = *faces_[shot];
    const double sx = c.scale * (kW * face.x - c.x), sy = c.scale * (kH * face.y - c.y);
    const raster::Placement popAbout{pop, sx * (1 - pop), sy * (1 - pop)};
    const double hy = c.scale * (kH * cut.headTop - c.y);
    if (auto title = captions_.title(t, sy - pop * (sy - hy))) {
        raster::overPlaced(out, title->image->view(), title->placement, title->opacity);
        titleBehind = true;
    }
    // Everything of the lift happens where the mask is: its box in view, the person's box after
    // the pop, and the shadow's, spread by its blur and moved down.
    const raster::Box inView = cutoutBoxes_.at(static_cast<int>(shot)).placed(view);
    const raster::Box personBox = inView.placed(popAbout);
    const raster::Placement shadowPlace = raster::Placement{kShadowReduction, 0, 0}.then(popAbout).then({1, 0, 12});
    const raster::Box shadowBox = inView.grown(static_cast<int>(std::ceil(3.5 * kShadowSigma)) + 2 * kShadowReduction)
                                      .placed(popAbout)
                                      .placed({1, 0, 12});
    const raster::Box maskBox = inView.grown(2);  // the mask is 0 outside it
    const raster::Box keep = inView.grown(4);     // the person's picture is read only inside it

    std::lock_guard guard(liftLock_);
    Lift& l = lift_;
    l.make();
    raster::resample(cut.mask.view(), l.maskView, view, raster::Edge::clamp, &maskBox);
    // Shadow: the mask blurred, moved with the pop and 12 pixels down, half the dim strong.
    raster::shrink(l.maskView.view(), l.small);
    const double k = kShadowReduction;
    const double smallSigma = std::sqrt(kShadowSigma * kShadowSigma - (k * k - 1) / 12 - k * k / 6) / k;
    raster::gaussianBlur(l.small, smallSigma, raster::Edge::transparent);
    raster::resample(l.small.view(), l.shadow, shadowPlace, raster::Edge::transparent, &shadowBox);
    raster::darken(out, l.shadow.view(), 0.5 * dim, &shadowBox);
    // Person: the undimmed picture where the mask is, grown with the pop. It is sampled from the
    // take frame again, as the frame was before the dim, into a picture the size of the part of
    // the canvas where it is kept (the person is a part of the frame: no canvas-sized picture).
    const raster::Box kept{std::max(keep.x0, 0), std::max(keep.y0, 0), std::min(keep.x1, kWidth),
                           std::min(keep.y1, kHeight)};
    if (kept.empty()) return;
    const int w = kept.x1 - kept.x0, h = kept.y1 - kept.y0;
    if (l.base.width() != w || l.base.height() != h) l.base = Image::uninitialised(w, h, PixelFormat::bgra8);
    const raster::Placement toKept{1, -double(kept.x0), -double(kept.y0)};
    raster::resample(source, l.base, fill(source.width, source.height).then(view).then(toKept), raster::Edge::clamp);
    const ImageView mask = l.maskView.view();
    raster::keepWhereMask(l.base, {w, h, mask.stride, PixelFormat::gray8, mask.row(kept.y0) + kept.x0});
    raster::overResampled(out, l.base.view(), raster::Placement{1, double(kept.x0), double(kept.y0)}.then(popAbout),
                          raster::Edge::transparent, personBox);
}

Image Look::frame(double t, const ImageView& source, bool settled) const {
    Workspace ws;
    Image out(kWidth, kHeight, PixelFormat::bgra8);
    frame(t, source, settled, ws, out);
    return out;
}

}  // namespace tavo::Renderer
