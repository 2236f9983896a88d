/*
 * Writes small movies with Writer, reads them back with the media tools and checks pictures,
 * sound, length and what a failed run leaves on disk. The MovieWriting tests share one folder
 * holding a clean movie and a sound file, made once before the first of them; they read these and
 * write their results under other names, so they do not depend on each other's order. The sound
 * cutter is tested apart, on samples in memory.
 */
#include "engine/render/movie_writing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "engine/render/render_failure.h"
#include "platform/media/media_clips.h"
#include "sound_fixtures.h"
#include "support/files.h"

namespace tavo::Renderer {
namespace {

using media::testing::tool;
using test::TempFolder;

constexpr int kW = media::testing::kClipW, kH = media::testing::kClipH;

// Picture k of a small movie: its number as a barcode (see media_clips.h).
std::vector<std::uint8_t> numbered(int k) {
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(kW * kH * 4), 0);
    // Starts at the first alpha byte and steps a pixel at a time, leaving an opaque black picture.
    for (std::size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 255;
    for (int b = 0; b < media::testing::kBits; ++b) {
        // Bit b of k decides whether box b is white: 5 lights boxes 0 and 2. Bits from kBits up
        // are dropped, so the 60 pictures used here need at least six boxes to stay distinct.
        if (!(k & (1 << b))) continue;
        for (int y = media::testing::kBoxY; y < media::testing::kBoxY + media::testing::kBoxH; ++y)
            for (int x = media::testing::boxX(b); x < media::testing::boxX(b) + media::testing::kBoxW; ++x)
                std::fill_n(&bgra[static_cast<std::size_t>((y * kW + x) * 4)], 3, std::uint8_t{255});
    }
    return bgra;
}

// Hash of every video packet with its times, as a copy must keep them.
std::string videoPackets(const std::string& path) {
    // Stream copy hashes the packets as stored, without decoding, so a re-encoded picture would
    // show even if it looked the same.
    auto r = tool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-c", "copy", "-f", "framemd5", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Counts direct entries only, without looking into subfolders.
std::size_t filesIn(const std::string& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

class MovieWriting : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempFolder;
        // The clean movie: 2 s of numbered pictures with a tone.
        std::vector<std::vector<std::uint8_t>> pictures;
        // All the pictures stay in memory because the callback below hands out bare pointers into
        // them.
        for (int k = 0; k < 60; ++k) pictures.push_back(numbered(k));
        const std::vector<float> tone = stereo(testing::sine(2, 440, 0.3));
        Writer::write(
            *dir / "clean.mp4", Writer::settings(kW, kH, 30),
            [&](std::int64_t k) -> std::optional<Writer::Picture> {
                // An empty result ends the movie: 60 pictures at 30 a second make 2 s, as long as
                // the tone.
                if (k >= 60) return std::nullopt;
                return Writer::Picture{pictures[static_cast<std::size_t>(k)].data(), kW * 4};
            },
            tone);
        testing::writeWav(*dir / "song.wav", tone, 2);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // Writes each value twice, giving interleaved left and right samples.
    static std::vector<float> stereo(const std::vector<float>& mono) {
        std::vector<float> s;
        for (float v : mono) s.insert(s.end(), {v, v});
        return s;
    }
    // A pointer, so that the folder's lifetime is tied to the suite's set-up and tear-down and not
    // to program start and exit.
    static inline TempFolder* dir = nullptr;
};

TEST_F(MovieWriting, WritesPicturesAndSound) {
    const media::MovieInfo info = media::probe(*dir / "clean.mp4", true);
    // The counts are asserted, not just expected, because the lines below index the first track.
    ASSERT_EQ(info.video.size(), 1u);
    ASSERT_EQ(info.audio.size(), 1u);
    EXPECT_EQ(info.audio[0].codec, "aac");
    EXPECT_EQ(info.audio[0].sampleRate, 48000);
    EXPECT_EQ(info.audio[0].channels, 2);
    EXPECT_NEAR(info.duration, 2.0, 0.03);
    media::VideoReader reader(*dir / "clean.mp4");
    media::Frame f;
    for (int k = 0; k < 60; ++k) {
        ASSERT_TRUE(reader.next(f));
        // Reading the number back from each picture catches dropped, repeated or reordered
        // pictures, which a count would miss in part.
        EXPECT_EQ(media::testing::readBarcode(f), k);
    }
}

TEST_F(MovieWriting, RemuxKeepsEveryVideoPacket) {
    // A click at 0.5 s in new, longer sound.
    std::vector<float> sound(2 * 3 * 48000, 0.0f);
    // Frames 24000 to 24095 at 48000 a second: a click of 2 ms starting at 0.5 s, the same in both
    // channels.
    for (std::size_t k = 24000; k < 24096; ++k) sound[2 * k] = sound[2 * k + 1] = 0.8f;
    sound.push_back(0.25f);  // an odd last value is dropped
    const std::string out = *dir / "preview.mp4";
    Writer::remux(*dir / "clean.mp4", sound, out);
    const std::string packets = videoPackets(out);
    // More than one line per picture, since the listing has header lines too. This also keeps two
    // empty listings from passing as equal.
    EXPECT_GT(std::count(packets.begin(), packets.end(), '\n'), 60);
    EXPECT_EQ(packets, videoPackets(*dir / "clean.mp4"));
    const media::MovieInfo info = media::probe(out, true);
    ASSERT_EQ(info.audio.size(), 1u);
    EXPECT_EQ(info.audio[0].codec, "aac");
    EXPECT_EQ(info.audio[0].channels, 2);
    EXPECT_NEAR(info.duration, 3.0, 0.03) << "as long as the longer track";
    // The tolerance of 1 ms is 48 frames, so a shift of the sound by even one AAC packet of 1024
    // frames would fail.
    EXPECT_NEAR(media::testing::onset(media::readAudio(out, {48000, 2}), 48000, 2), 0.5, 0.001);
}

TEST_F(MovieWriting, FailuresLeaveEarlierOutputsInPlace) {
    const std::string out = *dir / "kept.mp4";
    Writer::remux(*dir / "clean.mp4", std::vector<float>(2 * 48000, 0.0f), out);
    const std::string good = test::readFile(out);
    // Taken after kept.mp4 exists and before cut.mp4 is made, so exactly one more file is expected
    // at the end.
    const std::size_t files = filesIn(dir->path());

    // A source whose media data stops half-way fails the remux with the reader's error.
    std::filesystem::copy_file(*dir / "clean.mp4", *dir / "cut.mp4");
    std::filesystem::resize_file(*dir / "cut.mp4", std::filesystem::file_size(*dir / "clean.mp4") / 2);
    EXPECT_THROW(Writer::remux(*dir / "cut.mp4", std::vector<float>(2 * 48000, 0.0f), out), media::MediaError);
    // Caught by hand because the message matters too: it names the file without its folder.
    // Without ADD_FAILURE a remux that succeeded would pass silently.
    try {
        Writer::remux(*dir / "song.wav", {}, out);
        ADD_FAILURE() << "a movie without video was remuxed";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "no video in song.wav");
    }
    // A picture that cannot be made stops the writer.
    const std::vector<std::uint8_t> picture = numbered(1);
    EXPECT_THROW(Writer::write(out, Writer::settings(kW, kH, 30),
                               [&](std::int64_t k) -> std::optional<Writer::Picture> {
                                   // Pictures 0 to 9 are handed over first, so the failure comes
                                   // in the middle of writing.
                                   if (k == 10) throw std::runtime_error("no picture");
                                   return Writer::Picture{picture.data(), kW * 4};
                               },
                               {}),
                 std::runtime_error);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole movies.
    EXPECT_TRUE(test::readFile(out) == good) << "the earlier movie was touched";
    EXPECT_EQ(filesIn(dir->path()), files + 1) << "only the cut copy is new: no temporary file is left";
}

TEST(SoundSource, CutsStereoIntoPieces) {
    // 10000 stereo frames and one unpaired value, which must not appear in a piece: 4096 + 4096 +
    // 1808 = 10000.
    std::vector<float> samples(2 * 10000 + 1);
    Writer::SoundSource source(samples);
    const std::size_t sizes[] = {4096, 4096, 1808};
    for (std::size_t i = 0; i < 3; ++i) {
        const Writer::SoundSource::Piece p = source.next();
        EXPECT_EQ(p.frames, sizes[i]);
        // Pieces point into the caller's samples and are not copies, so the samples must outlive
        // the source. Two values per frame put the second piece at index 8192, with a time of 4096
        // / 48000 s.
        EXPECT_EQ(p.samples, samples.data() + 2 * 4096 * i);
        EXPECT_DOUBLE_EQ(p.time, 4096.0 * static_cast<double>(i) / 48000);
    }
    // Zero frames marks the end, and sound that is empty from the start gives it at once.
    EXPECT_EQ(source.next().frames, 0u);
    EXPECT_EQ(Writer::SoundSource({}).next().frames, 0u);
}

}  // namespace
}  // namespace tavo::Renderer
