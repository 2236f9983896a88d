/*
 * Runs the built `solve` program on fixture documents and checks its exit status, both output
 * streams and the edit file it writes. The successful run is also compared with the solver called
 * in process on the same three inputs, so program and library must agree byte for byte. Failing
 * runs must keep standard output empty, and a failed solve must leave an existing output file
 * alone. Option parsing is mostly checked by calling the parser directly, with one real run to
 * show that the route reaches the solver.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/solve_command.h"
#include "engine/model/edit.h"
#include "engine/model/json.h"
#include "engine/solver/solver.h"
#include "support/files.h"
#include "support/run_process.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Ends in a slash because the tests append file names by plain concatenation.
const std::string kFixtures = TAVO_SOURCE_DIR "/tests/cli/fixtures/solve/";

// Pass a cwd when the test looks for stray files, since a relative output name would land there.
test::ProcessResult solve(std::vector<std::string> args, const std::string& cwd = {}) {
    std::vector<std::string> argv{TAVOCUT_PATH, "solve"};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ProcessOptions options;
    options.cwd = cwd;
    return test::runProcess(argv, options);
}

TEST(SolveCommand, PrintsTheTierLinesAndCutTableAndWritesTheEdit) {
    test::TempFolder folder;
    const fs::path out = folder.path() / "edit.json";
    const auto r = solve({kFixtures + "take.json", kFixtures + "song.json", kFixtures + "plan.json", "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared whole, so one extra warning fails the test. The figures hang together: a drop at
    // 24.00 in a song entered at 10.00 falls at reel 14.00.
    EXPECT_EQ(r.err,
              "solver: tier 0: 2/11 layouts fit\n"
              "solver: free: song from 10.00, drop 24.00 (score 0.80) at reel 14.00 \u2014 cost 15.63\n");
    EXPECT_THAT(r.out, StartsWith("reel 20.00 s = 10 bars \u00b7 song from 10.00 s \u00b7 30 fps\n"
                                  "drop at reel 14.00 s (song 24.00 s)\n"
                                  "  #  reel           source           cut    beat err  voice lead  scale  says\n"));
    EXPECT_THAT(r.out, HasSubstr("\u25c6 DROP  Watch what happens next.\n"));
    EXPECT_THAT(r.out, HasSubstr("\nvoice: 5 clips \u00b7 "));

    // The file holds the same edit the solver makes in process.
    const auto take = json::read<TakeMap>(kFixtures + "take.json");
    const auto song = json::read<SongMap>(kFixtures + "song.json");
    const auto plan = json::read<Plan>(kFixtures + "plan.json");
    // Keeps the in-process solver's messages out of the test log. GoogleTest allows one stderr
    // capture at a time, so the matching Get call must follow to end it.
    testing::internal::CaptureStderr();
    const Edit expected = Solver::solve(take, song, plan, SolveOptions{});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(test::readFile(out), json::toText(expected));
    // The expected report is rebuilt from the edit read back from disk, so the printed table may
    // not depend on anything the file loses.
    EXPECT_EQ(r.out, Solver::report(json::read<Edit>(out), take));
}

// The run's working folder starts empty, so a file written under a default relative name would
// show up here.
TEST(SolveCommand, WithoutOutNothingIsWritten) {
    test::TempFolder folder;
    const auto r = solve({kFixtures + "take.json", kFixtures + "song.json", kFixtures + "plan.json"}, folder.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(SolveCommand, APlanThatCannotFitFailsAndLeavesTheOutputAlone) {
    test::TempFolder folder;
    const fs::path out = folder.path() / "edit.json";
    // Existing content makes truncation visible: opening the output before the solve succeeds
    // would lose "keep".
    std::ofstream(out) << "keep";
    const auto r =
        solve({kFixtures + "take.json", kFixtures + "short-song.json", kFixtures + "plan.json", "--out", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The solver first reports dropping a phrase to make the plan fit; the command's own error
    // must still come last.
    EXPECT_THAT(r.err, HasSubstr("solver: no fit; dropping phrases 2 (4.9 s)\n"));
    EXPECT_THAT(r.err, EndsWith("\ntavocut solve: can't fit 7.7 s of speech into 18\u201330 s on this song's grid\n"));
    EXPECT_EQ(test::readFile(out), "keep");
}

TEST(SolveCommand, BadArgumentsGiveOneClearLine) {
    const std::string take = kFixtures + "take.json", song = kFixtures + "song.json", plan = kFixtures + "plan.json";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The message prints the parsed number, not the typed text, so 1e9 comes back as 1e+09. "nan"
    // parses as a number and is refused here, whereas a word such as "fast" falls back to 30 in
    // the options test below.
    const std::string rate = "tavocut solve: the frame rate must be above 0 and at most 1000 fps, not ";
    const std::vector<Case> cases{
        {{take, song}, "tavocut solve: missing argument 3\n"},  {{take, song, plan, "--fps", "nan"}, rate + "nan\n"},
        {{take, song, plan, "--fps=-30"}, rate + "-30\n"},      {{take, song, plan, "--fps", "0"}, rate + "0\n"},
        {{take, song, plan, "--fps", "1e9"}, rate + "1e+09\n"},
    };
    for (const auto& c : cases) {
        const auto r = solve(c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // A missing document is named by its reader.
    const auto r = solve({take, kFixtures + "no-such-song.json", plan});
    EXPECT_EQ(r.status, 1);
    // The file name directly follows the prefix, so the message leaves out the folder path.
    EXPECT_THAT(r.err, StartsWith("tavocut solve: no-such-song.json"));
}

TEST(SolveCommand, OptionsFollowTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        Route route;
        std::optional<double> dropAt;
        double fps;
    };
    // Unusable values fall back without an error: "API" in capitals gives the free route, "soon"
    // gives no drop and "fast" gives 30 fps. The last row covers the form with an equals sign.
    const std::vector<Case> cases{
        {{}, Route::free, std::nullopt, 30},
        {{"--route", "api", "--drop-at", "12.5", "--fps", "25"}, Route::api, 12.5, 25},
        {{"--route", "API", "--drop-at", "soon", "--fps", "fast"}, Route::free, std::nullopt, 30},
        {{"--route=free", "--fps=60"}, Route::free, std::nullopt, 60},
    };
    for (const auto& c : cases) {
        const SolveOptions o = SolveCommand::options(Args(c.args));
        EXPECT_EQ(o.route, c.route);
        EXPECT_EQ(o.dropAt, c.dropAt);
        EXPECT_EQ(o.fps, c.fps);
        // These three have no option in the rows above and must keep their defaults whatever else
        // is set.
        EXPECT_EQ(o.minSeconds, 18);
        EXPECT_EQ(o.maxSeconds, 30);
        EXPECT_EQ(o.style, "keynote");
    }
    const auto api =
        solve({kFixtures + "take.json", kFixtures + "song.json", kFixtures + "plan.json", "--route", "api"});
    EXPECT_EQ(api.status, 0);
    EXPECT_THAT(api.err, HasSubstr("solver: api: "));
}

}  // namespace
}  // namespace tavo
