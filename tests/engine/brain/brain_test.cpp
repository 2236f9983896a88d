/*
 * Tests how the engine asks the claude program for a story, from the prompt and arguments it
 * passes to the answer it reads back. The BrainTest fixture puts a bash script in the program's
 * place and points HOME, TMPDIR and a record folder at a scratch tree; a test runs Brain::story
 * against the script and then compares what the script wrote down. Environment, switches and
 * Brain's limits are shared by the whole process, so TearDown puts them back. The BrainAnswer,
 * BrainPrompt and BrainCall tests call the text functions directly, without starting a program.
 */
#include "engine/brain/brain.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/model/switches.h"
#include "platform/tempfile/temporary_file.h"
#include "support/files.h"
#include "support/run_process.h"

namespace fs = std::filesystem;

namespace tavo {
namespace {

using testing::HasSubstr;

// A complete answer that the tests expect to decode. Its second callout names the symbol "rocket"
// on purpose, to exercise the replacement of symbols outside the table. The title "Fast sync"
// tells this story from the other one in the BrainAnswer cases.
const char* const kStory =
    R"({"corrections":[{"heard":"jason","meant":"JSON","phrase":1}],"keep":[0,1],)"
    R"("trims":[{"phrase":1,"keep":["the JSON file"]}],"flags":[],"payoff":1,)"
    R"("headline":["My sync was slow.","So I fixed it."],"windowTitle":"Acme \u2014 Sync",)"
    R"("callouts":[{"phrase":0,"title":"Ten Times Faster","body":"Sync is quick now.","symbol":"bolt.fill"},)"
    R"({"phrase":1,"title":"Ship It","body":"Out today.","symbol":"rocket"}],)"
    R"("title":"Fast sync","caption":"I fixed my sync.","hashtags":["sync","dev"]})";

// Puts extra into the JSON as raw text between two members, so it must be empty or end with its
// own comma, as in "total_cost_usd":0.0523, with the comma included.
std::string reply(const std::string& extra) {
    return std::string(R"({"type":"result","subtype":"success","is_error":false,"result":"done",)") + extra +
           R"("structured_output":)" + kStory + "}";
}

// Polls about every 10 ms on the steady clock, so a change of the system time neither shortens nor
// stretches the wait.
bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look after the deadline, for a condition that came true during the final sleep.
    return condition();
}

// Word ranges are half-open: {0, 3} covers words 0 to 2 and {3, 6} covers words 3 to 5. Each
// phrase starts with its first word and ends with its last, so a change to a word's times has to
// be carried over to its phrase.
TakeMap sampleTake() {
    TakeMap take;
    take.source = "take.mov";
    take.words = {{"I", 0.0, 0.4, 1},   {"made", 0.4, 1.0, 1},  {"it", 1.0, 2.0, 1},
                  {"the", 2.0, 2.5, 1}, {"jason", 2.5, 3.5, 1}, {"file", 3.5, 5.0, 1}};
    take.phrases = {{0, "I made it", 0.0, 2.0, {0, 3}}, {3, "the jason file", 2.0, 5.0, {3, 6}}};
    return take;
}

Brand sampleBrand() {
    Brand brand;
    brand.name = "Acme";
    brand.tagline = "Sync that works";
    return brand;
}

// Each test gets its own HOME with its own fake `claude`, its own temporary folder and a folder
// where the fake records what it was given.
class BrainTest : public testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/tavo-brain-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "home/.local/bin");
        fs::create_directories(root_ / "tmp");
        fs::create_directories(record());
        // Must come before the first setenv below, or TearDown would restore the test's values
        // instead of the caller's. A variable that a test newly sets belongs in this list too.
        saveEnv({"HOME", "TMPDIR", "TAVOCUT_BRAIN", "TAVO_IG_TOKEN", "TAVO_TEST_RECORD"});
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
        ::setenv("TAVO_TEST_RECORD", record().c_str(), 1);
        ::setenv("TAVO_IG_TOKEN", "secret-token", 1);
        ::unsetenv("TAVOCUT_BRAIN");
        // Read after the environment is changed, so the switches don't keep a TAVOCUT_BRAIN value
        // from the caller's shell.
        useSwitches(Switches::fromEnvironment());
    }

    void TearDown() override {
        // limits() hands out a reference to shared values; without this reset the short watchdog
        // of one test would carry over to the tests after it.
        Brain::detail::limits() = Brain::detail::Limits{};
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        // Has to follow the restoring loop, since it reads the variables that the loop puts back.
        useSwitches(Switches::fromEnvironment());
        // With an error code remove_all reports a failure here instead of throwing out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Lies beside tmp and not inside it, so the recorded files don't disturb the checks that tmp
    // is empty after a run.
    fs::path record() const { return root_ / "record"; }
    fs::path claudePath() const { return root_ / "home/.local/bin/claude"; }

    // A bash script standing in for `claude`; `rec` names the record folder.
    void writeClaude(const std::string& body, fs::perms mode = fs::perms::owner_all) {
        // The stream is a temporary that closes at the end of this statement, so the script is
        // complete on disk before its mode is set and before anything runs it.
        std::ofstream(claudePath()) << "#!/bin/bash\nrec=\"$TAVO_TEST_RECORD\"\n" << body << "\n";
        fs::permissions(claudePath(), mode);
    }

    // Writes down everything the program was given, then prints `output`.
    void writeRecordingClaude(const std::string& output, const std::string& after = "") {
        // The answer goes through a file, so the quotes and backslashes in its JSON need no shell
        // escaping.
        std::ofstream(record() / "reply.json") << output;
        // Arguments are recorded with a NUL after each, which keeps empty ones and ones with line
        // breaks apart. Standard input is read to its end before the answer is printed, and the
        // commands in after run last.
        writeClaude(
            "printf '%s\\0' \"$@\" > \"$rec/argv\"\n"
            "pwd > \"$rec/cwd\"\n"
            "cat > \"$rec/stdin\"\n"
            "env > \"$rec/env\"\n"
            "cat \"$rec/reply.json\"\n" +
            after);
    }

    // The fractions in the range are deliberate: the prompt shows whole seconds, 20 and 35. The
    // first test builds its expected prompt from the same values, so change both together.
    Story runStory() { return Brain::story(sampleTake(), std::nullopt, sampleBrand(), {20.9, 35.5}, "sonnet"); }

    // Turns the outcome into text that can be compared. Only Brain::Failure is caught; another
    // exception passes through and fails the test, or ends the whole program when the call runs on
    // a thread of its own.
    std::string failureOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const Brain::Failure& e) {
            return e.what();
        }
        return "(no failure)";
    }

    fs::path root_;

