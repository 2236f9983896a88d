// The whole music-reel road on the sample take and song: the files it leaves, what it prints, and
// that the reel it renders is what the platform expects and sits on the song's bars.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/model/edit.h"
#include "engine/model/json.h"
#include "platform/media/media.h"
#include "support/files.h"
#include "support/run_process.h"

namespace tavo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

fs::path fixture(const std::string& name) { return fs::path(std::getenv("TAVO_FIXTURES")) / name; }

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

test::ProcessResult make(const std::vector<std::string>& args, const fs::path& cache) {
    std::vector<std::string> argv{TAVOCUT_PATH, "make"};
    argv.insert(argv.end(), args.begin(), args.end());
    test::ProcessOptions o;
    o.env = {"XDG_CACHE_HOME=" + cache.string()};
    o.timeoutSeconds = 600;
    return test::runProcess(argv, o);
}

// One run of `make` shared by the checks of its outputs.
class MakeRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempFolder;
        // The folder's name holds an escape sequence that clears a terminal.
        out_ = folder_->path() / "reel \x1b[2J out";
        result_ = new test::ProcessResult(
            make({fixture("sample-take.mp4"), fixture("sample-song.wav"), "--out", out_}, folder_->path() / "cache"));
    }
    static void TearDownTestSuite() {
        delete result_;
        delete folder_;
    }
    static test::TempFolder* folder_;
    static fs::path out_;
    static test::ProcessResult* result_;
};
test::TempFolder* MakeRun::folder_ = nullptr;
fs::path MakeRun::out_;
test::ProcessResult* MakeRun::result_ = nullptr;

TEST_F(MakeRun, WritesTheDocumentsAndTheReelAndReportsThem) {
    ASSERT_EQ(result_->status, 0) << result_->err;
    EXPECT_EQ(filesIn(out_), (std::set<std::string>{"take.json", "song.json", "plan.json", "edit.json", "reel.mp4",
                                                    "reel.preview-with-song.mp4", "reel.cover.jpg", "reel.sync.txt"}));
    const std::string& o = result_->out;
    EXPECT_THAT(o, StartsWith("plan ("));
    EXPECT_THAT(o, HasSubstr("\n  hook    "));
    EXPECT_THAT(o, HasSubstr("\nreel 18.00 s = ")) << "the cut table follows the plan";
    EXPECT_TRUE(
        std::regex_search(o, std::regex("\ntime: listen [0-9]+\\.[0-9]s \u00b7 direct [0-9]+\\.[0-9]s \u00b7 fit "
                                        "[0-9]+\\.[0-9]s \u00b7 render [0-9]+\\.[0-9]s\n")))
        << o;
    // The files are named as text: the folder's escape sequence is shown, never obeyed.
    const fs::path shown = folder_->path() / "reel \\x1B[2J out";
    const std::string tail = "  " + (shown / "reel.mp4").string() + "\n  " +
                             (shown / "reel.preview-with-song.mp4").string() + "\n  " +
                             (shown / "reel.cover.jpg").string() + "\n  " + (shown / "reel.sync.txt").string() + "\n";
    EXPECT_EQ(o.substr(o.size() - std::min(o.size(), tail.size())), tail);
    EXPECT_EQ(o.find('\x1b'), std::string::npos);
    EXPECT_EQ(result_->err.find('\x1b'), std::string::npos) << result_->err;

    const std::string card = test::readFile(out_ / "reel.sync.txt");
    EXPECT_THAT(card, HasSubstr("Song      sample-song\n"));
    EXPECT_THAT(card, HasSubstr(" \u00b7 120 BPM\n"));
    EXPECT_THAT(card, HasSubstr("Music 35  (voice mastered to -14.0 LUFS)\n"));
}

// Runs a Debian tool by name (the process runner wants a path).
std::string tool(std::vector<std::string> argv) {
    argv[0] = "/usr/bin/" + argv[0];
    const auto r = test::runProcess(argv, {});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out + r.err;
}

TEST_F(MakeRun, CleanMovieIsHighProfileH264WithAacAtTheLoudnessTarget) {
    ASSERT_EQ(result_->status, 0) << result_->err;
    const auto streams = nlohmann::json::parse(
        tool({"ffprobe", "-v", "error", "-of", "json", "-show_streams", (out_ / "reel.mp4").string()}))["streams"];
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["codec_name"], "h264");
    EXPECT_EQ(streams[0]["profile"], "High");
    EXPECT_EQ(streams[0]["width"], 1080);
    EXPECT_EQ(streams[0]["height"], 1920);
    EXPECT_EQ(streams[1]["codec_name"], "aac");
    EXPECT_EQ(streams[1]["sample_rate"], "48000");
    EXPECT_EQ(streams[1]["channels"], 2);

    // ffmpeg's own EBU R128 meter, independent of the renderer's.
    const std::string meter = tool({"ffmpeg", "-nostats", "-hide_banner", "-i", (out_ / "reel.mp4").string(), "-map",
                                    "0:a", "-af", "ebur128", "-f", "null", "-"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(meter, m, std::regex("Integrated loudness:\\s*\\n\\s*I:\\s*(-?[0-9.]+) LUFS")))
        << meter;
    EXPECT_NEAR(std::stod(m[1]), -14.0, 0.5);
}

// Mean absolute difference of each frame from the one before, on small gray frames.
std::vector<double> frameChanges(const fs::path& movie) {
    media::ReadOptions o;
    o.width = 54, o.height = 96;
    o.format = media::PixelFormat::Gray;
    media::VideoReader reader(movie.string(), o);
    std::vector<double> out;
    media::Frame previous, frame;
    bool first = true;
    while (reader.next(frame)) {
        double sum = 0;
        if (!first)
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x)
                    sum += std::abs(int(frame.pixels[y * frame.stride + x]) -
                                    int(previous.pixels[y * previous.stride + x]));
        out.push_back(sum / (frame.width * frame.height));
        previous = frame;
        first = false;
    }
    return out;
}

