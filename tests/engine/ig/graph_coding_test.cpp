/*
 * Pins the spelling of Graph addresses and form bodies, and the way answers become JSON values or
 * an IGError. The request tests compare whole strings, so the order and escaping of parameters
 * count. The decoding tests go through decodeError, which turns the error thrown by decode into a
 * value that can be compared with the one expected. The last test feeds the readers answers of the
 * wrong shape and expects empty lists or default numbers, not exceptions.
 */
#include "engine/ig/graph_coding.h"

#include <gtest/gtest.h>

#include "engine/model/json.h"

namespace tavo {
namespace {

// Hands back the error that decode throws, so a test can compare it inside an expression. When
// decode succeeds, ADD_FAILURE records that and a placeholder error is returned; FAIL could not be
// used here, because it returns from the function without a value.
IGError decodeError(std::string_view body, int status) {
    try {
        graph_coding::decode(body, status);
    } catch (const IGError& e) {
        return e;
    }
    ADD_FAILURE() << "no error for " << body;
    return IGError::noToken();
}

// Parameters leave sorted by name: user_id is given first below and comes out last. A comma stays
// as it is in the query, braces become %7B and %7D, a blank becomes %20, and an empty parameter
// list leaves no question mark.
TEST(GraphCoding, Addresses) {
    EXPECT_EQ(graph_coding::graph("me/accounts", {{"fields", "name,instagram_business_account{id,username}"}}, "v26.0"),
              "https://graph.facebook.com/v26.0/me/accounts?fields=name,instagram_business_account%7Bid,username%7D");
    EXPECT_EQ(graph_coding::graph("ig_audio_search",
                                  {{"user_id", "1"}, {"search_query", "lo fi"}, {"audio_type", "music"}}, "v26.0"),
              "https://graph.facebook.com/v26.0/ig_audio_search?audio_type=music&search_query=lo%20fi&user_id=1");
    EXPECT_EQ(graph_coding::graph("me/permissions", {}, "v19.0"), "https://graph.facebook.com/v19.0/me/permissions");
}

TEST(GraphCoding, OnlyPlainNamesEnterThePath) {
    struct Case {
        std::string path;
        std::string version;
    };
    // Each row spoils one thing: an empty version or one with extra characters, a dot segment, an
    // empty segment, or a character outside the plain set, including an already escaped slash. The
    // 129 digits are one more than the 128 accepted after the loop.
    const Case refused[] = {
        {"me/accounts", ""},
        {"me/accounts", "v26.0/../x"},
        {"../me", "v26.0"},
        {"me/./accounts", "v26.0"},
        {"1 2/media", "v26.0"},
        {"1?x=2/media", "v26.0"},
        {"1%2F2/media", "v26.0"},
        {"me//accounts", "v26.0"},
        {"1#/media", "v26.0"},
        {"\xC3\xA9/media", "v26.0"},
        {std::string(129, '1') + "/media", "v26.0"},
        {"me/accounts", "v26.0\r\n"},
    };
    for (const Case& c : refused) {
        try {
            graph_coding::graph(c.path, {}, c.version);
            ADD_FAILURE() << c.path << " " << c.version;
        } catch (const IGError& e) {
            EXPECT_EQ(e.kind(), IGError::Case::refused);
            // The last row puts a line break into the version, and the text of the error must
            // still be a single line.
            EXPECT_EQ(e.description().find('\n'), std::string::npos);
        }
    }
    EXPECT_NO_THROW(graph_coding::graph(std::string(128, '1') + "/content_publishing_limit", {}, "v26.0"));
    EXPECT_NO_THROW(graph_coding::graph("17841400000000001/media_publish", {}, "v26.0"));
    // The request builder has to refuse the same kind of dot segment when it arrives inside an id.
    EXPECT_THROW(graph_coding::publishingLimitRequest("1/../2", "v26.0"), IGError);
}

TEST(GraphCoding, PairEncoding) {
    EXPECT_EQ(graph_coding::encode({{"caption", "a b&c,d"}}), "caption=a%20b%26c%2Cd");
    // The last argument lists characters left unescaped, so the comma survives here while & is
    // still written as %26.
    EXPECT_EQ(graph_coding::encode({{"caption", "a b&c,d"}}, ","), "caption=a%20b%26c,d");
    EXPECT_EQ(graph_coding::encode({}), "");
    EXPECT_EQ(graph_coding::encode({{"z", "1"}, {"a", "2"}}), "z=1&a=2");  // not sorted here
    // Keys are escaped too, so the = in this key can't be mistaken for the separator. The accented
    // letter becomes its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(graph_coding::encode({{"k=", "\u00e9~-._+/"}}), "k%3D=%C3%A9~-._%2B%2F");
}

TEST(GraphCoding, JsonValuesAndIds) {
    json::Value config = {{"video_volume", 80}, {"audio_id", "123"}, {"audio_volume", 20}};
    // Key order in the text is alphabetical, not the order in which the keys are given above.
    EXPECT_EQ(graph_coding::json(config), R"({"audio_id":"123","audio_volume":20,"video_volume":80})");
    EXPECT_EQ(graph_coding::json(json::Value("\xff")), "");  // not writable as JSON text

    // Values and expected texts pair up by index. The large number is the top of the unsigned
    // 64-bit range and would come out wrong through a signed type; 42.0 loses its fraction but 1.5
    // keeps it. Booleans, null and arrays have no text form.
    const json::Value values[] = {"abc", 42,   -7,      18446744073709551615ull, 42.0,
                                  1.5,   true, nullptr, json::Value::array()};
    const std::optional<std::string> expected[] = {
        "abc", "42", "-7", "18446744073709551615", "42", "1.5", std::nullopt, std::nullopt, std::nullopt};
    for (std::size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(graph_coding::string(&values[i]), expected[i]) << i;
    EXPECT_EQ(graph_coding::string(nullptr), std::nullopt);
}

TEST(GraphCoding, DecodingGraphErrors) {
    struct Case {
        const char* body;
        int status;
        std::int64_t code;
        std::optional<std::int64_t> subcode;
        std::string message;
        bool transient;
    };
    // An error object decides the outcome even at status 200. A code of 17.9 is cut to 17, while a
    // code given as text, or none, reads as 0; a transient flag that isn't a boolean reads as
    // false. Two messages are joined by a blank when both keys are present, so an empty first one
    // leaves " B".
    const Case cases[] = {
        {R"({"error": {"message": "Invalid parameter", "code": 100, "error_subcode": 33}})", 400, 100, 33,
         "Invalid parameter", false},
        {R"({"error": {"message": "Still an error", "code": 2, "is_transient": true}, "id": "1"})",
         200,
         2,
         {},
         "Still an error",
         true},
        {R"({"error": {"error_user_msg": "Only the user text", "code": 9007}})",
         400,
         9007,
         {},
         "Only the user text",
         false},
        {R"({"error": {"message": "A", "error_user_msg": "B", "code": 17.9}})", 403, 17, {}, "A B", false},
        {R"({"error": {"message": "", "error_user_msg": "B"}})", 400, 0, {}, " B", false},
        {R"({"error": {"code": "190", "is_transient": "yes"}})", 500, 0, {}, "", false},
    };
    for (const Case& c : cases) {
        const IGError e = decodeError(c.body, c.status);
        EXPECT_EQ(e, IGError::api(c.code, c.subcode, c.message, c.transient)) << c.body << " -> " << e.description();
    }
    // 1e40 doesn't fit 64 bits, so the answer falls back to an HTTP error that names the field
    // instead of carrying a wrong code.
    const IGError huge = decodeError(R"({"error": {"message": "m", "code": 1e40}})", 400);
    EXPECT_EQ(huge.kind(), IGError::Case::http);
    EXPECT_NE(huge.description().find("\"error.code\""), std::string::npos);
}

TEST(GraphCoding, DecodingUploadErrorsAndOtherAnswers) {
    EXPECT_EQ(
        decodeError(
            R"({"debug_info": {"type": "ProcessingFailedError", "message": "Request processing failed", "retriable": true}})",
            500),
        IGError::upload("Request processing failed", true));
    // Without a message, the compact text of debug_info itself serves as the message, and an
    // absent retriable flag reads as false.
    const IGError bare = decodeError(R"({"debug_info": {"type": "x"}})", 400);
    EXPECT_EQ(bare, IGError::upload(R"({"type":"x"})", false));

    // An answer that is not an object is an error even at status 200, and an error key holding
    // plain text is not taken for a Graph error.
    EXPECT_EQ(decodeError("[]", 200), IGError::http(200, "[]"));
    EXPECT_EQ(decodeError("", 200), IGError::http(200, ""));
    EXPECT_EQ(decodeError(R"({"id": "1"})", 404), IGError::http(404, R"({"id": "1"})"));
    EXPECT_EQ(decodeError(R"({"error": "text"})", 400), IGError::http(400, R"({"error": "text"})"));
    // This page has 413 bytes, of which the error keeps the first 300.
    const std::string page = "<html>" + std::string(400, 'x') + "</html>";
    EXPECT_EQ(decodeError(page, 502), IGError::http(502, page.substr(0, 300)));
    // A multi-byte character cut at the 300th byte, and bytes that are not UTF-8, become U+FFFD.
    const std::string cut = std::string(299, 'a') + "\xC3\xA9";
    EXPECT_EQ(decodeError(cut, 500).body(), std::string(299, 'a') + "\uFFFD");
    EXPECT_EQ(decodeError("\xff\xfe", 500).body(), "\uFFFD\uFFFD");

    EXPECT_EQ(graph_coding::decode(R"({"id": "17900"})", 200), json::Value::parse(R"({"id": "17900"})"));
    EXPECT_EQ(graph_coding::decode("{}", 201), json::Value::object());
    // Nesting far deeper than any answer is not taken for an object.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(decodeError(R"({"debug_info": )" + deep + "}", 200).kind(), IGError::Case::http);
}

TEST(GraphCoding, AnswerReaders) {
    // A data field that is no list, or a list of non-objects, gives an empty result.
    EXPECT_TRUE(graph_coding::accountsFrom(json::Value::parse(R"({"data": {"a": 1}})")).empty());
    EXPECT_TRUE(graph_coding::accountsFrom(json::Value::parse(R"({"data": [1, "x", null]})")).empty());
    EXPECT_TRUE(graph_coding::permissionsFrom(json::Value::parse(R"({})")).empty());
    struct Limit {
        const char* answer;
        IGPublishingLimit limit;
    };
    // Each number falls back by itself: usage to 0 and total to 100. In the last row 2.7 is cut to
    // 2, the null total becomes 100, and the second entry with its 9 is ignored.
    const Limit limits[] = {
        {R"({"data": []})", {0, 100}},
        {R"({})", {0, 100}},
        {R"({"data": [{"quota_usage": 3, "config": {"quota_total": 50}}]})", {3, 50}},
        {R"({"data": [{"quota_usage": "3", "config": 50}]})", {0, 100}},
        {R"({"data": ["x"]})", {0, 100}},
        {R"({"data": [{"quota_usage": 2.7, "config": {"quota_total": null}}, {"quota_usage": 9}]})", {2, 100}},
    };
    for (const Limit& l : limits)
        EXPECT_EQ(graph_coding::publishingLimitFrom(json::Value::parse(l.answer)), l.limit) << l.answer;
}

}  // namespace
}  // namespace tavo
