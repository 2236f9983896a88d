/*
 * Works on UTF-8 text through ICU: decoding, case mapping, character classes, splitting, trimming
 * and escaping. Grapheme and word functions share boundaries, which walks an ICU break iterator
 * and hands byte ranges to a callback, so the callers can cut the original text directly. Case
 * mapping and normalisation go through UTF-16 and back, while the trim functions decode to code
 * points, test both ends with a predicate and encode what is left. No state is kept between calls.
 */
#include "platform/text/unicode_text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace tavo::text {

namespace {

icu::UnicodeString toICU(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string fromICU(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Byte offsets of boundaries found by a break iterator over `text`, in order, 0 and size included.
template <typename Visit>
void boundaries(std::string_view text, bool words, Visit visit) {
    // If ICU cannot supply an iterator or open the text, visit is not called at all, so the
    // callers see a text without any pieces.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        words ? icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status)
              : icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return;
    // The iterator runs over the UTF-8 bytes themselves, so its positions are byte offsets and
    // need no conversion from UTF-16. The UText reads from the caller's bytes and has to stay open
    // until the loop is done.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return;
    it->setText(ut, status);
    if (U_SUCCESS(status)) {
        int32_t prev = it->first();
        for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
            // The rule status describes the piece that ends at b. Word callers use it to tell
            // words from the gaps between them.
            visit(static_cast<std::size_t>(prev), static_cast<std::size_t>(b), it->getRuleStatus());
            prev = b;
        }
    }
    utext_close(ut);
}

bool isBlankOrTab(char32_t c) { return c == U'\t' || isSpaceSeparator(c); }

}  // namespace

std::optional<std::string> fromMacRoman(std::string_view bytes) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("macintosh", &status);
    if (U_FAILURE(status) || !converter) return std::nullopt;
    // Stop at the first byte that has no character rather than substituting one.
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // ICU calls do nothing when handed a failed status, so an error from setting the callback
    // carries through to the check below. The converter is closed before that check, which
    // releases it on success and failure alike.
    icu::UnicodeString decoded(bytes.data(), static_cast<int32_t>(bytes.size()), converter, status);
    ucnv_close(converter);
    if (U_FAILURE(status)) return std::nullopt;
    return fromICU(decoded);
}

std::u32string scalars(std::string_view text) {
    std::u32string out;
    // A text cannot have more code points than bytes, so this reservation is enough.
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves i past at least one byte even on malformed input, where it gives a
        // negative c, so the loop ends.
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string utf8(char32_t c) {
    uint8_t buffer[4];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(buffer, n, 4, static_cast<UChar32>(c), error);
    // Surrogates and values above U+10FFFF have no UTF-8 form; they come out as the three bytes of
    // U+FFFD.
    if (error) return "\xEF\xBF\xBD";
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

std::string utf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) out += utf8(c);
    return out;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The result may differ in length from the input, as one character can map to several; the same
// goes for upper, which turns "ß" into "SS".
std::string lower(std::string_view text) { return fromICU(toICU(text).toLower(icu::Locale::getRoot())); }

std::string upper(std::string_view text) { return fromICU(toICU(text).toUpper(icu::Locale::getRoot())); }

std::string upperFirst(std::string_view text) {
    if (text.empty()) return {};
    // Stands for the whole text until the first boundary is reported. Cutting at a grapheme rather
    // than a code point keeps a base letter together with its combining accents.
    std::size_t firstEnd = text.size();
    bool found = false;
    boundaries(text, false, [&](std::size_t, std::size_t end, int32_t) {
        if (!found) {
            firstEnd = end;
            found = true;
        }
    });
    // Only the first piece goes through ICU, and the rest is copied byte for byte: "ßa" becomes
    // "SSa".
    return upper(text.substr(0, firstEnd)) + std::string(text.substr(firstEnd));
}

std::vector<std::string> graphemes(std::string_view text) {
    std::vector<std::string> out;
    boundaries(text, false,
               [&](std::size_t start, std::size_t end, int32_t) { out.emplace_back(text.substr(start, end - start)); });
    return out;
}

std::size_t graphemeCount(std::string_view text) {
    std::size_t n = 0;
    boundaries(text, false, [&](std::size_t, std::size_t, int32_t) { ++n; });
    return n;
}

bool isLetterOrMark(char32_t c) {
    // The mask has one bit set, for the character's general category, so a single AND tests all
    // the letter and mark categories together.
    auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool isDecimalDigit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

bool isAlphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool hasNumericValue(char32_t c) { return u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE; }

bool isUppercase(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }

bool isEmojiPresentation(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION); }

bool isSpaceSeparator(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool isLowercase(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)); }

bool isPunctuation(char32_t c) { return u_ispunct(static_cast<UChar32>(c)); }

bool isSymbol(char32_t c) {
    const int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_MATH_SYMBOL || type == U_CURRENCY_SYMBOL || type == U_MODIFIER_SYMBOL || type == U_OTHER_SYMBOL;
}

std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    // Without a normalizer, or when normalising fails, the text comes back unchanged, so callers
    // get no error to handle.
    if (U_FAILURE(status) || !normalizer) return std::string(text);
    icu::UnicodeString normal = normalizer->normalize(toICU(text), status);
    return U_SUCCESS(status) ? fromICU(normal) : std::string(text);
}

