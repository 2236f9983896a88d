// The reel's voice: the timeline's voice clips read out of the take and laid on the reel, each
// with 5 ms fades at its ends; clips that overlap on the reel are mixed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/timeline.h"

namespace tavo::Renderer::Voice {

// Length of the fade at each end of a clip, in placement ticks (5 ms).
inline constexpr std::int64_t kRampTicks = kTicksPerSecond / 200;

// One voice clip as it sits on the reel; times are placement ticks.
struct Piece {
    std::int64_t at = 0;        // reel start
    std::int64_t length = 0;    // reel length: the take range over the clip's speed
    std::int64_t srcStart = 0;  // take range read
    std::int64_t srcEnd = 0;
    double speed = 1;
    bool ramps = false;  // fades in and out (pieces longer than two fades)

    bool operator==(const Piece&) const = default;
};

// The timeline's voice clips cut to the take's sound, which ends at `audioEnd` seconds: clips
// left with 10 ms or less, and clips whose speed is not above 0, are left out.
std::vector<Piece> lay(const Timeline& timeline, double audioEnd);

// The reel's voice from 0 to the timeline's duration, from the take's first audio track (a clip
// at another speed than 1 is resampled, so its pitch moves with its speed):
// exactly duration × 48000 frames (to the nearest whole number) of `channels` interleaved
// channels (the voice repeated in each), zero where no clip sounds; silence for a take without
// sound. Throws media::MediaError when the take cannot be read, also half-way.
std::vector<float> read(const Timeline& timeline, const std::string& take, int channels = 1);

}  // namespace tavo::Renderer::Voice
