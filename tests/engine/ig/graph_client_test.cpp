/*
 * Runs the Graph client against a local HTTP server with scripted answers and checks three things:
 * the requests that arrive, the values decoded from the answers and the errors thrown. Answers
 * queued for one path are served in order and the last one repeats, so a single answer can serve
 * several calls or clients. Errors reported by the service arrive as IGError, while transport
 * failures arrive as http::Error. Settings from the environment go through process-wide switches,
 * which are reloaded after each change and before the client that depends on them is created.
 */
#include "engine/ig/graph_client.h"

#include "engine/ig/graph_coding.h"
#include "engine/model/json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "engine/model/switches.h"
#include "platform/http/https_client.h"
#include "support/fake_http_server.h"
#include "support/files.h"
#include "support/run_process.h"

namespace tavo {

namespace {

using test::FakeAnswer;
using test::FakeHttpServer;

const std::string kToken = "EAAGtavoTestToken0123456789";

// An empty file counts as missing. The failure is recorded without stopping the test, so later
// checks may fail as well.
std::string fixture(const std::string& name) {
    const std::string text = test::readFile(std::string(TAVO_SOURCE_DIR) + "/tests/engine/ig/fixtures/" + name);
    if (text.empty()) ADD_FAILURE() << "missing fixture " << name;
    return text;
}

FakeAnswer from(const std::string& name, int status = 200) { return {.status = status, .body = fixture(name)}; }

class GraphClientRun : public testing::Test {
protected:
    // The variables are cleared before the reload, so settings from the developer's shell can't
    // change which account or token a test uses.
    void SetUp() override {
        unsetenv("TAVO_IG_USER_ID");
        unsetenv("TAVO_IG_TOKEN");
        useSwitches(Switches::fromEnvironment());
    }
    // Only the account id is cleared here; the test that sets TAVO_IG_TOKEN removes it itself.
    void TearDown() override {
        unsetenv("TAVO_IG_USER_ID");
        useSwitches(Switches::fromEnvironment());
    }

    // The idle limit is long by default so that ordinary tests don't run into it; the transport
    // test passes 1 to make a stalled answer fail quickly.
    GraphClient client(int idleSeconds = 60) {
        return GraphClient(kToken, "v26.0", IGSession{idleSeconds, server.origin()});
    }

    // Returns the IGError that the call throws. Any other exception, http::Error included, passes
    // through and fails the test. If nothing is thrown, a failure is recorded and noToken() is
    // returned only so that the caller has a value to compare.
    template <class F>
    IGError errorOf(F&& f) {
        try {
            f();
        } catch (const IGError& e) {
            return e;
        }
        ADD_FAILURE() << "no IGError";
        return IGError::noToken();
    }

