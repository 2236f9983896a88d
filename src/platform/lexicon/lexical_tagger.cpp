/*
 * Gives the words of a text their part of speech. tagWith cuts the text into word ranges, folds
 * each word to a lookup key and asks the closed-class tables first, then a number test, then
 * WordNet's counts, settling ambiguous words by their neighbours. It works from left to right
 * because a decision reads the tags already given to earlier words. The WordNet index comes from
 * files through wordNet(), and both tag() overloads hold on to it until their results are built.
 */
#include "platform/lexicon/lexical_tagger.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/text/unicode_text.h"

namespace tavo::Lexicon {

namespace {

using Set = std::unordered_set<std::string>;

// Closed classes. WordNet lists many of these words as nouns too ("i" for iodine, "it" for
// information technology, "will" for a testament), so the tables are asked first.
const Set kPronouns{"i",      "me",      "mine",     "myself",    "you",        "yours",   "yourself", "yourselves",
                    "he",     "him",     "himself",  "she",       "hers",       "herself", "it",       "itself",
                    "we",     "us",      "ours",     "ourselves", "they",       "them",    "theirs",   "themselves",
                    "who",    "whom",    "everyone", "everybody", "everything", "someone", "somebody", "something",
                    "anyone", "anybody", "anything", "nobody",    "nothing",    "none",    "i'm",      "you're",
                    "we're",  "they're", "he's",     "she's",     "it's",       "that's",  "there's",  "here's",
                    "what's", "who's",   "i've",     "you've",    "we've",      "they've", "i'll",     "you'll",
                    "it'll",  "we'll",   "they'll",  "he'll",     "she'll",     "i'd",     "you'd",    "we'd",
                    "they'd", "he'd",    "she'd"};
// Determiners, like prepositions, adjectives and numbers, steer the next word towards adjective or
// noun in tagWith, so moving a word to another table can also change how its neighbours are read.
const Set kDeterminers{"a",    "an",     "the",      "this",      "that",  "these", "those", "my",   "your",    "his",
                       "her",  "its",    "our",      "their",     "every", "each",  "some",  "any",  "no",      "all",
                       "both", "either", "neither",  "another",   "such",  "much",  "many",  "few",  "several", "whose",
                       "what", "which",  "whatever", "whichever", "more",  "most",  "less",  "least"};
const Set kPrepositions{"about",   "above",      "across", "after",   "against", "along",   "among",  "around", "at",
                        "before",  "behind",     "below",  "beneath", "beside",  "between", "beyond", "by",     "down",
                        "during",  "except",     "for",    "from",    "in",      "inside",  "into",   "like",   "near",
                        "of",      "off",        "on",     "onto",    "out",     "outside", "over",   "past",   "since",
                        "through", "throughout", "till",   "to",      "toward",  "towards", "under",  "until",  "up",
                        "upon",    "with",       "within", "without", "via",     "per"};
const Set kConjunctions{"and",     "or", "but",    "nor",     "so",   "yet", "because", "although", "though", "while",
                        "whereas", "if", "unless", "whether", "than", "as",  "once",    "cause",    "'cause"};
// Entries must be lower case with a straight apostrophe, the form key() produces, or they would
// not match. tagWith recognises an auxiliary as a verb that is in a closed class, which is how
// "can press" makes "press" a verb.
const Set kAuxiliaries{"am",       "is",        "are",    "was",     "were",    "be",     "been",   "being",
                       "do",       "does",      "did",    "have",    "has",     "had",    "having", "can",
                       "could",    "will",      "would",  "shall",   "should",  "may",    "might",  "must",
                       "gonna",    "wanna",     "gotta",  "don't",   "doesn't", "didn't", "can't",  "won't",
                       "isn't",    "aren't",    "wasn't", "weren't", "haven't", "hasn't", "hadn't", "couldn't",
                       "wouldn't", "shouldn't", "let's",  "ain't"};
const Set kAdverbs{"not",       "now",     "then",     "here",      "there",     "just",    "very",    "really",
                   "also",      "too",     "only",     "even",      "still",     "already", "again",   "ever",
                   "never",     "always",  "often",    "sometimes", "soon",      "today",   "tonight", "tomorrow",
                   "yesterday", "how",     "when",     "where",     "why",       "quite",   "rather",  "almost",
                   "maybe",     "perhaps", "actually", "basically", "literally", "right",   "well",    "anyway",
                   "instead",   "away",    "back",     "else",      "together",  "finally", "exactly", "probably"};
const Set kInterjections{"um",   "uh",  "uhm", "umm",  "erm", "er",      "ah",  "eh",  "hmm", "oh",
                         "yeah", "yep", "yes", "okay", "ok",  "alright", "hey", "wow", "huh", "please"};
const Set kNumberWords{"zero",     "one",      "two",     "three",     "four",     "five",     "six",
                       "seven",    "eight",    "nine",    "ten",       "eleven",   "twelve",   "thirteen",
                       "fourteen", "fifteen",  "sixteen", "seventeen", "eighteen", "nineteen", "twenty",
                       "thirty",   "forty",    "fifty",   "sixty",     "seventy",  "eighty",   "ninety",
                       "hundred",  "thousand", "million", "billion",   "half",     "dozen"};
// Words after which an ambiguous noun/verb is read as a verb ("I press", "to record").
const Set kSubjects{"i", "you", "we", "they", "he", "she", "who", "to"};

// One part of speech of the WordNet index: lemma → how often its senses were tagged in the
// semantic concordance (a rough frequency), plus the irregular forms of the exception list.
struct Index {
    // A count of 0 is still an entry: the word exists but none of its senses was tagged.
    std::unordered_map<std::string, int> counts;
    // Inflected form → base form, which is then looked up in `counts`.
    std::unordered_map<std::string, std::string> exceptions;
};

// A file that cannot be opened yields no lines, so the index stays empty and lookups in it return
// -1.
void loadIndex(const std::string& path, Index& index) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == ' ') continue;  // the licence header
        std::istringstream fields(line);
        std::string lemma, pos;
        int synsets = 0, pointers = 0;
        if (!(fields >> lemma >> pos >> synsets >> pointers)) continue;
        std::string skip;
        // The number of pointer symbols varies from line to line, and the two counts stand behind
        // them. With `pointers` at 2, two fields are dropped and the next two are `senses` and
        // `tagged`.
        for (int i = 0; i < pointers; ++i) fields >> skip;
        int senses = 0, tagged = 0;
        fields >> senses >> tagged;
        index.counts[lemma] = tagged;
    }
}

