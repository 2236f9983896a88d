// Brand themes: how a promo film is dressed for the product the take is about. Users keep them as
// JSON files in the brand folder; the engine only reads them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/json_fwd.h"

namespace tavo {

struct Brand {
    std::string name;      // wordmark of the end card; the main name detect() looks for
    std::string tagline;   // the line under the name
    std::string button;    // the call-to-action button
    std::string footnote;  // small print; may be empty
    std::string symbol;    // a symbol name, or "tavo" for the product's own mark
    std::string top;       // icon gradient colours, RRGGBB without "#"
    std::string bottom;
    std::optional<std::string> look;                  // "studio" chooses the studio look
    std::optional<std::string> icon;                  // path of an image shown as the brand's icon
    std::optional<std::string> eyebrow;               // line above the headline in the studio look
    std::optional<std::vector<std::string>> aliases;  // other names of the product

    // The built-in theme for the person recording, named by the user's full name.
    static Brand creator();
    // "Tavo/Brands" in the user's data folder ($XDG_DATA_HOME, ~/.local/share).
    static std::filesystem::path folder();
    // Every readable brand file of the folder, keyed by file name without ".json". Unreadable or
    // malformed files and a missing folder are skipped silently.
    static std::map<std::string, Brand> all();
    // The brand the theme and transcript mention most, or creator() when none is mentioned.
    static Brand detect(std::string_view theme, std::string_view transcript);
    // The text's words, lower-cased; every character that is not a letter or number splits.
    static std::vector<std::string> words(std::string_view text);
    // How often the phrase occurs in the words, also as one joined word ("snap shot" → snapshot).
    static std::int64_t hits(std::string_view phrase, const std::vector<std::string>& words);

    // Every field, so a field that is never written or read shows in a round trip.
    bool operator==(const Brand&) const = default;
};

json::Value toJson(const Brand& v);
void fromJson(const json::Node& n, Brand& v);

}  // namespace tavo
