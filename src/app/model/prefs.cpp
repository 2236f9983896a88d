/*
 * Converts preferences to the JSON object kept in the user defaults and back, and brings their
 * values into usable ranges. Enums travel as strings through one name table per type, which serves
 * both directions. Decoding goes field by field, so one bad value costs only its own field; the
 * result is then sanitized, and the keys that were unusable and those that had to be changed are
 * reported in separate lists. Encoding does not sanitize: it writes the values as they stand, or
 * nothing at all when a number is not finite.
 */
#include "app/model/prefs.h"

#include <cmath>

namespace tavo::app {

namespace {

template <class E, std::size_t N>
using Names = std::array<std::pair<E, std::string_view>, N>;

// These strings are what the settings file holds. Changing one makes values already stored under
// the old string unreadable, and the order of entries is the order allCases() returns.
constexpr Names<Layout, 3> layoutNames{{{Layout::screen, "screen"}, {Layout::split, "split"}, {Layout::me, "me"}}};
constexpr Names<FrameStyle, 2> styleNames{{{FrameStyle::bleed, "bleed"}, {FrameStyle::floating, "floating"}}};
constexpr Names<Platform, 4> platformNames{
    {{Platform::reels, "reels"}, {Platform::tiktok, "tiktok"}, {Platform::shorts, "shorts"}, {Platform::none, "none"}}};
constexpr Names<FaceLook, 3> faceNames{
    {{FaceLook::off, "off"}, {FaceLook::natural, "natural"}, {FaceLook::sculpted, "sculpted"}}};

// Maps an enum type to its table. The general form has no body, so using an enum without a
// specialisation below does not compile.
template <class E>
constexpr const auto& names();
template <>
constexpr const auto& names<Layout>() {
    return layoutNames;
}
template <>
constexpr const auto& names<FrameStyle>() {
    return styleNames;
}
template <>
constexpr const auto& names<Platform>() {
    return platformNames;
}
template <>
constexpr const auto& names<FaceLook>() {
    return faceNames;
}

template <class E>
std::string_view raw(E v) {
    for (const auto& [value, name] : names<E>())
        if (value == v) return name;
    // Reached only by a value that is not in the table, such as an integer cast to the enum.
    return {};
}

using Json = nlohmann::json;

// Per-field readers: each returns nothing when the value cannot be used for the field.
std::optional<bool> readBool(const Json& v) {
    if (!v.is_boolean()) return std::nullopt;
    return v.get<bool>();
}
std::optional<double> readDouble(const Json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    // JSON text has no NaN or infinity, but a json value built in memory can hold them.
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}
std::optional<int> readInt(const Json& v) {
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        // 3000000000 is refused here rather than narrowed to some other int.
        if (i < INT32_MIN || i > INT32_MAX) return std::nullopt;
        return static_cast<int>(i);
    }
    // A whole number written with a fraction part ("60.0") is still that integer.
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 60.5 fails the comparison with its floor. The limit is checked before the cast, which is
        // undefined for a double that int cannot hold.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) <= INT32_MAX) return static_cast<int>(d);
    }
    return std::nullopt;
}
std::optional<std::string> readString(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}
template <class E>
std::optional<E> readEnum(const Json& v) {
    if (!v.is_string()) return std::nullopt;
    return fromRaw<E>(v.get_ref<const std::string&>());
}
std::optional<std::vector<double>> readDoubles(const Json& v) {
    if (!v.is_array()) return std::nullopt;
    std::vector<double> out;
    for (const Json& e : v) {
        const auto d = readDouble(e);
        // One unusable element rejects the list. Skipping it would shift the later numbers into
        // the wrong positions, and in `home` the position says what a number means.
        if (!d) return std::nullopt;
        out.push_back(*d);
    }
    return out;
}

// Reads members of one JSON object into fields and notes the failures. It holds references only,
// so the object and the result must outlive it. A reader's empty return marks the value as
// unusable and leaves the field untouched.
struct Decoder {
    const Json& object;
    PrefsDecoding& result;

