// Helpers shared by the corrector's source files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavo::Corrector::detail {

// The text's characters (grapheme clusters), each in NFC so equal characters are equal bytes.
std::vector<std::string> characters(std::string_view text);
std::size_t length(std::string_view text);
std::string lowercased(std::string_view text);
// Classes of one character, decided by its first scalar as the platform's character classes do.
bool isLetter(std::string_view character);  // a letter or a mark (a mark only leads a broken cluster)
bool isNumber(std::string_view character);
bool isUppercase(std::string_view character);
bool isLowercase(std::string_view character);
bool isPunctuation(std::string_view character);
bool isWhitespace(std::string_view character);

// Whether the text, trimmed of white space, ends with ".", "?" or "!".
bool endsSentence(std::string_view text);

}  // namespace tavo::Corrector::detail
