/*
 * Renders any moment of the film as one 1080 × 1920 frame, by laying prepared pictures whose place
 * and opacity are functions of time. The constructor draws the parts that never change into a
 * Prepared, which sibling films share; window_ and the caches belong to one film. frame first
 * works out the phase from the talk's start and end, then fills the caches, then composes a moving
 * window in window_, and last lays everything in bands. That order matters, because the bands run
 * on two threads and may only read what the earlier steps made. Since frame writes window_ and the
 * caches, one Film must not draw two frames at once.
 */
#include "engine/promo/film/film_look.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/model/symbol_names.h"
#include "engine/promo/copy/headline_cards.h"
#include "engine/promo/sprite_layers.h"
#include "platform/drawing/chrome_kit.h"
#include "platform/image/placed_scale.h"
#include "platform/image/raster.h"
#include "platform/text/format.h"

namespace tavo::Promo {

using namespace Drawing;
using namespace Drawing::Chrome;
using Drawing::Chrome::Rect;

namespace {

using Ease::progress;
constexpr double kWinW = 940, kWinH = 1781;
constexpr int kTitleH = 52, kBottomH = 58;
constexpr int kContentH = 1781 - kTitleH - kBottomH;  // 1671
const Rect kF = FilmChrome::kWindow;
const Rect kDock = FilmChrome::kDockBrand;

// Every pixel's channels multiplied by the mask picture's alpha.
void cutTo(Image& img, const Image& mask) {
    // The mask must be at least as large as the picture. Colours are scaled together with alpha to
    // keep the pixels premultiplied.
    for (int y = 0; y < img.height(); ++y) {
        std::uint8_t* d = img.row(y);
        const std::uint8_t* m = mask.row(y);
        for (int x = 0; x < img.width(); ++x) {
            const unsigned a = m[4 * x + 3];
            if (a == 255) continue;
            for (int c = 0; c < 4; ++c) d[4 * x + c] = static_cast<std::uint8_t>((d[4 * x + c] * a + 127) / 255);
        }
    }
}

// Premultiplied source-over of one pixel with its channels scaled by `k` (0…256).
inline void blend(std::uint8_t* d, const std::uint32_t s[4]) {
    // The channels in `s` must already be premultiplied and at most 255. For example, 128 in every
    // channel over 255 gives 128 + 127 = 255.
    const std::uint32_t inv = 255 - s[3];
    for (int c = 0; c < 4; ++c)
        d[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, s[c] + (d[c] * inv + 127) / 255));
}

}  // namespace

Film::Prepared::Prepared(const PromoCopy& copy, const Brand& brand, const FilmChrome::ClockReading& clock)
    : card(brand) {
    wallpaper = Chrome::wallpaper(1080, 1920);
    menubar = FilmChrome::makeMenubar(brand, clock);
    dock = FilmChrome::makeDock(brand);
    titlebar = FilmChrome::makeTitlebar(copy.windowTitle);
    bottomBar = FilmChrome::makeBottomBar();
    windowShadow = FilmChrome::makeWindowShadow();
    headline = makeFilmHeadline(copy.headline);

    // The common backdrop of the talk, baked so that most of its frames need a plain copy instead
    // of a full-size blend. The shadow picture has a 100 px margin, hence the shift.
    stage = Image::copyOf(wallpaper.view());
    raster::overPlaced(stage, windowShadow.view(), {1, kF.x - 100, kF.y - 100}, 1);

    windowBase = Image(static_cast<int>(kWinW), static_cast<int>(kWinH), PixelFormat::bgra8);
    for (int y = 0; y < windowBase.height(); ++y) {
        std::uint8_t* r = windowBase.row(y);
        // Only alpha is written; the black comes from the zeroed colours of a new Image.
        for (int x = 0; x < windowBase.width(); ++x) r[4 * x + 3] = 255;  // opaque black
    }
    raster::overPlaced(windowBase, titlebar.view(), {}, 1);
    raster::overPlaced(windowBase, bottomBar.view(), {1, 0, kWinH - kBottomH}, 1);
    const Image corners = canvas(kWinW, kWinH, [](Painter& p, double w, double h) {
        p.fillRoundRect({0, 0, w, h}, 12, Color{1, 1, 1, 1});
    });
    // Comes after both bars are laid, so that their square corners are rounded off along with the
    // black.
    cutTo(windowBase, corners);
}

