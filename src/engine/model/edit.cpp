/*
 * Turns an edit with its clips, moves and captions into JSON values and back, and maps enum values
 * to the names documents use. The Edit functions handle their fields one by one; json::encode and
 * Node::get find toJson and fromJson of the nested records by argument-dependent lookup, so the
 * records here reach each other through the json helpers. The two name tables serve writing and
 * reading alike, which keeps both directions in step. A bad value ends reading with a
 * DocumentError, leaving the record being filled only partly set.
 */
#include "engine/model/edit.h"

#include "engine/model/json.h"

namespace tavo {

namespace {

// A new kind needs its own row: both the name lookups and the JSON conversion rely on this table
// alone.
const json::NamedValue<Move::Kind> kMoveKinds[] = {
    {Move::Kind::punch, "punch"}, {Move::Kind::hold, "hold"}, {Move::Kind::flash, "flash"},
    {Move::Kind::shake, "shake"}, {Move::Kind::push, "push"}, {Move::Kind::zoomTo, "zoomTo"},
    {Move::Kind::dim, "dim"},
};

const json::NamedValue<Caption::Style> kStyles[] = {
    {Caption::Style::line, "line"},
    {Caption::Style::hook, "hook"},
    {Caption::Style::word, "word"},
    {Caption::Style::title, "title"},
};

template <class E, std::size_t N>
const char* nameIn(const json::NamedValue<E> (&table)[N], E value) {
    for (const auto& entry : table)
        if (entry.value == value) return entry.name;
    // Neither table has a row called "?", so a value without a row can be written but is refused
    // by decodeNamed when read back.
    return "?";
}

// Compares the whole text including case, so "zoomto" gives nothing. An unknown name is an empty
// result here, where json::decodeNamed throws.
template <class E, std::size_t N>
std::optional<E> valueIn(const json::NamedValue<E> (&table)[N], std::string_view text) {
    for (const auto& entry : table)
        if (text == entry.name) return entry.value;
    return std::nullopt;
}

}  // namespace

double Clip::length() const {
    // Source seconds 4 to 7 at speed 2 take 3 / 2 = 1.5 seconds on the reel.
    const double span = src.end - src.start;
    if (span == 0) return 0;
    return span / speed;
}

const char* name(Move::Kind kind) { return nameIn(kMoveKinds, kind); }
const char* name(Caption::Style style) { return nameIn(kStyles, style); }
std::optional<Move::Kind> moveKindNamed(std::string_view text) { return valueIn(kMoveKinds, text); }
std::optional<Caption::Style> captionStyleNamed(std::string_view text) { return valueIn(kStyles, text); }

json::Value toJson(const Clip& v) {
    // Each inner pair begins with a string, which makes the JSON library build an object from the
    // braces instead of an array.
    return {{"src", json::encode(v.src)}, {"at", json::encode(v.at)}, {"speed", json::encode(v.speed)}};
}

void fromJson(const json::Node& n, Clip& v) {
    v.src = n.get<Span>("src");
    v.at = n.get<double>("at");
    v.speed = n.get<double>("speed");
}

json::Value toJson(const Move& v) {
    json::Value o = {{"kind", name(v.kind)},
                     {"start", json::encode(v.start)},
                     {"end", json::encode(v.end)},
                     {"from", json::encode(v.from)},
                     {"to", json::encode(v.to)}};
    // An absent focus leaves the key out; getOptional reads a missing key back as absent, so the
    // round trip holds.
    json::setOptional(o, "focus", v.focus);
    return o;
}

void fromJson(const json::Node& n, Move& v) {
    v.kind = json::decodeNamed(n.member("kind"), kMoveKinds);
    v.start = n.get<double>("start");
    v.end = n.get<double>("end");
    v.from = n.get<double>("from");
    v.to = n.get<double>("to");
    v.focus = n.getOptional<Rect>("focus");
}

json::Value toJson(const Caption& v) {
    return {{"text", json::encode(v.text)},
            {"start", json::encode(v.start)},
            {"end", json::encode(v.end)},
            {"style", name(v.style)},
            {"emphasis", json::encode(v.emphasis)}};
}

void fromJson(const json::Node& n, Caption& v) {
    v.text = n.get<std::string>("text");
    v.start = n.get<double>("start");
    v.end = n.get<double>("end");
    // An unknown style fails with a message that lists the names of the table: line, hook, word,
    // title.
    v.style = json::decodeNamed(n.member("style"), kStyles);
    v.emphasis = n.get<std::vector<std::string>>("emphasis");
}

json::Value toJson(const Edit& v) {
    json::Value o = {{"duration", json::encode(v.duration)},   {"fps", json::encode(v.fps)},
                     {"songStart", json::encode(v.songStart)}, {"bars", json::encode(v.bars)},
                     {"beats", json::encode(v.beats)},         {"picture", json::encode(v.picture)},
                     {"voice", json::encode(v.voice)},         {"moves", json::encode(v.moves)},
                     {"captions", json::encode(v.captions)},   {"style", json::encode(v.style)}};
    json::setOptional(o, "drop", v.drop);
    return o;
}

void fromJson(const json::Node& n, Edit& v) {
    v.duration = n.get<double>("duration");
    v.fps = n.get<double>("fps");
    v.songStart = n.get<double>("songStart");
    v.bars = n.get<std::vector<double>>("bars");
    v.beats = n.get<std::vector<double>>("beats");
    v.drop = n.getOptional<double>("drop");
    // List entries are decoded as records of their own, so an error names its place, such as
    // "picture[2].speed".
    v.picture = n.get<std::vector<Clip>>("picture");
    v.voice = n.get<std::vector<Clip>>("voice");
    v.moves = n.get<std::vector<Move>>("moves");
    v.captions = n.get<std::vector<Caption>>("captions");
    v.style = n.get<std::string>("style");
}

}  // namespace tavo
