#include "cli/ig_command.h"
#include "cli/command_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_http_server.h"
#include "support/run_process.h"

namespace tavo {
namespace {

using test::FakeAnswer;
using test::FakeHttpServer;

const std::string kUsage =
    "tavocut ig: usage: tavocut ig <login|logout|whoami|search|trending|fetch|post> \u2026\n";
const std::string kWarning =
    "warning: a token given with --token can be seen by other users of this machine; pipe it to `tavocut ig "
    "login` on standard input instead (docs/INSTAGRAM_SETUP.md)\n";
const std::string kSaved = "Saved to the keyring (com.morv.tavocut, ig-token).\n";

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(TAVO_SOURCE_DIR) + "/tests/engine/ig/fixtures/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().empty()) ADD_FAILURE() << "missing fixture " << name;
    return text.str();
}

TEST(IGClock, MinutesAndSeconds) {
    const std::vector<std::pair<double, std::string>> cases{
        {0, "0:00"}, {59.4, "0:59"}, {59.5, "1:00"}, {125, "2:05"}, {3600, "60:00"}, {0.5, "0:01"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(IGCommand::clock(seconds), text) << seconds;
}

// The `ig` subcommand inside scripts/with-keyring: a private keyring that these tests fill and
// clear, and a stand-in Graph API on the loopback interface.
class IGCommandRun : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("TAVO_KEYRING_HOME")) GTEST_SKIP() << "needs scripts/with-keyring";
        for (const char* name : {"TAVO_IG_TOKEN", "TAVO_IG_USER_ID", "TAVO_IG_GRAPH_VERSION"}) unsetenv(name);
        setenv("TAVO_IG_TEST_ORIGIN", server.origin().c_str(), 1);
        Instagram::deleteToken();
    }
    void TearDown() override {
        unsetenv("TAVO_IG_TEST_ORIGIN");
        Instagram::deleteToken();
    }

