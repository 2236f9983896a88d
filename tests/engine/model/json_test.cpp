/*
 * Checks how documents become JSON text and come back, both in memory through toText and fromText
 * and on disk through write and read. The writer tests pin layout, escapes and number formatting;
 * the file tests look at what a write leaves behind at its path; the reader tests compare error
 * messages, so the wording of a refusal and the key path in it are held as well. Small builders
 * supply a filled plan and the text of a minimal plan or take, which a test then changes in one
 * place.
 */
#include "engine/model/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "engine/model/edit.h"
#include "engine/model/plan.h"
#include "engine/model/promo_copy.h"
#include "engine/model/take_map.h"
#include "support/files.h"

namespace tavo {
namespace {

using test::TempFolder;
using ::testing::HasSubstr;

// Puts raw bytes in a file without going through json::write, so a test can start from content the
// writer would not produce. The stream is a temporary that closes at the end of the statement, so
// the bytes are in the file when this returns.
void spit(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The layout test spells out this plan's whole text, so a change here has to be carried over
// there. The slash in the caption is what shows the escape, and optionals left unset here, such as
// loopLine, do not appear in that text.
Plan samplePlan() {
    Plan p;
    p.hook = 4;
    p.body = {7, 9};
    p.payoff = 9;
    p.emphasis = {"faster"};
    p.title = "Ship it";
    p.caption = "I cut my build time in half/today";
    p.hashtags = {"dev"};
    p.model = "heuristic";
    return p;
}

// The extra text goes in just before the closing brace, so it must bring its own leading comma, as
// in `, "payoff": 3`.
std::string minimalPlanText(const std::string& extra = "") {
    return R"({"hook": 1, "body": [], "emphasis": [], "title": "t", "caption": "c",)"
           R"( "hashtags": [], "model": "heuristic")" +
           extra + "}";
}

// ---------------------------------------------------------------------------------------------
// Writer layout

TEST(JsonWriter, PlanIsPrettyPrintedWithSortedKeysAndEscapedSlashes) {
    const std::string text = json::toText(samplePlan(), "plan.json");
    // Comparing the whole text also holds the two-space indent, one list element per line and the
    // newline after the last brace.
    EXPECT_EQ(text,
              "{\n"
              "  \"body\": [\n"
              "    7,\n"
              "    9\n"
              "  ],\n"
              "  \"caption\": \"I cut my build time in half\\/today\",\n"
              "  \"emphasis\": [\n"
              "    \"faster\"\n"
              "  ],\n"
              "  \"hashtags\": [\n"
              "    \"dev\"\n"
              "  ],\n"
              "  \"hook\": 4,\n"
              "  \"model\": \"heuristic\",\n"
              "  \"payoff\": 9,\n"
              "  \"title\": \"Ship it\"\n"
              "}\n");
}

TEST(JsonWriter, AbsentOptionalsAreLeftOutNeverNull) {
    Plan p = samplePlan();
    p.payoff.reset();
    const std::string text = json::toText(p);
    EXPECT_THAT(text, ::testing::Not(HasSubstr("payoff")));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("null")));
    // Leaving the key out loses nothing: a missing key reads back as an empty optional.
    EXPECT_FALSE(json::fromText<Plan>(text).payoff.has_value());
}

TEST(JsonWriter, RealsReadBackToTheSameDouble) {
    // These are values that rounding to few digits would lose: 0.30000000000000004 needs all 17 to
    // stay apart from 0.3. The ends of the double range are here too; 5e-324 is the literal
    // spelling of denorm_min.
    const double values[] = {0.1,
                             1.0 / 3.0,
                             2.0,
                             -0.0,
                             1e-300,
                             123456789.123456789,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min(),
                             5e-324,
                             0.30000000000000004};
    for (double v : values) {
        Edit e;
        e.duration = v;
        const Edit back = json::fromText<Edit>(json::toText(e));
        EXPECT_EQ(back.duration, v) << json::toText(e);
        // -0.0 == 0.0 is true, so the comparison above would pass with the sign lost; the sign bit
        // needs a check of its own.
        EXPECT_EQ(std::signbit(back.duration), std::signbit(v));
    }
    Edit e;
    e.duration = 0.1;
    // Reading back would also succeed with a long tail of digits. The comma right after 0.1 shows
    // that the writer stops at the short form.
    EXPECT_THAT(json::toText(e), HasSubstr("\"duration\": 0.1,"));
}

TEST(JsonWriter, TextEscapesAndUtf8) {
    Plan p = samplePlan();
    // The space after \x07 ends the hex escape; without it the c, a and f of the next word would
    // be taken as further hex digits.
    p.title = "quote \" back \\ tab \t nl \n bell \x07 café 🎬";
    const std::string text = json::toText(p);
    EXPECT_THAT(text, HasSubstr(R"("quote \" back \\ tab \t nl \n bell \u0007 café 🎬")"));
    EXPECT_EQ(json::fromText<Plan>(text).title, p.title);

    // Bytes that are not UTF-8 cannot be JSON; they become U+FFFD instead of breaking the file.
    p.title = "bad \xff\xfe byte";
    // Each bad byte is replaced separately: two bytes in, two U+FFFD out, each of them the three
    // bytes EF BF BD.
    EXPECT_EQ(json::fromText<Plan>(json::toText(p)).title, "bad \xEF\xBF\xBD\xEF\xBF\xBD byte");
}

TEST(JsonWriter, EmptyContainersStayOnOneLine) {
    TakeMap t;
    const std::string text = json::toText(t);
    EXPECT_THAT(text, HasSubstr("\"phrases\": [],\n"));
    // "words" sorts last among the keys, so the brace follows it directly with no comma.
    EXPECT_THAT(text, HasSubstr("\"words\": []\n}"));
}

TEST(JsonWriter, NonFiniteNumbersAreRefusedWithTheirPath) {
    Edit e;
    e.moves.push_back(Move{Move::Kind::punch, 0, 1, 1, 1.2});
    // The bad move comes second, so the path in the message must say moves[1]: a writer that named
    // just the list, or counted from one, would fail here.
    e.moves.push_back(Move{Move::Kind::punch, 1, 2, 1, std::nan("")});
    try {
        json::toText(e, "edit.json");
        FAIL() << "wrote NaN";
    } catch (const DocumentError& error) {
        EXPECT_STREQ(error.what(), "edit.json: moves[1].to: cannot write the non-finite number nan");
    }
    // With the moves gone, the duration is the one value left to refuse, which shows that
    // infinities are caught as well as NaN.
    e.moves.clear();
    e.duration = -INFINITY;
    EXPECT_THROW(json::toText(e), DocumentError);
}

// ---------------------------------------------------------------------------------------------
// Files

TEST(JsonFiles, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    TempFolder dir;
    const auto file = dir / "edit.json";
    Edit good;
    good.duration = 12.5;
    json::write(good, file);
    const std::string before = test::readFile(file);

    // The bad edit differs from the good one just in its duration, so the write fails on a value
    // and not on the file.
    Edit bad = good;
    bad.duration = INFINITY;
    EXPECT_THROW(json::write(bad, file), DocumentError);
    EXPECT_EQ(test::readFile(file), before);
    // Counts the entries of the folder: one means edit.json alone, with no half-written file
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(JsonFiles, WritingOverALongerFileLeavesExactlyTheNewDocument) {
    TempFolder dir;
    const auto file = dir / "plan.json";
    // The old content is far longer than the plan, so a write over it that did not cut the file
    // would leave a tail of x behind the document.
    spit(file, std::string(100000, 'x'));
    json::write(samplePlan(), file);
    EXPECT_EQ(test::readFile(file), json::toText(samplePlan(), "plan.json"));
    EXPECT_EQ(json::read<Plan>(file).hook, 4);
}

TEST(JsonFiles, ReplacedFileKeepsItsPermissionsAndNewOnesAreNotPrivate) {
    TempFolder dir;
    const auto file = dir / "plan.json";
    spit(file, "{}");
    ::chmod(file.c_str(), 0640);
    // 0640 is neither owner-only nor the 0644 expected of a new file below, so finding it
    // afterwards means that the mode was taken from the replaced file.
    json::write(samplePlan(), file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Fixes the mask so that the expected mode does not depend on who runs the test: 0666 without
    // 022 is 0644. The mask belongs to the whole process, so it is put back before the next
    // assertion can leave the test.
    const mode_t old = ::umask(022);
    json::write(samplePlan(), dir / "new.json");
    ::umask(old);
    ASSERT_EQ(::stat((dir / "new.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(JsonFiles, WritingThroughASymlinkReplacesItsTarget) {
    TempFolder dir;
    json::write(samplePlan(), dir / "real.json");
    std::filesystem::create_symlink(dir / "real.json", dir / "link.json");
    Plan p = samplePlan();
    p.hook = 11;
    json::write(p, dir / "link.json");
    // A rename onto the link's own path would turn the link into a regular file and leave
    // real.json with hook 4. Both checks are needed to see that the write followed the link.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.json"));
    EXPECT_EQ(json::read<Plan>(dir / "real.json").hook, 11);
}

TEST(JsonFiles, FileErrorsNameTheFile) {
    TempFolder dir;
    try {
        // The folder "missing" does not exist and the writer must not create it. The message gives
        // the file name alone, without its folder.
        json::write(samplePlan(), dir / "missing" / "plan.json");
        FAIL();
    } catch (const DocumentError& e) {
        EXPECT_STREQ(e.what(), "plan.json: cannot write: No such file or directory");
    }
    try {
        json::read<Plan>(dir / "nope.json");
        FAIL();
    } catch (const DocumentError& e) {
        EXPECT_STREQ(e.what(), "nope.json: cannot read: No such file or directory");
    }
    // The first 40 characters end right after the empty emphasis list and its comma, so the parser
    // runs out of text where it expects a key. The rest of that message comes from the parser, so
    // just its start is compared.
    spit(dir / "short.json", minimalPlanText().substr(0, 40));
    try {
        json::read<Plan>(dir / "short.json");
        FAIL();
    } catch (const DocumentError& e) {
        EXPECT_THAT(e.what(), HasSubstr("short.json: not valid JSON: "));
    }
}

// ---------------------------------------------------------------------------------------------
// Reader rules

TEST(JsonReader, NullAndMissingOptionalsAreAbsentAndUnknownKeysIgnored) {
    // A null optional reads the same as a missing one; compare "null required" among the refusals
    // below, where null in a required field is an error.
    const Plan a = json::fromText<Plan>(minimalPlanText(R"(, "payoff": null, "loopLine": null)"));
    EXPECT_FALSE(a.payoff);
    EXPECT_FALSE(a.loopLine);
    // The unknown key holds nested values and stands before payoff, so the reader has to pass over
    // all of it and still find what follows.
    const Plan b = json::fromText<Plan>(minimalPlanText(R"(, "extra": {"deep": [1, 2]}, "payoff": 3)"));
    EXPECT_EQ(b.payoff, 3);
    EXPECT_EQ(b.title, "t");
}

TEST(JsonReader, RealFieldsAcceptIntegersAndWholeNumberFieldsRefuseFractions) {
    EXPECT_EQ(json::fromText<Span>(R"({"start": 2, "end": 3.5})").start, 2.0);
    EXPECT_EQ(json::fromText<Plan>(minimalPlanText()).hook, 1);
    // A whole number written with a decimal point is still that whole number.
    EXPECT_EQ(json::fromText<Callout>(R"({"phrase": 2.0, "title": "", "body": "", "symbol": ""})").phrase, 2);
}

// One document text that must not read, with the full message expected for it; the name just
// labels the case in test output.
struct Refusal {
    const char* name;
    std::string text;
    std::string message;
};

// Each case read as take.json fails with exactly its message.
template <std::size_t N>
void expectRefused(const Refusal (&cases)[N]) {
    // A case that reads without error is recorded with ADD_FAILURE, which does not leave the
    // function, so the cases after it still run.
    for (const auto& c : cases) {
        try {
            json::fromText<TakeMap>(c.text, "take.json");
            ADD_FAILURE() << c.name << ": read without error";
        } catch (const DocumentError& e) {
            EXPECT_EQ(e.what(), c.message) << c.name;
        }
    }
}

// Builds a take with two words but without hz and phrases, which the caller has to add, starting
// with a comma. Leaving one out is how the "missing hz" case is made.
std::string takeText(const std::string& phrasesAndMore) {
    return R"({"source": "/t.mp4", "duration": 10, "width": 1080, "height": 1920, "fps": 30,)"
           R"( "words": [{"text": "a", "start": 0, "end": 1, "confidence": 1},)"
           R"( {"text": "b", "start": 1, "end": 2, "confidence": 1}], "events": [],)"
           R"( "screen": [], "voice": [], "face": [], "focus": [])" +
           phrasesAndMore + "}";
}

TEST(JsonReader, RefusalsNameTheKeyPath) {
    // Its range [0, 2] ends exactly at the word count, which is allowed because the upper bound is
    // exclusive; [1, 3] over the same two words is refused. Placed first, it moves the inverted
    // range to phrases[1].
    const std::string goodPhrase = R"({"id": 0, "text": "a b", "start": 0, "end": 2, "words": [0, 2]})";
    // The case of the wrong focus type repeats a key that takeText already wrote as an empty list.
    // The error at focus[1] shows that the later value counts, and that the null at focus[0] is
    // accepted. The huge id is 2^63, one more than a signed 64-bit number can hold.
    const Refusal cases[] = {
        {"missing hz", takeText(R"(, "phrases": [])"), "take.json: hz: required value is missing"},
        {"inverted range",
         takeText(R"(, "hz": 10, "phrases": [)" + goodPhrase + "," +
                  R"({"id": 1, "text": "", "start": 0, "end": 0, "words": [7, 3]}])"),
         "take.json: phrases[1].words: lower bound 7 is above upper bound 3"},
        {"range past the words",
         takeText(R"(, "hz": 10, "phrases": [{"id": 0, "text": "", "start": 0, "end": 0, "words": [1, 3]}])"),
         "take.json: phrases[0].words: range [1, 3] lies outside the 2 words"},
        {"range not a pair",
         takeText(R"(, "hz": 10, "phrases": [{"id": 0, "text": "", "start": 0, "end": 0, "words": [1]}])"),
         "take.json: phrases[0].words: expected a pair [lower, upper], found an array"},
        {"fractional id",
         takeText(R"(, "hz": 10, "phrases": [{"id": 2.5, "text": "", "start": 0, "end": 0, "words": [0, 0]}])"),
         "take.json: phrases[0].id: expected a whole number, found 2.5"},
        {"null required", takeText(R"(, "hz": null, "phrases": [])"), "take.json: hz: required value is null"},
        {"string for number", takeText(R"(, "hz": "10", "phrases": [])"),
         "take.json: hz: expected a number, found the text \"10\""},
        {"capitalised kind",
         R"({"source": "", "duration": 1, "width": 1, "height": 1, "fps": 1, "words": [], "phrases": [],)"
         R"( "events": [{"kind": "Clap", "time": 1, "strength": 1}], "hz": 10, "screen": [], "voice": [],)"
         R"( "face": [], "focus": []})",
         "take.json: events[0].kind: the text \"Clap\" is not one of reveal, typing, scroll, click, "
         "clap, snap, laugh, faceIn, faceOut"},
        {"focus entry of wrong type", takeText(R"(, "hz": 10, "phrases": [], "focus": [null, 3])"),
         "take.json: focus[1]: expected an object, found 3"},
        {"root not an object", "[1, 2]", "take.json: expected an object, found an array"},
        {"huge id",
         takeText(
             R"(, "hz": 10, "phrases": [{"id": 9223372036854775808, "text": "", "start": 0, "end": 0, "words": [0, 0]}])"),
         "take.json: phrases[0].id: 9223372036854775808 is out of range for a whole number"},
    };
    expectRefused(cases);
}

TEST(JsonReader, NotJsonAndNumberOverflowAreDocumentErrors) {
    // 1e999 is well-formed JSON but lies beyond the largest double, about 1.8e308; it must surface
    // as the same kind of error as broken text.
    for (const std::string text : {"", "{", "{\"hook\": 1e999}", "nul", "{\"a\": \"\xff\"}"}) {
        try {
            json::fromText<Plan>(text, "plan.json");
            ADD_FAILURE() << text;
        } catch (const DocumentError& e) {
            EXPECT_THAT(e.what(), HasSubstr("plan.json: not valid JSON: ")) << text;
            // The JSON library starts its own messages with an exception tag, which must not reach
            // the user.
            EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("[json.exception"))) << text;
        }
    }
}

// A document of a few megabytes must not cost gigabytes, nor be deep enough to overflow a walk
// over it: both are refused whatever key they hide under.
TEST(JsonReader, DocumentsBeyondTheDepthOrMemoryLimitAreRefused) {
    const std::string validTake = takeText(R"(, "hz": 10, "phrases": [])");
    // Shows that the take reads by itself, so that the padding is the one reason left for the
    // refusals below.
    ASSERT_NO_THROW(json::fromText<TakeMap>(validTake, "take.json"));
    // Drops the take's opening brace and puts an unknown key in front. Unknown keys are otherwise
    // ignored, so the limits have to hold even for values that no field would receive.
    const auto padded = [&](const std::string& value) { return R"({"padding": )" + value + "," + validTake.substr(1); };
    // 3 bytes of text each, near 100 bytes of memory each once built: 9 MB of text for 300 MB.
    std::string emptyObjects = "[";
    for (int i = 0; i < 3'000'000; ++i) emptyObjects += i ? ",{}" : "{}";
    emptyObjects += "]";
    const Refusal cases[] = {
        {"nested a hundred thousand levels", padded(std::string(100000, '[') + std::string(100000, ']')),
         "take.json: cannot read: nested deeper than 32 levels"},
        {"three million empty objects", padded(emptyObjects),
         "take.json: cannot read: its values would take more than 256 MiB of memory"},
    };
    expectRefused(cases);
}

TEST(JsonReader, MissingMapKeyPathIncludesMapKey) {
    try {
        json::fromText<PromoCopy>(
            R"({"headline": [], "windowTitle": "", "callouts": [], "fixes": {"a": 1}, "model": ""})", "copy.json");
        FAIL();
    } catch (const DocumentError& e) {
        // The path goes on with the map's own key, so the entry "a" of fixes is named fixes.a.
        EXPECT_STREQ(e.what(), "copy.json: fixes.a: expected a text, found 1");
    }
}

}  // namespace
}  // namespace tavo
