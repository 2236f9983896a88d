/*
 * Carries a story's edits over to the transcript. apply() writes corrections into the words
 * through locate() and replace(), and phrases keep their ids. trim() leaves the words alone and
 * cuts phrases into the pieces to keep, giving each a new id from TrimIds and pointing the story
 * at those ids. match() is its second try, for pieces that leave out filler words. A correction
 * that names a phrase finds it by id, so it has to be applied before trim() replaces that phrase.
 */
#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "engine/corrector/corrector.h"
#include "engine/corrector/corrector_internal.h"
#include "engine/director/assembly.h"
#include "platform/text/unicode_text.h"

namespace tavo::Corrector {

// A correction that names a phrase changes the first occurrence there; one without a phrase
// changes each occurrence in all phrases. Nothing is checked against a vocabulary, unlike in
// fix().
TakeMap apply(const std::vector<Correction>& corrections, const TakeMap& source) {
    TakeMap take = source;
    for (const Correction& correction : corrections) {
        // This count must equal the number of words replace() inserts, as the cursor below moves
        // by it. At zero, replace() would do nothing and the cursor would stand still, so the loop
        // would not end.
        const auto pieces = static_cast<std::int64_t>(text::splitBlanks(correction.meant).size());
        if (pieces == 0 || letters(correction.heard).empty()) continue;
        if (correction.phrase) {
            auto phrase = std::find_if(take.phrases.begin(), take.phrases.end(),
                                       [&](const Phrase& p) { return p.id == *correction.phrase; });
            if (phrase == take.phrases.end()) continue;
            if (auto found = locate(correction.heard, take.words, phrase->words)) {
                replace(take, *found, correction.meant);
            }
            continue;
        }
        for (std::size_t k = 0; k < take.phrases.size(); ++k) {
            std::int64_t cursor = take.phrases[k].words.lower;
            // The upper bound is read anew each round because replace() moves it: one word at 5
            // replaced by two puts the cursor at 7 and shifts a bound of 9 to 10.
            while (cursor < take.phrases[k].words.upper) {
                auto found = locate(correction.heard, take.words, IndexRange{cursor, take.phrases[k].words.upper});
                if (!found) break;
                replace(take, *found, correction.meant);
                // Past the inserted words, so a meant text containing the heard one is not
                // found again.
                cursor = found->lower + pieces;
            }
        }
    }
    return take;
}

namespace {

// Expects the letters of two neighbouring words joined without a blank.
bool isTwoWordFiller(const std::string& joined) {
    return joined == "youknow" || joined == "sortof" || joined == "kindof" || joined == "imean";
}

bool isOneWordFiller(const std::string& word) { return word == "like" || fillers().count(word) > 0; }

std::string wordLetters(const std::vector<Word>& words, std::int64_t i) {
    return letters(words[static_cast<std::size_t>(i)].text);
}

// Hands out the ids of the phrases a trim makes. The k-th phrase cut from phrase p is
// p × 10 + 10000 + k, as stored stories expect, for k below 10. From the eleventh on that
// formula would reach the next phrase's ids, so those phrases (and any whose formula id is
// already taken) get the next free id above every formula id the take's phrases can have.
class TrimIds {
public:
    // Finds the first id above all existing ids and all formula ids. With 13 as the highest phrase
    // id, its formula ids run from 10130 to 10139, so the spare ids start at 10140. Phrase 12 owns
    // 10120 to 10129, and its eleventh piece would land on 10130, which is why it takes a spare
    // one.
    explicit TrimIds(const std::vector<Phrase>& phrases) {
        std::int64_t top = std::numeric_limits<std::int64_t>::min();
        for (const Phrase& p : phrases) {
            used_.insert(p.id);
            top = std::max(top, p.id);
            if (auto last = formula(p.id, 9)) top = std::max(top, *last);
        }
        // Adding one to the largest value would overflow; starting from 0 works because make()
        // steps over taken ids.
        next_ = top == std::numeric_limits<std::int64_t>::max() ? 0 : top + 1;
        if (phrases.empty()) next_ = 10000;
    }

