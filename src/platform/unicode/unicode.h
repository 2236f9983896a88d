// Unicode text as the engine counts and classifies it: a "character" is an extended grapheme
// cluster, and a character's class is that of its first code point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::Unicode {

// The characters of a UTF-8 text, each in NFC, so canonically equivalent characters compare
// equal as bytes. Malformed UTF-8 sequences become U+FFFD.
std::vector<std::string> characters(std::string_view text);

// The number of characters of the text.
std::size_t length(std::string_view text);

// Full Unicode case mappings in the root locale (no Turkish or Lithuanian rules).
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// Classes of one character (its first code point decides; an empty text is in no class).
bool isLetter(std::string_view character);       // Alphabetic
bool isNumber(std::string_view character);       // any numeric type
bool isUppercase(std::string_view character);    // Uppercase
bool isLowercase(std::string_view character);    // Lowercase
bool isPunctuation(std::string_view character);  // general category P*
bool isWhitespace(std::string_view character);   // White_Space

// The text without white space at either end.
std::string trimmedWhitespace(std::string_view text);

}  // namespace tavo::Unicode
