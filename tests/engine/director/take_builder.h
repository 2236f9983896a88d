// Small take maps for director tests: phrases whose words share the phrase's time evenly, so a
// phrase's spoken seconds are exactly end − start.
#pragma once

#include <sstream>
#include <string>

#include "engine/model/take_map.h"

namespace tavo::test {

// Each call appends to the take and returns the builder, so calls can be chained. Tests then read
// or copy the take directly.
struct TakeBuilder {
    TakeMap take;
    std::int64_t nextId = 0;

    TakeBuilder() { take.source = "/takes/test.mp4"; }

    TakeBuilder& phrase(double start, double end, const std::string& text) {
        return phraseWithId(nextId, start, end, text);
    }

    TakeBuilder& phraseWithId(std::int64_t id, double start, double end, const std::string& text) {
        std::istringstream in(text);
        std::vector<std::string> tokens;
        for (std::string t; in >> t;) tokens.push_back(t);
        const double each = (end - start) / static_cast<double>(tokens.size());
        // The phrase refers to its words by a half-open index range into the shared list.
        const auto lower = static_cast<std::int64_t>(take.words.size());
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            // The last word takes the phrase's end itself, so rounding can't leave the two apart.
            const double wordEnd = i + 1 == tokens.size() ? end : start + each * static_cast<double>(i + 1);
            take.words.push_back({tokens[i], start + each * static_cast<double>(i), wordEnd, 0.9});
        }
        take.phrases.push_back({id, text, start, end, {lower, static_cast<std::int64_t>(take.words.size())}});
        // Phrases added without an id continue after the latest one.
        nextId = id + 1;
        return *this;
    }

    TakeBuilder& reveal(double time, double strength) {
        take.events.push_back({TakeEvent::Kind::reveal, time, std::nullopt, strength, std::nullopt});
        return *this;
    }
};

}  // namespace tavo::test