// Prepared is built from the members, as the parameters have been moved from by then. window_
// copies windowBase_, so what that reads must be declared ahead of window_.
Film::Film(Script script, PromoCopy copy, Brand brand, FilmChrome::ClockReading clock)
    : script_(std::move(script)),
      copy_(std::move(copy)),
      brand_(std::move(brand)),
      prepared_(std::make_shared<const Prepared>(copy_, brand_, clock)),
      window_(Image::copyOf(windowBase_.view())) {}

// Shares the prepared pictures, which are const, but gets its own window_ and starts with empty
// caches, so two siblings never write to the same picture.
Film::Film(const Film& other, Sibling)
    : script_(other.script_),
      copy_(other.copy_),
      brand_(other.brand_),
      prepared_(other.prepared_),
      window_(Image::copyOf(windowBase_.view())) {}

// 1 is fully below the canvas, 0 fully risen. The dock comes up in 0.45 s before the talk ends,
// slowing as it arrives: halfway through, 0.5³ = 0.125 is left. It stays for the window to bend
// into and drops from 1.2 s after the end.
double Film::dockHidden(double t) const {
    const double e = script_.times.talkEnd;
    if (t < e - 0.6) return 1;
    if (t < e - 0.15) return std::pow(1 - progress(t, e - 0.6, e - 0.15), 3);
    if (t < e + 1.2) return 0;
    return Ease::inCubic(progress(t, e + 1.2, e + 1.6));
}

// 0 while the title card stands, 1 from 0.2 s into the talk; the change takes 0.65 s and is half
// done 0.125 s before the talk starts.
double Film::opened(double t) const {
    const double s = script_.times.talkStart;
    return Ease::inOutCubic(progress(t, s - 0.45, s + 0.2));
}

Film::Placed Film::window(double t) const {
    const double open = opened(t);
    // Each edge is interpolated between the small and the full window. frame takes its scale from
    // the width alone, so both rectangles need the same proportions.
    const Rect r{kSmall.x + open * (kF.x - kSmall.x), kSmall.y + open * (kF.y - kSmall.y),
                 kSmall.w + open * (kF.w - kSmall.w), kSmall.h + open * (kF.h - kSmall.h)};
    return {r, progress(t, 0.25, 0.7)};
}

std::optional<Film::Placed> Film::noteAt(std::size_t index, double t) const {
    const Script::Note& n = script_.notes.at(index);
    // The end is exclusive, so a note that starts exactly when another ends never shares a frame
    // with it.
    if (!(n.start <= t && t < n.end)) return std::nullopt;
    // The smaller of fade-in and fade-out wins, which leaves a note shorter than 0.7 s below full
    // opacity: one of 0.5 s peaks at about 0.71.
    const double opacity = std::min(progress(t, n.start, n.start + 0.3), 1 - progress(t, n.end - 0.4, n.end));
    // Slides in from 40 px to the right, slowing to rest at 466 after 0.35 s.
    const double x = 466 + 40 * std::pow(1 - progress(t, n.start, n.start + 0.35), 3);
    return Placed{{x, 168, 580, 132}, opacity};
}

