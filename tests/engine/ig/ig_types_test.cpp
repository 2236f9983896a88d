/*
 * Checks the Instagram value types in both JSON forms they pass through. Graph answers are read
 * leniently by fromGraph and fromPage, which fill in defaults or return nothing, while the
 * program's own JSON is written by toJson and read back strictly by json::fromText, which throws a
 * DocumentError naming the field. Equality, hashing and error texts are checked on the same types,
 * so a new audio field has to be carried through both readers, the writer and the positional
 * initializers here.
 */
#include "engine/ig/ig_types.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "engine/model/json.h"

namespace tavo {
namespace {

json::Value parsed(const char* text) { return json::Value::parse(text); }

TEST(IGAudioFromGraph, IdsTitlesAndDefaults) {
    struct Case {
        const char* graph;
        std::optional<std::string> id;
    };
    // audio_id hides id as soon as the key exists: null or true under it gives no audio, although
    // id holds a usable "1". Whole numbers are accepted and turned into their decimal text.
    const Case cases[] = {
        {R"({"id": 42})", "42"},
        {R"({"id": "abc"})", "abc"},
        {R"({"audio_id": "777", "id": "1"})", "777"},
        {R"({"audio_id": 12345678901234, "id": "1"})", "12345678901234"},
        {R"({"audio_id": null, "id": "1"})", std::nullopt},  // audio_id present but unusable
        {R"({"audio_id": true, "id": "1"})", std::nullopt},
        {R"({"title": "no id"})", std::nullopt},
        {R"({"id": ["1"]})", std::nullopt},
        {R"([1, 2])", std::nullopt},
    };
    for (const Case& c : cases) {
        auto audio = IGAudio::fromGraph(parsed(c.graph));
        // Mapping the audio to an optional id lets one comparison cover both a wrong id and a
        // wrongly absent audio.
        EXPECT_EQ(audio ? std::optional(audio->id) : std::nullopt, c.id) << c.graph;
    }

    const IGAudio bare = *IGAudio::fromGraph(parsed(R"({"id": "9"})"));
    // Just the id was given; the title, the kind and the zero duration are defaults, and the other
    // fields stay absent.
    EXPECT_EQ(bare, (IGAudio{"9", "Untitled", {}, {}, "music", 0, {}, {}, {}, {}}));
}

TEST(IGAudioFromGraph, EveryField) {
    const auto audio = IGAudio::fromGraph(parsed(R"({
        "audio_id": "1290481138361960", "title": "Golden Hour", "display_artist": "JVKE",
        "ig_username": "jvke", "audio_type": "original", "duration_in_ms": 209260.9,
        "is_ads_eligible": false,
        "on_platform_audio_preview_link": "https://www.instagram.com/reels/audio/1290481138361960/",
        "download_url": "https://scontent.cdninstagram.com/a.m4a?oh=1&oe=2",
        "cover_artwork_thumbnail_uri": "https://scontent.cdninstagram.com/u.jpg",
        "cover_artwork_thumbnail_url": "https://scontent.cdninstagram.com/l.jpg"})"));
    // The lines below dereference the result, so the test has to stop here when there is none.
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->title, "Golden Hour");
    EXPECT_EQ(audio->artist, "JVKE");
    EXPECT_EQ(audio->username, "jvke");
    EXPECT_EQ(audio->kind, "original");
    EXPECT_EQ(audio->durationMs, 209260);  // the fraction is cut off
    // duration() is in seconds: 209260 ms gives 209.26.
    EXPECT_DOUBLE_EQ(audio->duration(), 209.26);
    EXPECT_EQ(audio->adsEligible, false);
    EXPECT_EQ(audio->previewLink, "https://www.instagram.com/reels/audio/1290481138361960/");
    EXPECT_EQ(audio->downloadURL, "https://scontent.cdninstagram.com/a.m4a?oh=1&oe=2");
    EXPECT_EQ(audio->cover, "https://scontent.cdninstagram.com/u.jpg");  // "uri" wins over "url"

