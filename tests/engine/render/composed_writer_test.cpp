/*
 * Renders real movies with Writer::write and judges them by decoding the files again. The picture
 * tests build an Edit, a Timeline and a Look, write the movie, then draw the same instant directly
 * with Look::frame and compare it with the frame grabbed from the file, leaving room for encoder
 * loss. Other tests compare the decoded sound of two movies, and check what remains on disk after
 * a write that stops or fails. They share one temporary folder, made before the first test and
 * removed after the last, so each test uses file or folder names of its own.
 */
#include "engine/render/composed_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../../platform/audio_fixtures.h"
#include "engine/render/audio.h"
#include "engine/render/picture_source.h"
#include "engine/render/render_failure.h"
#include "platform/image/picture_file.h"
#include "support/files.h"
#include "support/run_process.h"

namespace tavo::Renderer {
namespace {

namespace fs = std::filesystem;
constexpr int W = Look::kWidth, H = Look::kHeight;

// TAVO_FIXTURES must be set before the tests run, because its value goes straight into a
// std::string, which cannot be built from a null pointer.
std::string sampleTake() { return std::string(std::getenv("TAVO_FIXTURES")) + "/sample-take.mp4"; }

Move move(Move::Kind kind, double start, double end, double from, double to, std::optional<Rect> focus = {}) {
    Move m;
    m.kind = kind, m.start = start, m.end = end, m.from = from, m.to = to, m.focus = focus;
    return m;
}

Caption caption(std::string text, Caption::Style style, double start, double end, std::vector<std::string> em = {}) {
    Caption c;
    c.text = std::move(text), c.style = style, c.start = start, c.end = end, c.emphasis = std::move(em);
    return c;
}

// A hand-made edit over the sample take: two shots, every camera move, a dim that lifts the
// speaker in front of a title, a flash, the hook and beat captions with emphasis.
Edit handMadeEdit() {
    Edit e;
    e.duration = 6;
    e.fps = 30;
    // Two three-second stretches of the take, 2 to 5 and 8 to 11, placed at 0 and 3 so that
    // together they fill the six seconds without a gap.
    e.picture = {{{2.0, 5.0}, 0.0, 1}, {{8.0, 11.0}, 3.0, 1}};
    // No two moves overlap in time, so a moment picked inside one of them shows that move alone.
    e.moves = {move(Move::Kind::punch, 0.3, 0.8, 1, 1.25),
               move(Move::Kind::push, 1.0, 2.0, 1, 1.3, Rect{0.3, 0.2, 0.4, 0.3}),
               move(Move::Kind::zoomTo, 2.0, 2.9, 1, 1, Rect{0.55, 0.05, 0.4, 0.3}),
               move(Move::Kind::shake, 3.1, 3.6, 1, 0),
               move(Move::Kind::dim, 3.7, 4.6, 1, 1),
               move(Move::Kind::flash, 4.7, 5.1, 0, 1)};
    // Nothing is on screen from 3 to 3.7 or from 4.6 to 5.1. The shake and flash moments of the
    // test below fall in these gaps and expect no caption layers.
    e.captions = {caption("This is how I edit now", Caption::Style::hook, 0, 1.5, {"edit"}),
                  caption("it used to take hours", Caption::Style::line, 1.5, 3),
                  caption("EDIT", Caption::Style::title, 3.7, 4.6),
                  caption("press", Caption::Style::word, 5.1, 5.5, {"press"}),
                  caption("record!", Caption::Style::word, 5.5, 6, {"record"})};
    return e;
}

Cutout speakerCutout() {
    Cutout cut;
    cut.mask = Image(W, H, PixelFormat::gray8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Distance from the centre of an ellipse at (540, 900), scaled so that its edge is at
            // 1.
            const double head = std::hypot((x - 540) / 220.0, (y - 900) / 280.0);
            // Below row 1120 the shoulders widen by 0.4 pixels a row on each side, starting from a
            // half width of 320. Above it the constant 2 counts as outside, so only the head
            // shapes the mask there.
            const double body = y > 1120 ? std::abs(x - 540) / (320.0 + (y - 1120) * 0.4) : 2;
            // The smaller distance wins, which joins head and body. The edge is soft: full up to
            // 0.97, half at 1, nothing from 1.03 on.
            cut.mask.row(y)[x] = static_cast<std::uint8_t>(
                std::lround(255 * std::clamp((1.03 - std::min(head, body)) / 0.06, 0.0, 1.0)));
        }
    // The top of the head ellipse, 900 - 280 = 620, as a fraction of the canvas height. It has to
    // change together with the ellipse above.
    cut.headTop = 620.0 / H;
    return cut;
}

// Mean absolute difference of the three colour channels inside a box.
double meanDifference(const Image& a, const media::Frame& b, int x0, int y0, int x1, int y1) {
    double sum = 0;
    long n = 0;
    // The box is clipped to the canvas, so callers may pass caption boxes that reach over its
    // edges. The fourth byte of each pixel is left out.
    for (int y = std::max(0, y0); y < std::min(H, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(W, x1); ++x)
            for (int c = 0; c < 3; ++c, ++n)
                sum += std::abs(a.row(y)[4 * x + c] - b.pixels[static_cast<std::size_t>(y) * b.stride + 4 * x + c]);
    // A box wholly outside the canvas gives 0, which passes an upper limit but fails a lower one.
    return n ? sum / static_cast<double>(n) : 0;
}

// The largest mean difference over 60 × 60 blocks: a moved or zoomed picture shows up in the
// blocks where it has detail, however flat the rest of the frame is.
double worstBlock(const Image& a, const media::Frame& b) {
    double worst = 0;
    // The canvas divides evenly into 18 by 32 blocks. A difference of 100 confined to one of these
    // 576 blocks gives 100 here, but less than 0.2 as a mean over the whole frame.
    for (int y = 0; y < H; y += 60)
        for (int x = 0; x < W; x += 60) worst = std::max(worst, meanDifference(a, b, x, y, x + 60, y + 60));
    return worst;
}

class ComposedMovie : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time out of each other's folder.
        dir = new fs::path(fs::temp_directory_path() / ("tavo-composed-" + std::to_string(::getpid())));
        fs::create_directories(*dir);
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir);
        delete dir;
    }
    static inline fs::path* dir = nullptr;
};

