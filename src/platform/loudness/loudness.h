// Integrated loudness after ITU-R BS.1770 (K-weighting, 400 ms blocks every 100 ms, the absolute
// gate at −70 LUFS and the relative one 10 LU below), measured by libebur128.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>

namespace tavo::loudness {

class LoudnessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The integrated loudness in LUFS of interleaved samples, every channel weighted as a front
// channel; nothing when no block passes the gates (silence, or less than one 400 ms block).
std::optional<double> integrated(std::span<const float> interleaved, int channels, int rate);

}  // namespace tavo::loudness