private:
    // Keeps "not set" (nullopt) apart from "set to empty", so TearDown can unset the one and
    // restore the other. The value is copied because a later setenv may invalidate the pointer
    // from getenv.
    void saveEnv(const std::vector<std::string>& names) {
        for (const auto& name : names) {
            const char* v = std::getenv(name.c_str());
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(BrainTest, WritesTheStoryFromAGoodAnswer) {
    // The cost is logged with three decimals, so 0.0523 appears as 0.052 in the expected line.
    writeRecordingClaude(reply(R"("total_cost_usd":0.0523,)"));
    testing::internal::CaptureStderr();
    Story story = runStory();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, testing::MatchesRegex(
                         "director: brain: claude sonnet wrote the story in [0-9]+\\.[0-9] s \\(\\$0\\.052\\)\n"));

    EXPECT_EQ(story.keep, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(story.payoff, 1);
    EXPECT_EQ(story.headline, (std::vector<std::string>{"My sync was slow.", "So I fixed it."}));
    // ASSERT rather than EXPECT, so that a wrong size ends the test before an element that isn't
    // there is read.
    ASSERT_EQ(story.corrections.size(), 1u);
    EXPECT_EQ(story.corrections[0], (Correction{"jason", "JSON", 1}));
    ASSERT_EQ(story.callouts.size(), 2u);
    EXPECT_EQ(story.callouts[0].symbol, "bolt.fill");
    EXPECT_EQ(story.callouts[1].symbol, "sparkles");  // "rocket" is not in the table
    EXPECT_EQ(story.callouts[1].title, "Ship It");
    ASSERT_TRUE(story.trims);
    EXPECT_EQ(story.trims->at(0), (Trim{1, {"the JSON file"}}));

    // Exactly the arguments, the prompt on standard input, a private folder that is gone
    // afterwards, and no Instagram token in the environment.
    std::string argv = test::readFile(record() / "argv");
    std::vector<std::string> args;
    // Takes the text up to each NUL as one argument. Since every argument was written with its own
    // NUL, the search finds nothing after the last one and the loop ends without adding an empty
    // extra.
    for (std::size_t i = 0, j; (j = argv.find('\0', i)) != std::string::npos; i = j + 1)
        args.push_back(argv.substr(i, j - i));
    EXPECT_EQ(args, Brain::arguments("sonnet"));
    EXPECT_EQ(test::readFile(record() / "stdin"),
              Brain::prompt(sampleTake(), std::nullopt, sampleBrand(), {20.9, 35.5}));
    const std::string cwd = test::readFile(record() / "cwd");
    EXPECT_THAT(cwd, testing::StartsWith((root_ / "tmp/tavocut-claude-").string()));
    // The script ran in a folder below tmp, so an empty tmp shows that the folder was removed
    // again.
    EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
    const std::string env = test::readFile(record() / "env");
    // SetUp sets this variable in the test's own environment, so its absence here means that it
    // was taken out for the writer and not merely never there.
    EXPECT_THAT(env, Not(HasSubstr("TAVO_IG_TOKEN")));
    // The line break at the end makes the whole value count; without it a longer path with the
    // same beginning would match.
    EXPECT_THAT(env, HasSubstr("HOME=" + (root_ / "home").string() + "\n"));
}

TEST_F(BrainTest, AnswersThatAreNoStory) {
    struct Case {
        std::string name;
        std::string script;
        std::string failure;  // empty: a story
    };
    // The failures are compared as substrings, so the cases for unreadable text need only the
    // start of the message. An error result that isn't text, such as 7, falls back to plain
    // "error". A nonzero exit status doesn't spoil a good answer, while an end by signal is a
    // failure.
    const std::vector<Case> cases{
        {"error with its text", R"(echo '{"type":"result","is_error":true,"result":"Credit balance is too low"}')",
         "claude: Credit balance is too low"},
        {"error without text", R"(echo '[{"type":"result","is_error":true,"result":7}]')", "claude: error"},
        {"no structured output", R"(echo '{"type":"result","is_error":false,"result":"Sure! Here is"}')",
         "claude returned no structured output"},
        {"not JSON", "echo 'Error: not logged in'", "claude's answer"},
        {"nothing at all", "true", "claude's answer"},
        {"empty list", "echo '[]'", "claude returned no result"},
        {"a story that does not decode", R"(echo '{"structured_output":{"keep":"all"}}')", "claude's story"},
        {"a failing exit with a good answer", "cat \"$rec/reply.json\"; exit 1", ""},
        {"killed by another signal", "kill -KILL $$", "claude was stopped by signal 9 (Killed)"},
    };
    std::ofstream(record() / "reply.json") << reply("");
    for (const auto& c : cases) {
        writeClaude(c.script);
        // Keeps the log line of the successful case out of the test output. A capture must be
        // ended before the next one starts, which holds because failureOf catches the expected
        // failure.
        testing::internal::CaptureStderr();
        std::string failure = failureOf([&] { runStory(); });
        testing::internal::GetCapturedStderr();
        if (c.failure.empty()) {
            EXPECT_EQ(failure, "(no failure)") << c.name;
        } else {
            EXPECT_THAT(failure, HasSubstr(c.failure)) << c.name;
        }
        // The private folder has to go after a failure as well as after a story.
        EXPECT_TRUE(fs::is_empty(root_ / "tmp")) << c.name;
    }
}

// The first script waits with the shell's wait, which a signal interrupts, so its trap runs at
// once; during a foreground sleep 30 bash would hold the trap back. The second script loops over
// short sleeps for the same reason, but its trap doesn't exit.
TEST_F(BrainTest, WatchdogTerminatesThenKills) {
    Brain::detail::limits().watchdogSeconds = 1;
    Brain::detail::limits().graceSeconds = 0.5;

    // Stops when told.
    writeClaude("trap 'echo TERM >> \"$rec/signals\"; exit 0' TERM\nsleep 30 & wait");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { runStory(); }), "claude took longer than 1 s");
    // Well below the 30 seconds of the script's sleep, so passing shows that the run didn't last
    // until the sleep was over.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10);
    EXPECT_EQ(test::readFile(record() / "signals"), "TERM\n");

    // Ignores the request, so the grace ends in SIGKILL.
    writeClaude("trap 'echo TERM >> \"$rec/signals\"' TERM\nwhile :; do sleep 0.1; done");
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { runStory(); }), "claude took longer than 1 s");
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The watchdog's 1 s plus the 0.5 s grace; an earlier end would mean the script was killed
    // without its full grace. The values must move with the limits set above.
    EXPECT_GE(took, 1.5);
    EXPECT_LT(took, 10);
    EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
}

