// The bar-grid programme: voice starts, picture cuts and the end bar of one song layout, frame
// by frame, so that cuts fall just ahead of the beat and the payoff lands on the drop.
//
// It is a shortest path over the voice-start frame of each segment in turn: the first segment's
// starts get a start cost, each later segment's start takes the cheapest pause and cut from a
// start of the one before, and the last segment's starts are closed by the cheapest end bar.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/solver/solver_detail.h"

namespace tavo::Solver {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// What the programme weighs. Costs are summed along a path and compared between paths and
// layouts (a layout's bias is in the same units); frame counts are reel frames, and values in
// seconds are turned into frames with the reel's fps.
struct GridCosts {
    // Grid: the cost of cutting on each frame.
    static constexpr double offGrid = 6.0;        // a frame no beat or bar line lowers (0 … 6)
    static constexpr double onBar = 0.0;          // a bar line, and a beat less than barNear from one
    static constexpr double midBarBeat = 0.5;     // the beat two beats after a bar line (mid-bar)
    static constexpr double otherBeat = 0.8;      // any other beat
    static constexpr double buildBeat = 0.2;      // an off-bar beat in the build before the drop
    static constexpr double barNear = 0.05;       // s: a beat this close to a bar line counts as one
    static constexpr double midBarNear = 0.08;    // s: a beat this close to mid-bar counts as it
    static constexpr double beatReach = 10;       // frames on each side of a beat that it lowers
    static constexpr double aheadFrom = -2;       // frames: cheapest window runs from 2 ahead …
    static constexpr double aheadTo = -1;         // … to 1 ahead of the beat
    static constexpr double perFrameEarly = 0.5;  // each frame earlier than that window
    static constexpr double perFrameLate = 1.5;   // each frame later: a late cut shows more
    static constexpr double fallbackBeat = 0.5;   // s: the beat length of a layout of < 2 beats

    // Voice starts and pauses between segments.
    static constexpr double firstStartLow = 2;     // frames: the earliest the first voice starts
    static constexpr double firstStartHigh = 0.5;  // s: the latest it starts, and no later than its lead-in in the take
    static constexpr double idealFirstStart = 4;   // frames: the first voice's cheapest start
    static constexpr double perFrameFirstStart = 0.15;  // each frame away from it
    static constexpr double shortestPause = 0.06;       // s between two voices at least, outside the payoff rule
    static constexpr double longestPause =
        0.7;                                  // s between two voices at most, plus the song's break before the payoff
    static constexpr double payoffEarly = 2;  // frames the payoff may start before its target
    static constexpr double payoffLate = 1;   // … and after it
    static constexpr double idealPause = 7;   // frames of pause that sound like one telling
    static constexpr double breakPauseSlack = 3;      // under the payoff rule the ideal pause is the break plus this
    static constexpr double pauseSlack = 2;           // frames either side of the ideal that cost nothing
    static constexpr double perFrameLonger = 0.1;     // each frame of pause longer than that
    static constexpr double perFrameShorter = 0.15;   // each frame shorter: clipped breath shows
    static constexpr double longPause = 15;           // frames (plus any break) after which …
    static constexpr double perFrameLongPause = 0.3;  // … each further frame costs this more

    // Cuts between segments.
    static constexpr double latestCut = 5;   // frames after the next voice starts that its cut may come at the latest
    static constexpr double freeLead = 4;    // a cut trailing its voice by fewer frames than this is free …
    static constexpr double leadOffset = 3;  // … and from there on the frames past this count
    static constexpr double perFrameLead = 0.3;       // each frame the cut trails the voice past that
    static constexpr double perFrameEarlyCut = 0.08;  // each frame the cut comes before the voice
    static constexpr double dropClearBefore = 1;      // frames before the break (or drop) to …
    static constexpr double dropClearAfter = 3;       // … frames after the drop: no cut but the payoff's
    static constexpr double shotBeats = 2;            // beats of the shortest comfortable shot
    static constexpr double buildShotBeats = 1;       // … in the build, where cuts quicken
    static constexpr double shotPad =
        2;  // frames added to the previous start-to-cut distance to give the shot's length
    static constexpr double perFrameShortShot = 0.1;  // each frame a shot falls short of the shortest comfortable one

