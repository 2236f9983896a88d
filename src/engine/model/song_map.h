// The song map: tempo, beats, bars, sections, phrases, scored drops and five 10 Hz series of one
// song ("song.json"). Times are seconds from the start of the audio file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/model/hashing.h"
#include "engine/model/json_fwd.h"
#include "engine/model/take_map.h"

namespace tavo {

// A scored moment where the music lands.
struct Drop {
    double time = 0;
    double score = 0;             // higher is better
    std::optional<double> build;  // how the music builds towards it
    std::optional<Span> gap;      // a short quiet stretch just before it

    bool operator==(const Drop&) const = default;
};

struct SongMap {
    std::string source;  // path of the audio file
    std::optional<std::string> title;
    std::optional<std::string> artist;
    double duration = 0;
    double bpm = 0;             // 0 when no tempo was found
    std::vector<double> beats;  // ascending
    std::vector<double> bars;   // bar starts, ascending
    std::vector<Span> sections;
    std::vector<Span> phrases;
    std::vector<Drop> drops;  // strongest first
    double hz = 10;           // rate of the five series
    std::vector<double> energy;
    std::vector<double> drums;
    std::vector<double> bass;
    std::vector<double> vocal;
    std::vector<double> loudness;

    // Every field, so a field that is never written or read shows in a round trip.
    bool operator==(const SongMap&) const = default;

    // Placement and drop finding; pure functions of the fields above (song_placement.cpp in the
    // song component).
    struct Window {
        std::vector<double> beats;
        std::vector<double> bars;
        std::vector<Drop> drops;
    };
    struct Placement {
        double start = 0;
        Drop drop;
    };
    double barLength() const;
    double beatLength() const;
    // Strongest first; `range` is a closed range of song seconds.
    std::vector<Drop> findDrops(std::optional<Span> range, long limit) const;
    // The stretch [start, start + length) in stretch time.
    Window window(double start, double length) const;
    std::optional<Drop> openingDrop(Span range) const;
    std::optional<Placement> bestStart(double dropAt, double length) const;

private:
    std::vector<Drop> dropCandidates(std::optional<Span> range) const;
    Drop dropScore(double t, bool sectionStart) const;
    std::optional<Span> gap(double before, double level) const;
    std::pair<std::optional<double>, double> build(double before, double drop) const;
    long index(double time) const;
    double average(const std::vector<double>& series, double from, double to) const;
};

json::Value toJson(const Drop& v);
void fromJson(const json::Node& n, Drop& v);
json::Value toJson(const SongMap& v);
void fromJson(const json::Node& n, SongMap& v);

}  // namespace tavo

template <>
struct std::hash<tavo::Drop> {
    std::size_t operator()(const tavo::Drop& v) const { return tavo::hashing::all(v.time, v.score, v.build, v.gap); }
};