    FakeHttpServer server;
};

TEST_F(GraphClientRun, AccountsSkipPagesWithoutABusinessAccount) {
    server.answer("/v26.0/me/accounts", from("accounts.json"));
    GraphClient ig = client();
    // The second account has no username and is still listed; the empty braces stand for the
    // absent value.
    EXPECT_EQ(ig.accounts(), (std::vector<IGAccount>{{"17841400000000001", "tavo.studio", "Tavo Studio"},
                                                     {"17841400000000002", {}, "Morv Clips"}}));
    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "GET");
    // The braces of the nested field list are percent-encoded, while the commas stay as they are.
    EXPECT_EQ(seen.target, "/v26.0/me/accounts?fields=name,instagram_business_account%7Bid,username%7D");
    EXPECT_EQ(seen.header("Authorization"), "OAuth " + kToken);
    EXPECT_TRUE(seen.body.empty());
}

TEST_F(GraphClientRun, PageTokenFallsBackToItsOwnAccount) {
    server.answer("/v26.0/me/accounts", from("error-page-token.json", 400));
    server.answer("/v26.0/me", from("page-me.json"));
    // The two answers for /me go to one client each, in this order. The single error for
    // /me/accounts repeats, so both clients are sent on to /me.
    server.answer("/v26.0/me", from("page-me-unlinked.json"));
    GraphClient ig = client();
    EXPECT_EQ(ig.accounts(), (std::vector<IGAccount>{{"17841400000000001", "tavo.studio", "Tavo Studio"}}));
    const auto seen = server.requests();
    // One request for the account list and one for the fallback.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].target, "/v26.0/me?fields=name,instagram_business_account%7Bid,username%7D");

    // The second answer: a Page without an Instagram account.
    GraphClient other = client();
    EXPECT_EQ(errorOf([&] { other.currentAccount(); }),
              IGError::noAccount("the token sees no Instagram professional account. Link the Instagram account to a "
                                 "Facebook Page and grant pages_show_list (docs/INSTAGRAM_SETUP.md)."));
}

TEST_F(GraphClientRun, ErrorsOfTheAccountQuestionsPassThrough) {
    struct Case {
        std::string fixtureName;
        int status;
        IGError expected;
    };
    // The service's JSON errors keep their code, subcode and message, with empty braces where
    // there is no subcode. The HTML page can't be decoded as such an error, so it becomes an HTTP
    // error with the status and the first 300 bytes of the body.
    const Case cases[] = {
        {"error-token-expired.json", 400,
         IGError::api(
             190, 463,
             "Error validating access token: Session has expired on Sunday, 13-Dec-26 15:00:00 PST. The current "
             "time is Monday, 14-Dec-26 09:12:41 PST.",
             false)},
        {"error-rate-limit.json", 403, IGError::api(4, {}, "(#4) Application request limit reached", true)},
        {"error-user-rate-limit.json", 400,
         IGError::api(17, 2446079, "(#17) User request limit reached Please wait a while before trying again.", true)},
        {"error-unknown-transient.json", 500, IGError::api(1, {}, "An unknown error has occurred.", true)},
        {"bad-gateway.html", 502, IGError::http(502, fixture("bad-gateway.html").substr(0, 300))},
    };
    for (const Case& c : cases) {
        // Drops the previous case's answers and its recorded requests, which the count below
        // relies on.
        server.clear();
        server.answer("/v26.0/me/accounts", from(c.fixtureName, c.status));
        server.answer("/v26.0/me/permissions", from(c.fixtureName, c.status));
        GraphClient ig = client();
        EXPECT_EQ(errorOf([&] { ig.accounts(); }), c.expected) << c.fixtureName;
        EXPECT_EQ(errorOf([&] { ig.permissions(); }), c.expected) << c.fixtureName;
        // Two calls and two requests also show that these errors don't trigger the fallback to
        // /me.
        EXPECT_EQ(server.requests().size(), 2u) << "nothing is retried";
    }
    // An expired token reads as the re-login advice.
    EXPECT_NE(cases[0].expected.description().find("run `tavocut ig login`"), std::string::npos);

    // Code 100 from the fallback itself is thrown.
    server.clear();
    server.answer("/v26.0/me/accounts", from("error-page-token.json", 400));
    server.answer("/v26.0/me", from("error-token-expired.json", 400));
    GraphClient ig = client();
    // The first error sends the client to /me, and the error from /me, code 190, is the one that
    // reaches the caller.
    EXPECT_EQ(errorOf([&] { ig.accounts(); }).code(), 190);

    server.clear();
    server.answer("/v26.0/me/accounts", {.status = 503, .body = ""});
    // The same client asks again after the clear, so accounts() keeps no earlier result. An empty
    // body gives an HTTP error with empty text.
    EXPECT_EQ(errorOf([&] { ig.accounts(); }), IGError::http(503, ""));
}

TEST_F(GraphClientRun, TransportFailuresAreThePlatformsErrors) {
    server.answer("/v26.0/me/accounts", {.body = fixture("accounts.json"), .style = FakeAnswer::Style::cut});
    // The server would stay silent for 20 s, far beyond the client's idle limit of 1 s, so the
    // call has to give up by itself.
    server.answer("/v26.0/me/permissions", {.body = "{}", .style = FakeAnswer::Style::stall, .stallSeconds = 20});
    GraphClient ig = client(1);
    EXPECT_THROW(ig.accounts(), http::Error);
    EXPECT_THROW(ig.permissions(), http::Error);

    // A slow answer that keeps moving arrives whole.
    server.clear();
    // The pauses of 0.05 s between pieces of 40 bytes stay well below the idle limit of 1 s.
    server.answer("/v26.0/me/permissions", {.body = fixture("permissions.json"),
                                            .style = FakeAnswer::Style::trickle,
                                            .pieceBytes = 40,
                                            .pieceDelaySeconds = 0.05});
    EXPECT_EQ(ig.permissions().size(), 3u);

    // Nothing listens on this port once the server is gone.
    int port;
    {
        // The server lives only in this block. Its port is noted first and is closed when the
        // block ends.
        FakeHttpServer gone;
        port = gone.port();
    }
    GraphClient unreachable(kToken, "v26.0", IGSession{1, "http://127.0.0.1:" + std::to_string(port)});
    try {
        unreachable.accounts();
        FAIL();
    } catch (const http::Error& e) {
        // The message of a failed connection must not contain the token either.
        EXPECT_EQ(std::string(e.what()).find(kToken), std::string::npos);
    }
}

TEST_F(GraphClientRun, CurrentAccountChoosesAndCaches) {
    server.answer("/v26.0/me/accounts", from("accounts.json"));
    GraphClient first = client();
    EXPECT_EQ(first.currentAccount().id, "17841400000000001");
    EXPECT_EQ(first.currentAccount().id, "17841400000000001");
    // Two calls but one request: the client remembers its account after the first.
    EXPECT_EQ(server.requests().size(), 1u);

    setenv("TAVO_IG_USER_ID", "17841400000000002", 1);
    useSwitches(Switches::fromEnvironment());
    // Each setting needs a new client, because an existing one would keep the account it has
    // already chosen. The one scripted answer serves all four clients.
    GraphClient chosen = client();
    EXPECT_EQ(chosen.currentAccount(), (IGAccount{"17841400000000002", {}, "Morv Clips"}));

    setenv("TAVO_IG_USER_ID", "999", 1);
    useSwitches(Switches::fromEnvironment());
    GraphClient wrong = client();
    // An id that matches no account is an error that lists the ids the token can see, rather than
    // a silent choice of the first.
    EXPECT_EQ(errorOf([&] { wrong.currentAccount(); }).description(),
              "TAVO_IG_USER_ID 999 isn't one of: 17841400000000001, 17841400000000002");

    setenv("TAVO_IG_USER_ID", "", 1);  // empty counts as unset
    useSwitches(Switches::fromEnvironment());
    GraphClient empty = client();
    EXPECT_EQ(empty.currentAccount().id, "17841400000000001");
}

TEST_F(GraphClientRun, PermissionsKeepOnlyGrantedNames) {
    server.answer("/v26.0/me/permissions", from("permissions.json"));
    GraphClient ig = client();
    EXPECT_EQ(ig.permissions(),
              (std::vector<std::string>{"instagram_basic", "instagram_content_publish", "pages_show_list"}));
    EXPECT_EQ(server.requests().at(0).target, "/v26.0/me/permissions");
}

TEST_F(GraphClientRun, PublishingLimitOfTheCurrentAccount) {
    server.answer("/v26.0/me/accounts", from("accounts.json"));
    // The two limits are served in turn: the first call reads {3, 50}, and the second, from the
    // empty document, falls back to {0, 100}.
    server.answer("/v26.0/17841400000000001/content_publishing_limit", from("publishing-limit.json"));
    server.answer("/v26.0/17841400000000001/content_publishing_limit", from("publishing-limit-empty.json"));
    GraphClient ig = client();
    EXPECT_EQ(ig.publishingLimit(), (IGPublishingLimit{3, 50}));
    EXPECT_EQ(ig.publishingLimit(), (IGPublishingLimit{0, 100}));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);  // the account is asked for once
    EXPECT_EQ(seen[1].target, "/v26.0/17841400000000001/content_publishing_limit?fields=config,quota_usage");

