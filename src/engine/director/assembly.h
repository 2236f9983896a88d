// Turning a choice of lines into a plan, the small text rules that serve it, and the director's
// progress printer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/director/script.h"
#include "engine/model/plan.h"

namespace tavo::Director {

// Writes "director: ", the text and a line feed to standard error in one write; never fails.
void log(const std::string& text);

// The plan of a hook, body lines (reel order), payoff and optional loop line, with default
// texts drawn from the lines; the script is not consulted.
Plan assemble(const Script& script, const Line& hook, const std::vector<Line>& body, const Line& payoff,
              const std::optional<Line>& loop, const std::string& model);

// Trimmed, trailing ",", ";" and ":" removed, a "." added unless it ends a sentence already, the
// first character upper-cased. The empty text stays empty.
std::string sentence(const std::string& text);

// A short on-screen text: "#" removed, emoji-only words left out, the first `words` words, no
// trailing ".", ",", ";" or ":", the first character upper-cased. None when no word is left.
std::optional<std::string> clean(const std::string& text, std::size_t words);

// A social caption: one emoji at most (the first), no "#" words, at most 150 characters cut at
// a word boundary. None when nothing is left.
std::optional<std::string> captionText(const std::string& text);

}  // namespace tavo::Director
