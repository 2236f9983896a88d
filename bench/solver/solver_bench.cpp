// Solve time of a reel plan from a 10-minute take against a 4-minute song. Both maps are made up
// here: sentences of even words with short pauses, and a 120 BPM song with sections, drops and
// an energy curve. One plan fits at once; the other holds twice the speech a reel allows, so the
// solver has to drop optional phrases one by one.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/solver/solver.h"

using namespace tavo;

namespace {

TakeMap makeTake(double seconds) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> word(0.18, 0.45), gap(0.03, 0.12), pause(0.3, 1.4);
    std::uniform_int_distribution<int> length(4, 12);
    TakeMap take;
    take.source = "bench.mp4";
    take.fps = 30;
    double t = 0.4;
    std::int64_t id = 0;
    while (t < seconds - 5) {
        Phrase p;
        p.id = id++;
        p.start = t;
        p.words.lower = static_cast<std::int64_t>(take.words.size());
        const int n = length(rng);
        for (int i = 0; i < n; ++i) {
            const double len = word(rng);
            std::string text = i == 0 ? "Word" : "word";
            if (i + 1 == n) text += ".";
            take.words.push_back({text, t, t + len, 0.9});
            t += len + gap(rng);
        }
        p.end = take.words.back().end;
        p.words.upper = static_cast<std::int64_t>(take.words.size());
        p.text = "phrase";
        take.phrases.push_back(p);
        t = p.end + pause(rng);
    }
    take.duration = seconds;
    return take;
}

SongMap makeSong(double seconds) {
    SongMap song;
    song.source = "bench.wav";
    song.bpm = 120;
    song.duration = seconds;
    for (double b = 0; b < seconds; b += 0.5) song.beats.push_back(b);
    for (double b = 0; b < seconds; b += 2) song.bars.push_back(b);
    for (double s = 0; s < seconds; s += 16) song.sections.push_back({s, std::min(s + 16, seconds)});
    for (double s = 0; s < seconds; s += 8) song.phrases.push_back({s, std::min(s + 8, seconds)});
    song.drops = {Drop{48, 0.9, 40.0, Span{47.5, 48}}, Drop{112, 0.8, 104.0, Span{111, 112}},
                  Drop{176, 0.7, std::nullopt, std::nullopt}, Drop{24, 0.5, std::nullopt, Span{23.5, 24}}};
    song.hz = 10;
    for (int i = 0; i < static_cast<int>(seconds * 10); ++i)
        song.energy.push_back(0.4 + 0.4 * ((i / 160) % 2) + 0.05 * ((i % 40) / 40.0));
    song.drums = song.bass = song.vocal = song.loudness = song.energy;
    return song;
}

// A plan of consecutive phrases from the middle of the take with about `speech` seconds.
Plan makePlan(const TakeMap& take, double speech) {
    Plan plan;
    std::size_t first = take.phrases.size() / 2;
    plan.hook = take.phrases[first].id;
    double total = take.phrases[first].end - take.phrases[first].start;
    std::size_t i = first + 1;
    while (total < speech && i + 2 < take.phrases.size()) {
        plan.body.push_back(take.phrases[i].id);
        total += take.phrases[i].end - take.phrases[i].start;
        ++i;
    }
    plan.payoff = take.phrases[i].id;
    plan.loopLine = take.phrases[i + 1].id;
    plan.onScreenHook = "Word word word";
    plan.emphasis = {"word"};
    plan.model = "bench";
    return plan;
}

template <class F>
double medianSeconds(int runs, F f) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    const TakeMap take = makeTake(600);
    const SongMap song = makeSong(240);
    std::printf("take: %.0f s, %zu words, %zu phrases; song: %.0f s, %zu bars, %zu drops\n", take.duration,
                take.words.size(), take.phrases.size(), song.duration, song.bars.size(), song.drops.size());

    // The solver's progress lines would drown the figures.
    const int savedErr = dup(STDERR_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    for (double speech : {20.0, 45.0}) {
        const Plan plan = makePlan(take, speech);
        Edit edit;
        dup2(devNull, STDERR_FILENO);
        const double seconds = medianSeconds(9, [&] { edit = Solver::solve(take, song, plan, SolveOptions{}); });
        dup2(savedErr, STDERR_FILENO);
        std::printf(
            "plan of %zu phrases (%.0f s of speech): solve %.2f ms (median of 9) -> reel %.2f s, %zu shots, %zu "
            "captions\n",
            plan.body.size() + 3, speech, seconds * 1000, edit.duration, edit.picture.size(), edit.captions.size());
    }
    close(devNull);
    close(savedErr);
    return 0;
}
