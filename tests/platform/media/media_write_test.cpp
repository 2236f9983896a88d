/*
 * Writes short movies with MovieWriter and remux, then reads them back to check format, timing,
 * colours and error handling. Each picture carries its index as a barcode and each sound one click
 * at a known time, so a lost, repeated or shifted frame or sample shows up as a wrong number.
 * Results are checked twice over: with ffmpeg and ffprobe as outside judges, and with the module's
 * own probe, VideoReader and readAudio. The writer tests start from an empty folder each, while
 * the remux tests share one folder and a source movie made once for the suite. A writer is used in
 * the order construct, append, finish, and the destination is expected to change only at finish.
 */
#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/media/media.h"
#include "platform/media/media_clips.h"
#include "support/files.h"
#include "support/movie_boxes.h"

namespace tavo::media {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using nlohmann::json;

// A BGRA picture of the clip's size showing `n` as the barcode.
std::vector<uint8_t> barcodePicture(int n) {
    // Four bytes a pixel in B, G, R, A order. Zeros give black, so just the alpha bytes, at offset
    // 3 of each pixel, need setting for an opaque picture.
    std::vector<uint8_t> p(static_cast<std::size_t>(kClipW) * kClipH * 4, 0);
    for (std::size_t i = 3; i < p.size(); i += 4) p[i] = 255;
    for (int k = 0; k < kBits; ++k) {
        // A set bit k paints box k white and a clear one leaves it black: n = 5 is binary 101, so
        // boxes 0 and 2 are white.
        if (!(n & (1 << k))) continue;
        for (int y = kBoxY; y < kBoxY + kBoxH; ++y)
            for (int x = boxX(k); x < boxX(k) + kBoxW; ++x)
                for (int c = 0; c < 3; ++c) p[(static_cast<std::size_t>(y) * kClipW + x) * 4 + c] = 255;
    }
    return p;
}

// Interleaved silence at 48 kHz with a click of 96 frames (2 ms) at level 0.8 in every channel.
// Nothing checks the bounds, so `at` must lie at least 2 ms before the end. With 0.5 s, a click at
// 0.25 and one channel, samples 12000 to 12095 of 24000 are loud.
std::vector<float> clickSamples(double seconds, double at, int channels) {
    std::vector<float> s(static_cast<std::size_t>(seconds * 48000) * channels, 0.0f);
    for (int i = 0; i < 96; ++i)
        for (int c = 0; c < channels; ++c) s[(static_cast<std::size_t>(at * 48000) + i) * channels + c] = 0.8f;
    return s;
}

using test::topBoxes;

// Compares the first places of the two names. A missing name gives false, so a passing check also
// shows that both boxes exist.
bool before(const std::vector<std::string>& boxes, const std::string& a, const std::string& b) {
    auto ia = std::find(boxes.begin(), boxes.end(), a), ib = std::find(boxes.begin(), boxes.end(), b);
    return ia != boxes.end() && ib != boxes.end() && ia < ib;
}

// Sorted because directory_iterator promises no order. Hidden files are listed too, so comparing
// the result with the expected names also reveals leftover temporary files.
std::vector<std::string> folderEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test writes into a folder of its own.
class MediaWrite : public ::testing::Test {
protected:
    test::TempFolder dir;
};

// Feeds 60 pictures and two sound tracks in an uneven order, then checks stream tags, box order,
// key frames, barcodes and click times in the finished file.
TEST_F(MediaWrite, MovieHasTheAgreedFormatAndReadsBack) {
    const std::string path = dir / "take.mp4";
    WriterSettings settings{
        .video = {.width = kClipW, .height = kClipH, .frameRate = 30, .bitRate = 800'000, .keyFrameInterval = 20},
        .audio = {{.channels = 2, .bitRate = 128'000}, {.channels = 1, .bitRate = 96'000}}};
    {
        MovieWriter writer(path, settings);
        // 2.0 s is 96000 frames, handed over below as six pieces of 16000 at n = 0, 10, ... 50.
        // The piece for n = 20 starts at float 2 * 16000 * 2 = 64000, which is frame 32000.
        std::vector<float> stereo = clickSamples(2.0, kClick, 2);
        std::vector<float> mono = clickSamples(0.5, 0.25, 1);
        for (int n = 0; n < 60; ++n) {
            auto picture = barcodePicture(n);
            writer.appendVideo(picture.data(), kClipW * 4, n / kFps);
            if (n % 10 == 0)  // sound arrives in pieces, interleaved with the pictures
                writer.appendAudio(0, stereo.data() + n / 10 * 16000 * 2, 16000);
            // The mono track starts late, at 0.75 s, and its second half is given without a time,
            // so it must follow on directly. The click sits at 0.25 s, sample 12000 of 24000,
            // which is the first sample of that second half; hearing it at 1.0 s proves the join.
            if (n == 5) writer.appendAudio(1, mono.data(), mono.size() / 2, 0.75);
            if (n == 6) writer.appendAudio(1, mono.data() + mono.size() / 2, mono.size() / 2);
            EXPECT_FALSE(fs::exists(path)) << "the destination appears only when finished";
        }
        writer.finish();
    }
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"take.mp4"});

