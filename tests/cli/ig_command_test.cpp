/*
 * Checks the `tavocut ig` subcommand by what it prints, its exit status, what it leaves in the
 * keyring and which HTTP requests it sends. In-process runs go through the fixture's ig(), which
 * swaps standard input, captures both output streams and calls CommandTable::dispatch; other tests
 * start the built program with test::runProcess. The fake server, the token store and the process
 * environment are shared state, so SetUp clears what earlier work may have left and ig() puts the
 * environment and switches back after a run. Answers are queued on the server before the command
 * runs, and the recorded requests are read after it. Tests that post a real movie share one that
 * ffmpeg makes on first use.
 */
#include "cli/ig_command.h"
#include "cli/command_table.h"
#include "engine/ig/token_store.h"
#include "engine/model/switches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/model/edit.h"
#include "engine/model/json.h"
#include "support/fake_http_server.h"
#include "support/files.h"
#include "support/run_process.h"

namespace tavo {
namespace {

using test::FakeAnswer;
using test::FakeHttpServer;

// Expected for no word at all, an unknown word, an option where the word belongs, and `Login`, so
// the subcommand names are matched with their case.
const std::string kUsage = "tavocut ig: usage: tavocut ig <login|logout|whoami|search|trending|fetch|post> \u2026\n";
// Compared as the whole of standard error, so a second copy of the warning would fail a test as
// surely as none.
const std::string kWarning =
    "warning: a token given with --token can be seen by other users of this machine; pipe it to `tavocut ig "
    "login` on standard input instead (docs/INSTAGRAM_SETUP.md)\n";
// The line for commands that need a token and find none; `post` reaches it with --yes, while its
// dry run goes on without a token.
const std::string kNoToken =
    "tavocut ig: no Instagram token. Set one up (docs/INSTAGRAM_SETUP.md), then run `tavocut ig login`, or set "
    "TAVO_IG_TOKEN.\n";
// Printed when `post` is left with no video, which also happens when an option before it takes the
// path as its value.
const std::string kPostUsage =
    "tavocut ig: usage: tavocut ig post <video> [--audio id] [--caption text] \u2026 [--yes]\n";
// Comes last in login's output, after either the account report or the line saying the check could
// not be made; the variable's note, if there is one, follows it.
const std::string kSaved = "Saved to the keyring (com.morv.tavocut, ig-token).\n";

// Reads a saved Graph answer. An empty result is taken for a missing file, so a fixture that is
// meant to be empty cannot be loaded this way. ADD_FAILURE marks the test as failed but does not
// stop it: the caller goes on with the empty text.
std::string fixture(const std::string& name) {
    const std::string text = test::readFile(std::string(TAVO_SOURCE_DIR) + "/tests/engine/ig/fixtures/" + name);
    if (text.empty()) ADD_FAILURE() << "missing fixture " << name;
    return text;
}

// The time is rounded to whole seconds before it is split, so 59.5 becomes 60 and prints as 1:00
// and not 0:60, while 59.4 stays 0:59. A half goes up (0.5 gives 0:01), and there is no hours
// field: 3600 prints as 60:00.
TEST(IGClock, MinutesAndSeconds) {
    const std::vector<std::pair<double, std::string>> cases{{0, "0:00"},   {59.4, "0:59"},  {59.5, "1:00"},
                                                            {125, "2:05"}, {3600, "60:00"}, {0.5, "0:01"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(IGCommand::clock(seconds), text) << seconds;
}

// The `ig` subcommand inside scripts/with-keyring: a private keyring that these tests fill and
// clear, and a stand-in Graph API on the loopback interface.
class IGCommandRun : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("TAVO_KEYRING_HOME")) GTEST_SKIP() << "needs scripts/with-keyring";
        // A token, account or API version set in the developer's shell would change the reports
        // compared below, so the three variables go before the switches are read.
        for (const char* name : {"TAVO_IG_TOKEN", "TAVO_IG_USER_ID", "TAVO_IG_GRAPH_VERSION"}) unsetenv(name);
        // Set before fromEnvironment() builds the switches, so that what it reads already includes
        // the fake server's address.
        setenv("TAVO_IG_TEST_ORIGIN", server.origin().c_str(), 1);
        useSwitches(Switches::fromEnvironment());
        // Tests count on starting without a token: the `logout` row of the dispatcher test, for
        // one, expects that none was saved.
        TokenStore::remove();
    }
    void TearDown() override {
        unsetenv("TAVO_IG_TEST_ORIGIN");
        TokenStore::remove();
    }

    // A healthy Graph API: two reachable accounts, three of four permissions, a quota.
    void answerAll(const std::string& permissions = fixture("permissions.json")) {
        // One call serves several commands in a row: the login test queues these once and then
        // runs login and whoami, which ask for the accounts more than once. An answer for the same
        // path that should come first has to be queued before this call. The quota path holds the
        // id of the account the report names first.
        server.answer("/v26.0/me/accounts", {.body = fixture("accounts.json")});
        server.answer("/v26.0/me/permissions", {.body = permissions});
        server.answer("/v26.0/17841400000000001/content_publishing_limit", {.body = fixture("publishing-limit.json")});
    }

    struct Result {
        int status = 0;
        std::string out, err;
    };

