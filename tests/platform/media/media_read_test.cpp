#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>

#include "platform/media/media.h"
#include "platform/media/media_clips.h"
#include "support/files.h"

namespace tavo::media {
namespace {

using namespace testing;

constexpr double kSeconds = 3.0;
constexpr int kFrames = 90;

class MediaRead : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = std::make_unique<test::TempFolder>();
        const std::string seconds = std::to_string(kSeconds);
        // 3 s barcode clip with B-frames and a key frame every second, click at 1.0 s. One encoder
        // thread: x264 places its B-frames by how many threads look ahead, and the tests below
        // name the frames that no other picture is predicted from.
        run({"ffmpeg",
             "-v",
             "error",
             "-y",
             "-f",
             "lavfi",
             "-i",
             barcodeFilter(kSeconds),
             "-f",
             "lavfi",
             "-i",
             clickSource(kSeconds),
             "-c:v",
             "libx264",
             "-threads",
             "1",
             "-g",
             "30",
             "-bf",
             "2",
             "-pix_fmt",
             "yuv420p",
             "-c:a",
             "aac",
             "-movflags",
             "+faststart",
             *dir / "clip.mp4"});
        // The same with the sound starting 0.5 s late (click at 1.5 s of the movie).
        run({"ffmpeg",
             "-v",
             "error",
             "-y",
             "-f",
             "lavfi",
             "-i",
             barcodeFilter(kSeconds),
             "-itsoffset",
             "0.5",
             "-f",
             "lavfi",
             "-i",
             clickSource(2.5),
             "-c:v",
             "libx264",
             "-g",
             "30",
             "-pix_fmt",
             "yuv420p",
             "-c:a",
             "aac",
             *dir / "late.mp4"});
        // Stored landscape with a marker in its top-left corner, shown turned a quarter clockwise.
        run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             "color=black:s=160x96:r=30:d=1,drawbox=x=0:y=0:w=40:h=24:color=white:t=fill", "-c:v", "libx264",
             "-pix_fmt", "yuv420p", *dir / "turned.mp4"});
        turnQuarterClockwise(*dir / "turned.mp4");
        for (std::string ext : {"wav", "m4a", "mp3", "caf"})
            run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", clickSource(2.0), *dir / ("click." + ext)});
        run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", barcodeFilter(1), "-c:v", "libx264", "-pix_fmt",
             "yuv420p", *dir / "silent.mp4"});
        std::ofstream(*dir / "notes.mp4") << "these are not the pictures you are looking for\n";
        // The first half of the clip: the header promises media data that is not there.
        auto size = std::filesystem::file_size(*dir / "clip.mp4");
        std::filesystem::copy_file(*dir / "clip.mp4", *dir / "cut.mp4");
        std::filesystem::resize_file(*dir / "cut.mp4", size / 2);
    }
    static void TearDownTestSuite() { dir.reset(); }

    static std::unique_ptr<test::TempFolder> dir;
};
std::unique_ptr<test::TempFolder> MediaRead::dir;

