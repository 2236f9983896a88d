// Grouping of the take's timed words into phrases: runs of words spoken together that later stages
// pick, cut and place as one unit.
#pragma once

#include <vector>

#include "engine/model/take_map.h"

namespace tavo::TakeAnalyzer {

// Cuts at every gap of at least `pause` seconds and after every sentence end, splits runs longer
// than `longest` seconds at the clause mark or pause nearest their middle, and joins runs shorter
// than `shortest` to a neighbour across the weaker boundary. Phrases are numbered from 0 and cover
// every word once, in order. Never fails.
std::vector<Phrase> phrases(const std::vector<Word>& words, double pause, double shortest, double longest);

}  // namespace tavo::TakeAnalyzer
