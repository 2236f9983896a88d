// The take's sound as the analysis uses it: one list of mono samples at 16 kHz aligned to the
// movie's time zero, with the level measurements built on it (voice series, word tightening,
// onsets of percussive sounds).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/take_map.h"
#include "platform/tempfile/temporary_file.h"

namespace tavo::TakeAnalyzer {

// The entry at index p × (n − 1), truncated, of the sorted values; 0 for no values.
float percentile(std::vector<float> values, double p);

struct Audio {
    static constexpr int sampleRate = 16000;

    std::vector<float> samples;  // sample k belongs to time k / sampleRate; never empty

    // The first audio track of the movie at `path`, decoded, mixed down and resampled; absent when
    // the movie has no audio track or the track yields no samples. Throws media::MediaError.
    static std::optional<Audio> read(const std::string& path);

    // A new private file "tavocut-<UUID>.caf" in the temporary folder holding exactly the samples
    // (CAF, 32-bit float, 16 kHz, one channel). The file goes away with the returned object.
    std::unique_ptr<TemporaryFile> writeTemporary() const;

    // dBFS of the root mean square of each frame of `step` seconds (the last frame may be
    // shorter); a silent frame reads −120 dB.
    std::vector<float> levels(double step) const;

    // `count` values in [0, 1] at `perSecond` a second: 1 for the loudest 5 % of frames, 0 for 40 dB
    // below them and beyond the end of the audio.
    std::vector<double> loudness(double perSecond, std::int64_t count) const;

    // The words (in order of start) with starts and ends moved onto where the voice is: a long
    // quiet stretch inside a word ends it early or starts it late.
    std::vector<Word> tighten(std::vector<Word> words) const;

    // The start of the 10 ms level frame in [start, end) with the steepest rise over the quietest
    // of the three frames before it; `start` when the span holds no such frame.
    static double onset(double start, double end, const std::vector<float>& levels, double step);
};

}  // namespace tavo::TakeAnalyzer