    // The end bar.
    static constexpr double shortestTail = 0.3;      // s after the last word before the reel may end
    static constexpr double easyTail = 0.9;          // s of tail that costs nothing
    static constexpr double perFrameTail = 0.15;     // each frame of tail past that
    static constexpr double longTail = 1.5;          // s of tail after which …
    static constexpr double perFrameLongTail = 0.4;  // … each frame costs this more again
    static constexpr double perFrameHeld = 0.2;      // each frame the last shot runs past the take, on a frozen picture
    static constexpr double dropShare = 0.6;         // share of the reel the drop should land on …
    static constexpr double dropShareSlack = 0.05;   // … give or take this much (free route only)
    static constexpr double perDropShare = 20;       // per unit of share outside that window
    static constexpr double perReelSecond = 0.05;    // each second of reel: shorter reels win ties
};

// Extra cost of a cut d frames after a beat: cheapest one to two frames ahead of it.
double shape(double d) {
    if (d < GridCosts::aheadFrom) return (GridCosts::aheadFrom - d) * GridCosts::perFrameEarly;
    if (d <= GridCosts::aheadTo) return 0;
    return (d - GridCosts::aheadTo) * GridCosts::perFrameLate;
}

// Cost of a picture cut `lead` frames after the voice it opens starts.
double leadCost(double lead) {
    if (lead >= GridCosts::freeLead) return GridCosts::perFrameLead * (lead - GridCosts::leadOffset);
    if (lead >= 0) return 0;
    return GridCosts::perFrameEarlyCut * -lead;
}

// The layout and the segments in frames, as every step reads them.
struct Frames {
    double fps = 0;
    // The grid's last frame, two past the latest end bar: the last a voice may start or a cut fall on.
    std::int64_t top = 0;
    bool hasDrop = false;
    double drop = 0;                    // the drop frame
    double buildStart = 0;              // the build frame, 0 without a build
    double beatLength = 0;              // seconds
    std::optional<std::size_t> payoff;  // the segment that lands on the drop
    double payoffTarget = 0;            // its ideal voice-start frame
    bool payoffRule = false;            // the payoff opens on the drop after the song's break
    double breakPause = 0;              // frames of break the payoff waits under that rule
    std::vector<double> length;         // per segment, its spoken frames