TEST_F(ComposedMovie, ShowsEachMoveAndCaptionWhenTheEditSays) {
    const Edit edit = handMadeEdit();
    const media::MovieInfo takeInfo = media::probe(sampleTake());
    const Timeline timeline(edit, takeInfo.duration, takeInfo.video.at(0).minFrameDuration);
    std::map<int, Cutout> cutouts;
    cutouts.emplace(1, speakerCutout());
    const Look look(edit, timeline, {UnitPoint{0.5, 0.4}, UnitPoint{0.5, 0.45}}, std::move(cutouts));

    // Four seconds of interleaved stereo under six seconds of picture. The duration check below
    // then shows that the movie lasts as long as the pictures, not the sound.
    std::vector<float> sound(static_cast<std::size_t>(4 * 48000) * 2);  // shorter than the picture
    for (std::size_t i = 0; i < sound.size() / 2; ++i) sound[2 * i] = sound[2 * i + 1] = 0.2f * std::sin(i * 0.05f);
    const std::string out = (*dir / "clean.mp4").string();
    Writer::write(sampleTake(), look, sound, out, {2, nullptr});

    const media::MovieInfo info = media::probe(out, true);
    ASSERT_EQ(info.video.size(), 1u);
    ASSERT_EQ(info.audio.size(), 1u);
    EXPECT_EQ(info.video[0].codec, "h264");
    EXPECT_EQ(info.video[0].width, 1080);
    EXPECT_EQ(info.video[0].height, 1920);
    EXPECT_NEAR(info.video[0].frameRate, 30, 0.01);
    EXPECT_NEAR(info.duration, 6, 0.05);

    // The moments to check, one inside each move and caption.
    const Edit bare = [&] {
        Edit e = edit;
        e.captions.clear();
        return e;
    }();
    // The reference without captions or cutout. It keeps the moves, so the same look supplies both
    // the resting picture and the moving one that only lacks its captions.
    const Look plain(bare, timeline, {UnitPoint{0.5, 0.4}, UnitPoint{0.5, 0.45}}, {});
    PictureSource takeFrames(sampleTake(), timeline);
    media::FrameGrabber movie(out);
    struct Moment {
        const char* what;
        double t;
        std::size_t captions;
    };
    const Moment moments[] = {{"hook", 0.2, 1},   {"punch", 0.55, 1},    {"push", 1.6, 1},
                              {"zoomTo", 2.6, 1}, {"shake", 3.3, 0},     {"dim and title behind the head", 4.2, 1},
                              {"flash", 4.8, 0},  {"beat word", 5.3, 1}, {"beat word with emphasis", 5.8, 1}};
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.what);
        // Moments are snapped to whole frames and t is taken back from the index, so the look and
        // the movie are asked for the same instant. For example, 2.6 s is frame 78.
        const std::int64_t index = std::llround(m.t * 30);
        const double t = timeline.frameTime(index);
        const media::Frame* source = takeFrames.frame(index);
        ASSERT_TRUE(source);
        // The view only points into the grabbed take frame, so source has to stay valid until the
        // last look.frame call of this round.
        const ImageView view{source->width, source->height, source->stride, PixelFormat::bgra8, source->pixels.data()};
        const Image expected = look.frame(t, view, false);
        // One millisecond into the frame, so that a slightly rounded timestamp cannot select the
        // frame before. A frame lasts about 33 ms, so this is still well inside it.
        const media::Frame got = movie.grab(t + 0.001);
        ASSERT_EQ(got.width, W);
        if (const char* pictures = std::getenv("TAVO_PICTURES")) {
            const ImageView g{got.width, got.height, got.stride, PixelFormat::bgra8, got.pixels.data()};
            writePNG(g, std::string(pictures) + "/movie-" + std::to_string(m.t) + ".png");
        }
        // The movie shows the look's frame at that time (up to the encoder's loss)…
        EXPECT_LT(meanDifference(expected, got, 0, 0, W, H), 3.0);
        // The whole-frame mean would hide an error in one small area, so each block has a looser
        // limit of its own.
        EXPECT_LT(worstBlock(expected, got), 12.0);
        // …and not the frame a moment earlier or later, when the camera or the light moves.
        const Look::Camera cam = look.camera(t, timeline.shot(t), false);
        // With the camera at rest and no dim or flash, the resting picture may rightly equal the
        // movie's, so the comparison is made only when one of them is at work.
        if (cam.scale > 1.01 || look.level(Move::Kind::dim, t) > 0 || look.level(Move::Kind::flash, t) > 0) {
            const Image resting = plain.frame(t, view, true);
            EXPECT_GT(worstBlock(resting, got), 25.0) << "camera scale " << cam.scale;
        }
        // Captions: inside each caption's box the movie differs from the frame without captions.
        std::vector<Layer> layers;
        look.captions().layers(t, false, true, layers);
        ASSERT_EQ(layers.size(), m.captions) << "captions at " << t;
        const Image noCaptions = plain.frame(t, view, false);
        for (const Layer& l : layers) {
            // A layer's offset is the top left corner of the sprite after scaling, so the box
            // grows right and down from it by the scaled size.
            const int x0 = static_cast<int>(l.placement.dx), y0 = static_cast<int>(l.placement.dy);
            const int x1 = x0 + static_cast<int>(l.image->width() * l.placement.scale);
            const int y1 = y0 + static_cast<int>(l.image->height() * l.placement.scale);
            // The limit lies above the 3.0 allowed for encoder loss over a frame, yet stays low
            // because the box also takes in the sprite's transparent margin, which thins out the
            // mean.
            EXPECT_GT(meanDifference(noCaptions, got, x0, y0, x1, y1), 4.0) << "caption box " << x0 << "," << y0;
        }
    }
}

