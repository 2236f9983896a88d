// The engine's event lines as the app reads them: cutting the output into lines, which lines
// count, and what each event does to the job of its take. Also the names of a reel's files and
// the theme as the engine gets it.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/reel/line_reader.h"
#include "app/reel/reel_maker.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Kind = ReelMaker::Stage::Kind;

std::vector<Json> readAll(const std::vector<std::string>& chunks) {
    std::vector<Json> events;
    LineReader reader([&](Json e) { events.push_back(std::move(e)); });
    for (const auto& chunk : chunks) reader.feed(chunk);
    return events;
}

TEST(LineReader, CutsLinesAcrossChunksAndSkipsWhatIsNotAnObject) {
    // A line split over chunks counts once, when its line feed arrives; lines in one chunk come
    // in order; junk lines are skipped and the next good one still counts.
    const std::vector<Json> events = readAll({
        R"({"event":"stage",)",
        R"("stage":"listening"})"
        "\n"
        R"({"event":"progress","value":0.5})"
        "\n\n",
        "plain text\n[1,2,3]\n\"a string\"\n{\"event\":\n", "  {\"event\":\"story\"}\t\r\n",
        R"({"event":"done","video":"\/tmp\/x \u00b7 Reel.mp4"})",  // never ended by a line feed
    });
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], Json::parse(R"({"event":"stage","stage":"listening"})"));
    EXPECT_EQ(events[1]["value"], 0.5);
    EXPECT_EQ(events[2]["event"], "story");

    // Bytes that are not UTF-8 make a line unreadable, not the stream.
    EXPECT_EQ(readAll({"{\"event\":\"st\xff\"}\n{\"event\":\"stage\"}\n"}).size(), 1u);
}

TEST(LineReader, ALineOverTheLimitIsSkippedWhole) {
    auto objectOfSize = [](std::size_t size) {
        std::string head = R"({"event":"stage","pad":")";
        return head + std::string(size - head.size() - 2, 'x') + "\"}";
    };
    // At the limit a line is still read; one byte more and it is dropped up to its line feed,
    // however it was cut into chunks, and the line after it is read as usual.
    for (std::size_t size : {LineReader::lineLimit, LineReader::lineLimit + 1}) {
        const std::string stream = objectOfSize(size) + "\n" + R"({"event":"after"})" + "\n";
        std::vector<std::string> chunks;
        for (std::size_t at = 0; at < stream.size(); at += 65536) chunks.push_back(stream.substr(at, 65536));
        const auto events = readAll(chunks);
        const bool kept = size == LineReader::lineLimit;
        ASSERT_EQ(events.size(), kept ? 2u : 1u) << size;
        EXPECT_EQ(events.back()["event"], "after");
    }
    // Without any line feed the buffer never holds more than the limit.
    std::size_t emitted = 0;
    LineReader reader([&](Json) { ++emitted; });
    const std::string junk(1 << 16, 'y');
    for (int i = 0; i < 64; ++i) reader.feed(junk);  // 4 MiB
    reader.feed("\n{\"event\":\"x\"}\n");
    EXPECT_EQ(emitted, 1u);
}

class ReelEvents : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("tavo-reel-events-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The engine must be found for jobs to be made; the queue is held, so it never runs.
        setenv("TAVO_CUT_PATH", TAVO_SOURCE_DIR "/tests/app/fake_engine", 1);
        studio_ = std::make_unique<Studio>(std::make_shared<DefaultsStore>(folder_ / "defaults.json"));
        maker_ = std::make_unique<ReelMaker>(*studio_, folder_ / "Reels");
        maker_->pause();
    }
    void TearDown() override {
        maker_.reset();
        studio_.reset();
        fs::remove_all(folder_);
    }

    // A fresh waiting job for each case.
    fs::path newJob() {
        Take take{folder_ / ("take" + std::to_string(++takes_) + ".mp4"), 12};
        maker_->make(take, "");
        return take.url;
    }
    ReelMaker::Job jobOf(const fs::path& take) { return maker_->jobs().at(take); }

    fs::path folder_;
    std::unique_ptr<Studio> studio_;
    std::unique_ptr<ReelMaker> maker_;
    int takes_ = 0;
};