TEST_F(MediaRead, ProbeDescribesTracks) {
    MovieInfo info = probe(*dir / "clip.mp4");
    EXPECT_NEAR(info.duration, kSeconds, 0.05);
    ASSERT_EQ(info.video.size(), 1u);
    ASSERT_EQ(info.audio.size(), 1u);
    const VideoTrack& v = info.video[0];
    EXPECT_EQ(v.codec, "h264");
    EXPECT_EQ(v.width, kClipW);
    EXPECT_EQ(v.displayWidth, kClipW);
    EXPECT_EQ(v.rotation, 0);
    EXPECT_NEAR(v.frameRate, kFps, 1e-6);
    EXPECT_NEAR(v.frameDuration, 1 / kFps, 1e-9);
    EXPECT_GT(v.bitRate, 0);
    EXPECT_EQ(info.audio[0].codec, "aac");
    EXPECT_EQ(info.audio[0].sampleRate, 48000);
    EXPECT_EQ(info.audio[0].channels, 1);

    MovieInfo precise = probe(*dir / "clip.mp4", true);
    EXPECT_NEAR(precise.video[0].duration, kSeconds, 1e-6);
    EXPECT_NEAR(precise.video[0].minFrameDuration, 1 / kFps, 1e-9);
    EXPECT_EQ(precise.video[0].frames, kFrames);

    MovieInfo turned = probe(*dir / "turned.mp4");
    EXPECT_EQ(turned.video[0].rotation, 90);
    EXPECT_EQ(turned.video[0].displayWidth, 96);
    EXPECT_EQ(turned.video[0].displayHeight, 160);

    MovieInfo late = probe(*dir / "late.mp4");
    EXPECT_NEAR(late.audio[0].start, 0.5, 0.03);
}

TEST_F(MediaRead, ForwardFramesInOrderWithTheirTimes) {
    // Without the deblocking filter every frame still comes, in order, and reads the same.
    for (const ReadOptions& options :
         {ReadOptions{.format = PixelFormat::BGRA}, ReadOptions{.format = PixelFormat::Gray},
          ReadOptions{.format = PixelFormat::Gray, .exact = false}}) {
        VideoReader reader(*dir / "clip.mp4", options);
        Frame f;
        int n = 0;
        while (reader.next(f)) {
            ASSERT_EQ(readBarcode(f), n) << "at frame " << n << (options.exact ? "" : " without deblocking");
            EXPECT_NEAR(f.time, n / kFps, 1e-6);
            EXPECT_NEAR(f.duration, 1 / kFps, 1e-6);
            ++n;
        }
        EXPECT_EQ(n, kFrames);
    }
}

TEST_F(MediaRead, FramesBeforeTheAskedTimeArePassedOver) {
    // A sampler taking ten frames a second, each the first frame that starts at its time or later,
    // is given exactly the frames that reading every frame and choosing would give.
    VideoReader reader(*dir / "clip.mp4", {.width = 80, .height = 48, .format = PixelFormat::Gray});
    Frame f;
    int samples = 0;
    for (int k = 0; reader.next(f, k / 10.0 - 0.5 / kFps); ++k, ++samples) {
        EXPECT_EQ(readBarcode(f), 3 * k) << "sample " << k;
        EXPECT_NEAR(f.time, 3 * k / kFps, 1e-6);
    }
    EXPECT_EQ(samples, kFrames / 3);

    struct Case {
        double seek, from;
        int frame;  // -1: none left
    };
    // Times from before the first frame to past the last, after seeks into B-frames and across
    // key frames (the frames a seek has already decoded are passed over alike).
    const std::vector<Case> cases{{0.0, -1.0, 0},         {0.0, 0.0, 0},         {0.0, 1.0, 30},
                                  {0.0, 40.5 / kFps, 41}, {61 / kFps, 0.0, 61},  {61 / kFps, 61.5 / kFps, 62},
                                  {0.5, 2.0, 60},         {2.99, 89 / kFps, 89}, {0.0, 3.5, -1}};
    for (const Case& c : cases) {
        reader.seek(c.seek);
        const bool got = reader.next(f, c.from);
        EXPECT_EQ(got, c.frame >= 0) << c.seek << " then from " << c.from;
        if (got) {
            EXPECT_EQ(readBarcode(f), c.frame) << c.seek << " then from " << c.from;
        }
    }
}

