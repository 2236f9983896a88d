/*
 * Scores the faces seen at candidate moments, grabs the take frame for the winner and encodes it
 * as a JPEG. Candidates live in reel seconds, while the grabber needs take seconds, so sourceTime
 * converts between them. Search keeps its reel times, take times and scores at matching indexes,
 * and best is meaningful only after the measuring. A Choice then passes through pick, draw and
 * make, carrying any caught exception along until make rethrows it.
 */
#include "engine/render/cover.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/render/look.h"
#include "engine/render/render_failure.h"
#include "platform/image/picture_file.h"

namespace tavo::Renderer::Cover {
namespace {

struct Window {
    double lo = 0, hi = 0;
};

Window window(const Timeline& timeline, const Edit& edit) {
    const double D = timeline.duration - 0.05;
    const auto hook = std::find_if(edit.captions.begin(), edit.captions.end(),
                                   [](const Caption& c) { return c.style == Caption::Style::hook; });
    if (hook == edit.captions.end()) return {0.25, std::min(D, 3.5)};
    const double lo = std::max(hook->start + 0.2, 0.25);
    // A late hook still gets half a second: from 5 to 7 s, lo is 5.2, the 4 s cap would end before
    // it, so hi becomes 5.7, reel length permitting.
    return {lo, std::min(std::max(std::min(hook->end, 4.0), lo + 0.5), D)};
}

}  // namespace

double windowStart(const Timeline& timeline, const Edit& edit) { return window(timeline, edit).lo; }

std::vector<double> candidates(const Timeline& timeline, const Edit& edit) {
    const Window w = window(timeline, edit);
    std::vector<double> out;
    // In a very short reel lo passes hi; without candidates, best falls back to the window's
    // start.
    if (!(w.lo <= w.hi)) return out;
    const double nearCut = 2 / timeline.fps;
    for (long k = 0;; ++k) {
        // Multiplying k rather than adding 0.1 repeatedly keeps rounding errors from building up.
        const double t = w.lo + 0.1 * double(k);
        if (t > w.hi) break;
        const bool byCut = std::any_of(timeline.shots.begin(), timeline.shots.end(),
                                       [&](const Timeline::Shot& s) { return std::abs(s.reel.start - t) < nearCut; });
        if (!byCut) out.push_back(t);
    }
    return out;
}

double sourceTime(const Timeline& timeline, std::size_t index, double reelTime) {
    const auto& shot = timeline.shots[index];
    // A shot at reel 2 to 4 s showing take 10 to 13 s maps reel 3 to take 11.5. The tiny floor
    // avoids dividing by zero.
    return shot.src.start + (reelTime - shot.reel.start) * (shot.src.end - shot.src.start) /
                                std::max(shot.reel.end - shot.reel.start, 0.000000001);
}

Search::Search(const Timeline& timeline, const Edit& edit)
    : frame_(timeline.frame), start_(windowStart(timeline, edit)), reel_(candidates(timeline, edit)) {
    for (double t : reel_) {
        const auto index = timeline.shot(t);
        sources_.push_back(index ? sourceTime(timeline, *index, t) : -1.0);
    }
    scores_.assign(reel_.size(), -1);
}

// Each call writes only its own score, so threads with different i and their own eyes don't
// collide.
void Search::measure(std::size_t i, Prep::Eyes& eyes) {
    if (sources_[i] < 0) return;
    std::vector<Face> faces;
    try {
        const media::Frame& frame = eyes.grab(sources_[i], 540, 960, frame_);
        faces = eyes.faces(Prep::view(frame), true);
    } catch (const std::exception&) {
        return;  // an unreadable candidate only drops out of the choice
    }
    const Face* widest = nullptr;
    for (const Face& f : faces) {
        if (!widest || f.box.w > widest->box.w) widest = &f;
    }
    if (!widest) return;
    const double midX = widest->box.x + widest->box.w / 2;
    const double centre = 1 - std::min(std::abs(midX - 0.5) * 2, 1.0);
    // Quality 0.8 with the face's middle at 0.75 gives centre 0.5 and score 0.7. A face without a
    // quality scores 0, still above the -1 of no face.
    scores_[i] = widest->captureQuality.value_or(0) * (0.75 + 0.25 * centre);
}

double Search::best() const {
    double bestTime = start_;
    double bestScore = -1;
    for (std::size_t i = 0; i < reel_.size(); ++i) {
        // Strictly greater, so the earliest of equal scores wins.
        if (scores_[i] > bestScore) {
            bestScore = scores_[i];
            bestTime = reel_[i];
        }
    }
    return bestTime;
}

double choose(const Timeline& timeline, const Edit& edit, std::span<Prep::Eyes* const> eyes) {
    Search search(timeline, edit);
    Prep::spread(search.times(), eyes, [&](std::size_t i, Prep::Eyes& mine) { search.measure(i, mine); });
    return search.best();
}

double choose(const Timeline& timeline, const Edit& edit, Prep::Eyes& eyes) {
    Prep::Eyes* one[] = {&eyes};
    return choose(timeline, edit, one);
}

Choice pick(const Timeline& timeline, const Edit& edit, std::span<Prep::Eyes* const> eyes) {
    // Needs at least one eyes; the first is free again once choose returns.
    return pick(timeline, choose(timeline, edit, eyes), *eyes.front());
}

Choice pick(const Timeline& timeline, double time, Prep::Eyes& eyes) {
    Choice out;
    out.time = time;
    try {
        const auto index = timeline.shot(out.time);
        if (!index) throw Failure("no picture for the cover");
        out.frame = eyes.grab(sourceTime(timeline, *index, out.time), 0, 0, 0);
    } catch (...) {
        out.failure = std::current_exception();
    }
    return out;
}

void draw(const Look& look, Choice& choice) {
    // Makes a repeated call harmless, which make relies on.
    if (choice.failure || !choice.jpeg.empty()) return;
    try {
        const Image still = look.frame(choice.time, Prep::view(choice.frame), true);
        choice.jpeg = encodeJPEG(still.view(), 0.92);
    } catch (...) {
        choice.failure = std::current_exception();
    }
    // Reached after a failed drawing too, so the large frame is released either way.
    choice.frame = {};
}

void make(const Look& look, Choice& choice, const std::filesystem::path& to) {
    draw(look, choice);
    if (choice.failure) std::rethrow_exception(choice.failure);
    // Written beside the old cover and renamed over it, so a failed write leaves the old one.
    writeJPEGBytes(choice.jpeg, to);
}

}  // namespace tavo::Renderer::Cover
