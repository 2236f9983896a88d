#include "platform/loudness/loudness.h"

#include <ebur128.h>

#include <cmath>
#include <memory>

namespace tavo::loudness {

std::optional<double> integrated(std::span<const float> interleaved, int channels, int rate) {
    if (channels <= 0 || rate <= 0) return std::nullopt;
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> st(
        ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate), EBUR128_MODE_I),
        [](ebur128_state* p) { ebur128_destroy(&p); });
    if (!st) throw LoudnessError("cannot start the loudness meter");
    // The library weighs a third channel as centre, a fourth not at all and the surrounds by
    // 1.41; every channel here is a plain front one.
    for (int c = 0; c < channels; ++c) {
        if (ebur128_set_channel(st.get(), static_cast<unsigned>(c), EBUR128_LEFT) != EBUR128_SUCCESS)
            throw LoudnessError("the loudness meter refused a channel");
    }
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    if (ebur128_add_frames_float(st.get(), interleaved.data(), frames) != EBUR128_SUCCESS)
        throw LoudnessError("the loudness meter failed");
    double lufs = 0;
    if (ebur128_loudness_global(st.get(), &lufs) != EBUR128_SUCCESS) throw LoudnessError("the loudness meter failed");
    // −∞ when no block passed the gates.
    if (!std::isfinite(lufs)) return std::nullopt;
    return lufs;
}

}  // namespace tavo::loudness
