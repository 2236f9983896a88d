/*
 * Typesets captions into pictures and puts them on frames with an entrance and a fade. sprite()
 * cuts the text into words, asks balanced() for the narrowest line split at shrinking sizes, draws
 * the lines and works out a resting position by the safe rectangle. at() keeps those pictures in
 * drawn_, which runs parallel to captions_ and, once constructed, is touched under lock_. layers()
 * and title() pick captions by time and hand the pictures to place(), which draws nothing and
 * turns the time into opacity, offset and scale.
 */
#include "engine/render/captions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "engine/render/easing.h"
#include "platform/drawing/text_sprite.h"
#include "platform/text/unicode_text.h"

namespace tavo::Renderer {

namespace {

constexpr double kShrink = 0.9;
// The sizes tried are 1, 0.9, 0.81, 0.729, 0.656 and 0.590 of the style's own size.
constexpr int kAttempts = 6;

// Halves go away from zero: 145.5 gives 146 and −2.5 gives −3.
double nearestWhole(double x) { return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5); }

Drawing::Font fontOf(const CaptionStyle& style, double size) {
    Drawing::Font f;
    f.family = "Inter";
    f.size = size;
    f.weight = style.weight;
    return f;
}

bool punctuationOrSymbol(char32_t c) { return text::isPunctuation(c) || text::isSymbol(c); }

// The comparison form of a word for emphasis: lower case, without punctuation or symbols at its ends.
std::string emphasisKey(const std::string& word) { return text::trimIf(text::lower(word), punctuationOrSymbol); }

// A run of white space counts as one break, and text of white space alone gives no words.
std::vector<std::string> words(const std::string& caption) {
    std::vector<std::string> out;
    std::u32string current;
    for (char32_t c : text::scalars(caption)) {
        if (text::isWhiteSpace(c)) {
            if (!current.empty()) out.push_back(text::utf8(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) out.push_back(text::utf8(current));
    return out;
}

std::string joined(const std::vector<std::string>& line) { return text::join(line, " "); }

}  // namespace

// The values are positional, in the order the struct declares its fields, so a field added or
// moved there must be added or moved in each row here; two swapped numbers would still compile.
CaptionStyle CaptionStyle::of(Caption::Style style) {
    CaptionStyle s;
    switch (style) {
    case Caption::Style::line:
        s = {600, 64, 1.18, 780, 2, -0.005, 0.55, 18, false, 1400, 48, 0.12, 12};
        break;
    case Caption::Style::hook:
        s = {700, 80, 1.12, 820, 3, -0.012, 0.55, 22, true, 400, 120, 0.18, 16};
        break;
    case Caption::Style::word:
        s = {800, 132, 1.0, 820, 1, -0.02, 0.5, 26, false, 1180, 48, 0.12, 12};
        break;
    case Caption::Style::title:
        s = {900, 300, 0.95, 840, 1, -0.035, 0.35, 36, false, 600, 48, 0.12, 0};
        break;
    }
    return s;
}

// The factor multiplies the opacity the layer already has, and a negative one counts as 0.
Layer Ease::fade(Layer layer, double opacity) {
    if (opacity >= 0.999) return layer;
    layer.opacity *= std::max(opacity, 0.0);
    return layer;
}

std::optional<std::vector<std::vector<std::string>>> Captions::balanced(const std::vector<std::string>& words, int n,
                                                                        const CaptionStyle& style) {
    if (n < 1 || static_cast<int>(words.size()) < n) return std::nullopt;
    const Drawing::Font font = fontOf(style, style.size);
    const double tracking = style.tracking * style.size;
    // Widths by word range [from, to): the same range turns up in many splits, so each is measured
    // once.
    std::map<std::pair<std::size_t, std::size_t>, double> measured;
    auto width = [&](std::size_t from, std::size_t to) {
        auto [it, fresh] = measured.try_emplace({from, to}, 0.0);
        if (fresh)
            it->second = Drawing::lineWidth(joined({words.begin() + static_cast<std::ptrdiff_t>(from),
                                                    words.begin() + static_cast<std::ptrdiff_t>(to)}),
                                            font, tracking);
        return it->second;
    };
    std::optional<std::vector<std::size_t>> best;  // line ends
    double bestWidth = 0;
    std::vector<std::size_t> ends;
    const std::size_t count = words.size();
    // Tries the line ends depth first, with `widest` the widest line so far on this path. A path
    // is dropped as soon as that reaches the best complete split, since more lines can only keep
    // or raise it. The strict comparison keeps the first of equal splits, and until a split is
    // found a width that is not finite is refused.
    auto search = [&](auto& self, std::size_t start, int left, double widest) -> void {
        if (left == 1) {
            const double w = std::max(widest, width(start, count));
            if ((!best && std::isfinite(w)) || (best && w < bestWidth)) {
                ends.push_back(count);
                best = ends;
                bestWidth = w;
                ends.pop_back();
            }
            return;
        }
        if (count - start < static_cast<std::size_t>(left)) return;
        // Leaves at least one word for each line still to come: with 4 words and 2 lines the first
        // line takes 1, 2 or 3.
        for (std::size_t len = 1; len <= count - start - static_cast<std::size_t>(left - 1); ++len) {
            const double w = std::max(widest, width(start, start + len));
            if ((!best && std::isfinite(w)) || (best && w < bestWidth)) {
                ends.push_back(start + len);
                self(self, start + len, left - 1, w);
                ends.pop_back();
            }
        }
    };
    search(search, 0, n, 0.0);
    // The best split has the smallest possible widest line, so when it is too wide no other split
    // into n lines fits either.
    if (!best || bestWidth > style.maxWidth) return std::nullopt;
    std::vector<std::vector<std::string>> lines;
    std::size_t from = 0;
    for (std::size_t end : *best) {
        lines.emplace_back(words.begin() + static_cast<std::ptrdiff_t>(from),
                           words.begin() + static_cast<std::ptrdiff_t>(end));
        from = end;
    }
    return lines;
}

Captions::Sprite Captions::sprite(const Caption& caption) {
    CaptionStyle row = CaptionStyle::of(caption.style);
    const double rowSize = row.size;
    const std::vector<std::string> all = words(caption.text);

    std::set<std::string> keys;
    for (const std::string& entry : caption.emphasis)
        for (const std::string& piece : text::splitBlanks(entry)) {
            // An emphasis entry of several words is taken apart, so each of its words is
            // highlighted wherever it occurs. Empty keys are left out, or a word made of
            // punctuation alone would match.
            std::string key = emphasisKey(piece);
            if (!key.empty()) keys.insert(key);
        }

    // Fitting: the fewest balanced lines that fit, at the row's size or up to five smaller ones.
    std::vector<std::vector<std::string>> lines;
    bool fitted = false;
    for (int attempt = 0; attempt < kAttempts && !fitted; ++attempt) {
        for (int n = 1; n <= row.maxLines && !fitted; ++n) {
            if (n > static_cast<int>(all.size())) continue;
            if (auto split = balanced(all, n, row)) {
                lines = std::move(*split);
                fitted = true;
            }
        }
        if (!fitted) row.size *= kShrink;
    }
    // No size fitted, or there are no words at all: everything goes on one line at 0.531 of the
    // row's size (80 becomes about 42.5), even if that is wider than maxWidth. The width cap below
    // still bounds the picture.
    if (!fitted) {
        row.size = rowSize * std::pow(kShrink, kAttempts);
        lines = {all};
    }

    const Drawing::Font font = fontOf(row, row.size);
    const double tracking = row.tracking * row.size;
    const Drawing::Color white{1, 1, 1, 1};
    const Drawing::Color accent{1.0, 0.78, 0.4, 1.0};

    std::vector<std::vector<Drawing::TextRun>> runs;
    std::vector<double> widths;
    for (const std::vector<std::string>& line : lines) {
        std::vector<Drawing::TextRun> pieces;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // The space travels in the run before the word, so the runs of a line add up to the
            // same text that balanced() measured.
            const std::string lead = i == 0 ? "" : " ";
            const std::string& word = line[i];
            const std::string core = text::trimPunctuation(word);
            const std::size_t at = core.empty() ? std::string::npos : word.find(core);
            // Only the core takes the accent colour; marks around it stay white. "(now)!" with
            // core "now" has at = 1 and becomes "(", "now" and ")!".
            if (keys.count(emphasisKey(word)) && at != std::string::npos) {
                pieces.push_back({lead + word.substr(0, at), white});
                pieces.push_back({core, accent});
                pieces.push_back({word.substr(at + core.size()), white});
            } else {
                pieces.push_back({lead + word, white});
            }
        }
        // A highlighted word without marks around it leaves empty runs, which are dropped here.
        std::erase_if(pieces, [](const Drawing::TextRun& r) { return r.text.empty(); });
        std::string textOfLine;
        for (const auto& p : pieces) textOfLine += p.text;
        double w = Drawing::lineWidth(textOfLine, font, tracking);
        if (w > kMaxLineWidth) {
            // Far wider than any screen: cut, so the picture stays a sensible size.
            pieces = {{Drawing::ellipsized(textOfLine, font, tracking, kMaxLineWidth), white}};
            w = Drawing::lineWidth(pieces.front().text, font, tracking);
        }
        runs.push_back(std::move(pieces));
        widths.push_back(w);
    }

    const double maxW = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
    const double lineHeight = row.leading * row.size;
    // The margin is in pixels and does not shrink with the text.
    const double pad = row.pad;
    const int W = static_cast<int>(std::ceil(maxW + 2 * pad));
    const int H = static_cast<int>(std::ceil(lineHeight * static_cast<double>(lines.size()) + 2 * pad));
    const double cap = Drawing::capHeight(font);

    Drawing::SpriteDrawing d;
    d.width = W;
    d.height = H;
    d.font = font;
    d.tracking = tracking;
    d.backdrop = row.backdrop;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Centres the capitals in their line's height. At size 64 and leading 1.18 the line is
        // 75.52 high; with capitals of 46, the first baseline is 48 + 75.52 − 14.76 = 108.76 and
        // their top is 62.76, which is the capInset set below. The two formulas must change
        // together.
        const double baseline = pad + static_cast<double>(i + 1) * lineHeight - (lineHeight - cap) / 2;
        d.lines.push_back({runs[i], pad + (maxW - widths[i]) / 2, baseline});
    }
    d.passes = {{0, 0.04 * row.size, row.shadowBlur, row.shadowAlpha}, {0, 1, 3, 0.25}};

    Sprite s;
    s.caption = caption;
    s.image = Drawing::drawSprite(d);
    // Text up to 780 wide is centred on the canvas at 540, where its right edge reaches at most
    // 930. Wider text is centred in the safe rectangle at 497.5 instead: 820 wide then spans 87.5
    // to 907.5.
    const double centreX = maxW / 2 <= kSafeMaxX - 540 ? 540 : (kSafeMinX + kSafeMaxX) / 2;
    double top = row.centreY - H / 2.0;
    // The margin may hang out of the safe rectangle by `pad`, so that the text rather than its
    // margin is held inside. The lower limit is applied last and wins for a picture too tall for
    // both.
    if (top < kSafeMinY - pad) top = kSafeMinY - pad;
    if (top > kSafeMaxY + pad - H) top = kSafeMaxY + pad - H;
    s.originX = nearestWhole(centreX - W / 2.0);
    s.originY = nearestWhole(top);
    s.capHeight = cap;
    s.capInset = pad + (lineHeight - cap) / 2;
    return s;
}

Captions::Captions(const std::vector<Caption>& captions) {
    for (const Caption& c : captions) {
        // Written as a negated comparison so that a NaN time is dropped too.
        if (!(c.start < c.end) || text::trimBlanksAndTabs(c.text).empty()) continue;
        captions_.push_back(c);
    }
    drawn_.resize(captions_.size());
}

// The lock is held while drawing, so threads asking for the same caption draw it once, and others
// wait meanwhile. The returned pointer keeps the picture alive after release() drops the one here.
std::shared_ptr<const Captions::Sprite> Captions::at(std::size_t i) const {
    std::lock_guard guard(lock_);
    std::shared_ptr<const Sprite>& s = drawn_.at(i);
    if (!s) s = std::make_shared<const Sprite>(sprite(captions_[i]));
    return s;
}

// Takes lock_ itself, and the mutex is not recursive, so it must be called without the lock, as
// layers() does.
void Captions::release(double t) const {
    constexpr double kHeld = 1;
    std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < captions_.size(); ++i)
        if (captions_[i].end + kHeld < t) drawn_[i].reset();
}