    // Values of other forms fall back; a cover that is not a URL leaves the cover absent, even
    // when the other key holds one.
    const auto odd = IGAudio::fromGraph(parsed(R"({"id": "1", "title": 5, "display_artist": null,
        "audio_type": false, "duration_in_ms": "200", "is_ads_eligible": "yes",
        "download_url": "not a url", "cover_artwork_thumbnail_uri": "cover.jpg",
        "cover_artwork_thumbnail_url": "https://x.example/c.jpg"})"));
    // A duration given as text isn't converted, so "200" ends up as the default 0.
    EXPECT_EQ(*odd, (IGAudio{"1", "Untitled", {}, {}, "music", 0, {}, {}, {}, {}}));
    // With no uri key at all, the url key does supply the cover.
    EXPECT_EQ(
        IGAudio::fromGraph(parsed(R"({"id": "1", "cover_artwork_thumbnail_url": "https://x.example/c.jpg"})"))->cover,
        "https://x.example/c.jpg");
}

TEST(IGAudioFromGraph, NumbersBeyondSixtyFourBitsAreErrorsNamingTheField) {
    // The three values leave the signed 64-bit range in different ways: far above it, at the top
    // of the unsigned range, and just below -2^63, which is about -9.22e18. A default or a wrapped
    // number would hide the problem, so an error is required.
    for (const char* graph :
         {R"({"id": "1", "duration_in_ms": 1e300})", R"({"id": "1", "duration_in_ms": 18446744073709551615})",
          R"({"id": "1", "duration_in_ms": -9.3e18})"}) {
        try {
            IGAudio::fromGraph(parsed(graph));
            FAIL() << graph;
        } catch (const IGError& e) {
            EXPECT_EQ(e.kind(), IGError::Case::http);
            EXPECT_NE(e.description().find("\"duration_in_ms\""), std::string::npos) << e.description();
        }
    }
    // This one still fits, being above -2^63, which shows the limit isn't drawn too tightly.
    EXPECT_EQ(IGAudio::fromGraph(parsed(R"({"id": "1", "duration_in_ms": -9.2e18})"))->durationMs,
              -9200000000000000000);
}

TEST(IGAccountFromPage, Table) {
    struct Case {
        const char* page;
        std::optional<IGAccount> account;
    };
    // The account hangs on the nested id, which may be text or a number. A username or page name
    // that isn't text is dropped without losing the account, but a nested object without an id, or
    // a value that is no object, gives none.
    const Case cases[] = {
        {R"({"name": "Tavo", "instagram_business_account": {"id": "178", "username": "tavo"}})",
         IGAccount{"178", "tavo", "Tavo"}},
        {R"({"instagram_business_account": {"id": 178}})", IGAccount{"178", {}, {}}},
        {R"({"name": 3, "instagram_business_account": {"id": "1", "username": 7}})", IGAccount{"1", {}, {}}},
        {R"({"name": "No business"})", std::nullopt},
        {R"({"name": "No id", "instagram_business_account": {"username": "x"}})", std::nullopt},
        {R"({"instagram_business_account": "178"})", std::nullopt},
        {R"("page")", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(IGAccount::fromPage(parsed(c.page)), c.account) << c.page;
}

TEST(IGErrorText, Descriptions) {
    struct Case {
        IGError error;
        const char* text;
    };
    // Code 190 gets advice on a new token in place of the general wording, and its subcode 463
    // isn't shown. In the general wording a subcode follows the code after a slash, and an empty
    // message leaves the colon and blank in place.
    const Case cases[] = {
        {IGError::noAccount("nothing here"), "nothing here"},
        {IGError::api(190, 463, "Session has expired", false),
         "the token was rejected (Session has expired). Get a fresh one (docs/INSTAGRAM_SETUP.md) and run "
         "`tavocut ig login`."},
        {IGError::api(100, std::nullopt, "Invalid parameter", false), "Instagram error 100: Invalid parameter"},
        {IGError::api(100, 33, "Invalid parameter", false), "Instagram error 100/33: Invalid parameter"},
        {IGError::api(-1, -2, "", true), "Instagram error -1/-2: "},
        {IGError::http(502, "<html>"), "HTTP 502: <html>"},
        {IGError::upload("partial", true), "upload failed: partial"},
        {IGError::container("ERROR"), "Instagram couldn't process the reel: ERROR"},
        {IGError::refused("couldn't save to the keyring (locked)"), "couldn't save to the keyring (locked)"},
        {IGError::noToken(),
         "no Instagram token. Set one up (docs/INSTAGRAM_SETUP.md), then run `tavocut ig login`, or set "
         "TAVO_IG_TOKEN."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.description(), c.text);
        // what() has to give the same text, since code that catches std::exception sees nothing
        // else.
        EXPECT_STREQ(c.error.what(), c.text);
    }
    // Both occurrences have to go, not just the first, and the status must survive the
    // replacement.
    const IGError redacted = IGError::http(400, "bad token EAAB-secret echoed EAAB-secret").redacted("EAAB-secret");
    EXPECT_EQ(redacted.description(), "HTTP 400: bad token [token] echoed [token]");
    EXPECT_EQ(redacted.status(), 400);
}

TEST(IGJson, AudioAccountAndPostRoundTrip) {
    // The initializer is positional, with a value for each of the ten fields; bare below leaves
    // the optional ones absent.
    const IGAudio full{"1",
                       "T",
                       "A",
                       "u",
                       "music",
                       1500,
                       true,
                       "https://p.example/1",
                       "https://d.example/1.m4a",
                       "https://c.example/1.jpg"};
    const IGAudio bare{"2", "Untitled", {}, {}, "original", 0, {}, {}, {}, {}};
    for (const IGAudio& audio : {full, bare}) EXPECT_EQ(json::fromText<IGAudio>(json::toText(audio)), audio);
    const json::Value bareJson = toJson(bare);
    // Absent fields are left out rather than written as null, but the zero duration is written.
    EXPECT_EQ(bareJson, parsed(R"({"id": "2", "title": "Untitled", "kind": "original", "durationMs": 0})"));
    // Ten fields set, ten keys: a field forgotten in the writer shows up here as well.
    EXPECT_EQ(toJson(full).size(), 10u);

    const IGAccount account{"178", {}, "Page"};
    EXPECT_EQ(toJson(account), parsed(R"({"id": "178", "page": "Page"})"));
    EXPECT_EQ(json::fromText<IGAccount>(json::toText(account)), account);
    const IGPost post{"1790", "https://www.instagram.com/reel/C1x/"};
    EXPECT_EQ(json::fromText<IGPost>(json::toText(post)), post);
    EXPECT_EQ(toJson(IGPost{"1790", {}}), parsed(R"({"id": "1790"})"));

    // The second full has to hash and compare equal to the first, so three insertions leave two
    // elements.
    std::unordered_set<IGAudio> set{full, bare, full};
    EXPECT_EQ(set.size(), 2u);
}

TEST(IGJson, ReadingNamesTheBadField) {
    struct Case {
        const char* text;
        const char* error;
    };
    // This reader takes no substitutes: a numeric id and a duration of 1.5, which fromGraph would
    // convert, are errors here, and so is a cover that isn't an absolute URL.
    const Case cases[] = {
        {R"({"title": "T", "kind": "music", "durationMs": 1})", "id: required value is missing"},
        {R"({"id": "1", "title": "T", "kind": "music", "durationMs": 1.5})", "durationMs"},
        {R"({"id": "1", "title": "T", "kind": "music", "durationMs": 1, "cover": "c.jpg"})",
         "cover: expected an absolute URL"},
        {R"({"id": 1, "title": "T", "kind": "music", "durationMs": 1})", "id"},
        {R"([1])", "expected an object"},
    };
    for (const Case& c : cases) {
        try {
            json::fromText<IGAudio>(c.text, "audio.json");
            FAIL() << c.text;
        } catch (const DocumentError& e) {
            // The expected text may stand anywhere in the message, so the wording around it is
            // free to change.
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace tavo
