#include "engine/director/scoring.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/director/model_answers_detail.h"
#include "engine/director/word_tables.h"
#include "platform/lexicon/lexical_tagger.h"
#include "platform/text/format.h"
#include "platform/text/unicode_text.h"

namespace tavo::Director {

namespace {

// What the line scores weigh. Every score is a sum of points; a line with more points is the
// better hook, payoff or loop line, and only the order of the scores matters.
struct LineWeights {
    // The hook: the opening line, which has to stop a viewer scrolling by.
    static constexpr double hookContrarian = 2.0;       // goes against belief ("never", "stop", "wrong")
    static constexpr double hookOpensContrarian = 1.0;  // … and opens on such a word (3 in all)
    static constexpr double hookNumber = 2.0;           // holds a number or number word: concrete
    static constexpr double hookAddressesYou = 1.0;     // says "you" or "your" to the viewer
    static constexpr double hookQuestion = 1.0;         // asks a question
    static constexpr double hookIntensifier = 1.0;      // says "only", "best", "every" or the like
    static constexpr double hookBriefFrom = 0.7;        // s of speech from …
    static constexpr double hookBriefTo = 2.6;          // … to this, both included, reads at a glance
    static constexpr double hookBrief = 1.0;            // points for speech in that range
    static constexpr double hookOpensDependent = 3.0;   // taken off a line opening on "and", "because"…
    static constexpr std::size_t hookLeastWords = 2;    // content words a hook needs at least …
    static constexpr double hookFewWords = 2.0;         // … or it loses this much
    static constexpr double hookPerSecond = 0.1;        // taken off per second of speech

    // The loop line: the last line, which leads back into the hook.
    static constexpr double loopPerContentWord = 0.5;  // per content word
    static constexpr double loopPointingWord = 1.0;    // says "now", "this", "here" or the like
    static constexpr double loopIdealSpeech = 1.3;     // s; each second away from it costs one point

    // The payoff: the line that lands the point, on the song's drop.
    static constexpr double payoffReveal = 3.0;        // something appears on screen as it is said
    static constexpr double payoffMarker = 2.0;        // says "here's", "the trick", "turns out"…
    static constexpr double payoffFrom = 0.4;          // share of the script's span from …
    static constexpr double payoffTo = 0.85;           // … to this, both included, at which a payoff
    static constexpr double payoffPlace = 1.0;         //    starting there gains this
    static constexpr double payoffShortestSpan = 1.0;  // s: a shorter script is measured in seconds
    static constexpr double payoffLongest = 4.0;       // s of speech at most for …
    static constexpr double payoffShort = 1.0;         // … this
    static constexpr double payoffNoContent = 2.0;     // taken off a line with no content word

    // A line's value to the speech fitter, per second of speech.
    static constexpr double valueSetsUpPayoff = 3.0;    // the body line just before the payoff
    static constexpr double valueFollowsPayoff = 2.0;   // the body line just after it
    static constexpr double valueShortestSpeech = 1.0;  // s: shorter lines count as this long

    // Emphasis keywords: nouns, counted per occurrence.
    static constexpr double keywordNoun = 1.0;          // a noun of any line
    static constexpr double keywordPriority = 2.0;      // more when the line is a priority line
    static constexpr double keywordInnerCapital = 1.0;  // more for "iPhone", "GitHub", "API"
    static constexpr std::size_t keywordShortest = 3;   // characters a keyword has at least
    static constexpr std::size_t keywordsAtMost = 6;    // keywords a plan keeps
};

std::vector<std::string> normList(const Line& line) {
    std::vector<std::string> out;
    for (const auto& token : text::splitBlanks(line.text)) out.push_back(norm(token));
    return out;
}

bool contains(const std::vector<std::string>& words, const std::string& w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

bool anyIn(const std::vector<std::string>& words, const WordSet& set) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return set.count(w) != 0; });
}

double totalSpeech(const std::vector<Line>& a, const std::vector<Line>& b) {
    double total = 0;
    for (const Line& l : a) total += l.speech;
    for (const Line& l : b) total += l.speech;
    return total;
}

// "cut [12] (3.4s)": what was done to a line, its id and its speech.
std::string note(const char* done, const Line& line) {
    return text::format("%s [%lld] (%.1fs)", done, static_cast<long long>(line.id()), line.speech);
}

