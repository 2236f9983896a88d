#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/recorder/recorder.h"
#include "app/takes/take_files.h"
#include "platform/media/media.h"
#include "support/files.h"
#include "support/movie_boxes.h"
#include "support/run_process.h"

namespace tavo::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// A picture with a white bar whose place tells the frame apart from its neighbours.
std::shared_ptr<Image> makePicture(int k) {
    auto p = std::make_shared<Image>(Recorder::kWidth, Recorder::kHeight, PixelFormat::bgra8);
    const int y0 = (k * 37) % (Recorder::kHeight - 64);
    for (int y = 0; y < Recorder::kHeight; ++y) {
        uint8_t* row = p->row(y);
        const bool bar = y >= y0 && y < y0 + 64;
        for (int x = 0; x < Recorder::kWidth; ++x) {
            row[4 * x + 0] = bar ? 255 : static_cast<uint8_t>(x / 5);
            row[4 * x + 1] = bar ? 255 : static_cast<uint8_t>(y / 8);
            row[4 * x + 2] = bar ? 255 : 40;
            row[4 * x + 3] = 255;
        }
    }
    return p;
}

// Eight of them made once, so feeding takes no time from the encoder.
std::shared_ptr<Image> picture(int k) {
    static const std::vector<std::shared_ptr<Image>> made = [] {
        std::vector<std::shared_ptr<Image>> v;
        for (int i = 0; i < 8; ++i) v.push_back(makePicture(i));
        return v;
    }();
    return made[static_cast<std::size_t>(k % 8)];
}

// Feeds pictures (and 10 ms microphone buffers of silence) at real pace from host time `from`
// to `to` after `base`, as the render loop and the microphone would.
void feed(Recorder& r, double base, double from, double to, int fps, bool mic = true) {
    std::vector<float> quiet(480, 0.0f);
    double nextSound = from;
    for (int k = static_cast<int>(std::ceil(from * fps)); k / static_cast<double>(fps) < to; ++k) {
        const double t = k / static_cast<double>(fps);
        while (now() < base + t) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        r.appendVideo(picture(k), base + t);
        for (; mic && nextSound < t; nextSound += 0.01) r.appendAudio(quiet.data(), 480, 1, base + nextSound, false);
    }
}

using test::topBoxes;

bool plainMovie(const fs::path& path) {
    auto boxes = topBoxes(path);
    auto moov = std::find(boxes.begin(), boxes.end(), "moov"), mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    return moov < mdat && mdat != boxes.end() && std::find(boxes.begin(), boxes.end(), "moof") == boxes.end();
}

// Every picture of the movie decodes; returns how many there are.
int decodeAll(const fs::path& path) {
    media::ReadOptions o;
    o.width = 108;
    o.height = 192;
    media::VideoReader reader(path.string(), o);
    media::Frame f;
    int n = 0;
    while (reader.next(f)) ++n;
    return n;
}

// Whole fragments on disk so far (0 before the movie header is written).
int fragmentsOf(const fs::path& path) {
    try {
        return media::scanFragments(path.string()).fragments;
    } catch (const media::MediaError&) {
        return 0;
    }
}

