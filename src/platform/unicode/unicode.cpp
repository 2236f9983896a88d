/*
 * Splits text into grapheme clusters and classifies, case-maps and trims it with ICU. Splitting,
 * counting and case mapping first test for pure ASCII and answer that directly; other text is
 * converted to UTF-16 for ICU. The class tests decode the first code point and look up one
 * property of it. A break iterator is kept per thread and given a new text on each use. Missing
 * ICU data for splitting or normalising raises an exception.
 */
#include "platform/unicode/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <stdexcept>

namespace tavo::Unicode {
namespace {

bool isAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

UChar32 firstCodePoint(std::string_view character) {
    // U_SENTINEL is negative, as is what U8_NEXT gives for malformed bytes. The class tests check
    // c >= 0 first, so empty and malformed characters belong to no class.
    if (character.empty()) return U_SENTINEL;
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), i,
            static_cast<int32_t>(character.size()), c);
    return c;
}

// One character-boundary iterator per thread: making one loads ICU's rules, which is far
// slower than the texts the engine hands it.
icu::BreakIterator& characterBreaks() {
    // If the initialiser throws, the variable stays uninitialised and the next call on this thread
    // tries again.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !it) throw std::runtime_error("ICU character boundaries are unavailable");
        return it;
    }();
    return *iterator;
}

const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !n) throw std::runtime_error("ICU normalisation is unavailable");
    // ICU owns this shared instance, so callers get a reference and must not delete it.
    return *n;
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace

std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    // The shortcut has to give the same pieces as the iterator below. That holds because CR LF is
    // the only ASCII cluster of more than one byte and ASCII is unchanged by NFC.
    if (isAscii(text)) {
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            // CR LF is one character.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                out.emplace_back("\r\n");
                ++i;
            } else {
                out.emplace_back(1, text[i]);
            }
        }
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::BreakIterator& it = characterBreaks();
    // The iterator refers to u without copying it, so u must outlive the loop. What it held from
    // an earlier call is gone by now, which is why the text is set before any movement.
    it.setText(u);
    const icu::Normalizer2& n = nfc();
    int32_t start = it.first();
    for (int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
        // The boundaries are UTF-16 positions in u, not byte offsets in text, so the piece is cut
        // from u.
        icu::UnicodeString piece(u, start, end - start);
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString normal = n.normalize(piece, status);
        out.push_back(toUtf8(U_SUCCESS(status) ? normal : piece));
    }
    return out;
}

std::size_t length(std::string_view text) {
    if (isAscii(text)) {
        std::size_t n = text.size();
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            // Takes one off for each CR LF pair, to agree with characters: "a\r\nb" has 4 bytes
            // and 3 characters.
            if (text[i] == '\r' && text[i + 1] == '\n') --n;
        }
        return n;
    }
    return characters(text).size();
}

std::string lowercased(std::string_view text) {
    // For ASCII the root locale's mapping is this same A-Z shift, so both paths agree. uppercased
    // relies on the same for a-z.
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return toUtf8(u.toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return toUtf8(u.toUpper(icu::Locale::getRoot()));
}

bool isLetter(std::string_view character) {
    UChar32 c = firstCodePoint(character);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

bool isNumber(std::string_view character) {
    UChar32 c = firstCodePoint(character);
    // The numeric type covers more than decimal digits: superscripts such as "²" and fractions
    // such as "½" count as well.
    return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isUppercase(std::string_view character) {
    UChar32 c = firstCodePoint(character);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_UPPERCASE);
}

bool isLowercase(std::string_view character) {
    UChar32 c = firstCodePoint(character);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_LOWERCASE);
}

bool isPunctuation(std::string_view character) {
    UChar32 c = firstCodePoint(character);
    return c >= 0 && u_ispunct(c);
}

bool isWhitespace(std::string_view character) {
    UChar32 c = firstCodePoint(character);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

// Moves two byte positions towards each other over the original text, so what remains is copied
// unchanged, malformed bytes included. A malformed sequence is not white space and stops the
// trimming on its side.
std::string trimmedWhitespace(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto size = static_cast<int32_t>(text.size());
    int32_t a = 0;
    while (a < size) {
        int32_t next = a;
        UChar32 c = 0;
        U8_NEXT(bytes, next, size, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        a = next;
    }
    int32_t b = size;
    while (b > a) {
        int32_t previous = b;
        UChar32 c = 0;
        // Passing a as the lower limit keeps the backward step out of the part already trimmed.
        // For a text of white space alone, a has reached size, this loop does not run and the
        // result is empty.
        U8_PREV(bytes, a, previous, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        b = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a)));
}

}  // namespace tavo::Unicode
