/*
 * Finds terms in the theme text and repairs transcript words that come close to such terms,
 * without a language model. vocabulary() collects the terms; soundAlikes() takes a term list and
 * slides windows of words over the take for each term. It compares window and term by the edit
 * distance of their key() forms and passes the closest window to replace(). alreadySaid() and
 * anchored() hold back windows that already contain the term or share no solid word with it.
 */
#include <algorithm>

#include "engine/corrector/corrector.h"
#include "engine/corrector/corrector_internal.h"
#include "engine/director/assembly.h"
#include "platform/text/unicode_text.h"

namespace tavo::Corrector {
namespace {

// Full stops, hyphens and apostrophes do not break, so "Node.js" stays one token.
bool isTokenBreak(const std::string& c) {
    static const std::vector<std::string> breaks{",", ";", ":", "(", ")", "\"", "\u201C", "\u201D"};
    return detail::isWhitespace(c) || std::find(breaks.begin(), breaks.end(), c) != breaks.end();
}

bool beginsUppercase(std::string_view text) {
    std::vector<std::string> chars = detail::characters(text);
    return !chars.empty() && detail::isUppercase(chars[0]);
}

// A digit anywhere or a capital after the first character marks a name or jargon: "4K", "iPhone"
// and "GPT" pass, "Paris" does not.
bool isSpecial(std::string_view word) {
    std::vector<std::string> chars = detail::characters(word);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (detail::isNumber(chars[i])) return true;
        if (i > 0 && detail::isUppercase(chars[i])) return true;
    }
    return false;
}

// How many transcript words a term may have been heard as: one word may have been split in two,
// longer terms may have been run together. Sizes must rise, since soundAlikes() stops at the first
// window that runs past the last word.
std::vector<std::size_t> windowSizes(std::size_t termWords) {
    switch (termWords) {
    case 1:
        return {1, 2};
    case 2:
        return {1, 2, 3};
    case 3:
        return {2, 3};
    case 4:
        return {3};
    default:
        return {termWords - 1};
    }
}

}  // namespace

std::vector<std::string> vocabulary(std::string_view theme) {
    std::vector<std::string> tokens;
    std::string current;
    bool inToken = false;
    auto finish = [&] {
        // A token of punctuation alone is kept as an empty string, which ends a run of capitalised
        // words below.
        if (inToken) tokens.push_back(text::trimPunctuation(current));
        current.clear();
        inToken = false;
    };
    for (const std::string& c : detail::characters(theme)) {
        if (isTokenBreak(c)) {
            finish();
        } else {
            current += c;
            inToken = true;
        }
    }
    finish();

    std::vector<std::string> terms;
    std::size_t i = 0;
    while (i < tokens.size()) {
        std::string w = tokens[i];
        // The possessive ending goes first, so "Anna's" yields the term "Anna".
        if (w.ends_with("'s")) {
            w.resize(w.size() - 2);
        } else if (w.ends_with("\u2019s")) {
            w.resize(w.size() - std::string_view("\u2019s").size());
        }
        const bool special = isSpecial(w);
        // The first token's capital may only open the sentence.
        const bool starts = special || (i >= 1 && beginsUppercase(w) && detail::length(w) >= 3);
        if (!starts) {
            ++i;
            continue;
        }
        std::string term = w;
        std::size_t words = 1;
        std::size_t next = i + 1;
        // Joins at most three capitalised tokens: "My trip to New York City Marathon" gives "New
        // York City", then "Marathon" as a term of its own.
        while (words < 3 && next < tokens.size() && !tokens[next].empty() && beginsUppercase(tokens[next])) {
            term += " " + tokens[next];
            ++words;
            ++next;
        }
        if (std::find(terms.begin(), terms.end(), term) == terms.end()) terms.push_back(term);
        i = next;
    }
    return terms;
}

