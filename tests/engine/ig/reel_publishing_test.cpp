/*
 * Runs the reel publisher and the audio catalogue against a local HTTP server with scripted
 * answers, then compares the requests sent, the progress lines, the pauses and the error texts
 * with exact expectations. The Publishing fixture owns the server, a temporary movie and a
 * simulated clock, and Catalogue adds a cache folder inside the same temporary directory. Tests
 * queue answers by path before they call the publisher, because successive requests to one path
 * use them in order. The dry-run and file-extension tests need neither server nor fixture, since
 * they call static functions and compare what is returned.
 */
#include "engine/ig/reel_publisher.h"

#include "engine/ig/audio_catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "engine/model/switches.h"
#include "support/fake_http_server.h"
#include "support/files.h"

namespace tavo {
namespace {

using test::FakeAnswer;
using test::FakeHttpServer;

const std::string kToken = "EAAGtavoTestToken0123456789";
// Has to be the account that accounts.json leads to: the client learns the user id from the
// me/accounts answer, and the expected paths below are built from this constant.
const std::string kUser = "17841400000000001";
const std::string kContainer = "17900000000000042";
const std::string kMedia = "18000000000000077";

std::string fixture(const std::string& name) {
    return test::readFile(std::string(TAVO_SOURCE_DIR) + "/tests/engine/ig/fixtures/" + name);
}

// The letters repeat with a period of 26, since 7 and 26 share no factor, so a body sent from a
// wrong offset shows up unless it is off by a multiple of 26. Byte 0 is 'a', while byte 2,500,000
// is 'y': 2,500,000 % 26 is 22, and 22 * 7 % 26 is 24.
std::string bytes(std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>('a' + (i * 7) % 26);
    return out;
}

FakeAnswer json(const std::string& body, int status = 200) { return {.status = status, .body = body}; }

// The answer to a status read made after a broken upload. The count sits two levels down, under
// video_status and uploading_phase, and it is what the publisher takes as the next offset.
std::string statusHeld(std::int64_t held) {
    return R"({"id":")" + kContainer +
           R"(","status_code":"IN_PROGRESS","video_status":{"uploading_phase":{"status":"in_progress","bytes_transferred":)" +
           std::to_string(held) + "}}}";
}

// Each test gets a new fixture object, so the queued answers, the clock and the recorded pauses
// start afresh. Within one test they carry over, which is why the tests that loop over cases clear
// the server themselves.
class Publishing : public testing::Test {
protected:
    void SetUp() override {
        // Removed before the switches are read again in the next line; in the other order a user
        // id set in the developer's shell could still be picked up, and the me/accounts answer
        // would not decide the account.
        unsetenv("TAVO_IG_USER_ID");
        useSwitches(Switches::fromEnvironment());
        // The process id keeps test processes running at the same time out of each other's
        // folders. Tests in one process share the name one after another, as TearDown removes the
        // folder.
        dir = std::filesystem::temp_directory_path() / ("tavo-publish-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        movie = dir / "reel.mp4";
        // The temporary stream closes at the end of this statement, so all 5,000,000 bytes are on
        // disk before a test reads the file or its size.
        std::ofstream(movie, std::ios::binary) << bytes(5'000'000);
        server.answer("/v26.0/me/accounts", {.body = fixture("accounts.json")});
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A client on the stand-in server whose clock moves only when it sleeps.
    GraphClient client() {
        IGSession session{60, server.origin()};
        session.now = [this] { return clock; };
        // Sleeping only records the pause and moves the clock on, so a wait of five simulated
        // minutes takes no real time. Both lambdas hold the fixture's pointer, so a client must
        // not be used after its fixture is gone.
        session.sleep = [this](double s) {
            pauses.push_back(s);
            clock += s;
        };
        return GraphClient(kToken, "v26.0", session);
    }

    // No audio id is set, so the two volumes leave no trace in the container request: the bodies
    // expected below carry no audio_configuration. The dry run with an audio id shows where they
    // go.
    IGReel reel() const {
        return {.video = movie.string(), .musicVolume = 30, .voiceVolume = 100, .shareToFeed = true};
    }

    // Compares the path without the query and keeps the order of arrival, so an index means the
    // nth request to that path. Callers that use at(0) get an exception, and so a failed test, if
    // no request came.
    std::vector<test::SeenRequest> seenAt(const std::string& path) const {
        std::vector<test::SeenRequest> out;
        for (const auto& r : server.requests())
            if (r.path() == path) out.push_back(r);
        return out;
    }

    // The extra text is pasted raw after the id's closing quote, so it has to begin with a comma
    // and be valid JSON members, such as ,"uri":"...". Without a uri the publisher builds the
    // upload address from the container id.
    void answerContainer(const std::string& extra = "") {
        server.answer("/v26.0/" + kUser + "/media", json(R"({"id":")" + kContainer + "\"" + extra + "}"));
    }
    // Covers the last two steps: the publish call returns the media id, and that id is then the
    // path from which the permalink is read.
    void answerPublish() {
        server.answer("/v26.0/" + kUser + "/media_publish", json(R"({"id":")" + kMedia + R"("})"));
        server.answer("/v26.0/" + kMedia,
                      json(R"({"permalink":"https://www.instagram.com/reel/Cx1/","shortcode":"Cx1"})"));
    }

    // The lines are returned only when publishing succeeds; an exception passes through and they
    // are lost. A test that needs the lines of a failed run has to call ReelPublisher itself.
    std::vector<std::string> publish(GraphClient& ig, const IGReel& r, IGPost* post = nullptr) {
        std::vector<std::string> lines;
        IGPost p = ReelPublisher(ig).publish(r, [&](const std::string& line) { lines.push_back(line); });
        if (post) *post = p;
        return lines;
    }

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
    std::filesystem::path dir, movie;
    // Starts away from zero, so the expected "processing (0 s)" holds only if elapsed time is
    // measured from the start of the wait and not read straight off the clock.
    double clock = 1000;
    std::vector<double> pauses;
};

TEST_F(Publishing, ALocalReelFromContainerToPermalinkResumingACutUpload) {
    const std::string uploadPath = "/ig-api-upload/v26.0/" + kContainer;
    // The address names the real upload host, yet the requests are looked for on the local server:
    // the origin given to the session takes the place of the host, and the path is kept.
    answerContainer(R"(,"uri":"https://rupload.facebook.com)" + uploadPath + "\"");
    // The first upload's answer is cut half-way; the platform says it holds 2,500,000 bytes.
    server.answer(uploadPath, {.body = std::string(400, 'x'), .style = FakeAnswer::Style::cut});
    server.answer(uploadPath, json(R"({"success":true})"));
    // Four answers share this path. The first is used up by the question how many bytes arrived,
    // the next two by the processing wait, and FINISHED ends it. Changing their order would feed a
    // processing state to the resume step.
    server.answer("/v26.0/" + kContainer, json(statusHeld(2'500'000)));
    server.answer("/v26.0/" + kContainer, json(R"({"status_code":"IN_PROGRESS"})"));
    server.answer("/v26.0/" + kContainer, json(R"({"status_code":"IN_PROGRESS"})"));
    server.answer("/v26.0/" + kContainer, json(R"({"status_code":"FINISHED"})"));
    answerPublish();

    GraphClient ig = client();
    IGPost post;
    const auto lines = publish(ig, reel(), &post);
    EXPECT_EQ(post, (IGPost{kMedia, "https://www.instagram.com/reel/Cx1/"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"container " + kContainer, "uploading 5 MB",
                                               "resuming at 2500000 of 5000000 bytes", "processing (0 s)",
                                               "processing (3 s)", "published " + kMedia}));
    // Two unfinished reads give two pauses, the second half as long again as the first. Nothing is
    // recorded for the resumed upload, so it follows the cut without a pause.
    EXPECT_EQ(pauses, (std::vector<double>{3.0, 4.5}));

    const auto container = seenAt("/v26.0/" + kUser + "/media").at(0);
    EXPECT_EQ(container.body, "media_type=REELS&upload_type=resumable&share_to_feed=true");
    const auto uploads = seenAt(uploadPath);
    ASSERT_EQ(uploads.size(), 2u);
    const std::string whole = bytes(5'000'000);
    EXPECT_EQ(uploads[0].header("offset"), "0");
    EXPECT_EQ(uploads[0].header("file_size"), "5000000");
    EXPECT_EQ(uploads[0].header("Authorization"), "OAuth " + kToken);
    EXPECT_EQ(uploads[0].body, whole);
    // The server had received the whole body the first time, but the client resumes from the count
    // the platform reports, not from what it believes it sent. The file_size header stays the full
    // 5,000,000, while the body is only the remaining half.
    EXPECT_EQ(uploads[1].header("offset"), "2500000");
    EXPECT_EQ(uploads[1].header("file_size"), "5000000");
    EXPECT_TRUE(uploads[1].body == whole.substr(2'500'000));
    EXPECT_EQ(seenAt("/v26.0/" + kUser + "/media_publish").at(0).body, "creation_id=" + kContainer);
    EXPECT_EQ(seenAt("/v26.0/" + kMedia).at(0).target, "/v26.0/" + kMedia + "?fields=permalink,shortcode");
}

TEST_F(Publishing, AHostedVideoIsNotUploadedAndAFailedPermalinkIsNoFailure) {
    answerContainer();
    // PUBLISHED ends the wait just as FINISHED does, and the publish call is still made. As the
    // very first read is final, no processing line appears.
    server.answer("/v26.0/" + kContainer, json(R"({"status_code":"PUBLISHED"})"));
    server.answer("/v26.0/" + kUser + "/media_publish", json(R"({"id":")" + kMedia + R"("})"));
    server.answer("/v26.0/" + kMedia, json(R"({"error":{"message":"nope","code":1}})", 400));
    GraphClient ig = client();
    IGReel hosted = reel();
    hosted.video = "https://cdn.example.com/reel.mp4";
    IGPost post;
    EXPECT_EQ(publish(ig, hosted, &post), (std::vector<std::string>{"container " + kContainer, "published " + kMedia}));
    // The media id alone is enough for success: the 400 on the permalink leaves the address empty
    // instead of raising an error, because the reel is already out by then.
    EXPECT_EQ(post, (IGPost{kMedia, std::nullopt}));
    EXPECT_EQ(seenAt("/v26.0/" + kUser + "/media").at(0).body,
              "media_type=REELS&video_url=https%3A%2F%2Fcdn.example.com%2Freel.mp4&share_to_feed=true");
    for (const auto& r : server.requests()) EXPECT_EQ(r.path().find("/ig-api-upload/"), std::string::npos);
}

TEST_F(Publishing, UploadFailures) {
    const std::string fallback = "/ig-api-upload/v26.0/" + kContainer;
    // The uploads and statuses are queued in order, and the two counts say how many requests of
    // each kind must really arrive. The status count covers both the resume questions and the
    // processing reads, as they share a path.
    struct Case {
        std::string name;
        std::vector<FakeAnswer> uploads;
        std::vector<std::string> statuses;
        std::size_t uploadsSent, statusesSent;
        bool fails;
    };
    const FakeAnswer cut{.body = std::string(400, 'x'), .style = FakeAnswer::Style::cut};
    // A 400 stops at once without a status read. Cut answers and a 502 are retried up to three
    // uploads in all; after the third no held count is asked for, hence two reads, and progress
    // from 0 to 10 bytes does not buy another try. When all 5,000,000 bytes are held, nothing is
    // sent again: one read finds that out and a second finds FINISHED.
    const std::vector<Case> cases{
        {"a refusal is not retried", {json(R"({"error":{"message":"bad","code":100}})", 400)}, {}, 1, 0, true},
        {"three passing failures end it", {cut, json("oops", 502), cut}, {statusHeld(0), statusHeld(10)}, 3, 2, true},
        {"all bytes held: done", {cut}, {statusHeld(5'000'000), R"({"status_code":"FINISHED"})"}, 1, 2, false},
    };
    for (const Case& c : cases) {
        server.clear();
        server.answer("/v26.0/me/accounts", {.body = fixture("accounts.json")});
        answerContainer();
        for (const auto& a : c.uploads) server.answer(fallback, a);
        for (const auto& s : c.statuses) server.answer("/v26.0/" + kContainer, json(s));
        answerPublish();
        GraphClient ig = client();
        bool failed = false;
        try {
            publish(ig, reel());
        } catch (const std::exception&) {
            failed = true;
        }
        EXPECT_EQ(failed, c.fails) << c.name;
        EXPECT_EQ(seenAt(fallback).size(), c.uploadsSent) << c.name;
        EXPECT_EQ(seenAt("/v26.0/" + kContainer).size(), c.statusesSent) << c.name;
    }
}

TEST_F(Publishing, AnUploadAddressOffTheUploadHostIsRefused) {
    // Each address misses the required scheme and host in its own way: another host, the right
    // name as a mere prefix of a longer one, the right name as user info before the @, and the
    // right host over plain http. A check that only searches for the name or compares the start of
    // the text would let some through.
    for (const std::string uri :
         {"https://uploads.example.com/ig-api-upload/v26.0/1", "https://rupload.facebook.com.example.com/x",
          "https://rupload.facebook.com@example.com/x", "http://rupload.facebook.com/ig-api-upload/v26.0/1"}) {
        server.clear();
        server.answer("/v26.0/me/accounts", {.body = fixture("accounts.json")});
        answerContainer(R"(,"uri":")" + uri + "\"");
        GraphClient ig = client();
        const IGError e = errorOf([&] { publish(ig, reel()); });
        EXPECT_EQ(e.kind(), IGError::Case::refused) << uri;
        // A request with a body may only go to a path containing /media, so this shows that the
        // movie's bytes were not sent anywhere before the refusal.
        for (const auto& r : server.requests())
            EXPECT_TRUE(r.body.empty() || r.path().find("/media") != std::string::npos);
    }
}

TEST_F(Publishing, ProcessingAndAnswerFailures) {
    // The three middle strings are the answers to creating the container, reading its status and
    // publishing. An empty one belongs to a step the case must not reach, as the error has to come
    // earlier.
    struct Case {
        std::string name;
        std::string container, status, publish;
        std::string description;
    };
    const std::vector<Case> cases{
        {"no container id", R"({"uri":"x"})", "", "", "HTTP 200: no container id"},
        {"error state", R"({"id":")" + kContainer + "\"}", R"({"status_code":"ERROR","status":"bad codec"})", "",
         "Instagram couldn't process the reel: ERROR: bad codec"},
        {"expired without detail", R"({"id":")" + kContainer + "\"}", R"({"status_code":"EXPIRED"})", "",
         "Instagram couldn't process the reel: EXPIRED: no detail"},
        {"never finishes", R"({"id":")" + kContainer + "\"}", R"({"status_code":"IN_PROGRESS"})", "",
         "Instagram couldn't process the reel: still processing after 5 minutes; container " + kContainer +
             " stays publishable for 24 h"},
        {"no media id", R"({"id":")" + kContainer + "\"}", R"({"status_code":"FINISHED"})", R"({"ok":1})",
         "HTTP 200: no media id"},
        // Checked like the container's id: a path that leads elsewhere is refused, not followed
        // and not dropped unsaid.
        {"unusable media id", R"({"id":")" + kContainer + "\"}", R"({"status_code":"FINISHED"})",
         R"({"id":"1/../../me"})",
         "the reel may be published, but the media id \"1/../../me\" is not usable in a Graph address: it may hold "
         "only letters, digits, \"_\", \".\" and \"-\" (at most 128); look for it in the app"},
    };
    for (const Case& c : cases) {
        server.clear();
        pauses.clear();
        server.answer("/v26.0/me/accounts", {.body = fixture("accounts.json")});
        server.answer("/v26.0/" + kUser + "/media", json(c.container));
        server.answer("/v26.0/" + kContainer, json(c.status));
        server.answer("/v26.0/" + kUser + "/media_publish", json(c.publish));
        // A new client for each case has to find the user id again, so the me/accounts answer is
        // queued anew after every clear.
        GraphClient ig = client();
        IGReel hosted = reel();
        hosted.video = "https://cdn.example.com/reel.mp4";
        EXPECT_EQ(errorOf([&] { publish(ig, hosted); }).description(), c.description) << c.name;
    }
}

