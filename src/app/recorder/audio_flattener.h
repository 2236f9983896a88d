// A take recorded with both the microphone and the system audio has two sound tracks; the
// flattener rewrites it with one stereo track, the mix of both, beside the unchanged picture,
// under the same name.
#pragma once

#include <filesystem>
#include <span>
#include <stdexcept>
#include <vector>

namespace tavo::app {

class FlattenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace AudioFlattener {

enum class Result { untouched, flattened };

// Rewrites the take when it has a picture and at least two sound tracks, and leaves it untouched
// otherwise. The mix is built beside the take as ".mix-<UUID>.mp4" and replaces it only when both
// the picture and every sound track were read to their ends and the new movie's picture and
// sound last as long as the take's, within a frame. Throws FlattenError on any failure; the take
// is then as it was and no mix file is left.
Result flatten(const std::filesystem::path& take);

// The sum of sound tracks as 48 kHz stereo (a mono track goes to both sides at full level; a
// track of more channels keeps its first two), as long as the longest, limited so that no
// sample goes above the limiter's ceiling. Each track is interleaved with its channel count.
std::vector<float> mix(const std::vector<std::vector<float>>& tracks, const std::vector<int>& channels);

}  // namespace AudioFlattener

}  // namespace tavo::app
