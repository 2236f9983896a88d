// Helpers the reel and promo directors share when they prompt the model and take its texts.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/director/script.h"

namespace tavo::Director::detail {

// One line per script line: "[id] 1.9s: text", marked when something appears on screen.
std::string transcriptBlock(const Script& script);
// The model's emphasis words, normalised, that were said in the chosen lines, are no stopwords
// and have 3 or more characters, without plural repeats.
std::vector<std::string> pickedEmphasis(const std::vector<std::string>& picked,
                                        const std::unordered_set<std::string>& chosenWords);
// The model's hashtags without spaces, normalised; the assembled ones when none is left.
std::vector<std::string> pickedHashtags(const std::vector<std::string>& picked,
                                        const std::vector<std::string>& assembled);
// The normalised take words of the lines.
std::unordered_set<std::string> spokenNorms(const TakeMap& take, const std::vector<Line>& lines);
// Whether one of the lines has this id.
bool hasId(const std::vector<Line>& lines, std::int64_t id);
// The whole seconds of a duration, for a prompt: "12" for 12.9.
std::string wholeSeconds(double seconds);

}  // namespace tavo::Director::detail