// A take larger than the canvas is read at the size that just covers it; the movie must still
// show what the look draws from the take's full pictures: same framing, same zoom.
TEST_F(ComposedMovie, ALargerTakeLooksAsDrawnFromItsFullPictures) {
    const std::string big = (*dir / "big-take.mp4").string();
    // Makes 0.6 s of the sample take at 1440 x 2560, the canvas's own shape at four thirds of its
    // size. The low crf keeps this extra encoding from adding visible loss to both sides of the
    // comparison.
    const auto made = test::runProcess({test::toolPath("ffmpeg"),
                                        "-v",
                                        "error",
                                        "-y",
                                        "-ss",
                                        "2",
                                        "-t",
                                        "0.6",
                                        "-i",
                                        sampleTake(),
                                        "-an",
                                        "-vf",
                                        "scale=1440:2560",
                                        "-c:v",
                                        "libx264",
                                        "-preset",
                                        "ultrafast",
                                        "-crf",
                                        "10",
                                        big});
    ASSERT_EQ(made.status, 0) << made.err;
    Edit edit;
    edit.duration = 0.6;
    edit.fps = 30;
    edit.picture = {{{0.0, 0.6}, 0.0, 1}};
    edit.moves = {move(Move::Kind::punch, 0.1, 0.5, 1, 1.3)};
    const media::MovieInfo takeInfo = media::probe(big);
    const Timeline timeline(edit, takeInfo.duration, takeInfo.video.at(0).minFrameDuration);
    const Look look(edit, timeline, {UnitPoint{0.6, 0.3}}, {});
    const std::string out = (*dir / "from-big.mp4").string();
    Writer::write(big, look, {}, out, {2, nullptr});

    PictureSource full(big, timeline);
    media::FrameGrabber movie(out);
    // Before, during and after the punch of 0.1 to 0.5 s. Rounding to frames keeps them there:
    // 0.05 becomes frame 2 at 0.067 s and 0.55 becomes frame 17 at 0.567 s.
    for (double at : {0.05, 0.3, 0.55}) {
        SCOPED_TRACE(at);
        const std::int64_t index = std::llround(at * 30);
        const double t = timeline.frameTime(index);
        const media::Frame* source = full.frame(index);
        ASSERT_TRUE(source);
        // Proves that the expected picture is drawn from the full-size take. Otherwise both sides
        // could be using the reduced one.
        ASSERT_EQ(source->width, 1440);
        const Image expected = look.frame(
            t, {source->width, source->height, source->stride, PixelFormat::bgra8, source->pixels.data()}, false);
        const media::Frame got = movie.grab(t + 0.001);
        ASSERT_EQ(got.width, W);
        EXPECT_LT(meanDifference(expected, got, 0, 0, W, H), 3.0);
        EXPECT_LT(worstBlock(expected, got), 12.0);
    }
}