namespace {

// Characters compared for canonical equivalence: each cluster in NFC.
std::vector<std::string> characters(std::string_view t) {
    std::vector<std::string> out;
    const bool ascii = std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // In ASCII text CR LF is the only cluster longer than one byte, and ASCII is already in NFC.
    // Without a CR each byte can therefore stand as a character, and ICU is not needed.
    if (ascii && t.find('\r') == std::string_view::npos) {
        for (char c : t) out.emplace_back(1, c);
        return out;
    }
    for (const std::string& g : graphemes(t)) out.push_back(nfc(g));
    return out;
}

}  // namespace

// From "cat" to "cut" the row starts as 0 1 2 3 and becomes 1 0 1 2 after "c", 2 1 1 2 after "a"
// and 3 2 2 1 after "t"; the last cell, 1, is the distance.
int distance(std::string_view a, std::string_view b) {
    const std::vector<std::string> first = characters(a);
    const std::vector<std::string> second = characters(b);
    if (first.empty()) return static_cast<int>(second.size());
    if (second.empty()) return static_cast<int>(first.size());
    // One row of the classic table, updated in place; `diagonal` holds the cell above-left.
    std::vector<int> row(second.size() + 1);
    // Reaching the first j characters of the second text from nothing takes j insertions.
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = static_cast<int>(j);
    for (std::size_t i = 0; i < first.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i + 1);
        for (std::size_t j = 1; j < row.size(); ++j) {
            // Saved before the cell is overwritten, because it is the above-left cell of the next
            // column.
            const int above = row[j];
            const int substitution = diagonal + (first[i] == second[j - 1] ? 0 : 1);
            // The candidates are, in order, substituting or keeping the character, inserting one,
            // and deleting one. row[j - 1] already belongs to the current row, while above is
            // still from the previous one.
            row[j] = std::min({substitution, row[j - 1] + 1, above + 1});
            diagonal = above;
        }
    }
    return row.back();
}

// Goes through code points, so malformed bytes in the part that is kept come back as U+FFFD. If
// drop picks everything, lo meets hi and the result is empty.
std::string trimIf(std::string_view text, bool (*drop)(char32_t)) {
    std::u32string s = scalars(text);
    std::size_t lo = 0, hi = s.size();
    while (lo < hi && drop(s[lo])) ++lo;
    while (hi > lo && drop(s[hi - 1])) --hi;
    return utf8(std::u32string_view(s).substr(lo, hi - lo));
}

std::string trimPunctuation(std::string_view text) { return trimIf(text, isPunctuation); }

std::string trimBlanksAndTabs(std::string_view text) { return trimIf(text, isBlankOrTab); }

std::string trimWhitespace(std::string_view text) { return trimIf(text, isWhiteSpace); }

std::vector<std::string> splitWhiteSpace(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    std::int32_t i = 0;
    const std::int32_t n = static_cast<std::int32_t>(text.size());
    while (i < n) {
        const std::int32_t begin = i;
        UChar32 c = 0;
        U8_NEXT(text.data(), i, n, c);
        // A negative c marks malformed bytes. They are tested first and go to the other branch,
        // which copies the original bytes into the current piece.
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (!current.empty()) out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next piece
            // is collected. With several white spaces in a row current is already empty and
            // nothing is added.
            current.clear();
        } else {
            current.append(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(i - begin)));
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

std::vector<std::string> splitBlanks(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    // For " a  b" the pieces looked at are empty, "a", empty and "b", and the empty ones are
    // skipped. The last piece sets j to the text's size, so i becomes size + 1 and the loop ends,
    // also for an empty text.
    while (i <= text.size()) {
        std::size_t j = text.find(' ', i);
        if (j == std::string_view::npos) j = text.size();
        if (j > i) out.emplace_back(text.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += separator;
        out += pieces[i];
    }
    return out;
}

std::vector<WordRange> wordRanges(std::string_view text) {
    std::vector<WordRange> out;
    boundaries(text, true, [&](std::size_t start, std::size_t end, int32_t status) {
        // ICU gives spaces and punctuation a status below this limit, and numbers, letters, kana
        // and ideographs one at or above it. "Hi, you" yields offset 0 with length 2 and offset 4
        // with length 3.
        if (status >= UBRK_WORD_NONE_LIMIT) out.push_back({start, end - start});
    });
    return out;
}

std::string printable(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    // U8_NEXT counts in int32_t, so input beyond that range is cut off.
    const auto length = static_cast<int32_t>(std::min<std::size_t>(bytes.size(), INT32_MAX));
    int32_t i = 0;
    char escape[16];
    while (i < length) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            // A malformed sequence may span several bytes, and each gets its own escape: E2 82
            // before "A" becomes "\xE2\x82A".
            for (int32_t k = start; k < i; ++k) {
                std::snprintf(escape, sizeof escape, "\\x%02X", s[k]);
                out += escape;
            }
        } else if (c < 0x20 || c == 0x7F) {
            // This covers tabs, carriage returns and line feeds too: a tab is written as "\x09".
            // Callers that want to keep line feeds use printableLines.
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
            out += escape;
        } else if (c >= 0x80 && c < 0xA0) {
            // These controls take two bytes in UTF-8, so the code point is written in braces,
            // which sets it apart from the "\xNN" form used for single bytes.
            std::snprintf(escape, sizeof escape, "\\u{%X}", static_cast<unsigned>(c));
            out += escape;
        } else {
            out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return out;
}

std::string printableLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    while (from < text.size()) {
        // Without a further line feed, find gives npos and min turns that into the end of the
        // text. A line feed is then added only where the text had one, so "a" and "a\n" stay
        // different. A CR before it shows as "\x0D".
        const std::size_t end = std::min(text.find('\n', from), text.size());
        out += printable(text.substr(from, end - from));
        if (end < text.size()) out += '\n';
        from = end + 1;
    }
    return out;
}

}  // namespace tavo::text
