#include "engine/render/timeline.h"

#include <algorithm>
#include <cmath>

namespace tavo::Renderer {

double nearest(double x) { return std::round(x); }  // std::round takes halves away from zero

std::int64_t ticks(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    return std::llround(seconds * static_cast<double>(kTicksPerSecond));
}

namespace {

// The plan's bounds: a frame rate and a reel length past these would count frames and ticks beyond
// what 64 bits hold. An edit that asks for more is refused before rendering, with its value named;
// these only keep the plan defined whatever it is given.
constexpr double kMostTimelineFps = 1000;
constexpr double kLongestReel = 24 * 3600;

// A take time a hair below a frame boundary counts as on it.
double frameFloor(double t, double f) { return f * std::floor(t / f + 0.001); }

}  // namespace

Timeline::Timeline(const Edit& edit, double source, double takeFrame) {
    fps = edit.fps > 0 && std::isfinite(edit.fps) ? std::min(edit.fps, kMostTimelineFps) : 30;
    frame = takeFrame > 0 && std::isfinite(takeFrame) ? takeFrame : 1.0 / 60;
    if (!std::isfinite(source) || source < 0) source = 0;
    const double f = frame;
    auto snap = [&](double t) { return nearest(fps * t) / fps; };
    const double editDuration = std::isfinite(edit.duration) ? std::min(edit.duration, kLongestReel) : 0;
    duration = std::max(0.0, snap(editDuration));
    const double D = duration;
    // The start of the take's last frame; a take shorter than a frame has only the frame at 0.
    const double lastFrame = std::max(0.0, frameFloor(source - f, f));

    std::vector<Clip> picture = edit.picture;
    std::stable_sort(picture.begin(), picture.end(), [](const Clip& a, const Clip& b) { return a.at < b.at; });
    for (std::size_t i = 0; i < picture.size(); ++i) {
        const Clip& clip = picture[i];
        const double start = i == 0 ? 0.0 : snap(clip.at);
        double end = i + 1 < picture.size() ? snap(picture[i + 1].at) : D;
        end = std::min(end, D);
        if (end - start <= 0.5 / fps) continue;
        const double s0 = std::min(source - f, std::max(clip.src.start, 0.0));
        Shot shot;
        shot.reel = {start, end};
        if (!(clip.src.end - clip.src.start > 0)) {
            const double t = std::max(0.0, frameFloor(s0, f));
            shot.src = {t, t};
        } else {
            const double speed = clip.speed > 0.05 ? clip.speed : 0.05;
            double e = std::min(s0 + speed * (end - start), source);
            e = std::max(e, s0 + f);
            shot.src = {s0, e};
        }
        shots.push_back(shot);
    }

    for (const Move& move : edit.moves) {
        if (move.kind != Move::Kind::hold) continue;
        const double h0 = snap(move.start);
        const double h1 = snap(std::min(D, move.end));
        if (!(h0 < h1)) continue;
        auto holding = std::find_if(shots.begin(), shots.end(),
                                    [&](const Shot& s) { return s.reel.start <= h0 && h0 < s.reel.end; });
        if (holding == shots.end()) continue;
        auto rate = [](const Shot& s) { return (s.src.end - s.src.start) / std::max(s.reel.end - s.reel.start, 1e-9); };
        const double t = holding->src.start + (h0 - holding->reel.start) * rate(*holding);
        // A hold that would stop past the take's end stops on its last frame.
        const double F = std::min(frameFloor(t, f), lastFrame);
        std::vector<Shot> rebuilt;
        rebuilt.reserve(shots.size() + 2);
        for (const Shot& s : shots) {
            if (s.reel.end <= h0 || h1 <= s.reel.start) {
                rebuilt.push_back(s);
                continue;
            }
            const double r = rate(s);
            if (s.reel.start < h0)
                rebuilt.push_back({{s.reel.start, h0}, {s.src.start, s.src.start + (h0 - s.reel.start) * r}});
            if (s.reel.start <= h0 && h0 < s.reel.end) rebuilt.push_back({{h0, h1}, {F, F}});
            if (h1 < s.reel.end)
                rebuilt.push_back({{h1, s.reel.end}, {s.src.start + (h1 - s.reel.start) * r, s.src.end}});
        }
        shots = std::move(rebuilt);
    }

    for (const Clip& clip : edit.voice)
        if (clip.src.end > clip.src.start && clip.at < edit.duration) voice.push_back(clip);
    std::stable_sort(voice.begin(), voice.end(), [](const Clip& a, const Clip& b) { return a.at < b.at; });
    moves = edit.moves;
}

std::optional<std::size_t> Timeline::shot(double at) const {
    for (std::size_t i = 0; i < shots.size(); ++i)
        if (shots[i].reel.start <= at && at < shots[i].reel.end) return i;
    if (at >= duration && !shots.empty()) return shots.size() - 1;
    return std::nullopt;
}

std::int64_t Timeline::frames() const { return std::llround(duration * fps); }

double Timeline::frameTime(std::int64_t index) const { return static_cast<double>(index) / fps; }

std::optional<Timeline::Picture> Timeline::picture(std::int64_t index) const {
    if (shots.empty()) return std::nullopt;
    const std::int64_t count = frames();
    index = std::clamp<std::int64_t>(index, 0, std::max<std::int64_t>(count - 1, 0));
    const std::int64_t T = ticks(frameTime(index));
    // Shots are in reel order and do not overlap: the last one starting at or before T.
    auto after = std::upper_bound(shots.begin(), shots.end(), T,
                                  [](std::int64_t t, const Shot& s) { return t < ticks(s.reel.start); });
    if (after == shots.begin()) return std::nullopt;
    const std::size_t i = static_cast<std::size_t>(after - shots.begin()) - 1;
    const Shot& s = shots[i];
    const std::int64_t r0 = ticks(s.reel.start), r1 = ticks(s.reel.end);
    if (T >= r1 && !(i + 1 == shots.size() && index + 1 >= count)) return std::nullopt;
    Picture p;
    p.shot = i;
    p.still = s.still();
    const std::int64_t s0 = ticks(s.src.start);
    if (p.still || r1 <= r0) {
        p.source = static_cast<double>(s0) / kTicksPerSecond;
    } else {
        // The shot's take range is stretched evenly over its reel range.
        const double offset = static_cast<double>(std::min(T, r1) - r0) * static_cast<double>(ticks(s.src.end) - s0) /
                              static_cast<double>(r1 - r0);
        p.source = (static_cast<double>(s0) + offset) / kTicksPerSecond;
    }
    return p;
}

}  // namespace tavo::Renderer