    json streams = json::parse(ffprobeJson(path, {"-show_streams"}))["streams"];
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0]["codec_name"], "h264");
    EXPECT_EQ(streams[0]["profile"], "High");
    EXPECT_EQ(streams[0]["color_primaries"], "bt709");
    EXPECT_EQ(streams[0]["color_transfer"], "bt709");
    EXPECT_EQ(streams[0]["color_space"], "bt709");
    EXPECT_EQ(streams[0]["color_range"], "tv");
    EXPECT_EQ(streams[0]["pix_fmt"], "yuv420p");
    // Stream 0 is the picture; the sound tracks follow in the order of settings.audio.
    for (int a : {1, 2}) {
        EXPECT_EQ(streams[a]["codec_name"], "aac");
        EXPECT_EQ(streams[a]["profile"], "LC");
        EXPECT_EQ(streams[a]["sample_rate"], "48000");
    }
    EXPECT_EQ(streams[1]["channels"], 2);
    EXPECT_EQ(streams[2]["channels"], 1);
    auto boxes = topBoxes(path);
    EXPECT_TRUE(before(boxes, "moov", "mdat")) << "movie header ahead of the media data";

    // Key frames at most the asked interval apart; CABAC as High with veryfast gives it.
    json packets = json::parse(ffprobeJson(path, {"-select_streams", "v", "-show_entries", "packet=flags"}))["packets"];
    ASSERT_EQ(packets.size(), 60u);
    int sinceKey = 0;
    for (const auto& p : packets) {
        // ffprobe's flags start with K for a key frame. Counting from 0 at a key frame, an
        // interval of 20 reaches 19 just before the next one, so 20 is already too far.
        sinceKey = p["flags"].get<std::string>()[0] == 'K' ? 0 : sinceKey + 1;
        EXPECT_LT(sinceKey, 20);
    }
    const std::string bytes = test::readFile(path);
    EXPECT_NE(bytes.find("cabac=1"), std::string::npos) << "x264 writes its settings into the stream";

    MovieInfo info = probe(path, true);
    EXPECT_NEAR(info.video[0].duration, 2.0, 1e-6);
    VideoReader reader(path, {.format = PixelFormat::Gray});
    Frame f;
    int n = 0;
    while (reader.next(f)) {
        // Stops at the first mismatch, since after one lost picture every later index would be off
        // as well.
        ASSERT_EQ(readBarcode(f), n);
        EXPECT_NEAR(f.time, n / kFps, 1e-6);
        ++n;
    }
    EXPECT_EQ(n, 60);
    // The 1 ms allowance is far below one AAC frame (1024 samples, about 21 ms at 48 kHz), so an
    // encoder delay left in the track would fail here.
    EXPECT_NEAR(onset(readAudio(path, {48000, 2}, 0), 48000, 2), kClick, 0.001);
    EXPECT_NEAR(onset(readAudio(path, {48000, 1}, 1), 48000, 1), 0.75 + 0.25, 0.001);
}

