// The music analyser. One short-time spectrum of the mono mix at 100 frames per second, folded
// into about 60 bands (linear in the bass, eighth-octaves above), feeds everything but the
// loudness meter:
// - beats: onsets of three band families (kick and bass; snare, clap and chord attacks; hats), each
//   in units of its own spread. The song's tempo is voted by a committee of onset envelopes (kicks,
//   snares, hats, whole-band attacks, the tracker's mix, the beat network's belief), each scoring a
//   period by its autocorrelation at the period and its multiples, and held to a metre: a period
//   pays where no bar of two, three or four of its beats repeats as well as the song's best bar, so
//   a syncopated kick three eighths apart never makes a beat of a beat and a half. The tempo is
//   measured again over 8 s windows for music whose tempo moves. Four dynamic-programming
//   trackers expect the beat length of the windows, each following its own envelope: a small
//   learned network's belief in a beat at each frame (music_beat_network: dilated convolutions
//   over the band levels that hear some 20 s around a frame, trained on music rendered from MIDI
//   with its exact beats), the drums with the hats as a faint guide, the kick and snare strokes
//   alone, and the kicks, snares and chords. In each, the level is doubled where kicks and snares fall
//   as regularly between the beats as on them, or where they take turns only at twice the level
//   (a fast backbeat under a syncopated kick), and each stretch of music keeps the half-beat phase
//   that its kicks and snares confirm, so off-beat hats never carry the beat and an intro without
//   kick takes the phase of the music around it. The track the other three agree with most is
//   kept. Edges without a steady stroke (silence, noise) are trimmed,
//   and a song whose envelope shows no steady period has no rhythm. The tempo is a
//   least-squares line through the beat times;
// - bars: the place of each beat in a bar of three or four, decoded over the whole song (the
//   best path through every metre and phase): the one carries the kick, the change of harmony
//   (chroma above the bass, a bar before against a bar after) and the bass's new note, the
//   backbeat snare the other beats; the count may slip by a beat where several bars ask for it
//   (a short bar, a beat lost in a break), and the metre change where more bars do;
// - instruments: median-filter separation of the band energies into percussive and harmonic
//   parts, then drum = percussive energy, bass = harmonic energy below 250 Hz, vocal = harmonic
//   energy of the voice band, each against the song's own loud level;
// - sections and segments: beat-synchronous timbre, chroma and level features, a
//   self-similarity matrix and a checkerboard novelty curve read at the bar lines;
// - loudness: libebur128's momentary loudness every 100 ms.
// Each has its own file: music_spectrum (spectrum and separation), music_beat_network, music_beats,
// music_instruments and music_structure; this one measures the loudness and puts the result together. The sound
// is taken in pieces and turned into frames as it comes, so only the frames grow with the song.
#include "platform/music/music_analyzer.h"

#include "platform/music/music_beats.h"
#include "platform/music/music_instruments.h"
#include "platform/music/music_spectrum.h"
#include "platform/music/music_structure.h"

#include <ebur128.h>

#include <memory>
#include <span>

namespace tavo::MusicAnalyzer {

using namespace detail;

namespace {

void checkFormat(int rate, int channels) {
    if (rate < 8000 || rate > 384000) throw MusicError("unusable sample rate " + std::to_string(rate));
    if (channels < 1 || channels > 64) throw MusicError("unusable channel count " + std::to_string(channels));
}

// Input is taken in pieces of at most this many frames, so the mono mix waiting for the
// spectrum stays short whatever the caller hands over at once.
constexpr std::size_t kPieceFrames = 1 << 14;

}  // namespace

struct Stream::State {
    State(int r, int c) : rate(r), channels(c), meterHop(static_cast<std::size_t>(r / 10)), spectrum(r), onsets(r) {
        meter.reset(ebur128_init(static_cast<unsigned>(c), static_cast<unsigned long>(r), EBUR128_MODE_M));
        if (!meter) throw MusicError("cannot start the loudness meter");
    }

    int rate, channels;
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> meter{nullptr,
                                                                   [](ebur128_state* p) { ebur128_destroy(&p); }};
    std::size_t meterHop;             // frames per momentary value
    std::size_t meterFrames = 0;      // frames the meter has had
    std::vector<float> meterWaiting;  // interleaved, less than a hop once measured
    Loudness loudness;
    SpectrumFrames spectrum;
    OnsetFrames onsets;
    std::vector<float> mono;  // the mix from sample monoBase on, as long as a frame still needs it
    long long monoBase = 0;
    long long total = 0;  // mono samples so far
    std::vector<float> window;