TEST_F(MediaRead, GrayIsFullRangeAndScaled) {
    // The clip is limited range: its white is stored as 235 and its black as 16.
    VideoReader reader(*dir / "clip.mp4", {.width = 80, .height = 48, .format = PixelFormat::Gray});
    Frame f;
    reader.seek(127 / kFps);  // not in the clip: the last frame, 89 = 0b1011001
    ASSERT_TRUE(reader.next(f));
    EXPECT_EQ(f.width, 80);
    EXPECT_EQ(f.height, 48);
    EXPECT_EQ(f.stride, 80);
    EXPECT_EQ(readBarcode(f), 89);
    EXPECT_EQ(f.pixels[0], 0);                                                   // black corner
    EXPECT_GE(f.pixels[(kBoxY + kBoxH / 2) / 2 * 80 + (boxX(0) + 7) / 2], 253);  // bit 0 is set
}

TEST_F(MediaRead, AReaderResizedOnTheWayDeliversWhatReadersOpenedAtEachSizeDeliver) {
    // The clip at its own size and halved, and a clip shown turned, whose size is the upright one.
    struct Case {
        const char* clip;
        int width, height;  // the halved size, upright
    };
    for (const Case& c : {Case{"clip.mp4", 0, 0}, Case{"turned.mp4", 48, 80}}) {
        const auto path = *dir / c.clip;
        const int own = VideoReader(path).width();
        const int w = c.width ? c.width : own / 2;
        const int h = c.height ? c.height : VideoReader(path).height() / 2;
        VideoReader whole(path), halved(path, {.width = w, .height = h}), switching(path);
        Frame a, b, got;
        for (int n = 0; n < 12 && whole.next(a) && halved.next(b); ++n) {
            // Halved for frames 4 to 7, whole again after.
            if (n == 4) switching.resize(w, h);
            if (n == 8) switching.resize(0, 0);
            ASSERT_TRUE(switching.next(got)) << c.clip << " frame " << n;
            const Frame& want = n >= 4 && n < 8 ? b : a;
            EXPECT_EQ(switching.width(), want.width) << c.clip << " frame " << n;
            ASSERT_EQ(got.width, want.width) << c.clip << " frame " << n;
            ASSERT_EQ(got.height, want.height) << c.clip << " frame " << n;
            EXPECT_TRUE(got.pixels == want.pixels) << c.clip << " frame " << n;
        }
    }
}

TEST_F(MediaRead, SeekLandsOnTheFrameOnScreen) {
    struct Case {
        double time;
        int frame;
    };
    // Across key frames (every 30 frames) and B-frames, backwards and forwards.
    const std::vector<Case> cases{{2.5, 75},       {0.0, 0},  {1.0, 30},  {0.999, 29}, {29.5 / kFps, 29},
                                  {61 / kFps, 61}, {-1.0, 0}, {2.99, 89}, {40.0, 89},  {0.5, 15}};
    VideoReader reader(*dir / "clip.mp4");
    Frame f;
    for (const Case& c : cases) {
        reader.seek(c.time);
        ASSERT_TRUE(reader.next(f)) << c.time;
        EXPECT_EQ(readBarcode(f), c.frame) << "seek to " << c.time;
        if (c.frame + 1 < kFrames) {  // and reading goes on from there
            ASSERT_TRUE(reader.next(f));
            EXPECT_EQ(readBarcode(f), c.frame + 1) << "after seek to " << c.time;
        }
    }
}

