// Small hand-made take maps, song maps and plans for the solver's tests.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/model/plan.h"
#include "engine/model/song_map.h"
#include "engine/model/take_map.h"

namespace tavo::test {

// A take spoken at an even pace: each phrase's words last `word` seconds with `gap` between
// them, phrases `pause` apart, starting at `lead`. Phrase ids are 0, 1, 2 … unless given.
struct TakeSpec {
    std::vector<std::string> phrases;
    double word = 0.4;
    double gap = 0.1;
    double pause = 0.8;
    double lead = 0.5;
    double tail = 1.0;  // silence after the last word
    std::vector<std::int64_t> ids;
};

inline TakeMap makeTake(const TakeSpec& spec) {
    TakeMap take;
    take.source = "/takes/sample.mp4";
    take.width = 1080;
    take.height = 1920;
    take.fps = 30;
    double t = spec.lead;
    for (std::size_t p = 0; p < spec.phrases.size(); ++p) {
        std::istringstream in(spec.phrases[p]);
        std::string text;
        Phrase phrase;
        phrase.id = p < spec.ids.size() ? spec.ids[p] : static_cast<std::int64_t>(p);
        phrase.words.lower = static_cast<std::int64_t>(take.words.size());
        phrase.start = t;
        while (in >> text) {
            take.words.push_back({text, t, t + spec.word, 0.9});
            t += spec.word + spec.gap;
        }
        t -= spec.gap;
        phrase.end = t;
        phrase.text = spec.phrases[p];
        phrase.words.upper = static_cast<std::int64_t>(take.words.size());
        take.phrases.push_back(phrase);
        t += spec.pause;
    }
    take.duration = t - spec.pause + spec.tail;
    return take;
}

// The five sentences of the sample take.
inline TakeSpec sampleSpec() {
    TakeSpec spec;
    spec.phrases = {"Um, so, this is how I edit my videos now.", "It used to take me hours every single week.",
                    "Now I just press record and talk to the camera.", "Watch what happens next.",
                    "That's the whole trick."};
    return spec;
}

// A song with an even grid: `bars` bars of four beats at `bpm`, one section every four bars,
// and drops as given.
inline SongMap makeSong(double bpm, int bars, std::vector<Drop> drops = {}) {
    SongMap song;
    song.source = "/songs/sample.wav";
    song.bpm = bpm;
    const double beat = 60 / bpm;
    for (int b = 0; b < bars; ++b) {
        song.bars.push_back(b * 4 * beat);
        for (int k = 0; k < 4; ++k) song.beats.push_back((b * 4 + k) * beat);
    }
    song.duration = bars * 4 * beat;
    for (int b = 0; b < bars; b += 4) song.sections.push_back({b * 4 * beat, std::min(b + 4, bars) * 4 * beat});
    song.drops = std::move(drops);
    song.hz = 10;
    const auto samples = static_cast<std::size_t>(song.duration * song.hz);
    song.energy.assign(samples, 0.5);
    song.drums = song.bass = song.vocal = song.loudness = song.energy;
    return song;
}

// The sample song: 120 BPM, 20 bars of 2 s, a drop at 24 s after a half-second break.
inline SongMap sampleSong() { return makeSong(120, 20, {Drop{24.0, 0.8, 16.0, Span{23.5, 24.0}}}); }

// Hook, body, payoff and loop line of the sample take.
inline Plan samplePlan() {
    Plan plan;
    plan.hook = 0;
    plan.body = {1, 2};
    plan.payoff = 3;
    plan.loopLine = 4;
    plan.onScreenHook = "How I edit my videos";
    plan.emphasis = {"videos", "trick"};
    plan.title = "How I edit";
    plan.caption = "This is how I edit my videos now.";
    plan.hashtags = {"videos", "trick"};
    plan.model = "heuristic";
    return plan;
}

}  // namespace tavo::test
