// The Tavo program recording takes beside a private X server and sound server
// (scripts/with-display-and-sound), with the sample camera.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/media.h"
#include "support/run_process.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TakeRun : public ::testing::Test {
protected:
    TakeRun() {
        std::string pattern = (fs::temp_directory_path() / "tavo-run-XXXXXX").string();
        home = mkdtemp(pattern.data());
    }
    ~TakeRun() override { fs::remove_all(home); }

    test::ProcessOptions options(std::vector<std::string> extra = {}) {
        test::ProcessOptions o;
        o.env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                 "TAVO_SAMPLE_CAMERA=" + std::string(TAVO_BINARY_DIR) + "/fixtures/app/astronaut.png"};
        o.env.insert(o.env.end(), extra.begin(), extra.end());
        o.timeoutSeconds = 90;
        return o;
    }
    fs::path takes() const { return home / "Videos" / "Tavo"; }
    std::vector<fs::path> files(const std::string& suffix) const {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(takes(), ec)) {
            const std::string name = e.path().filename().string();
            if (name.ends_with(suffix) && (suffix != ".mp4" || !name.ends_with(".recording.mp4")))
                found.push_back(e.path());
        }
        return found;
    }
    // Waits until the condition holds (up to `seconds`).
    template <class F> bool waitFor(F done, double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
        return done();
    }

    fs::path home;
};

void expectTakeFormat(const fs::path& take, double seconds, double tolerance) {
    const media::MovieInfo info = media::probe(take.string(), true);
    ASSERT_EQ(info.video.size(), 1u);
    EXPECT_EQ(info.video[0].codec, "h264");
    EXPECT_EQ(info.video[0].width, 1080);
    EXPECT_EQ(info.video[0].height, 1920);
    // The rate, profile and colour tags as another reader sees them.
    const auto tags = test::runProcess({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                        "stream=profile,r_frame_rate,color_primaries,color_transfer,color_space",
                                        "-of", "csv=p=0", take.string()});
    EXPECT_EQ(tags.out, "High,bt709,bt709,bt709,30/1\n");
    ASSERT_EQ(info.audio.size(), 1u);
    EXPECT_EQ(info.audio[0].sampleRate, 48000);
    EXPECT_NEAR(info.duration, seconds, tolerance);
}

TEST_F(TakeRun, AutorecordWritesATakeThatLastsFromTheCountdownsEndToTheStop) {
    // 30 frames a second keeps the run light; the countdown ends 4.4 s after launch, the stop
    // comes 4.6 + 3 s after it.
    auto o = options({"TAVO_AUTORECORD=3"});
    std::thread stopper;
    o.started = [&](pid_t pid) {
        stopper = std::thread([this, pid] {
            waitFor([&] { return !files(".mp4").empty(); }, 40);
            std::this_thread::sleep_for(500ms);
            kill(pid, SIGTERM);
        });
    };
    fs::create_directories(home / "config" / "tavo");
    std::ofstream(home / "config" / "tavo" / "defaults.json") << R"({"prefs": {"layout": "split", "style": "floating",
        "cameraOn": true, "micOn": true, "systemAudio": false, "follow": true, "clickZoom": false,
        "platform": "reels", "fps": 30, "mirror": true, "splitRatio": 0.54, "cameraOnTop": false,
        "bubbleX": 0.24, "bubbleY": 0.72, "bubbleSize": 0.3, "script": "", "prompterSpeed": 30}})";
    const auto r = test::runProcess({TAVO_APP_PATH}, o);
    stopper.join();
    EXPECT_EQ(r.status, 0) << r.err;
    const auto made = files(".mp4");
    ASSERT_EQ(made.size(), 1u) << r.err;
    EXPECT_TRUE(made[0].filename().string().starts_with("Tavo ")) << made[0];
    expectTakeFormat(made[0], 3.2, 0.2);  // within 0.02 s on an idle machine; timers slip under load
    EXPECT_TRUE(files(".recording.mp4").empty());
}

