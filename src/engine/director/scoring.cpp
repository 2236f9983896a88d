#include "engine/director/scoring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/director/model_answers_detail.h"
#include "engine/director/word_tables.h"
#include "platform/lexicon/lexical_tagger.h"
#include "platform/text/unicode_text.h"

namespace tavo::Director {

namespace {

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

std::string format(const char* pattern, std::int64_t id, double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, static_cast<long long>(id), seconds);
    return buffer;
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
    if (anyIn(words, contrarian())) score += 2.0;
    if (contrarian().count(first)) score += 1.0;
    bool numeric = std::any_of(words.begin(), words.end(), [](const std::string& w) {
        if (numbers.count(w)) return true;
        for (char32_t c : text::scalars(w)) {
            if (text::hasNumericValue(c)) return true;
        }
        return false;
    });
    if (numeric) score += 2.0;
    if (contains(words, "you") || contains(words, "your")) score += 1.0;
    if (line.text.find('?') != std::string::npos) score += 1.0;
    if (anyIn(words, intensifiers())) score += 1.0;
    if (line.speech >= 0.7 && line.speech <= 2.6) score += 1.0;
    if (dependent().count(first)) score -= 3.0;
    if (contentWords(line).size() < 2) score -= 2.0;
    score -= 0.1 * line.speech;
    return score;
}

double loopScore(const Line& line) {
    static const WordSet loopWords{"now", "this", "right", "here", "that's", "it"};
    double score = 0.5 * static_cast<double>(contentWords(line).size());
    if (anyIn(normList(line), loopWords)) score += 1.0;
    return score - std::abs(line.speech - 1.3);
}

double payoffScore(const Line& line, const Script& script) {
    static const std::vector<std::string> markers{" this is ",     " here's ",        " that's why ", " meet ",
                                                  " so i ",        " don't have to ", " no need ",    " now you can ",
                                                  " which means ", " the answer ",    " the trick ",  " the secret ",
                                                  " turns out ",   " never ",         " finally "};
    double score = line.reveal ? 3.0 : 0.0;
    const std::string padded = " " + text::join(normList(line), " ") + " ";
    if (std::any_of(markers.begin(), markers.end(),
                    [&](const std::string& m) { return padded.find(m) != std::string::npos; })) {
        score += 2.0;
    }
    if (!script.lines.empty()) {
        const double first = script.lines.front().start;
        const double span = script.lines.back().end - first;
        const double d = line.start - first;
        const double rel = span >= 1.0 ? d / span : d;
        if (rel >= 0.4 && rel <= 0.85) score += 1.0;
    }
    if (line.speech <= 4.0) score += 1.0;
    if (contentWords(line).empty()) score -= 2.0;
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
            bonus = 3.0;
        } else if (index + 1 < selection.size() && selection[index + 1].id() == line.id()) {
            bonus = 2.0;
        }
    }
    return (fresh + bonus) / std::max(line.speech, 1.0);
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
        notes.push_back(format("cut [%lld] (%.1fs)", cut.id(), cut.speech));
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
            notes.push_back(format("added [%lld] (%.1fs)", c.line.id(), c.line.speech));
        }
    }

    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "speech %.1fs of %.0f\u2013%.0fs", totalSpeech(core, body), budget.lower,
                  budget.upper);
    notes.emplace_back(buffer);
    return body;
}

std::vector<std::string> keywords(const std::vector<Line>& lines, const std::vector<Line>& priority, const TakeMap&) {
    std::map<std::string, double> scores;
    std::vector<std::string_view> texts;
    for (const Line& line : lines) texts.push_back(line.text);
    const std::vector<std::vector<Lexicon::TaggedWord>> tags = Lexicon::tag(texts);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const double bonus = detail::hasId(priority, line.id()) ? 2.0 : 0.0;
        for (const auto& tagged : tags[i]) {
            if (tagged.tag != Lexicon::LexicalClass::noun) continue;
            const std::string token = line.text.substr(tagged.offset, tagged.length);
            const std::string k = norm(token);
            if (text::graphemeCount(k) < 3 || stopwords().count(k)) continue;
            const auto graphemes = text::graphemes(token);
            double capital = 0;
            for (std::size_t g = 1; g < graphemes.size() && capital == 0; ++g) {
                for (char32_t c : text::scalars(graphemes[g])) {
                    if (text::isUppercase(c)) capital = 1.0;
                }
            }
            scores[k] += 1.0 + bonus + capital;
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
    if (words.size() > 6) words.resize(6);
    return words;
}

}  // namespace tavo::Director
