// The structured answers the on-device model generates for the director: `Pick` for a music
// reel, `StoryPick` for a promo film. Field names, order, descriptions and count limits are what
// the model sees; ids are line ids as the prompt shows them in square brackets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/language_model/language_model.h"

namespace tavo {

struct Pick {
    std::string idea;
    std::int64_t hook = 0;
    std::int64_t payoff = 0;
    std::vector<std::int64_t> body;  // at most 14
    std::int64_t loopLine = -1;      // -1: no loop line
    std::string onScreenHook;
    std::vector<std::string> emphasis;  // at most 6
    std::string title;
    std::string caption;
    std::vector<std::string> hashtags;  // at most 5

    static const AnswerSchema& answerSchema();
    // Reads every field by name and type, in order; the first missing or mistyped field throws
    // LanguageModelError. No field gets a default.
    explicit Pick(const Answer& content);
    Pick() = default;
    Answer toAnswer() const;
};

struct StoryPick {
    std::string idea;
    std::vector<std::int64_t> keep;  // at most 40
    std::int64_t payoff = 0;
    std::vector<std::string> emphasis;  // at most 6
    std::string title;
    std::string caption;
    std::vector<std::string> hashtags;  // at most 5

    static const AnswerSchema& answerSchema();
    explicit StoryPick(const Answer& content);
    StoryPick() = default;
    Answer toAnswer() const;
};

}  // namespace tavo
