// Lexical classes of English words: the WordNet 3.0 index (Debian wordnet-base) for the open
// classes, fixed tables for the closed ones, and a little context to tell a noun from a verb.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tavo::Lexicon {

enum class LexicalClass {
    noun,
    verb,
    adjective,
    adverb,
    pronoun,
    determiner,
    preposition,
    conjunction,
    interjection,
    number,
};

struct TaggedWord {
    std::size_t offset = 0;           // byte offset of the token in the tagged text
    std::size_t length = 0;           // byte length of the token
    std::optional<LexicalClass> tag;  // absent when the token carries no letter or digit class
};

// Tags every word token of `text`; whitespace and punctuation are left out. Never fails: when
// the WordNet files are missing, open-class words are tagged as nouns. The WordNet index is read
// for the call and let go after it (a fraction of a second each time): tag many texts at once
// with the overload below.
std::vector<TaggedWord> tag(std::string_view text);
// The tags of each text, as `tag` gives them, reading the index once.
std::vector<std::vector<TaggedWord>> tag(const std::vector<std::string_view>& texts);

}  // namespace tavo::Lexicon
