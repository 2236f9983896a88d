// Small take maps for the corrector's tests: words of half a second each, back to back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/take_map.h"

namespace tavo::test {

// Input for takeOf. Each phrase needs at least one word, because its times are read from its first
// and last word.
struct PhraseWords {
    std::int64_t id;
    std::vector<std::string> words;
};

// Word i of the take runs from i × 0.5 to i × 0.5 + 0.5 seconds, on across phrase boundaries. The
// confidence of 0.8 differs from the 1.0 that replaced words get. An empty list gives a take
// without words or phrases.
inline TakeMap takeOf(const std::vector<PhraseWords>& phrases) {
    TakeMap take;
    take.source = "take.mov";
    double t = 0;
    for (const auto& p : phrases) {
        Phrase phrase;
        phrase.id = p.id;
        phrase.words.lower = static_cast<std::int64_t>(take.words.size());
        std::string text;
        for (const auto& w : p.words) {
            take.words.push_back(Word{w, t, t + 0.5, 0.8});
            t += 0.5;
            text += (text.empty() ? "" : " ") + w;
        }
        phrase.words.upper = static_cast<std::int64_t>(take.words.size());
        phrase.text = text;
        phrase.start = take.words[static_cast<std::size_t>(phrase.words.lower)].start;
        phrase.end = take.words[static_cast<std::size_t>(phrase.words.upper - 1)].end;
        take.phrases.push_back(phrase);
    }
    return take;
}

// Goes by the word list alone, so it also shows words that no phrase covers.
inline std::string wordTexts(const TakeMap& take) {
    std::string out;
    for (const auto& w : take.words) out += (out.empty() ? "" : " ") + w.text;
    return out;
}

// Every phrase must still read as its own words, whatever was replaced around it.
inline void expectConsistent(const TakeMap& take) {
    for (const auto& p : take.phrases) {
        // ASSERT leaves this function at a bad range, before the loop below could read outside the
        // word list; the calling test carries on.
        ASSERT_LT(p.words.lower, p.words.upper) << p.id;
        ASSERT_LE(p.words.upper, static_cast<std::int64_t>(take.words.size())) << p.id;
        std::string text;
        for (auto i = p.words.lower; i < p.words.upper; ++i) {
            text += (text.empty() ? "" : " ") + take.words[static_cast<std::size_t>(i)].text;
        }
        EXPECT_EQ(p.text, text) << p.id;
        // Exact comparison is intended: the phrase has to carry the very times of its outer words.
        EXPECT_EQ(p.start, take.words[static_cast<std::size_t>(p.words.lower)].start) << p.id;
        EXPECT_EQ(p.end, take.words[static_cast<std::size_t>(p.words.upper - 1)].end) << p.id;
    }
}

}  // namespace tavo::test
