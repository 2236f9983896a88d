/*
 * Checks that the system model on Linux reports itself unavailable and throws when used, that the
 * typed answer readers reject missing, null or wrongly typed values, and that a schema turns into
 * JSON Schema.
 */
#include <gtest/gtest.h>

#include "platform/language_model/language_model.h"

namespace tavo {
namespace {

TEST(LanguageModel, TheSystemModelIsUnavailableOnLinux) {
    auto& model = systemLanguageModel();
    auto a = model.availability();
    EXPECT_FALSE(a.available);
    EXPECT_EQ(a.reason, "none on Linux");
    EXPECT_THROW(model.session("x"), LanguageModelError);
    EXPECT_THROW(model.tokenCount("x"), LanguageModelError);
}

TEST(LanguageModel, ContentReadersCheckPresenceAndType) {
    // "gone" is present but null, which the readers must refuse just like a key that is absent.
    Answer c = {{"n", 3}, {"s", "text"}, {"ids", {1, 2}}, {"words", {"a"}}, {"gone", nullptr}};
    EXPECT_EQ(answerInteger(c, "n"), 3);
    EXPECT_EQ(answerString(c, "s"), "text");
    EXPECT_EQ(answerIntegers(c, "ids"), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(answerStrings(c, "words"), (std::vector<std::string>{"a"}));
    EXPECT_THROW(answerInteger(c, "missing"), LanguageModelError);
    EXPECT_THROW(answerInteger(c, "gone"), LanguageModelError);
    EXPECT_THROW(answerInteger(c, "s"), LanguageModelError);
    EXPECT_THROW(answerIntegers(c, "words"), LanguageModelError);
    // An array has no keys to look up, so this too must end in the module's own error.
    EXPECT_THROW(answerString(Answer::array(), "s"), LanguageModelError);
}

TEST(LanguageModel, SchemaAsJsonSchema) {
    AnswerSchema schema{"Answer",
                        {{"idea", "One sentence.", AnswerSchema::Type::string, std::nullopt},
                         {"ids", "Ids.", AnswerSchema::Type::integerList, 3}}};
    auto j = schema.json();
    // Two plain strings in braces make a JSON array, so this compares the order of the names too.
    EXPECT_EQ(j["required"], (nlohmann::ordered_json{"idea", "ids"}));
    EXPECT_EQ(j["properties"]["ids"]["maxItems"], 3);
    EXPECT_EQ(j["properties"]["ids"]["items"]["type"], "integer");
    EXPECT_EQ(j["properties"].begin().key(), "idea");
}

}  // namespace
}  // namespace tavo