TEST_F(MakeRun, CutsLandOnTheSongsBarLines) {
    ASSERT_EQ(result_->status, 0) << result_->err;
    const Edit edit = json::read<Edit>(out_ / "edit.json");
    std::ifstream truthFile(fixture("sample-song.truth.json"));
    const auto truth = nlohmann::json::parse(truthFile);
    const double fps = edit.fps, frame = 1 / fps;

    const std::vector<double> change = frameChanges(out_ / "reel.mp4");
    ASSERT_NEAR(double(change.size()), edit.duration * fps, 1.0);
    std::vector<double> sorted = change;
    std::sort(sorted.begin(), sorted.end());
    const double typical = sorted[sorted.size() / 2];

    // Every bar line of the song (its true bars, moved onto the reel by the song's start) where
    // the edit cuts the picture: the movie cuts there, within one frame.
    int checked = 0;
    for (double songBar : truth["bars"]) {
        const double bar = songBar - edit.songStart;
        if (bar <= 0 || bar >= edit.duration - frame) continue;
        const bool editCuts = std::any_of(edit.picture.begin(), edit.picture.end(),
                                          [&](const Clip& c) { return std::abs(c.at - bar) < 0.1; });
        if (!editCuts) continue;
        const long centre = std::lround(bar * fps);
        long best = centre;
        for (long k = centre - 3; k <= centre + 3; ++k)
            if (k > 0 && k < long(change.size()) && change[k] > change[best]) best = k;
        SCOPED_TRACE("bar at reel " + std::to_string(bar));
        EXPECT_GT(change[best], 3 * typical);
        EXPECT_LE(std::abs(best * frame - bar), frame + 1e-6);
        ++checked;
    }
    EXPECT_GE(checked, 4);
}

// RMS of 10 ms windows.
std::vector<double> envelope(const std::vector<float>& s) {
    const std::size_t w = 480;
    std::vector<double> out;
    for (std::size_t i = 0; i + w <= s.size(); i += w) {
        double e = 0;
        for (std::size_t j = i; j < i + w; ++j) e += double(s[j]) * s[j];
        out.push_back(std::sqrt(e / w));
    }
    return out;
}

TEST_F(MakeRun, PreviewPlaysTheSongFromItsStart) {
    ASSERT_EQ(result_->status, 0) << result_->err;
    const Edit edit = json::read<Edit>(out_ / "edit.json");
    const media::AudioFormat mono{48000, 1};
    const auto preview = media::readAudio((out_ / "reel.preview-with-song.mp4").string(), mono);
    const auto clean = media::readAudio((out_ / "reel.mp4").string(), mono);
    std::vector<float> music(std::min(preview.size(), clean.size()));
    for (std::size_t i = 0; i < music.size(); ++i) music[i] = preview[i] - clean[i];
    const auto song = media::readAudio(fixture("sample-song.wav").string(), mono, edit.songStart,
                                       edit.songStart + double(music.size()) / 48000);
    const auto a = envelope(music), b = envelope(song);
    // The song under the preview lines up with the song from its start within a frame (3 windows).
    int bestLag = 0;
    double bestScore = -1e300;
    for (int lag = -20; lag <= 20; ++lag) {
        double score = 0;
        for (std::size_t i = 20; i + 20 < std::min(a.size(), b.size()); ++i) score += a[i] * b[i + lag];
        if (score > bestScore) bestScore = score, bestLag = lag;
    }
    EXPECT_LE(std::abs(bestLag), 3);
}

TEST(MakeFailures, EndWithOneLineAndLeaveNoFile) {
    test::TempFolder folder;
    // A song file with no sound in it, and a take cut short in the middle of its media data.
    const fs::path silent = folder.path() / "no sound.mp4";
    tool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=blue:s=64x64:d=1", silent});
    const fs::path truncated = folder.path() / "cut short.mp4";
    {
        const std::string bytes = test::readFile(fixture("sample-take.mp4"));
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() * 9 / 10);
    }
    // The sample's first sentence alone: 3 s, too short for a reel of 18 s or more.
    const fs::path first = folder.path() / "first sentence.mp4";
    tool({"ffmpeg", "-v", "error", "-i", fixture("sample-take.mp4"), "-t", "3", first});
    struct Case {
        fs::path take, song;
        std::string message;
    };
    const std::vector<Case> cases{
        {fixture("sample-take.mp4"), silent, "no audio"},
        {truncated, fixture("sample-song.wav"), "cut short"},
        {first, fixture("sample-song.wav"), "the take lasts 3.0 s, too short for any reel"},
    };
    for (const Case& c : cases) {
        const fs::path out = folder.path() / ("out " + c.take.stem().string() + c.song.stem().string());
        const auto r = make({c.take, c.song, "--out", out}, folder.path() / "cache");
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr(c.message));
        // The error is one line, the last; before it only progress lines (the stages' own, and
        // the director's once the take is heard).
        std::istringstream lines(r.err);
        std::vector<std::string> all;
        for (std::string line; std::getline(lines, line);) all.push_back(line);
        ASSERT_FALSE(all.empty());
        EXPECT_THAT(all.back(), StartsWith("tavocut make: "));
        for (std::size_t i = 0; i + 1 < all.size(); ++i)
            EXPECT_THAT(all[i], ::testing::MatchesRegex("(make|director): .*"));
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(filesIn(out).empty());
    }
}

}  // namespace
}  // namespace tavo
