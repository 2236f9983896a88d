/*
 * Checks how TakeAnalyzer::analyze runs its steps and puts their results together, on small movies
 * made by ffmpeg. Reading the movie is real, while the picture, transcription and sound steps come
 * from Fakes, which answer with fixed data, fail on request or wait for a stop, and record what
 * they saw. The fixture points TMPDIR at a folder of its own, so that leftover files can be
 * listed. Lines collects the log from the running steps. The cases cover the finished map, movies
 * without sound or picture, damaged files, rotation and failing steps.
 */
#include "engine/take/take_analyzer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "../../platform/audio_fixtures.h"
#include "engine/model/json.h"
#include "platform/media/media.h"
#include "support/files.h"

namespace tavo {
namespace {

using K = TakeEvent::Kind;
namespace fs = std::filesystem;

// Movies made with ffmpeg for the pipeline; the steps that look at sound and picture are fakes
// here, so every case runs in a moment.
class Pipeline : public ::testing::Test {
protected:
    // Sends temporary files to an empty folder for the length of a test, since
    // std::filesystem::temp_directory_path reads TMPDIR. The variable belongs to the whole
    // process, so these tests must not run side by side in one process.
    void SetUp() override {
        tmp_ = dir_.file("tmp");
        fs::create_directory(tmp_);
        const char* old = std::getenv("TMPDIR");
        // Copied into a string because the pointer from getenv may no longer hold the old value
        // after setenv.
        if (old) saved_ = old;
        setenv("TMPDIR", tmp_.c_str(), 1);
    }
    // A variable that was not set before is removed again rather than set to an empty value.
    void TearDown() override {
        if (saved_)
            setenv("TMPDIR", saved_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // A small movie of `seconds`; with `sound`, a tone from `soundFrom` seconds on.
    std::string movie(const std::string& name, double seconds, bool sound, double soundFrom = 0,
                      const std::string& size = "64x48") {
        const std::string path = dir_.file(name);
        std::vector<std::string> argv = {
            "ffmpeg", "-nostdin", "-loglevel",
            "error",  "-y",       "-f",
            "lavfi",  "-i",       "color=c=gray:s=" + size + ":r=10:d=" + std::to_string(seconds)};
        if (sound) {
            // The tone is shortened by the delay, so sound and picture end together: 2.0 s with
            // sound from 0.5 s on is 500 ms of silence and then 1.5 s of tone.
            argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=f=330:r=48000:d=" + std::to_string(seconds - soundFrom),
                                     "-af", "adelay=" + std::to_string(int(soundFrom * 1000)), "-c:a", "aac"});
        }
        argv.insert(argv.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", path});
        test::runTool(argv);
        return path;
    }

    // Lists what is in the private folder at this moment. An empty result after an analysis means
    // that nothing was left behind.
    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(tmp_)) out.push_back(e.path().filename().string());
        return out;
    }

    // Steps that answer at once; the picture step can wait to be stopped.
    struct Fakes {
        // Atomic because the steps run at the same time on different threads and read each other's
        // flags.
        std::atomic<bool> pictureStopped{false}, pictureCalled{false}, transcribed{false}, transcriptionStopped{false};
        // The picture step had returned when the transcription was told its processor was free.
        std::atomic<bool> pictureReturned{false}, freedAfterPicture{false};
        std::atomic<int> trackWidth{0}, trackHeight{0};
        // Makes the picture step run until it is asked to stop, and turns off the wait for the
        // scan in the transcription.
        bool waitForStop = false;
        // Empty means that no step fails.
        std::string failIn;                         // "picture", "words" or "sounds"
        std::vector<float> fileSamples;             // the sound the transcription was given
        std::vector<std::string> filesDuringSteps;  // the temporary folder while the steps ran
        std::mutex lock;

