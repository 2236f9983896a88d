// Music understanding: the raw analysis of a song (beat and bar grid, tempo, sections and
// segments, drum/bass/vocal activity, momentary loudness) and its compact JSON form for the
// song cache. The song map is derived from this result elsewhere; nothing here rounds,
// normalises or smooths for the map's sake.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

class MusicError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace MusicAnalyzer {

// One value of a curve, stamped in song seconds.
struct TimedValue {
    double time = 0;
    float value = 0;
    bool operator==(const TimedValue&) const = default;
};

struct TimeRange {
    double start = 0;
    double end = 0;
    bool operator==(const TimeRange&) const = default;
};

struct Rhythm {
    std::vector<double> beats;  // seconds, ascending
    std::vector<double> bars;   // downbeats, seconds, ascending; each is also a beat
    std::optional<float> bpm;   // least-squares tempo over the beats; absent with too few beats
    bool operator==(const Rhythm&) const = default;
};

struct Structure {
    std::vector<TimeRange> sections;  // large parts (intro, build, drop…), cover the song
    std::vector<TimeRange> segments;  // finer phrases, cover the song, split at every section
    bool operator==(const Structure&) const = default;
};

// Activity in 0..1 per instrument, one value per 0.1 s stamped at the centre of its 0.1 s.
// Instruments: "drum", "bass", "vocal".
struct InstrumentActivity {
    std::map<std::string, std::vector<TimedValue>> instruments;
    bool operator==(const InstrumentActivity&) const = default;
};

// EBU R128 momentary loudness (400 ms window) in LUFS every 100 ms, stamped at the end of its
// window; silence is -infinity.
struct Loudness {
    std::vector<TimedValue> momentary;
    bool operator==(const Loudness&) const = default;
};

// The whole raw result. A part is absent when the song gives it nothing to stand on (no
// rhythm in silence, for instance).
struct Result {
    std::optional<Rhythm> rhythm;
    std::optional<Structure> structure;
    std::optional<InstrumentActivity> instrumentActivity;
    std::optional<Loudness> loudness;
    bool operator==(const Result&) const = default;
};

// Analyses interleaved float samples (frames × channels, nominally -1..1) at `rate` frames per
// second, time 0 being the first frame. Throws MusicError for an absurd rate or channel count
// or a sample count that is not a whole number of frames.
Result analyze(std::span<const float> interleaved, int rate, int channels);

// The same for a song handed on in pieces as it is decoded: only what the analysis keeps per
// frame (100 frames a second) grows with the song, never the sound. finish() gives what
// analyze() gives for the pieces put together.
class Stream {
public:
    // Throws MusicError for an absurd rate or channel count.
    Stream(int rate, int channels);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    // Throws MusicError for a piece that is not a whole number of frames, or after finish().
    void add(std::span<const float> interleaved);
    Result finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The same for planar samples: one equally long list per channel.
Result analyzePlanar(const std::vector<std::span<const float>>& channels, int rate);

// Compact JSON of a result; non-finite numbers are written as the strings "inf", "-inf" and
// "nan". decode(encode(r)) == r.
std::string encode(const Result& result);

// Reads what encode wrote. Throws MusicError when the text is not such a document.
Result decode(std::string_view json);

}  // namespace MusicAnalyzer
}  // namespace tavo