Layer Captions::place(const std::shared_ptr<const Sprite>& held, double t, bool settled, std::optional<double> top) {
    const Sprite& sprite = *held;
    const CaptionStyle row = CaptionStyle::of(sprite.caption.style);
    const double t0 = sprite.caption.start, t1 = sprite.caption.end;
    const double eIn = settled ? 1 : tavo::Ease::outCubic(std::clamp((t - t0) / row.entrance, 0.0, 1.0));
    // Fades out over the last 0.1 s: for an end at 4, time 3.95 gives 0.5. A settled caption
    // ignores both ramps and stands at full opacity in its resting place.
    const double eOut = settled ? 1 : 1 - std::clamp((t - (t1 - 0.1)) / 0.1, 0.0, 1.0);
    double y = top ? *top : sprite.originY;
    Layer layer;
    layer.image = &sprite.image;
    layer.hold = held;
    if (sprite.caption.style == Caption::Style::title) {
        const double q = std::clamp((t - t0) / 0.25, 0.0, 1.0);
        const double s = settled ? 1 : 1.05 - 0.05 * tavo::Ease::outCubic(q);
        const double w = sprite.image.width(), h = sprite.image.height();
        // Scaling works from the top-left corner, so the shift keeps the centre still: at s = 1.05
        // a picture 1000 wide moves 25 to the left.
        layer.placement = {s, sprite.originX + w / 2 * (1 - s), y + h / 2 * (1 - s)};
    } else {
        y += row.rise * (1 - eIn);
        layer.placement = {1, sprite.originX, y};
    }
    return Ease::fade(layer, eIn * eOut);
}

