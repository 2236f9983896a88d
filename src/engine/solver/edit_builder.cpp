// Building the edit of a solution: shots and picture clips, voice clips widened into the
// surrounding silence, camera moves, captions and the reel's grid.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "engine/director/script.h"
#include "engine/solver/solver_detail.h"

namespace tavo::Solver {

namespace {

// Turns a solution's frame numbers into an edit in seconds. build() opens a shot at each solved
// cut and adds cuts on bar lines where there is room; that list must be complete before picture
// clips and punches are made from it. The voice starts tie everything together, since picture,
// voice clips and captions are all placed against them. The moves and the title use the cut one
// frame before the drop, while the edit keeps the drop itself.
enum class Phase { early, buildUp, late };

Move makeMove(Move::Kind kind, double start, double end, double from, double to) {
    Move m;
    m.kind = kind;
    m.start = start;
    m.end = end;
    m.from = from;
    m.to = to;
    return m;
}

Clip makeClip(double srcStart, double srcEnd, double at) {
    Clip c;
    c.src = Span{srcStart, srcEnd};
    c.at = at;
    c.speed = 1.0;
    return c;
}

// Times up to 1 ms before 0 count as 0, and a time on the reel's end is left out: a 10 s reel with
// a bar every 2 s from 0 lists five bars.
std::vector<double> onReel(const std::vector<double>& times, double reelEnd) {
    std::vector<double> out;
    for (double t : times)
        if (t >= -0.001 && t < reelEnd - 0.001) out.push_back(std::max(t, 0.0));
    return out;
}

}  // namespace

// Needs one voice start per segment and one cut fewer, as walkBack() fills them, and segments that
// have words and phrases, since their first and last entries are read untested.
Edit build(const Solution& solution, const std::vector<Segment>& segments, const TakeMap& take, const SongMap& /*song*/,
           const Plan& plan, const SolveOptions& options) {
    const Config& config = solution.config;
    const double fps = options.fps;
    // The mean distance between beats: nine beats from 0 to 4 s give 0.5. framesOf() derives its
    // beat length the same way, so the spacing here agrees with the one the cuts were priced by.
    const double beat = config.beats.size() >= 2 ? (config.beats.back() - config.beats.front()) /
                                                       static_cast<double>(config.beats.size() - 1)
                                                 : 0.5;
    const double bar = 4 * beat;
    const double reelEnd = static_cast<double>(solution.end) / fps;
    std::vector<double> voiceStart;
    for (std::int64_t v : solution.voice) voiceStart.push_back(static_cast<double>(v) / fps);
    // A cut meant for time t falls one frame before the frame nearest to t.
    auto frameBefore = [&](double t) { return (std::round(fps * t) - 1) / fps; };
    const std::optional<double> dropCut = config.drop ? std::optional<double>(frameBefore(*config.drop)) : std::nullopt;

    // 1. One shot per segment, opening at the solution's cuts.
    std::vector<Shot> shots{{0.0, 0, true}};
    // The first segment opens with the reel, so cut i opens segment i + 1.
    for (std::size_t i = 0; i < solution.cuts.size(); ++i)
        shots.push_back({static_cast<double>(solution.cuts[i]) / fps, static_cast<std::int64_t>(i + 1), true});

    // 2. Extra cuts on bar lines, spaced by where they fall relative to the build-up and drop.
    std::vector<double> candidates;
    for (double b : config.bars)
        if (b > 0.5 && b < reelEnd - beat) candidates.push_back(b);
    if (config.drop) candidates.push_back(*config.drop - 2 * beat);
    // The candidate two beats before the drop was appended out of order, and each accepted cut
    // limits the room for the next, so they must be tried in time order.
    std::sort(candidates.begin(), candidates.end());
    for (double t : candidates) {
        const double c = frameBefore(t);
        Phase phase;
        if (!config.drop || t >= *config.drop - 0.02)
            phase = Phase::late;
        else if (config.build)
            phase = t >= *config.build ? Phase::buildUp : Phase::early;
        else
            phase = t >= 0 ? Phase::buildUp : Phase::early;

        if (config.drop) {
            // Keeps extra cuts away from the hit. With a beat of 0.5, a drop at 8.0 and no gap,
            // the range runs from 7.55 to 8.5, so a cut two beats before the drop lies outside it.
            const double from = (config.gap ? config.gap->start : *config.drop) - 0.9 * beat;
            if (c > from && c < *config.drop + beat) {
                const bool preDrop =
                    phase == Phase::buildUp && !config.gap && std::abs(t - (*config.drop - 2 * beat)) < 0.05;
                if (!preDrop) continue;
            }
        }

        std::optional<std::size_t> found;
        // Shots are in ascending order, so the last match is the shot that c would split.
        for (std::size_t i = 0; i < shots.size(); ++i)
            if (shots[i].start < c) found = i;
        if (!found) continue;
        const double prev = shots[*found].start;
        const double next = *found + 1 < shots.size() ? shots[*found + 1].start : reelEnd;
        // At a beat of 0.5 an early cut needs 3.48 s since the last shot start and other phases
        // 1.48 s; the 0.02 absorbs rounding to frames.
        const double sinceBar = (phase == Phase::early ? 8 : 4) * beat - beat - 0.02;
        const double around = (phase == Phase::buildUp ? 1 : 2) * beat - 0.02;
        // The new shot keeps the segment of the one it splits, so its picture runs on in the take.
        if (c - prev >= sinceBar && c - prev >= around && next - c >= around)
            shots.insert(shots.begin() + static_cast<std::ptrdiff_t>(*found + 1),
                         Shot{c, shots[*found].segment, false});
    }

    // 3-4. Picture clips in sync with the voice, frozen where the take runs out; punches alternate.
    const double lastUsable = take.duration - 1 / std::max(take.fps, 1.0);
    std::vector<Clip> picture;
    std::vector<Move> moves;
    bool punched = false;
    for (std::size_t i = 0; i < shots.size(); ++i) {
        const double s = shots[i].start;
        const double e = i + 1 < shots.size() ? shots[i + 1].start : reelEnd;
        const auto k = static_cast<std::size_t>(shots[i].segment);
        // The picture keeps the voice's offset, which holds lips and sound together: with the
        // segment at 12.0 in the take and its voice at 4.0, a shot from 3.9 reads from 11.9.
        const double srcStart = segments[k].first + (s - voiceStart[k]);
        const double srcEnd = srcStart + (e - s);
        const double clamped = std::min(srcEnd, lastUsable);
        if (srcStart < clamped) picture.push_back(makeClip(srcStart, clamped, s));
        // A shot that runs past the take holds its last usable picture, also when the shot
        // begins past the take's end: never a time the take does not have.
        if (clamped + 0.001 < srcEnd)
            picture.push_back(makeClip(clamped, clamped, s + std::max(0.0, clamped - srcStart)));
        bool punch = false;
        // Every other shot is enlarged, so that a cut inside continuous picture still shows. The
        // opening shot and the one on the drop stay plain; the latter gets its own punch below.
        if (i > 0 && !(dropCut && std::abs(s - *dropCut) < 0.5 / fps)) punch = !punched;
        if (punch) moves.push_back(makeMove(Move::Kind::punch, s, e, 1.12, 1.12));
        punched = punch;
    }

    // 5-6. The drop: push through the build-up, hold and dim over the gap, then the hit.
    if (dropCut) {
        const double hitStart = *dropCut;
        const double pushEnd = config.gap ? config.gap->start : hitStart;
        // The push is made when more than a bar lies between the build and its end.
        if (config.build && pushEnd - bar > *config.build)
            moves.push_back(makeMove(Move::Kind::push, *config.build, pushEnd, 1.0, 1.06));
        // A gap that starts on or after the hit would give these moves no length, or a negative
        // one.
        if (config.gap && config.gap->start < hitStart) {
            moves.push_back(makeMove(Move::Kind::hold, config.gap->start, hitStart, 1.0, 1.0));
            moves.push_back(makeMove(Move::Kind::dim, config.gap->start, hitStart, 0.0, 0.6));
        }
        moves.push_back(makeMove(Move::Kind::flash, hitStart, hitStart + 2 / fps, 1.0, 0.0));
        moves.push_back(makeMove(Move::Kind::punch, hitStart, hitStart + 6 / fps, 1.16, 1.0));
        moves.push_back(makeMove(Move::Kind::shake, hitStart, hitStart + 6 / fps, 1.0, 0.0));
    }
    // Moves with equal starts keep the order they were added in, so flash, punch and shake stay in
    // that order.
    std::stable_sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) { return a.start < b.start; });

    // 7. Voice clips, widened into the silence around each segment without overlapping.
    std::vector<Clip> voice;
    double previousEnd = 0;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const Segment& seg = segments[k];
        const auto fw = static_cast<std::size_t>(seg.words.front());
        const auto lw = static_cast<std::size_t>(seg.words.back());
        const double vs = voiceStart[k];
        const double ve = vs + (seg.last - seg.first);
        // Stops 20 ms short of the neighbouring word in the take, so that widening does not bring
        // in speech that was cut out. The take's first word may use everything back to 0.
        const double roomBefore = fw >= 1 ? std::max(0.0, seg.first - take.words[fw - 1].end - 0.02) : seg.first;
        const double after = lw + 1 < take.words.size() ? take.words[lw + 1].start - 0.02 : take.duration;
        const double roomAfter = std::max(0.0, after - seg.last);
        double limit = reelEnd;
        if (k + 1 < segments.size()) {
            const double nextStart = voiceStart[k + 1];
            // Leaves the next clip a lead-in of 60 ms, or half the pause if that is less: a pause
            // of 0.3 s allows a tail of 0.24 s, one of 0.08 s is split evenly.
            limit = nextStart - std::min((nextStart - ve) * 0.5, 0.06);
        }
        const double lead = std::max(0.0, std::min(vs - previousEnd, roomBefore));
        const double tail = std::max(0.0, std::min(limit - ve, roomAfter));
        // Source start and reel place move back by the same lead, so the first word still sounds
        // at vs.
        voice.push_back(makeClip(seg.first - lead, seg.last + tail, vs - lead));
        previousEnd = ve + tail;
    }

    // 8. Which segments open a sentence (an unknown phrase is taken to open one).
    std::unordered_map<std::int64_t, std::int64_t> position;
    // If two phrases share an id, the first one keeps its place.
    for (std::size_t i = 0; i < take.phrases.size(); ++i) position.try_emplace(take.phrases[i].id, i);
    std::vector<bool> opens;
    for (const Segment& seg : segments) {
        auto it = position.find(seg.phrases.front());
        opens.push_back(it == position.end() || Director::startsSentence(static_cast<std::size_t>(it->second), take));
    }

    std::vector<double> shotStarts;
    for (const Shot& s : shots) shotStarts.push_back(s.start);

    Edit edit;
    edit.duration = reelEnd;
    edit.fps = fps;
    edit.songStart = config.songStart;
    edit.bars = onReel(config.bars, reelEnd);
    edit.beats = onReel(config.beats, reelEnd);
    edit.drop = config.drop;
    edit.picture = std::move(picture);
    edit.voice = std::move(voice);
    edit.moves = std::move(moves);
    // Gets the cut before the drop, so that without a gap the title appears together with the
    // flash, and the full shot list, so that the hook can also end on an added cut.
    edit.captions =
        captions(segments, opens, voiceStart, shotStarts, reelEnd, take, plan, dropCut, config.gap, beat, fps);
    edit.style = options.style;
    return edit;
}

}  // namespace tavo::Solver