void loadExceptions(const std::string& path, Index& index) {
    std::ifstream in(path);
    std::string inflected, base;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        // Takes only the first base form on a line, and emplace keeps the first line when an
        // inflected form is repeated.
        if (fields >> inflected >> base) index.exceptions.emplace(inflected, base);
    }
}

struct WordNet {
    Index noun, verb, adjective, adverb;
};

// The index is some 12 MB of words: it is read for each call that tags and let go after it, so
// that a long job (the promo's drawing and encoding) does not carry it. Callers at once share it.
std::shared_ptr<const WordNet> wordNet() {
    static std::mutex mutex;
    // A weak pointer does not keep the index alive: it goes when the last caller drops its shared
    // pointer, and the next call reads the files again.
    static std::weak_ptr<const WordNet> loaded;
    // Held during loading as well, so a second caller waits and then gets the same index instead
    // of reading its own.
    std::lock_guard lock(mutex);
    if (auto net = loaded.lock()) return net;
    auto w = std::make_shared<WordNet>();
    const std::string dir = TAVO_WORDNET_DIR;
    loadIndex(dir + "/index.noun", w->noun);
    loadIndex(dir + "/index.verb", w->verb);
    loadIndex(dir + "/index.adj", w->adjective);
    loadIndex(dir + "/index.adv", w->adverb);
    loadExceptions(dir + "/noun.exc", w->noun);
    loadExceptions(dir + "/verb.exc", w->verb);
    loadExceptions(dir + "/adj.exc", w->adjective);
    // Stored only once all the files are read, so an exception on the way leaves no half-filled
    // index for later callers.
    loaded = w;
    return w;
}