void Captions::layers(double t, bool settled, bool titles, std::vector<Layer>& out) const {
    out.clear();
    release(t);
    for (std::size_t i = 0; i < captions_.size(); ++i) {
        const Caption& c = captions_[i];
        // The end is exclusive, so captions that follow each other directly never share a frame.
        if (!(c.start <= t && t < c.end)) continue;
        if (!titles && c.style == Caption::Style::title) continue;
        out.push_back(place(at(i), t, settled));
    }
}

std::optional<Layer> Captions::title(double t, double headTop) const {
    for (std::size_t i = 0; i < captions_.size(); ++i) {
        const Caption& c = captions_[i];
        if (c.style != Caption::Style::title || !(c.start <= t && t < c.end)) continue;
        const std::shared_ptr<const Sprite> s = at(i);
        // Here `top` is the top of the capitals, not of the picture: 72% of their height stands
        // above the head's top and 28% below it.
        double top = headTop - 0.72 * s->capHeight;
        if (top < kSafeMinY + 8) top = kSafeMinY + 8;
        // Only the clamp above can push the share below the head's top past 28%. With capitals 200
        // high and the head at 300, top goes from 156 to 228 and the share is 128 / 200 = 0.64, so
        // no title is shown, and later ones are not tried.
        if ((top + s->capHeight - headTop) / s->capHeight > 0.5) return std::nullopt;
        // Taking off capInset turns the capitals' top into the picture's top edge, which place()
        // expects.
        return place(s, t, false, top - s->capInset);
    }
    return std::nullopt;
}

}  // namespace tavo::Renderer