void insertInSpokenOrder(std::vector<Line>& body, const Line& line) {
    auto at = std::find_if(body.begin(), body.end(), [&](const Line& l) { return l.start > line.start; });
    body.insert(at, line);
}

}  // namespace

std::vector<std::string> contentWords(const Line& line) {
    std::vector<std::string> out;
    for (auto& w : normList(line)) {
        if (!w.empty() && !stopwords().count(w)) out.push_back(std::move(w));
    }
    return out;
}

std::vector<std::string> uniqueWords(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& w : words) {
        std::string stem =
            (!w.empty() && w.back() == 's' && text::graphemeCount(w) >= 4) ? w.substr(0, w.size() - 1) : w;
        if (seen.insert(stem).second) out.push_back(w);
    }
    return out;
}

double hookScore(const Line& line) {
    static const WordSet numbers{"one", "two", "three", "five", "ten", "hundred"};
    const auto words = normList(line);
    const std::string first = words.empty() ? std::string() : words.front();
    double score = 0;
    if (anyIn(words, contrarian())) score += LineWeights::hookContrarian;
    if (contrarian().count(first)) score += LineWeights::hookOpensContrarian;
    bool numeric = std::any_of(words.begin(), words.end(), [](const std::string& w) {
        if (numbers.count(w)) return true;
        for (char32_t c : text::scalars(w)) {
            if (text::hasNumericValue(c)) return true;
        }
        return false;
    });
    if (numeric) score += LineWeights::hookNumber;
    if (contains(words, "you") || contains(words, "your")) score += LineWeights::hookAddressesYou;
    if (line.text.find('?') != std::string::npos) score += LineWeights::hookQuestion;
    if (anyIn(words, intensifiers())) score += LineWeights::hookIntensifier;
    if (line.speech >= LineWeights::hookBriefFrom && line.speech <= LineWeights::hookBriefTo)
        score += LineWeights::hookBrief;
    if (dependent().count(first)) score -= LineWeights::hookOpensDependent;
    if (contentWords(line).size() < LineWeights::hookLeastWords) score -= LineWeights::hookFewWords;
    score -= LineWeights::hookPerSecond * line.speech;
    return score;
}

double loopScore(const Line& line) {
    static const WordSet loopWords{"now", "this", "right", "here", "that's", "it"};
    double score = LineWeights::loopPerContentWord * static_cast<double>(contentWords(line).size());
    if (anyIn(normList(line), loopWords)) score += LineWeights::loopPointingWord;
    return score - std::abs(line.speech - LineWeights::loopIdealSpeech);
}

double payoffScore(const Line& line, const Script& script) {
    static const std::vector<std::string> markers{" this is ",     " here's ",        " that's why ", " meet ",
                                                  " so i ",        " don't have to ", " no need ",    " now you can ",
                                                  " which means ", " the answer ",    " the trick ",  " the secret ",
                                                  " turns out ",   " never ",         " finally "};
    double score = line.reveal ? LineWeights::payoffReveal : 0.0;
    const std::string padded = " " + text::join(normList(line), " ") + " ";
    if (std::any_of(markers.begin(), markers.end(),
                    [&](const std::string& m) { return padded.find(m) != std::string::npos; })) {
        score += LineWeights::payoffMarker;
    }
    if (!script.lines.empty()) {
        const double first = script.lines.front().start;
        const double span = script.lines.back().end - first;
        const double d = line.start - first;
        const double rel = span >= LineWeights::payoffShortestSpan ? d / span : d;
        if (rel >= LineWeights::payoffFrom && rel <= LineWeights::payoffTo) score += LineWeights::payoffPlace;
    }
    if (line.speech <= LineWeights::payoffLongest) score += LineWeights::payoffShort;
    if (contentWords(line).empty()) score -= LineWeights::payoffNoContent;
    return score;
}