TEST_F(Publishing, TheWaitFollowsItsScheduleUntilFiveMinutes) {
    answerContainer();
    server.answer("/v26.0/" + kContainer, json(R"({"status_code":"IN_PROGRESS"})"));
    GraphClient ig = client();
    IGReel hosted = reel();
    hosted.video = "https://cdn.example.com/reel.mp4";
    std::vector<std::string> lines;
    // Called directly, not through the publish helper, because the lines are checked after the
    // exception.
    EXPECT_THROW(ReelPublisher(ig).publish(hosted, [&](const std::string& l) { lines.push_back(l); }), IGError);
    std::vector<double> expected{3, 4.5, 6.75, 10.125, 15.1875};
    // Each pause is 1.5 times the one before, up to 20 s: 15.1875 * 1.5 would be about 22.8, so
    // the remaining 14 of the 19 are 20.
    expected.resize(19, 20.0);
    ASSERT_EQ(pauses.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(pauses[i], expected[i]) << i;
    // One queued answer serves all 19 reads. Every read is followed by a pause, and the run ends
    // after the last pause without another read.
    EXPECT_EQ(seenAt("/v26.0/" + kContainer).size(), expected.size());
    // The first 18 pauses add up to 39.5625 + 13 * 20 = 299.5625 s, still under 300, so one more
    // read is made and reported with the fraction dropped. The 19th pause brings the total to
    // 319.5625 s and ends the wait.
    EXPECT_EQ(lines.back(), "processing (299 s)");
}

TEST(DryRun, ALocalMovieGivesFiveRequests) {
    const auto dir = std::filesystem::temp_directory_path() / ("tavo-dry-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The apostrophe in the name, like the one in the caption, tests shell quoting: inside single
    // quotes it has to become '\'' or the printed command would break apart.
    const auto movie = dir / "it's.mp4";
    std::ofstream(movie, std::ios::binary) << bytes(12345);
    const IGReel reel{.video = movie.string(),
                      .audioID = "123",
                      .caption = "it's a, b & c",
                      .musicVolume = 30,
                      .voiceVolume = 100,
                      .trial = true,
                      .coverOffsetMs = 1500,
                      .shareToFeed = true};
    // Without a user id the addresses keep the placeholder {ig-user-id}. The container and media
    // ids stay placeholders too, since they come from answers that a dry run does not have.
    const auto list = ReelPublisher::dryRun(reel, std::nullopt, "v26.0");
    ASSERT_EQ(list.size(), 5u);
    std::vector<std::string> steps;
    for (const auto& r : list) steps.push_back(r.step);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"create the reel container", "upload the video (12345 bytes)",
                                        "wait until status_code is FINISHED", "publish", "fetch the permalink"}));
    const std::string sep = " \\\n     ";
    // The token is printed as a variable in double quotes, so the shell fills it in and the
    // command does not reveal it. The other values are in single quotes, which keep the braces and
    // quotes of the JSON untouched.
    EXPECT_EQ(
        list[0].curl(),
        "curl -X POST 'https://graph.facebook.com/v26.0/{ig-user-id}/media'" + sep +
            "-H \"Authorization: OAuth $TAVO_IG_TOKEN\"" + sep + "--data-urlencode 'media_type=REELS'" + sep +
            "--data-urlencode 'upload_type=resumable'" + sep + "--data-urlencode 'caption=it'\\''s a, b & c'" + sep +
            "--data-urlencode 'share_to_feed=true'" + sep + "--data-urlencode 'thumb_offset=1500'" + sep +
            "--data-urlencode 'audio_configuration={\"audio_id\":\"123\",\"audio_volume\":30,\"video_volume\":100}'" +
            sep + "--data-urlencode 'trial_params={\"graduation_strategy\":\"MANUAL\"}'");
    EXPECT_EQ(list[1].curl(), "curl -X POST 'https://rupload.facebook.com/ig-api-upload/v26.0/{container-id}'" + sep +
                                  "-H \"Authorization: OAuth $TAVO_IG_TOKEN\"" + sep + "-H 'offset: 0'" + sep +
                                  "-H 'file_size: 12345'" + sep + "--data-binary '@" + dir.string() + "/it'\\''s.mp4'");
    EXPECT_EQ(list[2].curl(),
              "curl -X GET 'https://graph.facebook.com/v26.0/{container-id}?fields=status_code,status,video_status'" +
                  sep + "-H \"Authorization: OAuth $TAVO_IG_TOKEN\"");
    EXPECT_EQ(list[3].curl(), "curl -X POST 'https://graph.facebook.com/v26.0/{ig-user-id}/media_publish'" + sep +
                                  "-H \"Authorization: OAuth $TAVO_IG_TOKEN\"" + sep +
                                  "--data-urlencode 'creation_id={container-id}'");
    EXPECT_EQ(list[4].curl(), "curl -X GET 'https://graph.facebook.com/v26.0/{media-id}?fields=permalink,shortcode'" +
                                  sep + "-H \"Authorization: OAuth $TAVO_IG_TOKEN\"");
    std::filesystem::remove_all(dir);

    // The size of a movie that cannot be read is 0; the request stays.
    const auto missing = ReelPublisher::dryRun({.video = (dir / "gone.mp4").string()}, "42", "v26.0");
    ASSERT_EQ(missing.size(), 5u);
    EXPECT_EQ(missing[1].step, "upload the video (0 bytes)");
    EXPECT_EQ(missing[0].url, "https://graph.facebook.com/v26.0/42/media");
}

