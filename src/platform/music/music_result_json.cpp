// The cache form of a music analysis: compact JSON, absent parts omitted, curves as [time, value]
// pairs, non-finite numbers as "inf", "-inf" and "nan" (JSON has no such numbers).
#include "platform/bounded_json/bounded_json.h"
#include "platform/music/music_analyzer.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>

namespace tavo::MusicAnalyzer {
namespace {

using nlohmann::json;

// readDouble() matches these three spellings exactly, so a change to one has to be made in both.
// An integer reaching this overload is stored as a double and dumps as, say, 3.0.
json number(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return v;
}

// The shortest decimal that reads back as the same float keeps the file small: a float widened
// to double would print with 17 digits.
json number(float v) {
    if (!std::isfinite(v)) return number(static_cast<double>(v));
    // The shortest form of a float, such as -1.1754944e-38, needs far fewer than 32 characters, so
    // the conversion cannot run out of room and its error code is dropped below.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    // The short text is parsed again as a double, because dump() prints the digits a double needs:
    // 0.1f becomes the double 0.1 and prints as 0.1, not as 0.10000000149011612.
    double d = 0;
    std::from_chars(buf, end, d);
    (void)ec;
    return d;
}

// Being noreturn lets readDouble() end in a call to it without returning a value.
[[noreturn]] void bad(const std::string& what) { throw MusicError("not a music analysis: " + what); }

// A number in quotes, such as "1.5", is refused; the only strings taken are the three that
// number() writes. `what` serves just to name the field in the message.
double readDouble(const json& j, const char* what) {
    if (j.is_number()) return j.get<double>();
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        if (s == "inf") return std::numeric_limits<double>::infinity();
        if (s == "-inf") return -std::numeric_limits<double>::infinity();
        if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
    }
    bad(std::string(what) + " is not a number");
}

// The reference points into `object`, so it holds only as long as the parsed document does.
const json& member(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) bad(std::string("missing \"") + key + "\"");
    return *it;
}

// Hands back its own argument, so that the readers can check and loop over a list in one
// expression.
const json& array(const json& j, const char* what) {
    if (!j.is_array()) bad(std::string(what) + " is not a list");
    return j;
}

std::vector<double> readTimes(const json& j, const char* what) {
    std::vector<double> out;
    for (const auto& v : array(j, what)) out.push_back(readDouble(v, what));
    return out;
}

json writeRanges(const std::vector<TimeRange>& ranges) {
    // Starts as an array so that an empty list dumps as [] and not as null, which array() would
    // refuse on reading.
    json out = json::array();
    // The braces make a two-element array, so the range from 0 to 12.5 becomes [0.0,12.5].
    for (const auto& r : ranges) out.push_back({number(r.start), number(r.end)});
    return out;
}

std::vector<TimeRange> readRanges(const json& j, const char* what) {
    std::vector<TimeRange> out;
    for (const auto& r : array(j, what)) {
        // The size is checked before r[0] and r[1] are read, since indexing a const array past its
        // end is undefined.
        if (!r.is_array() || r.size() != 2) bad(std::string(what) + " holds a range that is not a pair");
        out.push_back({readDouble(r[0], what), readDouble(r[1], what)});
    }
    return out;
}

json writeCurve(const std::vector<TimedValue>& curve) {
    json out = json::array();
    // Overload choice matters here: the time goes through the double version with full precision,
    // the value through the float one with its short decimal.
    for (const auto& p : curve) out.push_back({number(p.time), number(p.value)});
    return out;
}

std::vector<TimedValue> readCurve(const json& j, const char* what) {
    std::vector<TimedValue> out;
    for (const auto& p : array(j, what)) {
        if (!p.is_array() || p.size() != 2) bad(std::string(what) + " holds a value that is not a pair");
        // The cast is needed because brace initialisation does not narrow a double to a float by
        // itself.
        out.push_back({readDouble(p[0], what), static_cast<float>(readDouble(p[1], what))});
    }
    return out;
}

}  // namespace

// Raised whenever the analysis changes what it finds, so that cached results of an older
// analyser are read as unusable and the song is analysed again.
constexpr int kVersion = 22;