TEST_F(MediaRead, ASeekForwardWithinAGroupOfPicturesReadsOn) {
    struct Case {
        double from;
        int read;  // frames handed out after the first seek
        double to;
        int frame;
        int mostDecoded;  // by the second seek and the two frames read after it; 0: not checked
    };
    // The clip's key frames lie at 0, 1 and 2 s (and a few more early on, where the pictures
    // change most). Going again from the key frame would decode some thirty pictures for each
    // checked case; reading on, only those in between.
    const std::vector<Case> cases{
        {1.7, 1, 1.95, 58, 14},        // forward in one group, landing on a B-frame
        {2.5, 1, 2.9, 87, 16},         // forward in one group
        {0.6, 1, 0.9, 27, 0},          // forward, a key frame shortly before
        {1.9, 1, 1.6, 48, 0},          // back in the same group: from its key frame again
        {0.5, 2, 15.5 / kFps, 15, 0},  // the frame on screen was handed out already
        {0.5, 0, 15.5 / kFps, 15, 0},  // ... and when it was not
        {0.9, 1, 1.5, 45, 0},          // past a key frame not yet read
        {2.8, 1, 2.99, 89, 14},        // the last frame, the end of the file read already
    };
    for (const Case& c : cases) {
        VideoReader reader(*dir / "clip.mp4", {.width = 80, .height = 48, .format = PixelFormat::Gray});
        Frame f;
        reader.seek(c.from);
        for (int k = 0; k < c.read; ++k) ASSERT_TRUE(reader.next(f));
        const std::int64_t before = reader.decoded();
        reader.seek(c.to);
        ASSERT_TRUE(reader.next(f)) << c.from << " then " << c.to;
        EXPECT_EQ(readBarcode(f), c.frame) << c.from << " then " << c.to;
        if (c.frame + 1 < kFrames) {
            ASSERT_TRUE(reader.next(f));
            EXPECT_EQ(readBarcode(f), c.frame + 1) << "after " << c.from << " then " << c.to;
        }
        if (c.mostDecoded > 0) {
            EXPECT_LE(reader.decoded() - before, c.mostDecoded) << c.from << " then " << c.to;
        }
    }
}

TEST_F(MediaRead, PassingOverFramesNeverSeeks) {
    struct Case {
        double from;
        int read;  // frames handed out after the seek
        double to;
        int passed, next;  // the frames passed over, the next frame's number (kFrames: none)
    };
    const std::vector<Case> cases{
        {0.0, 1, 0.5, 14, 15},       // on from the first frame
        {1.7, 0, 1.95, 7, 58},       // from a frame not yet handed out
        {0.0, 1, 0.01, 0, 1},        // the frame on screen was handed out already
        {2.0, 1, 1.0, 0, 61},        // an earlier time: nothing to pass over, no seek back
        {2.8, 1, 40.0, 4, 89},       // past the end: the last frame stays
        {2.8, 6, 40.0, 0, kFrames},  // everything read
        {0.9, 1, 1.5, 17, 45},       // over a key frame
    };
    for (const Case& c : cases) {
        VideoReader reader(*dir / "clip.mp4", {.width = 80, .height = 48, .format = PixelFormat::Gray});
        Frame f;
        reader.seek(c.from);
        for (int k = 0; k < c.read; ++k) ASSERT_TRUE(reader.next(f));
        EXPECT_EQ(reader.passTo(c.to), c.passed) << c.from << " then " << c.to;
        const std::optional<double> next = reader.nextTime();
        if (c.next == kFrames) {
            EXPECT_FALSE(next) << c.from << " then " << c.to;
            EXPECT_FALSE(reader.next(f));
            continue;
        }
        ASSERT_TRUE(next) << c.from << " then " << c.to;
        EXPECT_NEAR(*next, c.next / kFps, 1e-3) << c.from << " then " << c.to;
        ASSERT_TRUE(reader.next(f));
        EXPECT_EQ(readBarcode(f), c.next) << c.from << " then " << c.to;
    }
}

