// Every subcommand names each option it does not know and each value it cannot use, on one line of
// its own, and then goes on as its rules say: the run's result is what it would be without them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_process.h"

namespace tavo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Ends in a slash because file names are appended to it as plain strings.
const std::string kSolve = TAVO_SOURCE_DIR "/tests/cli/fixtures/solve/";
// Does not exist, so a run given it stops soon after its options are read. Error lines show only
// the last part, which is why the table expects "input: cannot read".
const std::string kMissing = "/nonexistent/tavo-warnings/input";

// One command line and the standard error it must produce. An empty then matches any text, so such
// a row checks the warnings alone.
struct Invocation {
    std::vector<std::string> arguments;
    std::vector<std::string> warnings;  // each the whole line, in this order
    std::string then;                   // what the run ends with on standard error after them
};

test::ProcessResult run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{TAVOCUT_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::runProcess(argv);
}

// Unknown options are reported before unusable values, whatever their order on the command line:
// in the first row --fps abc precedes --bogus, yet --bogus is named first. A missing value does
// not swallow the next option either: in "--drop-at --fps 60" only --drop-at is reported.
TEST(OptionWarnings, EachSubcommandNamesWhatItCannotUse) {
    const std::vector<Invocation> table{
        {{"solve", kSolve + "take.json", kSolve + "song.json", kSolve + "plan.json", "--fps", "abc", "--bogus", "1",
          "--route", "fast"},
         {"tavocut solve: --bogus is not an option of solve; ignored (usage: tavocut solve TAKE.json SONG.json "
          "PLAN.json [--route api|free] [--drop-at SECONDS] [--fps FPS] [--out FILE])",
          "tavocut solve: --fps abc is not a number; using 30",
          "tavocut solve: --route fast is not usable as api|free; using free"},
         "solver: tier 0: 2/11 layouts fit\n"},
        {{"solve", kMissing, "--drop-at", "--fps", "60"},
         {"tavocut solve: --drop-at needs a number; ignored"},
         "tavocut solve: input: cannot read: No such file or directory\n"},
        {{"plan", kMissing, "--second", "20-30", "--seconds", "30-20"},
         {"tavocut plan: --second is not an option of plan; ignored (usage: tavocut plan TAKE.json "
          "[--seconds LOW-HIGH] [--out FILE])",
          "tavocut plan: --seconds 30-20 is not usable as LOW-HIGH; using 18-28"},
         "tavocut plan: input: cannot read: No such file or directory\n"},
        {{"take", kMissing, "--word", "tavo"},
         {"tavocut take: --word is not an option of take; ignored (usage: tavocut take MOVIE [--words "
          "WORD,WORD,\u2026] "
          "[--out FILE])"},
         ""},
        {{"song", kMissing, "--length", "long", "--window", "10", "--drop-at", "0x10"},
         {"tavocut song: --length long is not a number; using 24",
          "tavocut song: --window 10 is not usable as START,LENGTH; ignored"},
         ""},
        {{"render", kMissing, kMissing, "--song-volume", "loud"},
         {"tavocut render: --song-volume loud is not a number; using 0.35"},
         "tavocut render: input: cannot read: No such file or directory\n"},
        {{"make", kMissing, kMissing, "--musicvolume", "0.5", "--route", "x"},
         {"tavocut make: --musicvolume is not an option of make; ignored (usage: tavocut make MOVIE SONG [--name NAME] "
          "[--out FOLDER] [--title TEXT] [--artist TEXT] [--music-volume FACTOR] [--route api|free] "
          "[--drop-at SECONDS] [--fps FPS])",
          "tavocut make: --route x is not usable as api|free; using free"},
         ""},
    };
    for (const Invocation& c : table) {
        // Reads two arguments, so each row needs a subcommand and at least one more.
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const auto r = run(c.arguments);
        std::string expected;
        for (const std::string& w : c.warnings) expected += w + "\n";
        // Must stop the test when it fails: substr throws if its start lies beyond the end of the
        // text.
        ASSERT_GE(r.err.size(), expected.size()) << r.err;
        // An exact match from the first byte, so nothing may come before the warnings or between
        // them.
        EXPECT_EQ(r.err.substr(0, expected.size()), expected);
        EXPECT_THAT(r.err.substr(expected.size()), HasSubstr(c.then));
        // The rest may hold progress or error lines, but no unknown option beyond those the row
        // lists.
        EXPECT_THAT(r.err.substr(expected.size()), Not(HasSubstr("is not an option")));
    }
}

// Options the command knows, with usable values, pass without a word.
TEST(OptionWarnings, UsableOptionsPassSilently) {
    const auto r = run({"solve", kSolve + "take.json", kSolve + "song.json", kSolve + "plan.json", "--fps", "25",
                        "--route", "api", "--drop-at", "8"});
    // Warnings of this subcommand start with this prefix, while its progress lines start with
    // "solver:", as in the table above, so ordinary output does not trip the check.
    EXPECT_THAT(r.err, Not(HasSubstr("tavocut solve:")));
}

}  // namespace
}  // namespace tavo
