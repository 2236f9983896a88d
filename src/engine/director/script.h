// The take as numbered lines: what was really said, with opening fillers cut, false starts and
// retakes dropped, and (for reels) the fragments of one sentence joined into one line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/take_map.h"

namespace tavo::Director {

// A closed range of seconds (a target length, or a speech budget).
struct Range {
    double lower = 0;
    double upper = 0;
};

struct Line {
    std::vector<std::int64_t> phrases;  // phrase ids in spoken order; never empty
    std::vector<std::int64_t> words;    // positions in the take's words of the spoken words
    std::string text;                   // the spoken words joined with one blank
    double start = 0;                   // start of the first spoken word
    double end = 0;                     // end of the last spoken word
    double speech = 0;                  // seconds of speaking the line needs
    std::optional<TakeEvent> reveal;    // the strongest screen reveal around the line

    // Lines are one and the same when their first phrase ids are.
    std::int64_t id() const { return phrases.front(); }
};

struct Script {
    TakeMap take;
    std::vector<Line> lines;           // in spoken order
    std::vector<std::string> dropped;  // "[12] filler", "[7] retake of [9]"

    // With `sentences` the fragments of one sentence become one line; without, every kept
    // phrase is a line of its own. Never fails; the lines may be empty.
    Script(const TakeMap& take, bool sentences);

    // The first line whose phrases contain the id.
    std::optional<Line> line(std::int64_t phraseId) const;
};

// The comparison form of a word: lower case, letters, marks, decimal digits and apostrophes
// only, typographic apostrophes made straight. "Don’t!" → "don't".
std::string norm(const std::string& text);

// Whether the phrase at this position of the take's phrases opens a sentence.
bool startsSentence(std::size_t phrase, const TakeMap& take);

// The words of the phrase at this position that are really spoken: opening fillers cut when it
// opens a sentence, trailing hesitations always. May be empty.
IndexRange spoken(std::size_t phrase, const TakeMap& take);

}  // namespace tavo::Director