TEST_F(MediaRead, PicturesOnlyPassedOverAreNotDecoded) {
    // The clip's B-frames that no picture is predicted from (9, 12, 17, 20, ... 57, 60, ...) are
    // left unread when a seek or a pass goes beyond them; reading them would decode a quarter to a
    // third more (29, 27, 14, 61 and 30 frames in these cases). The frames handed out are the
    // same, and reading on from the wanted time gives every frame again.
    struct Case {
        double seek;
        int read;         // frames handed out after the seek
        double passTo;    // < 0: no pass
        int frame;        // the next frame handed out
        int passed;       // frames passed over, those left unread included
        int mostDecoded;  // by the time the frame and the two after it are handed out
    };
    const std::vector<Case> cases{
        {1.95, 0, -1, 58, 0, 22},                 // from the key frame at 32, past seven unread frames
        {56 / kFps, 0, -1, 56, 0, 21},            // the next frame (57) is such a B-frame: still read
        {0.9, 0, -1, 27, 0, 11},                  // from the key frame at 16
        {0.0, 1, 1.95, 58, 57, 48},               // a pass over two key frames
        {40 / kFps, 1, 59.5 / kFps, 59, 18, 25},  // a pass within one group of pictures
    };
    // A set number of decoding threads: each holds a picture already sent when a pass begins, so
    // the count decoded depends on how many there are.
    for (const Case& c : cases) {
        VideoReader reader(*dir / "clip.mp4", {.width = 80, .height = 48, .format = PixelFormat::Gray, .threads = 4});
        Frame f;
        reader.seek(c.seek);
        for (int k = 0; k < c.read; ++k) ASSERT_TRUE(reader.next(f));
        if (c.passTo >= 0) {
            EXPECT_EQ(reader.passTo(c.passTo), c.passed) << c.seek << " then " << c.passTo;
        }
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(reader.next(f)) << c.seek << " then " << c.passTo;
            EXPECT_EQ(readBarcode(f), c.frame + k) << c.seek << " then " << c.passTo;
        }
        EXPECT_LE(reader.decoded(), c.mostDecoded) << c.seek << " then " << c.passTo;
    }

    // A grabber keeps the frames it decoded for the next grabs; the frames it did not decode
    // must not leave a gap in which an earlier kept frame answers for a later time.
    FrameGrabber grabber(*dir / "clip.mp4");
    for (const auto& [time, frame] : std::vector<std::pair<double, int>>{
             {1.95, 58}, {57.5 / kFps, 57}, {55.5 / kFps, 55}, {1.95, 58}, {0.9, 27}, {25.5 / kFps, 25}, {1.0, 30}}) {
        EXPECT_EQ(readBarcode(grabber.grab(time)), frame) << "grab at " << time;
    }
}

TEST_F(MediaRead, GrabsHonourTolerances) {
    struct Case {
        double time, before, after;
        int frame;
    };
    const double frame = 1 / kFps;
    const std::vector<Case> cases{
        {1.0, 0, 0, 30},                           // on a key frame
        {1.0 + 0.5 * frame, 0, 0, 30},             // inside frame 30's span
        {1.0 + 0.5 * frame, 0, frame, 31},         // the next frame starts within the tolerance after
        {1.0 + 0.5 * frame, frame, frame, 30},     // the frame on screen began within the tolerance before
        {1.0 + 0.5 * frame, 0, 0.25 * frame, 30},  // next frame too far: the frame on screen
        {0.2, 0, 0, 6},
        {2.0, 0, 0, 60},
        {0.21, 0, 0, 6},
        {0.1, 0, 0, 3},
        {2.95, 0, 0, 88},
        {5.0, 0, 0, 89},
        {0.2, 0, 0, 6},
    };
    FrameGrabber grabber(*dir / "clip.mp4");
    for (const Case& c : cases) {
        Frame f = grabber.grab(c.time, {.toleranceBefore = c.before, .toleranceAfter = c.after});
        EXPECT_EQ(readBarcode(f), c.frame) << "grab at " << c.time << " tolerances " << c.before << "/" << c.after;
        EXPECT_NEAR(f.time, c.frame / kFps, 1e-6);
    }
}