// WordNet's base-form rules ("morphy"): the tagged-sense count of the first base form found,
// or -1 when the word has no entry for this part of speech.
int lookup(const Index& index, const std::string& word, const std::vector<std::pair<std::string, std::string>>& rules) {
    // The spelling as given wins over any base form, and the exceptions win over the rules, which
    // could not derive an irregular form such as "ran".
    if (auto it = index.counts.find(word); it != index.counts.end()) return it->second;
    if (auto ex = index.exceptions.find(word); ex != index.exceptions.end()) {
        if (auto it = index.counts.find(ex->second); it != index.counts.end()) return it->second;
    }
    // The rules are tried in order and the first base with an entry ends the search, even if a
    // later rule would lead to a higher count.
    for (const auto& [suffix, replacement] : rules) {
        // A suffix as long as the word would leave no stem.
        if (word.size() <= suffix.size() || !word.ends_with(suffix)) continue;
        std::string base = word.substr(0, word.size() - suffix.size()) + replacement;
        if (auto it = index.counts.find(base); it != index.counts.end()) return it->second;
    }
    return -1;
}

// For "boxes", "xes" → "x" gives "box" before the general "s" rule could try "boxe".
const std::vector<std::pair<std::string, std::string>> kNounRules{
    {"ses", "s"}, {"xes", "x"}, {"zes", "z"}, {"ches", "ch"}, {"shes", "sh"}, {"men", "man"}, {"ies", "y"}, {"s", ""}};
// "es", "ed" and "ing" each try the base with an "e" first: "making" gives "make", while "pushes"
// tries "pushe" in vain and then "push".
const std::vector<std::pair<std::string, std::string>> kVerbRules{{"ies", "y"}, {"es", "e"},  {"es", ""},  {"ed", "e"},
                                                                  {"ed", ""},   {"ing", "e"}, {"ing", ""}, {"s", ""}};
