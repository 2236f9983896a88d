// Helpers shared by the corrector's source files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavo::Corrector::detail {

// The text split on the space character, empty pieces left out.
std::vector<std::string> splitSpaces(std::string_view text);
std::string join(const std::vector<std::string>& pieces, std::string_view separator);
// Whether the text, trimmed of white space, ends with ".", "?" or "!".
bool endsSentence(std::string_view text);
// A progress line of the story direction.
void log(const std::string& line);

}  // namespace tavo::Corrector::detail