    // A required field: kept at its default when missing (a file written before the field
    // existed), reported when null or unusable.
    template <class T, class Read>
    void required(const char* key, T& field, Read read) {
        const auto it = object.find(key);
        if (it == object.end()) return;
        // Null takes the failure path without reaching the reader: the key is reported and the
        // default stays.
        if (auto v = it->is_null() ? std::nullopt : read(*it))
            field = std::move(*v);
        else
            result.badKeys.emplace_back(key);
    }
    // An optional field: absent when missing or null; reported (and absent) when unusable.
    template <class T, class Read>
    void optional(const char* key, std::optional<T>& field, Read read) {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) return;
        if (auto v = read(*it))
            field = std::move(*v);
        else
            result.badKeys.emplace_back(key);
    }
};

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
// The fallback is put in before clamping because fmax ignores a NaN and would turn it into the
// lower limit. Infinity also becomes the fallback, not the upper limit; a finite 1.4 with limits 0
// and 1 becomes 1.
double clampFinite(double v, double lo, double hi, double fallback) {
    return std::fmin(std::fmax(finiteOr(v, fallback), lo), hi);
}

}  // namespace

std::string_view rawValue(Layout v) { return raw(v); }
std::string_view rawValue(FrameStyle v) { return raw(v); }
std::string_view rawValue(Platform v) { return raw(v); }
std::string_view rawValue(FaceLook v) { return raw(v); }

template <class E>
const std::vector<E>& allCases() {
    // Built on the first call for each enum type and kept until the program ends, so callers may
    // hold on to the reference.
    static const std::vector<E> cases = [] {
        std::vector<E> out;
        for (const auto& entry : names<E>()) out.push_back(entry.first);
        return out;
    }();
    return cases;
}

// The match is exact, including case: "Split" gives nothing.
template <class E>
std::optional<E> fromRaw(std::string_view s) {
    for (const auto& [value, name] : names<E>())
        if (name == s) return value;
    return std::nullopt;
}

// The two templates are defined in this source file, so other files can link only to the types
// instantiated here. A new enum needs its lines here as well as a name table and a names()
// specialisation.
template const std::vector<Layout>& allCases<Layout>();
template const std::vector<FrameStyle>& allCases<FrameStyle>();
template const std::vector<Platform>& allCases<Platform>();
template const std::vector<FaceLook>& allCases<FaceLook>();
template std::optional<Layout> fromRaw<Layout>(std::string_view);
template std::optional<FrameStyle> fromRaw<FrameStyle>(std::string_view);
template std::optional<Platform> fromRaw<Platform>(std::string_view);
template std::optional<FaceLook> fromRaw<FaceLook>(std::string_view);

// Works on a copy; fields not handled here pass through unchanged. Numbers with a natural nearest
// limit are clamped, while a pace or frame rate that makes no sense falls back to its default.
Prefs Prefs::sanitized() const {
    const Prefs d;
    Prefs p = *this;
    p.splitRatio = clampFinite(splitRatio, minSplitRatio, maxSplitRatio, d.splitRatio);
    p.bubbleX = clampFinite(bubbleX, 0, 1, d.bubbleX);
    p.bubbleY = clampFinite(bubbleY, 0, 1, d.bubbleY);
    p.bubbleSize = clampFinite(bubbleSize, minBubbleSize, maxBubbleSize, d.bubbleSize);
    // A pace of zero or less would stop the prompter for good: such a value is no pace at all.
    p.prompterSpeed = prompterSpeed > 0 && prompterSpeed <= maxPrompterSpeed ? prompterSpeed : d.prompterSpeed;
    // No rounding to the nearer rate: 59 becomes the default too.
    if (fps != 60 && fps != 30) p.fps = d.fps;
    if (home) {
        bool usable = home->size() == 4;
        for (double v : *home) usable = usable && std::isfinite(v);
        if (usable) {
            // Fractions of the screen: the frame is kept inside it, shrunk when larger.
            std::vector<double> h = *home;
            // The size is limited before the position, so 1 - size below is never negative. For
            // example, 0.8, 0.5, 0.5, 0.5 keeps its size and has its first number moved to 0.5,
            // where the frame ends exactly at the edge.
            h[2] = std::fmin(h[2], 1.0);
            h[3] = std::fmin(h[3], 1.0);
            usable = h[2] > 0 && h[3] > 0;
            h[0] = std::fmin(std::fmax(h[0], 0.0), 1.0 - h[2]);
            h[1] = std::fmin(std::fmax(h[1], 0.0), 1.0 - h[3]);
            p.home = h;
        }
        // Also undoes the assignment above when a side is zero or negative: such a frame is
        // dropped, not repaired.
        if (!usable) p.home.reset();
    }
    return p;
}

