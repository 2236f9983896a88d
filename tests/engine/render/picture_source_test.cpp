#include "engine/render/picture_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/media/media_clips.h"
#include "support/files.h"

namespace tavo::Renderer {
namespace {

using media::testing::barcodeFilter;
using media::testing::readBarcode;
using media::testing::run;
using test::TempFolder;

class PictureSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempFolder;
        // 4 s of numbered frames at 30 fps with a key frame every half second, so a jump has to seek.
        run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", barcodeFilter(4), "-c:v", "libx264", "-g", "15", "-bf",
             "2", "-pix_fmt", "yuv420p", *dir / "take.mp4"});
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string take() { return *dir / "take.mp4"; }
    static inline TempFolder* dir = nullptr;
};

std::size_t hashOf(const media::Frame& f) {
    return std::hash<std::string>{}(std::string(f.pixels.begin(), f.pixels.end()));
}

// The take frame on screen at `t` in a 30 fps take starting at 0.
int takeFrameAt(double t) { return static_cast<int>(std::floor(t * 30 + 1e-3)); }

TEST_F(PictureSourceTest, ShowsTheFramesTheTimelinePicks) {
    Edit e;
    e.duration = 3;
    e.fps = 30;
    e.picture = {
        {{1.0, 2.0}, 0.0, 1},  // plays take 1.0 s on
        {{3.0, 3.0}, 1.0, 1},  // freeze on take frame 90
        {{0.2, 1.2}, 1.5, 1},  // jumps back
        {{2.0, 3.0}, 2.5, 2},  // double speed
    };
    Move hold;
    hold.kind = Move::Kind::hold;
    hold.start = 0.5;
    hold.end = 0.8;
    e.moves = {hold};
    Timeline timeline(e, 4, 1.0 / 30);
    PictureSource source(take(), timeline);
    ASSERT_EQ(source.frames(), 90);

    std::vector<std::size_t> hashes;
    for (std::int64_t k = 0; k < source.frames(); ++k) {
        auto picture = timeline.picture(k);
        ASSERT_TRUE(picture);
        const auto before = source.stats();
        const media::Frame* f = source.frame(k);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(readBarcode(*f), takeFrameAt(picture->source)) << "reel frame " << k;
        hashes.push_back(hashOf(*f));
        // A freeze frame is decoded once: every further frame of it costs no decoding.
        if (picture->still && k > 0 && timeline.picture(k - 1)->shot == picture->shot) {
            EXPECT_EQ(source.stats().decoded, before.decoded) << k;
        }
        // Only the frames shown are converted: the double speed shot and the jumps pass over the
        // others decoded only.
        EXPECT_LE(source.stats().converted - before.converted, 1) << "reel frame " << k;
    }
    // Where the edit holds, the same picture repeats (the hold from 0.5 s and the freeze at 1 s).
    for (std::int64_t k = 15; k < 24; ++k) EXPECT_EQ(hashes[k], hashes[15]) << k;
    EXPECT_EQ(readBarcode(*source.frame(15)), 45);
    for (std::int64_t k = 30; k < 45; ++k) EXPECT_EQ(hashes[k], hashes[30]) << k;
    // ... and nowhere else: a playing shot shows a new picture each frame.
    for (std::int64_t k = 46; k < 90; ++k) EXPECT_NE(hashes[k], hashes[k - 1]) << k;
    // After the hold, the shot goes on where it would have been: take frame 30 + 24.
    EXPECT_EQ(readBarcode(*source.frame(24)), 54);
    // Reading stayed forward but for the jump back, the one out of order ask above and the asks
    // of frames 15 and 24 above.
    EXPECT_LE(source.stats().seeks, 4);
}

TEST_F(PictureSourceTest, SharedFramesStayAsTheyWereWhileHeld) {
    // A caller holding the last few frames (as the drawing threads do) finds each unchanged
    // however far the source reads on, through a freeze, a jump back and a double-speed shot; a
    // freeze is one frame however long; and the source makes only as many frames as are held.
    Edit e;
    e.duration = 2;
    e.fps = 30;
    e.picture = {{{1.0, 1.5}, 0.0, 1}, {{3.0, 3.0}, 0.5, 1}, {{0.2, 0.7}, 1.0, 1}, {{2.0, 3.0}, 1.5, 2}};
    Timeline timeline(e, 4, 1.0 / 30);
    for (std::size_t held : {0, 1, 3}) {
        PictureSource source(take(), timeline);
        std::deque<std::pair<std::shared_ptr<const media::Frame>, int>> holding;  // frame, its number
        std::set<const media::Frame*> made;
        for (std::int64_t k = 0; k < source.frames(); ++k) {
            std::shared_ptr<const media::Frame> f = source.share(k);
            ASSERT_NE(f, nullptr);
            const int number = takeFrameAt(timeline.picture(k)->source);
            EXPECT_EQ(readBarcode(*f), number) << "reel frame " << k << ", holding " << held;
            if (!holding.empty() && holding.back().second == number) {
                EXPECT_EQ(f, holding.back().first) << "the freeze at reel frame " << k << " was made again";
            }
            made.insert(f.get());
            holding.emplace_back(std::move(f), number);
            if (holding.size() > held) holding.pop_front();
            for (const auto& [frame, n] : holding) {
                EXPECT_EQ(readBarcode(*frame), n) << "a held frame changed by reel frame " << k << ", holding " << held;
            }
        }
        EXPECT_LE(made.size(), held + 1) << "holding " << held;
    }
}

TEST_F(PictureSourceTest, FramesPastTheTakeShowItsLastFrameAndGapsShowNothing) {
    Edit e;
    e.duration = 1;
    e.fps = 30;
    e.picture = {{{3.5, 9.0}, 0.0, 1}};
    // The take is said to be longer than the movie really is: its pictures end at 4 s.
    Timeline timeline(e, 10, 1.0 / 30);
    PictureSource source(take(), timeline);
    for (std::int64_t k = 0; k < 30; ++k) {
        const media::Frame* f = source.frame(k);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(readBarcode(*f), std::min(105 + static_cast<int>(k), 119)) << k;
    }

    Timeline empty(Edit{}, 4, 1.0 / 30);
    EXPECT_EQ(PictureSource(take(), empty).frame(0), nullptr);
    EXPECT_THROW(PictureSource(*dir / "missing.mp4", timeline), media::MediaError);
}

}  // namespace
}  // namespace tavo::Renderer
