// The app's preferences document: the user's settings, stored as one JSON object under the
// user-default key "prefs", with the four small enumerations it uses.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavo::app {

enum class Layout { screen, split, me };
enum class FrameStyle { bleed, floating };
enum class Platform { reels, tiktok, shorts, none };
enum class FaceLook { off, natural, sculpted };

// Raw strings of the enumerations, their lists of all cases in order, and parsing (exact,
// case-sensitive; nothing for an unknown string).
std::string_view rawValue(Layout v);
std::string_view rawValue(FrameStyle v);
std::string_view rawValue(Platform v);
std::string_view rawValue(FaceLook v);
template <class E>
const std::vector<E>& allCases();
template <class E>
std::optional<E> fromRaw(std::string_view raw);

struct Prefs {
    Layout layout = Layout::screen;
    FrameStyle style = FrameStyle::floating;
    bool cameraOn = true;
    bool micOn = true;
    bool systemAudio = false;
    bool follow = true;
    bool clickZoom = false;
    Platform platform = Platform::reels;
    int fps = 60;
    bool mirror = true;
    double splitRatio = 0.54;
    bool cameraOnTop = false;
    double bubbleX = 0.24;
    double bubbleY = 0.72;
    double bubbleSize = 0.3;
    std::optional<std::string> cameraID;
    std::optional<std::string> micID;
    std::string script;
    double prompterSpeed = 30.0;
    std::optional<std::string> brief;
    std::optional<bool> reels;
    std::optional<bool> claude;
    std::optional<FaceLook> face;
    std::optional<std::vector<double>> home;

    bool operator==(const Prefs&) const = default;

    // Sane ranges for the values that place things on the canvas or the screen: the split ratio
    // and the bubble are kept where a card stays visible, a non-finite number takes the field's
    // default, a prompter pace that is not above zero (or is above the largest) takes the
    // default, and a home frame that is not four finite fractions of a non-empty area inside
    // the screen is dropped (the frame is then placed afresh).
    static constexpr double minSplitRatio = 0.2, maxSplitRatio = 0.8;
    static constexpr double minBubbleSize = 0.1, maxBubbleSize = 0.6;
    static constexpr double maxPrompterSpeed = 1000;
    Prefs sanitized() const;
};

// What decoding a stored object found: the document, the keys whose values could not be read
// (each of those fields holds its default instead) and the keys whose values were out of their
// range (brought into it, or back to the default; see Prefs::sanitized).
struct PrefsDecoding {
    Prefs prefs;
    std::vector<std::string> badKeys;
    std::vector<std::string> outOfRange;
};

// Reads the stored object field by field. A field that is missing takes its default quietly
// (the file may come from before the field existed), as does an optional one that is null. A
// required field that is null, a value of another type, or an enumeration value that is none of
// its raw strings resets that field alone to its default and is listed in badKeys. A value that is not an object gives the defaults with badKeys holding
// "prefs". Keys that name no field are ignored.
PrefsDecoding decodePrefs(const nlohmann::json& stored);

// The stored object: every required field, absent optionals left out. Nothing when a number is
// not finite (such a document is never stored).
std::optional<nlohmann::json> encodePrefs(const Prefs& prefs);

}  // namespace tavo::app