TEST(DryRun, AHostedVideoGivesFourRequestsAndEscapesStay) {
    // A hosted video drops the upload step, so publishing moves from index 3 to index 2. The %7b
    // has to survive as written, because curl's --data-urlencode does the encoding; decoding or
    // encoding it beforehand would change the link that arrives.
    const auto list =
        ReelPublisher::dryRun({.video = "https://cdn.example.com/a%7bb.mp4", .shareToFeed = false}, "42", "v26.0");
    ASSERT_EQ(list.size(), 4u);
    for (const auto& r : list) EXPECT_FALSE(r.file);
    EXPECT_EQ(list[0].form, (IGRequest::Pairs{{"media_type", "REELS"},
                                              {"video_url", "https://cdn.example.com/a%7bb.mp4"},
                                              {"share_to_feed", "false"}}));
    EXPECT_NE(list[0].curl().find("'video_url=https://cdn.example.com/a%7bb.mp4'"), std::string::npos);
    EXPECT_EQ(list[2].url, "https://graph.facebook.com/v26.0/42/media_publish");
}

// The audio catalogue against the stand-in server.
class Catalogue : public Publishing {
protected:
    void SetUp() override {
        // Has to run first, because the cache path is built from the directory it creates. As the
        // cache lies inside that directory, the inherited TearDown removes it as well.
        Publishing::SetUp();
        cache = dir / "cache";
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    }
    std::filesystem::path cache;
};