TEST_F(MediaWrite, TheEncoderLooksAheadAsFarAsAsked) {
    // x264 writes its settings into the stream: the preset's look-ahead, or the one asked for.
    for (const int lookahead : {0, 3}) {
        const std::string path = dir / ("ahead" + std::to_string(lookahead) + ".mp4");
        // A lookahead of 0 stands for the preset's own value, which the check below expects to be
        // 10.
        WriterSettings settings{.video = {.width = kClipW,
                                          .height = kClipH,
                                          .frameRate = 30,
                                          .bitRate = 800'000,
                                          .keyFrameInterval = 20,
                                          .lookahead = lookahead}};
        {
            MovieWriter writer(path, settings);
            for (int n = 0; n < 5; ++n) writer.appendVideo(barcodePicture(n).data(), kClipW * 4, n / kFps);
            writer.finish();
        }
        const std::string bytes = test::readFile(path);
        // The trailing space ends the number, so a search for 3 can't match 30.
        const std::string said = "rc_lookahead=" + std::to_string(lookahead ? lookahead : 10) + " ";
        EXPECT_NE(bytes.find(said), std::string::npos) << said;
    }
}

TEST_F(MediaWrite, PicturesWaitForABusyEncoderInTheRoomAskedAndAllArrive) {
    // The encoder's first pictures are slow: a caller feeding it in real time must find room for
    // as many as it asked for, and no more are held (each is a full picture).
    for (const int queued : {1, 10}) {
        SCOPED_TRACE(queued);
        const std::string path = dir / ("held" + std::to_string(queued) + ".mp4");
        // The mutex guards `held` and `appended`. One condition variable serves both the encoder's
        // wait and the test's wait, hence notify_all rather than notify_one.
        std::mutex mutex;
        std::condition_variable changed;
        bool held = true;
        int appended = 0;
        WriterSettings settings{.video = {.width = kClipW,
                                          .height = kClipH,
                                          .frameRate = 30,
                                          .bitRate = 800'000,
                                          .keyFrameInterval = 20,
                                          .queued = queued,
                                          .beforeEncoding = [&] {
                                              // Blocks the encoder until the test clears `held`;
                                              // after that the predicate is already true and later
                                              // pictures pass straight through.
                                              std::unique_lock lock(mutex);
                                              changed.wait(lock, [&] { return !held; });
                                          }}};
        // Declared after the mutex, the condition variable and `held`, so it is destroyed before
        // them; its hook refers to them.
        MovieWriter writer(path, settings);
        // More than can be taken while the encoder is held: with queued = 1, one picture is with
        // the encoder and one waits, so the third of five must block.
        const int count = queued + 4;
        std::thread feeder([&] {
            for (int n = 0; n < count; ++n) {
                // The picture is a temporary that is gone after this statement, while the encoder
                // may not have started on it. The barcodes read back later rely on the writer not
                // needing the caller's pixels once the call returns.
                writer.appendVideo(barcodePicture(n).data(), kClipW * 4, n / kFps);
                // Locked after appendVideo returns: a blocked append must not hold the mutex that
                // the encoder's hook needs.
                std::lock_guard lock(mutex);
                ++appended;
                changed.notify_all();
            }
        });
        {
            // The encoder holds the first picture; the rest wait in the room asked for.
            std::unique_lock lock(mutex);
            // An EXPECT, not an ASSERT: returning here would leave the encoder held and destroy a
            // joinable thread, which ends the whole program.
            EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return appended >= queued + 1; }))
                << "the writer made its caller wait with " << appended << " pictures given";
            // The result is ignored because a timeout is the good case. The wait gives a picture
            // too many 200 ms to show itself before the exact count is checked.
            changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return appended > queued + 1; });
            EXPECT_EQ(appended, queued + 1) << "pictures beyond the room asked for are held";
            // Changed under the lock so that the encoder can't miss it. The scope then ends before
            // the join, because the feeder needs the same mutex to count its remaining pictures.
            held = false;
        }
        changed.notify_all();
        // Joined before finish, so that every picture has been given by the time the movie is
        // closed.
        feeder.join();
        writer.finish();

        VideoReader reader(path, {.format = PixelFormat::Gray});
        Frame f;
        int n = 0;
        while (reader.next(f)) EXPECT_EQ(readBarcode(f), n++);
        EXPECT_EQ(n, count);
    }
}

