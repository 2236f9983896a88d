/*
 * Holds the word sets that line scoring and filler cutting look words up in; each is built on its
 * first call and returned by reference, so later calls cost no rebuilding.
 */
#include "engine/director/word_tables.h"

namespace tavo::Director {

const WordSet& fillers() {
    static const WordSet set{"so",  "um",   "uh",   "uhm",    "umm",       "erm",     "er",
                             "ah",  "eh",   "hmm",  "yeah",   "yep",       "okay",    "ok",
                             "and", "like", "well", "anyway", "basically", "alright", "right"};
    return set;
}

// Overlaps other tables: "no", "not" and "don't" are contrarian too, yet add nothing to a content
// word count.
const WordSet& stopwords() {
    static const WordSet set{
        "i",      "i'm",   "i've", "i'll",    "a",      "an",     "the",   "to",    "of",     "in",    "on",
        "at",     "for",   "from", "with",    "and",    "or",     "but",   "so",    "it",     "it's",  "is",
        "are",    "was",   "be",   "that",    "that's", "this",   "these", "those", "my",     "your",  "you",
        "you're", "we",    "they", "they're", "their",  "me",     "as",    "how",   "what",   "where", "which",
        "who",    "can",   "do",   "don't",   "have",   "has",    "going", "gonna", "just",   "like",  "very",
        "really", "also",  "not",  "no",      "yeah",   "um",     "uh",    "see",   "get",    "there", "right",
        "now",    "here",  "go",   "want",    "wanted", "think",  "know",  "thing", "things", "stuff", "actually",
        "able",   "it'll", "will", "would",   "could",  "should", "been",  "being", "did",    "does"};
    return set;
}

const WordSet& contrarian() {
    static const WordSet set{"no",    "not",     "never", "don't", "stop",   "without", "nobody",
                             "wrong", "instead", "can't", "won't", "didn't", "isn't"};
    return set;
}

const WordSet& intensifiers() {
    static const WordSet set{"most",   "best",    "only",  "every",   "always", "exactly",
                             "secret", "finally", "first", "fastest", "every"};
    return set;
}

// Here "because", "then" and "when" are not stopwords, so they still count as content.
const WordSet& dependent() {
    static const WordSet set{"because", "which", "where", "that", "and", "but", "or", "then", "who", "when"};
    return set;
}

}  // namespace tavo::Director