TEST_F(MediaRead, GrabFitsTheMaximumSizeAndTurnsUpright) {
    FrameGrabber grabber(*dir / "clip.mp4");
    Frame small = grabber.grab(0.5, {.maxWidth = 40, .maxHeight = 40});
    EXPECT_EQ(small.width, 40);
    EXPECT_EQ(small.height, 24);
    Frame full = grabber.grab(0.5, {.maxWidth = 1000, .maxHeight = 1000});  // never enlarged
    EXPECT_EQ(full.width, kClipW);
    EXPECT_EQ(readBarcode(full), 15);

    // Stored with the marker top-left; a quarter turn clockwise puts it top-right.
    FrameGrabber turned(*dir / "turned.mp4");
    Frame t = turned.grab(0.1);
    ASSERT_EQ(t.width, 96);
    ASSERT_EQ(t.height, 160);
    auto at = [&](int x, int y) { return t.pixels[static_cast<std::size_t>(y) * t.stride + x * 4 + 1]; };
    EXPECT_GT(at(96 - 10, 10), 200);
    EXPECT_LT(at(10, 10), 50);
    EXPECT_LT(at(96 - 10, 160 - 10), 50);

    // The reader turns too, unless asked for the stored picture.
    VideoReader upright(*dir / "turned.mp4");
    EXPECT_TRUE(upright.next(t));
    EXPECT_EQ(t.width, 96);
    VideoReader stored(*dir / "turned.mp4", {.upright = false});
    EXPECT_TRUE(stored.next(t));
    EXPECT_EQ(t.width, 160);
    EXPECT_GT(t.pixels[10 * t.stride + 10 * 4], 200);
}

// A frame grabbed into again, larger, smaller or gray after colour, by a grabber decoding on one
// thread, is the frame a fresh grab of the default grabber gives: no size, row length or pixel of
// the frame before is left over.
TEST_F(MediaRead, GrabIntoAFrameAgainGivesTheFreshFrame) {
    struct Case {
        double time;
        int max;  // the largest side; 0: full size
        PixelFormat format;
        int frame;
    };
    const std::vector<Case> cases{
        {0.5, 40, PixelFormat::BGRA, 15}, {1.2, 0, PixelFormat::BGRA, 36},  {1.0, 40, PixelFormat::BGRA, 30},
        {0.2, 0, PixelFormat::Gray, 6},   {2.95, 0, PixelFormat::BGRA, 88}, {0.1, 40, PixelFormat::Gray, 3},
    };
    FrameGrabber one(*dir / "clip.mp4", 0, 1), fresh(*dir / "clip.mp4");
    Frame again;
    for (const Case& c : cases) {
        const GrabOptions o{.maxWidth = c.max, .maxHeight = c.max, .format = c.format};
        one.grab(c.time, o, again);
        const Frame want = fresh.grab(c.time, o);
        const std::string at = "grab at " + std::to_string(c.time) + " largest side " + std::to_string(c.max);
        EXPECT_EQ(readBarcode(again), c.frame) << at;
        EXPECT_EQ(again.width, want.width) << at;
        EXPECT_EQ(again.height, want.height) << at;
        EXPECT_EQ(again.stride, want.stride) << at;
        EXPECT_EQ(again.format, want.format) << at;
        EXPECT_DOUBLE_EQ(again.time, want.time) << at;
        EXPECT_DOUBLE_EQ(again.duration, want.duration) << at;
        EXPECT_TRUE(again.pixels == want.pixels) << at;
    }
}

