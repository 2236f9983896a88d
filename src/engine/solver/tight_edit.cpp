#include <algorithm>
#include <cmath>
#include <set>

#include "engine/solver/solver.h"

namespace tavo::Solver {

namespace {

constexpr double kJoin = 0.45;       // most silence between two phrases cut as one run
constexpr double kLead = 0.06;       // before a run's first word
constexpr double kTail = 0.1;        // after its last word
constexpr double kKeepClear = 0.01;  // from the neighbouring words that are not kept
constexpr double kShortest = 0.1;    // a run this long or shorter is no clip
constexpr double kHold = 0.35;       // the picture lingers on the last run
// Times read from documents carry rounding: a pause written as 0.45 s must count as 0.45 s.
constexpr double kSlack = 1e-9;

double nearestFrame(double seconds, double fps) {
    const double frames = seconds * fps;
    return (frames < 0 ? -std::round(-frames) : std::round(frames)) / fps;
}

}  // namespace

Edit tighten(const TakeMap& take, const Plan& plan, double fps) {
    std::set<std::int64_t> kept(plan.body.begin(), plan.body.end());
    kept.insert(plan.hook);
    if (plan.loopLine) kept.insert(*plan.loopLine);

    const auto wordCount = static_cast<std::int64_t>(take.words.size());
    std::vector<const Phrase*> phrases;
    for (const Phrase& p : take.phrases) {
        // A phrase without words inside the transcript cannot be cut at its words.
        if (kept.count(p.id) && !p.words.empty() && p.words.lower >= 0 && p.words.upper <= wordCount)
            phrases.push_back(&p);
    }
    std::stable_sort(phrases.begin(), phrases.end(),
                     [](const Phrase* a, const Phrase* b) { return a->start < b->start; });

    std::vector<std::pair<std::int64_t, std::int64_t>> runs;  // first and last word of each run
    const Phrase* previous = nullptr;
    for (const Phrase* p : phrases) {
        if (previous && p->words.lower == previous->words.upper && p->start - previous->end <= kJoin + kSlack)
            runs.back().second = p->words.upper - 1;
        else
            runs.emplace_back(p->words.lower, p->words.upper - 1);
        previous = p;
    }

    Edit edit;
    double reel = 0;
    for (const auto& [i, j] : runs) {
        const Word& first = take.words[static_cast<std::size_t>(i)];
        const Word& last = take.words[static_cast<std::size_t>(j)];
        const double earliest = i > 0 ? take.words[static_cast<std::size_t>(i - 1)].end + kKeepClear : 0.0;
        const double latest =
            j + 1 < wordCount ? take.words[static_cast<std::size_t>(j + 1)].start - kKeepClear : take.duration;
        double start = std::max(earliest, first.start - kLead);
        start = std::min(std::max(start, 0.0), first.start);
        if (first.start <= 0) start = first.start;
        double end = std::min({last.end + kTail, latest, take.duration});
        end = std::max(end, last.end);
        if (end - start <= kShortest) continue;
        edit.voice.push_back(Clip{Span{start, end}, reel, 1.0});
        reel += end - start;
    }
    edit.picture = edit.voice;
    if (!edit.picture.empty()) {
        Span& src = edit.picture.back().src;
        src.end = std::max(src.end, std::min(src.end + kHold, take.duration));
    }
    edit.duration = nearestFrame(reel + kHold, fps);
    if (edit.voice.size() >= 2) {
        for (std::size_t k = 1; k < edit.voice.size(); ++k) {
            Move m;
            m.kind = Move::Kind::punch;
            m.start = edit.voice[k].at;
            m.end = k + 1 < edit.voice.size() ? edit.voice[k + 1].at : edit.duration;
            m.from = m.to = k % 2 == 1 ? 1.07 : 1.0;
            edit.moves.push_back(m);
        }
    }
    edit.fps = fps;
    edit.songStart = 0;
    edit.style = "promo";
    return edit;
}

}  // namespace tavo::Solver