// Pictures in the whole fragments on disk so far (a fragment being written may show its header
// before its data).
int picturesOnDisk(const fs::path& path) {
    try {
        const media::FragmentScan scan = media::scanFragments(path.string());
        if (scan.fragments < 1) return 0;
        const fs::path copy = path.string() + ".whole.mp4";
        std::ifstream in(path, std::ios::binary);
        std::string bytes(scan.keep, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        const int n = decodeAll(copy);
        fs::remove(copy);
        return n;
    } catch (const media::MediaError&) {
        return 0;
    }
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TakeNames, LocalTimeNamesAreReservedExclusivelyWithANumberOnAClash) {
    setenv("TZ", "UTC", 1);
    tzset();
    test::TempFolder dir;
    const auto start = std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} + std::chrono::hours{14} +
                       std::chrono::minutes{5} + std::chrono::seconds{9} + std::chrono::milliseconds{700};
    EXPECT_EQ(Takes::baseName(start), "Tavo 2025-01-31 at 14.05.09");

    const fs::path first = Takes::reserve(dir.path(), start);
    EXPECT_EQ(first.filename(), "Tavo 2025-01-31 at 14.05.09.mp4");
    EXPECT_TRUE(fs::exists(Takes::recordingPath(first)));
    // The same second again, while the first take still records and after it has finished.
    const fs::path second = Takes::reserve(dir.path(), start);
    EXPECT_EQ(second.filename(), "Tavo 2025-01-31 at 14.05.09 (2).mp4");
    fs::rename(Takes::recordingPath(second), second);
    const fs::path third = Takes::reserve(dir.path(), start);
    EXPECT_EQ(third.filename(), "Tavo 2025-01-31 at 14.05.09 (3).mp4");
    EXPECT_EQ(Takes::recordingPath(third).filename(), "Tavo 2025-01-31 at 14.05.09 (3).recording.mp4");
}

TEST(Recorder, WritesAPlainTakeWithPausesCutOutAndEarlySoundDropped) {
    test::TempFolder dir;
    const fs::path take = Takes::reserve(dir.path(), std::chrono::system_clock::now());
    Recorder r(take, 30, true, false);
    const double base = now() + 0.05;
    // Sound captured before the take began is not part of it.
    std::vector<float> loud(4800, 0.9f);
    r.appendAudio(loud.data(), 4800, 1, base - 0.2, false);
    EXPECT_FALSE(r.frameOrigin()) << "no frames before the take begins";
    ASSERT_TRUE(r.begin(base));
    ASSERT_TRUE(r.frameOrigin());
    EXPECT_DOUBLE_EQ(*r.frameOrigin(), base);
    r.appendAudio(loud.data(), 4800, 1, base - 0.2, false);
    feed(r, base, 0.0, 1.0, 30);
    r.pause(base + 1.0);
    r.pause(base + 1.4);          // a second pause changes nothing: only the first counts
    feed(r, base, 1.0, 2.0, 30);  // dropped while paused
    r.resume(base + 2.0);
    // A click 0.5 s after the resume lands 0.5 s after the pause point of the movie.
    std::thread clicker([&] {
        std::vector<float> click(480, 0.0f);
        std::fill(click.begin(), click.begin() + 48, 0.8f);
        while (now() < base + 2.5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        r.appendAudio(click.data(), 480, 1, base + 2.5, false);
    });
    feed(r, base, 2.0, 3.0, 30, false);
    clicker.join();
    // Stopped 0.3 s after the last picture: it stays on until the stop.
    const Recorder::Outcome out = r.finish(base + 3.3);
    // The frames began at the start; after the resume they begin where it cut the pause out.
    ASSERT_TRUE(r.frameOrigin());
    EXPECT_DOUBLE_EQ(*r.frameOrigin(), base + 1.0);

    EXPECT_TRUE(out.complete) << out.failure;
    EXPECT_NEAR(out.length, 2.3, 0.02);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{take.filename().string()});
    EXPECT_TRUE(plainMovie(take));
    const media::MovieInfo info = media::probe(take.string(), true);
    ASSERT_EQ(info.video.size(), 1u);
    ASSERT_EQ(info.audio.size(), 1u);
    EXPECT_EQ(info.video[0].width, 1080);
    EXPECT_EQ(info.video[0].height, 1920);
    EXPECT_NEAR(info.video[0].duration, 2.3, 0.05);
    EXPECT_EQ(info.audio[0].channels, 1);
    EXPECT_EQ(info.audio[0].sampleRate, 48000);
    const int pictures = decodeAll(take);  // a busy machine drops some
    EXPECT_GE(pictures, 15);
    EXPECT_LE(pictures, 61);

    const std::vector<float> sound = media::readAudio(take.string(), {48000, 1});
    std::size_t loudest = 0;
    for (std::size_t i = 0; i < sound.size(); ++i)
        if (std::abs(sound[i]) > std::abs(sound[loudest])) loudest = i;
    EXPECT_GT(std::abs(sound[loudest]), 0.4f);
    EXPECT_NEAR(loudest / 48000.0, 1.5, 0.03);
    // Nothing of the early, loud second made it in before the click.
    for (std::size_t i = 0; i < std::min<std::size_t>(sound.size(), 48000); ++i) ASSERT_LT(std::abs(sound[i]), 0.1f);
}

