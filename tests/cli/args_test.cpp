#include "cli/args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace tavo {
namespace {

struct ParseCase {
    std::vector<std::string> argv;
    std::vector<std::string> positional;
    std::map<std::string, std::string> flags;
};

class ArgsParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ArgsParse, SplitsPositionalsAndOptions) {
    Args a(GetParam().argv);
    EXPECT_EQ(a.positional, GetParam().positional);
    EXPECT_EQ(a.flags, GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgsParse,
    ::testing::Values(ParseCase{{}, {}, {}},
                      // Everything after the first "=" belongs to the value.
                      ParseCase{{"--style=a=b=c"}, {}, {{"style", "a=b=c"}}},
                      // An option takes the next argument as its value, even a file meant as positional.
                      ParseCase{{"--out", "plan.json", "take.mov"}, {"take.mov"}, {{"out", "plan.json"}}},
                      ParseCase{{"--jsonl", "take.mov"}, {}, {{"jsonl", "take.mov"}}},
                      // An option directly followed by another option has the empty value.
                      ParseCase{{"--jsonl", "--out", "x"}, {}, {{"jsonl", ""}, {"out", "x"}}},
                      ParseCase{{"--seconds="}, {}, {{"seconds", ""}}},
                      // The last of a repeated option wins.
                      ParseCase{{"--fps", "30", "--fps=24"}, {}, {{"fps", "24"}}},
                      // Single dashes are positionals; a negative number after an option is its value.
                      ParseCase{{"-", "-x", "--at", "-3.5"}, {"-", "-x"}, {{"at", "-3.5"}}},
                      ParseCase{{"--"}, {}, {{"", ""}}}, ParseCase{{"a", "--flag"}, {"a"}, {{"flag", ""}}}));

TEST(ArgsNumber, ParsesOnlyWholeNumbers) {
    struct Case {
        std::string value;
        std::optional<double> expected;
    };
    const std::vector<Case> cases{
        {"30", 30.0},         {"-2.5", -2.5},       {"1e3", 1000.0},      {"0x10", 16.0},        {"", std::nullopt},
        {" 3", std::nullopt}, {"3 ", std::nullopt}, {"3s", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto& c : cases) {
        Args a({"--v=" + c.value});
        EXPECT_EQ(a.number("v"), c.expected) << "value '" << c.value << "'";
    }
    EXPECT_FALSE(Args(std::vector<std::string>{}).number("v").has_value());
    EXPECT_TRUE(std::isinf(*Args({"--v=inf"}).number("v")));
    EXPECT_TRUE(std::isnan(*Args({"--v=nan"}).number("v")));
}

TEST(ArgsURL, MissingPositionalNamesItsOneBasedNumber) {
    Args a({"--jsonl", "take.mov"});
    try {
        a.url(0);
        FAIL() << "expected CLIError";
    } catch (const CLIError& e) {
        EXPECT_STREQ(e.what(), "missing argument 1");
    }
    EXPECT_THROW(Args({"a", "b"}).url(2), CLIError);
}

TEST(ArgsURL, ExpandsTildeAndMakesRelativePathsAbsolute) {
    setenv("HOME", "/home/tester", 1);
    Args a({"~/takes/t.mov", "rel/x.json", "--out", "~", "--cache", ""});
    EXPECT_EQ(a.url(0), std::filesystem::path("/home/tester/takes/t.mov"));
    EXPECT_EQ(a.url(1), std::filesystem::current_path() / "rel/x.json");
    EXPECT_EQ(*a.flagURL("out"), std::filesystem::path("/home/tester"));
    // An option given without a value is present, not absent.
    EXPECT_TRUE(a.flagURL("cache").has_value());
    EXPECT_FALSE(a.flagURL("png").has_value());
    // "~root" is root's home folder from the password database.
    EXPECT_EQ(Args({"~root/x"}).url(0), std::filesystem::path("/root/x"));
}

}  // namespace
}  // namespace tavo
