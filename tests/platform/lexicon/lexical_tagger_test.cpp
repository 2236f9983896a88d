#include <gtest/gtest.h>

#include <map>

#include "platform/lexicon/lexical_tagger.h"

namespace tavo::Lexicon {
namespace {

std::map<std::string, std::optional<LexicalClass>> tags(const std::string& text) {
    std::map<std::string, std::optional<LexicalClass>> out;
    for (const auto& t : tag(text)) out[text.substr(t.offset, t.length)] = t.tag;
    return out;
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
    EXPECT_EQ(t.count(","), 0u);  // punctuation is left out
}

TEST(LexicalTagger, PluralsNamesAndNumbers) {
    auto t = tags("My videos on GitHub got 300 views in two days");
    EXPECT_EQ(t["videos"], LexicalClass::noun);
    EXPECT_EQ(t["days"], LexicalClass::noun);
    EXPECT_EQ(t["GitHub"], LexicalClass::noun);  // unknown words are taken as names
    EXPECT_EQ(t["300"], LexicalClass::number);
    EXPECT_EQ(t["two"], LexicalClass::number);
    EXPECT_TRUE(tag("").empty());
}

}  // namespace
}  // namespace tavo::Lexicon
