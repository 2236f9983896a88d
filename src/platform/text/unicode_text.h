// Unicode text services: scalars, graphemes ("characters"), case and character properties.
// Strings are UTF-8 throughout; invalid bytes read as U+FFFD.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::text {

std::u32string scalars(std::string_view utf8);
std::string utf8(std::u32string_view scalars);
std::string utf8(char32_t scalar);

// A-Z made a-z and every other byte left as it is: for names that are ASCII by their format
// (file extensions, dictionary entries), whatever the user's locale.
std::string asciiLower(std::string_view text);
// Full Unicode case mappings, independent of the user's locale.
std::string lower(std::string_view text);
std::string upper(std::string_view text);
// The first grapheme upper-cased, the rest unchanged.
std::string upperFirst(std::string_view text);

// Grapheme clusters, each as its own UTF-8 string.
std::vector<std::string> graphemes(std::string_view text);
std::size_t graphemeCount(std::string_view text);

bool isLetterOrMark(char32_t c);   // general categories L and M
bool isAlphabetic(char32_t c);     // the Alphabetic property
bool isDecimalDigit(char32_t c);   // general category Nd
bool hasNumericValue(char32_t c);  // any Unicode numeric value
bool isUppercase(char32_t c);      // the Uppercase property
bool isEmojiPresentation(char32_t c);
bool isSpaceSeparator(char32_t c);  // general category Zs
bool isWhiteSpace(char32_t c);      // the White_Space property (includes line breaks)
bool isLowercase(char32_t c);       // the Lowercase property
bool isPunctuation(char32_t c);     // general categories P*
bool isSymbol(char32_t c);          // general categories S*

// Bytes in the Mac OS Roman character set (the text of the four-character codes that name movie
// formats) as UTF-8; nothing when the bytes cannot be decoded.
std::optional<std::string> fromMacRoman(std::string_view bytes);

// The text in Normalization Form C, so canonically equivalent texts become equal bytes.
std::string nfc(std::string_view text);
// Levenshtein distance counted in characters (grapheme clusters, canonically equivalent ones
// equal): insertions, deletions and substitutions each cost 1.
int distance(std::string_view a, std::string_view b);

// Removes the characters `drop` picks at both ends.
std::string trimIf(std::string_view text, bool (*drop)(char32_t));
// Removes Unicode punctuation (the P* categories) at both ends.
std::string trimPunctuation(std::string_view text);
// Removes Zs characters and tabs at both ends; line breaks stay.
std::string trimBlanksAndTabs(std::string_view text);
// Removes every White_Space character at both ends.
std::string trimWhitespace(std::string_view text);

// The text made safe to show on a terminal: valid UTF-8 stays as it is, while bytes that are not
// UTF-8 and control characters (which could move the cursor or recolour the terminal) are
// written as "\xFF" escapes, C1 controls as "\u{85}".
std::string printable(std::string_view bytes);
// The same for lines of a report: each line made printable, the line feeds between them kept.
std::string printableLines(std::string_view text);

// Splits at every White_Space character, leaving out empty pieces; bytes that are not UTF-8 stay
// as they are, inside their piece.
std::vector<std::string> splitWhiteSpace(std::string_view text);
// Splits at the space character U+0020, leaving out empty pieces.
std::vector<std::string> splitBlanks(std::string_view text);
std::string join(const std::vector<std::string>& pieces, std::string_view separator);

// Word tokens as a word tagger sees them: whitespace and punctuation left out. Offsets are
// byte positions into the given text.
struct WordRange {
    std::size_t offset = 0;
    std::size_t length = 0;
};
std::vector<WordRange> wordRanges(std::string_view text);

}  // namespace tavo::text
