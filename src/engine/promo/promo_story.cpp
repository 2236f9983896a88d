/*
 * Decides the story of a heard take in two steps that must run in order. The first settles the
 * brand before the spelling, because the brand's name joins the words the take is respelled with.
 * The second takes that result and gets a story from a file, the story writer or the rules, then
 * cuts the take to its tight edit and gathers copy and caption. A writer's failure is kept as text
 * and the rules carry on, while an error in reading a file reaches the caller.
 */
#include "engine/promo/promo_story.h"

#include <algorithm>
#include <map>
#include <utility>

#include "engine/brain/brain.h"
#include "engine/corrector/corrector.h"
#include "engine/director/director.h"
#include "engine/model/json.h"
#include "engine/promo/copy/promo_copywriter.h"
#include "engine/solver/solver.h"

namespace tavo::Promo {

namespace {

// The frame rate the tight edit is cut to.
constexpr double kStoryFps = 30;

// Keeps the first of equal entries in its place, so earlier sources win the order. The comparison
// is exact: "Tavo" and "tavo" both stay.
std::vector<std::string> eachOnce(const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const std::string& s : list)
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    return out;
}

// The request's words and the theme's vocabulary.
std::vector<std::string> givenTerms(const StoryRequest& request) {
    std::vector<std::string> terms = request.words;
    if (request.theme)
        for (std::string& term : Corrector::vocabulary(*request.theme)) terms.push_back(std::move(term));
    return terms;
}

std::string joinedWords(const std::vector<std::string>& texts, const std::string& with) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? with : "") + texts[i];
    return out;
}

}  // namespace

std::vector<std::string> listeningTerms(const StoryRequest& request) {
    std::vector<std::string> terms = givenTerms(request);
    for (const auto& [key, brand] : Brand::all()) terms.push_back(brand.name);
    return eachOnce(terms);
}

HeardTake hear(TakeMap take, const StoryRequest& request) {
    // Checked before any brand is read, so a take without phrases reports this even when the brand
    // file is unreadable too.
    if (take.phrases.empty()) throw NoSpeech("no speech in this take");

    HeardTake heard;
    if (request.brand.empty()) {
        std::string transcript;
        for (const Word& w : take.words) transcript += (transcript.empty() ? "" : " ") + w.text;
        // Reads the brands folder itself.
        heard.brand = Brand::detect(request.theme.value_or(""), transcript);
    } else if (const auto brands = Brand::all(); brands.count(request.brand)) {
        heard.brand = brands.at(request.brand);
    } else {
        // Without a brand file the unknown name itself is read as a path, so a request may give a
        // file as its brand.
        heard.brand = json::read<Brand>(request.brandFile.value_or(request.brand));
    }
    if (request.look) heard.brand.look = *request.look;

    // Built only now because it needs the settled brand. Only that brand's name is added, whereas
    // listeningTerms offers them all.
    heard.vocabulary = givenTerms(request);
    heard.vocabulary.push_back(heard.brand.name);
    heard.vocabulary = eachOnce(heard.vocabulary);
    heard.take = Corrector::soundAlikes(take, heard.vocabulary);
    return heard;
}

ChosenStory choose(HeardTake heard, const StoryRequest& request) {
    // Measured before the take is moved out of `heard` further down.
    const Director::Range target = request.seconds.value_or(defaultRange(heard.take));
    const std::optional<std::string>& theme = request.theme;

    ChosenStory chosen;
    if (request.storyFile) {
        chosen.story = json::read<Story>(*request.storyFile);
        chosen.author = ChosenStory::Author::storyFile;
    } else if (request.writer == StoryRequest::Writer::claude ||
               (request.writer == StoryRequest::Writer::claudeWhenInstalled && Brain::isAvailable())) {
        try {
            chosen.story = Brain::story(heard.take, theme, heard.brand, Brain::SecondsRange{target.lower, target.upper},
                                        request.model);
            // Reached only when the writer returned a story; after a Failure the author stays
            // `rules` and `story` stays empty, which sends the code below to the rules.
            chosen.author = ChosenStory::Author::claude;
        } catch (const Brain::Failure& e) {
            chosen.writerFailure = e.what();
        }
    }

    TakeMap take = std::move(heard.take);
    if (chosen.story) {
        // The order matters: the trim works on corrected words, and the edit is cut from the
        // trimmed take that is also handed back.
        take = Corrector::apply(chosen.story->corrections, take);
        take = Corrector::trim(take, *chosen.story);
        chosen.plan = chosen.story->plan();
        chosen.edit = Solver::tighten(take, chosen.plan, kStoryFps);
        chosen.copy = chosen.story->copy();
    } else {
        if (theme) take = Corrector::fix(take, *theme, heard.vocabulary);
        try {
            chosen.plan = Director::story(take, target, theme);
        } catch (const Director::Failure& e) {
            // The director fails a story only for a take without a line it can use.
            throw NoSpeech(e.what());
        }
        chosen.edit = Solver::tighten(take, chosen.plan, kStoryFps);
        chosen.copy = PromoDirector::copy(take, chosen.plan, chosen.edit, heard.brand, theme);
    }
    if (request.headline) chosen.copy.headline = *request.headline;
    chosen.take = std::move(take);
    chosen.caption = captionText(chosen.plan);
    return chosen;
}

// The two ends are 30 % and 42 % of the spoken seconds, held within 16 to 40 and 26 to 55. For 60
// s of speech they are 18 and 25.2, the latter raised to 26. A take with little speech still gets
// 16 to 26, which may be more than it holds.
Director::Range defaultRange(const TakeMap& take) {
    double speech = 0;
    for (const Phrase& p : take.phrases) speech += p.end - p.start;
    return {std::min(std::max(0.3 * speech, 16.0), 40.0), std::min(std::max(0.42 * speech, 26.0), 55.0)};
}

std::string captionText(const Plan& plan) {
    std::vector<std::string> tags;
    for (const std::string& tag : plan.hashtags) {
        const std::size_t bare = tag.find_first_not_of('#');
        if (bare != std::string::npos) tags.push_back("#" + tag.substr(bare));
    }
    // Only parts with content are gathered, so a missing caption or missing tags leave no stray
    // empty line.
    std::vector<std::string> parts;
    if (!plan.caption.empty()) parts.push_back(plan.caption);
    if (!tags.empty()) parts.push_back(joinedWords(tags, " "));
    return joinedWords(parts, "\n\n");
}

}  // namespace tavo::Promo
