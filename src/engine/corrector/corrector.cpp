#include "engine/corrector/corrector.h"

#include <unistd.h>

#include <array>
#include <utility>

#include "engine/corrector/corrector_internal.h"
#include "platform/unicode/unicode.h"

namespace tavo::Corrector {
namespace detail {

std::vector<std::string> splitSpaces(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = text.find(' ', i);
        if (j == std::string_view::npos) j = text.size();
        if (j > i) pieces.emplace_back(text.substr(i, j - i));
        i = j + 1;
    }
    return pieces;
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += separator;
        out += pieces[i];
    }
    return out;
}

bool endsSentence(std::string_view text) {
    std::string trimmed = Unicode::trimmedWhitespace(text);
    if (trimmed.empty()) return false;
    char last = trimmed.back();
    return last == '.' || last == '?' || last == '!';
}

void log(const std::string& line) {
    std::string text = "director: " + line + "\n";
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace detail

std::string letters(std::string_view text) {
    std::string out;
    for (const std::string& c : Unicode::characters(Unicode::lowercased(text))) {
        if (Unicode::isLetter(c) || Unicode::isNumber(c)) out += c;
    }
    return out;
}

namespace {

void replaceAll(std::string& run, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t i = 0;
    while (i < run.size()) {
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
    {"ph", "f"}, {"ck", "k"}, {"gh", "g"}, {"dg", "j"}, {"tch", "ch"}, {"ch", "c"},
    {"sh", "s"}, {"th", "t"}, {"q", "k"}, {"x", "ks"}, {"z", "s"}, {"v", "f"},
    {"w", ""}, {"y", ""}, {"h", ""}, {"c", "k"}, {"d", "t"}, {"g", "j"},
}};

std::string squeeze(const std::string& run) {
    std::vector<std::string> chars = Unicode::characters(run);
    if (chars.empty()) return {};
    std::string out = chars[0];
    std::string last = chars[0];
    for (std::size_t i = 1; i < chars.size(); ++i) {
        const std::string& c = chars[i];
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
    auto finishRun = [&] {
        if (run.empty()) return;
        for (const auto& [from, to] : kFolds) replaceAll(run, from, to);
        result += squeeze(run);
        run.clear();
    };
    for (const std::string& c : Unicode::characters(Unicode::lowercased(text))) {
        if (Unicode::isLetter(c) || Unicode::isNumber(c)) {
            run += c;
        } else {
            finishRun();
        }
    }
    finishRun();
    return result;
}

const std::set<std::string>& fillers() {
    static const std::set<std::string> words{"um", "uh", "uhm", "umm", "erm", "er", "ah"};
    return words;
}

}  // namespace tavo::Corrector