    bool inBuildZone(double f) const { return hasDrop && f >= buildStart && f < drop - 0.5; }
    bool isPayoff(std::size_t i) const { return payoff && i == *payoff; }
    double minPause(std::size_t i) const {
        return payoffRule && isPayoff(i) ? breakPause : GridCosts::shortestPause * fps;
    }
    double maxPause(std::size_t i) const {
        return GridCosts::longestPause * fps + (payoffRule && isPayoff(i) ? breakPause : 0.0);
    }
};

// Start frames of one segment, with the best path into each.
struct Column {
    std::int64_t lo = 0, hi = -1;    // the window of voice-start frames, both included
    std::vector<double> best;        // per start: the cost of the cheapest path that reaches it
    std::vector<std::int64_t> prev;  // per start: the previous segment's start on that path
    std::vector<std::int64_t> cut;   // per start: the picture cut into this segment on that path
    bool has(std::int64_t s) const { return s >= lo && s <= hi; }
    std::size_t at(std::int64_t s) const { return static_cast<std::size_t>(s - lo); }
};

// The cheapest way to close the path: the last segment's start and the end bar's frame.
struct Ending {
    double total = kInf;
    std::int64_t start = 0, end = 0;
};

// Absent when the layout's latest end bar is not a reel time (negative or not a number).
std::optional<Frames> framesOf(const Config& config, const std::vector<Segment>& segments, double fps) {
    const double maxEnd = *std::max_element(config.ends.begin(), config.ends.end());
    const double lastFrame = std::round(fps * maxEnd);
    if (!(lastFrame >= 0)) return std::nullopt;
    Frames f;
    f.fps = fps;
    f.top = static_cast<std::int64_t>(lastFrame) + 2;
    f.hasDrop = config.drop.has_value();
    f.drop = f.hasDrop ? fps * *config.drop : 0;
    f.buildStart = config.build ? fps * *config.build : 0;
    f.beatLength = config.beats.size() >= 2
                       ? (config.beats.back() - config.beats.front()) / static_cast<double>(config.beats.size() - 1)
                       : GridCosts::fallbackBeat;
    if (f.hasDrop)
        for (std::size_t i = 0; i < segments.size(); ++i)
            if (segments[i].moment) {
                f.payoff = i;
                break;
            }
    f.payoffTarget = f.payoff ? f.drop - fps * *segments[*f.payoff].moment : 0;
    f.payoffRule = f.payoff && config.gap && *segments[*f.payoff].moment == 0;
    f.breakPause = f.payoffRule ? fps * (*config.drop - config.gap->start) : 0;
    f.length.resize(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) f.length[i] = fps * (segments[i].last - segments[i].first);
    return f;
}

// Grid cost of every frame: high everywhere, low just ahead of beats and bar lines.
std::vector<double> gridCosts(const Config& config, const Frames& f) {
    std::vector<double> grid(static_cast<std::size_t>(f.top + 1), GridCosts::offGrid);
    auto offer = [&](double t, double w) {
        const double whole = std::trunc(t);
        const double from = std::max(whole - GridCosts::beatReach, 0.0);
        const double to = std::min(whole + GridCosts::beatReach, static_cast<double>(f.top));
        for (double frame = from; frame <= to; frame += 1) {
            double& g = grid[static_cast<std::size_t>(frame)];
            g = std::min(g, w + shape(frame - t));
        }
    };
    auto nearBar = [&](double t, double offset, double distance) {
        return std::any_of(config.bars.begin(), config.bars.end(),
                           [&](double b) { return std::abs(b + offset - t) < distance; });
    };
    for (double b : config.beats) {
        double w = nearBar(b, 0, GridCosts::barNear)                     ? GridCosts::onBar
                   : nearBar(b, 2 * f.beatLength, GridCosts::midBarNear) ? GridCosts::midBarBeat
                                                                         : GridCosts::otherBeat;
        if (w != GridCosts::onBar && f.inBuildZone(f.fps * b)) w = GridCosts::buildBeat;
        offer(f.fps * b, w);
    }
    for (double b : config.bars) offer(f.fps * b, GridCosts::onBar);
    return grid;
}

// Windows of allowed voice-start frames, kept in doubles until they are known to be small;
// absent when some segment has no frame left to start on.
std::optional<std::vector<Column>> voiceWindows(const std::vector<Segment>& segments, const Frames& f) {
    const std::size_t n = segments.size();
    std::vector<Column> columns(n);
    double lo = GridCosts::firstStartLow;
    double hi = std::min(std::floor(f.fps * segments[0].first), std::floor(f.fps * GridCosts::firstStartHigh));
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            lo = std::ceil(lo + f.length[i - 1] + f.minPause(i));
            hi = std::floor(hi + f.length[i - 1] + f.maxPause(i));
        }
        // Well-formed segments never start below frame 2; segments that end before they start
        // (a damaged take map) could push a window below frame 0 and its cuts off the grid.
        lo = std::max(lo, 0.0);
        if (f.isPayoff(i)) {
            lo = std::max(lo, std::ceil(f.payoffTarget - GridCosts::payoffEarly));
            hi = std::min(hi, std::floor(f.payoffTarget + GridCosts::payoffLate));
        }
        hi = std::min(hi, static_cast<double>(f.top));
        if (!(hi >= lo)) return std::nullopt;
        Column& c = columns[i];
        c.lo = static_cast<std::int64_t>(lo);
        c.hi = static_cast<std::int64_t>(hi);
        const auto size = static_cast<std::size_t>(c.hi - c.lo + 1);
        c.best.assign(size, kInf);
        c.prev.assign(size, -1);
        c.cut.assign(size, -1);
    }
    return columns;
}

