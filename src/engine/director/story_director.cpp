/*
 * Plans a short film from a take, through the language model when it can be used and through fixed
 * rules otherwise. story builds a script in which each kept phrase is its own line, so the ids the
 * model returns pick single fragments. Both routes settle a hook and a payoff, have fit adjust the
 * rest to the speech budget, and pass the result to assemble. The hook stays out of the body and
 * goes to fit as a core line, so its speech is counted once.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "engine/director/director.h"
#include "engine/director/model_answers_detail.h"
#include "engine/model/switches.h"
#include "platform/text/format.h"
#include "platform/text/unicode_text.h"

namespace tavo::Director {

namespace {

const char* kStoryInstructions =
    "You edit a creator's raw talking-to-camera take into a short, polished film that tells their story. You never "
    "write new lines: you pick fragments of the transcript by id and keep them in the order they were said. "
    "Fragments are pieces of sentences, so pick runs that read as whole thoughts when joined. A good story has the "
    "problem or motivation, what they did, the result, the proof (numbers, reactions), and a closing thought. Always "
    "keep the opening motivation. Leave out false starts, filler, repeats, tangents and fragments that trail off.";

// Stable, so lines with equal starts keep the order they had.
void sortByStart(std::vector<Line>& lines) {
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.start < b.start; });
}

double speechOf(const Line& hook, const std::vector<Line>& body) {
    double total = hook.speech;
    for (const Line& l : body) total += l.speech;
    return total;
}

}  // namespace

Plan story(const TakeMap& take, Range target, const std::optional<std::string>& theme, LanguageModel& model) {
    Script script(take, false);
    if (script.lines.empty()) throw Failure("no usable speech in " + take.source);
    // Speech gets 90 % of the target length: a target of 60 to 90 s gives a budget of 54 to 81 s.
    const Range budget{target.lower * 0.9, target.upper * 0.9};

    if (!model.availability().available || switches().heuristicDirector) {
        return ruleStory(script, budget);
    }
    std::optional<Plan> chosen;
    try {
        // A standard exception from the model route is logged and an empty result passes silently;
        // both end in ruleStory, so a failed answer still yields a plan.
        chosen = modelStory(script, budget, theme, model);
    } catch (const std::exception& e) {
        log(std::string("story: model failed (") + e.what() + "); using the heuristic");
    }
    if (chosen) return *chosen;
    return ruleStory(script, budget);
}

// Returns nothing when the answer names fewer than two usable lines; errors from the session or
// from reading the answer go up to story.
std::optional<Plan> modelStory(const Script& script, Range budget, const std::optional<std::string>& theme,
                               LanguageModel& model) {
    std::string prompt;
    if (theme) prompt += "What the creator wants this video to be: " + *theme + "\n\n";
    prompt += "The take, fragment by fragment ([id] seconds: text):\n" + detail::transcriptBlock(script);
    prompt += "\nPick the fragments that tell the story in " + detail::wholeSeconds(budget.lower) + " to " +
              detail::wholeSeconds(budget.upper) +
              " seconds in total, in the order they were said. Then name the payoff: the line with the result or the "
              "proof, which lands about two thirds of the way in. Add emphasis words, a plain title, an Instagram "
              "caption (first person, under 150 characters, at most one emoji) and hashtags.";

    auto session = model.session(kStoryInstructions);
    const auto started = std::chrono::steady_clock::now();
    const StoryPick pick(session->respond(prompt, StoryPick::answerSchema(), true, AnswerOptions{}));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string keepIds;
    for (std::size_t i = 0; i < pick.keep.size(); ++i) keepIds += (i ? "," : "") + std::to_string(pick.keep[i]);
    log(text::format("story in %.1f s: \"", seconds) + pick.idea + "\"; keep " + keepIds + "; payoff " +
        std::to_string(pick.payoff));

    std::vector<Line> kept;
    // Ids that match no kept phrase are skipped and repeats are taken once, so the answer's ids
    // need not be valid or distinct.
    for (auto id : pick.keep) {
        auto line = script.line(id);
        if (line && !detail::hasId(kept, line->id())) kept.push_back(*line);
    }
    sortByStart(kept);
    // One line has to open the film and at least one more has to follow it.
    if (kept.size() < 2) return std::nullopt;

    std::optional<Line> payoff;
    for (const Line& line : kept) {
        // The model's payoff counts only if it is among the kept lines; otherwise the scoring
        // picks one, leaving out the opening line.
        if (std::find(line.phrases.begin(), line.phrases.end(), pick.payoff) != line.phrases.end()) {
            payoff = line;
            break;
        }
    }
    if (!payoff) payoff = bestPayoff(script, {kept.front().id()});
    // With at least two lines the middle index is 1 or more, so this never picks the opening line.
    if (!payoff) payoff = kept[kept.size() / 2];
    // bestPayoff searches the whole script, so its line may still have to be added and sorted in.
    if (!detail::hasId(kept, payoff->id())) {
        kept.push_back(*payoff);
        sortByStart(kept);
    }

    // Read only now, because an added payoff may have sorted to the front.
    const Line hook = kept.front();
    std::vector<std::string> notes;
    std::vector<Line> body =
        fit(std::vector<Line>(kept.begin() + 1, kept.end()), {hook}, *payoff, script, budget, notes);

    // fit can stop short of the lower bound, so this tops up with the unused line that has the
    // most content words, at least three, the earliest among equals. Each turn adds a new line or
    // stops, so the loop ends. The upper bound is not tested here.
    while (speechOf(hook, body) < budget.lower) {
        const Line* richest = nullptr;
        std::size_t most = 0;
        for (const Line& line : script.lines) {
            if (line.id() == hook.id() || detail::hasId(body, line.id())) continue;
            std::size_t n = contentWords(line).size();
            if (n > 2 && (!richest || n > most)) {
                richest = &line;
                most = n;
            }
        }
        if (!richest) break;
        // richest points into script.lines, not into body, so it stays valid through the push and
        // the sort and can be used for the note.
        body.push_back(*richest);
        sortByStart(body);
        notes.push_back("added [" + std::to_string(richest->id()) + "]");
    }
    if (!notes.empty()) log("story: " + text::join(notes, "; "));

    Plan plan = assemble(script, hook, body, *payoff, std::nullopt, "foundation-models");
    std::vector<Line> chosen{hook};
    chosen.insert(chosen.end(), body.begin(), body.end());
    auto emphasis = detail::pickedEmphasis(pick.emphasis, detail::spokenNorms(script.take, chosen));
    // The model's words come first and so win the six places: four of its own leave room for two
    // from the plan.
    emphasis.insert(emphasis.end(), plan.emphasis.begin(), plan.emphasis.end());
    emphasis = uniqueWords(emphasis);
    if (emphasis.size() > 6) emphasis.resize(6);
    plan.emphasis = emphasis;
    // The title and caption that assemble wrote stay in place when the model's do not survive
    // cleaning.
    if (auto title = clean(pick.title, 6)) plan.title = *title;
    if (auto caption = captionText(pick.caption)) plan.caption = *caption;
    plan.hashtags = detail::pickedHashtags(pick.hashtags, plan.hashtags);
    return plan;
}

// Needs at least one line in the script, which story checks before calling.
Plan ruleStory(const Script& script, Range budget) {
    std::vector<Line> content;
    for (const Line& line : script.lines) {
        // A line needs two content words to count, repeats included.
        if (contentWords(line).size() > 1) content.push_back(line);
    }
    // A take of one-word fragments has no content line; its first line still opens the film.
    const Line hook = content.empty() ? script.lines.front() : content.front();
    std::optional<Line> payoff = bestPayoff(script, {});
    if (!payoff) payoff = content.empty() ? hook : content[content.size() / 2];
    // Starts from all content lines after the hook and leaves the choice to fit.
    std::vector<Line> body;
    // The guard matters: begin() + 1 is not valid on an empty vector.
    if (!content.empty()) body.assign(content.begin() + 1, content.end());
    std::vector<std::string> notes;
    body = fit(std::move(body), {hook}, *payoff, script, budget, notes);
    return assemble(script, hook, body, *payoff, std::nullopt, "heuristic");
}

}  // namespace tavo::Director
