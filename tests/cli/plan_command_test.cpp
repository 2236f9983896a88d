/*
 * Checks the plan command in two ways: direct calls to PlanCommand's static functions, and whole
 * runs of the tavocut program in a child process. The process runs go through one helper and
 * compare exit status, standard output and standard error, most of them on a shared sample take.
 * Standard output carries the plan for people, standard error the director's notes and the
 * failures. Where a plan is written to a file, it is read back as a Plan and compared field by
 * field.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "cli/plan_command.h"
#include "engine/model/json.h"
#include "support/files.h"
#include "support/run_process.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;

const std::string kTalk = TAVO_SOURCE_DIR "/tests/engine/director/fixtures/talk.take.json";

// The empty TAVOCUT_DIRECTOR keeps a value set in the tester's own shell from reaching the child,
// so the expected text stays the same on each machine.
test::ProcessResult plan(std::vector<std::string> args) {
    std::vector<std::string> argv{TAVOCUT_PATH, "plan"};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ProcessOptions options;
    options.env = {"TAVOCUT_DIRECTOR="};
    return test::runProcess(argv, options);
}

TEST(PlanCommand, TargetRange) {
    struct Case {
        std::optional<std::string> text;
        double lower, upper;
    };
    // Pieces between dashes that are empty or not numbers are dropped, and exactly two finite
    // numbers in rising or equal order must remain. So "20-x-24" gives 20 to 24, while "20-24-30"
    // leaves three numbers and falls back to 18 to 28, as an absent option does.
    const std::vector<Case> cases{
        {std::nullopt, 18, 28}, {"20-24", 20, 24},  {"20", 18, 28},     {"20-24-30", 18, 28}, {"a-b", 18, 28},
        {"", 18, 28},           {"-20-24", 20, 24}, {"20--24", 20, 24}, {"20-x-24", 20, 24},  {"24-24", 24, 24},
        {"30-20", 18, 28},      {"nan-28", 18, 28}, {"20-inf", 18, 28}, {"1e1-2e1", 10, 20},
    };
    for (const auto& c : cases) {
        auto r = PlanCommand::targetRange(c.text);
        EXPECT_EQ(r.lower, c.lower) << c.text.value_or("(absent)");
        EXPECT_EQ(r.upper, c.upper) << c.text.value_or("(absent)");
    }
}

TEST(PlanCommand, PlansATakeAndWritesThePlan) {
    test::TempFolder dir;
    const fs::path out = dir.path() / "plan.json";
    auto r = plan({kTalk, "--out", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "plan (heuristic): That's the whole trick\n"
              "  hook    6: That's the whole trick.\n"
              "  body    0: Um, so, this is how I edit my videos now.\n"
              "  body    2: It used to take me hours every single week.\n"
              "  body    3: Now I just press record\n"
              "  body    4: and talk to the camera.\n"
              "  payoff  5: Watch what happens next.\n"
              "  on screen: That's the whole trick\n"
              "  caption: That's the whole trick. Watch what happens next. #trick #camera #hours\n");
    EXPECT_EQ(r.err,
              "director: on-device language model unavailable (none on Linux); using the heuristic\n"
              "director: heuristic: hook [6], payoff [5], loop [-]; speech 12.2s of 15\u201324s\n");

    Plan p = json::read<Plan>(out);
    EXPECT_EQ(p.hook, 6);
    // The file keeps the payoff, 5, as the last body id; the printed plan shows that line once,
    // marked payoff instead of body.
    EXPECT_EQ(p.body, (std::vector<std::int64_t>{0, 2, 3, 4, 5}));
    EXPECT_EQ(p.payoff, 5);
    EXPECT_EQ(p.payoffEvent, 15.0);
    EXPECT_FALSE(p.loopLine);
    EXPECT_EQ(p.model, "heuristic");
    // Tags are stored without "#", which is added only when the caption is printed.
    EXPECT_EQ(p.hashtags, (std::vector<std::string>{"trick", "camera", "hours"}));
    EXPECT_EQ(p.caption, "That's the whole trick. Watch what happens next.");
}

TEST(PlanCommand, SecondsOptionSetsTheBudget) {
    struct Case {
        std::string seconds;
        std::string note;
    };
    // The last three values are unusable and give the same 15–24s as a run without the option: a
    // bad range gives way and does not fail the command.
    const std::vector<Case> cases{
        {"4-6", "of 3\u20135s"}, {"30-20", "of 15\u201324s"}, {"nan-28", "of 15\u201324s"}, {"20", "of 15\u201324s"}};
    for (const auto& c : cases) {
        auto r = plan({kTalk, "--seconds", c.seconds});
        EXPECT_EQ(r.status, 0) << c.seconds;
        EXPECT_NE(r.err.find(c.note), std::string::npos) << c.seconds << "\n" << r.err;
    }
}

TEST(PlanCommand, Errors) {
    test::TempFolder dir;
    // A readable take without phrases, so the run gets past loading and fails for want of speech.
    TakeMap silent;
    silent.source = "/takes/silent.mp4";
    json::write(silent, dir.path() / "take.json");
    fs::path missing = dir.path() / "nope.json";
    fs::path garbage = dir.path() / "garbage.json";
    {
        std::FILE* f = std::fopen(garbage.c_str(), "w");
        std::fputs("{\"source\": 3", f);
        // Closing flushes the unfinished JSON to disk before a child process reads it.
        std::fclose(f);
    }

    auto none = plan({});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "tavocut plan: missing argument 1\n");

    auto quiet = plan({(dir.path() / "take.json").string(), "--out", (dir.path() / "plan.json").string()});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.err, "tavocut plan: no usable speech in /takes/silent.mp4\n");
    // A failed run must not leave an output file behind.
    EXPECT_FALSE(fs::exists(dir.path() / "plan.json"));

    for (const auto& bad : {missing, garbage}) {
        auto r = plan({bad.string()});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_TRUE(r.err.starts_with("tavocut plan: ")) << r.err;
        // One newline means the whole failure is told in a single line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }

    // A missing output folder is found before any planning.
    auto unwritable = plan({kTalk, "--out", (dir.path() / "no" / "such" / "plan.json").string()});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_EQ(unwritable.out, "");
    EXPECT_EQ(unwritable.err,
              "tavocut plan: --out: missing output folder " + (dir.path() / "no" / "such").string() + "\n");

    // The plan is printed before a write that fails only when it is made (a full device).
    if (fs::exists("/dev/full")) {
        auto full = plan({kTalk, "--out", "/dev/full"});
        EXPECT_EQ(full.status, 1);
        EXPECT_TRUE(full.out.starts_with("plan (heuristic): "));
        // The director's notes come first on standard error, so the comparison starts at the last
        // "tavocut plan: ".
        EXPECT_EQ(full.err.substr(full.err.rfind("tavocut plan: ")),
                  "tavocut plan: full: cannot write: No space left on device\n");
    }
}

TEST(PlanCommand, ShowMarksPayoffLoopAndUnknownIds) {
    TakeMap take = json::read<TakeMap>(kTalk);
    Plan p;
    p.hook = 6;
    // The take has no phrase 77, so its text prints as "?".
    p.body = {0, 77};
    p.payoff = 5;  // not in the body: no line of its own
    p.loopLine = 2;
    p.title = "T";
    p.caption = "C";
    p.model = "foundation-models";
    // show prints from the test's own process, so capture has to begin before the call.
    testing::internal::CaptureStdout();
    PlanCommand::show(p, take);
    // The space after "C" stays even though there are no hashtags to follow it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "plan (foundation-models): T\n"
              "  hook    6: That's the whole trick.\n"
              "  body    0: Um, so, this is how I edit my videos now.\n"
              "  body    77: ?\n"
              "  loop    2: It used to take me hours every single week.\n"
              "  caption: C \n");
}

}  // namespace
}  // namespace tavo
