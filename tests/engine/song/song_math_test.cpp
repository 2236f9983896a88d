#include "engine/song/song_math.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(SongMath, PercentileTakesTheNearestRank) {
    EXPECT_EQ(SongMath::percentile({}, 0.5), 0);
    EXPECT_EQ(SongMath::percentile({3, 1, 2}, 0.5), 2);
    // index 0.95 * 3 + 0.5 = 3.35 → 3 (the largest); 0.5 * 3 + 0.5 = 2 → the third smallest.
    EXPECT_EQ(SongMath::percentile({4, 1, 3, 2}, 0.95), 4);
    EXPECT_EQ(SongMath::percentile({4, 1, 3, 2}, 0.5), 3);
    EXPECT_EQ(SongMath::percentile({4, 1, 3, 2}, 0.0), 1);
}

TEST(SongMath, SmoothIsACentredMeanWithShorterEnds) {
    EXPECT_EQ(SongMath::smooth({1, 2, 3}, 1), (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(SongMath::smooth({}, 5).empty());
    // window 4: from i-2 up to but not including i+2.
    EXPECT_EQ(SongMath::smooth({0, 4, 8, 12, 16}, 4), (std::vector<double>{2, 4, 6, 10, 12}));
    // window 3: from i-1 up to but not including i+2.
    EXPECT_EQ(SongMath::smooth({3, 0, 0, 3}, 3), (std::vector<double>{1.5, 1, 1, 1.5}));
}

TEST(SongMath, FitGivesSlopeAndCorrelation) {
    auto line = SongMath::fit({1, 3, 5, 7});
    EXPECT_DOUBLE_EQ(line.slope, 2);
    EXPECT_DOUBLE_EQ(line.r, 1);
    auto flat = SongMath::fit({2, 2, 2});
    EXPECT_EQ(flat.slope, 0);
    EXPECT_EQ(flat.r, 0);
    EXPECT_EQ(SongMath::fit({}).slope, 0);
    EXPECT_EQ(SongMath::fit({5}).r, 0);  // one sample: no spread in x
    EXPECT_LT(SongMath::fit({3, 2, 1}).r, -0.99);
}

TEST(SongMath, RoundsHalfAwayFromZero) {
    EXPECT_DOUBLE_EQ(SongMath::round(1.23456, 4), 1.2346);
    EXPECT_DOUBLE_EQ(SongMath::round(-0.0005, 3), -0.001);
    EXPECT_DOUBLE_EQ(SongMath::round(0.0005, 3), 0.001);
}

}  // namespace
}  // namespace tavo
