// The promo film's music bed, synthesised from a few cue times of the film's script: a chord pad
// over the whole film, a chord bloom under the title card, whooshes into and out of the talk, a
// kick, bass and hat groove under the talk that fills out at the payoff, a riser and arpeggio on
// the payoff, a chime per notification, an arpeggio and a closing chord under the end card, and a
// fade-out. The tempo makes the payoff land on a bar line. Noise and random phases come from one
// fixed-seed generator drawn in a fixed order, so the same cues always give the same samples.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tavo::Score {

inline constexpr int kRate = 48000;
inline constexpr std::uint64_t kSeed = 0x9E3779B97F4A7C15ULL;

// Film times (seconds from the film's first frame) the bed is timed by.
struct Cues {
    double length = 0;             // the film's length (talk end + 4.4)
    double talkStart = 0;          // the creator's clip starts
    double talkEnd = 0;            // and ends
    double outro = 0;              // talk end + 0.8: the closing music is timed from here
    std::vector<double> notes;     // start of every notification, in order
    std::optional<double> payoff;  // the payoff moment, when the script has one
    bool studio = false;           // the Studio look (otherwise the Film look)
};

// The bed under construction: two channels at 48 kHz and the noise generator's state.
struct Mix {
    std::vector<float> left;
    std::vector<float> right;
    std::uint64_t state = kSeed;

    // The next uniform number in [0, 1): the generator advances, then yields its top 53 bits.
    double draw();

    // Filtered noise swept in brightness and across the stereo field from `at` for `length`
    // seconds: rising opens the filter and moves left to right, falling closes it and moves back.
    void whoosh(double at, double length, bool up, double amp);

    // left[i] at 2i, right[i] at 2i + 1.
    std::vector<float> interleaved() const;
};

struct Bed {
    std::vector<float> pcm;  // interleaved stereo at 48 kHz, whole part of length × 48000 frames
    double bpm = 0;
};

// The tempo in beats per minute: the look's preferred one, unless a payoff well into the talk
// lets a nearby tempo in the look's range put it exactly on a bar line.
double tempo(const Cues& cues);

// The whole bed. Never fails; voices falling outside the film are cut at its edges.
Bed compose(const Cues& cues);

}  // namespace tavo::Score