// Cuts the window into 260 horizontal strips and says where each lies at warp progress p. Two
// movements overlap: first the sides bend towards the dock icon, then the rows slide down into it.
std::vector<Film::Strip> Film::warpStrips(double p) const {
    const double bend = Ease::inOutCubic(progress(p, 0, 0.55));
    // Ends at 1.25 rather than 1 because the top row lags by 0.25: at slide 0.5 the bottom has
    // gone half its way and the top a quarter, and at 1.25 both have arrived.
    const double slide = 1.25 * std::pow(progress(p, 0.2, 1), 3);
    auto rowAt = [&](double f) {
        const double k = std::clamp(slide - 0.25 * (1 - f), 0.0, 1.0);
        const double from = kF.y + kF.h * f;
        return from + ((kDock.y + kDock.h * f) - from) * k;
    };
    // The height at which the sides start to narrow. It moves from 2320, below every strip, so the
    // window is still straight, up to -118. There each strip that starts at or below y = 782 has
    // the icon's full width.
    const double front = 2320 + bend * (82 - 200 - 2320);
    std::vector<Strip> strips;
    strips.reserve(260);
    for (int i = 0; i < 260; ++i) {
        const double y0 = rowAt(i / 260.0), h = rowAt((i + 1) / 260.0) - y0;
        if (h < 0.05) continue;
        const double n = Ease::smoothstep(std::clamp((y0 - front) / 900, 0.0, 1.0));
        strips.push_back({y0, h, kF.x + (kDock.x - kF.x) * n, kF.maxX() + (kDock.maxX() - kF.maxX()) * n, i});
    }
    return strips;
}

double Film::warpOpacity(double p) const { return 1 - progress(p, 0.9, 1); }

double Film::captionCentre(std::size_t line) const {
    // A face that starts low in the picture leaves room above it, so the caption is centred 70 px
    // over its top: at 0.5 that is 134 + 835.5 - 70 = 899.5. The literals repeat the window's top,
    // the title bar and the content height and must follow them. Lines with no known face use the
    // fixed height below.
    if (line < script_.faceTops.size() && script_.faceTops[line] && *script_.faceTops[line] > 0.42)
        return std::max(82.0 + 52 + 300, 82 + 52 + 1671 * *script_.faceTops[line] - 70);
    return 1330;
}

const Image& Film::captionImage(std::size_t line, std::size_t active) {
    // The lit word is part of the key because its blue plate is drawn into the picture. Nothing
    // else depends on it, so the words keep their places as the light moves on.
    const auto key = std::make_pair(line, active);
    if (auto it = captionCache_.find(key); it != captionCache_.end()) return it->second;
    const Script::Line& words = script_.lines.at(line);
    const TextStyle base{uiFont(62, 700), Color{1, 1, 1, 1}, 0};
    std::vector<TextSize> sizes;
    for (const Script::Word& w : words.words) sizes.push_back(measureLine(w.text, base));
    const std::size_t n = sizes.size();
    auto span = [&](std::size_t a, std::size_t b) {  // width of words [a, b) on one row
        double w = 0;
        for (std::size_t i = a; i < b; ++i) w += sizes[i].width;
        // The test keeps the unsigned subtraction from wrapping for an empty range.
        return w + 18.0 * static_cast<double>(b > a ? b - a - 1 : 0);
    };
    std::size_t split = n;  // the first word of the second row, n for one row
    // A line wider than 880 px is broken once, where the two rows differ least in width; the first
    // of equal breaks wins. Three words of 300 px make 936, and both breaks differ by 318, so one
    // word goes on top. There is no third row, however long the line.
    if (n >= 2 && span(0, n) > 880) {
        double best = 1e300;
        for (std::size_t k = 1; k < n; ++k) {
            const double d = std::abs(span(0, k) - span(k, n));
            if (d < best) best = d, split = k;
        }
    }
    const int rows = split < n ? 2 : 1;
    Image pic = canvas(1080, 86.0 * rows + 40, [&](Painter& p, double, double) {
        for (int r = 0; r < rows; ++r) {
            const std::size_t a = r == 0 ? 0 : split, b = r == 0 ? split : n;
            const double y = 86.0 * r + 20;
            double x = (1080 - span(a, b)) / 2;
            for (std::size_t i = a; i < b; ++i) {
                const bool on = i == active;
                // The plate reaches 14 px past the word on either side, which leaves 4 of the 18
                // px between words free.
                if (on) p.blue({x - 14, y + 2, sizes[i].width + 28, sizes[i].height + 8}, 16);
                p.text(words.words[i].text, base, x, y + 5,
                       on ? Shadow{Color{0, 0, 0, 0.45}, 2, 0, 2} : Shadow{Color{0, 0, 0, 0.85}, 9, 0, 2});
                x += sizes[i].width + 18;
            }
        }
    });
    return captionCache_.emplace(key, std::move(pic)).first->second;
}

