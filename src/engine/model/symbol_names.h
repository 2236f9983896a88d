// The symbol names brand themes and promo copy store (and the models answer with) are part of
// those files and stay as written; the drawing knows its glyphs by plain icon keys of its own.
// This is the one table between the two.
#pragma once

#include <string>

namespace tavo::symbol_names {

// The icon key a stored symbol name is drawn with: "tavo" stays the product's own mark, and a
// name the table does not hold gives "", which draws nothing.
std::string iconKey(const std::string& stored);

}  // namespace tavo::symbol_names
