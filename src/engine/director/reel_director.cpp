/*
 * Plans a music reel from a take, by asking the language model or by scoring the lines. plan turns
 * the target length into a speech budget and picks the route; an error or two rejected answers on
 * the model route lead to heuristicPlan. validate turns the model's pick into a plan, repairing
 * what it can and rejecting only a bad hook or a missing payoff. Both routes treat hook and loop
 * line as a fixed core, let fit cut or add body lines around it, and finish with assemble, whose
 * texts validate then overrides with usable ones from the model.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "engine/director/director.h"
#include "engine/director/model_answers_detail.h"
#include "engine/model/switches.h"
#include "platform/text/format.h"
#include "platform/text/unicode_text.h"

namespace tavo::Director {

namespace {

const char* kReelInstructions =
    "You edit a creator's raw talking-to-camera take into a 20 to 30 second Instagram Reel set to music. You never "
    "write new lines for the video: you pick lines from the transcript by their id. Good reels open on a line that "
    "stops the scroll, tell one idea, land it on the beat drop, and end on a line that flows back into the opening. "
    "Your text is calm, specific and premium: no hype, no clickbait, no emoji spam.";

std::string joinIds(const std::vector<std::int64_t>& ids) {
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
    return out;
}

}  // namespace

namespace detail {

bool hasId(const std::vector<Line>& lines, std::int64_t id) {
    return std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.id() == id; });
}

std::string wholeSeconds(double seconds) { return std::to_string(static_cast<long long>(std::trunc(seconds))); }

std::string transcriptBlock(const Script& script) {
    std::string block;
    for (const Line& line : script.lines) {
        block += "[" + std::to_string(line.id()) + "] " + text::format("%.1f", line.speech) + "s: " + line.text;
        if (line.reveal) block += " (something appears on screen)";
        block += "\n";
    }
    return block;
}

std::vector<std::string> pickedEmphasis(const std::vector<std::string>& picked,
                                        const std::unordered_set<std::string>& chosenWords) {
    std::vector<std::string> kept;
    for (const auto& word : picked) {
        std::string w = norm(word);
        // This lookup works because spokenNorms puts its words through the same norm; a word the
        // model made up, or one said only in a line left out, is dropped.
        if (chosenWords.count(w) && !stopwords().count(w) && text::graphemeCount(w) >= 3) kept.push_back(w);
    }
    return uniqueWords(kept);
}

std::vector<std::string> pickedHashtags(const std::vector<std::string>& picked,
                                        const std::vector<std::string>& assembled) {
    std::vector<std::string> tags;
    for (const auto& tag : picked) {
        std::string joined;
        // Blanks go first, so a tag of several words is joined into one instead of being split.
        for (char c : tag) {
            if (c != ' ') joined += c;
        }
        if (std::string w = norm(joined); !w.empty()) tags.push_back(w);
    }
    // The assembled tags replace an empty list only; they never top up a short one.
    if (tags.empty()) return assembled;
    tags = uniqueWords(tags);
    if (tags.size() > 5) tags.resize(5);
    return tags;
}

std::unordered_set<std::string> spokenNorms(const TakeMap& take, const std::vector<Line>& lines) {
    std::unordered_set<std::string> words;
    for (const Line& line : lines) {
        for (auto i : line.words) words.insert(norm(take.words[static_cast<std::size_t>(i)].text));
    }
    return words;
}

}  // namespace detail

using detail::hasId;
using detail::pickedEmphasis;
using detail::pickedHashtags;
using detail::spokenNorms;
using detail::transcriptBlock;
using detail::wholeSeconds;

Plan plan(const TakeMap& take, Range target, const std::optional<std::string>& theme, LanguageModel& model) {
    Script script(take, true);
    // This has to come before either route: heuristicPlan dereferences its hook and relies on at
    // least one line.
    if (script.lines.empty()) throw Failure("no usable speech in " + take.source);
    // The budget counts seconds of speech, not reel length: a target of 20 to 30 s gives 17 to
    // 25.5 s.
    const Range budget{target.lower * 0.85, target.upper * 0.85};

    const auto availability = model.availability();
    if (!availability.available) {
        log("on-device language model unavailable (" + availability.reason + "); using the heuristic");
        return heuristicPlan(script, budget);
    }
    if (switches().heuristicDirector) {
        log("on-device language model available; TAVOCUT_DIRECTOR=heuristic");
        return heuristicPlan(script, budget);
    }
    std::optional<Plan> chosen;
    try {
        chosen = modelPlan(script, budget, theme, model);
    } catch (const std::exception& e) {
        log(std::string("model failed (") + e.what() + "); using the heuristic");
    }
    // Empty after an exception as well as after two rejected answers, so both end in the
    // heuristic.
    if (chosen) return *chosen;
    return heuristicPlan(script, budget);
}

std::optional<Plan> modelPlan(const Script& script, Range budget, const std::optional<std::string>& theme,
                              LanguageModel& model) {
    std::vector<std::string> shorts;
    for (const Line& line : script.lines) {
        // The same 3.2 s limit as in heuristicPlan. validate accepts a hook of up to 4.0 s, so a
        // pick from outside this list can still pass.
        if (line.speech <= 3.2) shorts.push_back("[" + std::to_string(line.id()) + "] \"" + line.text + "\"");
    }
    std::string prompt;
    if (theme) prompt += "What the creator wants this video to be: " + *theme + ". Keep the lines that serve it.\n\n";
    prompt += "The take, one sentence per line ([id] seconds: text):\n" + transcriptBlock(script);
    prompt += "\nShort lines that can open the reel: " + text::join(shorts, ", ");
    prompt +=
        "\n\nBuild the reel:\n1. idea: what the video says, in one sentence.\n2. hook: the id of the best opening, "
        "taken from the short lines. It must work on its own and make a scroller stop: a bold or contrarian claim, a "
        "number, a problem.\n3. payoff: the id of the line that lands the idea. It plays on the music drop, about two "
        "thirds of the way in.\n4. body: the ids that follow the hook, mostly in the order they were said, including "
        "the payoff and a line or two after it. Skip weak or repeated lines. Hook and body together: " +
        wholeSeconds(budget.lower) + " to " + wholeSeconds(budget.upper) +
        " seconds.\n5. loopLine: the id of a short line to end on that leads back into the hook, or -1.\n6. "
        "onScreenHook (at most 6 words, may fix the hook's grammar), emphasis, title, caption (first person, under "
        "150 characters, at most one emoji) and hashtags.";

    // One session serves both attempts: the second request holds only the reason for the
    // rejection, not the transcript or the rules, so it makes sense only as a follow-up to the
    // first.
    auto session = model.session(kReelInstructions);
    // The count is only for the log, so a failure to get it leaves "?" and the request goes ahead.
    std::string tokens = "?";
    try {
        tokens = std::to_string(model.tokenCount(std::string(kReelInstructions) + prompt));
    } catch (const std::exception&) {
    }
    log("on-device language model available; prompt " +
        std::to_string(text::graphemeCount(kReelInstructions) + text::graphemeCount(prompt)) + " chars, ~" + tokens +
        " tokens, " + std::to_string(script.lines.size()) + " lines");

    AnswerOptions options;  // greedy, no temperature, no response-token limit
    std::string request = prompt;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const auto started = std::chrono::steady_clock::now();
        // A malformed answer throws out of modelPlan here and gets no second attempt; only an
        // answer that validate rejects does.
        const Pick pick(session->respond(request, Pick::answerSchema(), true, options));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        log(text::format("model answered in %.1f s: idea \"", seconds) + pick.idea + "\"; hook " +
            std::to_string(pick.hook) + ", payoff " + std::to_string(pick.payoff) + ", body " + joinIds(pick.body) +
            ", loop " + std::to_string(pick.loopLine));

        auto result = validate(pick, script, budget);
        if (auto* p = std::get_if<Plan>(&result)) return *p;
        const std::string reason = std::get<Failure>(result).description();
        log("attempt " + std::to_string(attempt) + " rejected: " + reason);
        // The reason is sent to the model word for word, so the Failure texts in validate are
        // prompt text as well as log text.
        request = reason + " Choose again, following the rules.";
    }
    return std::nullopt;
}

std::variant<Plan, Failure> validate(const Pick& pick, const Script& script, Range budget) {
    const auto hook = script.line(pick.hook);
    if (!hook) return Failure("Line " + std::to_string(pick.hook) + " does not exist.");
    if (hook->speech > 4.0) {
        return Failure(text::format("The hook [%lld] is %.1f seconds; it must be under 3 seconds.",
                                    static_cast<long long>(hook->id()), hook->speech));
    }

    std::vector<std::string> notes;
    auto payoff = script.line(pick.payoff);
    // A payoff equal to the hook counts as missing. With a script of one line bestPayoff finds
    // nothing either, the note says [-1], and the pick is rejected further down.
    if (!payoff || payoff->id() == hook->id()) {
        payoff = bestPayoff(script, {hook->id()});
        notes.push_back("payoff replaced by [" + std::to_string(payoff ? payoff->id() : -1) + "]");
    }

    std::optional<Line> loop;
    if (pick.loopLine >= 0) loop = script.line(pick.loopLine);
    // The payoff may still be empty here, hence the test before its id is read. The loop line is
    // settled before the body, which has to leave it out.
    if (loop && (loop->id() == hook->id() || (payoff && loop->id() == payoff->id()) || loop->speech > 3.5)) {
        loop.reset();
        notes.push_back("loop line dropped");
    }

    std::vector<Line> body;
    for (auto id : pick.body) {
        auto line = script.line(id);
        // Unknown ids, the hook, the loop line and repeats are skipped without a note. With hook 3
        // and loop 9, a body of 3, 5, 5, 9, 7 becomes 5, 7, still in the model's order.
        if (!line || line->id() == hook->id() || (loop && line->id() == loop->id()) || hasId(body, line->id())) {
            continue;
        }
        body.push_back(*line);
    }
    if (!payoff) return Failure("The payoff must be a line other than the hook.");
    if (!hasId(body, payoff->id())) {
        // The payoff goes before the first body line that starts later: at 15 s it lands between
        // lines starting at 12 and 20 s. If none starts later, it goes last.
        auto at = std::find_if(body.begin(), body.end(), [&](const Line& l) { return l.start > payoff->start; });
        body.insert(at, *payoff);
    }

    // The core counts towards the speech total but fit never cuts it, nor the payoff in the body.
    // If these alone exceed the budget, the reel stays over it.
    std::vector<Line> core{*hook};
    if (loop) core.push_back(*loop);
    body = fit(std::move(body), core, *payoff, script, budget, notes);

    // Collected after fit, which can both remove and add lines, so that emphasis is checked
    // against the words the reel really keeps.
    std::vector<Line> chosenLines{*hook};
    chosenLines.insert(chosenLines.end(), body.begin(), body.end());
    if (loop) chosenLines.push_back(*loop);
    const auto chosenWords = spokenNorms(script.take, chosenLines);

    if (!notes.empty()) log("repaired: " + text::join(notes, "; "));

    Plan plan = assemble(script, *hook, body, *payoff, loop, "foundation-models");
    // The plan already holds default texts; each is replaced only when something is left of the
    // model's text after cleaning.
    if (auto text = clean(pick.onScreenHook, 6)) plan.onScreenHook = *text;
    if (auto text = clean(pick.title, 6)) plan.title = *text;
    if (auto text = captionText(pick.caption)) plan.caption = *text;

    auto kept = pickedEmphasis(pick.emphasis, chosenWords);
    const std::size_t n = std::min<std::size_t>(kept.size(), 6);
    kept.resize(n);
    kept.insert(kept.end(), plan.emphasis.begin(), plan.emphasis.end());
    kept = uniqueWords(kept);
    // The model's words come first and survive the cut; keywords only fill up to four. Two model
    // words and five different keywords make seven, cut to two of each kind, while five model
    // words stay five with no keyword.
    kept.resize(std::min(kept.size(), std::max<std::size_t>(n, 4)));
    plan.emphasis = kept;

    plan.hashtags = pickedHashtags(pick.hashtags, plan.hashtags);
    plan.model = "foundation-models";
    return plan;
}

Plan heuristicPlan(const Script& script, Range budget) {
    const auto& lines = script.lines;
    const Line* hook = nullptr;
    double best = 0;
    for (const Line& line : lines) {
        if (line.speech > 3.2) continue;
        double s = hookScore(line);
        // Scores can be negative, so the first candidate is taken whatever it scores. A tie keeps
        // the earlier line.
        if (!hook || s > best) {
            hook = &line;
            best = s;
        }
    }
    // When every line is longer than 3.2 s, the shortest one opens the reel, whatever its score.
    if (!hook) {
        for (const Line& line : lines) {
            if (!hook || line.speech < hook->speech) hook = &line;
        }
    }

    // In a script of one line the payoff is the hook itself. The body loop below skips the hook
    // first, so the line isn't placed twice.
    const Line payoff = bestPayoff(script, {hook->id()}).value_or(*hook);

    std::optional<Line> loop;
    double loopBest = 0;
    for (const Line& line : lines) {
        // The loop line must be said after the payoff, last at most 2.5 s and have two content
        // words or more; when no line qualifies, the reel has none.
        if (line.id() == hook->id() || line.id() == payoff.id() || line.start <= payoff.start) continue;
        if (line.speech > 2.5 || contentWords(line).size() <= 1) continue;
        double s = loopScore(line);
        if (!loop || s > loopBest) {
            loop = line;
            loopBest = s;
        }
    }

    std::vector<Line> body;
    for (const Line& line : lines) {
        if (line.id() == hook->id() || (loop && line.id() == loop->id())) continue;
        // Lines with fewer than two content words are left out, except the payoff, which must be
        // in the body for fit to favour its neighbours and for the plan to play it.
        if (contentWords(line).size() > 1 || line.id() == payoff.id()) body.push_back(line);
    }

    std::vector<Line> core{*hook};
    if (loop) core.push_back(*loop);
    std::vector<std::string> notes;
    // The body starts with every eligible line, so fit mostly cuts here: a hook of 2.5 s and a
    // loop line of 1.5 s leave 21.5 s of a 25.5 s budget.
    body = fit(std::move(body), core, payoff, script, budget, notes);

    log("heuristic: hook [" + std::to_string(hook->id()) + "], payoff [" + std::to_string(payoff.id()) + "], loop [" +
        (loop ? std::to_string(loop->id()) : std::string("-")) + "]; " + text::join(notes, "; "));
    return assemble(script, *hook, body, payoff, loop, "heuristic");
}

}  // namespace tavo::Director