// The stream durations another reader (ffprobe) gives: video, then sound.
std::pair<double, double> streamDurations(const fs::path& movie) {
    const auto r = test::runProcess({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=codec_type,duration",
                                     "-of", "csv=p=0", movie.string()});
    double video = -1, audio = -1;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        (line.substr(0, comma) == "video" ? video : audio) = std::stod(line.substr(comma + 1));
    }
    return {video, audio};
}

// Pictures come when the render loop gets them to the writer: a still screen under a busy
// encoder gives few and uneven ones. However they come, the picture lasts until the stop and so
// does the sound.
TEST(Recorder, PicturesAtUnevenTimesEndWithTheSoundAtTheStop) {
    struct Case {
        const char* name;
        std::vector<double> pictures;  // seconds after the start
        double stop;
    };
    const std::vector<Case> cases = {
        {"a still picture", {0.0, 0.9, 1.0}, 2.5},
        {"a stall after the first", {0.0, 1.2, 1.2 + 1 / 30.0, 1.3, 1.5, 1.7, 1.8, 1.9, 2.0, 2.1}, 2.6},
        {"steady, then still",
         [] {
             std::vector<double> v;
             for (int k = 0; k < 40; ++k) v.push_back(k / 30.0);
             return v;
         }(),
         2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder dir;
        const fs::path take = Takes::reserve(dir.path(), std::chrono::system_clock::now());
        Recorder r(take, 30, true, false);
        const double base = now() + 0.05;
        ASSERT_TRUE(r.begin(base));
        std::thread mic([&] {
            std::vector<float> hum(480);
            for (int k = 0; k * 0.01 < c.stop; ++k) {
                for (int i = 0; i < 480; ++i) hum[static_cast<std::size_t>(i)] = 0.2f * std::sin(0.05f * (k * 480 + i));
                while (now() < base + (k + 1) * 0.01) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                r.appendAudio(hum.data(), 480, 1, base + k * 0.01, false);
            }
        });
        int k = 0;
        for (double t : c.pictures) {
            while (now() < base + t) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            r.appendVideo(picture(k++), base + t);
        }
        mic.join();
        const Recorder::Outcome out = r.finish(base + c.stop);
        ASSERT_TRUE(out.complete) << out.failure;
        EXPECT_NEAR(out.length, c.stop, 0.01);
        const auto [video, audio] = streamDurations(take);
        EXPECT_NEAR(video, c.stop, 1 / 30.0);
        EXPECT_NEAR(audio, video, 1 / 30.0);
    }
}

// Picture k of a take: black with a white band at its own height, 200 rows apart.
std::shared_ptr<Image> banded(int k) {
    auto p = std::make_shared<Image>(Recorder::kWidth, Recorder::kHeight, PixelFormat::bgra8);
    for (int y = 0; y < Recorder::kHeight; ++y) {
        const std::uint8_t v = y >= 200 * k && y < 200 * k + 100 ? 255 : 0;
        std::uint8_t* row = p->row(y);
        for (int x = 0; x < Recorder::kWidth; ++x) {
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
            row[4 * x + 3] = 255;
        }
    }
    return p;
}

// The time of every frame of the movie and which banded picture it shows.
std::vector<std::pair<double, int>> bandsShown(const fs::path& movie) {
    media::ReadOptions o;
    o.width = 108;
    o.height = 192;
    o.format = media::PixelFormat::Gray;
    media::VideoReader reader(movie.string(), o);
    std::vector<std::pair<double, int>> shown;
    media::Frame f;
    while (reader.next(f)) {
        double rows = 0, weight = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                if (f.pixels[static_cast<std::size_t>(y * f.stride + x)] > 128) rows += y, weight += 1;
        shown.emplace_back(f.time, weight > 0 ? static_cast<int>(rows / weight / 20) : -1);
    }
    return shown;
}

// A picture is stamped with when what it shows was taken: it goes into the frame on screen at
// that moment, wherever in the frame the moment falls.
TEST(Recorder, APictureGoesIntoTheFrameOnScreenWhenItWasTaken) {
    struct Case {
        const char* name;
        double into;             // frames between a frame's start and the moment picture k was taken
        std::vector<int> shows;  // the picture each frame of the movie shows
    };
    const std::vector<Case> cases = {
        {"at a frame's start", 0.0, {0, 1, 2, 3, 4, 5}},
        {"half way into a frame", 0.5, {0, 1, 2, 3, 4, 5}},
        {"just before the next frame", 0.97, {0, 1, 2, 3, 4, 5}},
        {"the first picture a frame and a half in also opens the take", 1.5, {0, 0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder dir;
        const fs::path take = Takes::reserve(dir.path(), std::chrono::system_clock::now());
        Recorder r(take, 30, false, false);
        const double base = now();
        ASSERT_TRUE(r.begin(base));
        for (int k = 0; k < 6; ++k) {
            r.appendVideo(banded(k), base + (k + c.into) / 30);
            // Slower than the pictures' own pace, so no picture waits behind a busy encoder.
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
        }
        const Recorder::Outcome out = r.finish();
        ASSERT_TRUE(out.complete) << out.failure;
        const auto shown = bandsShown(take);
        ASSERT_EQ(shown.size(), c.shows.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_NEAR(shown[i].first, static_cast<double>(i) / 30, 1e-3) << "frame " << i;
            EXPECT_EQ(shown[i].second, c.shows[i]) << "frame " << i;
        }
    }
}

struct ThreadPolicy {
    std::string name;
    int policy = -1;
    bool operator==(const ThreadPolicy&) const = default;
};

// Each of the process's threads by its id: its name and scheduling policy as the system reports them.
std::map<long, ThreadPolicy> threadPolicies() {
    std::map<long, ThreadPolicy> out;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        const std::string stat = test::readFile(task.path() / "stat");
        // "id (name) state ...": the fields after the name, the first of which is the third; the
        // policy is the 41st.
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        const std::vector<std::string> fields{std::istream_iterator<std::string>(rest),
                                              std::istream_iterator<std::string>()};
        if (fields.size() > 38)
            out[std::stol(task.path().filename().string())] = {stat.substr(open + 1, close - open - 1),
                                                               std::stoi(fields[38])};
    }
    return out;
}

std::vector<ThreadPolicy> startedSince(const std::map<long, ThreadPolicy>& before) {
    std::vector<ThreadPolicy> started;
    for (const auto& [id, thread] : threadPolicies())
        if (!before.count(id)) started.push_back(thread);
    return started;
}

// A take's encoder works on the processors the render loop, its row workers and the screen grabs
// need at every frame. Its threads (the writer's and the encoder's own) are batch work, which
// never takes a processor from those as it wakes; the thread that opened the writer, and the
// recorder's own, which hands the render loop's buffers back, stay as they were.
TEST(Recorder, TheTakesEncoderNeverTakesAProcessorFromThoseFeedingIt) {
    test::TempFolder dir;
    const fs::path take = Takes::reserve(dir.path(), std::chrono::system_clock::now());
    const std::map<long, ThreadPolicy> before = threadPolicies();
    Recorder r(take, 60, false, false);
    // The writer's thread and the encoder's (named after the thread that opened the encoder).
    int encoding = 0;
    for (const ThreadPolicy& t : startedSince(before))
        if (t.name == "movie writer" || t.name == "encoder") {
            ++encoding;
            EXPECT_EQ(t.policy, SCHED_BATCH) << t.name;
        }
    EXPECT_GE(encoding, 1);
    EXPECT_EQ(threadPolicies().at(gettid()).policy, SCHED_OTHER);
    const std::map<long, ThreadPolicy> opened = threadPolicies();
    const double base = now();
    ASSERT_TRUE(r.begin(base));
    const std::vector<ThreadPolicy> recorder = startedSince(opened);
    ASSERT_FALSE(recorder.empty());
    for (const ThreadPolicy& t : recorder) EXPECT_EQ(t.policy, SCHED_OTHER) << t.name;
    feed(r, base, 0.0, 0.2, 60, false);
    EXPECT_TRUE(r.finish().complete);
}

TEST(Recorder, CancelLeavesNoFileAndAnEmptyTakeKeepsNothing) {
    test::TempFolder dir;
    {
        const fs::path take = Takes::reserve(dir.path(), std::chrono::system_clock::now());
        Recorder r(take, 30, false, true);
        const double base = now();
        ASSERT_TRUE(r.begin(base));
        feed(r, base, 0.0, 0.3, 30, false);
        r.cancel();
    }
    EXPECT_TRUE(entries(dir.path()).empty());
    const fs::path take = Takes::reserve(dir.path(), std::chrono::system_clock::now());
    Recorder r(take, 30, true, false);
    ASSERT_TRUE(r.begin(now()));
    const Recorder::Outcome out = r.finish();
    EXPECT_EQ(out.length, 0);
    EXPECT_TRUE(entries(dir.path()).empty());
}

// A child process reserves a take, records for a while and is killed without warning. As long as
// it runs, recovery (as another Tavo's launch would do it) leaves its take alone.
TEST(Recorder, AKilledTakeLeavesAPlayableRecordingThatRecoveryTurnsIntoATake) {
    test::TempFolder dir;
    const auto start = std::chrono::system_clock::now();
    const fs::path take = dir.path() / (Takes::baseName(start) + ".mp4");
    const fs::path recording = Takes::recordingPath(take);
    int reserved[2], go[2];
    ASSERT_EQ(pipe(reserved), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const fs::path mine = Takes::reserve(dir.path(), start);
        (void)!write(reserved[1], "x", 1);
        char c;
        if (read(go[0], &c, 1) != 1 || mine != take) _exit(1);
        Recorder r(mine, 30, true, false);
        const double base = now();
        r.begin(base);
        feed(r, base, 0.0, 30.0, 30);
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(reserved[0], &c, 1), 1);
    // Reserved, not yet written: an empty recording file that is nobody's leftover.
    EXPECT_TRUE(Takes::recover(dir.path()).empty());
    EXPECT_TRUE(fs::exists(recording));
    ASSERT_EQ(write(go[1], "x", 1), 1);
    // Killed a little after the first fragment reached the disk.
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (fragmentsOf(recording) >= 1) break;
    }
    EXPECT_TRUE(Takes::recover(dir.path()).empty());
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{recording.filename().string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    for (int fd : {reserved[0], reserved[1], go[0], go[1]}) close(fd);

    ASSERT_TRUE(fs::exists(recording));
    EXPECT_FALSE(fs::exists(take));
    const int left = decodeAll(recording);
    EXPECT_GE(left, 5);  // at least the first whole fragment

    const std::vector<Takes::Recovered> found = Takes::recover(dir.path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].take, take);
    EXPECT_GT(found[0].length, 0.5);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{take.filename().string()});
    EXPECT_TRUE(plainMovie(take));
    EXPECT_EQ(decodeAll(take), left);
    const media::MovieInfo info = media::probe(take.string(), true);
    ASSERT_EQ(info.audio.size(), 1u);
    EXPECT_NEAR(info.audio[0].duration, info.video[0].duration, 0.6);  // sound is written at most 0.5 s ahead
    // A second launch finds nothing more to do.
    EXPECT_TRUE(Takes::recover(dir.path()).empty());
}