// A voice held as one channel is written as the same sound on both, sample for sample the movie
// its stereo would make, however the sound falls against the pictures and where it runs out.
TEST_F(ComposedMovie, OneChannelSoundIsTheSameMovieSoundAsItsStereo) {
    Edit edit = handMadeEdit();
    edit.duration = 1.5;
    edit.picture = {{{2.0, 3.5}, 0.0, 1}};
    edit.moves.clear();
    edit.captions.clear();
    const Timeline timeline(edit, 16, 1.0 / 30);
    const Look look(edit, timeline, {}, {});
    std::vector<float> mono(static_cast<std::size_t>(1.2 * 48000));  // ends before the pictures
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.3f * std::sin(static_cast<float>(i) * 0.031f);
    const std::string one = (*dir / "one-channel.mp4").string(), two = (*dir / "two-channels.mp4").string();
    // The last option marks the samples as one channel. The second write gets the same voice
    // already doubled to stereo and leaves the option out.
    Writer::write(sampleTake(), look, mono, one, {2, nullptr, true});
    Writer::write(sampleTake(), look, Audio::doubled(mono), two, {2, nullptr});
    const std::vector<float> heard = media::readAudio(one, {48000, 2}), expected = media::readAudio(two, {48000, 2});
    // 1.2 s of voice is 57600 samples, or 115200 values in stereo. The decoded sound has to be
    // longer, since the pictures run to 1.5 s.
    ASSERT_GT(heard.size(), mono.size() * 2);
    EXPECT_TRUE(heard == expected);
    // Two silent movies would be equal too, so the voice of amplitude 0.3 must still be heard.
    EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.2f);
}

TEST_F(ComposedMovie, AStopOrFailureLeavesTheOldFileAndNoOther) {
    Edit edit = handMadeEdit();
    edit.duration = 2;
    edit.picture = {{{2.0, 4.0}, 0.0, 1}};
    const Timeline timeline(edit, 16, 1.0 / 30);
    const Look look(edit, timeline, {}, {});
    const fs::path folder = *dir / "stop";
    fs::create_directories(folder);
    const fs::path out = folder / "clean.mp4";
    {
        // The inner block closes the stream, so the old contents are on disk before the first
        // write starts.
        std::ofstream old(out);
        old << "an earlier render";
    }
    // Raised before the write begins, so the outcome does not depend on timing.
    std::atomic<bool> stop{true};
    try {
        Writer::write(sampleTake(), look, {}, out.string(), {2, &stop});
        ADD_FAILURE() << "a stopped write succeeded";
    } catch (const Failure& f) {
        EXPECT_EQ(f.description(), "stopped");
    }
    EXPECT_THROW(Writer::write((folder / "no-such-take.mp4").string(), look, {}, out.string()), media::MediaError);
    EXPECT_EQ(test::readFile(out), "an earlier render");
    // Counting the folder's entries also catches a partial file left under another name.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tavo::Renderer