TEST_F(ReelEvents, StageAndProgress) {
    using Stage = ReelMaker::Stage;
    struct Case {
        const char* name;
        std::vector<const char*> events;
        Stage expected;
    };
    const Case cases[] = {
        {"listening", {R"({"event":"stage","stage":"listening"})"}, Stage::of(Kind::listening)},
        {"story", {R"({"event":"stage","stage":"story"})"}, Stage::of(Kind::story)},
        {"progress moves to rendering",
         {R"({"event":"stage","stage":"listening"})", R"({"event":"progress","value":0.42})"},
         Stage::rendering(0.42)},
        {"progress without value", {R"({"event":"progress"})"}, Stage::rendering(0)},
        {"progress as text", {R"({"event":"progress","value":"0.5"})"}, Stage::rendering(0)},
        {"progress over 1", {R"({"event":"progress","value":1.7})"}, Stage::rendering(1)},
        {"progress below 0", {R"({"event":"progress","value":-0.2})"}, Stage::rendering(0)},
        {"progress huge", {R"({"event":"progress","value":1e308})"}, Stage::rendering(1)},
        {"integer progress", {R"({"event":"progress","value":1})"}, Stage::rendering(1)},
        {"rendering starts over",
         {R"({"event":"progress","value":0.5})", R"({"event":"stage","stage":"rendering"})"},
         Stage::rendering(0)},
        {"a stage may move back",
         {R"({"event":"progress","value":0.5})", R"({"event":"stage","stage":"story"})"},
         Stage::of(Kind::story)},
        {"unknown stage",
         {R"({"event":"stage","stage":"story"})", R"({"event":"stage","stage":"mixing"})"},
         Stage::of(Kind::story)},
        {"stage not text", {R"({"event":"stage","stage":3})", R"({"event":"stage"})"}, Stage{}},
        {"unknown event", {R"({"event":"cheer","stage":"story"})"}, Stage{}},
        {"no event name", {R"({"stage":"story"})", R"({"event":7,"stage":"story"})"}, Stage{}},
        {"failure is final",
         {R"({"event":"error","message":"boom"})", R"({"event":"stage","stage":"listening"})",
          R"({"event":"progress","value":0.3})"},
         Stage::failed("Couldn't make a reel from this take.")},
        // "done" alone never makes a job ready: that waits for the run's good end.
        {"done alone", {R"({"event":"done","video":"\/x.mp4","duration":"3.0"})"}, Stage{}},
    };
    for (const Case& c : cases) {
        const fs::path take = newJob();
        for (const char* e : c.events) maker_->handle(Json::parse(e), take);
        EXPECT_EQ(jobOf(take).stage, c.expected) << c.name;
    }
}

TEST_F(ReelEvents, StoryFillsTheJobAndLeavesItsStage) {
    const fs::path take = newJob();
    maker_->handle(Json::parse(R"({"event":"stage","stage":"story"})"), take);
    maker_->handle(Json::parse(R"({"brain":"on-device","brand":"Tavo","caption":"One take.\n\n#tavo",)"
                               R"("event":"story","headline":["One take,","one reel"],"look":"aqua","title":"T"})"),
                   take);
    ReelMaker::Job job = jobOf(take);
    EXPECT_EQ(job.stage, ReelMaker::Stage::of(Kind::story));
    EXPECT_EQ(job.headline, (std::vector<std::string>{"One take,", "one reel"}));
    EXPECT_TRUE(job.flags.empty());
    EXPECT_EQ(job.brand, "Tavo");
    EXPECT_EQ(job.brain, "on-device");
    EXPECT_EQ(job.caption, "One take.\n\n#tavo");

    // Values of another type read as empty; the event still applies.
    maker_->handle(Json::parse(R"({"event":"story","headline":"one line","flags":["ok",3],"brand":1,)"
                               R"("brain":"claude","caption":null})"),
                   take);
    job = jobOf(take);
    EXPECT_TRUE(job.headline.empty());
    EXPECT_TRUE(job.flags.empty());
    EXPECT_EQ(job.brand, "");
    EXPECT_EQ(job.brain, "claude");
    EXPECT_EQ(job.caption, "");
}

