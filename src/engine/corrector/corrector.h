// Corrects what speech recognition misheard in a take's transcript: by the on-device model's
// proofreading, by sound-alike keys against the creator's vocabulary, and by the corrections
// and trims a written story carries. Every function works on values and returns the result.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/story.h"
#include "engine/model/take_map.h"

namespace tavo {
class LanguageModel;
}

namespace tavo::Corrector {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

// --- word forms every comparison goes through ------------------------------------------------

// The text lower-cased, keeping only letters and numbers ("Snap-Shot" → "snapshot").
std::string letters(std::string_view text);
// The sound-alike key: letters and numbers only, common spellings of one sound folded
// together, vowels after the first character and doubled sounds dropped ("phone" → "fn").
std::string key(std::string_view text);

// Hesitation sounds: "um", "uh", "uhm", "umm", "erm", "er", "ah".
const std::set<std::string>& fillers();

// --- proofreading by the on-device model -----------------------------------------------------

// One correction the model proposes: in the phrase with id `line`, the words `heard` were
// meant to be `meant`.
struct Fix {
    std::int64_t line = 0;
    std::string heard;
    std::string meant;
};

// Lets the model proofread the whole transcript once and applies the fixes that turn heard
// words into a vocabulary term they sound like. Never fails: an unavailable or failing model
// leaves the take as heard.
TakeMap fix(const TakeMap& take, std::string_view theme, const std::vector<std::string>& vocabulary);
TakeMap fix(const TakeMap& take, std::string_view theme, const std::vector<std::string>& vocabulary,
            LanguageModel& model);

// Whether a fix spells a vocabulary term and its heard words sound close enough to it.
bool accept(const Fix& fix, const std::vector<std::string>& vocabulary);

// The earliest run of words within [range.lower, range.upper) whose letters spell the text.
std::optional<IndexRange> locate(std::string_view heard, const std::vector<Word>& words, IndexRange range);

// Puts the new text in place of the words of the (non-empty) range: timing shared over the
// old span by character count, the old last word's trailing punctuation kept, a sentence's
// first word capitalised; every phrase is re-mapped to the new word list.
void replace(TakeMap& take, IndexRange range, std::string_view text);

// --- sound-alikes against the creator's vocabulary -------------------------------------------

// Names and jargon in a theme: capitalised runs of up to 3 words, and words with digits or
// inner capitals ("A demo of Acme Cloud's sync API" → "Acme Cloud's", "API").
std::vector<std::string> vocabulary(std::string_view theme);

// Replaces runs of words that sound like a vocabulary term by the term. Never fails.
TakeMap soundAlikes(const TakeMap& take, const std::vector<std::string>& vocabulary);

// The two window checks of the sound-alike pass: the window already spells the term; and
// the window shares a real piece (4 or more letters) of the term.
bool alreadySaid(std::string_view window, std::string_view term);
bool anchored(std::string_view window, std::string_view term);

// --- a story's own corrections and trims ------------------------------------------------------

// Applies each correction in order: in its phrase only the first occurrence, without a phrase
// every occurrence in every phrase. Never fails.
TakeMap apply(const std::vector<Correction>& corrections, const TakeMap& take);

// Splits each trimmed phrase into one new phrase per kept run of words and rewrites the story's
// kept ids, payoff and callouts to the new ids. Never fails.
TakeMap trim(const TakeMap& take, Story& story);

// The runs of words within the range that say the piece, skipping filler words between them.
std::optional<std::vector<IndexRange>> match(std::string_view piece, const std::vector<Word>& words, IndexRange range);

}  // namespace tavo::Corrector