    // A healthy Graph API: two reachable accounts, three of four permissions, a quota.
    void answerAll(const std::string& permissions = fixture("permissions.json")) {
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
        std::vector<std::string> arguments{"ig"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        for (const auto& entry : env) {
            const auto eq = entry.find('=');
            setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        std::istringstream in(input);
        std::streambuf* keyboard = std::cin.rdbuf(in.rdbuf());
        std::cin.clear();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Result r;
        std::string usage;
        r.status = CommandTable::dispatch(arguments, usage, r.err);
        r.out = testing::internal::GetCapturedStdout() + usage;
        r.err = testing::internal::GetCapturedStderr() + r.err;
        std::cin.rdbuf(keyboard);
        for (const auto& entry : env) unsetenv(entry.substr(0, entry.find('=')).c_str());
        setenv("TAVO_IG_TEST_ORIGIN", server.origin().c_str(), 1);
        return r;
    }

    static std::string report(const std::string& source) {
        return "@tavo.studio  Instagram 17841400000000001, via Page \"Tavo Studio\"\n"
               "  also reachable: @? (17841400000000002); pick one with TAVO_IG_USER_ID\n"
               "  token        " + source + ", Graph API v26.0\n"
               "  permissions  instagram_basic \u2713  instagram_content_publish \u2713  pages_show_list \u2713  "
               "pages_read_engagement \u2717\n"
               "  publishing   3 of 50 API posts used in the last 24 h\n";
    }

    FakeHttpServer server;
};

TEST_F(IGCommandRun, DispatcherLinesAndStatuses) {
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string out, err;
    };
    const std::vector<Case> cases{
        {{}, 1, "", kUsage},
        {{"selfie"}, 1, "", kUsage},
        {{"Login"}, 1, "", kUsage},
        {{"--token", "EAAG-x"}, 1, "", kUsage},
        {{"search", "cats"}, 1, "", "tavocut ig: ig search is not built yet\n"},
        {{"trending"}, 1, "", "tavocut ig: ig trending is not built yet\n"},
        {{"fetch", "123"}, 1, "", "tavocut ig: ig fetch is not built yet\n"},
        {{"post", "reel.mp4", "--yes"}, 1, "", "tavocut ig: ig post is not built yet\n"},
        {{"logout"}, 0, "No token was saved.\n", ""},
        {{"whoami"}, 1, "",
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
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(IGCommandRun, LoginFromStandardInputThenWhoamiAndLogout) {
    answerAll();
    auto r = ig({"login"}, "  EAAG-piped \r\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, report("standard input") + kSaved);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Instagram::storedToken(), "EAAG-piped");
    // Accounts twice (the current one, then all), permissions, quota; with the trimmed token.
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& request : seen) EXPECT_EQ(request.header("Authorization"), "OAuth EAAG-piped");

    r = ig({"whoami"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, report("keyring"));
    r = ig({"whoami"}, "", {"TAVO_IG_TOKEN=EAAG-environment"});
    EXPECT_EQ(r.out, report("TAVO_IG_TOKEN"));
    EXPECT_EQ(server.requests().back().header("Authorization"), "OAuth EAAG-environment");

    r = ig({"logout"});
    EXPECT_EQ(r.out, "Forgot the Instagram token.\n");
    r = ig({"logout"});
    EXPECT_EQ(r.out, "No token was saved.\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(IGCommandRun, LoginWithTheOptionWarnsOnce) {
    answerAll();
    auto r = ig({"login", "--token", "EAAG-option"}, "EAAG-ignored\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kWarning);
    EXPECT_EQ(r.out, report("--token") + kSaved);
    EXPECT_EQ(Instagram::storedToken(), "EAAG-option");
    // An empty value counts as none: the token comes from standard input, without a warning.
    r = ig({"login", "--token="}, "EAAG-after\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, report("standard input") + kSaved);
    EXPECT_EQ(Instagram::storedToken(), "EAAG-after");
}

TEST_F(IGCommandRun, LoginWithTheVariableSetStillStoresAndSaysSo) {
    answerAll();
    const auto r = ig({"login"}, "EAAG-new\n", {"TAVO_IG_TOKEN=EAAG-environment"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, report("standard input") + kSaved +
                         "Note: TAVO_IG_TOKEN is set in this shell and takes precedence over the keyring.\n");
    EXPECT_EQ(server.requests().front().header("Authorization"), "OAuth EAAG-new");
    EXPECT_EQ(Instagram::storedToken(), "EAAG-new");
}

TEST_F(IGCommandRun, ARejectedTokenIsNotSaved) {
    Instagram::storeToken("EAAG-earlier");
    server.answer("/v26.0/me/accounts", {.status = 400, .body = fixture("error-token-expired.json")});
    const auto r = ig({"login"}, "EAAG-expired\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "tavocut ig: Instagram rejected that token (Error validating access token: Session has expired on "
              "Sunday, 13-Dec-26 15:00:00 PST. The current time is Monday, 14-Dec-26 09:12:41 PST.); nothing was "
              "saved.\n");
    EXPECT_EQ(Instagram::storedToken(), "EAAG-earlier");
}

TEST_F(IGCommandRun, ACheckThatCannotBeMadeStillSaves) {
    server.answer("/v26.0/me/accounts", {.status = 502, .body = "<html>Bad Gateway</html>"});
    auto r = ig({"login"}, "EAAG-unchecked\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Couldn't check it with Instagram (HTTP 502: <html>Bad Gateway</html>); saving it anyway.\n" +
                         kSaved);
    EXPECT_EQ(Instagram::storedToken(), "EAAG-unchecked");

    // A token that reaches no professional account.
    server.clear();
    server.answer("/v26.0/me/accounts", {.body = R"({"data": []})"});
    r = ig({"login"}, "EAAG-lonely\n");
    EXPECT_EQ(r.out.rfind("Couldn't check it with Instagram (the token sees no Instagram professional account.", 0),
              0u)
        << r.out;
    EXPECT_EQ(Instagram::storedToken(), "EAAG-lonely");
}

TEST_F(IGCommandRun, LoginWithoutAToken) {
    for (const std::string input : {"", "\n", " \t\r\n", "\nEAAG-second-line\n"}) {
        const auto r = ig({"login"}, input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tavocut ig: no token given\n");
    }
    EXPECT_EQ(Instagram::storedToken(), std::nullopt);
}

TEST_F(IGCommandRun, WhoamiLeavesOutWhatCannotBeRead) {
    Instagram::storeToken("EAAG-stored");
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

    server.clear();
    server.answer("/v26.0/me/accounts", {.body = fixture("accounts.json")});
    r = ig({"whoami"}, "", {"TAVO_IG_USER_ID=17841400000000002"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "@?  Instagram 17841400000000002, via Page \"Morv Clips\"\n"
                     "  also reachable: @tavo.studio (17841400000000001); pick one with TAVO_IG_USER_ID\n"
                     "  token        keyring, Graph API v26.0\n");
}

TEST_F(IGCommandRun, TheTestOriginMustBeLoopback) {
    Instagram::storeToken("EAAG-stored");
    for (const std::string origin : {"https://graph.facebook.com", "http://10.0.0.7:8080", "http://127.0.0.1:80/x",
                                     "http://127.0.0.1.example.com:80"}) {
        const auto r = ig({"whoami"}, "", {"TAVO_IG_TEST_ORIGIN=" + origin});
        EXPECT_EQ(r.status, 1) << origin;
        EXPECT_EQ(r.err,
                  "tavocut ig: TAVO_IG_TEST_ORIGIN must be http://127.0.0.1:PORT, the address of a test server\n");
    }
    EXPECT_TRUE(server.requests().empty());
}

// The program itself: the token from a real pipe or from the option, the warning on standard
// error, the exit statuses.
TEST_F(IGCommandRun, ThroughTheProgram) {
    answerAll();
    const auto run = [&](std::vector<std::string> words, const std::string& input) {
        words.insert(words.begin(), {TAVOCUT_PATH, "ig"});
        test::ProcessOptions options;
        options.input = input;
        options.env = {"TAVO_IG_TEST_ORIGIN=" + server.origin(), "TAVO_IG_TOKEN=", "TAVO_IG_USER_ID=",
                       "TAVO_IG_GRAPH_VERSION="};
        return test::runProcess(words, options);
    };
    auto r = run({"login"}, "  EAAG-piped \r\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, report("standard input") + kSaved);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Instagram::storedToken(), "EAAG-piped");

    r = run({"login", "--token", "EAAG-option"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kWarning);
    EXPECT_EQ(r.out, report("--token") + kSaved);
    EXPECT_EQ(Instagram::storedToken(), "EAAG-option");

    r = run({"post", "reel.mp4"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tavocut ig: ig post is not built yet\n");
}

}  // namespace
}  // namespace tavo
