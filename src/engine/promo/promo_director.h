// The promo film's copywriter: the callout icon table and the edit distance that the
// transcript corrector shares.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace tavo::PromoDirector {

// Callout symbol name → the top and bottom colours (0xRRGGBB) of its icon tile's gradient.
// Built once, on first use; read-only afterwards. "sparkles" stands in for any other name.
using SymbolTable = std::map<std::string, std::pair<std::uint32_t, std::uint32_t>>;
const SymbolTable& symbols();

// Levenshtein distance counted in characters (grapheme clusters, canonically equivalent ones
// equal): insertions, deletions and substitutions each cost 1.
int distance(std::string_view a, std::string_view b);

}  // namespace tavo::PromoDirector