// The stop signals' clean-up ends the running writer, without waiting for it.
TEST_F(BrainTest, TheStopsCleanUpTerminatesTheRunningWriterWithoutWaiting) {
    TemporaryFile::removeAll();  // nothing runs: nothing happens
    writeClaude(
        "trap 'echo TERM >> \"$rec/signals\"; trap - TERM; kill -TERM $$' TERM\n"
        "echo $$ > \"$rec/started\"\n"
        "sleep 30 & wait");
    // Written by the writer thread and read only after join, so it needs no lock.
    std::string failure;
    std::thread writer([&] { failure = failureOf([&] { runStory(); }); });
    // The shell creates the file before echo fills it, so existence alone isn't enough. The script
    // sets its trap before writing this file, so a SIGTERM sent from here on is sure to be noted.
    ASSERT_TRUE(waitFor([&] { return fs::exists(record() / "started") && fs::file_size(record() / "started") > 0; }));
    auto start = std::chrono::steady_clock::now();
    TemporaryFile::removeAll();
    // Measured around the call alone, before join, so the time the writer takes to end isn't
    // counted.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);
    writer.join();
    // The script's trap restores the default action and signals itself again, so it ends by signal
    // 15 and not with an ordinary exit status.
    EXPECT_EQ(failure, "claude was stopped by signal 15 (Terminated)");
    EXPECT_EQ(test::readFile(record() / "signals"), "TERM\n");
    TemporaryFile::removeAll();  // the writer was unlisted as it ended
}

