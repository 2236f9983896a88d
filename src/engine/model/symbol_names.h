// The symbol names brand themes and promo copy store (and the models answer with) are part of
// those files and stay as written; the drawing knows its glyphs by plain icon keys of its own.
// This is the one table between the two, and the list of the symbols a callout may name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace tavo::symbol_names {

// The icon key a stored symbol name is drawn with: "tavo" stays the product's own mark, and a
// name the table does not hold gives "", which draws nothing.
std::string iconKey(const std::string& stored);

// The symbols a callout may name, each with the top and bottom colours (0xRRGGBB) of its icon
// tile's gradient. Built once, on first use; read-only afterwards. "sparkles" stands in for any
// other name.
using CalloutColours = std::map<std::string, std::pair<std::uint32_t, std::uint32_t>>;
const CalloutColours& callouts();

}  // namespace tavo::symbol_names