TEST_F(Catalogue, SearchTrendingAndDetail) {
    // Three calls use these answers in order. A track may name itself by audio_id or id, and one
    // with neither is counted as left out. In the second answer audio is an object, not a list,
    // and the result is empty although data holds a track; an answer with neither key is also
    // empty, not an error.
    server.answer("/v26.0/ig_audio",
                  json(R"({"audio":[{"audio_id":"1","title":"One"},{"title":"no id"},{"id":"22","title":"Two"}]})"));
    server.answer("/v26.0/ig_audio", json(R"({"audio":{"x":1},"data":[{"id":"3"}]})"));
    server.answer("/v26.0/ig_audio", json(R"({"other":[]})"));
    GraphClient ig = client();
    AudioCatalogue catalogue(ig);
    const auto found = catalogue.search("lo fi", "music");
    ASSERT_EQ(found.tracks.size(), 2u);
    EXPECT_EQ(found.tracks[0].id, "1");
    EXPECT_EQ(found.tracks[1].id, "22");
    EXPECT_EQ(found.leftOut, 1u);
    EXPECT_TRUE(catalogue.trending("sound").tracks.empty());
    EXPECT_TRUE(catalogue.search("", "music").tracks.empty());
    const auto seen = seenAt("/v26.0/ig_audio");
    EXPECT_EQ(seen[0].target, "/v26.0/ig_audio?audio_type=music&search_query=lo%20fi&user_id=" + kUser);
    EXPECT_EQ(seen[1].target, "/v26.0/ig_audio?audio_type=sound&user_id=" + kUser);
    // An empty search text leaves search_query out altogether instead of sending it blank.
    EXPECT_EQ(seen[2].target, "/v26.0/ig_audio?audio_type=music&user_id=" + kUser);

    // A track whose numbers do not fit costs only itself.
    server.clear();
    // 1e300 and -1e19 both lie outside the range of a 64-bit integer, whose lowest value is about
    // -9.2e18. Those two tracks are dropped and counted, and the one between them is kept.
    server.answer("/v26.0/ig_audio", json(R"({"data":[{"id":"4","duration_in_ms":1e300},{"id":"5","title":"Five"},)"
                                          R"({"id":"6","duration_in_ms":-1e19}]})"));
    const auto rest = catalogue.search("five", "music");
    ASSERT_EQ(rest.tracks.size(), 1u);
    EXPECT_EQ(rest.tracks[0].title, "Five");
    EXPECT_EQ(rest.leftOut, 2u);

    server.answer("/v26.0/555", json(R"({"title":"no id"})"));
    EXPECT_EQ(errorOf([&] { catalogue.detail("555"); }).description(), "HTTP 200: no audio in the response");
    EXPECT_EQ(seenAt("/v26.0/555").at(0).target, "/v26.0/555?user_id=" + kUser);
}