    // Ids for this trim stay tentative until commit(), so an abandoned trim gives them back.
    std::int64_t make(std::int64_t phrase, std::int64_t k) {
        if (k < 10) {
            if (auto id = formula(phrase, k); id && !taken(*id)) return take(*id);
        }
        while (taken(next_))
            next_ = next_ == std::numeric_limits<std::int64_t>::max() ? std::numeric_limits<std::int64_t>::min()
                                                                      : next_ + 1;
        return take(next_);
    }
    // Call this before the first make() of each trim, then end with either commit() or abandon().
    // abandon() only winds back the spare counter; the tentative ids themselves are cleared here.
    void begin() {
        tentative_.clear();
        savedNext_ = next_;
    }
    void commit() { used_.insert(tentative_.begin(), tentative_.end()); }
    void abandon() { next_ = savedNext_; }

private:
    // Gives no id when the arithmetic overflows, and make() then falls back to a spare one.
    static std::optional<std::int64_t> formula(std::int64_t phrase, std::int64_t k) {
        std::int64_t id = 0;
        if (__builtin_mul_overflow(phrase, std::int64_t{10}, &id)) return std::nullopt;
        if (__builtin_add_overflow(id, 10000 + k, &id)) return std::nullopt;
        return id;
    }
    bool taken(std::int64_t id) const { return used_.count(id) > 0 || tentative_.count(id) > 0; }
    std::int64_t take(std::int64_t id) {
        tentative_.insert(id);
        return id;
    }

