// The promo command end to end on the sample take: the film, cover, caption file and documents,
// the event stream read as the recording app reads it, and the ways a run can end early (a stop
// signal, a reader that goes away, a take without speech, a cut-short take), none of which may
// leave a hidden or partial file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "engine/model/edit.h"
#include "engine/model/json.h"
#include "engine/model/promo_copy.h"
#include "promo_stream.h"
#include "support/files.h"
#include "support/run_process.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using promo_test::Ending;

std::string probe(const fs::path& movie, const std::string& stream, const std::string& entries) {
    return test::runProcess({"/usr/bin/ffprobe", "-v", "error", "-select_streams", stream, "-count_packets",
                             "-show_entries", "stream=" + entries, "-of", "csv=p=0", movie.string()})
        .out;
}

const fs::path kTake = fs::path(std::getenv("TAVO_FIXTURES") ? std::getenv("TAVO_FIXTURES") : "") / "sample-take.mp4";

class PromoRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char name[] = "/tmp/tavo-promo-run-XXXXXX";
        dir_ = mkdtemp(name);
        // The folder's name holds an escape sequence that clears a terminal.
        films_ = dir_ / "films \x1b[2J";
        film_ = films_ / "demo \u00b7 promo.mp4";
        run_ = promo_test::spawnEngine(
            {"promo", kTake.string(), "--jsonl", "--out", film_.string(), "--brain", "device"}, dir_ / "first.err");
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static inline fs::path dir_, films_, film_;
    static inline promo_test::Run run_;
};

TEST_F(PromoRun, WritesTheFilmItsFilesAndAWholeEventStream) {
    ASSERT_EQ(run_.status, 0) << test::readFile(dir_ / "first.err");
    const auto events = promo_test::readStream(run_.out, Ending::done);
    ASSERT_GE(events.size(), 5u);
    const json::Value& story = events[2];
    const json::Value& done = events.back();
    EXPECT_EQ(story["brain"], "on-device");
    EXPECT_EQ(done["video"], film_.string());
    EXPECT_EQ(done["cover"], (films_ / "demo \u00b7 promo.cover.jpg").string());
    EXPECT_EQ(done["caption"], story["caption"]);
    EXPECT_EQ(test::readFile(films_ / "demo \u00b7 promo.caption.txt"), done["caption"].get<std::string>());
    // The lines for the person show the film's path as text, never as a command to the terminal.
    const std::string said = test::readFile(dir_ / "first.err");
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
    EXPECT_NE(said.find("/films \\x1B[2J/demo \u00b7 promo.mp4\n"), std::string::npos) << said;

    // Exactly the film's files and its documents: nothing hidden or half-written besides.
    EXPECT_EQ(
        promo_test::everything(films_),
        (std::set<std::string>{"demo \u00b7 promo.mp4", "demo \u00b7 promo.cover.jpg", "demo \u00b7 promo.caption.txt",
                               ".demo \u00b7 promo", ".demo \u00b7 promo/take.json", ".demo \u00b7 promo/plan.json",
                               ".demo \u00b7 promo/copy.json", ".demo \u00b7 promo/edit.json"}));

    // The film lasts to 4.4 s after the talk, frame for frame at 30 fps.
    const fs::path docs = films_ / ".demo \u00b7 promo";
    const Edit edit = json::read<Edit>(docs / "edit.json");
    const PromoCopy copy = json::read<PromoCopy>(docs / "copy.json");
    const double talkEnd = (copy.headline.empty() ? 1.0 : 2.1) + edit.duration;
    const auto frames = static_cast<long>(std::llround((talkEnd + 4.4) * 30));
    EXPECT_EQ(probe(film_, "v:0", "codec_name,width,height,r_frame_rate,nb_read_packets"),
              "h264,1080,1920,30/1," + std::to_string(frames) + "\n");
    EXPECT_EQ(probe(film_, "a:0", "codec_name,sample_rate,channels"), "aac,48000,2\n");
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.1f", talkEnd + 4.4);
    EXPECT_EQ(done["duration"], duration);

    // The cover is a whole portrait JPEG.
    EXPECT_EQ(probe(films_ / "demo \u00b7 promo.cover.jpg", "v:0", "codec_name,width,height"), "mjpeg,1080,1920\n");
}

