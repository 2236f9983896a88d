/*
 * Loads brands from the JSON files of one folder and picks the one that a theme and a transcript
 * mention most. detect splits both texts into words, reads the folder through all and adds up the
 * hits of each brand; when none scores, the built-in creator brand is returned. Names and aliases
 * are split by the same function as the texts, so case and punctuation don't affect a match.
 * toJson and fromJson use the same keys and have to change together.
 */
#include "engine/model/brand.h"

#include <algorithm>
#include <system_error>

#include "platform/folders/folders.h"
#include "platform/text/unicode_text.h"
#include "platform/user/user.h"

#include "engine/model/json.h"

namespace tavo {

Brand Brand::creator() {
    Brand b;
    b.name = user::fullName();
    // The fallback names the computer rather than one maker's machine.
    if (b.name.empty()) b.name = "Made on a computer";
    b.tagline = "Building in public.";
    b.button = "Follow for more";
    b.footnote = "";
    b.symbol = "sparkles";
    b.top = "3a3a3e";
    b.bottom = "0a0a0b";
    b.look = "studio";
    return b;
}

std::filesystem::path Brand::folder() { return folders::dataHome() / "Tavo" / "Brands"; }

std::map<std::string, Brand> Brand::all() {
    std::map<std::string, Brand> brands;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder(), ec);
    // A folder that is missing or can't be opened gives an empty map, which leads detect to the
    // creator brand.
    if (ec) return brands;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // A failure in mid-scan ends it and keeps the brands read so far.
        if (ec) break;
        const auto& path = it->path();
        if (path.extension() != ".json") continue;
        // Only plain files: opening a pipe or device by that name could block forever.
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        try {
            // The key is the file's name without its extension, not the brand's own name. The
            // right side is evaluated first, so a failed read leaves no empty entry behind.
            brands[path.stem().string()] = json::read<Brand>(path);
        } catch (const std::exception&) {
            // A brand the user cannot have meant is simply not offered.
        }
    }
    return brands;
}

// "Tavo-Cut, v2" gives "tavo", "cut" and "v2".
std::vector<std::string> Brand::words(std::string_view text) {
    // A word runs over the characters whose first scalar is a letter or has a numeric value;
    // everything else separates words.
    std::vector<std::string> out;
    std::string current;
    for (std::string& grapheme : text::graphemes(text::lower(text))) {
        const std::u32string scalars = text::scalars(grapheme);
        const bool wordy = !scalars.empty() && (text::isAlphabetic(scalars[0]) || text::hasNumericValue(scalars[0]));
        if (wordy) {
            current += grapheme;
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            // A moved-from string has no specified content, so it is cleared before the next word.
            current.clear();
        }
    }
    // The last word may have no separator after it.
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

std::int64_t Brand::hits(std::string_view phrase, const std::vector<std::string>& words) {
    const std::vector<std::string> p = Brand::words(phrase);
    const std::size_t n = p.size();
    // A phrase without words would otherwise match at every position.
    if (n == 0 || words.size() < n) return 0;
    std::string joined;
    for (const auto& w : p) joined += w;
    std::int64_t count = 0;
    for (std::size_t i = 0; i + n <= words.size(); ++i) {
        // Counts the phrase in sequence or written as one word: "Tavo Cut" scores 2 in "tavocut
        // and tavo cut".
        if (std::equal(p.begin(), p.end(), words.begin() + static_cast<std::ptrdiff_t>(i)) || words[i] == joined)
            ++count;
    }
    return count;
}

Brand Brand::detect(std::string_view theme, std::string_view transcript) {
    const std::vector<std::string> themeWords = words(theme);
    std::vector<std::string> allWords = themeWords;
    for (auto& w : words(transcript)) allWords.push_back(std::move(w));

    // std::map orders its keys by byte, which for UTF-8 is the order of code points.
    const std::map<std::string, Brand> brands = all();
    const Brand* best = nullptr;
    std::int64_t bestScore = 0;
    for (const auto& [key, brand] : brands) {
        std::int64_t score = 0;
        if (brand.aliases)
            for (const auto& alias : *brand.aliases) score += hits(alias, allWords);
        // A one-word name may be an everyday word, so only the theme counts, at double weight:
        // once in the theme and five times in the transcript makes 2. Longer names score 1 for
        // each hit in either text.
        if (words(brand.name).size() == 1)
            score += 2 * hits(brand.name, themeWords);
        else
            score += hits(brand.name, allWords);
        // Strictly greater, so a tie stays with the earlier key and a score of 0 never wins.
        if (score > bestScore) {
            best = &brand;
            bestScore = score;
        }
    }
    // `best` points into the local map, so the brand is returned as a copy.
    return best ? *best : creator();
}

json::Value toJson(const Brand& v) {
    json::Value o = {{"name", json::encode(v.name)},     {"tagline", json::encode(v.tagline)},
                     {"button", json::encode(v.button)}, {"footnote", json::encode(v.footnote)},
                     {"symbol", json::encode(v.symbol)}, {"top", json::encode(v.top)},
                     {"bottom", json::encode(v.bottom)}};
    json::setOptional(o, "look", v.look);
    json::setOptional(o, "icon", v.icon);
    json::setOptional(o, "eyebrow", v.eyebrow);
    json::setOptional(o, "aliases", v.aliases);
    return o;
}

void fromJson(const json::Node& n, Brand& v) {
    v.name = n.get<std::string>("name");
    v.tagline = n.get<std::string>("tagline");
    v.button = n.get<std::string>("button");
    v.footnote = n.get<std::string>("footnote");
    v.symbol = n.get<std::string>("symbol");
    v.top = n.get<std::string>("top");
    v.bottom = n.get<std::string>("bottom");
    v.look = n.getOptional<std::string>("look");
    v.icon = n.getOptional<std::string>("icon");
    v.eyebrow = n.getOptional<std::string>("eyebrow");
    v.aliases = n.getOptional<std::vector<std::string>>("aliases");
}

}  // namespace tavo
