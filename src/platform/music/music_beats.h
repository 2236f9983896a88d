// Beats and bars of a song, from its spectrum and onsets; never included outside
// src/platform/music/.
#pragma once

#include "platform/music/music_spectrum.h"

#include <memory>
#include <vector>

namespace tavo::MusicAnalyzer::detail {

// Onset envelope of the whole song, built hop by hop as the song is read: aubio's
// spectral-flux onset descriptor, one value per analysis frame (the hop is 1 / kFps s, so
// index = time × kFps). Value k is read from the mono samples first() + k × hop() on (zeros
// outside the song), for every such start before the song's end.
class OnsetFrames {
public:
    explicit OnsetFrames(int rate);
    ~OnsetFrames();
    OnsetFrames(const OnsetFrames&) = delete;
    OnsetFrames& operator=(const OnsetFrames&) = delete;

    int hop() const { return hop_; }
    long long first() const { return first_; }
    long long next() const { return first_ + static_cast<long long>(envelope_.size()) * hop_; }
    // The next value from its hop() samples.
    void add(const float* samples);
    std::vector<double> take() { return std::move(envelope_); }

private:
    struct Detector;
    std::unique_ptr<Detector> detector_;
    int hop_ = 0;
    long long first_ = 0;
    std::vector<double> envelope_;
};

// Onset strength of the three band families that make a beat, each in units of its own spread
// over the song so that no family wins by its band count or level.
struct Pulse {
    std::vector<double> low;     // kick and bass
    std::vector<double> mid;     // snare, clap, chord attacks
    std::vector<double> high;    // hats and cymbals
    std::vector<double> drive;   // low + mid: what places the beat; hats only subdivide it
    std::vector<double> all;     // drive and a little of the hats
    std::vector<double> tempo;   // drive and more of the hats, whose subdivisions show the beat
    std::vector<double> attack;  // aubio's whole-band onset envelope: where sound starts
    std::vector<double> struck;  // kick and snare strokes alone, without the notes of bass and chords
    std::vector<double> kick;    // the low strokes alone
    std::vector<double> snare;   // the strokes above the kick's band and below the hats
    std::vector<double> beat;    // the beat network's belief in a beat, 0..1
};

Pulse pulse(const Spectrum& s, const Separation& parts, std::vector<double> attack);

struct Grid {
    std::vector<double> beats;
    std::vector<long> index;  // place of each beat on the grid; silences leave gaps
    double period = 0;        // seconds, from the fit
};

// Beats of the song, kept where there is sound: the tracker runs on through silences and the
// ringing end of a song, where it has no onset to stand on. Nothing comes back when the song
// has no steady pulse.
Grid findBeats(const Pulse& p, const std::vector<double>& frameDb);

// Indices of the beats that start bars of three or four beats of the grid, the metre and the
// count of the bar kept except where several bars ask for a slip or a change. The one carries
// the kick, the change of harmony and the bass's new note; the snare falls on the other beats.
// Each cue is taken against its own mean, so a song with a kick on every beat is led by its
// chords, and a song without chords by its kick.
std::vector<int> barStarts(const Grid& grid, const Pulse& p, const Spectrum& s);

}  // namespace tavo::MusicAnalyzer::detail