TEST_F(MediaRead, SoundIsAlignedToTimeZero) {
    struct Case {
        std::string file;
        double click;
        AudioFormat format;
    };
    const std::vector<Case> cases{
        {"clip.mp4", kClick, {48000, 1}},       {"clip.mp4", kClick, {16000, 1}},
        {"late.mp4", kClick + 0.5, {48000, 2}}, {"late.mp4", kClick + 0.5, {16000, 1}},
        {"click.wav", kClick, {16000, 1}},      {"click.m4a", kClick, {48000, 1}},
        {"click.mp3", kClick, {48000, 2}},      {"click.caf", kClick, {44100, 1}},
    };
    for (const Case& c : cases) {
        std::vector<float> s = readAudio(*dir / c.file, c.format);
        SCOPED_TRACE(c.file + " at " + std::to_string(c.format.sampleRate));
        EXPECT_NEAR(onset(s, c.format.sampleRate, c.format.channels), c.click, 0.001);
        EXPECT_EQ(s.size() % c.format.channels, 0u);
        // Streamed, the same sound arrives in pieces of whole frames.
        std::vector<float> streamed;
        int pieces = 0;
        streamAudio(*dir / c.file, c.format, [&](std::span<const float> piece) {
            EXPECT_EQ(piece.size() % c.format.channels, 0u);
            streamed.insert(streamed.end(), piece.begin(), piece.end());
            ++pieces;
        });
        EXPECT_EQ(streamed, s);
        EXPECT_GT(pieces, 1);
    }
    // The late start is silence of our own making: exactly zero, exactly 0.5 s of it.
    std::vector<float> late = readAudio(*dir / "late.mp4", {16000, 1});
    EXPECT_NEAR(late.size() / 16000.0, 3.0, 0.05);
    for (int i = 0; i < 7900; ++i) ASSERT_EQ(late[i], 0.0f) << i;
}

TEST_F(MediaRead, SoundRangesHaveExactLengths) {
    struct Case {
        std::string file;
        double start, end, click;  // click relative to start, or -1 when outside
    };
    const std::vector<Case> cases{
        {"clip.mp4", 0.9, 1.2, 0.1}, {"clip.mp4", 0.0, 0.5, -1}, {"late.mp4", 1.25, 2.0, 0.25},
        {"late.mp4", 0.1, 0.45, -1}, {"clip.mp4", 2.5, 4.0, -1}, {"click.mp3", 0.95, 1.05, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + std::to_string(c.start));
        std::vector<float> s = readAudio(*dir / c.file, {48000, 1}, c.start, c.end);
        EXPECT_EQ(s.size(), static_cast<std::size_t>(std::llround((c.end - c.start) * 48000)));
        if (c.click >= 0)
            EXPECT_NEAR(onset(s, 48000, 1), c.click, 0.001);
        else {
            float peak = 0;
            for (float v : s) peak = std::max(peak, std::abs(v));
            EXPECT_LT(peak, 0.05f);
        }
    }
    // Past the end of the sound: silence of the asked length.
    std::vector<float> tail = readAudio(*dir / "clip.mp4", {48000, 2}, 2.9, 3.4);
    EXPECT_EQ(tail.size(), 48000u);
}

TEST_F(MediaRead, BadInputsGiveErrorsNamingTheFile) {
    struct Case {
        std::string file;
        std::function<void(const std::string&)> use;
        std::string words;
    };
    auto readAll = [](const std::string& p) {
        VideoReader r(p);
        Frame f;
        while (r.next(f)) {
        }
    };
    auto sound = [](const std::string& p) { readAudio(p, {48000, 1}); };
    auto grab = [](const std::string& p) { FrameGrabber(p).grab(2.5); };
    auto preciseProbe = [](const std::string& p) { probe(p, true); };
    const std::vector<Case> cases{
        {"missing.mp4", [](const std::string& p) { probe(p); }, "no such file"},
        {"missing.mp4", sound, "no such file"},
        {"notes.mp4", [](const std::string& p) { probe(p); }, "not a movie"},
        {"notes.mp4", readAll, "not a movie"},
        {"click.wav", readAll, "no video track"},
        {"click.m4a", grab, "no video track"},
        {"silent.mp4", sound, "no audio track"},
        {"cut.mp4", readAll, "cut short"},
        {"cut.mp4", sound, "cut short"},
        {"cut.mp4", grab, "cut short"},
        {"cut.mp4", preciseProbe, "cut short"},
    };
    for (const Case& c : cases) {
        std::string path = *dir / c.file;
        try {
            c.use(path);
            ADD_FAILURE() << c.file << ": no error";
        } catch (const MediaError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace tavo::media