TEST(Recorder, RecoveryCutsATornFragmentAndKeepsATakeThatHoldsTheName) {
    test::TempFolder dir;
    const auto start = std::chrono::system_clock::now();
    const fs::path take = Takes::reserve(dir.path(), start);
    {
        Recorder r(take, 30, false, false);
        const double base = now();
        r.begin(base);
        feed(r, base, 0.0, 4.5, 30, false);
        ASSERT_TRUE(r.finish().complete);
    }
    // A leftover of the same name whose last fragment was torn off mid-write.
    const fs::path leftover = Takes::recordingPath(take);
    {
        media::WriterSettings settings;
        settings.video.frameRate = 30;
        settings.video.keyFrameInterval = 60;
        settings.fragmented = true;
        media::MovieWriter w(leftover.string(), settings);
        for (int k = 0; k < 160; ++k) {
            const auto p = picture(k);
            w.appendVideo(p->data(), static_cast<int>(p->stride()), k / 30.0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Dropped unfinished: like a crash, the last fragment never reaches the disk.
    }
    const media::FragmentScan whole = media::scanFragments(leftover.string());
    ASSERT_GE(whole.fragments, 2);
    fs::resize_file(leftover, whole.keep - 1000);
    const auto before = fs::file_size(take);

    const std::vector<Takes::Recovered> found = Takes::recover(dir.path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].take.filename().string(), take.stem().string() + " (2).mp4");
    EXPECT_EQ(fs::file_size(take), before);
    EXPECT_NEAR(found[0].length, 2.0, 0.15);
    EXPECT_GT(decodeAll(found[0].take), 55);
    EXPECT_FALSE(fs::exists(leftover));
}

// A child records with a file size limit that the take outgrows: the writer fails as on a full
// disk. SIGXFSZ is ignored, so the write fails with EFBIG instead of ending the process.
TEST(Recorder, AWriterFailingMidTakeStopsAtOnceAndKeepsWhatWasWritten) {
    test::TempFolder dir;
    const fs::path take = Takes::reserve(dir.path(), std::chrono::system_clock::now());
    const fs::path report = dir.path() / "report.txt";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        Recorder r(take, 30, true, false);
        std::atomic<bool> stopped{false};
        std::string reason;
        r.onFailure = [&](const std::string& why) {
            reason = why;
            stopped = true;
        };
        const double base = now();
        r.begin(base);
        const std::string recording = Takes::recordingPath(take).string();
        double t = 0;
        for (; t < 15.0 && picturesOnDisk(recording) < 10; t += 0.25) feed(r, base, t, t + 0.25, 30);
        // Room for what is on disk now and a little more.
        const int onDisk = picturesOnDisk(recording);
        const rlimit limit{static_cast<rlim_t>(fs::file_size(recording) + 4096), RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        const double limited = t;
        for (; t < limited + 8.0 && !stopped; t += 0.25) feed(r, base, t, t + 0.25, 30);
        const Recorder::Outcome out = r.finish();
        std::ofstream(report.string() + ".part") << stopped << "\n"
                                                 << t - limited << "\n"
                                                 << reason << "\n"
                                                 << out.complete << "\n"
                                                 << out.failure << "\n"
                                                 << out.length << "\n"
                                                 << onDisk << "\n";
        rename((report.string() + ".part").c_str(), report.c_str());
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(report);
    std::string stopped, when, reason, complete, failure, length, onDisk;
    std::getline(in, stopped);
    std::getline(in, when);
    std::getline(in, reason);
    std::getline(in, complete);
    std::getline(in, failure);
    std::getline(in, length);
    std::getline(in, onDisk);
    EXPECT_EQ(stopped, "1");
    EXPECT_LT(std::stod(when), 4.0);  // told within the next fragment
    EXPECT_EQ(reason, "File too large");
    EXPECT_EQ(complete, "0");
    EXPECT_EQ(failure, "File too large");
    // Everything that had reached the disk when the limit was set is in the kept take.
    EXPECT_GE(std::stoi(onDisk), 10);
    EXPECT_GT(std::stod(length), 0.3);
    ASSERT_TRUE(fs::exists(take));
    EXPECT_FALSE(fs::exists(Takes::recordingPath(take)));
    EXPECT_NEAR(media::probe(take.string(), true).video.at(0).duration, std::stod(length), 0.05);
    EXPECT_GE(decodeAll(take), std::stoi(onDisk));
}

}  // namespace
}  // namespace tavo::app