TEST_F(BrainTest, InterruptingTheEngineStopsTheWriterAndExitsAtOnce) {
    for (int sig : {SIGINT, SIGTERM}) {
        // Without this the second round would find the first round's files, and would signal the
        // engine before its new writer had started.
        fs::remove(record() / "started");
        fs::remove(record() / "signals");
        // The writer notes the request but goes on for a while: the engine must not wait.
        writeClaude(
            "trap 'echo TERM >> \"$rec/signals\"' TERM\n"
            "echo $$ > \"$rec/started\"\n"
            "for i in $(seq 100); do sleep 0.1; done");
        test::ProcessOptions options;
        options.timeoutSeconds = 90;
        // On a busy machine (a sanitizer build beside other work) the writer can take many seconds
        // to start; the signal must reach an engine that is waiting on it, so wait that long, and
        // time the engine's exit from the signal on.
        bool writerRan = false;
        std::chrono::steady_clock::time_point signalled;
        options.started = [&](pid_t pid) {
            // Holds the signal back until the writer has recorded its process id. The 60 s wait
            // stays below the 90 s allowed for the process.
            writerRan = waitFor(
                [&] { return fs::exists(record() / "started") && fs::file_size(record() / "started") > 0; }, 60);
            signalled = std::chrono::steady_clock::now();
            ::kill(pid, sig);
        };
        // The engine runs as a separate program because the signal is meant to end it; sent to
        // this process, it would end the tests.
        auto r = test::runProcess({BRAIN_SIGNAL_PROBE}, options);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        ASSERT_TRUE(writerRan) << "the writer never started: " << r.err;
        // The shell's convention for an end by signal: 130 for SIGINT and 143 for SIGTERM.
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        // The probe prints "story" on success and the failure's text on an exception, so two empty
        // streams show that it ended by the signal before either point.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        // The writer's loop takes at least 100 times 0.1 s, about 10 s, so an engine that waited
        // for it would go over this limit.
        EXPECT_LT(took, 8);
        // The shell runs the trap only once its current sleep is over, which can be after the
        // engine has gone, so the note is polled for.
        EXPECT_TRUE(waitFor([&] { return test::readFile(record() / "signals") == "TERM\n"; })) << sig;
        // The writer outlived the engine; end it here.
        pid_t writer = std::stoi(test::readFile(record() / "started"));
        ::kill(writer, SIGKILL);
    }
}