// The first segment's starts cost only their distance from the ideal first start.
void priceFirstStarts(Column& first) {
    for (std::int64_t s = first.lo; s <= first.hi; ++s)
        first.best[first.at(s)] =
            GridCosts::perFrameFirstStart * std::abs(static_cast<double>(s) - GridCosts::idealFirstStart);
}

// Cost of a pause of `pause` frames between two voices whose shortest pause is `minPause`.
double pauseCost(double pause, double minPause, double fps) {
    const bool afterBreak = minPause > GridCosts::shortestPause * fps;
    const double target = afterBreak ? minPause + GridCosts::breakPauseSlack : GridCosts::idealPause;
    const double extra = afterBreak ? minPause : 0;
    double cost = 0;
    const double excess = std::abs(pause - target) - GridCosts::pauseSlack;
    if (excess > 0) cost += (pause > target ? GridCosts::perFrameLonger : GridCosts::perFrameShorter) * excess;
    cost += GridCosts::perFrameLongPause * std::max(0.0, pause - GridCosts::longPause - extra);
    return cost;
}

// What the cuts into one segment are chosen against.
struct CutRules {
    double previousLength = 0;  // frames of the segment before
    bool payoff = false;        // this is the payoff segment: it cuts just before the drop
    bool onDrop = false;        // … exactly one frame before it (its moment is 0)
    double sourceLead = 0;      // whole frames of take before this segment's first word
    double dropCut = 0;         // the frame before the drop
    double zoneStart = 0;       // the frame from which only the payoff may cut, to past the drop
};

struct Cut {
    double cost = kInf;
    double frame = -1;
};

// The cheapest cut between the previous segment's start pd and this segment's start sd.
Cut cheapestCut(double pd, double sd, const CutRules& rules, const std::vector<double>& grid, const Frames& f) {
    double cFrom = std::max({pd + 1, std::ceil(pd + rules.previousLength), sd - rules.sourceLead});
    double cTo = std::min(sd + GridCosts::latestCut, static_cast<double>(f.top));
    if (rules.payoff) {
        cTo = std::min(cTo, rules.dropCut);
        if (rules.onDrop) cFrom = std::max(cFrom, rules.dropCut);
    }
    Cut best;
    for (double c = cFrom; c <= cTo; c += 1) {
        if (f.hasDrop && !rules.payoff && c > rules.zoneStart - GridCosts::dropClearBefore &&
            c < f.drop + GridCosts::dropClearAfter)
            continue;
        const double shortest =
            f.fps * f.beatLength * (f.inBuildZone(c) ? GridCosts::buildShotBeats : GridCosts::shotBeats);
        const double cost = grid[static_cast<std::size_t>(c)] + leadCost(c - sd) +
                            GridCosts::perFrameShortShot * std::max(0.0, shortest - (c - pd + GridCosts::shotPad));
        if (cost < best.cost) {
            best.cost = cost;
            best.frame = c;
        }
    }
    return best;
}

// Fills segment i's column from segment i - 1's: for each start, the cheapest previous start,
// pause and cut before it.
void linkSegment(std::size_t i, std::vector<Column>& columns, const std::vector<double>& grid,
                 const std::vector<Segment>& segments, const Config& config, const Frames& f) {
    const Column& before = columns[i - 1];
    Column& here = columns[i];
    const double fps = f.fps;
    const double len = f.length[i - 1];
    const double minP = f.minPause(i), maxP = f.maxPause(i);
    CutRules rules;
    rules.previousLength = len;
    rules.payoff = f.isPayoff(i);
    rules.onDrop = rules.payoff && *segments[i].moment == 0;
    rules.sourceLead = std::floor(fps * segments[i].first);
    rules.dropCut = std::round(f.drop) - 1;
    rules.zoneStart = config.gap ? fps * config.gap->start : f.drop;

    for (std::int64_t s = here.lo; s <= here.hi; ++s) {
        const auto sd = static_cast<double>(s);
        const double pFrom = std::max(std::ceil(sd - len - maxP), static_cast<double>(before.lo));
        const double pTo = std::min(std::floor(sd - len - minP), static_cast<double>(before.hi));
        for (double pd = pFrom; pd <= pTo; pd += 1) {
            const auto p = static_cast<std::int64_t>(pd);
            const double prior = before.best[before.at(p)];
            if (prior == kInf) continue;
            // Under the payoff rule the voice before the payoff ends before the song's break.
            if (f.payoffRule && rules.payoff && fps * config.gap->start < pd + len) continue;

            const Cut cut = cheapestCut(pd, sd, rules, grid, f);
            if (cut.cost == kInf) continue;

            const double total = prior + pauseCost(sd - (pd + len), minP, fps) + cut.cost;
            const std::size_t k = here.at(s);
            if (total < here.best[k]) {
                here.best[k] = total;
                here.prev[k] = p;
                here.cut[k] = static_cast<std::int64_t>(cut.frame);
            }
        }
    }
}