        // The functions keep a pointer to this object, so the Fakes must outlive the analysis that
        // uses them.
        TakeAnalyzer::Steps steps() {
            TakeAnalyzer::Steps s;
            s.picture = [this](const std::string&, const media::VideoTrack& track, double, std::int64_t count,
                               std::stop_token stop) {
                pictureCalled = true;
                trackWidth = track.displayWidth, trackHeight = track.displayHeight;
                if (waitForStop) {
                    // The time limit turns a stop request that never comes into a failed
                    // expectation instead of a test that hangs.
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    // Tells the two ways out of the loop apart: it stays false if the time ran
                    // out.
                    pictureStopped = stop.stop_requested();
                }
                if (failIn == "picture") throw std::runtime_error("picture failed");
                // Long enough for a transcription told too early to notice.
                if (failIn.empty() && !waitForStop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                const auto n = std::size_t(count);
                // One entry per requested sample in each series, so the lengths in the finished
                // map show which count was passed in.
                TakeAnalyzer::Picture::Scan scan{
                    std::vector<double>(n, 0.25), std::vector<std::optional<Rect>>(n), std::vector<double>(n, 1.0), {}};
                // Deliberately not in order of time: the reveal at 0.5 s stands before the faceOut
                // at 0.1 s, so the map is right only if the events are sorted later.
                scan.events = {{K::reveal, 0.5, std::nullopt, 0.6, Rect{0, 0, 1, 1}},
                               {K::faceOut, 0.1, std::nullopt, 1, std::nullopt}};
                pictureReturned = true;
                return scan;
            };
            s.transcribe = [this](const TakeAnalyzer::Audio& audio, const std::vector<std::string>& vocabulary,
                                  std::stop_token stop, std::shared_future<void> scanned) {
                // Waits for the scan only when all steps are to succeed. If the future became
                // ready too early, pictureReturned would still be false during the 100 ms pause
                // above, and freedAfterPicture would stay false too.
                if (failIn.empty() && !waitForStop &&
                    scanned.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
                    freedAfterPicture = pictureReturned.load();
                {
                    std::lock_guard g(lock);
                    // Keeps a copy so that the test can check the length of the sound after the
                    // analysis is over.
                    fileSamples = audio.samples;
                    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
                        filesDuringSteps.push_back(e.path().string());
                }
                transcribed = true;
                if (failIn == "words") throw std::runtime_error("words failed");
                if (failIn == "sounds") {
                    // A failing sound step stops the transcription too.
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    // Runs until the failure of the sound step reaches this one as a stop request,
                    // or the time limit passes.
                    while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    transcriptionStopped = stop.stop_requested();
                }
                std::vector<Word> words = {{"hello,", 0.1, 0.4, 0.9}, {"world.", 0.45, 0.9, 0.8}};
                // Each vocabulary entry comes back as a word, which lets a test see that the list
                // was handed over.
                for (const auto& v : vocabulary) words.push_back({v, 1.0, 1.3, 1.0});
                return words;
            };
            s.sounds = [this](const TakeAnalyzer::Audio&, std::stop_token) {
                if (failIn == "sounds") throw std::runtime_error("sounds failed");
                // The same time as the reveal of the picture step, so the order of events at equal
                // times can be checked.
                return std::vector<TakeEvent>{{K::clap, 0.5, std::nullopt, 0.9, std::nullopt}};
            };
            return s;
        }
    };

    test::TempFolder dir_;
    fs::path tmp_;
    std::optional<std::string> saved_;
};

// Collects log lines behind a lock, because steps on different threads may write them at the same
// moment.
struct Lines {
    std::mutex lock;
    std::vector<std::string> all;
    // The returned function refers to this object, which therefore has to live as long as the
    // analysis.
    TakeAnalyzer::Log log() {
        return [this](const std::string& l) {
            std::lock_guard g(lock);
            all.push_back(l);
        };
    }
    // Returns the first word of each line and checks its form, for example "audio 0.12s". It reads
    // without the lock, so call it only once the analysis has returned.
    std::vector<std::string> stages() {
        std::vector<std::string> out;
        for (const auto& l : all) {
            EXPECT_TRUE(std::regex_match(l, std::regex("[a-z]+ [0-9]+\\.[0-9]{2}s"))) << l;
            out.push_back(l.substr(0, l.find(' ')));
        }
        // Steps that run side by side finish in varying order, so the names are sorted before they
        // are compared.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(TakeAnalyzerCount, SeriesLengthRoundsUp) {
    // Ten samples per second, rounded up: 4.25 s is 42.5 and becomes 43. An empty take still has
    // one sample.
    EXPECT_EQ(TakeAnalyzer::sampleCount(4.25), 43);
    EXPECT_EQ(TakeAnalyzer::sampleCount(4.0), 40);
    EXPECT_EQ(TakeAnalyzer::sampleCount(0.0), 1);
    EXPECT_EQ(TakeAnalyzer::sampleCount(0.01), 1);
}

TEST_F(Pipeline, AssemblesTheTakeMap) {
    const std::string path = movie("take.mp4", 2.0, true);
    Fakes fakes;
    Lines lines;
    const TakeMap map = TakeAnalyzer::analyze(path, {"Tavo"}, lines.log(), fakes.steps());

    EXPECT_EQ(map.source, path);
    EXPECT_NEAR(map.duration, 2.0, 0.05);
    EXPECT_EQ(map.width, 64);
    EXPECT_EQ(map.height, 48);
    EXPECT_EQ(map.fps, 10.0);
    EXPECT_EQ(map.hz, 10.0);
    // Taken from the measured duration, which may differ a little from the 2.0 s asked for.
    const auto count = std::size_t(TakeAnalyzer::sampleCount(map.duration));
    EXPECT_EQ(map.screen.size(), count);
    EXPECT_EQ(map.face.size(), count);
    EXPECT_EQ(map.focus.size(), count);
    ASSERT_EQ(map.voice.size(), count);
    EXPECT_GT(map.voice[5], 0.9);  // a steady tone: every frame is as loud as the loudest

    // The vocabulary reaches the transcription; the words are grouped into phrases.
    ASSERT_EQ(map.words.size(), 3u);
    EXPECT_EQ(map.words[2].text, "Tavo");
    ASSERT_FALSE(map.phrases.empty());
    // The range of words in a phrase excludes its upper end, so 0 and 3 together mean that the
    // phrases reach from the first word to the last of the three.
    EXPECT_EQ(map.phrases.front().words.lower, 0);
    EXPECT_EQ(map.phrases.back().words.upper, 3);

    // Picture events before sound events at the same time.
    ASSERT_EQ(map.events.size(), 3u);
    EXPECT_EQ(map.events[0].kind, K::faceOut);
    EXPECT_EQ(map.events[1].kind, K::reveal);
    EXPECT_EQ(map.events[2].kind, K::clap);

    EXPECT_EQ(lines.stages(), (std::vector<std::string>{"audio", "picture", "sounds", "words"}));
    // The transcription hears when the scan's processor is free, and not before the scan ends.
    EXPECT_TRUE(fakes.freedAfterPicture);
    // The sound steps read the take's sound in memory: no copy of it is ever written, so a killed
    // process leaves nothing behind.
    EXPECT_NEAR(double(fakes.fileSamples.size()) / 16000.0, 2.0, 0.05);
    EXPECT_TRUE(fakes.filesDuringSteps.empty());
    EXPECT_TRUE(temporaryFiles().empty());

    // Without a log the result is the same.
    Fakes again;
    // Comparing the JSON text covers all that toJson writes in one step. Fresh fakes are used so
    // that no flag from the first run carries over.
    EXPECT_EQ(toJson(TakeAnalyzer::analyze(path, {"Tavo"}, {}, again.steps())).dump(), toJson(map).dump());
}

TEST_F(Pipeline, SoundStartingLateStaysOnTheMovieTimeline) {
    const std::string path = movie("late.mp4", 2.0, true, 0.5);
    const auto audio = TakeAnalyzer::Audio::read(path);
    ASSERT_TRUE(audio);
    const auto levels = audio->levels(0.1);
    // Levels of 0.1 s each: index 3 is 0.3 to 0.4 s, before the tone, and index 6 is 0.6 to 0.7 s,
    // inside it. Both keep clear of the start at 0.5 s, where encoding may blur the edge.
    EXPECT_LT(levels[3], -60.0f);
    EXPECT_GT(levels[6], -30.0f);
}

TEST_F(Pipeline, MovieWithoutSoundHasPictureOnly) {
    const std::string path = movie("silent.mp4", 1.5, false);
    EXPECT_FALSE(TakeAnalyzer::Audio::read(path));
    Fakes fakes;
    Lines lines;
    const TakeMap map = TakeAnalyzer::analyze(path, {}, lines.log(), fakes.steps());
    EXPECT_TRUE(map.words.empty());
    EXPECT_TRUE(map.phrases.empty());
    EXPECT_EQ(map.events.size(), 2u);  // the picture's
    // A take of 1.5 s has 15 samples, and the voice series is filled with zeros rather than left
    // empty.
    EXPECT_EQ(map.voice, std::vector<double>(15, 0.0));
    EXPECT_FALSE(fakes.transcribed);
    // The audio stage is still logged, since looking for sound is what shows that there is none.
    EXPECT_EQ(lines.stages(), (std::vector<std::string>{"audio", "picture"}));
}

TEST_F(Pipeline, SoundWithoutPictureIsRefusedBeforeAnythingStarts) {
    const std::string wav = dir_.file("voice.wav");
    test::runTool({"sox", "-n", "-r", "16000", "-c", "1", wav, "synth", "1", "sine", "300"});
    Fakes fakes;
    Lines lines;
    try {
        TakeAnalyzer::analyze(wav, {}, lines.log(), fakes.steps());
        FAIL() << "no error";
    } catch (const TakeError& e) {
        // The message begins with the path, so the user can tell which file was refused.
        EXPECT_EQ(e.what(), wav + ": no video track");
    }
    EXPECT_TRUE(lines.all.empty());
    EXPECT_FALSE(fakes.pictureCalled);
}

TEST_F(Pipeline, DamagedMoviesAreErrors) {
    const std::string good = movie("good.mp4", 3.0, true, 0, "320x240");
    const std::string bytes = test::readFile(good);
    const std::string cut = dir_.file("cut.mp4"), junk = dir_.file("junk.mp4");
    // Keeps the first two thirds of the bytes. By default ffmpeg writes the index of an MP4 at its
    // end, so the cut file has lost it. The temporary stream closes at the end of the statement,
    // before the file is read.
    std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() * 2 / 3));
    std::ofstream(junk) << "not a movie";
    for (const auto& path : {cut, junk, dir_.file("missing.mp4")}) {
        SCOPED_TRACE(path);
        Fakes fakes;
        // These fakes do not fail on their own, so the error has to come from reading the file.
        EXPECT_THROW(TakeAnalyzer::analyze(path, {}, {}, fakes.steps()), media::MediaError);
    }
}

TEST_F(Pipeline, RotatedMovieReportsAndScansTheDisplayedPicture) {
    const std::string stored = movie("stored.mp4", 1.0, false, 0, "192x108");
    const std::string rotated = dir_.file("rotated.mp4");
    // Copies the stream without encoding it again and only marks it as turned, so the stored
    // picture stays 192 x 108 while the displayed one is 108 x 192.
    test::runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", stored, "-c", "copy", "-metadata:s:v:0",
                   "rotate=90", rotated});
    Fakes fakes;
    const TakeMap map = TakeAnalyzer::analyze(rotated, {}, {}, fakes.steps());
    EXPECT_EQ(map.width, 108);
    EXPECT_EQ(map.height, 192);
    // The picture step gets the turned size as well, so the scan and the map agree on what is
    // width and height.
    EXPECT_EQ(fakes.trackWidth, 108);
    EXPECT_EQ(fakes.trackHeight, 192);
}

// A failing step stops the picture scan, waits for the other steps, and leaves no temporary file.
TEST_F(Pipeline, AFailureStopsEverythingAndLeavesNoFile) {
    const std::string path = movie("take.mp4", 2.0, true);
    for (const std::string step : {"words", "sounds", "picture"}) {
        SCOPED_TRACE(step);
        Fakes fakes;
        fakes.failIn = step;
        // When another step fails, the picture step waits for the stop request. When it is the one
        // to fail, it has to throw at once instead of waiting.
        fakes.waitForStop = step != "picture";
        try {
            TakeAnalyzer::analyze(path, {}, {}, fakes.steps());
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            // The caller gets the error of the step that failed first, not one caused by stopping
            // the others.
            EXPECT_EQ(std::string(e.what()), step + " failed");
        }
        EXPECT_TRUE(temporaryFiles().empty());
        // Holds for the failing picture step too: the transcription had run by the time the error
        // came out.
        EXPECT_TRUE(fakes.transcribed);
        if (step != "picture") {
            EXPECT_TRUE(fakes.pictureStopped);
        }
        if (step == "sounds") {
            EXPECT_TRUE(fakes.transcriptionStopped);
        }
    }
}

}  // namespace
}  // namespace tavo
