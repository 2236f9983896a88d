// Scores recognised words against the words that were really said: word accuracy by edit
// distance, and the time error of the words that line up.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavo::test {

inline std::string bare(const std::string& text) {
    std::string out;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'')
            out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// One spelling for words that are written more than one way but said alike: transcripts write
// "mister" where the pronouncing dictionary (and so the recogniser) writes "mr", and numbers come
// as digits or as words. Only true variants of one word belong here; a table that forgave near
// misses ("mist" for "mister") would hide real recognition errors.
inline std::string spelling(const std::string& word) {
    static const std::pair<const char*, const char*> kVariants[] = {
        {"mister", "mr"}, {"missus", "mrs"}, {"missis", "mrs"}, {"okay", "ok"},     {"0", "zero"},
        {"1", "one"},     {"2", "two"},      {"3", "three"},    {"4", "four"},      {"5", "five"},
        {"6", "six"},     {"7", "seven"},    {"8", "eight"},    {"9", "nine"},      {"10", "ten"},
        {"11", "eleven"}, {"12", "twelve"},  {"20", "twenty"},  {"100", "hundred"},
    };
    for (const auto& [variant, standard] : kVariants)
        if (word == variant) return standard;
    return word;
}

// A recognised word as any recogniser reports it.
struct HeardWord {
    std::string text;
    std::optional<double> start;
};

struct Alignment {
    double accuracy = 0;         // 1 − (substitutions + deletions + insertions) / said words
    std::vector<double> starts;  // |recognised start − said start| of each word matched exactly
};

inline Alignment align(const std::vector<HeardWord>& heard, const std::vector<std::string>& said,
                       const std::vector<double>& saidStarts) {
    const std::size_t n = said.size(), m = heard.size();
    std::vector<std::string> ref, hyp;
    for (const std::string& w : said) ref.push_back(spelling(bare(w)));
    for (const HeardWord& w : heard) hyp.push_back(spelling(bare(w.text)));
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = int(i);
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = int(j);
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j)
            d[i][j] =
                std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
    Alignment a;
    a.accuracy = n ? 1.0 - double(d[n][m]) / double(n) : 1.0;
    for (std::size_t i = n, j = m; i > 0 && j > 0;) {
        const bool same = ref[i - 1] == hyp[j - 1];
        if (d[i][j] == d[i - 1][j - 1] + (same ? 0 : 1)) {
            if (same && heard[j - 1].start) a.starts.push_back(std::abs(*heard[j - 1].start - saidStarts[i - 1]));
            --i, --j;
        } else if (d[i][j] == d[i - 1][j] + 1) {
            --i;
        } else {
            --j;
        }
    }
    return a;
}

}  // namespace tavo::test
