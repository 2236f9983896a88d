// Cuts a long recording into utterances at its pauses, so that each can be decoded on its own.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tavo::speech {

struct Utterance {
    std::size_t begin = 0;  // first sample
    std::size_t end = 0;    // one past the last sample
};

struct UtteranceLimits {
    double shortest = 3.0;  // seconds; a pause ends an utterance only once it is this long
    double longest = 25.0;  // seconds; longer speech is cut at its quietest moment
    double pause = 0.3;     // seconds of quiet that make a pause
    // Seconds; a longer pause ends an utterance however short it is. Bridging it would only feed
    // the decoder silence (and pull the utterance's cepstral mean towards it).
    double bridge = 2.0;
};

// Splits `samples` (16 kHz) at pauses. Stretches without any sound above the noise floor are left
// out; the utterances returned are in order, do not overlap, and each keeps a margin of the pause
// around its speech.
std::vector<Utterance> splitUtterances(std::span<const float> samples, const UtteranceLimits& limits = {});

}  // namespace tavo::speech
