#include "engine/promo/studio/studio_look.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/promo/sprite_layers.h"
#include "platform/image/pixel_rows.h"
#include "platform/image/placed_scale.h"
#include "platform/image/raster.h"
#include "platform/text/format.h"
#include "platform/text/unicode_text.h"

namespace tavo::Promo {

using namespace Drawing;
using namespace Drawing::Chrome;
using Ease::progress;

namespace {

constexpr int kCardW = 940, kCardH = 1671;
constexpr double kRadius = 34;
constexpr int kCornerRows = 34;
constexpr int kShadowMargin = 120;
constexpr std::uint8_t kBase[4] = {11, 10, 10, 255};  // the card's dark base (0.04, 0.04, 0.044), BGRA

Image makeBackground() {
    return canvas(1080, 1920, [](Painter& p, double w, double h) {
        p.fillRect({0, 0, w, h}, StudioColors::ink);
        const Point c{540, 0.18 * 1920};
        p.radial({0, 0, w, h}, {{0, StudioColors::champagne.withAlpha(0.1)}, {1, StudioColors::champagne.withAlpha(0)}},
                 c, 0, c, 1152);
    });
}

Image makeFrameEdge() {
    return canvas(kCardW, kCardH, [](Painter& p, double w, double h) {
        p.strokeRoundRect({0.75, 0.75, w - 1.5, h - 1.5}, kRadius, Color{1, 1, 1, 0.12}, 1.5);
        p.linear({0, 0, w, h}, {{0, StudioColors::ink.withAlpha(0.55)}, {1, StudioColors::ink.withAlpha(0)}}, {0, 0},
                 {0, 360});
        p.linear({0, 0, w, h}, {{0, StudioColors::ink.withAlpha(0)}, {1, StudioColors::ink.withAlpha(0.6)}},
                 {0, h - 520}, {0, h});
    });
}

Image makeShadow() {
    const double m = kShadowMargin;
    // The shadow is soft enough to be blurred at a quarter of the size and scaled up unchanged to
    // the eye; the card's shape over it is drawn at full size.
    const double q = 0.25;
    const Image quarter = canvas((kCardW + 2 * m) * q, (kCardH + 2 * m) * q, [&](Painter& p, double, double) {
        p.fillRoundRectShadowed({m * q, m * q, kCardW * q, kCardH * q}, kRadius * q, Color{0, 0, 0, 0},
                                Shadow{Color{0, 0, 0, 0.9}, 80 * q, 0, -30 * q});
    });
    Image shadow(kCardW + 2 * kShadowMargin, kCardH + 2 * kShadowMargin, PixelFormat::bgra8);
    raster::stretch(quarter.view(), shadow);
    const Image shape = canvas(kCardW + 2 * m, kCardH + 2 * m, [&](Painter& p, double, double) {
        p.fillRoundRect({m, m, kCardW, kCardH}, kRadius, Color{0, 0, 0, 1});
    });
    raster::overPlaced(shadow, shape.view(), {}, 1);
    return shadow;
}

}  // namespace

Studio::Prepared::Prepared(const PromoCopy& copy, const Brand& brand)
    : background(makeBackground),
      shadow(makeShadow),
      stage([this] {
          Image backdrop = Image::copyOf(background.get()->view());
          raster::overPlaced(backdrop, shadow.get()->view(), {1, kFull.x - kShadowMargin, kFull.y - kShadowMargin},
                             0.8);
          return backdrop;
      }),
      end(brand) {
    headline = makeStudioHeadline(copy.headline, brand.eyebrow ? *brand.eyebrow : brand.name);
    frameEdge = makeFrameEdge();
    strip = label(text::upper(brand.name), TextStyle{uiFont(22, 600), StudioColors::champagne, 3.96}, 4);

    edgeRows.resize(kCardH);
    for (int y = 0; y < kCardH; ++y) {
        const std::uint8_t* r = frameEdge.row(y);
        const std::uint8_t* mid = r + 4 * (kCardW / 2);
        EdgeRow& e = edgeRows[static_cast<std::size_t>(y)];
        e.from = e.to = kCardW / 2;
        while (e.from > 0 && std::memcmp(r + 4 * (e.from - 1), mid, 4) == 0) --e.from;
        while (e.to < kCardW && std::memcmp(r + 4 * e.to, mid, 4) == 0) ++e.to;
        e.alpha = mid[3];
    }
    const Image corners = canvas(kCardW, kCardH, [](Painter& p, double w, double h) {
        p.fillRoundRect({0, 0, w, h}, kRadius, Color{1, 1, 1, 1});
    });
    cornerMask.resize(static_cast<std::size_t>(2 * kCornerRows * kCardW));
    for (int i = 0; i < 2 * kCornerRows; ++i) {
        const int y = i < kCornerRows ? i : kCardH - 2 * kCornerRows + i;
        for (int x = 0; x < kCardW; ++x)
            cornerMask[static_cast<std::size_t>(i * kCardW + x)] = corners.row(y)[4 * x + 3];
    }
}

Studio::Studio(Script script, PromoCopy copy, Brand brand)
    : script_(std::move(script)),
      copy_(std::move(copy)),
      brand_(std::move(brand)),
      prepared_(std::make_shared<const Prepared>(copy_, brand_)) {}

Studio::Studio(const Studio& other, Sibling)
    : script_(other.script_), copy_(other.copy_), brand_(other.brand_), prepared_(other.prepared_) {}

std::size_t Studio::stretchBytes() const {
    const Prepared& p = *prepared_;
    return p.background.keptBytes() + p.shadow.keptBytes() + p.stage.keptBytes() +
           static_cast<std::size_t>(card_.stride()) * static_cast<std::size_t>(card_.height());
}

double Studio::opened(double t) const {
    const double s = script_.times.talkStart;
    return Ease::inOutCubic(progress(t, s - 0.45, s + 0.2));
}

double Studio::closed(double t) const {
    const double e = script_.times.talkEnd;
    return Ease::inOutCubic(progress(t, e + 0.05, e + 1.15));
}

std::optional<Studio::Placed> Studio::card(double t) const {
    if (!(t < script_.times.talkEnd + 1.15)) return std::nullopt;
    const double open = opened(t), close = closed(t);
    Rect r;
    if (close > 0) {
        const double k = 1 - 0.12 * close;
        r = {kFull.midX() - k * kFull.w / 2, kFull.midY() - k * kFull.h / 2, k * kFull.w, k * kFull.h};
    } else {
        r = {kSmall.x + open * (kFull.x - kSmall.x), kSmall.y + open * (kFull.y - kSmall.y),
             kSmall.w + open * (kFull.w - kSmall.w), kSmall.h + open * (kFull.h - kSmall.h)};
    }
    return Placed{r, progress(t, 0.25, 0.7) * (1 - close)};
}

std::optional<Studio::Placed> Studio::headlineAt(double t) const {
    const double open = opened(t);
    if (!(open < 1) || copy_.headline.empty() || headline_.empty()) return std::nullopt;
    const double w = headline_.width(), h = headline_.height();
    const double y = kSmall.y - 60 - h + 26 * std::pow(1 - progress(t, 0.15, 0.7), 3) - 60 * open;
    return Placed{{(1080 - w) / 2, y, w, h}, progress(t, 0.15, 0.6) * (1 - open)};
}

double Studio::chromeOpacity(double t) const { return std::max(0.0, std::min(opened(t), 1 - closed(t))); }

std::string Studio::clockText(double t) const {
    const double talked = std::max(t - script_.times.talkStart, 0.0);
    const long e = std::isfinite(talked) ? static_cast<long>(std::min(talked, 1e9)) : 0;
    const long total = std::isfinite(script_.talk) ? std::lround(std::clamp(script_.talk, 0.0, 1e9)) : 0;
    return text::format("%02ld:%02ld / %02ld:%02ld", e / 60, e % 60, total / 60, total % 60);
}

double Studio::captionCentre(std::size_t line) const {
    if (line < script_.faceTops.size() && script_.faceTops[line] && *script_.faceTops[line] > 0.42)
        return kFull.y + *script_.faceTops[line] * kFull.h - 64;
    return 1440;
}

std::optional<Studio::Placed> Studio::noteAt(std::size_t index, double t) const {
    const Script::Note& n = script_.notes.at(index);
    if (!(n.start <= t && t < n.end)) return std::nullopt;
    const double opacity = std::min(progress(t, n.start, n.start + 0.35), 1 - progress(t, n.end - 0.4, n.end));
    const double y = 194 + 18 * std::pow(1 - progress(t, n.start, n.start + 0.45), 3);
    return Placed{{106, y, 640, 0}, opacity};
}

void Studio::composeCard(double talkTime, const ImageView* video, Image& target, int ox, int oy, const Image* under,
                         int from, int to) const {
    from = std::max(from, 0), to = std::min(to, kCardH);
    if (from >= to) return;
    const auto row = [&](int y) { return target.row(oy + y) + 4 * ox; };
    if (video && video->width > 0 && video->height > 0) {
        // The zoom grows about the card's horizontal centre and the point 42 % down from its top.
        const double z = script_.zoom(talkTime);
        const double k = z * kCardW / video->width;
        const double bottom = kCardH + 0.58 * (kCardH * z - kCardH);
        const raster::Placement place{k, -(kCardW * z - kCardW) / 2, bottom - video->height * k};
        raster::placeScaled(*video, target, ox, oy + from, kCardW, to - from, {place.scale, place.dx, place.dy - from});
        // Over the dark base wherever the clip does not cover the card (a clip of another shape,
        // or its edge pixels). Pixels a whole pixel inside the placed clip are opaque already.
        const int inX0 = static_cast<int>(std::clamp(std::ceil(place.dx) + 1, 0.0, double(kCardW)));
        const int inX1 = static_cast<int>(std::clamp(std::floor(place.dx + video->width * k) - 1, 0.0, double(kCardW)));
        const int inY0 = static_cast<int>(std::clamp(std::ceil(place.dy) + 1, 0.0, double(kCardH)));
        const int inY1 =
            static_cast<int>(std::clamp(std::floor(place.dy + video->height * k) - 1, 0.0, double(kCardH)));
        for (int y = from; y < to; ++y) {
            std::uint8_t* r = row(y);
            const bool inside = y >= inY0 && y < inY1 && inX0 < inX1;
            for (int x = 0; x < kCardW; ++x, r += 4) {
                if (inside && x == inX0) x = inX1, r += 4 * (inX1 - inX0);
                if (x >= kCardW) break;
                if (r[3] == 255) continue;
                const std::uint32_t inv = 255 - r[3];
                for (int c = 0; c < 4; ++c) r[c] = static_cast<std::uint8_t>(r[c] + (kBase[c] * inv + 127) / 255);
            }
        }
    } else {
        for (int y = from; y < to; ++y) {
            std::uint8_t* r = row(y);
            for (int x = 0; x < kCardW; ++x) std::memcpy(r + 4 * x, kBase, 4);
        }
    }
    for (int y = from; y < to; ++y) {
        std::uint8_t* d = row(y);
        const std::uint8_t* s = frameEdge_.row(y);
        const EdgeRow& e = edgeRows_[static_cast<std::size_t>(y)];
        raster::overRow(d, s, e.from, 256);
        raster::overRow(d + 4 * e.to, s + 4 * e.to, kCardW - e.to, 256);
        // One blend for the run: every byte is its source plus the backdrop times 1 − alpha.
        raster::overUniformAlpha(d + 4 * e.from, s + 4 * e.from, e.to - e.from, e.alpha);
    }
    // The rounded corners: the card kept by the mask's coverage, over what lies under it (nothing
    // in the card's own picture, the backdrop when composed in place).
    for (int i = 0; i < 2 * kCornerRows; ++i) {
        const int y = i < kCornerRows ? i : kCardH - 2 * kCornerRows + i;
        if (y < from || y >= to) continue;
        std::uint8_t* d = row(y);
        const std::uint8_t* b = under ? under->row(oy + y) + 4 * ox : nullptr;
        const std::uint8_t* m = cornerMask_.data() + static_cast<std::size_t>(i * kCardW);
        for (int x = 0; x < kCardW; ++x) {
            const unsigned a = m[x];
            if (a == 255) continue;
            for (int c = 0; c < 4; ++c) {
                const unsigned kept = (d[4 * x + c] * a + 127) / 255;
                const unsigned rest = b ? (b[4 * x + c] * (255 - a) + 127) / 255 : 0;
                d[4 * x + c] = static_cast<std::uint8_t>(std::min(255u, kept + rest));
            }
        }
    }
}

void Studio::frame(double t, const ImageView* video, Image& out) {
    if (out.width() != kWidth || out.height() != kHeight || out.format() != PixelFormat::bgra8)
        out = Image(kWidth, kHeight, PixelFormat::bgra8);
    const double S = script_.times.talkStart, E = script_.times.talkEnd;
    const double talked = std::max(t - S, 0.0);
    const std::optional<Placed> cardPlace = card(t);
    const bool stands = cardPlace && cardPlace->opacity >= 1 && opened(t) >= 1 && closed(t) <= 0;
    const bool scaledCard = !stands && cardPlace && cardPlace->opacity > 0;

    // Every picture the frame lays is found (or drawn into its cache) first: the bands below only
    // read them, on two threads.
    struct Sprite {
        const Image* pic;
        raster::Placement at;
        double opacity;
    };
    std::vector<Sprite> sprites;
    sprites.reserve(8);
    if (const auto h = headlineAt(t)) sprites.push_back({&headline_, {1, h->rect.x, h->rect.y}, h->opacity});
    if (const double v = chromeOpacity(t); v > 0) {
        sprites.push_back({&strip_, {1, kFull.x + 6, 84}, v});
        // The clock's labels of seconds gone by are not asked for again.
        const std::string shownTime = clockText(t);
        std::erase_if(timeCache_, [&](const auto& entry) { return entry.first != shownTime; });
        const Image& clock = timeLabel(shownTime);
        sprites.push_back({&clock, {1, kFull.maxX() - 6 - clock.width(), 84}, v});
    }
    if (const auto c = script_.caption(t); S <= t && t < E && c && c->index < script_.lines.size()) {
        // A look draws its frames in order with one caption each, its words lit in turn: the
        // pictures of other lines and of words lit before (each a full row of the canvas) are not
        // asked for again.
        const std::pair<std::size_t, std::size_t> shown{c->index, c->active};
        std::erase_if(captionCache_, [&](const auto& entry) { return entry.first != shown; });
        const Image& pic = captionImage(c->index, c->active);
        // While it pops the caption grows from its top-left corner.
        sprites.push_back({&pic,
                           {0.94 + 0.06 * c->pop, 0, captionCentre(c->index) - pic.height() / 2.0},
                           std::clamp(1.4 * c->pop, 0.0, 1.0)});
    }
    // Nor are the cards of notes gone by.
    std::erase_if(noteCache_, [&](const auto& entry) { return !noteAt(entry.first, t); });
    for (std::size_t i = 0; i < script_.notes.size(); ++i)
        if (const auto placed = noteAt(i, t))
            sprites.push_back({&noteCard(i), {1, placed->rect.x, placed->rect.y}, placed->opacity});
    // The floor of the end card, once fully in, covers whatever lies under it.
    const bool floored = t >= E + 0.8 && end_.placed(StudioEndCard::Layer::floor, t - (E + 0.8)).opacity >= 1;
    // Only the pictures of this frame's stretch are kept, and those of the stretch before are let
    // go before the new ones are drawn. The frames come in order; a thread still on a frame of the
    // stretch before draws again what it needs.
    const Prepared& p = *prepared_;
    if (!scaledCard && !card_.empty()) {
        card_ = Image();
        Image::releaseKept();
    }
    if (!stands && t > E) p.stage.letGo();
    if (!cardPlace && t > E) p.shadow.letGo();
    if (floored) p.background.letGo();
    std::shared_ptr<const Image> stage, background, shadow;
    if (stands) {
        stage = p.stage.get();
        p.background.letGo();
        p.shadow.letGo();
    } else if (!floored) {
        background = p.background.get();
    }
    if (scaledCard) shadow = p.shadow.get();
    // A card that moves or fades is composed at full size first and laid scaled.
    if (scaledCard) {
        if (card_.empty()) card_ = Image(kCardW, kCardH, PixelFormat::bgra8);
        drawInBands(kCardH, [&](int y0, int y1) { composeCard(talked, video, card_, 0, 0, nullptr, y0, y1); });
    }

    const int cx0 = static_cast<int>(kFull.x), cx1 = static_cast<int>(kFull.maxX());
    const int cy0 = static_cast<int>(kFull.y), cy1 = static_cast<int>(kFull.maxY());
    drawInBands(kHeight, [&](int y0, int y1) {
        const raster::Box only{0, y0, kWidth, y1};
        if (stands) {
            // Only the backdrop around the card: the card covers the rest, composed straight
            // into the frame.
            const auto bytes = [](int px) { return static_cast<std::size_t>(4 * px); };
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* s = stage->row(y);
                std::uint8_t* d = out.row(y);
                if (y < cy0 || y >= cy1) {
                    std::memcpy(d, s, bytes(kWidth));
                } else {
                    std::memcpy(d, s, bytes(cx0));
                    std::memcpy(d + 4 * cx1, s + 4 * cx1, bytes(kWidth - cx1));
                }
            }
            composeCard(talked, video, out, cx0, cy0, stage.get(), y0 - cy0, y1 - cy0);
        } else if (!floored) {
            copyRows(out, *background, &only);
            if (scaledCard) {
                const Rect& r = cardPlace->rect;
                const double s = r.w / kCardW;
                raster::overPlaced(out, shadow->view(), {s, r.x - kShadowMargin * s, r.y - kShadowMargin * s},
                                   0.8 * cardPlace->opacity, &only);
                raster::overPlaced(out, card_.view(), {s, r.x, r.y}, cardPlace->opacity, &only);
            }
        }
        for (const Sprite& s : sprites) overSprite(out, *s.pic, s.at, s.opacity, &only);
        if (t >= E + 0.8) end_.draw(t - (E + 0.8), out, &only);
        grain_.applyRows(out, t, y0, y1);
    });
}

}  // namespace tavo::Promo
