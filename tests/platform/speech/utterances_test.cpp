#include "platform/speech/utterances.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavo::speech {
namespace {

constexpr int kRate = 16000;

// A 300 Hz tone where `on` says, silence elsewhere, with a faint noise floor.
std::vector<float> bursts(double seconds, std::vector<std::pair<double, double>> on) {
    std::vector<float> s(std::size_t(seconds * kRate));
    unsigned seed = 1;
    for (std::size_t i = 0; i < s.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = 1e-4f * (float((seed >> 16) & 0x7fff) / 16384.0f - 1.0f);
        const double t = double(i) / kRate;
        for (auto [a, b] : on)
            if (t >= a && t < b) s[i] += 0.3f * float(std::sin(2 * M_PI * 300 * t));
    }
    return s;
}

double sec(std::size_t sample) { return double(sample) / kRate; }

TEST(Utterances, CutsAtPausesOnceLongEnoughAndKeepsMargins) {
    // Three 2 s stretches: the first pause comes before 3 s of speech, so it is bridged.
    const auto s = bursts(12, {{1, 3}, {3.5, 5.5}, {8, 10}});
    const auto u = splitUtterances(s);
    ASSERT_EQ(u.size(), 2u);
    EXPECT_NEAR(sec(u[0].begin), 0.7, 0.02);
    EXPECT_NEAR(sec(u[0].end), 5.8, 0.02);
    EXPECT_NEAR(sec(u[1].begin), 7.7, 0.02);
    EXPECT_NEAR(sec(u[1].end), 10.3, 0.02);
}

TEST(Utterances, LongPausesAreNeverBridged) {
    struct Case {
        double pause;
        std::size_t utterances;
    };
    // Two 1 s words: a pause up to two seconds joins them (short utterances decode worse), a
    // longer one would hand the decoder that much silence.
    for (const Case c : {Case{0.8, 1}, Case{1.9, 1}, Case{2.5, 2}, Case{8.0, 2}}) {
        const auto s = bursts(4 + c.pause, {{1, 2}, {2 + c.pause, 3 + c.pause}});
        const auto u = splitUtterances(s);
        ASSERT_EQ(u.size(), c.utterances) << "pause of " << c.pause << " s";
        double quiet = -2;  // the seconds of the decoded sound that are not the words
        for (const Utterance& x : u) quiet += sec(x.end - x.begin);
        EXPECT_LE(quiet, c.utterances == 1 ? c.pause + 0.61 : 4 * 0.31) << "pause of " << c.pause << " s";
    }
}

TEST(Utterances, ShortGapsInsideSpeechAreNotPauses) {
    const auto s = bursts(10, {{1, 4}, {4.2, 8}});
    const auto u = splitUtterances(s);
    ASSERT_EQ(u.size(), 1u);
    EXPECT_NEAR(sec(u[0].end), 8.3, 0.02);
}

TEST(Utterances, LongSpeechWithoutPausesIsCutBelowTheLimit) {
    const auto s = bursts(70, {{0.5, 69.5}});
    const auto u = splitUtterances(s);
    ASSERT_GE(u.size(), 3u);
    for (std::size_t i = 0; i < u.size(); ++i) {
        EXPECT_LE(sec(u[i].end - u[i].begin), 25.0 + 1e-9);
        if (i > 0) {
            EXPECT_EQ(u[i].begin, u[i - 1].end);  // nothing of the speech is lost
        }
    }
}

TEST(Utterances, SilenceAndEmptyInputGiveNothing) {
    EXPECT_TRUE(splitUtterances({}).empty());
    EXPECT_TRUE(splitUtterances(std::vector<float>(kRate * 2, 0.0f)).empty());
    EXPECT_TRUE(splitUtterances(bursts(2, {})).empty());
}

TEST(Utterances, SteadySoundIsOneUtterance) {
    const auto s = bursts(5, {{0, 5}});
    const auto u = splitUtterances(s);
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].begin, 0u);
    EXPECT_EQ(u[0].end, s.size());
}

}  // namespace
}  // namespace tavo::speech
