// Classifies short stretches of a take's sound into the few everyday sounds the editing uses:
// claps, finger snaps, clicks, typing and laughter.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavo {

class SoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace SoundClassifier {

constexpr int sampleRate = 16000;

// Every label a window can carry: "clapping", "finger_snapping", "laughter", "belly_laugh",
// "typing", "typing_computer_keyboard", "click".
const std::vector<std::string>& labels();

struct Window {
    double start = 0;  // seconds from the first sample
    double end = 0;
    std::vector<std::pair<std::string, double>> confidences;  // every label, each in [0, 1]

    // The confidence of one label; absent for a label this classifier does not know.
    std::optional<double> confidence(std::string_view label) const;
};

struct Options {
    double window = 1.0;    // seconds
    double overlap = 0.75;  // fraction of a window shared with the next; hop = window × (1 − overlap)
    bool debug = false;     // writes each transient's and laugh's measures to standard error
};

// Judges mono samples at `sampleRate` per second in overlapping windows, in time order. Windows
// start every hop from 0; a last window ends at the last sample so the tail is judged too, and a
// recording shorter than one window is judged as one. No samples give no windows. Throws
// SoundError for a window that is not positive or an overlap outside [0, 1).
std::vector<Window> classify(std::span<const float> samples, const Options& options = {});

}  // namespace SoundClassifier
}  // namespace tavo
