/*
 * Draws a song map as one PNG chart: a header with a legend, a panel of the whole song, and below
 * it close-ups of up to three drops. draw makes the canvas, places these parts and saves the file,
 * while panel does the plotting for both kinds of view. Layout is in coordinates that grow
 * upwards, and the helpers flip them just before the canvas is called. Later shapes cover earlier
 * ones, so the order of drawing matters.
 */
#include "cli/song_picture.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "cli/args.h"
#include "cli/song_command.h"
#include "engine/song/song_math.h"
#include "platform/text/format.h"

namespace tavo::SongPicture {

namespace {

using Drawing::Canvas;
using Drawing::Color;
using Drawing::Point;

constexpr double kWidth = 2400, kHeight = 960;

const Color ink = Color::gray(0.92);
const Color faint = Color::gray(1.0, 0.07);
const Color muted = Color::gray(0.6);
const Color drumColor{1.0, 0.62, 0.28, 1};
const Color bassColor{0.38, 0.62, 1.0, 1};
const Color vocalColor{0.45, 0.85, 0.55, 1};
const Color dropColor{1.0, 0.32, 0.42, 1};
const Color background{0.043, 0.043, 0.05, 1};
Color white(double alpha) { return Color::gray(1.0, alpha); }

// The chart is laid out with y upwards from the bottom edge; the canvas has y downwards.
double flip(double y) { return kHeight - y; }
// y is the bottom edge here, but the canvas wants the top one, so the height is added before
// flipping: y 50 and height 300 give a canvas y of 610.
void fillRect(Canvas& c, double x, double y, double w, double h, Color color) {
    c.fillRect(x, flip(y + h), w, h, color);
}
void text(Canvas& c, const std::string& s, double x, double y, double size, Color color) {
    c.text(s, x, flip(y), Drawing::Font{"Inter", size}, color);
}

using text::format;

long roundHalfAway(double v) { return std::lround(v); }

}  // namespace

std::vector<double> smooth(const std::vector<double>& values, long window) { return SongMath::smooth(values, window); }

// The colours have to match those panel uses for its curves and drops. Entries stand a fixed 110
// apart whatever the label's width, so a long label would run into the next swatch.
void legend(Canvas& canvas, Point origin) {
    const std::pair<const char*, Color> entries[] = {
        {"energy", white(0.75)},
        {"drums", drumColor},
        {"bass", bassColor},
        {"vocal", vocalColor},
        {"loudness", Color::gray(0.7, 0.7)},
        {"drop", dropColor},
    };
    double x = origin.x;
    for (const auto& [label, color] : entries) {
        fillRect(canvas, x, origin.y + 4, 18, 4, color);
        text(canvas, label, x + 24, origin.y, 14, muted);
        x += 110;
    }
}

// Plots the part of the song inside span into r, whose y is its bottom edge. Sections, bars and
// beats go down first, then drops, curves, time labels and the frame. detailed selects the
// close-up: full-height bar lines, beat ticks, unsmoothed curves and denser time labels, but no
// drop labels, since draw puts a caption above.
void panel(Canvas& canvas, const SongMap& map, Span span, Rect r, bool detailed) {
    const double s0 = span.start, s1 = span.end, L = s1 - s0;
    // A span of no length has no horizontal scale: leave the panel empty but framed.
    if (!(L > 0)) {
        canvas.strokeRect(r.x, flip(r.y + r.height), r.width, r.height, faint, 1);
        return;
    }
    const double minY = r.y, maxY = r.y + r.height, H = r.height;
    // Time to horizontal position: with a span of 0 to 200 s in a panel at 60 and 2320 wide, 50 s
    // falls at 640.
    auto x = [&](double t) { return r.x + (t - s0) / L * r.width; };
    // Values from 0 to 1 keep 4 units free below and 30 above, where the build lines and drop
    // labels go. In the panel of height 450 at 430 they run from 434 to 850.
    auto y = [&](double v) { return minY + 4 + v * (H - 34); };

    for (std::size_t i = 0; i < map.sections.size(); ++i) {
        const Span& s = map.sections[i];
        if (!(s.start < s1 && s.end > s0)) continue;
        // Clipped to the span, so a section that began earlier has its edge line at the panel's
        // left side.
        double a = std::max(s0, s.start), b = std::min(s1, s.end);
        fillRect(canvas, x(a), minY, x(b) - x(a), H, white(i % 2 == 0 ? 0.035 : 0));
        fillRect(canvas, x(a), minY, 1.5, H, white(0.28));
    }

    // Times are compared in rounded tenths of a second, since a bar and the phrase it opens need
    // not be equal as doubles: 15.98 and 16.02 both become 160.
    std::set<long> phraseStarts;
    for (const Span& p : map.phrases) phraseStarts.insert(roundHalfAway(p.start * 10));
    for (double t : map.bars) {
        if (t < s0 || t > s1) continue;
        bool starts = phraseStarts.count(roundHalfAway(t * 10)) != 0;
        if (detailed)
            fillRect(canvas, x(t), minY, 1, H, white(starts ? 0.3 : 0.16));
        else
            fillRect(canvas, x(t), minY, 1, starts ? 14 : 8, white(starts ? 0.18 : 0.07));
    }
    if (detailed)
        for (double t : map.beats)
            if (t >= s0 && t <= s1) fillRect(canvas, x(t), minY, 1, 6, white(0.12));

    for (std::size_t k = 0; k < map.drops.size(); ++k) {
        const Drop& d = map.drops[k];
        // The same first three drops that draw shows as close-ups are emphasised here.
        const bool strong = k < 3;
        const bool inSpan = s0 <= d.time && d.time <= s1;
        const bool buildIn = d.build && s0 <= *d.build && *d.build <= s1;
        // A drop outside the span is still handled when its build starts inside, so the rising
        // line is not lost at the panel's edge.
        if (!inSpan && !buildIn) continue;
        if (d.gap && d.gap->start < s1 && d.gap->end > s0) {
            double a = x(std::max(s0, d.gap->start)), b = x(std::min(s1, d.gap->end));
            fillRect(canvas, a, minY, b - a, H, dropColor.withAlpha(0.16));
        }
        if (d.build)
            canvas.line({x(std::max(s0, *d.build)), flip(maxY - 24)}, {x(std::min(s1, d.time)), flip(maxY - 6)},
                        drumColor.withAlpha(strong ? 0.8 : 0.4), 2);
        if (inSpan) {
            fillRect(canvas, x(d.time) - 1, minY, strong ? 2.5 : 1.5, H, dropColor.withAlpha(strong ? 1 : 0.45));
            if (!detailed)
                text(canvas, format("%d  %.2f", static_cast<int>(k + 1), d.score), x(d.time) + 5, maxY - 22, 14,
                     strong ? dropColor : muted);
        }
    }

    const double hz = map.hz;
    // Half a bar counted in curve samples: a 2 s bar at 10 samples a second gives 10.
    const long halfBar = static_cast<long>(map.barLength() * hz * 0.5);
    // Turns the samples within the span into canvas points. Smoothing needs both smoothIt and the
    // whole-song view. The indices are clamped to the data, and fewer than two samples give an
    // empty list.
    auto points = [&](const std::vector<double>& raw, bool smoothIt) {
        std::vector<double> values = smoothIt && !detailed ? smooth(raw, halfBar) : raw;
        std::vector<Point> pts;
        const long n = static_cast<long>(values.size());
        const long i0 = std::max(0L, static_cast<long>(s0 * hz));
        const long i1 = std::min(static_cast<long>(s1 * hz), n - 1);
        if (i1 <= i0) return pts;
        for (long i = i0; i <= i1; ++i) pts.push_back({x(static_cast<double>(i) / hz), flip(y(values[i]))});
        return pts;
    };
    // The outline is closed along the panel's bottom edge to fill the area under the curve. The
    // test for empty is needed because front and back are read.
    if (auto e = points(map.energy, false); !e.empty()) {
        std::vector<Point> area{{e.front().x, flip(minY)}};
        area.insert(area.end(), e.begin(), e.end());
        area.push_back({e.back().x, flip(minY)});
        canvas.fillPolygon(area, white(0.1));
        canvas.strokePolyline(e, white(0.75), 1.6);
    }
    canvas.strokePolyline(points(map.loudness, true), Color::gray(0.7, 0.45), 1, {4, 3});
    canvas.strokePolyline(points(map.vocal, true), vocalColor.withAlpha(0.7), 1.2);
    canvas.strokePolyline(points(map.bass, true), bassColor.withAlpha(0.85), 1.3);
    canvas.strokePolyline(points(map.drums, true), drumColor.withAlpha(0.85), 1.3);

    const double step = detailed ? 2 : (L <= 360 ? 15 : 30);
    // Starts at the first multiple of step not before s0, so labels fall on round times: a
    // close-up from 33.2 s begins at 34.
    for (double t = step * std::ceil(s0 / step); t <= s1; t += step) {
        std::string label = detailed ? format("%.0f", t) : SongCommand::clock(t);
        text(canvas, label, x(t) - 10, minY - 22, 12, muted);
    }
    canvas.strokeRect(r.x, flip(maxY), r.width, r.height, faint, 1);
}

void draw(const SongMap& map, const std::filesystem::path& to) {
    // Declared outside the try block so that the canvas outlives it; only its creation is to be
    // reported as "no context".
    std::unique_ptr<Canvas> canvas;
    try {
        canvas = std::make_unique<Canvas>(static_cast<int>(kWidth), static_cast<int>(kHeight));
    } catch (const Drawing::DrawingError&) {
        throw CLIError("no context");
    }
    Canvas& c = *canvas;
    c.fill(background);
    std::string name = map.title ? *map.title : std::filesystem::path(map.source).stem().string();
    if (map.artist) name += " \u2014 " + *map.artist;
    const double bar = map.barLength();
    text(c,
         format("%s    %.1f BPM \u00b7 %d bars \u00b7 %.3f s/bar \u00b7 %d sections", name.c_str(), map.bpm,
                static_cast<int>(map.bars.size()), bar, static_cast<int>(map.sections.size())),
         60, 920, 22, ink);
    legend(c, {1700, 922});
    panel(c, map, {0, map.duration}, {60, 430, 2320, 450}, false);
    for (std::size_t k = 0; k < std::min<std::size_t>(3, map.drops.size()); ++k) {
        const Drop& d = map.drops[k];
        // Six bars before the drop and four after, kept within the song: with 2 s bars a drop at
        // 40 s shows 28 to 48 s.
        Span span{std::max(0.0, d.time - 6 * bar), std::min(map.duration, d.time + 4 * bar)};
        // Three panels 2240/3 wide with gaps of 40 fill the same 2320 units as the large panel,
        // the last one ending at 2380.
        Rect r{60 + static_cast<double>(k) * 2360.0 / 3, 50, 2240.0 / 3, 300};
        panel(c, map, span, r, true);
        text(c, format("#%d  %s  score %.2f", static_cast<int>(k + 1), SongCommand::clock(d.time).c_str(), d.score),
             r.x, r.y + r.height + 12, 17, ink);
    }
    try {
        // A failed write becomes a CLIError that keeps the drawing library's message.
        c.writePNG(to);
    } catch (const Drawing::DrawingError& e) {
        throw CLIError(e.what());
    }
}

}  // namespace tavo::SongPicture