// Matches on a prefix, so "Figmas" counts as "Figma" already said. A term without letters counts
// as said everywhere and thus replaces nothing.
bool alreadySaid(std::string_view window, std::string_view term) {
    const std::string t = letters(term);
    for (const std::string& word : text::splitBlanks(window)) {
        if (letters(word).starts_with(t)) return true;
    }
    return letters(window).starts_with(t);
}

// Asks for one word of four or more letters that occurs inside the term: for "Postgres", "post
// grass" passes through "post", while "pose grass" fails.
bool anchored(std::string_view window, std::string_view term) {
    const std::string t = letters(term);
    for (const std::string& word : text::splitBlanks(window)) {
        const std::string w = letters(word);
        if (detail::length(w) >= 4 && t.find(w) != std::string::npos) return true;
    }
    return false;
}

TakeMap soundAlikes(const TakeMap& source, const std::vector<std::string>& vocabulary) {
    TakeMap take = source;
    std::vector<std::string> terms = vocabulary;
    // Longer terms get first pick of the words, before a shorter term can claim part of them;
    // equal lengths keep their given order.
    std::stable_sort(terms.begin(), terms.end(),
                     [](const std::string& a, const std::string& b) { return detail::length(a) > detail::length(b); });

    std::vector<std::string> entries;
    for (const std::string& term : terms) {
        const std::string termKey = key(term);
        const std::vector<std::string> termKeyChars = detail::characters(termKey);
        const std::size_t termWords = text::splitBlanks(term).size();
        // Also guarantees that the term key has a first character for the comparison below.
        if (termKeyChars.size() <= 2) continue;
        const std::vector<std::size_t> sizes = windowSizes(termWords);
        const int maxDistance = termKeyChars.size() < 5 ? 1 : 2;

        std::size_t i = 0;
        while (i < take.words.size()) {
            struct Candidate {
                std::size_t size;
                int distance;
                std::string text;
            };
            std::optional<Candidate> best;
            for (std::size_t s : sizes) {
                if (i + s > take.words.size()) break;
                bool crossesSentence = false;
                std::vector<std::string> texts;
                for (std::size_t k = i; k < i + s; ++k) {
                    if (k + 1 < i + s && detail::endsSentence(take.words[k].text)) crossesSentence = true;
                    texts.push_back(take.words[k].text);
                }
                if (crossesSentence) continue;
                const auto lo = static_cast<std::int64_t>(i), hi = static_cast<std::int64_t>(i + s);
                // A window across two phrases is refused, so a replacement cannot merge words of
                // both.
                bool inOnePhrase = std::any_of(take.phrases.begin(), take.phrases.end(), [&](const Phrase& p) {
                    return p.words.lower <= lo && hi <= p.words.upper;
                });
                if (!inOnePhrase) continue;
                const std::string window = text::join(texts, " ");
                if (alreadySaid(window, term)) continue;
                const std::string windowKey = key(window);
                const std::vector<std::string> windowKeyChars = detail::characters(windowKey);
                if (windowKeyChars.empty() || windowKeyChars[0] != termKeyChars[0]) continue;
                // A window key may be at most a fifth shorter: a term key of 10 needs at least 8
                // characters, one of 5 at least 4.
                if (static_cast<double>(windowKeyChars.size()) < 0.8 * static_cast<double>(termKeyChars.size()))
                    continue;
                const int d = text::distance(windowKey, termKey);
                if (d > maxDistance) continue;
                if (d > 0 && !anchored(window, term)) continue;
                // On equal distance the earlier, smaller window stays, so fewer words are
                // replaced.
                if (!best || d < best->distance) best = Candidate{s, d, window};
            }
            if (best) {
                entries.push_back(best->text + " \u2192 " + term);
                replace(take, IndexRange{static_cast<std::int64_t>(i), static_cast<std::int64_t>(i + best->size)},
                        term);
                // replace() puts in as many words as the term has, so this steps past them.
                i += termWords;
            } else {
                ++i;
            }
        }
    }
    if (!entries.empty()) Director::log("corrector: sounds like the theme: " + text::join(entries, "; "));
    return take;
}

}  // namespace tavo::Corrector
