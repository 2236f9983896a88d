/*
 * Checks that parse holds its nesting and memory limits to the exact level and byte, tells
 * failures apart by kind and message, and reads past members that a filter rejects. Small builders
 * make texts of a chosen size, and the table pairs them with limits that either just fit or fall
 * just short. The filter test then uses limits far too tight for the whole text, so it passes only
 * if skipped values cost nothing.
 */
#include "platform/bounded_json/bounded_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tavo::bounded_json {
namespace {

using ::testing::HasSubstr;
using Kind = JsonError::Kind;

std::string repeated(const std::string& piece, std::size_t times, const std::string& separator = ",") {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += (i ? separator : "") + piece;
    return out;
}

// nested(4) gives [[[[1]]]]; the number inside adds no level, as the case at the depth limit
// shows.
std::string nested(std::size_t levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

struct Case {
    const char* name;
    std::string text;
    Limits limits;
    std::optional<Kind> refused;  // nothing: read
};

TEST(BoundedJson, DepthAndMemoryLimitsAreExactAndSyntaxErrorsKeepTheirPlace) {
    // 100 empty objects in an array: the array (32) and per entry its slot (32) and object (64).
    const std::size_t hundredObjects = 32 + 100 * (32 + 64);
    // Limits are the depth, then the bytes. A hundred empty objects cost 32 + 100 * 96 = 9632 and
    // fit exactly; one more makes 9728. The long strings cost 32 + 10 * 197 = 2002 against a limit
    // of 2001, and the long key 202 against 201.
    const Case cases[] = {
        {"at the depth limit", nested(4), {4, 1 << 20}, std::nullopt},
        {"one level deeper", nested(5), {4, 1 << 20}, Kind::tooDeep},
        {"deep objects", std::string(R"({"a":)") + R"({"a":)" + R"({"a":1}}})", {2, 1 << 20}, Kind::tooDeep},
        {"a hundred thousand levels", nested(100000), {}, Kind::tooDeep},
        {"at the memory limit", "[" + repeated("{}", 100) + "]", {4, hundredObjects}, std::nullopt},
        {"one object more", "[" + repeated("{}", 101) + "]", {4, hundredObjects}, Kind::tooLarge},
        // A long text costs its own length besides; a short one fits the string itself.
        {"long strings",
         "[" + repeated("\"" + std::string(100, 'x') + "\"", 10) + "]",
         {4, 32 + 10 * (32 + 48 + 117) - 1},
         Kind::tooLarge},
        {"members with long keys",
         "{" + repeated(R"("a key longer than fifteen":1)", 1) + "}",
         {4, 64 + 96 + 42 - 1},
         Kind::tooLarge},
        {"not JSON", "{\"a\": tru}", {}, Kind::syntax},
        {"trailing text", "{} {}", {}, Kind::syntax},
        {"comments", "{} // note", {}, Kind::syntax},
    };
    for (const auto& c : cases) {
        try {
            parse(c.text, c.limits);
            EXPECT_FALSE(c.refused) << c.name << ": read";
        } catch (const JsonError& e) {
            // Fatal, since the next line dereferences `refused`, which holds nothing for texts
            // that should be read.
            ASSERT_TRUE(c.refused) << c.name << ": " << e.what();
            EXPECT_EQ(e.kind(), *c.refused) << c.name << ": " << e.what();
            EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("[json.exception"))) << c.name;
        }
    }
    try {
        parse(nested(40));
        FAIL();
    } catch (const JsonError& e) {
        EXPECT_STREQ(e.what(), "nested deeper than 32 levels");
    }
    try {
        // The limit here is 9632 bytes, and the message still words it as 1 MiB.
        parse("[" + repeated("{}", 101) + "]", {4, hundredObjects});
        FAIL();
    } catch (const JsonError& e) {
        EXPECT_STREQ(e.what(), "its values would take more than 1 MiB of memory");
    }
    try {
        // Columns count from 1: the first comma on the second line is at 9, and the stray one
        // after it at 10.
        parse("{\n  \"a\": 1,,\n}");
        FAIL();
    } catch (const JsonError& e) {
        EXPECT_THAT(e.what(), HasSubstr("at line 2, column 10"));
    }
}

TEST(BoundedJson, UnwantedMembersAreReadPastWithoutCountingTowardsTheLimits) {
    // Only the outermost object's "keep" and whatever lies under it are wanted.
    const KeyFilter wanted = [](std::size_t depth, std::string_view key) { return depth > 1 || key == "keep"; };
    // The kept part is three levels deep (the outer object, "keep" and "inner"), which just meets
    // the depth limit. The objects in "pad" would cost 960000 bytes against the 1000 allowed.
    const Limits tight{3, 1000};
    const std::string text = R"({"skip": )" + nested(100000) + R"(, "keep": {"inner": [1, "two", null]},)" +
                             R"( "pad": [)" + repeated("{}", 10000) + R"(], "s": "x", "n": 1})";
    EXPECT_EQ(parse(text, tight, wanted), nlohmann::json::parse(R"({"keep": {"inner": [1, "two", null]}})"));
    // Deeper members are not filtered: the limits hold for what is kept.
    EXPECT_THROW(parse(R"({"keep": )" + nested(3) + "}", tight, wanted), JsonError);
    // A skipped value must still be JSON.
    EXPECT_THROW(parse(R"({"skip": [1, }, "keep": 1})", tight, wanted), JsonError);
    // An array at the top has no keys to put to the filter, so it is kept.
    EXPECT_EQ(parse("[]", tight, wanted), nlohmann::json::array());
}

}  // namespace
}  // namespace tavo::bounded_json