const Image& Film::noteCard(std::size_t index) {
    if (auto it = noteCache_.find(index); it != noteCache_.end()) return it->second;
    const Callout& c = script_.notes.at(index).callout;
    const auto& table = symbol_names::callouts();
    // A symbol missing from the table still gets a card, in the violet pair below.
    const auto found = table.find(c.symbol);
    const unsigned top = found != table.end() ? found->second.first : 0xC9A6FF;
    const unsigned bottom = found != table.end() ? found->second.second : 0x7A3FE0;
    const Image icon = iconTile(76, rgb(top), rgb(bottom), symbol_names::iconKey(c.symbol));
    Image card = canvas(580, 132, [&](Painter& p, double, double) {
        p.fillRoundRect({2, 2, 576, 128}, 16, Color{0, 0, 0, 0.74});
        p.strokeRoundRect({2, 2, 576, 128}, 16, Color{1, 1, 1, 0.22}, 1.5);
        p.text(c.title, FilmChrome::fit(c.title, uiFont(28, 700), Color{1, 1, 1, 1}, 440), 116, 26);
        p.text(c.body, FilmChrome::fit(c.body, uiFont(23, 400), Color{1, 1, 1, 0.8}, 440), 116, 70);
        p.picture(icon.view(), 22, 132 - 28 - 76);
    });
    // frame keeps pointers to several cards while later ones are added, so this cache must be of a
    // kind whose insertions don't move its elements.
    return noteCache_.emplace(index, std::move(card)).first->second;
}

const Image& Film::timeLabel(const std::string& text) {
    // Elapsed and remaining labels share the cache, the latter told apart by a leading minus.
    // Nothing is dropped here; entries grow with the distinct whole seconds shown.
    if (auto it = timeCache_.find(text); it != timeCache_.end()) return it->second;
    Image pic = label(text, TextStyle{uiFont(21, 400), rgb255(30, 30, 30), 0}, 4, Shadow{Color{1, 1, 1, 0.8}, 0, 0, 1});
    return timeCache_.emplace(text, std::move(pic)).first->second;
}

// `from` and `to` are rows of the window, (ox, oy) is the window's corner in the target. The range
// is cut to the content rows, so callers can pass a whole band, even one that misses the window.
void Film::placeClip(double talkTime, const ImageView* video, Image& target, int ox, int oy, int from, int to) const {
    from = std::max(from, kTitleH), to = std::min(to, kTitleH + kContentH);
    if (from >= to) return;
    const std::size_t bytes = static_cast<std::size_t>(4 * kWinW);
    const auto row = [&](int y) { return target.row(oy + y) + 4 * ox; };
    // Content rows: the clip (zoomed about the centre and 42% down), black where it does not
    // reach, scaled straight into the target.
    if (video && video->width > 0 && video->height > 0) {
        const double z = script_.zoom(talkTime);
        const double k = z * kWinW / video->width;
        // At zoom 1 the clip's bottom meets the bottom bar. Zooming adds height, of which 58% goes
        // below: at 1.1 the extra is 167.1 px, so the bottom sinks 96.9 px and the top rises 70.2
        // px, keeping the point 42% down in place.
        const double bottomUp = 58 - 0.58 * (kContentH * z - kContentH);  // clip's bottom, from the window bottom
        const double top = kWinH - bottomUp - video->height * k;          // its top, top-down
        // The vertical offset is relative to the first row drawn, so every band samples the same
        // clip position and no seam shows.
        const raster::Placement place{k, -(kWinW * z - kWinW) / 2, top - from};
        // Tested against the whole content area, not the band. When the clip covers it, the pass
        // over alpha below can be skipped.
        const bool covered = place.dx <= 0 && top - kTitleH <= 0 && place.dx + video->width * k >= kWinW &&
                             top - kTitleH + video->height * k >= kContentH;
        raster::placeScaled(*video, target, ox, oy + from, static_cast<int>(kWinW), to - from, place);
        if (!covered)
            for (int y = from; y < to; ++y) {
                std::uint8_t* r = row(y);
                // Premultiplied colours laid over black keep their values, so only alpha has to
                // change.
                for (int x = 0; x < kWinW; ++x) r[4 * x + 3] = 255;  // over black
            }
    } else {
        for (int y = from; y < to; ++y) {
            std::uint8_t* r = row(y);
            // Clears the window's width alone, as the target may be the wider canvas.
            std::memset(r, 0, bytes);
            for (int x = 0; x < kWinW; ++x) r[4 * x + 3] = 255;
        }
    }
}