    void measure(std::span<const float> interleaved) {
        meterWaiting.insert(meterWaiting.end(), interleaved.begin(), interleaved.end());
        const std::size_t hopValues = meterHop * static_cast<std::size_t>(channels);
        std::size_t used = 0;
        for (; used + hopValues <= meterWaiting.size(); used += hopValues) {
            if (ebur128_add_frames_float(meter.get(), meterWaiting.data() + used, meterHop) != EBUR128_SUCCESS)
                throw MusicError("the loudness meter failed");
            meterFrames += meterHop;
            // The first full window ends at 0.4 s.
            if (meterFrames * 10 < static_cast<std::size_t>(rate) * 4) continue;
            double lufs = 0;
            if (ebur128_loudness_momentary(meter.get(), &lufs) != EBUR128_SUCCESS)
                throw MusicError("the loudness meter failed");
            loudness.momentary.push_back({static_cast<double>(meterFrames) / rate, static_cast<float>(lufs)});
        }
        meterWaiting.erase(meterWaiting.begin(), meterWaiting.begin() + static_cast<long>(used));
    }

    // The mix's samples [from, from + count), zero outside the song.
    const float* samples(long long from, int count) {
        window.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            long long j = from + i;
            window[i] = j >= 0 && j < total ? mono[static_cast<std::size_t>(j - monoBase)] : 0.f;
        }
        return window.data();
    }
    long long nextSpectrumStart() const {
        return static_cast<long long>(spectrum.frames()) * spectrum.hop() - spectrum.size() / 2;
    }

    // Every frame whose samples are all in, and then the mix no frame needs any more.
    void advance() {
        while (nextSpectrumStart() + spectrum.size() <= total)
            spectrum.add(samples(nextSpectrumStart(), spectrum.size()));
        while (onsets.next() + onsets.hop() <= total) onsets.add(samples(onsets.next(), onsets.hop()));
        const long long needed = std::min(nextSpectrumStart(), onsets.next());
        if (needed - monoBase > static_cast<long long>(kPieceFrames)) {
            mono.erase(mono.begin(), mono.begin() + static_cast<long>(needed - monoBase));
            monoBase = needed;
        }
    }

    void add(std::span<const float> interleaved) {
        measure(interleaved);
        const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) sum += interleaved[i * channels + c];
            mono.push_back(sum / static_cast<float>(channels));
        }
        total += static_cast<long long>(frames);
        advance();
    }

    Result finish() {
        // The frames that reach past the song's end.
        const long long frames = total / spectrum.hop() + 1;
        while (spectrum.frames() < frames) spectrum.add(samples(nextSpectrumStart(), spectrum.size()));
        while (onsets.next() < total) onsets.add(samples(onsets.next(), onsets.hop()));
        const double duration = static_cast<double>(total) / rate;
        Result r;
        r.loudness = std::move(loudness);
        const Spectrum s = spectrum.take();
        std::vector<double> frameDb(static_cast<std::size_t>(s.frames));
        for (int f = 0; f < s.frames; ++f) {
            double sum = 0;
            for (int b = 0; b < s.bands.count; ++b) sum += s.at(f, b);
            frameDb[f] = toDb(sum);
        }
        const Separation parts = separate(s);
        const Pulse p = pulse(s, parts, onsets.take());
        Grid grid = findBeats(p, frameDb);
        std::vector<int> bars;
        if (!grid.beats.empty()) {
            bars = barStarts(grid, p, s);
            Rhythm rh;
            rh.beats = grid.beats;
            for (int i : bars) rh.bars.push_back(grid.beats[static_cast<std::size_t>(i)]);
            rh.bpm = static_cast<float>(60.0 / grid.period);
            r.rhythm = std::move(rh);
        }
        r.instrumentActivity = instruments(s, parts, duration);
        r.structure = structure(s, grid, bars, duration);
        return r;
    }
};

Stream::Stream(int rate, int channels) {
    checkFormat(rate, channels);
    state_ = std::make_unique<State>(rate, channels);
}

Stream::~Stream() = default;

void Stream::add(std::span<const float> interleaved) {
    if (!state_) throw MusicError("the analysis is already finished");
    const std::size_t channels = static_cast<std::size_t>(state_->channels);
    if (interleaved.size() % channels != 0) throw MusicError("the samples are not a whole number of frames");
    for (std::size_t at = 0; at < interleaved.size(); at += kPieceFrames * channels)
        state_->add(interleaved.subspan(at, std::min(kPieceFrames * channels, interleaved.size() - at)));
}

Result Stream::finish() {
    if (!state_) throw MusicError("the analysis is already finished");
    Result r = state_->finish();
    state_.reset();
    return r;
}

Result analyze(std::span<const float> interleaved, int rate, int channels) {
    Stream stream(rate, channels);
    stream.add(interleaved);
    return stream.finish();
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
