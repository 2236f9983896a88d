// The set of generated songs that the beat tracker is judged on (tests and benchmark share it),
// and the measure it is judged by.
#pragma once

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace tavo::test {

// One song of `tavo-sample-song --style`: a style at a tempo, possibly after a lead of silence
// or steady noise.
struct StyledSong {
    const char* style;
    double bpm;
    double lead;  // seconds before the music starts
    bool noise;   // the lead is noise, not silence

    std::string name() const { return std::string(style) + "-" + std::to_string(static_cast<int>(bpm)); }
    std::vector<std::string> arguments(const std::string& wav, const std::string& truth) const {
        std::vector<std::string> a{
            wav, truth, "--style", style, "--bpm", std::to_string(bpm), "--lead", std::to_string(lead)};
        if (noise) a.push_back("--lead-noise");
        return a;
    }
};

// What a failing case is called in the test's report, rather than its bytes.
inline void PrintTo(const StyledSong& song, std::ostream* os) { *os << song.name(); }

// Every style at tempi across 70–175 BPM, some starting at 0 s, some after 2–3 s of silence or
// noise; songs whose count of the bars moves by a short bar; a soft song after 8 s of noise; a
// shuffle whose swung "and" is louder than its beat; a beat that breaks into stabs on the "and";
// kicks three eighths apart that repeat at a beat and a half.
inline const std::vector<StyledSong>& styledSongs() {
    static const std::vector<StyledSong> songs{
        {"house", 118, 0, false},      {"house", 128, 2.5, true},        {"house", 174, 0, false},
        {"hiphop", 72, 0, false},      {"hiphop", 86, 2, false},         {"hiphop", 95, 0, false},
        {"pop", 96, 0, false},         {"pop", 112, 3, false},           {"pop", 132, 0, false},
        {"ballad", 70, 2, true},       {"ballad", 78, 0, false},         {"swing", 105, 0, false},
        {"swing", 140, 2.5, false},    {"swing", 160, 0, false},         {"tempo-up", 100, 0, false},
        {"tempo-jump", 120, 0, false}, {"twostep", 174, 0, false},       {"tempo-down", 126, 2, true},
        {"gaps", 128, 0, false},       {"gaps", 150, 3, true},           {"gaps", 140, 2, false},
        {"short-bar", 116, 0, false},  {"short-bar", 152, 2, false},     {"soft-intro", 104, 0, false},
        {"soft-intro", 150, 3, true},  {"ballad", 84, 8, true},          {"shuffle", 96, 0, false},
        {"shuffle", 144, 2, true},     {"offbeat-break", 120, 0, false}, {"offbeat-break", 140, 2, true},
        {"synth-rock", 134, 0, false}, {"synth-rock", 140, 2, false},
    };
    return songs;
}

// Share of `found` and `truth` paired one to one within `tolerance` seconds (F-measure).
inline double fMeasure(const std::vector<double>& found, const std::vector<double>& truth, double tolerance) {
    if (found.empty() || truth.empty()) return 0;
    std::vector<bool> used(truth.size(), false);
    int hits = 0;
    for (double f : found)
        for (std::size_t i = 0; i < truth.size(); ++i)
            if (!used[i] && std::fabs(f - truth[i]) <= tolerance) {
                used[i] = true;
                ++hits;
                break;
            }
    double precision = static_cast<double>(hits) / static_cast<double>(found.size());
    double recall = static_cast<double>(hits) / static_cast<double>(truth.size());
    return hits ? 2 * precision * recall / (precision + recall) : 0;
}

}  // namespace tavo::test
