/*
 * Checks the word classes the tagger gives to short English texts, and that tagging gives back the
 * memory it took. Most checks go through a helper that turns the tagger's offsets into a map from
 * word to class; the batch call is compared with that map.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lexicon/lexical_tagger.h"
#include "platform/memory/heap.h"

namespace tavo::Lexicon {
namespace {

std::map<std::string, std::optional<LexicalClass>> tags(const std::string& text) {
    std::map<std::string, std::optional<LexicalClass>> out;
    // Offsets count from the start of this text. A word that occurs twice keeps the class of its
    // last occurrence.
    for (const auto& t : tag(text)) out[text.substr(t.offset, t.length)] = t.tag;
    return out;
}

// First in the file: the first test to tag sees whether the index stays behind after a call.
TEST(LexicalTagger, TheIndexIsLetGoAfterTaggingAndTagsTheSameWhenReadAgain) {
    const std::string talk = "Now I just press record and talk to the camera, every single week.";
    const std::size_t before = memory::heapInUse();
    const auto first = tags(talk);
    const std::size_t after = memory::heapInUse();
    // A reading of zero skips the check. The 2 MiB of slack allows for small leftovers yet is far
    // below the index's size.
    if (before > 0) {
        EXPECT_LT(after, before + (2u << 20)) << "the index (some 12 MB) stays after tagging";
    }
    EXPECT_EQ(tags(talk), first);

    // Many texts at once, the index read once: each tagged as alone.
    const std::string plural = "My videos on GitHub got 300 views";
    const auto all = tag(std::vector<std::string_view>{talk, "", plural});
    ASSERT_EQ(all.size(), 3u);
    std::map<std::string, std::optional<LexicalClass>> batched;
    // Each result's offsets belong to its own text, not to the batch as a whole.
    for (const auto& t : all[0]) batched[talk.substr(t.offset, t.length)] = t.tag;
    EXPECT_EQ(batched, first);
    // The empty text keeps its place in the results, so the third result still belongs to the
    // third text.
    EXPECT_TRUE(all[1].empty());
    ASSERT_EQ(all[2].size(), 7u);
    EXPECT_EQ(all[2][1].tag, LexicalClass::noun);    // videos
    EXPECT_EQ(all[2][3].tag, LexicalClass::noun);    // GitHub
    EXPECT_EQ(all[2][5].tag, LexicalClass::number);  // 300
    EXPECT_EQ(plural.substr(all[2][3].offset, all[2][3].length), "GitHub");
}

TEST(LexicalTagger, NounsOfATalk) {
    auto t = tags("Now I just press record and talk to the camera, every single week. That's the whole trick!");
    EXPECT_EQ(t["camera"], LexicalClass::noun);
    EXPECT_EQ(t["week"], LexicalClass::noun);
    EXPECT_EQ(t["trick"], LexicalClass::noun);
    EXPECT_EQ(t["press"], LexicalClass::verb);  // after a subject
    EXPECT_EQ(t["talk"], LexicalClass::verb);
    EXPECT_EQ(t["single"], LexicalClass::adjective);
    EXPECT_EQ(t["whole"], LexicalClass::adjective);
    EXPECT_EQ(t["I"], LexicalClass::pronoun);  // not iodine
    EXPECT_EQ(t["the"], LexicalClass::determiner);
    // Looked up with count, because [] would insert the missing key.
    EXPECT_EQ(t.count(","), 0u);  // punctuation is left out
}

TEST(LexicalTagger, PluralsNamesAndNumbers) {
    auto t = tags("My videos on GitHub got 300 views in two days");
    EXPECT_EQ(t["videos"], LexicalClass::noun);
    EXPECT_EQ(t["days"], LexicalClass::noun);
    EXPECT_EQ(t["GitHub"], LexicalClass::noun);  // unknown words are taken as names
    EXPECT_EQ(t["300"], LexicalClass::number);
    EXPECT_EQ(t["two"], LexicalClass::number);
    // Empty text gives an empty list, not an error.
    EXPECT_TRUE(tag("").empty());
}

}  // namespace
}  // namespace tavo::Lexicon