    // Runs `tavocut ig` with these words through the engine's command table, in this process:
    // `input` stands for standard input and `env` adds variables for this run only.
    Result ig(const std::vector<std::string>& words, const std::string& input = "",
              const std::vector<std::string>& env = {}) {
        // dispatch() takes the whole command line after the program's name, so the subcommand's
        // own name leads the words.
        std::vector<std::string> arguments{"ig"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        // Splits at the first '=', so a value may hold further ones: TAVO_IG_TOKEN=EAAG-env sets
        // TAVO_IG_TOKEN to EAAG-env. An entry has to contain an '='; without one, eq + 1 wraps
        // round to 0 and the variable would get its own name as its value.
        for (const auto& entry : env) {
            const auto eq = entry.find('=');
            setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        std::istringstream in(input);
        // Points std::cin at the given text and keeps the old buffer. That buffer has to be put
        // back before `in` is destroyed at the end of this function, or std::cin would go on
        // reading from freed memory.
        std::streambuf* keyboard = std::cin.rdbuf(in.rdbuf());
        std::cin.clear();
        // gtest allows one capture per stream at a time, so both captures have to be ended by
        // their GetCaptured call before the next run starts.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Result r;
        std::string usage;
        // dispatch() hands back usage text and an error message through its last two arguments and
        // does not print them itself here, so they are joined to the captured streams below.
        r.status = CommandTable::dispatch(arguments, usage, r.err);
        r.out = testing::internal::GetCapturedStdout() + usage;
        // The right side is worked out before the assignment, so r.err still holds dispatch's
        // message. What the command wrote to standard error while it ran comes first, the closing
        // message after it.
        r.err = testing::internal::GetCapturedStderr() + r.err;
        std::cin.rdbuf(keyboard);
        // The variables are removed, not set back to an earlier value, so after a run that passes
        // one of them it is unset even if it was set before.
        for (const auto& entry : env) unsetenv(entry.substr(0, entry.find('=')).c_str());
        // A run may have replaced the origin through `env`, and the loop above then removed it.
        // Without this line the next run in the same test would not find the fake server.
        setenv("TAVO_IG_TEST_ORIGIN", server.origin().c_str(), 1);
        // What the engine's switches were before the run, for the checks made outside it.
        useSwitches(Switches::fromEnvironment());
        return r;
    }

    // The report that login and whoami print for the answers of answerAll(). `source` is the one
    // part that varies between tests: "standard input", "--token", "keyring" or "TAVO_IG_TOKEN".
    // The other lines follow from the fixtures, so a change to accounts.json, permissions.json or
    // publishing-limit.json needs a change here too.
    static std::string report(const std::string& source) {
        return "@tavo.studio  Instagram 17841400000000001, via Page \"Tavo Studio\"\n"
               "  also reachable: @? (17841400000000002); pick one with TAVO_IG_USER_ID\n"
               "  token        " +
               source +
               ", Graph API v26.0\n"
               "  permissions  instagram_basic \u2713  instagram_content_publish \u2713  pages_show_list \u2713  "
               "pages_read_engagement \u2717\n"
               "  publishing   3 of 50 API posts used in the last 24 h\n";
    }

    // gtest builds a new fixture object for each test, so answers and recorded requests do not
    // carry over, and the server exists before SetUp asks for its origin.
    FakeHttpServer server;
};

TEST_F(IGCommandRun, DispatcherLinesAndStatuses) {
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string out, err;
    };
    // With no token stored, the rows also show the order of the checks: `fetch` without an id and
    // `post` without a video get their usage lines and not the token message, so arguments are
    // looked at first. In `post --yes reel.mp4` the option takes the file name as its value, which
    // leaves no video.
    const std::vector<Case> cases{
        {{}, 1, "", kUsage},
        {{"selfie"}, 1, "", kUsage},
        {{"Login"}, 1, "", kUsage},
        {{"--token", "EAAG-x"}, 1, "", kUsage},
        {{"search", "cats"}, 1, "", kNoToken},
        {{"trending"}, 1, "", kNoToken},
        {{"fetch", "123"}, 1, "", kNoToken},
        {{"fetch"}, 1, "", "tavocut ig: usage: tavocut ig fetch <audio_id> [--out file]\n"},
        {{"post", "--yes", "reel.mp4"}, 1, "", kPostUsage},
        {{"logout"}, 0, "No token was saved.\n", ""},
        {{"whoami"},
         1,
         "",
         "tavocut ig: no Instagram token. Set one up (docs/INSTAGRAM_SETUP.md), then run `tavocut ig login`, or "
         "set TAVO_IG_TOKEN.\n"},
        {{"login"}, 1, "", "tavocut ig: no token given\n"},
    };
    for (const Case& c : cases) {
        const auto r = ig(c.words);
        const std::string label = c.words.empty() ? "(none)" : c.words[0];
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, c.err) << label;
    }
    // The fake server is reachable during these runs, so an empty list means that the commands
    // ended before sending it a request.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(IGCommandRun, LoginFromStandardInputThenWhoamiAndLogout) {
    answerAll();
    // The blanks on both sides and the carriage return have to go: they would otherwise end up in
    // the keyring and in the Authorization header compared below.
    auto r = ig({"login"}, "  EAAG-piped \r\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, report("standard input") + kSaved);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(TokenStore::token(), "EAAG-piped");
    // Accounts twice (the current one, then all), permissions, quota; with the trimmed token.
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& request : seen) EXPECT_EQ(request.header("Authorization"), "OAuth EAAG-piped");

