// The edit: a reel's finished timeline ("edit.json"): take stretches placed on the reel, camera
// moves and captions. Reel time counts from the start of the reel, take time from the take's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/model/hashing.h"
#include "engine/model/json_fwd.h"
#include "engine/model/take_map.h"

namespace tavo {

// A stretch of the take placed on the reel.
struct Clip {
    Span src;          // take time
    double at = 0;     // reel time where it starts
    double speed = 1;  // 1 plays at the recorded speed

    // Seconds on the reel: the source length over the speed; 0 for an empty source whatever the
    // speed, so a still never divides by a zero speed.
    double length() const;
    bool operator==(const Clip&) const = default;
};

// One virtual-camera move on the reel.
struct Move {
    enum class Kind { punch, hold, flash, shake, push, zoomTo, dim };

    Kind kind = Kind::punch;
    double start = 0;  // reel time
    double end = 0;
    double from = 0;            // value at the start (a zoom scale, or the shake's strength)
    double to = 0;              // value at the end
    std::optional<Rect> focus;  // what a zoomTo aims at

    bool operator==(const Move&) const = default;
};

// One on-screen text.
struct Caption {
    enum class Style { line, hook, word, title };

    std::string text;
    double start = 0;  // reel time
    double end = 0;
    Style style = Style::line;
    std::vector<std::string> emphasis;  // words of the text that are highlighted

    bool operator==(const Caption&) const = default;
};

struct Edit {
    double duration = 0;  // seconds
    double fps = 0;
    double songStart = 0;        // song time playing at reel time 0
    std::vector<double> bars;    // reel time, ascending
    std::vector<double> beats;   // reel time, ascending
    std::optional<double> drop;  // reel time of the song's drop
    std::vector<Clip> picture;
    std::vector<Clip> voice;
    std::vector<Move> moves;
    std::vector<Caption> captions;
    std::string style;  // "keynote" for a music reel, "promo" for a promo film

    // Every field, so a field that is never written or read shows in a round trip.
    bool operator==(const Edit&) const = default;
};

// Names as documents spell them ("zoomTo", "title"), and the values of names.
const char* name(Move::Kind kind);
const char* name(Caption::Style style);
std::optional<Move::Kind> moveKindNamed(std::string_view name);
std::optional<Caption::Style> captionStyleNamed(std::string_view name);

json::Value toJson(const Clip& v);
void fromJson(const json::Node& n, Clip& v);
json::Value toJson(const Move& v);
void fromJson(const json::Node& n, Move& v);
json::Value toJson(const Caption& v);
void fromJson(const json::Node& n, Caption& v);
json::Value toJson(const Edit& v);
void fromJson(const json::Node& n, Edit& v);

}  // namespace tavo

template <>
struct std::hash<tavo::Clip> {
    std::size_t operator()(const tavo::Clip& v) const { return tavo::hashing::all(v.src, v.at, v.speed); }
};
template <>
struct std::hash<tavo::Move> {
    std::size_t operator()(const tavo::Move& v) const {
        return tavo::hashing::all(v.kind, v.start, v.end, v.from, v.to, v.focus);
    }
};
template <>
struct std::hash<tavo::Caption> {
    std::size_t operator()(const tavo::Caption& v) const {
        return tavo::hashing::all(v.text, v.start, v.end, v.style, v.emphasis);
    }
};
