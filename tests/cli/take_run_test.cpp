// The take subcommand run as a user runs it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "engine/model/json.h"
#include "engine/model/take_map.h"
#include "support/files.h"
#include "support/run_process.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;

// The engine run as a user runs it, in a folder of its own with a private temporary folder.
class TakeRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tavo-take-cli-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        dir_ = tmpl;
        fs::create_directory(dir_ / "tmp");
        fs::create_directory(dir_ / "work");
    }
    void TearDown() override { fs::remove_all(dir_); }

    test::ProcessResult take(std::vector<std::string> arguments, std::function<void(pid_t)> started = {}) {
        std::vector<std::string> argv{TAVOCUT_PATH, "take"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        test::ProcessOptions options;
        options.env = {"TMPDIR=" + (dir_ / "tmp").string()};
        options.cwd = (dir_ / "work").string();
        options.started = std::move(started);
        return test::runProcess(argv, options);
    }
    void tool(const std::vector<std::string>& argv) {
        auto r = test::runProcess(argv);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static std::string sampleTake() {
        const char* fixtures = std::getenv("TAVO_FIXTURES");
        return fixtures ? std::string(fixtures) + "/sample-take.mp4" : "";
    }

    fs::path dir_;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST_F(TakeRun, SampleTakePrintsItsAnalysisAndWritesTheMap) {
    ASSERT_FALSE(sampleTake().empty());
    const auto r = take({sampleTake(), "--out", "take.json", "--words", "videos, camera"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto out = lines(r.out);
    ASSERT_GE(out.size(), 5u) << r.out;
    std::vector<std::string> stages;
    for (std::size_t i = 0; i < 4; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(out[i], m, std::regex("  (audio|picture|words|sounds) [0-9]+\\.[0-9]{2}s")))
            << out[i];
        stages.push_back(m[1]);
    }
    std::sort(stages.begin(), stages.end());
    EXPECT_EQ(stages, (std::vector<std::string>{"audio", "picture", "sounds", "words"}));
    EXPECT_TRUE(std::regex_match(
        out[4], std::regex("sample-take\\.mp4  16\\.5 s \u00b7 1080\u00d71920 @ 30 fps \u00b7 [0-9]+ words \u00b7 "
                           "6 phrases \u00b7 [0-9]+ events \u00b7 [0-9]+\\.[0-9] s")))
        << out[4];
    const TakeMap map = json::read<TakeMap>(dir_ / "work" / "take.json");
    ASSERT_EQ(map.phrases.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        char expected[512];
        std::snprintf(expected, sizeof expected, "  %2d  %6.2f\u2013%6.2f  %s", int(i), map.phrases[i].start,
                      map.phrases[i].end, map.phrases[i].text.c_str());
        EXPECT_EQ(out[5 + i], expected);
    }
    if (!map.events.empty()) {
        ASSERT_EQ(out.size(), 12u);
        EXPECT_EQ(out[11].rfind("  events: ", 0), 0u) << out[11];
    } else {
        EXPECT_EQ(out.size(), 11u);
    }
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(TakeRun, WithoutOutNothingIsWritten) {
    const std::string movie = (dir_ / "silent.mp4").string();
    tool({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=gray:s=64x48:r=10:d=1.2",
          "-c:v", "libx264", "-pix_fmt", "yuv420p", movie});
    const auto r = take({movie});
    ASSERT_EQ(r.status, 0) << r.err;
    // A movie without sound: no words, no phrase lines; a still picture has no events.
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    EXPECT_TRUE(
        std::regex_match(out[2], std::regex("silent\\.mp4  1\\.2 s \u00b7 64\u00d748 @ 10 fps \u00b7 0 words \u00b7 "
                                            "0 phrases \u00b7 0 events \u00b7 [0-9.]+ s")))
        << out[2];
    EXPECT_TRUE(fs::is_empty(dir_ / "work"));
}

TEST_F(TakeRun, BadInputEndsWithOneLine) {
    const std::string wav = (dir_ / "voice.wav").string(), cut = (dir_ / "cut.mp4").string();
    tool({"/usr/bin/sox", "-n", "-r", "16000", "-c", "1", wav, "synth", "1", "sine", "300"});
    ASSERT_FALSE(sampleTake().empty());
    {
        const std::string bytes = test::readFile(sampleTake());
        std::ofstream(cut, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));
    }
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{wav}, "tavocut take: " + wav + ": no video track\n"},
        {{cut}, ""},
        {{(dir_ / "missing.mp4").string()}, ""},
        {{}, "tavocut take: missing argument 1\n"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(arguments.empty() ? "no movie" : arguments[0]);
        const auto r = take(arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("tavocut take: ", 0), 0u) << r.err;
        if (!message.empty()) {
            EXPECT_EQ(r.err, message);
        }
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    }
}

// True once the process blocks or catches SIGTERM, so a SIGTERM is its own stop and not the
// default end of a program still loading.
bool handlesStopSignals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("SigBlk:") && !line.starts_with("SigCgt:")) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        if (mask & (1ULL << (SIGTERM - 1))) return true;
    }
    return false;
}

// The take's sound stays in memory: while the analysis runs nothing appears in the temporary
// folder, so a stop by any signal, SIGKILL included, leaves nothing behind there.
TEST_F(TakeRun, StoppedBySignalLeavesNoTemporaryFile) {
    ASSERT_FALSE(sampleTake().empty());
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        bool sawFile = false;
        std::thread watcher;
        const auto r = take({sampleTake()}, [&](pid_t pid) {
            watcher = std::thread([&, pid] {
                // Once the program handles stop signals (a busy machine can take a while to load
                // it), then well past the reading of the sound (50 ms), while the words and the
                // picture are worked on; an optimised build finishes the whole take in about two
                // seconds.
                const auto ready = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!handlesStopSignals(pid) && std::chrono::steady_clock::now() < ready) {
                    sawFile |= !fs::is_empty(dir_ / "tmp");
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                while (std::chrono::steady_clock::now() < until) {
                    sawFile |= !fs::is_empty(dir_ / "tmp");
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                kill(pid, signal);
            });
        });
        watcher.join();
        EXPECT_FALSE(sawFile);
        if (signal == SIGTERM) {
            EXPECT_EQ(r.status, 128 + SIGTERM);
        } else {
            EXPECT_EQ(r.signal, SIGKILL);
        }
        EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    }
}

}  // namespace
}  // namespace tavo
