// The fixed English word tables the director judges lines by. Every entry is lower case with a
// straight apostrophe, because words are compared after Director::norm.
#pragma once

#include <string>
#include <unordered_set>

namespace tavo::Director {

using WordSet = std::unordered_set<std::string>;

const WordSet& fillers();       // opening fillers skipped at the start of a sentence
const WordSet& stopwords();     // function words that carry no content
const WordSet& contrarian();    // words of a bold, contrary claim
const WordSet& intensifiers();  // superlatives and absolutes
const WordSet& dependent();     // words that make a line lean on the one before

}  // namespace tavo::Director
