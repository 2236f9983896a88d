// The promo film's story from a heard take: a take without speech fails as such at either step,
// the story writer that cannot run leaves the story to the rules and says why, a written story
// is followed with the request's headline over its own, and the length and caption rules.
#include "engine/promo/promo_story.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "engine/brain/brain.h"
#include "engine/model/json.h"
#include "support/spoken_take.h"

namespace tavo::Promo {
namespace {

namespace fs = std::filesystem;

TEST(PromoStory, ATakeWithoutSpeechFailsAsSuch) {
    TakeMap silent;
    silent.source = "/takes/silent.mp4";
    try {
        hear(silent, {});
        FAIL() << "a take without a phrase was heard";
    } catch (const NoSpeech& e) {
        EXPECT_STREQ(e.what(), "no speech in this take");
    }
    // A phrase without words is no line the director can use.
    TakeMap wordless;
    wordless.source = "/takes/wordless.mp4";
    wordless.phrases.push_back(Phrase{0, "", 0.5, 2.5, {0, 0}});
    const HeardTake heard = hear(wordless, {});
    try {
        choose(heard, {});
        FAIL() << "a story was chosen without a usable line";
    } catch (const NoSpeech& e) {
        EXPECT_STREQ(e.what(), "no usable speech in /takes/wordless.mp4");
    }
}

TEST(PromoStory, AWriterThatCannotRunLeavesTheStoryToTheRules) {
    if (Brain::executable()) GTEST_SKIP() << "the story writer is installed here";
    StoryRequest request;
    request.writer = StoryRequest::Writer::claude;
    const ChosenStory chosen = choose(hear(test::spokenTake(), request), request);
    EXPECT_EQ(chosen.author, ChosenStory::Author::rules);
    EXPECT_EQ(chosen.writerFailure, "the claude command isn't installed");
    EXPECT_FALSE(chosen.story);
    EXPECT_EQ(chosen.plan.hook, 0);
    EXPECT_EQ(chosen.caption, captionText(chosen.plan));
    // Not asked for, the writer is not tried.
    const ChosenStory rules = choose(hear(test::spokenTake(), {}), {});
    EXPECT_EQ(rules.author, ChosenStory::Author::rules);
    EXPECT_FALSE(rules.writerFailure);
}

TEST(PromoStory, AWrittenStoryIsFollowed) {
    char name[] = "/tmp/tavo-promo-story-XXXXXX";
    const fs::path folder = ::mkdtemp(name);
    Story story;
    story.corrections = {Correction{"editor", "Editor", 0}};
    story.keep = {0};
    story.headline = {"Its own", "headline"};
    story.title = "Shipped";
    story.caption = "Out now.";
    story.hashtags = {"launch"};
    story.flags = std::vector<std::string>{"today?"};
    json::write(story, folder / "story.json");

    StoryRequest request;
    request.storyFile = folder / "story.json";
    request.writer = StoryRequest::Writer::claude;  // a written story needs no writer
    request.headline = std::vector<std::string>{"Given", "lines"};
    const ChosenStory chosen = choose(hear(test::spokenTake(), request), request);
    fs::remove_all(folder);

    EXPECT_EQ(chosen.author, ChosenStory::Author::storyFile);
    EXPECT_FALSE(chosen.writerFailure);
    ASSERT_TRUE(chosen.story);
    EXPECT_EQ(*chosen.story, story);
    EXPECT_EQ(chosen.plan.title, "Shipped");
    EXPECT_EQ(chosen.copy.headline, (std::vector<std::string>{"Given", "lines"}));
    EXPECT_EQ(chosen.take.words[4].text, "Editor");
    EXPECT_EQ(chosen.caption, "Out now.\n\n#launch");
    EXPECT_FALSE(chosen.edit.picture.empty());
}

TEST(PromoStory, LengthFollowsTheSpeech) {
    for (const auto& [speech, lower, upper] :
         {std::tuple{30.0, 16.0, 26.0}, {100.0, 30.0, 42.0}, {200.0, 40.0, 55.0}}) {
        TakeMap take;
        take.phrases = {Phrase{1, "a", 0, speech / 2, {0, 1}}, Phrase{2, "b", 100, 100 + speech / 2, {1, 2}}};
        const auto r = defaultRange(take);
        EXPECT_DOUBLE_EQ(r.lower, lower) << speech;
        EXPECT_DOUBLE_EQ(r.upper, upper) << speech;
    }
}

TEST(PromoStory, CaptionText) {
    struct Case {
        std::string caption;
        std::vector<std::string> tags;
        std::string text;
    };
    const Case cases[] = {
        {"Made it.", {"a", "b"}, "Made it.\n\n#a #b"},
        {"", {"a", "b"}, "#a #b"},
        {"Made it.", {}, "Made it."},
        {"", {}, ""},
        // A tag given with its "#" (once or twice) is written with one; a bare "#" is no tag.
        {"x", {"#a", "##b", "#", "c"}, "x\n\n#a #b #c"},
    };
    for (const Case& c : cases) {
        Plan plan;
        plan.caption = c.caption;
        plan.hashtags = c.tags;
        EXPECT_EQ(captionText(plan), c.text);
    }
}

}  // namespace
}  // namespace tavo::Promo
