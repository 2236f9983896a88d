// The promo film's story, decided from a heard take: the brand it is dressed in, the take's
// spelling set to the brand's and the theme's words, then the kept lines, their tight edit and the
// film's copy, written by the story writer when asked (the rules take over when it cannot), read
// from a written story, or chosen by the rules.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/director/script.h"
#include "engine/model/brand.h"
#include "engine/model/edit.h"
#include "engine/model/plan.h"
#include "engine/model/promo_copy.h"
#include "engine/model/story.h"
#include "engine/model/take_map.h"
#include "engine/promo/promo_failure.h"

namespace tavo::Promo {

// The take has nothing to tell: no phrase at all ("no speech in this take"), or no line the
// director can use ("no usable speech in SOURCE").
class NoSpeech : public Failure {
public:
    using Failure::Failure;
};

// What the story is asked to be; every member may be left as it is.
struct StoryRequest {
    // Who writes the story when no written one is given: the rules (with the on-device model
    // when there is one), the `claude` program, or that program when it is installed.
    enum class Writer { rules, claude, claudeWhenInstalled };

    std::optional<std::string> theme;                // what the film is about; never blank
    std::vector<std::string> words;                  // terms to listen for and spell as given
    std::string brand;                               // a brand's name; empty: found in the theme and the words
    std::optional<std::filesystem::path> brandFile;  // read when no brand is named `brand`
    std::optional<std::string> look;                 // in place of the brand's look
    std::optional<Director::Range> seconds;          // the kept talk's length; else defaultRange
    std::optional<std::filesystem::path> storyFile;  // a written story, in place of any writer
    Writer writer = Writer::rules;
    std::string model = "sonnet";                      // the story writer's model
    std::optional<std::vector<std::string>> headline;  // in place of the copy's headline
};

// The terms a take is listened for: the request's words, the theme's vocabulary and every
// brand's name, each once, in that order.
std::vector<std::string> listeningTerms(const StoryRequest& request);

// A heard take made ready for its story.
struct HeardTake {
    TakeMap take;                         // words that sound like the vocabulary spelled as it
    Brand brand;                          // with the look asked for
    std::vector<std::string> vocabulary;  // the request's words, the theme's and the brand's name
};

// Throws NoSpeech when the take has no phrase, and what reading the brand file throws.
HeardTake hear(TakeMap take, const StoryRequest& request);

// The story decided.
struct ChosenStory {
    // Who wrote it.
    enum class Author { rules, claude, storyFile };

    TakeMap take;  // corrected (and trimmed, for a written story)
    Plan plan;
    Edit edit;  // the tight edit of the plan
    PromoCopy copy;
    std::string caption;         // captionText(plan)
    std::optional<Story> story;  // the written story, when there is one
    Author author = Author::rules;
    // Why the story writer asked for wrote nothing, when it did not; the rules wrote it instead.
    std::optional<std::string> writerFailure;
};

// Throws NoSpeech when no line of the take can be used, and what reading the story file throws.
ChosenStory choose(HeardTake heard, const StoryRequest& request);

// The kept talk's length when the request names none, from the take's spoken seconds.
Director::Range defaultRange(const TakeMap& take);
// The post's caption: the plan's caption, an empty line, then the hashtags each with one "#" (a
// tag given as "#tag" or "##tag" is not doubled; tags that are only "#" are left out).
std::string captionText(const Plan& plan);

}  // namespace tavo::Promo
