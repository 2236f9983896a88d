#include "engine/render/edit_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tavo::Renderer {
namespace {

using ::testing::StartsWith;

// A 24 s reel over a 30 s take, with `captions` captions and `holds` held pictures.
Edit reel(std::size_t captions, std::size_t holds) {
    Edit e;
    e.duration = 24;
    e.fps = 30;
    e.picture.push_back(Clip{{0, 24}, 0, 1});
    for (std::size_t i = 0; i < holds; ++i) e.picture.push_back(Clip{{5, 5}, 0, 1});
    for (std::size_t i = 0; i < captions; ++i) {
        Caption c;
        c.text = "word";
        c.start = 0;
        c.end = 1;
        e.captions.push_back(c);
    }
    return e;
}

// An edit whose render would not fit in memory is refused by what makes it big: the reel's
// length, its captions or its held pictures, not always "the duration".
TEST(EditCheck, TooBigForMemoryNamesWhatIsTooMuch) {
    const std::uint64_t free = std::uint64_t{4} << 30;
    struct Case {
        Edit edit;
        std::string problem;
    };
    Edit longReel = reel(0, 0);
    longReel.duration = 100000;
    longReel.picture[0].src = {0, 30};
    const std::vector<Case> cases{
        {reel(100000, 0), "the edit's 100000 captions are too many: its render needs about 106.0 GB of memory"},
        {reel(0, 5000), "the edit's 5000 held pictures are too many: its render needs about"},
        {longReel, "the edit's duration 100000 s is out of range: its render needs about"},
    };
    for (const Case& c : cases) {
        const auto problem = editProblem(c.edit, 30, free);
        ASSERT_TRUE(problem) << c.problem;
        EXPECT_THAT(*problem, StartsWith(c.problem));
    }
    EXPECT_FALSE(editProblem(reel(40, 2), 30, free));
}

// The song start is a time of the song: one no song could reach is refused before the sync
// card would print it as a 300-digit clock.
TEST(EditCheck, ASongStartNoSongReachesIsRefused) {
    for (const double start : {1e308, -1e308, 86400.5}) {
        Edit e = reel(0, 0);
        e.songStart = start;
        const auto problem = editProblem(e, 30, std::nullopt);
        ASSERT_TRUE(problem) << start;
        EXPECT_THAT(*problem, StartsWith("the edit's songStart ")) << start;
        EXPECT_THAT(*problem, ::testing::EndsWith(" is out of range (no song lasts 86400 s)")) << start;
    }
    Edit ok = reel(0, 0);
    ok.songStart = 3600;
    EXPECT_FALSE(editProblem(ok, 30, std::nullopt));
}

}  // namespace
}  // namespace tavo::Renderer