// Does not fail as a whole: whatever cannot be read keeps its default, and the two key lists tell
// the caller what happened. A missing key appears in neither.
PrefsDecoding decodePrefs(const nlohmann::json& stored) {
    PrefsDecoding result;
    if (!stored.is_object()) {
        result.badKeys.emplace_back("prefs");
        return result;
    }
    Prefs& p = result.prefs;
    Decoder d{stored, result};
    d.required("layout", p.layout, readEnum<Layout>);
    d.required("style", p.style, readEnum<FrameStyle>);
    d.required("cameraOn", p.cameraOn, readBool);
    d.required("micOn", p.micOn, readBool);
    d.required("systemAudio", p.systemAudio, readBool);
    d.required("follow", p.follow, readBool);
    d.required("clickZoom", p.clickZoom, readBool);
    d.required("platform", p.platform, readEnum<Platform>);
    d.required("fps", p.fps, readInt);
    d.required("mirror", p.mirror, readBool);
    d.required("splitRatio", p.splitRatio, readDouble);
    d.required("cameraOnTop", p.cameraOnTop, readBool);
    d.required("bubbleX", p.bubbleX, readDouble);
    d.required("bubbleY", p.bubbleY, readDouble);
    d.required("bubbleSize", p.bubbleSize, readDouble);
    d.optional("cameraID", p.cameraID, readString);
    d.optional("micID", p.micID, readString);
    d.required("script", p.script, readString);
    d.required("prompterSpeed", p.prompterSpeed, readDouble);
    d.optional("brief", p.brief, readString);
    d.optional("reels", p.reels, readBool);
    d.optional("claude", p.claude, readBool);
    d.optional("face", p.face, readEnum<FaceLook>);
    d.optional("home", p.home, readDoubles);
    // Kept from before sanitizing, so that comparing the two shows which fields it changed. A
    // `home` of three numbers reads well as a list and is then dropped, so it is listed as out of
    // range, not as a bad key.
    const Prefs read = p;
    p = p.sanitized();
    const std::pair<const char*, bool> moved[] = {
        {"fps", read.fps != p.fps},
        {"splitRatio", read.splitRatio != p.splitRatio},
        {"bubbleX", read.bubbleX != p.bubbleX},
        {"bubbleY", read.bubbleY != p.bubbleY},
        {"bubbleSize", read.bubbleSize != p.bubbleSize},
        {"prompterSpeed", read.prompterSpeed != p.prompterSpeed},
        {"home", read.home != p.home},
    };
    for (const auto& [key, changed] : moved)
        if (changed) result.outOfRange.emplace_back(key);
    return result;
}

// Refuses non-finite numbers because the JSON library writes them as null, which decodePrefs()
// would report as a bad key on the next read. The keys must match those in decodePrefs() letter
// for letter: a mismatch goes unreported there and leaves the field at its default.
std::optional<nlohmann::json> encodePrefs(const Prefs& p) {
    for (double v : {p.splitRatio, p.bubbleX, p.bubbleY, p.bubbleSize, p.prompterSpeed})
        if (!std::isfinite(v)) return std::nullopt;
    if (p.home)
        for (double v : *p.home)
            if (!std::isfinite(v)) return std::nullopt;
    Json o = Json::object();
    o["layout"] = rawValue(p.layout);
    o["style"] = rawValue(p.style);
    o["cameraOn"] = p.cameraOn;
    o["micOn"] = p.micOn;
    o["systemAudio"] = p.systemAudio;
    o["follow"] = p.follow;
    o["clickZoom"] = p.clickZoom;
    o["platform"] = rawValue(p.platform);
    o["fps"] = p.fps;
    o["mirror"] = p.mirror;
    o["splitRatio"] = p.splitRatio;
    o["cameraOnTop"] = p.cameraOnTop;
    o["bubbleX"] = p.bubbleX;
    o["bubbleY"] = p.bubbleY;
    o["bubbleSize"] = p.bubbleSize;
    // Absent optional values are left out rather than written as null; the decoder treats both
    // alike.
    if (p.cameraID) o["cameraID"] = *p.cameraID;
    if (p.micID) o["micID"] = *p.micID;
    o["script"] = p.script;
    o["prompterSpeed"] = p.prompterSpeed;
    if (p.brief) o["brief"] = *p.brief;
    if (p.reels) o["reels"] = *p.reels;
    if (p.claude) o["claude"] = *p.claude;
    if (p.face) o["face"] = rawValue(*p.face);
    if (p.home) o["home"] = *p.home;
    return o;
}

}  // namespace tavo::app