    // The same account is reported, but the source changes from standard input to keyring, which
    // shows that the token was read back from the store.
    r = ig({"whoami"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, report("keyring"));
    // The keyring still holds EAAG-piped here, so the report and the last request show that the
    // variable goes before the stored token.
    r = ig({"whoami"}, "", {"TAVO_IG_TOKEN=EAAG-environment"});
    EXPECT_EQ(r.out, report("TAVO_IG_TOKEN"));
    EXPECT_EQ(server.requests().back().header("Authorization"), "OAuth EAAG-environment");

    r = ig({"logout"});
    EXPECT_EQ(r.out, "Forgot the Instagram token.\n");
    // Logging out twice is not an error: the second run finds nothing to remove, says so and still
    // exits 0.
    r = ig({"logout"});
    EXPECT_EQ(r.out, "No token was saved.\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(IGCommandRun, LoginWithTheOptionWarnsOnce) {
    answerAll();
    // Both ways of giving a token are used at once. The option wins, and the line waiting on
    // standard input must not reach the keyring.
    auto r = ig({"login", "--token", "EAAG-option"}, "EAAG-ignored\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kWarning);
    EXPECT_EQ(r.out, report("--token") + kSaved);
    EXPECT_EQ(TokenStore::token(), "EAAG-option");
    // An empty value counts as none: the token comes from standard input, without a warning.
    r = ig({"login", "--token="}, "EAAG-after\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, report("standard input") + kSaved);
    // The keyring held EAAG-option until this login, so a new token replaces the old one without a
    // logout in between.
    EXPECT_EQ(TokenStore::token(), "EAAG-after");
}

TEST_F(IGCommandRun, LoginWithTheVariableSetStillStoresAndSaysSo) {
    answerAll();
    // The two tokens differ so that the test can tell which one is checked and which one is
    // stored.
    const auto r = ig({"login"}, "EAAG-new\n", {"TAVO_IG_TOKEN=EAAG-environment"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, report("standard input") + kSaved +
                         "Note: TAVO_IG_TOKEN is set in this shell and takes precedence over the keyring.\n");
    // Login has to check the token it is about to save. If the variable won here as it does for
    // whoami, this request would carry EAAG-environment and the wrong token would be judged.
    EXPECT_EQ(server.requests().front().header("Authorization"), "OAuth EAAG-new");
    EXPECT_EQ(TokenStore::token(), "EAAG-new");
}

TEST_F(IGCommandRun, ARejectedTokenIsNotSaved) {
    // An older token is stored first, so the last check can tell "left as it was" from "erased".
    TokenStore::store("EAAG-earlier");
    // A 400 with a token error in its body counts as Instagram's verdict on the token: login exits
    // 1, quotes the message from the body and writes nothing. The 502 in the next test is no such
    // verdict and leads to the opposite result.
    server.answer("/v26.0/me/accounts", {.status = 400, .body = fixture("error-token-expired.json")});
    const auto r = ig({"login"}, "EAAG-expired\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "tavocut ig: Instagram rejected that token (Error validating access token: Session has expired on "
              "Sunday, 13-Dec-26 15:00:00 PST. The current time is Monday, 14-Dec-26 09:12:41 PST.); nothing was "
              "saved.\n");
    EXPECT_EQ(TokenStore::token(), "EAAG-earlier");
}

TEST_F(IGCommandRun, ACheckThatCannotBeMadeStillSaves) {
    // A gateway error says nothing about the token itself, so login reports the status and body,
    // saves the token and exits 0.
    server.answer("/v26.0/me/accounts", {.status = 502, .body = "<html>Bad Gateway</html>"});
    auto r = ig({"login"}, "EAAG-unchecked\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Couldn't check it with Instagram (HTTP 502: <html>Bad Gateway</html>); saving it anyway.\n" + kSaved);
    EXPECT_EQ(TokenStore::token(), "EAAG-unchecked");

    // A token that reaches no professional account.
    server.clear();
    server.answer("/v26.0/me/accounts", {.body = R"({"data": []})"});
    r = ig({"login"}, "EAAG-lonely\n");
    // rfind with position 0 can match at the very start or nowhere, so this tests for a prefix;
    // the rest of the message is left open.
    EXPECT_EQ(r.out.rfind("Couldn't check it with Instagram (the token sees no Instagram professional account.", 0), 0u)
        << r.out;
    EXPECT_EQ(TokenStore::token(), "EAAG-lonely");
}

TEST_F(IGCommandRun, LoginWithoutAToken) {
    // The last input shows that one line is read and no more: its first line is blank, so login
    // gives up although a token stands on the second. Blanks, a tab and a carriage return are
    // trimmed down to nothing and count as no token too.
    for (const std::string input : {"", "\n", " \t\r\n", "\nEAAG-second-line\n"}) {
        const auto r = ig({"login"}, input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tavocut ig: no token given\n");
    }
    // A failed login must not leave an empty entry behind; the store has to report that there is
    // no token.
    EXPECT_EQ(TokenStore::token(), std::nullopt);
}

TEST_F(IGCommandRun, WhoamiLeavesOutWhatCannotBeRead) {
    // One account, one granted permission and a quota request that fails. The report drops the
    // "also reachable" and "publishing" lines, marks the three permissions that are not in the
    // answer with a cross, and adds advice because instagram_content_publish is among them. The
    // exit status stays 0, since the account itself was found.
    TokenStore::store("EAAG-stored");
    server.answer("/v26.0/me/accounts", {.body = R"({"data": [
        {"name": "Tavo Studio", "instagram_business_account": {"id": "17841400000000001", "username": "tavo.studio"}}
    ]})"});
    server.answer("/v26.0/me/permissions",
                  {.body = R"({"data": [{"permission": "instagram_basic", "status": "granted"}]})"});
    server.answer("/v26.0/17841400000000001/content_publishing_limit", {.status = 500, .body = "{}"});
    auto r = ig({"whoami"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "@tavo.studio  Instagram 17841400000000001, via Page \"Tavo Studio\"\n"
              "  token        keyring, Graph API v26.0\n"
              "  permissions  instagram_basic \u2713  instagram_content_publish \u2717  pages_show_list \u2717  "
              "pages_read_engagement \u2717\n"
              "  Posting needs instagram_content_publish: add it in Graph API Explorer and make a new token.\n");

    // Now neither permissions nor quota has an answer on the server, so both lines are left out.
    // TAVO_IG_USER_ID picks the second account, and the first one moves to the "also reachable"
    // line.
    server.clear();
    server.answer("/v26.0/me/accounts", {.body = fixture("accounts.json")});
    r = ig({"whoami"}, "", {"TAVO_IG_USER_ID=17841400000000002"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "@?  Instagram 17841400000000002, via Page \"Morv Clips\"\n"
              "  also reachable: @tavo.studio (17841400000000001); pick one with TAVO_IG_USER_ID\n"
              "  token        keyring, Graph API v26.0\n");
}

TEST_F(IGCommandRun, TheTestOriginMustBeLoopback) {
    // With a token in the keyring, the runs below cannot fail for want of one, so the error has to
    // come from the origin.
    TokenStore::store("EAAG-stored");
    // Four ways to miss the allowed form: another scheme and host, a host outside the loopback
    // interface, a path after the port, and a host name that merely begins with the loopback
    // address. The last one would get through a plain prefix comparison.
    for (const std::string origin : {"https://graph.facebook.com", "http://10.0.0.7:8080", "http://127.0.0.1:80/x",
                                     "http://127.0.0.1.example.com:80"}) {
        const auto r = ig({"whoami"}, "", {"TAVO_IG_TEST_ORIGIN=" + origin});
        EXPECT_EQ(r.status, 1) << origin;
        EXPECT_EQ(r.err,
                  "tavocut ig: TAVO_IG_TEST_ORIGIN must be http://127.0.0.1:PORT, the address of a test server\n");
    }
    // A refused origin must not make the command fall back to the fixture's own server either.
    EXPECT_TRUE(server.requests().empty());
}

// The installed program has no road to a stand-in server: the variable is ignored, and the token
// goes nowhere but to Instagram over https (here a proxy that answers nothing).
TEST_F(IGCommandRun, TheInstalledProgramIgnoresTheTestOrigin) {
    // The fake server is made ready to answer in full, so a program that did follow the variable
    // would exit 0 and leave requests behind, and the checks below would show it.
    answerAll();
    const auto r = test::runProcess(
        {TAVOCUT_PATH, "ig", "whoami"},
        {.env = {"TAVO_IG_TEST_ORIGIN=" + server.origin(), "TAVO_IG_TOKEN=EAAG-secret",
                 "https_proxy=http://127.0.0.1:9", "HTTPS_PROXY=http://127.0.0.1:9", "no_proxy=", "NO_PROXY="},
         .timeoutSeconds = 60});
    // The run has to fail, because its https requests go to a proxy that is not there; the next
    // two lines rule out that the test origin played a part.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err.find("TAVO_IG_TEST_ORIGIN"), std::string::npos) << r.err;
    EXPECT_TRUE(server.requests().empty());
}

// The program itself: the token from a real pipe or from the option, the warning on standard
// error, the exit statuses.
TEST_F(IGCommandRun, ThroughTheProgram) {
    answerAll();
    // `words` is taken by value so that the program's path and `ig` can be put in front.
    // TAVOCUT_TESTING_PATH is a different program from TAVOCUT_PATH in the test above: this one
    // does follow TAVO_IG_TEST_ORIGIN.
    const auto run = [&](std::vector<std::string> words, const std::string& input) {
        words.insert(words.begin(), {TAVOCUT_TESTING_PATH, "ig"});
        test::ProcessOptions options;
        options.input = input;
        options.env = {"TAVO_IG_TEST_ORIGIN=" + server.origin(),
                       "TAVO_IG_TOKEN=", "TAVO_IG_USER_ID=", "TAVO_IG_GRAPH_VERSION="};
        return test::runProcess(words, options);
    };
    auto r = run({"login"}, "  EAAG-piped \r\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, report("standard input") + kSaved);
    EXPECT_EQ(r.err, "");
    // The child process stored the token and this process reads it, so both have to be using the
    // same keyring.
    EXPECT_EQ(TokenStore::token(), "EAAG-piped");

    r = run({"login", "--token", "EAAG-option"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kWarning);
    EXPECT_EQ(r.out, report("--token") + kSaved);
    EXPECT_EQ(TokenStore::token(), "EAAG-option");

    r = run({"post"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kPostUsage);
}

// A small movie that passes every check: 1080×1920 H.264 with AAC sound, four seconds. Made once
// for all the tests that post it; its folder goes when the program ends.
const std::filesystem::path& cleanReel() {
    // Declared before `path`, because the lambda below builds the file inside this folder. Both
    // are function statics: the first caller pays for the encoding, and later calls return the
    // same path.
    static const test::TempFolder dir("tavo-ig-post");
    static const std::filesystem::path path = [] {
        // The space in the name is carried into the printed reel line and into the upload command
        // that the dry-run tests compare.
        const auto file = dir / "clean reel.mp4";
        // env looks ffmpeg up on PATH, and that ffmpeg needs libx264. The two inputs are
        // generated, a test picture of 30 × 4 = 120 frames and a 440 Hz tone, so no media file is
        // needed. The ultrafast preset and the high crf give up picture quality for a quick encode
        // and a small file.
        const auto r = test::runProcess({"/usr/bin/env",
                                         "ffmpeg",
                                         "-v",
                                         "error",
                                         "-y",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc2=size=1080x1920:rate=30:duration=4",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=frequency=440:duration=4:sample_rate=48000",
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "ultrafast",
                                         "-crf",
                                         "38",
                                         "-pix_fmt",
                                         "yuv420p",
                                         "-c:a",
                                         "aac",
                                         "-b:a",
                                         "96k",
                                         "-movflags",
                                         "+faststart",
                                         "-shortest",
                                         file.string()});
        // This does not stop the test, and the path is kept even if ffmpeg failed. Later tests
        // would then fail on an absent or broken movie, so look for this message first.
        EXPECT_EQ(r.status, 0) << r.err;
        return file;
    }();
    return path;
}

// Everything printed after the first line that starts with `start`.
std::string from(const std::string& out, const std::string& start) {
    // The newline in the search ties `start` to the beginning of a line, and at + 1 skips that
    // newline, so the result begins with the matching line itself. In "a\nrequests x" the match is
    // at 1 and the result is "requests x". A match on the very first line is not found, and no
    // match gives an empty string.
    const auto at = out.find("\n" + start);
    return at == std::string::npos ? std::string() : out.substr(at + 1);
}

// A fresh checkout: no token anywhere, no keyring, no network. The dry run still shows the checks
// and every request.
TEST(IGPostDryRun, WithoutTokenOrNetwork) {
    const auto& movie = cleanReel();
    // The bus address names a socket that does not exist, so the keyring service cannot be
    // reached, and https is sent to a proxy port on this machine. The dry run has to get by
    // without either and still exit 0.
    const auto r = test::runProcess({TAVOCUT_PATH, "ig", "post", movie.string(), "--caption", "it's mine"},
                                    {.env = {"TAVO_IG_TOKEN=", "TAVO_IG_TEST_ORIGIN=", "TAVO_KEYRING_HOME=",
                                             "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tavo-no-bus",
                                             "https_proxy=http://127.0.0.1:9", "HTTPS_PROXY=http://127.0.0.1:9"},
                                     .timeoutSeconds = 60});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Taken from the file and not written as a number, because the encoded size can differ from
    // one ffmpeg build to another.
    const std::string size = std::to_string(std::filesystem::file_size(movie));
    // A backslash, a line break and five spaces: the shell's line continuation, so a printed
    // request can be pasted as one command.
    const std::string sep = " \\\n     ";
    // Double quotes here, unlike the single quotes round the form fields, so the shell fills in
    // $TAVO_IG_TOKEN when the command is pasted and the token itself is not printed.
    const std::string auth = "-H \"Authorization: OAuth $TAVO_IG_TOKEN\"";
    // Compares everything above the checks. If that heading were absent, find would return npos,
    // substr would give the whole output and the comparison would fail. The caption "it's mine"
    // counts 9 characters, the apostrophe and the space included.
    EXPECT_EQ(r.out.substr(0, r.out.find("\nchecks\n")),
              "Tavo Cut \u2192 Instagram, dry run: nothing is sent\n"
              "  reel     clean reel.mp4\n"
              "  song     none: the reel keeps only its own sound\n"
              "  caption  \"it's mine\", 9 characters\n"
              "  as       no token yet: see docs/INSTAGRAM_SETUP.md, then `tavocut ig login`\n"
              "  options  Feed and Reels\n");
    // Just the start of the first check is compared here, and the next line makes sure that no
    // check has failed; the wording of the others is left open.
    EXPECT_NE(r.out.find("\nchecks\n  \u2713 H.264 1080\u00d71920, 30 fps"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\u2717"), std::string::npos) << r.out;
    // Compares the requests to the end of the output. With no account known, the ids stay as names
    // in braces. The caption's apostrophe is written as '\'' in the shell's manner: close the
    // quote, add an escaped apostrophe, open it again. The file size appears twice, in the heading
    // of step 2 and in the file_size header, and both have to be the real size.
    EXPECT_EQ(
        from(r.out, "requests"),
        "requests (the token shows as $TAVO_IG_TOKEN; ids in braces come from the previous step)\n"
        "\n# 1. create the reel container\n"
        "curl -X POST 'https://graph.facebook.com/v26.0/{ig-user-id}/media'" +
            sep + auth + sep + "--data-urlencode 'media_type=REELS'" + sep +
            "--data-urlencode 'upload_type=resumable'" + sep + "--data-urlencode 'caption=it'\\''s mine'" + sep +
            "--data-urlencode 'share_to_feed=true'\n"
            "\n# 2. upload the video (" +
            size +
            " bytes)\n"
            "curl -X POST 'https://rupload.facebook.com/ig-api-upload/v26.0/{container-id}'" +
            sep + auth + sep + "-H 'offset: 0'" + sep + "-H 'file_size: " + size + "'" + sep + "--data-binary '@" +
            movie.string() +
            "'\n"
            "\n# 3. wait until status_code is FINISHED\n"
            "curl -X GET 'https://graph.facebook.com/v26.0/{container-id}?fields=status_code,status,video_status'" +
            sep + auth +
            "\n"
            "\n# 4. publish\n"
            "curl -X POST 'https://graph.facebook.com/v26.0/{ig-user-id}/media_publish'" +
            sep + auth + sep +
            "--data-urlencode 'creation_id={container-id}'\n"
            "\n# 5. fetch the permalink\n"
            "curl -X GET 'https://graph.facebook.com/v26.0/{media-id}?fields=permalink,shortcode'" +
            sep + auth +
            "\n"
            "\nLooks ready. Add --yes to publish.\n");
}

// The movie's name and the caption, from --caption or from a plan, are shown on the terminal and
// never obeyed by it: escape sequences, bells and carriage returns arrive as text, while the line
// breaks a caption holds stay line breaks.
TEST(IGPostDryRun, NamesAndCaptionsReachTheTerminalAsText) {
    const test::TempFolder dir("tavo-ig-raw");
    // A hex escape in C++ takes in as many hex digits as follow it. These two end at '[' and '.',
    // but a letter from a to f or a digit put right after one would change the byte.
    const auto movie = dir / "reel\x1b[2J\x07.mp4";
    // A copy gives the same clean movie an awkward name without a second encode, so the run still
    // exits 0.
    std::filesystem::copy_file(cleanReel(), movie, std::filesystem::copy_options::overwrite_existing);
    auto plan =
        json::Value::parse(test::readFile(std::string(TAVO_SOURCE_DIR) + "/tests/cli/fixtures/solve/plan.json"));
    // The rest of the plan stays as the fixture has it; these two fields are what the caption is
    // made from.
    plan["caption"] = "from the plan\x1b]0;title\x07";
    plan["hashtags"] = {"tag\r"};
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program opens it.
    std::ofstream(dir / "plan.json") << plan.dump();
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> shown;  // parts of what is printed
    };
    // The doubled backslashes stand for the text \x1B as printed, not for the byte. In the second
    // case the header line cuts the caption at its first line break and adds an ellipsis, while
    // the request holds all of it: the caption, a blank line and #tag, with real line breaks and
    // the tag's carriage return spelled out.
    const std::vector<Case> cases{
        {{"--caption", "hi\x1b[31m\rthere\x07"},
         {"  reel     reel\\x1B[2J\\x07.mp4\n", "  caption  \"hi\\x1B[31m\\x0Dthere\\x07\", ",
          "'caption=hi\\x1B[31m\\x0Dthere\\x07'"}},
        {{"--plan", (dir / "plan.json").string()},
         {"  caption  \"from the plan\\x1B]0;title\\x07\u2026\", ",
          "'caption=from the plan\\x1B]0;title\\x07\n\n#tag\\x0D'"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{TAVOCUT_PATH, "ig", "post", movie.string()};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const auto r =
            test::runProcess(argv, {.env = {"TAVO_IG_TOKEN=", "TAVO_IG_TEST_ORIGIN=", "TAVO_KEYRING_HOME=",
                                            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tavo-no-bus",
                                            "https_proxy=http://127.0.0.1:9", "HTTPS_PROXY=http://127.0.0.1:9"},
                                    .timeoutSeconds = 60});
        SCOPED_TRACE(c.options.front());
        EXPECT_EQ(r.status, 0) << r.err;
        // Searches the whole output, so a raw byte slipping through in a line that `shown` does
        // not list fails as well.
        for (const char control : {'\x1b', '\x07', '\r'})
            EXPECT_EQ(r.out.find(control), std::string::npos) << "a raw control byte " << int(control) << ":\n"
                                                              << r.out;
        for (const std::string& part : c.shown) EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    }
}

// Publishing a clean reel with --yes, through the stand-in Graph API and upload host.
TEST_F(IGCommandRun, PostPublishesWithProgressAndLink) {
    answerAll();
    // The ids link the steps: creating the container returns 1790001, which is then the address
    // for the upload and for the status request, and publishing returns 1800002, whose permalink
    // is fetched last. The upload host is played by the same server and is told apart by its path.
    server.answer("/v26.0/777", {.body = R"({"audio_id":"777","title":"Lo Fi","ig_username":"beats"})"});
    server.answer("/v26.0/17841400000000001/media", {.body = R"({"id":"1790001"})"});
    server.answer("/ig-api-upload/v26.0/1790001", {.body = R"({"success":true})"});
    // FINISHED on the first request, so the wait for processing ends at once.
    server.answer("/v26.0/1790001", {.body = R"({"status_code":"FINISHED"})"});
    server.answer("/v26.0/17841400000000001/media_publish", {.body = R"({"id":"1800002"})"});
    server.answer("/v26.0/1800002", {.body = R"({"permalink":"https://www.instagram.com/reel/AbC/"})"});
    const auto& movie = cleanReel();
    // The fractions are there on purpose: 1500.9 and 45.9 are cut, not rounded, so 1500 and 45
    // have to appear both in the printed lines and in the request body.
    const auto r = ig({"post", movie.string(), "--audio", "777", "--trial", "--cover-offset", "1500.9",
                       "--music-volume", "45.9", "--yes"},
                      "", {"TAVO_IG_TOKEN=EAAG-env"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string size = std::to_string(std::filesystem::file_size(movie));
    EXPECT_EQ(r.out.substr(0, r.out.find("\nchecks\n")),
              "Tavo Cut \u2192 Instagram\n"
              "  reel     clean reel.mp4\n"
              "  song     \"Lo Fi\" \u00b7 beats, music 45, voice 100: Instagram adds it at publish\n"
              "  caption  none\n"
              "  as       @tavo.studio (17841400000000001), 3 of 50 API posts used in 24 h\n"
              "  options  Feed and Reels, trial reel, graduated by hand in the app, cover frame at 1500 ms\n");
    // The megabytes are decimal and come from integer division, so a file of 2,900,000 bytes would
    // read 2 MB and one below a million 0 MB.
    EXPECT_NE(r.out.find("\n\n  container 1790001\n  uploading " + std::to_string(std::stoll(size) / 1000000) +
                         " MB\n  published 1800002\n\nPosted: https://www.instagram.com/reel/AbC/\n"),
              std::string::npos)
        << r.out;
    std::vector<test::SeenRequest> uploads;
    for (const auto& seen : server.requests())
        if (seen.path() == "/ig-api-upload/v26.0/1790001") uploads.push_back(seen);
    // The lines below index uploads[0], so the test has to stop here if there was no upload; a
    // second one would be wrong too.
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].header("Authorization"), "OAuth EAAG-env");
    // The movie's bytes go as they are, with no form type the library would otherwise add.
    EXPECT_EQ(uploads[0].headerCount("Content-Type"), 0u);
    EXPECT_EQ(uploads[0].header("offset"), "0");
    EXPECT_EQ(uploads[0].header("file_size"), size);
    // Written as a plain comparison so that a failure does not print two whole movies.
    EXPECT_TRUE(uploads[0].body == test::readFile(movie));
    for (const auto& seen : server.requests())
        if (seen.path() == "/v26.0/17841400000000001/media") {
            // Decoded, audio_configuration is
            // {"audio_id":"777","audio_volume":45,"video_volume":100} and trial_params is
            // {"graduation_strategy":"MANUAL"}. The comparison covers the order of the fields as
            // well, and there is no caption field because none was given.
            EXPECT_EQ(seen.body,
                      "media_type=REELS&upload_type=resumable&share_to_feed=true&thumb_offset=1500&"
                      "audio_configuration=%7B%22audio_id%22%3A%22777%22%2C%22audio_volume%22%3A45%2C%22"
                      "video_volume%22%3A100%7D&trial_params=%7B%22graduation_strategy%22%3A%22MANUAL%22%7D");
        }
}

// A hosted video with a known account: four requests naming the account, the caption from a plan.
TEST_F(IGCommandRun, PostDryRunOfAHostedVideoWithAPlan) {
    answerAll();
    const test::TempFolder dir("tavo-ig-plan");
    auto plan =
        json::Value::parse(test::readFile(std::string(TAVO_SOURCE_DIR) + "/tests/cli/fixtures/solve/plan.json"));
    plan["caption"] = "Love #cats";
    // A tag may come with or without its '#'. #cats is dropped because the caption already has it;
    // the other two go after a blank line, which gives "Love #cats", two line breaks and "#cat
    // #dogs": 10 + 2 + 10 = 22 characters, the count printed below.
    plan["hashtags"] = {"cat", "#cats", "dogs"};
    std::ofstream(dir / "plan.json") << plan.dump();
    const auto r = ig({"post", "https://cdn.example.com/reel.mp4", "--plan", (dir / "plan.json").string(), "--no-feed"},
                      "", {"TAVO_IG_TOKEN=EAAG-env"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  reel     https://cdn.example.com/reel.mp4\n"), std::string::npos) << r.out;
    // #cat is a tag of its own beside #cats.
    EXPECT_NE(r.out.find("  caption  \"Love #cats\u2026\", 22 characters\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--data-urlencode 'caption=Love #cats\n\n#cat #dogs'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  options  Reels tab only\n"), std::string::npos);
    EXPECT_NE(r.out.find("'https://graph.facebook.com/v26.0/17841400000000001/media_publish'"), std::string::npos);
    // A hosted video needs no upload step, so the list ends at step 4, and the container request
    // names the video's address instead.
    EXPECT_EQ(r.out.find("# 5."), std::string::npos);
    EXPECT_EQ(r.out.find("ig-api-upload"), std::string::npos);
    EXPECT_NE(r.out.find("--data-urlencode 'video_url=https://cdn.example.com/reel.mp4'"), std::string::npos);
    // A dry run may read the account and its quota, but a POST here would mean that something was
    // created.
    for (const auto& seen : server.requests()) EXPECT_EQ(seen.method, "GET") << seen.target;
}

// A song start the platform cannot honour is the last check; 0.05 s passes unremarked.
TEST_F(IGCommandRun, PostWarnsOfASongStartItCannotKeep) {
    answerAll();
    server.answer("/v26.0/777", {.body = R"({"audio_id":"777","title":"Lo Fi","ig_username":"beats"})"});
    const test::TempFolder dir("tavo-ig-edit");
    // The text runs on into the "requests" heading, which ties the warning to the last place in
    // the list of checks.
    const std::string warning =
        "  ! edit.json starts the song at 0.06 s; Instagram's API has no song offset, so the cuts would miss the beat\n"
        "\nrequests";
    // One value on each side of the limit: 0.06 has to warn, while 0.05 is the limit itself and
    // still passes.
    for (const double start : {0.06, 0.05}) {
        Edit edit;
        edit.songStart = start;
        json::write(edit, dir / "edit.json");
        const auto r =
            ig({"post", "https://cdn.example.com/reel.mp4", "--audio", "777", "--edit", (dir / "edit.json").string()},
               "", {"TAVO_IG_TOKEN=EAAG-env"});
        EXPECT_EQ(r.status, 0) << r.err;
        // No volumes are given in these words, so this line also fixes the defaults: music 30 and
        // voice 100.
        EXPECT_NE(r.out.find("  song     \"Lo Fi\" \u00b7 beats, music 30, voice 100: Instagram adds it at publish\n"),
                  std::string::npos)
            << r.out;
        // Compares two truth values, so it asks for the warning at 0.06 and for its absence at
        // 0.05.
        EXPECT_EQ(r.out.find(warning) != std::string::npos, start > 0.05) << r.out;
    }
}

TEST_F(IGCommandRun, PostFailuresEndWithTheirLine) {
    // string() returns a temporary; binding it to a const reference keeps it alive to the end of
    // the test.
    const auto& movie = cleanReel().string();
    struct Case {
        std::string name;
        std::vector<std::string> words;
        std::vector<std::string> env;
        // Whether answerAll() is queued for the row. It is needed where the failure comes from
        // comparing TAVO_IG_USER_ID with the accounts Instagram returns.
        bool answer;
        // The exact standard error. A row that leaves it empty is held to a looser rule: the
        // output has to contain the "tavocut ig: " prefix.
        std::string err;
    };
    const std::vector<Case> cases{
        {"no movie", {"post"}, {}, false, kPostUsage},
        {"--yes swallows the movie", {"post", "--yes", movie}, {}, false, kPostUsage},
        {"errors refuse to post",
         {"post", "/nonexistent/reel.mp4", "--yes"},
         {},
         false,
         "tavocut ig: not posting: fix the \u2717 items first\n"},
        {"no token", {"post", movie, "--yes"}, {}, false, kNoToken},
        {"no account",
         {"post", movie, "--yes"},
         {"TAVO_IG_TOKEN=EAAG-env", "TAVO_IG_USER_ID=999"},
         true,
         "tavocut ig: TAVO_IG_USER_ID 999 isn't one of: 17841400000000001, 17841400000000002\n"},
        {"missing plan", {"post", movie, "--plan", "/nonexistent/plan.json"}, {}, false, ""},
        {"bad number",
         {"post", movie, "--music-volume", "1e300"},
         {},
         false,
         "tavocut ig: --music-volume 1e300 is out of range\n"},
    };
    for (const Case& c : cases) {
        // Without this, the answers queued for the "no account" row would still be served to the
        // rows after it.
        server.clear();
        if (c.answer) answerAll();
        const auto r = ig(c.words, "", c.env);
        EXPECT_EQ(r.status, 1) << c.name;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err) << c.name;
        }
        EXPECT_NE(r.err.find("tavocut ig: "), std::string::npos) << c.name;
        // These three get past the reading of their arguments before they fail, so their standard
        // output is not compared; the other rows have to fail before printing anything there.
        if (c.name != "errors refuse to post" && c.name != "no token" && c.name != "no account") {
            EXPECT_EQ(r.out, "") << c.name;
        }
    }
    // The dry run with errors lists the requests and exits 0.
    const auto r = ig({"post", "/nonexistent/reel.mp4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("# 5. fetch the permalink"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("\n\nFix the \u2717 items before posting.\n")) << r.out;
}

TEST_F(IGCommandRun, CatalogueSearchTrendingAndFetch) {
    answerAll();
    const std::vector<std::string> token{"TAVO_IG_TOKEN=EAAG-env"};
    server.answer("/v26.0/ig_audio",
                  {.body = R"({"audio":[{"audio_id":"1","title":"Sun","display_artist":"Ada","ig_username":"ada",)"
                           R"("duration_in_ms":29500,"is_ads_eligible":true},)"
                           R"({"audio_id":"123456","title":"Rain","ig_username":"rainy","duration_in_ms":125000}]})"});
    // The loose words are joined with a space into one query, seen below as search_query=lo%20fi.
    auto r = ig({"search", "lo", "fi", "--type", "sound"}, "", token);
    EXPECT_EQ(r.status, 0) << r.err;
    // The id column is as wide as the longest id, six characters here, plus two spaces. 29500 ms
    // is 29.5 s and rounds up to 0:30. The artist is display_artist where there is one, as for
    // Ada; otherwise the user name with an @.
    EXPECT_EQ(r.out, "1       0:30  Sun \u00b7 Ada  (ads ok)\n123456  2:05  Rain \u00b7 @rainy\n");
    // trending takes no query: the extra word is accepted but must not turn up in the second
    // target below. That target also shows music as the default type.
    r = ig({"trending", "ignored", "--json"}, "", token);
    const auto list = json::Value::parse(r.out);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], "1");
    EXPECT_EQ(list[0]["kind"], "music");
    std::vector<std::string> targets;
    for (const auto& seen : server.requests())
        if (seen.path() == "/v26.0/ig_audio") targets.push_back(seen.target);
    EXPECT_EQ(targets, (std::vector<std::string>{
                           "/v26.0/ig_audio?audio_type=sound&search_query=lo%20fi&user_id=17841400000000001",
                           "/v26.0/ig_audio?audio_type=music&user_id=17841400000000001"}));
    // The two-track answer would otherwise still be served ahead of the empty list.
    server.clear();
    answerAll();
    server.answer("/v26.0/ig_audio", {.body = R"({"data":[]})"});
    // A search without words is no usage error; it is sent like any other, and an empty list still
    // gives exit text in words, or [] with --json.
    EXPECT_EQ(ig({"search"}, "", token).out, "Nothing found.\n");
    EXPECT_EQ(ig({"search", "x", "--json"}, "", token).out, "[]\n");

    // A two-second download of a three-minute track is a preview.
    const test::TempFolder dir("tavo-ig-fetch");
    const auto wav = dir / "source.wav";
    ASSERT_EQ(test::runProcess(
                  {"/usr/bin/env", "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=2", wav.string()})
                  .status,
              0);
    // The download link below names another host, yet its path is answered here: with the test
    // origin set, downloads go to the fake server as well.
    server.answer("/cdn/t.bin", {.body = test::readFile(wav), .headers = {{"Content-Type", "audio/wav"}}});
    server.answer("/v26.0/42",
                  {.body = R"({"audio_id":"42","title":"Song","ig_username":"sam","duration_in_ms":180000,)"
                           R"("download_url":"https://cdn.example.com/cdn/t.bin"})"});
    server.answer("/v26.0/43",
                  {.body = R"({"audio_id":"43","title":"Clip","display_artist":"Kim","duration_in_ms":2400,)"
                           R"("download_url":"https://cdn.example.com/cdn/t.bin"})"});
    server.answer("/v26.0/44", {.body = R"({"audio_id":"44","title":"None"})"});
    // The trailing slash makes --out a folder, which does not exist yet. The file is named after
    // the id and gets the ending .wav, although the link ends in .bin.
    r = ig({"fetch", "42", "--out", (dir / "dl").string() + "/"}, "", token);
    EXPECT_EQ(r.status, 0) << r.err;
    // The length shown is that of the downloaded file, 0:02, set against the 180000 ms, or 3:00,
    // that the catalogue claims; the gap is what makes it a preview.
    EXPECT_EQ(r.out, (dir / "dl" / "42.wav").string() +
                         "\n  Song \u00b7 sam, 0:02: a preview clip of the 3:00 track\n"
                         "  For local analysis and previews only. The posted reel never carries it: Instagram adds the "
                         "song.\n");
    EXPECT_EQ(test::readFile(dir / "dl" / "42.wav"), test::readFile(wav));
    r = ig({"fetch", "43", "--out", (dir / "clip.m4a").string()}, "", token);
    // Cut right before the closing note, so nothing may stand after 0:02: 2 s against a claimed
    // 2400 ms is close enough not to be called a preview. The given file name is kept as it is,
    // .m4a included.
    EXPECT_EQ(r.out.substr(0, r.out.find("\n  For")), (dir / "clip.m4a").string() + "\n  Clip \u00b7 Kim, 0:02");
    r = ig({"fetch", "44"}, "", token);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tavocut ig: Instagram offers no download for 44\n");
    EXPECT_EQ(r.out, "");
    // Track 42 and its download both get new answers, so the old ones have to go first.
    server.clear();
    answerAll();
    server.answer("/v26.0/42",
                  {.body = R"({"audio_id":"42","title":"Song","download_url":"https://cdn.example.com/cdn/t.bin"})"});
    server.answer("/cdn/t.bin", {.status = 403, .body = "expired"});
    r = ig({"fetch", "42", "--out", (dir / "x.wav").string()}, "", token);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tavocut ig: HTTP 403: download link expired or refused\n");
    // A refused download must not leave a file behind, neither an empty one nor one holding the
    // server's error text.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
}

// Texts in Graph answers are written by others (catalogue titles by any user): every line built
// from one shows an escape sequence as text and never hands it to the terminal, and a line break
// in a title stays inside its table row.
TEST_F(IGCommandRun, AnswersReachTheTerminalAsText) {
    const std::string esc = R"(\u001b]52;c;aGk=\u0007)";  // writes the clipboard, as JSON
    // The same sequence in three spellings: `esc` goes into JSON bodies and becomes these bytes
    // once parsed, `raw` goes into a body that is not JSON, and `shown` is the text that has to be
    // printed for either.
    const std::string raw = "\x1b]52;c;aGk=\x07";
    const std::string shown = "\\x1B]52;c;aGk=\\x07";
    const test::TempFolder dir("tavo-ig-shown");
    const std::string accounts = R"({"data":[{"name":"Page )" + esc +
                                 R"(","instagram_business_account":{"id":"17841400000000001",)" + R"("username":"me)" +
                                 esc + R"("}},{"name":"B","instagram_business_account":{"id":"17841400000000002",)" +
                                 R"("username":"other)" + esc + R"("}}]})";
    // Queues the answers for a whole publishing run. `media` is the id that publishing returns.
    // The permalink is served under 1800002 whatever `media` is, so the row with an odd media id
    // looks no further than the container line.
    const auto publishing = [&](const std::string& media, const std::string& link) {
        server.answer("/v26.0/17841400000000001/media", {.body = R"({"id":"1790001"})"});
        server.answer("/ig-api-upload/v26.0/1790001", {.body = R"({"success":true})"});
        server.answer("/v26.0/1790001", {.body = R"({"status_code":"FINISHED"})"});
        server.answer("/v26.0/17841400000000001/media_publish", {.body = R"({"id":")" + media + R"("})"});
        server.answer("/v26.0/1800002", {.body = R"({"permalink":")" + link + R"("})"});
    };
    const std::string movie = cleanReel().string();
    const std::string hosted = "https://cdn.example.com/reel.mp4";
    struct Case {
        std::string name;
        std::function<void()> answer;  // queued before the healthy answers of the same address
        std::vector<std::string> words;
        std::string expected;  // a part of what is printed
    };
    const std::vector<Case> cases{
        {"catalogue title with a line break",
         [&] {
             server.answer("/v26.0/ig_audio", {.body = R"({"audio":[{"audio_id":"1","title":"Sun)" + esc +
                                                       R"(\nRise","display_artist":"Ada","duration_in_ms":29500}]})"});
         },
         {"search", "sun"},
         "1  0:30  Sun" + shown + "\\x0ARise \u00b7 Ada\n"},
        {"catalogue artist",
         [&] {
             server.answer("/v26.0/ig_audio",
                           {.body = R"({"audio":[{"audio_id":"2","title":"T","display_artist":")" + esc + R"("}]})"});
         },
         {"trending"},
         "2  0:00  T \u00b7 " + shown + "\n"},
        {"catalogue user name",
         [&] {
             server.answer("/v26.0/ig_audio",
                           {.body = R"({"audio":[{"audio_id":"3","title":"T","ig_username":")" + esc + R"("}]})"});
         },
         {"trending"},
         "3  0:00  T \u00b7 @" + shown + "\n"},
        {"fetched title and artist",
         [&] {
             // A body that is not sound has no length to measure, which is why the expected line
             // ends in 0:00.
             server.answer("/cdn/t.bin", {.body = "not sound"});
             server.answer("/v26.0/42", {.body = R"({"audio_id":"42","title":")" + esc + R"(","display_artist":")" +
                                                 esc + R"(","download_url":"https://cdn.example.com/cdn/t.bin"})"});
         },
         {"fetch", "42", "--out", (dir / "t.m4a").string()},
         "\n  " + shown + " \u00b7 " + shown + ", 0:00\n"},
        {"whoami's account and Page",
         [&] {
             // Asked twice: for the current account, then for all.
             server.answer("/v26.0/me/accounts", {.body = accounts});
             server.answer("/v26.0/me/accounts", {.body = accounts});
         },
         {"whoami"},
         "@me" + shown + "  Instagram 17841400000000001, via Page \"Page " + shown + "\"\n  also reachable: @other" +
             shown + " (17841400000000002)"},
        {"login's check",
         [&] { server.answer("/v26.0/me/accounts", {.status = 502, .body = "<html>" + raw + "</html>"}); },
         {"login", "--token", "EAAG-x"},
         "Couldn't check it with Instagram (HTTP 502: <html>" + shown + "</html>); saving it anyway.\n"},
        {"post's song",
         [&] {
             server.answer("/v26.0/777",
                           {.body = R"({"audio_id":"777","title":")" + esc + R"(","ig_username":")" + esc + R"("})"});
         },
         {"post", hosted, "--audio", "777"},
         "  song     \"" + shown + "\" \u00b7 " + shown + ", music 30"},
        {"post's account",
         [&] { server.answer("/v26.0/me/accounts", {.body = accounts}); },
         {"post", hosted},
         "  as       @me" + shown + " (17841400000000001), 3 of 50"},
        {"post's problem",
         [&] {
             server.answer("/v26.0/me/accounts",
                           {.status = 400,
                            .body = R"({"error":{"message":"No)" + esc + R"(","type":"OAuthException","code":10}})"});
         },
         {"post", hosted},
         "  as       Instagram error 10: No" + shown + "\n"},
        {"published link",
         [&] { publishing("1800002", "https://www.instagram.com/reel/A" + esc + "/"); },
         {"post", movie, "--yes"},
         "  published 1800002\n\nPosted: "},
        {"published media id",
         [&] { publishing("18" + esc, "https://www.instagram.com/reel/A/"); },
         {"post", movie, "--yes"},
         "  container 1790001\n"},
    };
    // The order matters: clear what the last row left, queue the row's own answer, then the
    // healthy ones. A path's answers are given in the order they were queued, so the row's answer
    // is met first.
    for (const Case& c : cases) {
        server.clear();
        c.answer();
        answerAll();
        const auto r = ig(c.words, "", {"TAVO_IG_TOKEN=EAAG-env"});
        // Both streams are joined because either can reach a terminal; the expected part below is
        // looked for on standard output alone.
        const std::string all = r.out + r.err;
        EXPECT_EQ(all.find_first_of("\x1b\x07"), std::string::npos) << c.name << ": " << all;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.name << ": " << r.out << r.err;
    }
}

// One track whose numbers do not fit costs only itself, and the user hears how many were left
// out; --json stays one document.
TEST_F(IGCommandRun, SearchLeavesOutATrackItCannotRead) {
    answerAll();
    // 1e300 ms is valid JSON but too large for a duration, so track 4 is dropped while track 5
    // after it is still listed. Track 5 has no artist, so its row ends with the title.
    server.answer("/v26.0/ig_audio", {.body = R"({"audio":[{"audio_id":"4","duration_in_ms":1e300},)"
                                              R"({"audio_id":"5","title":"Five","duration_in_ms":5000}]})"});
    auto r = ig({"search", "five"}, "", {"TAVO_IG_TOKEN=EAAG-env"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "5  0:05  Five\n");
    EXPECT_EQ(r.err, "1 track left out: Instagram's answer for it could not be read\n");
    // The note about the dropped track goes to standard error in this mode too; on standard output
    // it would break the parse below.
    r = ig({"search", "five", "--json"}, "", {"TAVO_IG_TOKEN=EAAG-env"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::Value::parse(r.out).size(), 1u);
    EXPECT_EQ(r.err, "1 track left out: Instagram's answer for it could not be read\n");
}

}  // namespace
}  // namespace tavo