TEST_F(PromoRun, AStoppedRunAndAGoneReaderLeaveNoPartialFile) {
    ASSERT_EQ(run_.status, 0);
    const fs::path take = films_ / ".demo \u00b7 promo" / "take.json";
    for (const bool signal : {true, false}) {
        const fs::path out = dir_ / (signal ? "stopped" : "unread") / "film.mp4";
        // A film and cover of an earlier run must outlive a run that does not finish.
        fs::create_directories(out.parent_path());
        std::ofstream(out) << "earlier film";
        std::ofstream(dir_ / (signal ? "stopped" : "unread") / "film.cover.jpg") << "earlier cover";
        const auto r = promo_test::spawnEngine(
            {"promo", kTake.string(), "--jsonl", "--take", take.string(), "--out", out.string()}, dir_ / "stop.err",
            [&](const std::string& line, pid_t pid) {
                // Well into the picture.
                if (line.find("\"progress\"") == std::string::npos || line.find("\"value\":0.0") != std::string::npos)
                    return true;
                if (signal) {
                    kill(pid, SIGTERM);
                    return true;
                }
                return false;
            });
        if (signal) {
            EXPECT_EQ(r.status, 128 + SIGTERM);
            promo_test::readStream(r.out, Ending::none);
        } else {
            EXPECT_EQ(r.signal, 0) << "a closed standard output must not kill the engine";
            EXPECT_EQ(r.status, 1);
            EXPECT_THAT(test::readFile(dir_ / "stop.err"), ::testing::HasSubstr("standard output is closed"));
        }
        // The story was kept before the picture began; the earlier film and cover are as they
        // were, and no temporary file is left.
        EXPECT_EQ(promo_test::everything(out.parent_path()),
                  (std::set<std::string>{".film", ".film/take.json", ".film/plan.json", ".film/copy.json",
                                         ".film/edit.json", "film.mp4", "film.cover.jpg"}))
            << (signal ? "stopped" : "unread");
        EXPECT_EQ(test::readFile(out), "earlier film");
        EXPECT_EQ(test::readFile(out.parent_path() / "film.cover.jpg"), "earlier cover");
    }
}

TEST_F(PromoRun, TakesWithoutSpeechOrCutShortEndWithAnError) {
    // Three seconds of picture and silence.
    const fs::path quiet = dir_ / "quiet.mp4";
    test::runProcess({"/usr/bin/ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=270x480:d=3:r=30", "-f",
                      "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "3", "-c:v", "libx264", "-c:a", "aac",
                      quiet.string()});
    // The sample take cut off halfway through its bytes.
    const fs::path cut = dir_ / "cut.mp4";
    {
        const std::string bytes = test::readFile(kTake);
        std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    }
    for (const auto& [take, message] :
         {std::pair{quiet, std::string("no speech in this take")}, std::pair{cut, std::string()}}) {
        const fs::path out = dir_ / ("bad-" + take.stem().string()) / "film.mp4";
        const auto r = promo_test::spawnEngine(
            {"promo", take.string(), "--jsonl", "--out", out.string(), "--brain", "device"}, dir_ / "bad.err");
        EXPECT_EQ(r.status, 1) << take;
        const auto events = promo_test::readStream(r.out, Ending::error);
        ASSERT_FALSE(events.empty());
        if (!message.empty()) {
            EXPECT_EQ(events.back()["message"], message);
        }
        // A silent take is the app's to word; a broken one is any other failure.
        EXPECT_EQ(events.back()["reason"], message.empty() ? "other" : "no-speech") << take;
        // Nothing: no film, no documents folder, not even the folder the run made for them.
        EXPECT_FALSE(fs::exists(out.parent_path())) << take;
    }
}

}  // namespace
}  // namespace tavo
