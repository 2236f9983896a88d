// The music analyser. One short-time spectrum of the mono mix at 100 frames per second, folded
// into about 60 bands (linear in the bass, eighth-octaves above), feeds everything but the
// loudness meter:
// - beats: onsets of three band families (kick and bass; snare, clap and chord attacks; hats),
//   each in units of its own spread. The tempo comes from the autocorrelation at a period and
//   its multiples, over the song and again over 8 s windows for music whose tempo moves; a
//   dynamic-programming tracker follows the kicks and snares with the hats as a faint guide,
//   expecting the beat length of the windows; the level is doubled where kicks and snares fall
//   as regularly between the beats as on them, or where they take turns only at twice the level
//   (a fast backbeat under a syncopated kick); each stretch of music keeps the half-beat phase
//   that its kicks and snares confirm, so off-beat hats never carry the beat and an intro without
//   kick takes the phase of the music around it. Edges without a steady stroke (silence, noise) are trimmed,
//   and a song whose envelope shows no steady period has no rhythm. The tempo is a
//   least-squares line through the beat times;
// - bars: the 4/4 phase whose beats carry the kick and the change of harmony (chroma above
//   the bass, a bar before against a bar after), with the backbeat snare on two and four;
// - instruments: median-filter separation of the band energies into percussive and harmonic
//   parts, then drum = percussive energy, bass = harmonic energy below 250 Hz, vocal = harmonic
//   energy of the voice band, each against the song's own loud level;
// - sections and segments: beat-synchronous timbre, chroma and level features, a
//   self-similarity matrix and a checkerboard novelty curve read at the bar lines;
// - loudness: libebur128's momentary loudness every 100 ms.
// Each has its own file: music_spectrum (spectrum and separation), music_beats, music_instruments
// and music_structure; this one measures the loudness and puts the result together.
#include "platform/music/music_analyzer.h"

#include "platform/music/music_beats.h"
#include "platform/music/music_instruments.h"
#include "platform/music/music_spectrum.h"
#include "platform/music/music_structure.h"

#include <ebur128.h>

#include <memory>
#include <span>

namespace tavo::MusicAnalyzer {
namespace {

using namespace detail;

Loudness loudness(std::span<const float> interleaved, int rate, int channels) {
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> st(
        ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate), EBUR128_MODE_M),
        [](ebur128_state* p) { ebur128_destroy(&p); });
    if (!st) throw MusicError("cannot start the loudness meter");
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    const std::size_t hop = static_cast<std::size_t>(rate / 10);
    Loudness out;
    for (std::size_t at = 0; at + hop <= frames; at += hop) {
        if (ebur128_add_frames_float(st.get(), interleaved.data() + at * channels, hop) != EBUR128_SUCCESS)
            throw MusicError("the loudness meter failed");
        const std::size_t end = at + hop;
        if (end * 10 < static_cast<std::size_t>(rate) * 4) continue;  // the first full window ends at 0.4 s
        double lufs = 0;
        if (ebur128_loudness_momentary(st.get(), &lufs) != EBUR128_SUCCESS)
            throw MusicError("the loudness meter failed");
        out.momentary.push_back({static_cast<double>(end) / rate, static_cast<float>(lufs)});
    }
    return out;
}

Result analyzeMono(const std::vector<float>& mono, std::span<const float> interleaved, int rate, int channels) {
    const double duration = static_cast<double>(mono.size()) / rate;
    Result r;
    r.loudness = loudness(interleaved, rate, channels);
    const Spectrum s = spectrum(mono, rate);

    std::vector<double> frameDb(static_cast<std::size_t>(s.frames));
    for (int f = 0; f < s.frames; ++f) {
        double sum = 0;
        for (int b = 0; b < s.bands.count; ++b) sum += s.at(f, b);
        frameDb[f] = toDb(sum);
    }
    const Separation parts = separate(s);
    const Pulse p = pulse(s, parts, onsetEnvelope(mono, rate));
    Grid grid = findBeats(p, frameDb);
    int phase = 0;
    if (!grid.beats.empty()) {
        phase = downbeatPhase(grid, p, s);
        Rhythm rh;
        rh.beats = grid.beats;
        for (std::size_t i = 0; i < grid.beats.size(); ++i)
            if (grid.index[i] % 4 == phase) rh.bars.push_back(grid.beats[i]);
        rh.bpm = static_cast<float>(60.0 / grid.period);
        r.rhythm = std::move(rh);
    }
    r.instrumentActivity = instruments(s, parts, duration);
    r.structure = structure(s, grid, phase, duration);
    return r;
}

void checkFormat(int rate, int channels) {
    if (rate < 8000 || rate > 384000) throw MusicError("unusable sample rate " + std::to_string(rate));
    if (channels < 1 || channels > 64) throw MusicError("unusable channel count " + std::to_string(channels));
}

}  // namespace

Result analyze(std::span<const float> interleaved, int rate, int channels) {
    checkFormat(rate, channels);
    if (interleaved.size() % static_cast<std::size_t>(channels) != 0)
        throw MusicError("the samples are not a whole number of frames");
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    std::vector<float> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) sum += interleaved[i * channels + c];
        mono[i] = sum / static_cast<float>(channels);
    }
    return analyzeMono(mono, interleaved, rate, channels);
}

Result analyzePlanar(const std::vector<std::span<const float>>& planes, int rate) {
    const int channels = static_cast<int>(planes.size());
    checkFormat(rate, channels);
    const std::size_t frames = planes[0].size();
    for (const auto& p : planes)
        if (p.size() != frames) throw MusicError("the channels differ in length");
    std::vector<float> interleaved(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) interleaved[i * channels + c] = planes[c][i];
    return analyze(interleaved, rate, channels);
}

}  // namespace tavo::MusicAnalyzer
