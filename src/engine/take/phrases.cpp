/*
 * Turns timed words into phrases in three passes over half-open index ranges. The words are first
 * cut at pauses and sentence ends, then Grouper splits ranges that last too long, and finally it
 * joins those that are too short. Joining has to come last because a split at a pause may leave
 * short pieces. Ranges stay adjacent and non-empty throughout, which is what keeps words from
 * being lost or repeated.
 */
#include "engine/take/phrases.h"

#include <cmath>
#include <string_view>

namespace tavo::TakeAnalyzer {
namespace {

struct Range {
    std::size_t lo = 0, hi = 0;  // words [lo, hi), lo < hi
};

bool endsSentence(const std::string& text) {
    return !text.empty() && (text.back() == '.' || text.back() == '?' || text.back() == '!');
}

bool endsClause(const std::string& text) {
    if (text.empty()) return false;
    const char c = text.back();
    // The dash takes several bytes in UTF-8, so it cannot be tested as a single last char.
    return c == ',' || c == ';' || c == ':' || text.ends_with("\u2014");
}

// Holds a reference to the words, which must outlive it.
class Grouper {
public:
    Grouper(const std::vector<Word>& words, double shortest, double longest)
        : w_(words), shortest_(shortest), longest_(longest) {}

    double duration(Range r) const { return w_[r.hi - 1].end - w_[r.lo].start; }

    // Recurses until a piece fits or is a single word, which stays whole however long it lasts.
    // Pieces are appended left to right, so the output keeps word order.
    void split(Range r, std::vector<Range>& out) const {
        if (duration(r) <= longest_ || r.hi - r.lo < 2) {
            out.push_back(r);
            return;
        }
        const double mid = (w_[r.lo].start + w_[r.hi - 1].end) / 2;
        // The index is that of the last word on the left side, and r.hi means that no place has
        // been chosen yet.
        std::size_t chosen = r.hi;
        double best = 0;
        for (std::size_t i = r.lo; i + 1 < r.hi; ++i) {
            if (!endsClause(w_[i].text)) continue;
            // A clause mark is passed over if either side would last less than the shortest
            // duration.
            if (w_[i].end - w_[r.lo].start < shortest_ || w_[r.hi - 1].end - w_[i + 1].start < shortest_) continue;
            const double distance = std::abs(w_[i].end - mid);
            if (chosen == r.hi || distance < best) chosen = i, best = distance;
        }
        if (chosen == r.hi) {
            for (std::size_t i = r.lo; i + 1 < r.hi; ++i) {
                const double gap = w_[i + 1].start - w_[i].end;
                // The widest gap wins, less 0.05 for each second from the middle: a gap of 0.40 s
                // two seconds away scores 0.30 and beats a central gap of 0.25 s.
                const double score = gap - 0.05 * std::abs(w_[i].end - mid);
                if (chosen == r.hi || score > best) chosen = i, best = score;
            }
        }
        split({r.lo, chosen + 1}, out);
        split({chosen + 1, r.hi}, out);
    }

    // The strength of the boundary before word `after`.
    double boundary(std::size_t after) const {
        const Word& before = w_[after - 1];
        return w_[after].start - before.end + (endsSentence(before.text) ? 0.5 : 0.0);
    }

    // Each join removes one range and restarts the scan, so the loop ends. A short range stays as
    // it is when joining either neighbour would exceed the longest duration.
    void join(std::vector<Range>& runs) const {
        for (bool joined = true; joined;) {
            joined = false;
            for (std::size_t k = 0; k < runs.size() && !joined; ++k) {
                if (duration(runs[k]) >= shortest_) continue;
                const bool withPrevious = k > 0 && w_[runs[k].hi - 1].end - w_[runs[k - 1].lo].start <= longest_;
                const bool withNext =
                    k + 1 < runs.size() && w_[runs[k + 1].hi - 1].end - w_[runs[k].lo].start <= longest_;
                if (!withPrevious && !withNext) continue;
                // For k = 0 this wraps around, but withPrevious is then false and the next branch
                // replaces it. On equal boundaries the previous neighbour wins.
                std::size_t first = k - 1;  // the join keeps runs[first] and runs[first + 1]
                if (!withPrevious) {
                    first = k;
                } else if (withNext && boundary(runs[k + 1].lo) < boundary(runs[k].lo)) {
                    first = k;
                }
                runs[first].hi = runs[first + 1].hi;
                runs.erase(runs.begin() + std::ptrdiff_t(first + 1));
                joined = true;
            }
        }
    }

private:
    const std::vector<Word>& w_;
    double shortest_, longest_;
};

}  // namespace

std::vector<Phrase> phrases(const std::vector<Word>& words, double pause, double shortest, double longest) {
    std::vector<Phrase> out;
    if (words.empty()) return out;
    const Grouper g(words, shortest, longest);

    std::vector<Range> cut;
    std::size_t lo = 0;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i + 1].start - words[i].end >= pause || endsSentence(words[i].text)) {
            cut.push_back({lo, i + 1});
            lo = i + 1;
        }
    }
    // The loop stops before the last word, so this final range always holds at least that word.
    cut.push_back({lo, words.size()});

    std::vector<Range> runs;
    for (Range r : cut) g.split(r, runs);
    g.join(runs);

    for (Range r : runs) {
        Phrase p;
        p.id = static_cast<std::int64_t>(out.size());
        for (std::size_t i = r.lo; i < r.hi; ++i) p.text += (i > r.lo ? " " : "") + words[i].text;
        p.start = words[r.lo].start;
        p.end = words[r.hi - 1].end;
        p.words = {static_cast<std::int64_t>(r.lo), static_cast<std::int64_t>(r.hi)};
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace tavo::TakeAnalyzer
