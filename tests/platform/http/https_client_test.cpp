/*
 * Drives the HTTP client against a fake server on the loopback interface, and checks its URL and
 * percent-encoding helpers without one. A test usually registers answers by path, sends a request
 * through http::perform and compares the response, or the text of the error, with what it expects.
 * The server's record of requests then shows what was really sent, or that a refused request never
 * arrived. Answers must be registered before the request that needs them.
 */
#include "platform/http/https_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "support/fake_http_server.h"

namespace tavo {
namespace {

using test::FakeAnswer;
using test::FakeHttpServer;

// The path may carry a query. All other fields keep their defaults, which tests then override one
// by one; an untouched method goes out as GET.
http::Request get(const FakeHttpServer& server, const std::string& path) {
    http::Request r;
    r.url = server.origin() + path;
    return r;
}

// On success the result is "no error", which contains none of the phrases the tests search for, so
// a request that wrongly succeeds fails its check.
std::string errorOf(const http::Request& request) {
    try {
        http::perform(request);
    } catch (const http::Error& e) {
        return e.what();
    }
    return "no error";
}

TEST(HttpsClient, PlainHttpOnlyToLoopback) {
    // Refused before any connection is tried, so no network is needed.
    for (const char* url : {"http://graph.facebook.com/v26.0/me", "http://10.0.0.1/x", "http://128.0.0.1/x",
                            "http://127.0.0.1.example.com/x", "ftp://127.0.0.1/x", "file:///etc/passwd"}) {
        http::Request r;
        r.url = url;
        EXPECT_NE(errorOf(r).find("without encryption"), std::string::npos) << url;
    }
    http::Request r;
    r.url = "not a url";
    EXPECT_NE(errorOf(r).find("not a usable web address"), std::string::npos);

    // A caller that wants https alone gets no exception for the loopback interface either, and
    // the server never sees the request.
    FakeHttpServer server;
    server.answer("/x", {.status = 200, .body = "ok"});
    http::Request strict;
    strict.url = server.origin() + "/x";
    strict.plainLoopback = false;
    EXPECT_NE(errorOf(strict).find("without encryption"), std::string::npos);
    EXPECT_TRUE(server.requests().empty());
    // The same request now passes, which shows that the flag alone caused the refusal.
    strict.plainLoopback = true;
    EXPECT_EQ(http::perform(strict).body, "ok");
}

TEST(HttpsClient, SendsHeadersInOrderAndLaterOnesReplaceEarlier) {
    FakeHttpServer server;
    server.answer("/h", {.status = 201, .body = "{}"});
    http::Request r = get(server, "/h?a=1");
    // The two Authorization names differ in case. Header names are compared without regard to
    // case, so the last entry replaces the first and one header goes out.
    r.headers = {{"Authorization", "OAuth first"}, {"X-One", "1"}, {"authorization", "OAuth second"}};
    const http::Response response = http::perform(r);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "{}");
    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/h?a=1");
    EXPECT_EQ(seen.headerCount("Authorization"), 1u);
    EXPECT_EQ(seen.header("Authorization"), "OAuth second");
    EXPECT_EQ(seen.header("X-One"), "1");
    EXPECT_EQ(seen.headerCount("Expect"), 0u);
}

TEST(HttpsClient, RefusesHeaderValuesWithLineBreaksWithoutShowingThem) {
    FakeHttpServer server;
    http::Request r = get(server, "/h");
    // CR LF ends a header line, so the rest of this value would go out as a header of its own. The
    // request is refused before it is sent, and the error leaves the value out.
    r.headers = {{"Authorization", "OAuth secret\r\nX-Evil: 1"}};
    const std::string error = errorOf(r);
    EXPECT_NE(error.find("line break"), std::string::npos);
    EXPECT_EQ(error.find("secret"), std::string::npos);
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpsClient, BodiesFromTextAndFromFileOffsets) {
    FakeHttpServer server;
    server.answer("/up", {.body = "{}"});
    const std::string path = testing::TempDir() + "/https-client-body.bin";
    std::string bytes;
    // The pattern repeats every 26 bytes. From offset 123456, which is 8 past a multiple of 26,
    // the body starts with 'i' and is 176544 bytes long. A start wrong by a multiple of 26 would
    // look the same at first, but the size check finds it.
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>('a' + i % 26);
    std::ofstream(path, std::ios::binary) << bytes;

    struct Case {
        std::string body;
        bool file;
        std::int64_t offset;
        std::string expected;
    };
    const Case cases[] = {
        {"a=1&b=2", false, 0, "a=1&b=2"},
        {"ignored", true, 0, bytes},  // the file wins over the text body
        {"", true, 123456, bytes.substr(123456)},
        {"", true, 300000, ""},  // an offset at the end sends nothing
        {"", true, 999999, ""},
    };
    for (const Case& c : cases) {
        // Empties the record so that at(0) below is this case's request; the answer is registered
        // again afterwards.
        server.clear();
        server.answer("/up", {.body = "{}"});
        http::Request r = get(server, "/up");
        r.method = "POST";
        r.body = c.body;
        if (c.file) r.file = path;
        r.fileOffset = c.offset;
        EXPECT_EQ(http::perform(r).status, 200);
        const auto seen = server.requests().at(0);
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.body.size(), c.expected.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print bodies of up to 300000
        // bytes.
        EXPECT_TRUE(seen.body == c.expected) << "offset " << c.offset;
        // A file goes with no type of its own; a text body is the form it always was.
        EXPECT_EQ(seen.headerCount("Content-Type"), c.file ? 0u : 1u) << "offset " << c.offset;
        // A client that sends Expect: 100-continue may hold back the body until the server
        // responds to it.
        EXPECT_EQ(seen.headerCount("Expect"), 0u);
    }

    http::Request missing = get(server, "/up");
    missing.method = "POST";
    missing.file = testing::TempDir() + "/no-such-file.bin";
    EXPECT_NE(errorOf(missing).find("cannot read"), std::string::npos);
    http::Request negative = get(server, "/up");
    negative.file = path;
    // The file itself exists, so the offset is the only thing to refuse.
    negative.fileOffset = -1;
    EXPECT_NE(errorOf(negative).find("negative offset"), std::string::npos);
}

TEST(HttpsClient, IdleTimeoutIsNotAWholeTransferLimit) {
    FakeHttpServer server;
    // 24 pieces 0.1 s apart: 2.4 s in all, much longer than the 1 s idle limit, never idle.
    server.answer(
        "/slow",
        {.body = std::string(24, 'x'), .style = FakeAnswer::Style::trickle, .pieceBytes = 1, .pieceDelaySeconds = 0.1});
    http::Request r = get(server, "/slow");
    r.idleTimeoutSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(http::perform(r).body, std::string(24, 'x'));
    // Shows that the transfer really outlasted the 1 s limit; the complete body alone would not
    // prove it.
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    server.answer("/stall", {.body = "{}", .style = FakeAnswer::Style::stall, .stallSeconds = 20});
    http::Request stalled = get(server, "/stall");
    stalled.idleTimeoutSeconds = 1;
    const auto stallStart = std::chrono::steady_clock::now();
    EXPECT_NE(errorOf(stalled).find("sent nothing for 1 s"), std::string::npos);
    // The bound lies between the 1 s limit and the 20 s stall: it leaves room for a slow machine,
    // yet can only be met if the client gives up by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - stallStart, std::chrono::seconds(10));
}

TEST(HttpsClient, CutConnectionsAreErrors) {
    FakeHttpServer server;
    server.answer("/cut", {.body = std::string(1000, 'x'), .style = FakeAnswer::Style::cut});
    // A body that breaks off must surface as an error, not as a short but successful response.
    EXPECT_NE(errorOf(get(server, "/cut")).find("failed"), std::string::npos);
}

TEST(HttpsClient, RefusesAnswersOverTheLimit) {
    FakeHttpServer server;
    // One byte over the limit of 16777216.
    const std::string big((16u << 20) + 1, 'x');
    server.answer("/announced", {.body = big});
    // With no length announced, the client can only notice the excess by counting bytes as they
    // arrive.
    server.answer("/unannounced", {.body = big, .lengthKnown = false});
    server.answer("/exact", {.body = std::string(16u << 20, 'y'), .lengthKnown = false});
    for (const char* path : {"/announced", "/unannounced"})
        EXPECT_NE(errorOf(get(server, path)).find("larger than 16 MiB"), std::string::npos) << path;
    // Exactly 16 MiB is still accepted, so the limit is inclusive.
    EXPECT_EQ(http::perform(get(server, "/exact")).body.size(), 16u << 20);
}

TEST(HttpsClient, FollowsRedirectsOnlyToHttps) {
    FakeHttpServer server;
    // The target is the same loopback server that may be asked directly over plain http; the
    // exception for loopback does not extend to redirects.
    server.answer("/moved", {.status = 302, .headers = {{"Location", server.origin() + "/target"}}});
    server.answer("/target", {.body = "{}"});
    EXPECT_NE(errorOf(get(server, "/moved")).find("not https"), std::string::npos);
    // An error alone could also come after the target was fetched, so the record is checked as
    // well.
    for (const auto& seen : server.requests()) EXPECT_NE(seen.path(), "/target");
}

TEST(HttpsClient, AbsoluteURLs) {
    for (const char* yes : {"https://example.com/a.jpg", "file:///tmp/x.mov", "https://a.b/c?d=e#f"})
        EXPECT_TRUE(http::isAbsoluteURL(yes)) << yes;
    for (const char* no : {"", "not a url", "/relative/path", "example.com/x", "https://"})
        EXPECT_FALSE(http::isAbsoluteURL(no)) << no;
}

TEST(HttpsClient, PercentEncodingBothWays) {
    using namespace std::string_literals;
    // Text, its encoding, and whether decoding the encoding gives the text back.
    const std::vector<std::pair<std::string, std::string>> pairs{
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b&c,d=e+f/g?h#i%", "a%20b%26c%2Cd%3De%2Bf%2Fg%3Fh%23i%25"},
        {"\u00e9\u266a", "%C3%A9%E2%99%AA"},
        {"nul\0byte\x7f\xff"s, "nul%00byte%7F%FF"},
    };
    for (const auto& [text, encoded] : pairs) {
        EXPECT_EQ(http::percentEncoded(text), encoded) << text;
        EXPECT_EQ(http::percentDecoded(encoded), text) << encoded;
    }
    // Escapes in either case are read; a "%" without two hex digits stays as it stands.
    const std::vector<std::pair<std::string, std::string>> decoded{
        {"a%7bb%7D", "a{b}"}, {"%zz%4", "%zz%4"}, {"100%", "100%"}, {"%%41", "%A"}, {"%2", "%2"}};
    // In "%%41" the first "%" is followed by "%4", which is not two hex digits, so it stays and
    // decoding moves on by one character. The next three, "%41", then give "A".
    for (const auto& [text, plain] : decoded) EXPECT_EQ(http::percentDecoded(text), plain) << text;
}

}  // namespace
}  // namespace tavo
