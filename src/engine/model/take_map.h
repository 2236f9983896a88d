// The take map: everything the engine learns about one recorded take, and the small records it is
// built from (spans, words, phrases, events, rectangles), which the other documents reuse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/hashing.h"
#include "engine/model/json_fwd.h"

namespace tavo {

// An interval of time in seconds; the start is inside, the end is not. Stored as given, so a
// span whose end lies before its start can exist (negative duration, contains nothing).
struct Span {
    double start = 0;
    double end = 0;

    double duration() const { return end - start; }
    bool contains(double t) const { return start <= t && t < end; }
    bool operator==(const Span&) const = default;
};

// Positions [lower, upper) in a list; written as the pair [lower, upper].
struct IndexRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;

    std::int64_t count() const { return upper > lower ? upper - lower : 0; }
    bool empty() const { return upper <= lower; }
    bool contains(std::int64_t i) const { return lower <= i && i < upper; }
    bool operator==(const IndexRange&) const = default;
};

// One transcribed word, with any punctuation attached to it; times in take seconds.
struct Word {
    std::string text;
    double start = 0;
    double end = 0;
    double confidence = 0;  // 0 to 1

    bool operator==(const Word&) const = default;
};

// A run of consecutive words spoken together. Later stages name phrases only by id, which need
// not match the phrase's position.
struct Phrase {
    std::int64_t id = 0;
    std::string text;  // the words joined with single spaces
    double start = 0;  // start of the first word
    double end = 0;    // end of the last word
    IndexRange words;  // positions in TakeMap::words

    bool operator==(const Phrase&) const = default;
};

// A rectangle in unit coordinates of the picture, origin top left, y downwards.
struct Rect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;

    bool operator==(const Rect&) const = default;
};

// A timed sound or picture event.
struct TakeEvent {
    enum class Kind { reveal, typing, scroll, click, clap, snap, laugh, faceIn, faceOut };

    Kind kind = Kind::reveal;
    double time = 0;             // when it happened or began, take seconds
    std::optional<double> end;   // when a lasting event ended
    double strength = 0;         // 0 to 1
    std::optional<Rect> region;  // where on the picture a screen event happened

    bool operator==(const TakeEvent&) const = default;
};

// The analysis of one take ("take.json").
struct TakeMap {
    std::string source;      // path of the take's movie
    double duration = 0;     // seconds
    std::int64_t width = 0;  // pixels, as displayed
    std::int64_t height = 0;
    double fps = 0;
    std::vector<Word> words;                 // by start time
    std::vector<Phrase> phrases;             // in spoken order
    std::vector<TakeEvent> events;           // by time
    double hz = 10;                          // rate of the four series
    std::vector<double> screen;              // per sample: how much of the screen area changes
    std::vector<double> voice;               // per sample: loudness, 0 to 1
    std::vector<double> face;                // per sample: face presence
    std::vector<std::optional<Rect>> focus;  // per sample: where the screen activity is

    // Every field, so a field that is never written or read shows in a round trip.
    bool operator==(const TakeMap&) const = default;
};

// The name of a kind as documents spell it ("faceIn"), and the kind of a name.
const char* name(TakeEvent::Kind kind);
std::optional<TakeEvent::Kind> takeEventKindNamed(std::string_view name);

json::Value toJson(const Span& v);
void fromJson(const json::Node& n, Span& v);
json::Value encode(const IndexRange& v);  // [lower, upper]
void decode(const json::Node& n, IndexRange& v);
json::Value toJson(const Word& v);
void fromJson(const json::Node& n, Word& v);
json::Value toJson(const Phrase& v);
void fromJson(const json::Node& n, Phrase& v);
json::Value toJson(const Rect& v);
void fromJson(const json::Node& n, Rect& v);
json::Value toJson(const TakeEvent& v);
void fromJson(const json::Node& n, TakeEvent& v);
json::Value toJson(const TakeMap& v);
void fromJson(const json::Node& n, TakeMap& v);

}  // namespace tavo

template <>
struct std::hash<tavo::Span> {
    std::size_t operator()(const tavo::Span& v) const { return tavo::hashing::all(v.start, v.end); }
};
template <>
struct std::hash<tavo::IndexRange> {
    std::size_t operator()(const tavo::IndexRange& v) const { return tavo::hashing::all(v.lower, v.upper); }
};
template <>
struct std::hash<tavo::Word> {
    std::size_t operator()(const tavo::Word& v) const {
        return tavo::hashing::all(v.text, v.start, v.end, v.confidence);
    }
};
template <>
struct std::hash<tavo::Phrase> {
    std::size_t operator()(const tavo::Phrase& v) const {
        return tavo::hashing::all(v.id, v.text, v.start, v.end, v.words);
    }
};
template <>
struct std::hash<tavo::Rect> {
    std::size_t operator()(const tavo::Rect& v) const { return tavo::hashing::all(v.x, v.y, v.w, v.h); }
};
template <>
struct std::hash<tavo::TakeEvent> {
    std::size_t operator()(const tavo::TakeEvent& v) const {
        return tavo::hashing::all(v.kind, v.time, v.end, v.strength, v.region);
    }
};
