// Sound levels: integrated loudness after ITU-R BS.1770 (K-weighting, 400 ms blocks every 100 ms,
// the absolute gate at −70 LUFS and the relative one 10 LU below), measured by libebur128, and the
// look-ahead peak limiter that keeps a mix below full scale. Samples are 32-bit floats,
// interleaved by frame (frame k of an n-channel array is the n values from index k × n).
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

// The limiter's output ceiling, −1.5 dBFS (the float nearest to 10^(−1.5/20)).
inline constexpr float ceiling = 0.8413951f;

// Limits 48 kHz samples in place to `ceiling` with a 5 ms look-ahead: the gain eases down over the
// 10 ms before a peak and recovers with an 80 ms time constant. Leaves them untouched, bit for bit,
// when no sample is above the ceiling.
void limit(std::span<float> samples, int channels);

}  // namespace tavo::loudness
