/*
 * Turns chosen lines into a plan and derives its default texts by plain string rules. assemble
 * lays out the phrases in playing order, ranks emphasis words over the same lines, then runs the
 * hook through clean for the on-screen text and through sentence and captionText for the caption.
 * Hashtags are taken from the emphasis list, so that has to be filled first. The lines are used as
 * given: assemble checks neither their order nor their total length.
 */
#include "engine/director/assembly.h"

#include "engine/director/scoring.h"
#include "platform/log/log.h"
#include "platform/text/unicode_text.h"

namespace tavo::Director {

namespace {

void dropTrailing(std::string& s, std::string_view marks) {
    while (!s.empty() && marks.find(s.back()) != std::string_view::npos) s.pop_back();
}

bool emojiOnly(const std::string& word) {
    for (char32_t c : text::scalars(word)) {
        if (!text::isEmojiPresentation(c)) return false;
    }
    return true;
}

// The words of a text as the director compares them: "Hours, every week." and "hours every
// week" say the same.
std::string spokenWords(const std::string& text) {
    std::vector<std::string> words;
    for (const std::string& piece : text::splitBlanks(text))
        if (std::string w = norm(piece); !w.empty()) words.push_back(std::move(w));
    return text::join(words, " ");
}

}  // namespace

void log(const std::string& message) { Log::line("director", message); }

std::string sentence(const std::string& input) {
    std::string s = text::trimBlanksAndTabs(input);
    dropTrailing(s, ",;:");
    if (!s.empty() && s.back() != '.' && s.back() != '?' && s.back() != '!') s += '.';
    return text::upperFirst(s);
}

std::optional<std::string> clean(const std::string& input, std::size_t words) {
    std::string t;
    for (char c : input) {
        if (c != '#') t += c;
    }
    std::vector<std::string> kept;
    for (auto& piece : text::splitBlanks(t)) {
        if (!emojiOnly(piece)) kept.push_back(std::move(piece));
    }
    if (kept.empty()) return std::nullopt;
    // Cut only after emoji-only words are gone, so they don't use up places in the word limit.
    if (kept.size() > words) kept.resize(words);
    std::string s = text::join(kept, " ");
    dropTrailing(s, ",.;:");
    return text::upperFirst(s);
}

std::optional<std::string> captionText(const std::string& input) {
    std::u32string kept;
    bool seenEmoji = false;
    for (char32_t c : text::scalars(input)) {
        if (text::isEmojiPresentation(c)) {
            if (seenEmoji) continue;
            seenEmoji = true;
        }
        kept.push_back(c);
    }
    std::vector<std::string> words;
    for (auto& piece : text::splitBlanks(text::utf8(kept))) {
        if (piece.front() != '#') words.push_back(std::move(piece));
    }
    std::string s = text::join(words, " ");
    if (text::graphemeCount(s) > 150) {
        auto characters = text::graphemes(s);
        characters.resize(150);
        s = text::join(characters, "");
        // The cut may fall inside a word, so everything from the last blank on goes, even when the
        // last word happened to fit whole. A text without a blank keeps its 150 characters.
        if (auto blank = s.rfind(' '); blank != std::string::npos) s.erase(blank);
    }
    s = text::trimWhitespace(s);
    if (s.empty()) return std::nullopt;
    return s;
}

Plan assemble(const Script& script, const Line& hook, const std::vector<Line>& body, const Line& payoff,
              const std::optional<Line>& loop, const std::string& model) {
    Plan plan;
    plan.hook = hook.id();
    // The hook's other phrases open the body. The + 1 needs a hook with at least one phrase.
    plan.body.assign(hook.phrases.begin() + 1, hook.phrases.end());
    for (const Line& line : body) plan.body.insert(plan.body.end(), line.phrases.begin(), line.phrases.end());
    if (loop) {
        // Only the last phrase becomes the loop line: of phrases 7, 8, 9 the body gets 7 and 8,
        // and loopLine is 9. With a single phrase the body gets nothing.
        plan.body.insert(plan.body.end(), loop->phrases.begin(), loop->phrases.end() - 1);
        plan.loopLine = loop->phrases.back();
    }
    plan.payoff = payoff.id();
    if (payoff.reveal) plan.payoffEvent = payoff.reveal->time;

    std::vector<Line> lines{hook};
    lines.insert(lines.end(), body.begin(), body.end());
    if (loop) lines.push_back(*loop);
    // The priority lines only add weight to lines in the first list, so the payoff counts here
    // only if the body (or the hook) holds it.
    plan.emphasis = keywords(lines, {hook, payoff}, script.take);

    plan.onScreenHook = clean(hook.text, 6).value_or(hook.text);
    plan.title = *plan.onScreenHook;
    std::string source = sentence(hook.text);
    // A payoff that is the hook itself (a take of one line) or says the hook's words again (a
    // sentence said twice) would repeat the hook in the caption.
    if (payoff.speech <= 4.0 && payoff.id() != hook.id() && spokenWords(payoff.text) != spokenWords(hook.text))
        source += " " + sentence(payoff.text);
    plan.caption = captionText(source).value_or(hook.text);
    plan.hashtags.assign(plan.emphasis.begin(), plan.emphasis.begin() + std::min<std::size_t>(3, plan.emphasis.size()));
    plan.model = model;
    return plan;
}

}  // namespace tavo::Director
