/*
 * Writes a song's analysis as a JSON object and reads it back, with the Drop pair serving the list
 * of drops inside the song. Plain fields go into the object's first list; optional ones are added
 * after it through setOptional and read through getOptional. Values are taken as stored: nothing
 * here sorts, rescales or computes them.
 */
#include "engine/model/song_map.h"

#include "engine/model/json.h"

namespace tavo {

json::Value toJson(const Drop& v) {
    json::Value o = {{"time", json::encode(v.time)}, {"score", json::encode(v.score)}};
    // A drop can lack a build or a gap. Both stay optional so that "none" differs from a build of
    // 0.
    json::setOptional(o, "build", v.build);
    json::setOptional(o, "gap", v.gap);
    return o;
}

void fromJson(const json::Node& n, Drop& v) {
    v.time = n.get<double>("time");
    v.score = n.get<double>("score");
    v.build = n.getOptional<double>("build");
    v.gap = n.getOptional<Span>("gap");
}

json::Value toJson(const SongMap& v) {
    json::Value o = {{"source", json::encode(v.source)},   {"duration", json::encode(v.duration)},
                     {"bpm", json::encode(v.bpm)},         {"beats", json::encode(v.beats)},
                     {"bars", json::encode(v.bars)},       {"sections", json::encode(v.sections)},
                     {"phrases", json::encode(v.phrases)}, {"drops", json::encode(v.drops)},
                     {"hz", json::encode(v.hz)},           {"energy", json::encode(v.energy)},
                     {"drums", json::encode(v.drums)},     {"bass", json::encode(v.bass)},
                     {"vocal", json::encode(v.vocal)},     {"loudness", json::encode(v.loudness)}};
    json::setOptional(o, "title", v.title);
    json::setOptional(o, "artist", v.artist);
    return o;
}

void fromJson(const json::Node& n, SongMap& v) {
    v.source = n.get<std::string>("source");
    v.title = n.getOptional<std::string>("title");
    v.artist = n.getOptional<std::string>("artist");
    v.duration = n.get<double>("duration");
    v.bpm = n.get<double>("bpm");
    v.beats = n.get<std::vector<double>>("beats");
    v.bars = n.get<std::vector<double>>("bars");
    v.sections = n.get<std::vector<Span>>("sections");
    v.phrases = n.get<std::vector<Span>>("phrases");
    // The drops keep their stored order, which carries the ranking, strongest first.
    v.drops = n.get<std::vector<Drop>>("drops");
    // One rate serves the five series below: at 10 Hz, a 180 second song has about 1800 values in
    // each.
    v.hz = n.get<double>("hz");
    v.energy = n.get<std::vector<double>>("energy");
    v.drums = n.get<std::vector<double>>("drums");
    v.bass = n.get<std::vector<double>>("bass");
    v.vocal = n.get<std::vector<double>>("vocal");
    v.loudness = n.get<std::vector<double>>("loudness");
}

}  // namespace tavo