std::optional<Line> bestPayoff(const Script& script, const std::set<std::int64_t>& excluding) {
    const Line* best = nullptr;
    double bestScore = 0;
    for (const Line& line : script.lines) {
        if (excluding.count(line.id())) continue;
        double s = payoffScore(line, script);
        if (!best || s > bestScore) {
            best = &line;
            bestScore = s;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

double lineValue(const Line& line, const std::vector<Line>& core, const std::vector<Line>& selection,
                 const Line& payoff) {
    std::unordered_set<std::string> known;
    for (const auto* group : {&core, &selection}) {
        for (const Line& other : *group) {
            if (other.id() == line.id()) continue;
            for (auto& w : contentWords(other)) known.insert(std::move(w));
        }
    }
    double fresh = 0;
    for (const auto& w : contentWords(line)) {
        if (!known.count(w)) fresh += 1;
    }
    double bonus = 0;
    auto q = std::find_if(selection.begin(), selection.end(), [&](const Line& l) { return l.id() == payoff.id(); });
    if (q != selection.end()) {
        auto index = static_cast<std::size_t>(q - selection.begin());
        if (index > 0 && selection[index - 1].id() == line.id()) {
            bonus = LineWeights::valueSetsUpPayoff;
        } else if (index + 1 < selection.size() && selection[index + 1].id() == line.id()) {
            bonus = LineWeights::valueFollowsPayoff;
        }
    }
    return (fresh + bonus) / std::max(line.speech, LineWeights::valueShortestSpeech);
}

std::vector<Line> fit(std::vector<Line> body, const std::vector<Line>& core, const Line& payoff, const Script& script,
                      Range budget, std::vector<std::string>& notes) {
    while (totalSpeech(core, body) > budget.upper) {
        const Line* lowest = nullptr;
        double lowestValue = 0;
        for (const Line& line : body) {
            if (line.id() == payoff.id()) continue;
            double v = lineValue(line, core, body, payoff);
            if (!lowest || v < lowestValue) {
                lowest = &line;
                lowestValue = v;
            }
        }
        if (!lowest) break;
        const Line cut = *lowest;
        std::erase_if(body, [&](const Line& l) { return l.id() == cut.id(); });
        notes.push_back(note("cut", cut));
    }

    struct Candidate {
        Line line;
        double value;
    };
    std::vector<Candidate> candidates;
    for (const Line& line : script.lines) {
        if (detail::hasId(core, line.id()) || detail::hasId(body, line.id()) || contentWords(line).size() <= 1)
            continue;
        candidates.push_back({line, lineValue(line, core, body, payoff)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.value > b.value; });
    double total = totalSpeech(core, body);
    for (const Candidate& c : candidates) {
        if (total < budget.lower && total + c.line.speech <= budget.upper) {
            insertInSpokenOrder(body, c.line);
            total += c.line.speech;
            notes.push_back(note("added", c.line));
        }
    }

    notes.push_back(
        text::format("speech %.1fs of %.0f\u2013%.0fs", totalSpeech(core, body), budget.lower, budget.upper));
    return body;
}

std::vector<std::string> keywords(const std::vector<Line>& lines, const std::vector<Line>& priority, const TakeMap&) {
    std::map<std::string, double> scores;
    std::vector<std::string_view> texts;
    for (const Line& line : lines) texts.push_back(line.text);
    const std::vector<std::vector<Lexicon::TaggedWord>> tags = Lexicon::tag(texts);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const double bonus = detail::hasId(priority, line.id()) ? LineWeights::keywordPriority : 0.0;
        for (const auto& tagged : tags[i]) {
            if (tagged.tag != Lexicon::LexicalClass::noun) continue;
            const std::string token = line.text.substr(tagged.offset, tagged.length);
            const std::string k = norm(token);
            if (text::graphemeCount(k) < LineWeights::keywordShortest || stopwords().count(k)) continue;
            const auto graphemes = text::graphemes(token);
            double capital = 0;
            for (std::size_t g = 1; g < graphemes.size() && capital == 0; ++g) {
                for (char32_t c : text::scalars(graphemes[g])) {
                    if (text::isUppercase(c)) capital = LineWeights::keywordInnerCapital;
                }
            }
            scores[k] += LineWeights::keywordNoun + bonus + capital;
        }
    }
    std::vector<std::pair<std::string, double>> ranked(scores.begin(), scores.end());
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    std::vector<std::string> words;
    for (const auto& [w, s] : ranked) words.push_back(w);
    words = uniqueWords(words);
    if (words.size() > LineWeights::keywordsAtMost) words.resize(LineWeights::keywordsAtMost);
    return words;
}

}  // namespace tavo::Director