TEST_F(BrainTest, FindsTheProgramAndHonoursTheSwitch) {
    EXPECT_EQ(Brain::executable(), std::nullopt);
    EXPECT_FALSE(Brain::isAvailable());
    EXPECT_EQ(failureOf([&] { runStory(); }), "the claude command isn't installed");

    // A file at the right path isn't enough; without an execute permission it counts as not
    // installed.
    writeClaude("true", fs::perms::owner_read | fs::perms::owner_write);  // not executable
    EXPECT_EQ(Brain::executable(), std::nullopt);

    writeClaude("true");
    EXPECT_EQ(Brain::executable(), claudePath().string());
    EXPECT_TRUE(Brain::isAvailable());
    ::setenv("TAVOCUT_BRAIN", "device", 1);
    useSwitches(Switches::fromEnvironment());
    EXPECT_FALSE(Brain::isAvailable());
    ::setenv("TAVOCUT_BRAIN", "Device", 1);
    // The value is compared with its case: "device" turns the writer off, "Device" doesn't. The
    // switches have to be read again after each setenv for the new value to count.
    useSwitches(Switches::fromEnvironment());
    EXPECT_TRUE(Brain::isAvailable());
    ::setenv("TAVOCUT_BRAIN", "claude", 1);
    useSwitches(Switches::fromEnvironment());
    EXPECT_TRUE(Brain::isAvailable());
}