    std::set<std::int64_t> used_, tentative_;
    std::int64_t next_ = 0, savedNext_ = 0;
};

}  // namespace

// Returns the runs of words that spell the piece once fillers between them are dropped. For "we
// built it" in "we built you know it" the runs are 0 to 2 and 4 to 5, ends excluded. Words are
// compared one to one, so a word split differently does not match here, unlike in locate().
std::optional<std::vector<IndexRange>> match(std::string_view piece, const std::vector<Word>& words, IndexRange range) {
    std::vector<std::string> tokens;
    for (const std::string& p : text::splitBlanks(piece)) {
        std::string l = letters(p);
        if (!l.empty()) tokens.push_back(std::move(l));
    }
    const std::int64_t begin = std::max<std::int64_t>(range.lower, 0);
    const std::int64_t end = std::min(range.upper, static_cast<std::int64_t>(words.size()));
    if (tokens.empty() || begin >= end) return std::nullopt;
    const auto count = static_cast<std::int64_t>(tokens.size());

    for (std::int64_t s = begin; s < end; ++s) {
        if (wordLetters(words, s) != tokens[0]) continue;
        std::vector<IndexRange> runs;
        std::int64_t runStart = s, i = s, t = 0;
        bool failed = false;
        for (;;) {
            while (i < end && t < count && wordLetters(words, i) == tokens[static_cast<std::size_t>(t)]) {
                ++i;
                ++t;
            }
            if (t == count) {
                runs.push_back(IndexRange{runStart, i});
                return runs;
            }
            if (i == end) {
                failed = true;
                break;
            }
            // Tokens were compared first, so a piece that says "like" keeps it.
            std::int64_t skip = 0;
            const std::string here = wordLetters(words, i);
            if (i + 1 < end && isTwoWordFiller(here + wordLetters(words, i + 1))) {
                skip = 2;
            } else if (isOneWordFiller(here)) {
                skip = 1;
            } else {
                failed = true;
                break;
            }
            // Two fillers in a row leave nothing between them, and this check keeps an empty run
            // out.
            if (runStart < i) runs.push_back(IndexRange{runStart, i});
            i += skip;
            runStart = i;
            if (i >= end) {
                failed = true;
                break;
            }
        }
        if (failed) continue;
    }
    return std::nullopt;
}

// Returns the cut take and rewrites the story in place. The two belong together afterwards, since
// the story's new ids exist only in the returned take.
TakeMap trim(const TakeMap& source, Story& story) {
    TakeMap take = source;
    if (!story.trims || story.trims->empty()) return take;

    std::map<std::int64_t, std::vector<std::int64_t>> made;
    TrimIds ids(take.phrases);
    for (const Trim& t : *story.trims) {
        auto at =
            std::find_if(take.phrases.begin(), take.phrases.end(), [&](const Phrase& p) { return p.id == t.phrase; });
        if (at == take.phrases.end() || t.keep.empty()) continue;
        // A copy, because its id is still needed after the phrase has been erased.
        const Phrase old = *at;
        std::int64_t cursor = std::max<std::int64_t>(old.words.lower, 0);
        const std::int64_t end = std::min(old.words.upper, static_cast<std::int64_t>(take.words.size()));
        std::vector<Phrase> pieces;
        ids.begin();
        bool whole = true;
        for (const std::string& piece : t.keep) {
            const std::string target = letters(piece);
            std::optional<std::vector<IndexRange>> runs;
            // First try: the piece as one unbroken stretch, compared by joined letters so that
            // word splits do not matter. Only if that fails does match() look for it with fillers
            // cut out.
            for (std::int64_t start = cursor; start < end && !runs; ++start) {
                std::string spelled;
                for (std::int64_t j = start; j < end; ++j) {
                    spelled += wordLetters(take.words, j);
                    if (spelled == target) {
                        runs = std::vector<IndexRange>{IndexRange{start, j + 1}};
                        break;
                    }
                    if (spelled.size() >= target.size()) break;
                }
            }
            if (!runs) runs = match(piece, take.words, IndexRange{cursor, end});
            // One piece that cannot be found keeps the phrase uncut, and the ids made so far are
            // given back. The search starts where the previous piece ended, so pieces out of
            // spoken order fail as well.
            if (!runs) {
                Director::log("trim: \"" + piece + "\" not found in [" + std::to_string(old.id) + "] " + old.text +
                              "; keeping it whole");
                whole = false;
                break;
            }
            for (const IndexRange& run : *runs) {
                Phrase p;
                // The index counts runs over all pieces: if the first piece yields two runs, the
                // second piece starts at 2.
                p.id = ids.make(old.id, static_cast<std::int64_t>(pieces.size()));
                std::vector<std::string> texts;
                for (std::int64_t i = run.lower; i < run.upper; ++i) {
                    texts.push_back(text::trimWhitespace(take.words[static_cast<std::size_t>(i)].text));
                }
                p.text = text::join(texts, " ");
                p.start = take.words[static_cast<std::size_t>(run.lower)].start;
                p.end = take.words[static_cast<std::size_t>(run.upper - 1)].end;
                p.words = run;
                pieces.push_back(std::move(p));
            }
            cursor = runs->back().upper;
        }
        if (!whole) {
            ids.abandon();
            continue;
        }
        ids.commit();
        std::vector<std::int64_t> newIds;
        for (const Phrase& p : pieces) newIds.push_back(p.id);
        // Kept as an index because erasing invalidates the iterator. The new phrases take the old
        // one's place, so the spoken order holds.
        const auto position = at - take.phrases.begin();
        take.phrases.erase(take.phrases.begin() + position);
        take.phrases.insert(take.phrases.begin() + position, pieces.begin(), pieces.end());
        made[old.id] = std::move(newIds);
    }

    std::vector<std::int64_t> keep;
    // A cut phrase expands to all its parts in order: 12 and 13, with 12 cut in two, become 10120,
    // 10121 and 13. Other ids stay as they are.
    for (std::int64_t id : story.keep) {
        auto it = made.find(id);
        if (it == made.end()) {
            keep.push_back(id);
        } else {
            keep.insert(keep.end(), it->second.begin(), it->second.end());
        }
    }
    story.keep = std::move(keep);
    // Payoff and callouts hold a single id, so they move to the first part of a cut phrase.
    auto first = [&](std::int64_t id) {
        auto it = made.find(id);
        return it == made.end() || it->second.empty() ? id : it->second.front();
    };
    if (story.payoff) story.payoff = first(*story.payoff);
    for (Callout& callout : story.callouts) callout.phrase = first(callout.phrase);
    return take;
}

}  // namespace tavo::Corrector