    // An account id that could leave its path segment is refused before any request.
    server.clear();
    server.answer("/v26.0/me/accounts",
                  {.body = R"({"data": [{"name": "P", "instagram_business_account": {"id": "../../me"}}]})"});
    GraphClient odd = client();
    EXPECT_EQ(errorOf([&] { odd.publishingLimit(); }).kind(), IGError::Case::refused);
    // The single request is the account question that delivered the odd id; none was sent for the
    // limit.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(GraphClientRun, WrongShapesNeverCrash) {
    // Data that isn't a list, an account that isn't an object, no data at all, and a permission
    // name that is a number. Both readers get each body and have to treat the misfit parts as
    // absent.
    const char* answers[] = {R"({"data": "x"})", R"({"data": [{"instagram_business_account": []}]})", R"({})",
                             R"({"data": [{"status": "granted", "permission": 5}]})"};
    for (const char* body : answers) {
        server.clear();
        server.answer("/v26.0/me/accounts", {.body = body});
        server.answer("/v26.0/me/permissions", {.body = body});
        GraphClient ig = client();
        EXPECT_TRUE(ig.accounts().empty()) << body;
        EXPECT_TRUE(ig.permissions().empty()) << body;
    }
    server.clear();
    server.answer("/v26.0/me/accounts", {.body = R"({"data": [{"quota_usage": 1e99}]})"});
    // Queued behind the answer above for the second call. The first is an object whose entry holds
    // no account, so it reads as an empty list. This one isn't an object at all, which is an error
    // despite status 200.
    server.answer("/v26.0/me/accounts", {.body = "[]"});
    GraphClient ig = client();
    EXPECT_TRUE(ig.accounts().empty());
    EXPECT_EQ(errorOf([&] { ig.accounts(); }), IGError::http(200, "[]"));
}