TEST_F(MediaWrite, ColoursSurviveTheRoundTrip) {
    struct Case {
        // Same order as the bytes in memory, so the first colour below, {0, 0, 255}, is red.
        uint8_t b, g, r;
    };
    const std::vector<Case> colours{{0, 0, 255},   {0, 255, 0},     {255, 0, 0}, {128, 128, 128},
                                    {40, 90, 200}, {255, 255, 255}, {0, 0, 0},   {200, 220, 30}};
    const std::string path = dir / "colours.mp4";
    const int w = 64, h = 64;
    {
        MovieWriter writer(path, {.video = {.width = w, .height = h, .frameRate = 10, .bitRate = 2'000'000}});
        for (std::size_t i = 0; i < colours.size(); ++i) {
            std::vector<uint8_t> p(w * h * 4);
            for (int k = 0; k < w * h; ++k) {
                p[k * 4] = colours[i].b, p[k * 4 + 1] = colours[i].g, p[k * 4 + 2] = colours[i].r, p[k * 4 + 3] = 255;
            }
            // One flat colour per picture, 0.1 s apart, so picture i of the decoded movie belongs
            // to colours[i].
            writer.appendVideo(p.data(), w * 4, i / 10.0);
        }
        writer.finish();
    }
    // The stored values are BT.709 limited range, as the tags say (decoded by ffmpeg, not by us).
    auto raw = tool({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
    // yuv420p takes 1.5 bytes a pixel: a full Y plane, then U and V at a quarter each. That is
    // 6144 bytes for 64x64 and 49152 for the eight pictures. An ASSERT, because the pointers below
    // index into this buffer.
    ASSERT_EQ(raw.out.size(), colours.size() * w * h * 3 / 2);
    VideoReader reader(path);
    Frame f;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const Case& c = colours[i];
        SCOPED_TRACE(::testing::Message() << "colour " << int(c.r) << "," << int(c.g) << "," << int(c.b));
        // BT.709 weights scaled to limited range, Y from 16 to 235 and chroma 112 either side of
        // 128. Pure red gives Y = 16 + 219 * 0.2126 = 62.6, U = 102.3 and V = 240.
        double y = 16 + 219 * (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 255;
        double u = 128 + 224 * (-0.1146 * c.r - 0.3854 * c.g + 0.5 * c.b) / 255;
        double v = 128 + 224 * (0.5 * c.r - 0.4542 * c.g - 0.0458 * c.b) / 255;
        const auto* frame = reinterpret_cast<const uint8_t*>(raw.out.data()) + i * w * h * 3 / 2;
        // Samples the centre, row 32 and column 32. In the half-size chroma planes that is row 16,
        // column 16; U starts at w * h = 4096 and V at w * h * 5 / 4 = 5120.
        EXPECT_NEAR(frame[32 * w + 32], y, 2);
        EXPECT_NEAR(frame[w * h + 16 * (w / 2) + 16], u, 2);
        EXPECT_NEAR(frame[w * h * 5 / 4 + 16 * (w / 2) + 16], v, 2);
        // Our reader brings them back; libyuv's BT.709 table holds the blue weight at 2.0
        // instead of 2.112, so saturated blue may come back up to 13 levels low.
        ASSERT_TRUE(reader.next(f));
        const uint8_t* px = &f.pixels[(32 * w + 32) * 4];
        EXPECT_NEAR(px[0], c.b, 13);
        EXPECT_NEAR(px[1], c.g, 6);
        EXPECT_NEAR(px[2], c.r, 6);
        EXPECT_EQ(px[3], 255);
    }
}

// Each colour in a band of eight columns, neighbours far apart: the conversion works on runs of
// pixels (32, 16, 4 and 1 at a time), and a run stored out of place shows another band's colour.
// Widths where each kind of run ends a row.
TEST_F(MediaWrite, ColoursStayInTheirColumns) {
    // Twelve colours as B, G, R. Widths 120 and 136 have 15 and 17 bands, so the list starts again
    // from the first colour there.
    const std::vector<std::array<uint8_t, 3>> colours{{0, 0, 255},    {255, 255, 255}, {255, 0, 0},   {0, 0, 0},
                                                      {0, 255, 0},    {128, 128, 128}, {40, 90, 200}, {255, 255, 0},
                                                      {200, 220, 30}, {30, 30, 30},    {0, 255, 255}, {240, 240, 240}};
    // After whole runs of 32 pixels these widths leave 0, 24 and 8 columns, so the rows end in
    // different ways.
    for (const int w : {96, 120, 136}) {
        SCOPED_TRACE(w);
        const int h = 16;
        const std::string path = dir / ("columns-" + std::to_string(w) + ".mp4");
        {
            MovieWriter writer(path, {.video = {.width = w, .height = h, .frameRate = 10, .bitRate = 8'000'000}});
            std::vector<uint8_t> p(std::size_t(w) * h * 4);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const auto& c = colours[std::size_t(x / 8) % colours.size()];
                    uint8_t* px = &p[(std::size_t(y) * w + x) * 4];
                    px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = 255;
                }
            writer.appendVideo(p.data(), w * 4, 0);
            writer.finish();
        }
        auto raw = tool({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
        ASSERT_EQ(raw.out.size(), std::size_t(w) * h * 3 / 2);
        const auto* frame = reinterpret_cast<const uint8_t*>(raw.out.data());
        for (int band = 0; band < w / 8; ++band) {
            const auto& c = colours[std::size_t(band) % colours.size()];
            SCOPED_TRACE(band);
            const double b = c[0], g = c[1], r = c[2];
            // Reads the middle of the band, away from its edges, where halved chroma and
            // compression mix neighbouring colours. For w = 96 and band 1 that is 8 * 96 + 12 =
            // 780.
            EXPECT_NEAR(frame[8 * w + 8 * band + 4], 16 + 219 * (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255, 4);
            // A band is four chroma samples wide, so its middle is at offset 2. For w = 96 and
            // band 1: 4 * 48 + 4 + 2 = 198 within each chroma plane.
            const int at = 4 * (w / 2) + 4 * band + 2;
            EXPECT_NEAR(frame[w * h + at], 128 + 224 * (-0.1146 * r - 0.3854 * g + 0.5 * b) / 255, 4);
            EXPECT_NEAR(frame[w * h * 5 / 4 + at], 128 + 224 * (0.5 * r - 0.4542 * g - 0.0458 * b) / 255, 4);
        }
    }
}

TEST_F(MediaWrite, EndCutsTheSoundAndHoldsTheLastPicture) {
    const std::string path = dir / "cut.mp4";
    {
        // The inner braces ask for one sound track with default settings. The samples below are
        // stereo, so this relies on two channels being the default.
        MovieWriter writer(path, {.video = {.width = kClipW, .height = kClipH}, .audio = {{}}});
        std::vector<float> sound = clickSamples(3.0, 2.0, 2);  // a click after the end
        writer.appendAudio(0, sound.data(), sound.size() / 2);
        for (int n = 0; n < 30; ++n) {
            auto picture = barcodePicture(n);
            writer.appendVideo(picture.data(), kClipW * 4, n / kFps);
        }
        // The end differs from both tracks: the pictures alone reach 1.0 s, so the last must be
        // held for another half second, while 3.0 s of sound must be cut in half.
        writer.finish(1.5);
    }
    MovieInfo info = probe(path, true);
    EXPECT_NEAR(info.video[0].duration, 1.5, 1e-3);
    // Wider than the picture's tolerance because AAC is stored in frames of about 21 ms.
    EXPECT_NEAR(info.audio[0].duration, 1.5, 0.03);
    std::vector<float> sound = readAudio(path, {48000, 1});
    EXPECT_NEAR(sound.size() / 48000.0, 1.5, 0.03);
    float peak = 0;
    // The click's level was 0.8, so a peak under 0.01 leaves room for coding noise but not for a
    // trace of the click.
    for (float v : sound) peak = std::max(peak, std::abs(v));
    EXPECT_LT(peak, 0.01f) << "the click after the end is gone";
}

// Ends a movie in two unfinished ways, by destruction and by cancel, over an existing file, and
// then once properly.
TEST_F(MediaWrite, UnfinishedMoviesLeaveNothingAndSpareTheDestination) {
    const std::string path = dir / "reel.mp4";
    std::ofstream(path) << "an older reel";
    auto write = [&](MovieWriter& w, int frames) {
        for (int n = 0; n < frames; ++n) {
            auto picture = barcodePicture(n);
            w.appendVideo(picture.data(), kClipW * 4, n / kFps);
        }
    };
    const WriterSettings settings{.video = {.width = kClipW, .height = kClipH}};
    {
        // Goes out of scope with neither finish nor cancel, so the destructor has to clean up.
        MovieWriter dropped(path, settings);
        write(dropped, 10);
    }
    {
        MovieWriter cancelled(path, settings);
        write(cancelled, 10);
        cancelled.cancel();
        auto picture = barcodePicture(0);
        // 5.0 lies after every time given so far, so the error can't come from the order of times;
        // it must come from the cancel.
        EXPECT_THROW(cancelled.appendVideo(picture.data(), kClipW * 4, 5.0), MediaError);
    }
    // Checked after both writers are gone. The exact list shows that no partial file stayed beside
    // the old one.
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"reel.mp4"});
    EXPECT_EQ(test::readFile(path), "an older reel");

    MovieWriter writer(path, settings);
    write(writer, 3);
    writer.finish();
    EXPECT_EQ(probe(path).video.size(), 1u) << "a finished movie replaces the old file";
}

// Runs each wrong use and expects a MediaError whose text contains the path of the movie
// concerned.
TEST_F(MediaWrite, MisuseGivesErrorsNamingTheFile) {
    const std::string path = dir / "x.mp4";
    const WriterSettings settings{.video = {.width = kClipW, .height = kClipH}, .audio = {{}}};
    auto picture = barcodePicture(1);
    struct Case {
        std::string name;
        std::function<void()> use;
        std::string file;
    };
    // An odd width is refused because 4:2:0 halves the chroma in both directions. The short rows
    // claim 10 bytes where a picture needs kClipW * 4.
    const std::vector<Case> cases{
        {"missing folder", [&] { MovieWriter(dir / "no/such/folder.mp4", settings); }, dir / "no/such/folder.mp4"},
        {"odd size", [&] { MovieWriter(path, {.video = {.width = 101, .height = 100}}); }, path},
        {"times going back",
         [&] {
             MovieWriter w(path, settings);
             w.appendVideo(picture.data(), kClipW * 4, 1.0);
             // The same time again counts as going back: times must strictly increase.
             w.appendVideo(picture.data(), kClipW * 4, 1.0);
         },
         path},
        {"short rows", [&] { MovieWriter(path, settings).appendVideo(picture.data(), 10, 0); }, path},
        {"no such audio track",
         [&] {
             // The settings hold one sound track, index 0, so index 1 is the first that doesn't
             // exist.
             float s[2] = {};
             MovieWriter(path, settings).appendAudio(1, s, 1);
         },
         path},
        {"finished twice",
         [&] {
             MovieWriter w(path, settings);
             w.appendVideo(picture.data(), kClipW * 4, 0);
             w.finish();
             w.finish();
         },
         path},
    };
    for (const Case& c : cases) {
        try {
            // Another type of exception isn't caught here and fails the test through GoogleTest.
            c.use();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const MediaError& e) {
            EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// Fixture for remux, which copies the coded picture and puts new sound beside it. The folder and
// its source files are made once for the suite because encoding is slow, so tests must leave
// source.mp4 and song.m4a unchanged and pick output names that don't clash.
class MediaRemux : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = std::make_unique<test::TempFolder>();
        // The B-frames (-bf 2) make decoding order differ from display order, so a copy has to
        // keep both times of each packet. The movie also has sound of its own, which remux must
        // replace.
        run({"ffmpeg",
             "-v",
             "error",
             "-y",
             "-f",
             "lavfi",
             "-i",
             barcodeFilter(3),
             "-f",
             "lavfi",
             "-i",
             clickSource(3),
             "-c:v",
             "libx264",
             "-g",
             "30",
             "-bf",
             "2",
             "-pix_fmt",
             "yuv420p",
             "-c:a",
             "aac",
             *dir / "source.mp4"});
        // Sound without a picture, used as a source that remux must refuse.
        run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", clickSource(2), *dir / "song.m4a"});
    }
    static void TearDownTestSuite() { dir.reset(); }

    // Hash of every video packet with its times, as the copy must keep them.
    static std::string videoPackets(const std::string& path) {
        // With -c copy nothing is decoded, so the hashes cover the coded bytes themselves;
        // framemd5 also prints each packet's times and size.
        auto r = tool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-c", "copy", "-f", "framemd5", "-"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    // Static because the suite's set-up and tear-down run without a fixture object.
    static std::unique_ptr<test::TempFolder> dir;
};
std::unique_ptr<test::TempFolder> MediaRemux::dir;

TEST_F(MediaRemux, CopiesThePictureAndAddsTheSound) {
    const std::string out = *dir / "preview.mp4";
    remux(*dir / "source.mp4", clickSamples(3.5, 0.7, 2), out);
    std::string copied = videoPackets(out);
    // Guards the comparison below, which two empty outputs would pass. framemd5 prints a line for
    // each packet plus some header lines.
    EXPECT_GT(std::count(copied.begin(), copied.end(), '\n'), 90);
    EXPECT_EQ(copied, videoPackets(*dir / "source.mp4"));

    json streams = json::parse(ffprobeJson(out, {"-show_streams"}))["streams"];
    // The source already had sound, so two streams show that the new track took its place instead
    // of joining it.
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[1]["codec_name"], "aac");
    EXPECT_EQ(streams[1]["sample_rate"], "48000");
    EXPECT_EQ(streams[1]["channels"], 2);
    EXPECT_TRUE(before(topBoxes(out), "moov", "mdat"));
    EXPECT_NEAR(onset(readAudio(out, {48000, 2}), 48000, 2), 0.7, 0.001);
    EXPECT_NEAR(probe(out, true).duration, 3.5, 0.03) << "as long as the longer track";

    // In place, with a shorter sound and a mono track.
    const std::string again = *dir / "again.mp4";
    fs::copy_file(out, again);
    // Source and destination are the same file, so the source must stay readable until the copy is
    // complete. The sound is now shorter than the picture, and the packet check that follows shows
    // that the picture isn't cut to match.
    remux(again, clickSamples(1.0, 0.3, 1), again, {.channels = 1, .bitRate = 64'000});
    EXPECT_EQ(videoPackets(again), videoPackets(*dir / "source.mp4"));
    EXPECT_NEAR(onset(readAudio(again, {48000, 1}), 48000, 1), 0.3, 0.001);
}

TEST_F(MediaRemux, KeepsTheRotation) {
    const std::string turned = *dir / "turned.mp4";
    run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", barcodeFilter(1), "-c:v", "libx264", "-pix_fmt", "yuv420p",
         turned});
    // Changes the file in place. The turn is expected to be reported as rotation rather than as
    // changed pixels, so a copy of the packets alone could lose it.
    turnQuarterClockwise(turned);
    remux(turned, clickSamples(1.0, 0.5, 2), *dir / "turned-out.mp4");
    EXPECT_EQ(probe(*dir / "turned-out.mp4").video[0].rotation, 90);
}

TEST_F(MediaRemux, FailuresLeaveTheDestinationAlone) {
    const std::string out = *dir / "kept.mp4";
    std::ofstream(out) << "keep me";
    // A movie whose media data stops half-way fails too, rather than giving a shorter copy.
    // The copy has its movie header ahead of the media data, so the cut one still opens; it is
    // cut right after a whole packet, so reading it just ends early.
    const std::string cut = *dir / "cut.mp4";
    // Empty samples are accepted, so a failure further down can't be blamed on the missing sound.
    remux(*dir / "source.mp4", {}, cut);
    json packets =
        json::parse(ffprobeJson(cut, {"-select_streams", "v", "-show_entries", "packet=pos,size"}))["packets"];
    // Makes sure there is a real middle to cut at, with many packets on either side.
    ASSERT_GT(packets.size(), 40u);
    const json& middle = packets[packets.size() / 2];
    // Position plus size is the end of the middle packet: at 5000 with 300 bytes the file would be
    // cut to 5300. ffprobe gives both numbers as strings, hence the conversions.
    std::filesystem::resize_file(
        cut, std::stoull(middle["pos"].get<std::string>()) + std::stoull(middle["size"].get<std::string>()));
    // Three kinds of failure: a source without a picture, one that doesn't exist, and one that
    // opens but ends early. The message must name the source, not the destination.
    for (const std::string& source : {dir->file("song.m4a"), dir->file("absent.mp4"), cut}) {
        try {
            remux(source, {}, out);
            ADD_FAILURE() << source << ": no error";
        } catch (const MediaError& e) {
            EXPECT_NE(std::string(e.what()).find(source), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(test::readFile(out), "keep me");
    // Other tests' files share this folder, so the full list can't be compared; names starting
    // with a dot are taken as leftovers.
    for (const std::string& name : folderEntries(dir->path())) EXPECT_NE(name[0], '.') << "left behind: " << name;
}

}  // namespace
}  // namespace tavo::media
