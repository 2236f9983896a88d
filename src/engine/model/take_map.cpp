/*
 * Converts a take's analysis and its small records to JSON and back, and checks the word ranges on
 * the way in. Most records become objects; an IndexRange becomes a two-element array, and an
 * event's kind becomes its name from one shared table. Ranges are checked twice: decode() makes
 * sure the bounds are in order, then the TakeMap reader compares them with the number of words,
 * which is known only once the whole list is read.
 */
#include "engine/model/take_map.h"

#include "engine/model/json.h"

namespace tavo {

namespace {

// Writing, reading and lookup by name all use this table. A new kind needs a row here, and
// changing a name changes what existing documents must contain.
const json::NamedValue<TakeEvent::Kind> kKinds[] = {
    {TakeEvent::Kind::reveal, "reveal"}, {TakeEvent::Kind::typing, "typing"}, {TakeEvent::Kind::scroll, "scroll"},
    {TakeEvent::Kind::click, "click"},   {TakeEvent::Kind::clap, "clap"},     {TakeEvent::Kind::snap, "snap"},
    {TakeEvent::Kind::laugh, "laugh"},   {TakeEvent::Kind::faceIn, "faceIn"}, {TakeEvent::Kind::faceOut, "faceOut"},
};

}  // namespace

const char* name(TakeEvent::Kind kind) {
    for (const auto& entry : kKinds)
        if (entry.value == kind) return entry.name;
    // Reached only by a kind without a row. No row is named "?", so such an event can't be read
    // back as a kind.
    return "?";
}

// The match is exact, including case: "faceIn" is found, "facein" gives nothing.
std::optional<TakeEvent::Kind> takeEventKindNamed(std::string_view text) {
    for (const auto& entry : kKinds)
        if (text == entry.name) return entry.value;
    return std::nullopt;
}

json::Value toJson(const Span& v) { return {{"start", json::encode(v.start)}, {"end", json::encode(v.end)}}; }

// The order of start and end isn't checked, unlike the bounds of an IndexRange.
void fromJson(const json::Node& n, Span& v) {
    v.start = n.get<double>("start");
    v.end = n.get<double>("end");
}

// The upper position is the one after the last: words 4, 5 and 6 are written as [4, 7].
json::Value encode(const IndexRange& v) { return json::Value::array({json::encode(v.lower), json::encode(v.upper)}); }

void decode(const json::Node& n, IndexRange& v) {
    // The array test comes first, so the size is asked only of an array. A third element is
    // refused rather than ignored.
    if (!n.value().is_array() || n.size() != 2)
        n.fail("expected a pair [lower, upper], found " + json::describe(n.value()));
    json::decode(n.at(0), v.lower);
    json::decode(n.at(1), v.upper);
    // Equal bounds pass, since [4, 4] is a valid empty range, while [5, 4] is refused. A negative
    // lower bound or one past the list isn't caught here, because the list's length isn't known.
    if (v.lower > v.upper)
        n.fail("lower bound " + std::to_string(v.lower) + " is above upper bound " + std::to_string(v.upper));
}

json::Value toJson(const Word& v) {
    return {{"text", json::encode(v.text)},
            {"start", json::encode(v.start)},
            {"end", json::encode(v.end)},
            {"confidence", json::encode(v.confidence)}};
}

void fromJson(const json::Node& n, Word& v) {
    v.text = n.get<std::string>("text");
    v.start = n.get<double>("start");
    v.end = n.get<double>("end");
    v.confidence = n.get<double>("confidence");
}

json::Value toJson(const Phrase& v) {
    return {{"id", json::encode(v.id)},
            {"text", json::encode(v.text)},
            {"start", json::encode(v.start)},
            {"end", json::encode(v.end)},
            {"words", encode(v.words)}};
}

void fromJson(const json::Node& n, Phrase& v) {
    v.id = n.get<std::int64_t>("id");
    v.text = n.get<std::string>("text");
    v.start = n.get<double>("start");
    v.end = n.get<double>("end");
    // Only the order of the bounds is checked at this point. A Phrase read on its own has no word
    // list to compare with.
    v.words = n.get<IndexRange>("words");
}

json::Value toJson(const Rect& v) {
    return {{"x", json::encode(v.x)}, {"y", json::encode(v.y)}, {"w", json::encode(v.w)}, {"h", json::encode(v.h)}};
}

void fromJson(const json::Node& n, Rect& v) {
    v.x = n.get<double>("x");
    v.y = n.get<double>("y");
    v.w = n.get<double>("w");
    v.h = n.get<double>("h");
}

json::Value toJson(const TakeEvent& v) {
    // The kind is stored by name, not by number, so reordering the enum leaves existing documents
    // readable.
    json::Value o = {{"kind", name(v.kind)}, {"time", json::encode(v.time)}, {"strength", json::encode(v.strength)}};
    // A momentary event has no end, and an event such as a clap may have no region. Both stay
    // optional so that absence isn't mistaken for time 0 or an empty rectangle at the origin.
    json::setOptional(o, "end", v.end);
    json::setOptional(o, "region", v.region);
    return o;
}

void fromJson(const json::Node& n, TakeEvent& v) {
    v.kind = json::decodeNamed(n.member("kind"), kKinds);
    v.time = n.get<double>("time");
    v.end = n.getOptional<double>("end");
    v.strength = n.get<double>("strength");
    v.region = n.getOptional<Rect>("region");
}

json::Value toJson(const TakeMap& v) {
    return {
        {"source", json::encode(v.source)},   {"duration", json::encode(v.duration)}, {"width", json::encode(v.width)},
        {"height", json::encode(v.height)},   {"fps", json::encode(v.fps)},           {"words", json::encode(v.words)},
        {"phrases", json::encode(v.phrases)}, {"events", json::encode(v.events)},     {"hz", json::encode(v.hz)},
        {"screen", json::encode(v.screen)},   {"voice", json::encode(v.voice)},       {"face", json::encode(v.face)},
        {"focus", json::encode(v.focus)}};
}

void fromJson(const json::Node& n, TakeMap& v) {
    v.source = n.get<std::string>("source");
    v.duration = n.get<double>("duration");
    v.width = n.get<std::int64_t>("width");
    v.height = n.get<std::int64_t>("height");
    v.fps = n.get<double>("fps");
    v.words = n.get<std::vector<Word>>("words");
    v.phrases = n.get<std::vector<Phrase>>("phrases");
    v.events = n.get<std::vector<TakeEvent>>("events");
    v.hz = n.get<double>("hz");
    v.screen = n.get<std::vector<double>>("screen");
    v.voice = n.get<std::vector<double>>("voice");
    v.face = n.get<std::vector<double>>("face");
    // Samples without a rectangle keep their place in the list, so a position here still means the
    // same moment as in the other series.
    v.focus = n.get<std::vector<std::optional<Rect>>>("focus");

    // Every consumer indexes the words list with a phrase's range; a range outside it would make
    // them read past the list, so such a file is refused here.
    const auto count = static_cast<std::int64_t>(v.words.size());
    // The JSON list is walked beside the decoded one, with the same positions, so that a failure
    // is reported at the "words" member of the phrase at fault.
    const json::Node phrases = n.member("phrases");
    for (std::size_t i = 0; i < v.phrases.size(); ++i) {
        const IndexRange& r = v.phrases[i].words;
        // Two tests are enough because decode() has already ensured lower <= upper. With 10 words,
        // [8, 10] and the empty [10, 10] pass, while [8, 11] and [-1, 3] are refused. The count is
        // signed like the bounds, so a negative bound isn't turned into a huge unsigned number.
        if (r.lower < 0 || r.upper > count)
            phrases.at(i).member("words").fail("range [" + std::to_string(r.lower) + ", " + std::to_string(r.upper) +
                                               "] lies outside the " + std::to_string(count) + " words");
    }
}

}  // namespace tavo