// The order of the keys in the text is alphabetical, whatever the order of the assignments here,
// because nlohmann::json keeps objects sorted. decode() finds the parts by name and does not
// depend on it.
std::string encode(const Result& result) {
    json doc = json::object();
    doc["version"] = kVersion;
    if (result.rhythm) {
        json r;
        json beats = json::array(), bars = json::array();
        for (double t : result.rhythm->beats) beats.push_back(number(t));
        for (double t : result.rhythm->bars) bars.push_back(number(t));
        r["beats"] = std::move(beats);
        r["bars"] = std::move(bars);
        if (result.rhythm->bpm) r["bpm"] = number(*result.rhythm->bpm);
        doc["rhythm"] = std::move(r);
    }
    if (result.structure) {
        // Each inner pair begins with a string, which makes nlohmann::json build an object with
        // two keys and not a nested list.
        doc["structure"] = {{"sections", writeRanges(result.structure->sections)},
                            {"segments", writeRanges(result.structure->segments)}};
    }
    if (result.instrumentActivity) {
        // An explicit object, so that a song with an empty instrument map is written as {} and not
        // as null, which decode() rejects.
        json inst = json::object();
        for (const auto& [name, curve] : result.instrumentActivity->instruments) inst[name] = writeCurve(curve);
        doc["instrumentActivity"] = std::move(inst);
    }
    // Both pairs of braces count: with a single pair this would be a list of two items, not an
    // object with one key.
    if (result.loudness) doc["loudness"] = {{"momentary", writeCurve(result.loudness->momentary)}};
    return doc.dump();
}

// Accepts only what encode() can write in outline, and throws MusicError otherwise. A part that is
// missing from the text stays unset in the result, while a part that is there must be complete,
// apart from the optional bpm.
Result decode(std::string_view text) {
    json doc;
    try {
        doc = bounded_json::parse(text);
    } catch (const bounded_json::JsonError& e) {
        bad(e.what());
    }
    if (!doc.is_object()) bad("the document is not an object");
    // The version is compared before the parts are read, so their layout may change freely as long
    // as kVersion changes with it.
    if (auto v = doc.find("version"); v == doc.end() || *v != kVersion) bad("not written by this analyser");
    // A part added to encode() has to be named here as well, or decode() refuses every document
    // that holds it. Keys inside a part are not checked this way.
    for (const auto& [key, value] : doc.items())
        if (key != "version" && key != "rhythm" && key != "structure" && key != "instrumentActivity" &&
            key != "loudness")
            bad("unknown part \"" + key + "\"");
    Result result;
    if (auto it = doc.find("rhythm"); it != doc.end()) {
        if (!it->is_object()) bad("rhythm is not an object");
        Rhythm r;
        r.beats = readTimes(member(*it, "beats"), "beats");
        r.bars = readTimes(member(*it, "bars"), "bars");
        if (auto b = it->find("bpm"); b != it->end()) r.bpm = static_cast<float>(readDouble(*b, "bpm"));
        result.rhythm = std::move(r);
    }
    if (auto it = doc.find("structure"); it != doc.end()) {
        if (!it->is_object()) bad("structure is not an object");
        // The two lists have the same type and are passed by position, so swapping them would
        // still compile.
        result.structure =
            Structure{readRanges(member(*it, "sections"), "sections"), readRanges(member(*it, "segments"), "segments")};
    }
    if (auto it = doc.find("instrumentActivity"); it != doc.end()) {
        if (!it->is_object()) bad("instrumentActivity is not an object");
        InstrumentActivity a;
        for (const auto& [name, curve] : it->items()) a.instruments[name] = readCurve(curve, "instrument activity");
        result.instrumentActivity = std::move(a);
    }
    if (auto it = doc.find("loudness"); it != doc.end()) {
        if (!it->is_object()) bad("loudness is not an object");
        result.loudness = Loudness{readCurve(member(*it, "momentary"), "momentary loudness")};
    }
    return result;
}

}  // namespace tavo::MusicAnalyzer