void Film::drawWarp(Image& out, double p, int y0, int y1) const {
    const double opacity = warpOpacity(p);
    if (opacity <= 0) return;
    // Opacity in 256ths, so that it joins the 256ths of the sampling weights in a single 16-bit
    // shift.
    const std::uint32_t k = static_cast<std::uint32_t>(std::lround(opacity * 256));
    const double stripH = kWinH / 260;
    for (const Strip& s : warpStrips(p)) {
        // Each strip is drawn 1.5 px taller than its share, so that rounding leaves no gaps
        // between neighbours.
        const double width = s.right - s.left, height = s.height + 1.5;
        if (width <= 0) continue;
        const int from = std::max(y0, static_cast<int>(std::floor(s.y)));
        const int to = std::min(y1, static_cast<int>(std::ceil(s.y + height)));
        const int x0 = std::max(0, static_cast<int>(std::floor(s.left)));
        const int x1 = std::min(out.width(), static_cast<int>(std::ceil(s.right)));
        for (int y = from; y < to; ++y) {
            // Maps the pixel's centre back into the strip's own 6.85 source rows: strip 130 starts
            // at window row 890.5. Rows are picked without blending, columns are blended in pairs.
            const double sy = kWinH * s.index / 260.0 + (y + 0.5 - s.y) / height * stripH;
            const int row = std::clamp(static_cast<int>(sy), 0, window_.height() - 1);
            const std::uint8_t* src = window_.row(row);
            std::uint8_t* d = out.row(y);
            for (int x = x0; x < x1; ++x) {
                // The half pixels line up centres: at full width with left = 70, x = 70 reads
                // exactly column 0.
                const double sx = (x + 0.5 - s.left) / width * kWinW - 0.5;
                const int i0 = std::clamp(static_cast<int>(std::floor(sx)), 0, window_.width() - 1);
                const int i1 = std::min(i0 + 1, window_.width() - 1);
                const std::uint32_t w1 = static_cast<std::uint32_t>(std::clamp(sx - i0, 0.0, 1.0) * 256), w0 = 256 - w1;
                std::uint32_t px[4];
                for (int c = 0; c < 4; ++c)
                    px[c] = ((src[4 * i0 + c] * w0 + src[4 * i1 + c] * w1) * k + (1u << 15)) >> 16;
                // Skips the cut corners and anything faded to nothing.
                if (px[3] == 0) continue;
                blend(d + 4 * x, px);
            }
        }
    }
}