TEST_F(GraphClientRun, SendingFormsAndFiles) {
    // Ten digits, so the body received shows directly where sending began.
    const std::string path = testing::TempDir() + "/graph-client-upload.bin";
    std::ofstream(path, std::ios::binary) << "0123456789";
    server.answer("/v26.0/1/media", {.body = R"({"id": "17900"})"});
    GraphClient ig = client();

    IGRequest form{"create the reel container", "POST", graph_coding::graph("1/media", {}, "v26.0")};
    // The text/plain type must give way to the form's own content type, while the unrelated header
    // passes through.
    form.headers = {{"Content-Type", "text/plain"}, {"X-Extra", "1"}};
    form.form = {{"media_type", "REELS"}, {"caption", "a b&c,d"}};
    EXPECT_EQ(ig.send(form), json::Value::parse(R"({"id": "17900"})"));
    auto seen = server.requests().back();
    // In a form body the comma is encoded too, and a space becomes %20 rather than a plus sign.
    EXPECT_EQ(seen.body, "media_type=REELS&caption=a%20b%26c%2Cd");
    EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.header("X-Extra"), "1");

    // Copied with its form fields still set, so that the request has both a form and a file and
    // shows which one is sent.
    IGRequest file = form;
    file.headers = {{"Authorization", "OAuth replaced"}, {"offset", "4"}};
    file.file = path;
    // Skips the first four bytes, 0123, and sends the six that remain.
    file.fileOffset = 4;
    ig.send(file);
    seen = server.requests().back();
    EXPECT_EQ(seen.body, "456789");  // the file wins over the form
    EXPECT_EQ(seen.header("Authorization"), "OAuth replaced");
    // The request's own Authorization replaces the client's; sending both would leave the choice
    // to the server.
    EXPECT_EQ(seen.headerCount("Authorization"), 1u);
}