TEST_F(TakeRun, SigtermMidTakeSavesItAndSigkillLeavesOneTheNextLaunchRecovers) {
    // Stopped by SIGTERM three seconds into the take: the take is finished, then the app ends.
    {
        auto o = options({"TAVO_AUTORECORD=60"});
        std::thread stopper;
        o.started = [&](pid_t pid) {
            stopper = std::thread([this, pid] {
                waitFor([&] { return !files(".recording.mp4").empty(); }, 40);
                std::this_thread::sleep_for(3s);
                kill(pid, SIGTERM);
            });
        };
        const auto r = test::runProcess({TAVO_APP_PATH}, o);
        stopper.join();
        EXPECT_EQ(r.status, 0) << r.err;
        const auto made = files(".mp4");
        ASSERT_EQ(made.size(), 1u) << r.err;
        EXPECT_TRUE(files(".recording.mp4").empty());
        EXPECT_NEAR(media::probe(made[0].string(), true).duration, 3.0, 0.6);
        fs::remove(made[0]);
    }
    // Killed outright once a fragment is on disk: a playable recording file is left.
    {
        auto o = options({"TAVO_AUTORECORD=60"});
        std::thread killer;
        o.started = [&](pid_t pid) {
            killer = std::thread([this, pid] {
                waitFor([&] {
                    const auto rec = files(".recording.mp4");
                    if (rec.empty()) return false;
                    try {
                        return media::scanFragments(rec[0].string()).fragments >= 1;
                    } catch (const media::MediaError&) {
                        return false;
                    }
                }, 60);
                kill(pid, SIGKILL);
            });
        };
        const auto r = test::runProcess({TAVO_APP_PATH}, o);
        killer.join();
        EXPECT_EQ(r.signal, SIGKILL);
        ASSERT_EQ(files(".recording.mp4").size(), 1u);
        EXPECT_GT(media::probe(files(".recording.mp4")[0].string()).video.at(0).duration, 0.5);
    }
    // The next launch recovers it and says so.
    auto o = options();
    std::thread stopper;
    o.started = [&](pid_t pid) {
        stopper = std::thread([this, pid] {
            waitFor([&] { return files(".recording.mp4").empty() && !files(".mp4").empty(); }, 30);
            std::this_thread::sleep_for(300ms);
            kill(pid, SIGTERM);
        });
    };
    const auto r = test::runProcess({TAVO_APP_PATH}, o);
    stopper.join();
    EXPECT_NE(r.err.find("Recovered an unfinished take: Tavo "), std::string::npos) << r.err;
    const auto made = files(".mp4");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_GT(media::probe(made[0].string(), true).duration, 0.5);
}

TEST_F(TakeRun, TheShortcutStartsAndStopsATake) {
    auto o = options();
    std::thread presser;
    auto press = [] {
        auto k = test::runProcess({"/usr/bin/xdotool", "key", "ctrl+shift+9"});
        EXPECT_EQ(k.status, 0) << k.err;
    };
    o.started = [&](pid_t pid) {
        presser = std::thread([this, pid, press] {
            std::this_thread::sleep_for(3s);  // the app opens and grabs the key
            press();
            waitFor([&] { return !files(".recording.mp4").empty(); }, 20);
            std::this_thread::sleep_for(3s);
            press();
            waitFor([&] { return !files(".mp4").empty() && files(".recording.mp4").empty(); }, 30);
            kill(pid, SIGTERM);
        });
    };
    const auto r = test::runProcess({TAVO_APP_PATH}, o);
    presser.join();
    const auto made = files(".mp4");
    ASSERT_EQ(made.size(), 1u) << r.err;
    EXPECT_NEAR(media::probe(made[0].string(), true).duration, 3.0, 1.0);
}

}  // namespace
}  // namespace tavo::app