// In a list the element of type "result" wins wherever it stands, and without one the last element
// is taken. A list holding anything but objects gives no result, even when a good story is in it.
// A cost of 0 is logged as $0.000, while a missing or non-numeric cost is logged as unknown.
TEST(BrainAnswer, ChoosesTheResultAndReadsItsCost) {
    struct Case {
        std::string name;
        std::string output;
        std::string failure;  // empty: a story
        std::string cost;     // in the log line
        std::string title;
    };
    const std::string story = std::string(R"("structured_output":)") + kStory;
    // Differs from the good story in its title, so the title check shows which element of a list
    // was chosen.
    const std::string other = std::string(R"("structured_output":)") +
                              R"({"corrections":[],"keep":[],"headline":[],"windowTitle":"","callouts":[],)"
                              R"("title":"other","caption":"","hashtags":[]})";
    const std::vector<Case> cases{
        {"result before the last element",
         "[{\"type\":\"system\"},{\"type\":\"result\",\"total_cost_usd\":0.0523," + story + "},{\"type\":\"x\"," +
             other + "}]",
         "", "($0.052)", "Fast sync"},
        {"no result element: the last", "[{\"type\":\"assistant\"," + other + "},{\"type\":\"x\"," + story + "}]", "",
         "(cost unknown)", "Fast sync"},
        {"cost not a number", "{\"total_cost_usd\":\"0.05\"," + story + "}", "", "(cost unknown)", "Fast sync"},
        {"cost of zero", "{\"total_cost_usd\":0," + story + "}", "", "($0.000)", "Fast sync"},
        {"is_error false is no error", "{\"is_error\":false," + story + "}", "", "(cost unknown)", "Fast sync"},
        {"a list with a non-object", "[1,{" + story + "}]", "claude returned no result", "", ""},
        {"a scalar", "42", "claude's answer is not a JSON array or object", "", ""},
        {"structured output not an object", "{\"structured_output\":[1]}",
         "claude's structured output is not a JSON object", "", ""},
        {"structured output null", "{\"structured_output\":null}", "claude's structured output is not a JSON object",
         "", ""},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        try {
            // The seconds are logged with one decimal, so 2.345 becomes 2.3.
            Story s = Brain::read(c.output, "opus", 2.345);
            std::string log = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(c.failure.empty()) << c.name;
            EXPECT_EQ(log, "director: brain: claude opus wrote the story in 2.3 s " + c.cost + "\n") << c.name;
            EXPECT_EQ(s.title, c.title) << c.name;
        } catch (const Brain::Failure& e) {
            // Ends the capture on the failure path too, or the next case couldn't start its own.
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(e.what(), c.failure) << c.name;
        }
    }
}

TEST(BrainPrompt, TranscriptLinesRangeAndSymbols) {
    TakeMap take;
    take.phrases = {{3, "we shipped it", 2.0, 5.0, {0, 1}}, {4, "later", 10.0, 10.25, {1, 2}}};
    // Builds the prompt for the same two phrases with a single event, so a test line varies just
    // the event's time, strength or kind.
    auto withReveal = [&](double time, double strength, TakeEvent::Kind kind = TakeEvent::Kind::reveal) {
        TakeMap t = take;
        t.events = {TakeEvent{kind, time, std::nullopt, strength, std::nullopt}};
        return Brain::prompt(t, "a launch video", sampleBrand(), {20.9, 35.5});
    };
    const std::string marked = "[3] 3.0s (screen changes): we shipped it\n";
    const std::string plain = "[3] 3.0s: we shipped it\n";
    // The phrase lasts from 2.0 to 5.0 and is marked by a reveal from 1 s before its start to 0.5
    // s after its end, both ends included: 1.0 and 5.5 count, 0.99 and 5.6 don't. The strength
    // must be at least 0.4, and a click never marks it.
    EXPECT_THAT(withReveal(1.0, 0.4), HasSubstr(marked));
    EXPECT_THAT(withReveal(5.5, 0.9), HasSubstr(marked));
    EXPECT_THAT(withReveal(5.6, 0.9), HasSubstr(plain));
    EXPECT_THAT(withReveal(0.99, 0.9), HasSubstr(plain));
    EXPECT_THAT(withReveal(3.0, 0.39), HasSubstr(plain));
    EXPECT_THAT(withReveal(3.0, 1.0, TakeEvent::Kind::click), HasSubstr(plain));

    const std::string p = withReveal(100, 1);
    // The phrase lasts exactly 0.25 s; the tie is rounded to the even digit, which gives 0.2 and
    // not 0.3.
    EXPECT_THAT(p, HasSubstr("[4] 0.2s: later\n"));
    EXPECT_THAT(
        p,
        HasSubstr("\n\nBrand: Acme \u2014 Sync that works\nWhat the creator wants this video to be: a launch video\n"));
    EXPECT_THAT(p, HasSubstr("(normally the order said), 20\u201335 seconds of speech in total."));
    EXPECT_THAT(p, HasSubstr("- windowTitle: \"Acme \u2014 <2 or 3 words>\".\n"));
    // The symbols are listed in alphabetical order, so a new one has to be put in its place here.
    EXPECT_THAT(p, HasSubstr("symbol one of: bolt.fill, camera.fill, chart.line.uptrend.xyaxis, checkmark, "
                             "clock.fill, cursorarrow.motionlines, eye.fill, hammer.fill, heart.fill, iphone, "
                             "laptopcomputer, lock.fill, mic.fill, play.rectangle.fill, rectangle.portrait.fill, "
                             "rectangle.split.1x2.fill, sparkles, star.fill, text.bubble.fill, wand.and.stars.\n"));
    EXPECT_THAT(p, testing::StartsWith("You're the editor of a short, polished, premium promo film"));
    EXPECT_THAT(p, testing::EndsWith("hashtags (lowercase, no #, at most 5)."));

    EXPECT_THAT(Brain::prompt(take, std::nullopt, sampleBrand(), {20, 35}),
                HasSubstr("wants this video to be: a clear, compelling story of what they made\n"));
    // An empty wish is used as it is; the default sentence stands in only when there is no wish.
    EXPECT_THAT(Brain::prompt(take, std::string(), sampleBrand(), {20, 35}), HasSubstr("wants this video to be: \n"));
    // Fractions are cut off toward zero, so -0.5 gives 0 and not -1, and 0.9 gives 0.
    EXPECT_THAT(Brain::prompt(take, std::nullopt, sampleBrand(), {-0.5, 0.9}), HasSubstr(", 0\u20130 seconds"));

    // Ranges that can't be shown as whole seconds in order: not a number, infinite, reversed, and
    // 1e300, which is too large for an integer type. Converting such a value to an integer is
    // undefined in C++, so they must be refused first.
    for (Brain::SecondsRange bad : {Brain::SecondsRange{std::nan(""), 30}, Brain::SecondsRange{20, INFINITY},
                                    Brain::SecondsRange{40, 20}, Brain::SecondsRange{0, 1e300}}) {
        EXPECT_THROW(Brain::prompt(take, std::nullopt, sampleBrand(), bad), Brain::Failure);
    }
}