TEST_F(Catalogue, DownloadsLandWholeOrNotAtAll) {
    GraphClient ig = client();
    AudioCatalogue catalogue(ig);
    const std::string link = "https://cdn.example.com/audio/track";
    IGAudio audio{.id = "../../evil id", .title = "T", .downloadURL = link};
    server.answer("/audio/track", {.body = "MP3DATA", .headers = {{"Content-Type", "audio/mpeg"}}});

    // The default folder: private, in the cache folder, the id made a safe name.
    const auto first = catalogue.download(audio, std::nullopt);
    // Both slashes and the space become underscores and one more goes in front, so the dots no
    // longer climb out of the folder. The ending comes from the audio/mpeg type, as the link has
    // none.
    EXPECT_EQ(first, cache / "tavocut-ig" / "_.._.._evil_id.mp3");
    EXPECT_EQ(std::filesystem::status(cache / "tavocut-ig").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // A named file keeps its own name; its folder is made; a second download replaces it.
    const auto named = catalogue.download(audio, dir / "new" / "song.wav");
    // The given .wav stays although the server says audio/mpeg; the type only matters when the
    // name has to be made up.
    EXPECT_EQ(named, dir / "new" / "song.wav");
    // The folder exists by now, made by the call before, so the path is taken as a place to put a
    // generated name and not as a file called new.
    EXPECT_EQ(catalogue.download(audio, dir / "new"), dir / "new" / "_.._.._evil_id.mp3");
    EXPECT_EQ(test::readFile(named), "MP3DATA");
    // The link leads to another host than the Graph API, so the access token must not travel with
    // the download.
    for (const auto& r : seenAt("/audio/track")) EXPECT_EQ(r.headerCount("Authorization"), 0u);

    // Refusals and cut transfers leave nothing behind.
    server.clear();
    server.answer("/audio/track", {.body = std::string(100000, 'z'), .style = FakeAnswer::Style::cut});
    server.answer("/audio/gone", json("no", 403));
    const auto target = dir / "out" / "cut.mp3";
    // Made beforehand so that is_empty has a folder to look into. It also counts temporary files,
    // so a partial download under another name would fail the check.
    std::filesystem::create_directories(target.parent_path());
    EXPECT_THROW(catalogue.download(audio, target), std::exception);
    EXPECT_TRUE(std::filesystem::is_empty(target.parent_path()));
    audio.downloadURL = "https://cdn.example.com/audio/gone";
    const IGError refused = errorOf([&] { catalogue.download(audio, target); });
    EXPECT_EQ(refused.description(), "HTTP 403: download link expired or refused");
    audio.downloadURL = "http://cdn.example.com/audio/track";
    EXPECT_EQ(errorOf([&] { catalogue.download(audio, target); }).kind(), IGError::Case::refused);
    audio.downloadURL.reset();
    EXPECT_EQ(errorOf([&] { catalogue.download(audio, target); }).description(),
              "Instagram offers no download for ../../evil id");
    EXPECT_TRUE(std::filesystem::is_empty(target.parent_path()));

    // A cache folder others can reach is not used.
    std::filesystem::permissions(cache / "tavocut-ig", std::filesystem::perms::all);
    audio.downloadURL = link;
    EXPECT_THROW(catalogue.download(audio, std::nullopt), std::exception);
}

TEST(AudioFileExtension, FromTheTypeElseTheLink) {
    struct Case {
        std::optional<std::string> mime;
        std::string url, extension;
    };
    // A telling type beats the link: audio/m4a with a.mp3 gives m4a. AUDIO/MP4 with a.flac?sig=1
    // leaves the choice to the link, whose query is not part of the ending. With no type and no
    // ending, the result is m4a.
    const std::vector<Case> cases{
        {"audio/mpeg", "https://x/a.bin", "mp3"}, {"audio/ogg", "https://x/a.ogg", "ogg"},
        {std::nullopt, "https://x/track", "m4a"}, {"AUDIO/MP4", "https://x/a.flac?sig=1", "flac"},
        {"audio/x-wav", "https://x/a", "wav"},    {"video/mp4", "https://x/a", "mp4"},
        {"audio/aac", "https://x/a", "aac"},      {"audio/m4a", "https://x/a.mp3", "m4a"},
    };
    for (const Case& c : cases) EXPECT_EQ(AudioCatalogue::fileExtension(c.mime, c.url), c.extension) << c.url;
}

}  // namespace
}  // namespace tavo
