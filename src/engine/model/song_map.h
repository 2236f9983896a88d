// The song map: tempo, beats, bars, sections, phrases, scored drops and five 10 Hz series of one
// song ("song.json"). Times are seconds from the start of the audio file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/model/hashing.h"
#include "engine/model/json.h"
#include "engine/model/take_map.h"

namespace tavo {

// A scored moment where the music lands.
struct Drop {
    double time = 0;
    double score = 0;              // higher is better
    std::optional<double> build;   // how the music builds towards it
    std::optional<Span> gap;       // a short quiet stretch just before it

    bool operator==(const Drop&) const = default;
};

struct SongMap {
    std::string source;                 // path of the audio file
    std::optional<std::string> title;
    std::optional<std::string> artist;
    double duration = 0;
    double bpm = 0;                     // 0 when no tempo was found
    std::vector<double> beats;          // ascending
    std::vector<double> bars;           // bar starts, ascending
    std::vector<Span> sections;
    std::vector<Span> phrases;
    std::vector<Drop> drops;            // strongest first
    double hz = 10;                     // rate of the five series
    std::vector<double> energy;
    std::vector<double> drums;
    std::vector<double> bass;
    std::vector<double> vocal;
    std::vector<double> loudness;
};

json::Value toJson(const Drop& v);
void fromJson(const json::Node& n, Drop& v);
json::Value toJson(const SongMap& v);
void fromJson(const json::Node& n, SongMap& v);

}  // namespace tavo

template <> struct std::hash<tavo::Drop> {
    std::size_t operator()(const tavo::Drop& v) const {
        return tavo::hashing::all(v.time, v.score, v.build, v.gap);
    }
};