TEST_F(ReelEvents, ErrorsAreWordedForTheUserByTheirReason) {
    const std::string noVoice = "No voice in this take, so there's no story to cut.";
    const std::string generic = "Couldn't make a reel from this take.";
    const std::pair<const char*, std::string> cases[] = {
        {R"({"event":"error","message":"no speech in this take","reason":"no-speech"})", noVoice},
        {R"({"event":"error","message":"no usable speech in Tavo 2025-03-14 at 09.30.00.mp4","reason":"no-speech"})",
         noVoice},
        {R"({"event":"error","reason":"no-speech"})", noVoice},
        // The message is the engine's own wording: it never decides.
        {R"({"event":"error","message":"no speech in this take"})", generic},
        {R"({"event":"error","message":"no speech in this take","reason":"other"})", generic},
        {R"({"event":"error","message":"cannot read the take: Invalid data found","reason":"other"})", generic},
        // A reason this app does not know, or one of another type, is any other reason.
        {R"({"event":"error","message":"no speech in this take","reason":"no-disk"})", generic},
        {R"({"event":"error","reason":["no-speech"]})", generic},
        {R"({"event":"error"})", generic},
        {R"({"event":"error","message":42})", generic},
    };
    for (const auto& [event, sentence] : cases) {
        const fs::path take = newJob();
        maker_->handle(Json::parse(event), take);
        EXPECT_EQ(jobOf(take).stage, ReelMaker::Stage::failed(sentence)) << event;
    }
}

TEST_F(ReelEvents, EventsForATakeWithoutAJobChangeNothing) {
    const fs::path take = newJob();
    maker_->discard(maker_->jobs().at(take).take);
    int changes = 0;
    QObject::connect(maker_.get(), &ReelMaker::jobsChanged, [&] { ++changes; });
    maker_->handle(Json::parse(R"({"event":"stage","stage":"story"})"), take);
    maker_->handle(Json::parse(R"({"event":"error","message":"x"})"), folder_ / "never.mp4");
    EXPECT_TRUE(maker_->jobs().empty());
    EXPECT_EQ(changes, 0);
}

TEST(ReelFiles, NamesOfAReelAndItsCompanions) {
    Studio studio(std::make_shared<DefaultsStore>(fs::temp_directory_path() / "tavo-reel-files-unused.json"));
    ReelMaker maker(studio, "/home/a/Videos/Tavo/Reels");
    const fs::path reel = maker.reelFile({"/home/a/Videos/Tavo/Tavo 2025-03-14 at 09.30.00.mp4", 20});
    EXPECT_EQ(reel, "/home/a/Videos/Tavo/Reels/Tavo 2025-03-14 at 09.30.00 \u00b7 Reel.mp4");
    const std::vector<fs::path> expected = {
        reel,
        "/home/a/Videos/Tavo/Reels/Tavo 2025-03-14 at 09.30.00 \u00b7 Reel.cover.jpg",
        "/home/a/Videos/Tavo/Reels/Tavo 2025-03-14 at 09.30.00 \u00b7 Reel.caption.txt",
        "/home/a/Videos/Tavo/Reels/.Tavo 2025-03-14 at 09.30.00 \u00b7 Reel",
    };
    EXPECT_EQ(ReelMaker::files(reel), expected);
}

TEST(ReelTheme, CleanedSoItNeverReadsAsAnOption) {
    const std::pair<const char*, const char*> cases[] = {
        {"  --bold and short  ", "bold and short"},
        {"\n\t--\t quiet\n", "quiet"},
        {"-", ""},
        {" -- \n ", ""},
        {"", ""},
        {"launch day - part 2", "launch day - part 2"},
        {"line one\nline two", "line one\nline two"},
    };
    for (const auto& [raw, clean] : cases) EXPECT_EQ(ReelMaker::cleanTheme(raw), clean) << raw;
}

}  // namespace
}  // namespace tavo::app

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
