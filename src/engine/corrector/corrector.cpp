/*
 * Reduces text to forms in which different spellings can be compared. Text is cut into
 * user-visible characters, which are classified by their first scalar; `letters` keeps the letters
 * and numbers, and `key` goes on to fold them into a rough sound. ASCII text takes a short path
 * that has to cut characters just as the Unicode one does.
 */
#include "engine/corrector/corrector.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/corrector/corrector_internal.h"
#include "platform/text/unicode_text.h"

namespace tavo::Corrector {
namespace detail {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char32_t firstScalar(std::string_view character) {
    // A UTF-8 scalar takes at most four bytes, so the first one is complete here; a later one cut
    // in half does not matter, as only the first is used.
    std::u32string s = text::scalars(character.substr(0, 4));
    return s.empty() ? U'\0' : s[0];
}

}  // namespace

// Transcripts are mostly ASCII, and these run for every word of every window the sound-alike
// pass tries; the platform's boundary analysis is kept for the texts that need it.
std::vector<std::string> characters(std::string_view t) {
    std::vector<std::string> out;
    if (isAscii(t)) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            // Unicode treats a carriage return and its line feed as one character, so the short
            // path joins them too.
            if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
                out.emplace_back("\r\n");
                ++i;
            } else {
                out.emplace_back(1, t[i]);
            }
        }
        return out;
    }
    for (const std::string& g : text::graphemes(t)) out.push_back(text::nfc(g));
    return out;
}

std::size_t length(std::string_view t) { return isAscii(t) ? characters(t).size() : text::graphemeCount(t); }

std::string lowercased(std::string_view t) {
    if (!isAscii(t)) return text::lower(t);
    std::string out(t);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool isLetter(std::string_view c) { return !c.empty() && text::isLetterOrMark(firstScalar(c)); }
bool isNumber(std::string_view c) { return !c.empty() && text::hasNumericValue(firstScalar(c)); }
bool isUppercase(std::string_view c) { return !c.empty() && text::isUppercase(firstScalar(c)); }
bool isLowercase(std::string_view c) { return !c.empty() && text::isLowercase(firstScalar(c)); }
bool isPunctuation(std::string_view c) { return !c.empty() && text::isPunctuation(firstScalar(c)); }
bool isWhitespace(std::string_view c) { return !c.empty() && text::isWhiteSpace(firstScalar(c)); }

bool endsSentence(std::string_view text) {
    std::string trimmed = text::trimWhitespace(text);
    if (trimmed.empty()) return false;
    // The last byte is enough: in UTF-8 no byte of a longer character equals an ASCII mark. A
    // closing quote after the full stop makes the answer false.
    char last = trimmed.back();
    return last == '.' || last == '?' || last == '!';
}

}  // namespace detail

std::string letters(std::string_view text) {
    std::string out;
    for (const std::string& c : detail::characters(detail::lowercased(text))) {
        if (detail::isLetter(c) || detail::isNumber(c)) out += c;
    }
    return out;
}

namespace {

void replaceAll(std::string& run, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t i = 0;
    while (i < run.size()) {
        // `from` must not be empty, or `i` would stand still here. Replacements go to `out` and
        // are not scanned again in the same pass.
        if (run.compare(i, from.size(), from) == 0) {
            out += to;
            i += from.size();
        } else {
            out += run[i++];
        }
    }
    run = std::move(out);
}

// Folds spellings of one sound together; the order matters ("tch" before "ch", "ch" before
// "c" → "k").
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kFolds{{
    {"ph", "f"},
    {"ck", "k"},
    {"gh", "g"},
    {"dg", "j"},
    {"tch", "ch"},
    {"ch", "c"},
    {"sh", "s"},
    {"th", "t"},
    {"q", "k"},
    {"x", "ks"},
    {"z", "s"},
    {"v", "f"},
    {"w", ""},
    {"y", ""},
    {"h", ""},
    {"c", "k"},
    {"d", "t"},
    {"g", "j"},
}};

std::string squeeze(const std::string& run) {
    std::vector<std::string> chars = detail::characters(run);
    // A run can fold away entirely: "why" loses its w, y and h.
    if (chars.empty()) return {};
    std::string out = chars[0];
    std::string last = chars[0];
    for (std::size_t i = 1; i < chars.size(); ++i) {
        const std::string& c = chars[i];
        // `last` is the last character kept, so a skipped vowel does not separate equal
        // consonants: "banana" gives "bn".
        if (c == "a" || c == "e" || c == "i" || c == "o" || c == "u" || c == last) continue;
        out += c;
        last = c;
    }
    return out;
}

}  // namespace

std::string key(std::string_view text) {
    std::string result;
    std::string run;
    // Each unbroken run is folded and squeezed alone, so a vowel that starts it survives: "top
    // app" gives "tp" and "ap", joined to "tpap", while "topapp" gives "tp".
    auto finishRun = [&] {
        if (run.empty()) return;
        // Each fold works on the result of the one before: "watch" becomes "wach", "wac", "ac" and
        // at last "ak".
        for (const auto& [from, to] : kFolds) replaceAll(run, from, to);
        result += squeeze(run);
        run.clear();
    };
    for (const std::string& c : detail::characters(detail::lowercased(text))) {
        if (detail::isLetter(c) || detail::isNumber(c)) {
            run += c;
        } else {
            finishRun();
        }
    }
    finishRun();
    return result;
}

const std::set<std::string>& fillers() {
    // The entries are lower case without punctuation, so a word has to be brought to that form
    // before the lookup: "Um," is not found.
    static const std::set<std::string> words{"um", "uh", "uhm", "umm", "erm", "er", "ah"};
    return words;
}

}  // namespace tavo::Corrector
