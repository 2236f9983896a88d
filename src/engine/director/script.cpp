/*
 * Turns a take's timed words and phrases into the lines the director picks from. The constructor
 * sorts the phrases by start, trims each with spoken, drops empty ones and retakes, groups the
 * rest, then adds up speech time and looks for a reveal per group. Whether the take has sentence
 * marks is worked out over the whole take and handed down, because without them each phrase counts
 * as an opening and nothing is joined. Word ranges are half-open positions in take.words, so they
 * are meaningful only with the take they came from.
 */
#include "engine/director/script.h"

#include <algorithm>
#include <numeric>

#include "engine/director/word_tables.h"
#include "platform/text/unicode_text.h"

namespace tavo::Director {

namespace {

// These are cut from the end of a phrase even in mid-sentence, so real words from the filler table
// are absent: "turn right" keeps both words.
const WordSet& trailingHesitations() {
    static const WordSet set{"um", "uh", "uhm", "umm", "erm"};
    return set;
}

bool endsSentence(const std::string& wordText) {
    std::string t = text::trimBlanksAndTabs(wordText);
    if (t.empty()) return false;
    char last = t.back();
    return last == '.' || last == '?' || last == '!';
}

bool anyWordEndsSentence(const TakeMap& take) {
    return std::any_of(take.words.begin(), take.words.end(), [](const Word& w) { return endsSentence(w.text); });
}

bool startsSentence(std::size_t position, const TakeMap& take, bool punctuated) {
    const Phrase& p = take.phrases[position];
    const Phrase* previous = nullptr;
    // The previous phrase is the one ending latest among those that end by this one's start; a
    // phrase that overlaps this one is passed over.
    for (const Phrase& q : take.phrases) {
        if (q.end <= p.start && q.id != p.id && (!previous || q.end > previous->end)) previous = &q;
    }
    if (!previous) return true;
    if (!punctuated) return true;
    const auto& range = previous->words;
    const auto count = static_cast<std::int64_t>(take.words.size());
    // A previous phrase without a usable word range counts as a sentence end, and the test also
    // guards the index below.
    if (range.empty() || range.upper > count || range.upper <= 0) return true;
    if (endsSentence(take.words[static_cast<std::size_t>(range.upper - 1)].text)) return true;
    // A long pause opens a sentence without any mark: after an end at 10.0 s, a start at 12.5 s
    // does, one at 12.4 s does not.
    return p.start - previous->end >= 2.5;
}

// Does not check the index; callers pass positions from ranges that spoken has clamped to the
// take.
std::string wordNorm(const TakeMap& take, std::int64_t i) { return norm(take.words[static_cast<std::size_t>(i)].text); }

IndexRange spoken(std::size_t position, const TakeMap& take, bool punctuated) {
    const Phrase& p = take.phrases[position];
    std::int64_t lo = std::max<std::int64_t>(p.words.lower, 0);
    std::int64_t hi = std::min<std::int64_t>(p.words.upper, static_cast<std::int64_t>(take.words.size()));
    if (lo < hi && startsSentence(position, take, punctuated)) {
        // Loops because fillers pile up: "so, you know, we built" loses three words and begins at
        // "we".
        while (lo < hi) {
            // The pair stays empty at the phrase's last word, so the test never reads into the
            // next phrase and lo cannot pass hi.
            std::string pair = lo + 1 < hi ? wordNorm(take, lo) + " " + wordNorm(take, lo + 1) : std::string();
            if (pair == "you know" || pair == "i mean") {
                lo += 2;
            } else if (fillers().count(wordNorm(take, lo))) {
                lo += 1;
            } else {
                break;
            }
        }
    }
    while (hi > lo && trailingHesitations().count(wordNorm(take, hi - 1))) --hi;
    // A phrase of nothing but fillers ends here as an empty range, which the Script constructor
    // records as dropped.
    if (lo >= hi) return {lo, lo};
    return {lo, hi};
}

struct Piece {
    std::size_t position;
    IndexRange range;
};

}  // namespace

// Other characters vanish without leaving a blank, so "e-mail" gives "email" and a word of pure
// punctuation gives an empty string.
std::string norm(const std::string& input) {
    std::string out;
    for (char32_t c : text::scalars(text::lower(input))) {
        if (c == U'\u2019' || c == U'\'') {
            out += '\'';
        } else if (text::isLetterOrMark(c) || text::isDecimalDigit(c)) {
            out += text::utf8(c);
        }
    }
    return out;
}

bool startsSentence(std::size_t phrase, const TakeMap& take) {
    return startsSentence(phrase, take, anyWordEndsSentence(take));
}

IndexRange spoken(std::size_t phrase, const TakeMap& take) { return spoken(phrase, take, anyWordEndsSentence(take)); }

Script::Script(const TakeMap& takeMap, bool sentences) : take(takeMap) {
    const bool punctuated = anyWordEndsSentence(take);

    std::vector<std::size_t> order(take.phrases.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return take.phrases[a].start < take.phrases[b].start; });