void Film::frame(double t, const ImageView* video, Image& out) {
    // A canvas of the right shape is reused, so a caller that passes the same one avoids an
    // allocation per frame.
    if (out.width() != kWidth || out.height() != kHeight || out.format() != PixelFormat::bgra8)
        out = Image(kWidth, kHeight, PixelFormat::bgra8);
    const double S = script_.times.talkStart, E = script_.times.talkEnd;
    const double open = opened(t);
    const double hidden = dockHidden(t);
    const Placed win = window(t);
    // True for the window at rest: fully open, opaque and not yet bending. It is then drawn
    // straight into the frame, which saves composing window_ and laying it scaled.
    const bool windowStands = t < E + 0.05 && open >= 1 && win.opacity >= 1;
    const bool windowShows = t < E + 0.85;
    const double talked = std::max(t - S, 0.0);

    // Every picture the frame lays is found (or drawn into its cache) first: the bands below only
    // read them, on two threads.
    struct Sprite {
        const Image* pic;
        raster::Placement at;
        double opacity;
    };
    // The bottom bar's progress and clock labels, placed in the window.
    std::vector<Sprite> barSprites;
    // Declared outside the block because barSprites points to it until the last band is done.
    Image bar;
    if (windowShows) {
        const double T = script_.talk;
        double p = talked / T;
        // A talk of length zero gives 0 / 0 at its start, which clamp would pass on as NaN.
        if (std::isnan(p)) p = 0;
        p = std::clamp(p, 0.0, 1.0);
        // 13 px is the bar's height, so the shortest fill is still a full circle.
        const double b = std::max(640 * p, 13.0);
        bar = canvas(b, 13, [b](Painter& pt, double, double) { pt.blue({0, 0, b, 13}, 6.5); });
        barSprites.push_back({&bar, {1, 150, kWinH - 22 - 13}, 1});
        // Whole seconds, cut rather than rounded, as a player's clock shows them.
        const Image& l = timeLabel(text::clock(std::trunc(talked), 0));
        barSprites.push_back({&l, {1, 78, kWinH - 12 - l.height()}, 1});
        const std::string remaining = text::clock(std::trunc(std::max(T - talked, 0.0)), 0);
        const Image& rr = timeLabel("-" + remaining);
        barSprites.push_back({&rr, {1, 806, kWinH - 12 - rr.height()}, 1});
    }
    std::vector<Sprite> sprites;
    sprites.reserve(6);
    if (open < 1 && !copy_.headline.empty() && !headline_.empty()) {
        const double h = headline_.height();
        // The headline stands 40 px above the small window, drops the last 26 px into place, and
        // lifts 60 px while the window opens and it fades.
        const double y = kSmall.y - 40 - h + 26 * std::pow(1 - progress(t, 0.15, 0.7), 3) - 60 * open;
        sprites.push_back({&headline_, {1, (1080 - headline_.width()) / 2.0, y}, progress(t, 0.15, 0.6) * (1 - open)});
    }
    // The index test keeps captionImage from asking for a line that isn't there.
    if (const auto c = script_.caption(t); S <= t && t < E && c && c->index < script_.lines.size()) {
        // Frames come in order with one caption each, its words lit in turn: other lines' pictures
        // and those of words lit before are not asked for again.
        const std::pair<std::size_t, std::size_t> shown{c->index, c->active};
        // Done before the picture's address is taken, so that no sprite points to an erased entry.
        std::erase_if(captionCache_, [&](const auto& entry) { return entry.first != shown; });
        const Image& pic = captionImage(c->index, c->active);
        const double s = 0.9 + 0.1 * c->pop;
        sprites.push_back(
            {&pic, {s, 0, captionCentre(c->index) - pic.height() / 2.0}, std::clamp(1.4 * c->pop, 0.0, 1.0)});
    }
    for (std::size_t i = 0; i < script_.notes.size(); ++i)
        if (const auto placed = noteAt(i, t))
            sprites.push_back({&noteCard(i), {1, placed->rect.x, placed->rect.y}, placed->opacity});
    // The menu bar comes in with the opening window and leaves over the first half second of the
    // end card.
    const double m = t > E + 0.8 ? 1 - progress(t, E + 0.8, E + 1.3) : 1;
    if (const double alpha = std::min(open, m); alpha > 0) sprites.push_back({&menubar_, {}, alpha});

    // A window that moves, fades or bends is composed whole first, then laid.
    if (windowShows && !windowStands) {
        // Finished in full before the frame's own bands start, since the warp reads window rows
        // from far outside its band. The bottom bar is copied afresh each time to wipe the last
        // frame's fill and labels, which are laid afterwards.
        drawInBands(static_cast<int>(kWinH), [&](int y0, int y1) {
            placeClip(talked, video, window_, 0, 0, y0, y1);
            for (int y = std::max(y0, static_cast<int>(kWinH) - kBottomH); y < y1; ++y)
                std::memcpy(window_.row(y), windowBase_.row(y), static_cast<std::size_t>(window_.stride()));
        });
        for (const Sprite& s : barSprites) overSprite(window_, *s.pic, s.at, s.opacity);
    }

    const int wx = static_cast<int>(kF.x), wy = static_cast<int>(kF.y);
    drawInBands(kHeight, [&](int y0, int y1) {
        // Confines each laying to the band's own rows, so the two threads never write the same
        // pixel.
        const raster::Box only{0, y0, kWidth, y1};
        // The talk's backdrop, shadow included, is drawn once; other phases build it up.
        // The floor is opaque: on the title card it alone is the backdrop.
        if (open <= 0 && hidden >= 1) {
            copyRows(out, floor_, &only);
        } else {
            // The stage has the shadow baked in, so it serves only while the dock is hidden;
            // otherwise the shadow must fall on the dock and is laid after it.
            copyRows(out, windowStands && hidden >= 1 ? stage_ : wallpaper_, &only);
            // 1920 - 158 is the dock's resting place; fully hidden it lies at 1962, off the
            // canvas.
            if (hidden < 1) overSprite(out, dock_, {1, 0, 1920 - 158 + 200 * hidden}, 1, &only);
            if (open < 1) overSprite(out, floor_, {}, 1 - open, &only);
        }
        if (windowStands) {
            // The standing window is composed straight into the frame: its bars from the ready
            // picture (with the cut corners), the clip between them, then the bottom bar's marks.
            const int top = wy + kTitleH, bottom = wy + kTitleH + kContentH;
            // With the dock rising the backdrop is built up, shadow and all.
            if (hidden < 1) raster::overPlaced(out, windowShadow_.view(), {1, kF.x - 100, kF.y - 100}, 1, &only);
            blitRounded(out, windowBase_, wx, wy, 12, y0, std::min(y1, top));
            // Turns canvas rows into window rows; placeClip cuts them to the content, so the bars
            // drawn before and after stay whole.
            placeClip(talked, video, out, wx, wy, y0 - wy, y1 - wy);
            blitRounded(out, windowBase_, wx, wy, 12, std::max(y0, bottom), y1);
            for (const Sprite& s : barSprites)
                overSprite(out, *s.pic, {1, s.at.dx + wx, s.at.dy + wy}, s.opacity, &only);
        } else if (windowShows) {
            // The bend runs from 0.05 s to 0.85 s after the talk; the window has no shadow during
            // it.
            if (t >= E + 0.05) {
                drawWarp(out, progress(t, E + 0.05, E + 0.85), y0, y1);
            } else {
                const double s = win.rect.w / kWinW;
                // The shadow's margin shrinks with the window, and its strength grows from 55% to
                // full as the window opens.
                raster::overPlaced(out, windowShadow_.view(), {s, win.rect.x - 100 * s, win.rect.y - 100 * s},
                                   win.opacity * (0.55 + 0.45 * open), &only);
                raster::overPlaced(out, window_.view(), {s, win.rect.x, win.rect.y}, win.opacity, &only);
            }
        }
        // Headline, caption, notes and menu bar lie over the window in the order they were
        // collected.
        for (const Sprite& s : sprites) overSprite(out, *s.pic, s.at, s.opacity, &only);
        // Last, so that its floor covers all the rest as it fades in. It starts 0.05 s before the
        // bend ends, while the window is nearly gone.
        if (t >= E + 0.8) card_.draw(t - (E + 0.8), out, &only);
    });
}

}  // namespace tavo::Promo