TEST_F(GraphClientRun, TheTokenNeverReachesAnErrorText) {
    // A service that echoes the request's header back in its error.
    server.answer(
        "/v26.0/me/accounts",
        {.status = 400, .body = R"({"error": {"message": "bad header OAuth )" + kToken + R"(", "code": 2}})"});
    // The token is echoed once inside a JSON error message and once in a plain body, because the
    // two become different kinds of IGError. In both, [token] has to take its place.
    server.answer("/v26.0/me/permissions", {.status = 500, .body = "echo: OAuth " + kToken});
    GraphClient ig = client();
    for (const IGError& e : {errorOf([&] { ig.accounts(); }), errorOf([&] { ig.permissions(); })}) {
        EXPECT_EQ(e.description().find(kToken), std::string::npos) << e.description();
        EXPECT_NE(e.description().find("[token]"), std::string::npos) << e.description();
    }
    // The line break in this token would begin a second header line, so the call has to fail
    // instead of sending it.
    EXPECT_THROW(GraphClient(std::string("token\r\nX: 1"), "v26.0", IGSession{1, server.origin()}).permissions(),
                 http::Error);
}

TEST_F(GraphClientRun, CreationNeedsANonEmptyToken) {
    // An empty token passed explicitly is refused at creation, before any request.
    EXPECT_EQ(errorOf([] { GraphClient(std::string(), "v26.0"); }), IGError::noToken());
    setenv("TAVO_IG_TOKEN", "from-the-environment", 1);
    useSwitches(Switches::fromEnvironment());
    server.answer("/v19.0/me/permissions", {.body = R"({"data": []})"});
    server.answer("/v26.0/me/permissions", {.body = R"({"data": []})"});
    // Without a token argument the client takes the one from the switches, which is why they are
    // reloaded first. The version given here has to appear in the request path.
    GraphClient ig(std::nullopt, "v19.0", IGSession{1, server.origin()});
    EXPECT_EQ(ig.version(), "v19.0");
    ig.permissions();
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "OAuth from-the-environment");
    EXPECT_EQ(server.requests().at(0).path(), "/v19.0/me/permissions");
    // A token is kept exactly as given, blanks included.
    GraphClient blank(std::string(" t "), "v26.0", IGSession{1, server.origin()});
    blank.permissions();
    // One space separates the scheme from the token and the other belongs to the token. The index
    // is 1 because the server still holds the previous client's request.
    EXPECT_EQ(server.requests().at(1).header("Authorization"), "OAuth  t ");
    // TearDown doesn't clear this variable, so leaving it set would carry it beyond this test.
    unsetenv("TAVO_IG_TOKEN");
    useSwitches(Switches::fromEnvironment());
}

// The version is read once per process, so each setting is tried in a fresh run of this program.
TEST(GraphVersion, FromTheEnvironment) {
    // The test plays two parts. Started normally it launches the runs below; started with this
    // variable set it is one of those runs and only checks the version.
    if (const char* expected = std::getenv("TAVO_TEST_EXPECTED_VERSION")) {
        EXPECT_EQ(GraphClient::graphVersion(), expected);
        // The version must come directly after the scheme and host, which take up the first 26
        // characters of the URL.
        EXPECT_EQ(
            graph_coding::accountsRequest(GraphClient::graphVersion()).url.find("/" + std::string(expected) + "/me/"),
            26u);
        // Without this return each run would start further runs of itself.
        return;
    }
    // Removed so that a value from the shell can't decide the first case, which sets no version.
    unsetenv("TAVO_IG_GRAPH_VERSION");
    struct Case {
        std::vector<std::string> env;
        const char* expected;
    };
    // An empty value counts as unset and gives the default version.
    const Case cases[] = {
        {{}, "v26.0"}, {{"TAVO_IG_GRAPH_VERSION=v19.0"}, "v19.0"}, {{"TAVO_IG_GRAPH_VERSION="}, "v26.0"}};
    for (const Case& c : cases) {
        test::ProcessOptions options;
        options.env = c.env;
        options.env.push_back(std::string("TAVO_TEST_EXPECTED_VERSION=") + c.expected);
        // The path leads to the running test program itself, and the filter limits the new process
        // to this one test. Its exit status is 0 only if the checks there pass, and its output is
        // added to the failure message.
        const auto result =
            test::runProcess({"/proc/self/exe", "--gtest_filter=GraphVersion.FromTheEnvironment"}, options);
        EXPECT_EQ(result.status, 0) << c.expected << "\n" << result.out;
    }
}

}  // namespace
}  // namespace tavo
