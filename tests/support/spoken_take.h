// A take document with one spoken phrase of six words, for runs of the story that skip the
// analysis of a movie.
#pragma once

#include "engine/model/take_map.h"

namespace tavo::test {

inline TakeMap spokenTake() {
    TakeMap take;
    take.source = "take.wav";
    take.duration = 4;
    const char* words[] = {"We", "shipped", "the", "new", "editor", "today."};
    for (int i = 0; i < 6; ++i) take.words.push_back(Word{words[i], 0.5 + 0.4 * i, 0.8 + 0.4 * i, 0.9});
    take.phrases.push_back(Phrase{0, "We shipped the new editor today.", 0.5, 2.8, {0, 6}});
    return take;
}

}  // namespace tavo::test