TEST(BrainCall, ArgumentsAndSchema) {
    const std::vector<std::string> expected{"-p",
                                            "--model",
                                            "haiku",
                                            "--output-format",
                                            "json",
                                            "--tools",
                                            "",
                                            "--strict-mcp-config",
                                            "--no-session-persistence",
                                            "--setting-sources",
                                            "",
                                            "--system-prompt",
                                            "You are a film editor. Answer only with the requested structured output.",
                                            "--effort",
                                            "low",
                                            "--json-schema",
                                            Brain::schema()};
    // Compares the whole list in order, so an option that moves away from its value fails as well.
    EXPECT_EQ(Brain::arguments("haiku"), expected);

    const std::string& schema = Brain::schema();
    // Pins the length of the schema text, white space included; any edit to the schema means a new
    // number here.
    EXPECT_EQ(schema.size(), 1119u);
    auto parsed = nlohmann::ordered_json::parse(schema);
    EXPECT_EQ(parsed["required"], (nlohmann::ordered_json{"corrections", "keep", "trims", "flags", "payoff", "headline",
                                                          "windowTitle", "callouts", "title", "caption", "hashtags"}));
    EXPECT_EQ(parsed["properties"]["headline"]["minItems"], 1);
    EXPECT_EQ(parsed["properties"]["headline"]["maxItems"], 2);
    EXPECT_EQ(parsed["properties"]["callouts"]["items"]["required"],
              (nlohmann::ordered_json{"phrase", "title", "body", "symbol"}));
    // The line breaks and indents are part of the text that is passed on, so the layout is checked
    // as well as the parsed content.
    EXPECT_THAT(schema, HasSubstr(",\n \"properties\":{\n  \"corrections\":"));
    EXPECT_THAT(schema,
                HasSubstr("\n  \"title\":{\"type\":\"string\"},\"caption\":{\"type\":\"string\"},\"hashtags\":"));
}

}  // namespace
}  // namespace tavo