    std::vector<Piece> pieces;
    for (std::size_t position : order) {
        IndexRange range = spoken(position, take, punctuated);
        if (range.empty()) {
            dropped.push_back("[" + std::to_string(take.phrases[position].id) + "] filler");
        } else {
            pieces.push_back({position, range});
        }
    }

    // A false start or a repeat gives way to the later, complete version of the same words.
    auto norms = [&](const Piece& piece) {
        std::vector<std::string> out;
        for (auto i = piece.range.lower; i < piece.range.upper; ++i) out.push_back(wordNorm(take, i));
        return out;
    };
    std::vector<bool> retaken(pieces.size(), false);
    for (std::size_t a = 0; a < pieces.size(); ++a) {
        const auto words = norms(pieces[a]);
        const std::size_t n = words.size();
        // A single word is too little to tell a retake from a word meant twice.
        if (n < 2) continue;
        const Phrase& pa = take.phrases[pieces[a].position];
        const bool aEnds = endsSentence(take.words[static_cast<std::size_t>(pieces[a].range.upper - 1)].text);
        // Looks at the next three pieces at most. The later piece may itself be retaken, so of
        // three equal attempts in a row the last one survives.
        for (std::size_t b = a + 1; b < pieces.size() && b <= a + 3; ++b) {
            const Phrase& pb = take.phrases[pieces[b].position];
            // Pieces are in order of start, so once one begins too late, those after it do too.
            if (pb.start - pa.end >= 8.0) break;
            const auto other = norms(pieces[b]);
            const std::size_t m = n == 2 ? 2 : 3;
            bool brokenOff = !aEnds && other.size() >= n && std::equal(words.begin(), words.begin() + m, other.begin());
            if (brokenOff || words == other) {
                retaken[a] = true;
                dropped.push_back("[" + std::to_string(pa.id) + "] retake of [" + std::to_string(pb.id) + "]");
                break;
            }
        }
    }
    std::vector<Piece> kept;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!retaken[i]) kept.push_back(pieces[i]);
    }

    std::vector<std::vector<Piece>> groups;
    for (const Piece& piece : kept) {
        // The last kept word is tested as well because startsSentence also sees dropped phrases:
        // after "Done." and a dropped "um", the next phrase must not be joined to "Done."
        bool joins = sentences && !groups.empty() && punctuated && !startsSentence(piece.position, take, punctuated) &&
                     !endsSentence(take.words[static_cast<std::size_t>(groups.back().back().range.upper - 1)].text);
        if (joins) {
            groups.back().push_back(piece);
        } else {
            groups.push_back({piece});
        }
    }

    for (const auto& group : groups) {
        Line line;
        std::vector<std::string> texts;
        for (std::size_t k = 0; k < group.size(); ++k) {
            const Piece& piece = group[k];
            line.phrases.push_back(take.phrases[piece.position].id);
            for (auto i = piece.range.lower; i < piece.range.upper; ++i) {
                line.words.push_back(i);
                texts.push_back(text::trimBlanksAndTabs(take.words[static_cast<std::size_t>(i)].text));
            }
            const Word& first = take.words[static_cast<std::size_t>(piece.range.lower)];
            const Word& last = take.words[static_cast<std::size_t>(piece.range.upper - 1)];
            line.speech += last.end - first.start;
            if (k > 0) {
                const Word& before = take.words[static_cast<std::size_t>(group[k - 1].range.upper - 1)];
                // A pause between joined pieces counts for 0.3 s at most: pieces of 2.0 s and 1.5
                // s with 0.8 s between them need 3.8 s.
                line.speech += std::min(first.start - before.end, 0.3);
            }
        }
        // front and back are valid because empty ranges were dropped before grouping.
        line.start = take.words[static_cast<std::size_t>(line.words.front())].start;
        line.end = take.words[static_cast<std::size_t>(line.words.back())].end;
        line.text = text::join(texts, " ");
        for (const TakeEvent& e : take.events) {
            if (e.kind != TakeEvent::Kind::reveal || e.strength < 0.4) continue;
            if (e.time < line.start - 1.0 || e.time > line.end + 0.5) continue;
            // Strictly greater, so the first listed of equally strong reveals stays.
            if (!line.reveal || e.strength > line.reveal->strength) line.reveal = e;
        }
        lines.push_back(std::move(line));
    }
}

std::optional<Line> Script::line(std::int64_t phraseId) const {
    for (const Line& l : lines) {
        if (std::find(l.phrases.begin(), l.phrases.end(), phraseId) != l.phrases.end()) return l;
    }
    return std::nullopt;
}

}  // namespace tavo::Director