// Here the bare stem comes first: "larger" tries "larg" and then "large".
const std::vector<std::pair<std::string, std::string>> kAdjectiveRules{
    {"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}};

// Lower-cases the word and turns the typographic apostrophe into the straight one, so that "Don’t"
// finds "don't" in the tables. The key can differ in byte length from the token, so offsets must
// come from the original range.
std::string key(std::string_view token) {
    std::string lowered = text::lower(token);
    std::string out;
    for (char32_t c : text::scalars(lowered)) out += c == U'\u2019' ? std::string("'") : text::utf8(c);
    return out;
}

std::optional<LexicalClass> closedClass(const std::string& w) {
    if (kPronouns.count(w)) return LexicalClass::pronoun;
    if (kDeterminers.count(w)) return LexicalClass::determiner;
    if (kPrepositions.count(w)) return LexicalClass::preposition;
    if (kConjunctions.count(w)) return LexicalClass::conjunction;
    if (kAuxiliaries.count(w)) return LexicalClass::verb;
    if (kAdverbs.count(w)) return LexicalClass::adverb;
    if (kInterjections.count(w)) return LexicalClass::interjection;
    if (kNumberWords.count(w)) return LexicalClass::number;
    return std::nullopt;
}

// Each field is a lookup() result: -1 for no entry, otherwise the tagged-sense count. Hence the
// tests against 0 and not for a nonzero value.
struct Senses {
    int noun = -1, verb = -1, adjective = -1, adverb = -1;
    bool any() const { return noun >= 0 || verb >= 0 || adjective >= 0 || adverb >= 0; }
};

// Adverbs get no suffix rules, and wordNet() loads no exceptions for them, so they are found only
// in their exact spelling.
Senses senses(const WordNet& net, const std::string& w) {
    return {lookup(net.noun, w, kNounRules), lookup(net.verb, w, kVerbRules), lookup(net.adjective, w, kAdjectiveRules),
            lookup(net.adverb, w, {})};
}

std::vector<TaggedWord> tagWith(const WordNet& net, std::string_view textView) {
    std::vector<TaggedWord> out;
    const auto ranges = text::wordRanges(textView);
    std::vector<std::string> keys;
    // Keys for all the words are made up front, since a decision looks at the next word as well as
    // earlier ones; keys[i] belongs to ranges[i].
    for (const auto& r : ranges) keys.push_back(key(textView.substr(r.offset, r.length)));

    for (std::size_t i = 0; i < ranges.size(); ++i) {
        TaggedWord word{ranges[i].offset, ranges[i].length, std::nullopt};
        const std::string& w = keys[i];
        bool hasLetter = false, allDigits = true;
        for (char32_t c : text::scalars(w)) {
            // Points and commas are let through so that "3,000.5" still counts as a number.
            if (text::isLetterOrMark(c)) hasLetter = true;
            if (!text::hasNumericValue(c) && c != U'.' && c != U',') allDigits = false;
        }
        if (auto closed = closedClass(w)) {
            word.tag = closed;
        } else if (!hasLetter) {
            // Anything else without letters keeps an empty tag but still gets its place in the
            // result.
            if (allDigits) word.tag = LexicalClass::number;
        } else if (Senses s = senses(net, w); !s.any()) {
            word.tag = LexicalClass::noun;  // names, brands and jargon WordNet does not know
        } else {
            // The nearest earlier word that is not an adverb tells how an ambiguous word is used.
            std::optional<LexicalClass> before;
            std::string beforeWord;
            // `j-- > 0` tests before decrementing, so the unsigned index stops at 0 and the first
            // word, with i = 0, skips the loop. An untagged word also ends the search and leaves
            // `before` empty.
            for (std::size_t j = i; j-- > 0;) {
                if (out[j].tag == LexicalClass::adverb) continue;
                before = out[j].tag;
                beforeWord = keys[j];
                break;
            }
            // A closed-class word never counts as a following noun, even though WordNet may list
            // it as one.
            bool nextIsNoun = i + 1 < ranges.size() && !closedClass(keys[i + 1]) && senses(net, keys[i + 1]).noun >= 0;
            bool afterModifier = before == LexicalClass::determiner || before == LexicalClass::adjective ||
                                 before == LexicalClass::preposition || before == LexicalClass::number;
            // What is asked depends on the other readings. With a noun reading, a modifier before
            // and a noun after are both needed, as in "the red car"; with only a verb reading
            // besides, the modifier is enough; with neither, the word is an adjective at once.
            if (s.adjective >= 0 && (nextIsNoun || s.noun < 0) && (afterModifier || s.noun < 0) &&
                (s.verb < 0 || afterModifier)) {
                word.tag = LexicalClass::adjective;
            } else if (s.verb >= 0 &&
                       (kSubjects.count(beforeWord) || (before == LexicalClass::verb && closedClass(beforeWord)))) {
                // Tested before the noun branch: "to" is also a preposition, so "to press" would
                // otherwise count as following a modifier and become a noun.
                word.tag = LexicalClass::verb;
            } else if (s.noun >= 0 && (afterModifier || s.noun >= std::max({s.verb, s.adjective, s.adverb}))) {
                // After a modifier the noun reading wins whatever the counts: noun 1 against verb
                // 9 is still a noun after "the". Elsewhere it must at least equal the others, so 5
                // against 5 also gives a noun.
                word.tag = LexicalClass::noun;
            } else {
                // Reached when another reading outweighs the noun. Ties go to the verb, then the
                // adjective: noun 2, verb 7, adjective 7 gives a verb.
                int best = std::max({s.noun, s.verb, s.adjective, s.adverb});
                word.tag = s.verb == best        ? LexicalClass::verb
                           : s.adjective == best ? LexicalClass::adjective
                           : s.adverb == best    ? LexicalClass::adverb
                                                 : LexicalClass::noun;
            }
        }
        out.push_back(word);
    }
    return out;
}

}  // namespace

// The temporary shared pointer lives until the end of the full expression, so the index outlasts
// the tagWith call.
std::vector<TaggedWord> tag(std::string_view text) { return tagWith(*wordNet(), text); }

std::vector<std::vector<TaggedWord>> tag(const std::vector<std::string_view>& texts) {
    // Holding the pointer across the loop means the files are read at most once for the whole
    // batch, where separate calls could read them for each text. Results are in the order of
    // `texts`.
    const std::shared_ptr<const WordNet> net = wordNet();
    std::vector<std::vector<TaggedWord>> out;
    out.reserve(texts.size());
    for (std::string_view text : texts) out.push_back(tagWith(*net, text));
    return out;
}

}  // namespace tavo::Lexicon