// The cheapest pair of the last segment's start and an end bar.
Ending cheapestEnding(const Column& tail, const Config& config, const Segment& lastSegment, const TakeMap& take,
                      const SolveOptions& options, const Frames& f) {
    const double fps = f.fps;
    const bool dropShare = options.route == Route::free && !options.dropAt && f.hasDrop;
    Ending best;
    for (std::int64_t s = tail.lo; s <= tail.hi; ++s) {
        const double prior = tail.best[tail.at(s)];
        if (prior == kInf) continue;
        const auto sd = static_cast<double>(s);
        for (double e : config.ends) {
            const double E = std::round(fps * e);
            const double tailFrames = E - (sd + f.length.back());
            if (tailFrames < GridCosts::shortestTail * fps) continue;
            double cost = GridCosts::perFrameTail * std::max(0.0, tailFrames - GridCosts::easyTail * fps) +
                          GridCosts::perFrameLongTail * std::max(0.0, tailFrames - GridCosts::longTail * fps);
            const double takeEnd = lastSegment.first + (E - sd) / fps;
            if (takeEnd > take.duration) cost += GridCosts::perFrameHeld * fps * (takeEnd - take.duration);
            if (dropShare)
                cost += GridCosts::perDropShare *
                        std::max(0.0, std::abs(*config.drop / e - GridCosts::dropShare) - GridCosts::dropShareSlack);
            cost += GridCosts::perReelSecond * e;
            if (prior + cost < best.total) {
                best.total = prior + cost;
                best.start = s;
                best.end = static_cast<std::int64_t>(E);
            }
        }
    }
    return best;
}

// Reads the winning path back from the last segment's start.
Solution walkBack(const std::vector<Column>& columns, const Ending& ending, const Config& config) {
    const std::size_t n = columns.size();
    Solution out;
    out.config = config;
    out.cost = ending.total + config.bias;
    out.end = ending.end;
    out.voice.assign(n, 0);
    out.cuts.assign(n - 1, 0);
    std::int64_t s = ending.start;
    for (std::size_t i = n; i-- > 0;) {
        out.voice[i] = s;
        if (i == 0) break;
        const Column& c = columns[i];
        out.cuts[i - 1] = c.cut[c.at(s)];
        s = c.prev[c.at(s)];
    }
    return out;
}

}  // namespace

std::optional<Solution> cheapestPlacement(const Config& config, const std::vector<Segment>& segments,
                                          const TakeMap& take, const SolveOptions& options) {
    if (config.ends.empty() || segments.empty()) return std::nullopt;
    const auto frames = framesOf(config, segments, options.fps);
    if (!frames) return std::nullopt;
    const std::vector<double> grid = gridCosts(config, *frames);
    auto columns = voiceWindows(segments, *frames);
    if (!columns) return std::nullopt;
    priceFirstStarts(columns->front());
    for (std::size_t i = 1; i < segments.size(); ++i) linkSegment(i, *columns, grid, segments, config, *frames);
    const Ending ending = cheapestEnding(columns->back(), config, segments.back(), take, options, *frames);
    if (ending.total == kInf) return std::nullopt;
    return walkBack(*columns, ending, config);
}

}  // namespace tavo::Solver
