#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/loudness/loudness.h"
#include "support/speech_bursts.h"

namespace tavo::loudness {
namespace {

using test::bursts;
using test::peak;
using test::stereo;

TEST(Limiter, HoldsTheCeilingAndLooksAhead) {
    // Nothing above the ceiling: untouched, bit for bit.
    std::vector<float> calm = bursts(1, 0.84, 5);
    for (float& v : calm) v = std::clamp(v, -ceiling, ceiling);
    const std::vector<float> before = calm;
    limit(calm, 1);
    EXPECT_EQ(std::memcmp(calm.data(), before.data(), calm.size() * 4), 0);

    // A quiet stretch, then a sine at 1.5 from frame 10000 on.
    std::vector<float> loud(30000, 0.5f);
    for (std::size_t k = 10000; k < loud.size(); ++k)
        loud[k] = static_cast<float>(1.5 * std::sin(2 * M_PI * 440 * static_cast<double>(k - 10000) / 48000 + 0.3));
    std::vector<float> two = stereo(loud);
    limit(two, 2);
    EXPECT_LE(peak(two), ceiling);
    // The gain falls in a straight line over the 480 frames before the first sample above the
    // ceiling, and not earlier.
    std::size_t first = 0;
    while (std::fabs(loud[first]) <= ceiling) ++first;
    for (std::size_t k = 0; k < first - 480; ++k) ASSERT_EQ(two[2 * k], 0.5f) << k;
    EXPECT_LT(two[2 * (first - 480)], 0.5f);
    EXPECT_LT(two[2 * (first - 300)], two[2 * (first - 400)]);
    EXPECT_LT(two[2 * (first - 200)], two[2 * (first - 300)]);
    EXPECT_EQ(two[2 * 9700], two[2 * 9700 + 1]);
}

TEST(Limiter, OneGainForAllChannelsFromTheFirstFrameToTheLast) {
    // Left far over the ceiling, right well under it: the right side is turned down with the left,
    // so the balance between them stays as it was.
    std::vector<float> pair(2 * 4800);
    for (std::size_t k = 0; k < pair.size() / 2; ++k) {
        const float v = static_cast<float>(std::sin(2 * M_PI * 300 * static_cast<double>(k) / 48000));
        pair[2 * k] = 1.5f * v;
        pair[2 * k + 1] = 0.3f * v;
    }
    limit(pair, 2);
    EXPECT_LE(peak(pair), ceiling);
    for (std::size_t k = 0; k < pair.size() / 2; ++k) ASSERT_NEAR(pair[2 * k + 1], pair[2 * k] * 0.2f, 1e-6f) << k;

    // A peak in the very first or last frame, either sign, is held too: the look-ahead reaches
    // past neither end.
    const struct Case {
        const char* name;
        std::size_t at;
        float value;
    } cases[] = {{"first frame", 0, 1.2f}, {"last frame", 999, -1.2f}, {"middle", 500, -2.0f}};
    for (const Case& c : cases) {
        std::vector<float> mono(1000, 0.1f);
        mono[c.at] = c.value;
        limit(mono, 1);
        EXPECT_LE(peak(mono), ceiling) << c.name;
        // Brought to the ceiling with its sign, not further down.
        EXPECT_NEAR(mono[c.at], std::copysign(ceiling, c.value), 1e-4f) << c.name;
    }
}

}  // namespace
}  // namespace tavo::loudness
