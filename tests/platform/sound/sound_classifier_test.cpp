#include "platform/sound/sound_classifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "../audio_fixtures.h"
#include "support/files.h"

namespace tavo {
namespace {

using test::TempFolder;
constexpr int kRate = SoundClassifier::sampleRate;
constexpr double kThreshold = 0.7;  // the confidence from which the take analysis keeps a detection

// Sound effects made by sox. A clap: a 60 ms burst of noise band-limited to 300 Hz-5 kHz, fading
// out. A snap: a 12 ms burst of noise above 2.5 kHz. A key click: a 4 ms burst of noise.
std::vector<float> effect(const TempFolder& dir, const std::string& kind) {
    const std::string wav = dir.file(kind + ".wav");
    std::vector<std::string> synth;
    if (kind == "clap")
        synth = {"synth", "0.06", "whitenoise", "sinc", "300-5000", "fade", "l", "0", "0.06", "0.06", "vol", "0.8"};
    if (kind == "snap")
        synth = {"synth", "0.012", "whitenoise", "sinc", "2500-7500", "fade", "l", "0", "0.012", "0.012", "vol", "0.6"};
    if (kind == "key")
        synth = {"synth", "0.004", "whitenoise", "sinc", "800-7000", "fade", "l", "0", "0.004", "0.004", "vol", "0.3"};
    std::vector<std::string> argv = {"sox", "-R", "-n", "-r", "16000", "-c", "1", "-b", "16", wav};
    argv.insert(argv.end(), synth.begin(), synth.end());
    test::runTool(argv);
    return test::readSamples(dir, wav);
}

// A quiet room: noise 70 dB below full scale.
std::vector<float> room(double seconds) {
    std::vector<float> s(std::size_t(seconds * kRate));
    unsigned seed = 7;
    for (float& v : s) {
        seed = seed * 1103515245u + 12345u;
        v = 3e-4f * (float((seed >> 16) & 0x7fff) / 16384.0f - 1.0f);
    }
    return s;
}

void mix(std::vector<float>& into, const std::vector<float>& sound, double at) {
    const auto b = std::size_t(at * kRate);
    for (std::size_t i = 0; i < sound.size() && b + i < into.size(); ++i) into[b + i] += sound[i];
}

double conf(const SoundClassifier::Window& w, const char* label) { return w.confidence(label).value_or(-1); }

// The onset the take analysis places a percussive event on: within the joined windows, the 10 ms
// level frame with the steepest rise over the quietest of the three before it.
double onsetIn(const std::vector<float>& s, double start, double end) {
    std::vector<double> level;
    for (std::size_t b = 0; b < s.size(); b += 160) {
        double sum = 0;
        const std::size_t e = std::min(s.size(), b + 160);
        for (std::size_t i = b; i < e; ++i) sum += double(s[i]) * s[i];
        level.push_back(20 * std::log10(std::max(std::sqrt(sum / double(e - b)), 1e-6)));
    }
    const std::size_t a = std::max<std::size_t>(std::size_t(start / 0.01), 3);
    const std::size_t z = std::min(level.size(), std::size_t(end / 0.01));
    std::size_t best = a;
    double rise = -1e9;
    for (std::size_t i = a; i < z; ++i) {
        const double r = level[i] - std::min({level[i - 1], level[i - 2], level[i - 3]});
        if (r > rise) rise = r, best = i;
    }
    return double(best) * 0.01;
}

// Joins the windows where `label` reaches the threshold into spans, as the take analysis does.
std::vector<std::pair<double, double>> spans(const std::vector<SoundClassifier::Window>& ws, const char* label) {
    std::vector<std::pair<double, double>> out;
    for (const auto& w : ws) {
        if (conf(w, label) < kThreshold) continue;
        if (!out.empty() && w.start <= out.back().second) {
            out.back().second = std::max(out.back().second, w.end);
        } else {
            out.emplace_back(w.start, w.end);
        }
    }
    return out;
}

void dump(const std::vector<SoundClassifier::Window>& ws) {
    if (!std::getenv("TAVO_SOUND_DEBUG")) return;
    for (const auto& w : ws) {
        std::printf("%5.2f-%5.2f", w.start, w.end);
        for (const auto& [l, c] : w.confidences) std::printf(" %s=%.2f", l.c_str(), c);
        std::printf("\n");
    }
}

TEST(SoundClassifier, FindsClapSnapAndTypingWhereTheyAre) {
    TempFolder dir;
    std::vector<float> s = room(8.0);
    mix(s, effect(dir, "clap"), 1.0);
    mix(s, effect(dir, "snap"), 3.0);
    // Typing: key clicks at uneven gaps, about 8 a second, from 5.0 s to 6.3 s.
    const auto key = effect(dir, "key");
    const std::vector<double> keys = {5.0, 5.11, 5.27, 5.35, 5.5, 5.62, 5.81, 5.9, 6.05, 6.17, 6.3};
    for (double t : keys) mix(s, key, t);

    const auto ws = SoundClassifier::classify(s);
    dump(ws);
    ASSERT_EQ(ws.size(), 29u);  // 0.0-1.0 … 7.0-8.0 every 0.25 s
    for (const auto& w : ws) {
        const bool hasClap = w.start <= 1.0 && w.end > 1.01;
        const bool hasSnap = w.start <= 3.0 && w.end > 3.01;
        const bool inTyping = w.start >= 4.9 && w.end <= 6.5 && w.start <= 5.4;
        SCOPED_TRACE(testing::Message() << "window " << w.start);
        EXPECT_EQ(conf(w, "clapping") >= kThreshold, hasClap);
        EXPECT_EQ(conf(w, "finger_snapping") >= kThreshold, hasSnap);
        if (inTyping) {
            EXPECT_GE(conf(w, "typing"), kThreshold);
        }
        if (w.end <= 4.95 || w.start >= 6.35) {
            EXPECT_LT(conf(w, "typing"), kThreshold);
        }
        EXPECT_LT(conf(w, "laughter"), kThreshold);
    }
    const auto claps = spans(ws, "clapping");
    const auto snaps = spans(ws, "finger_snapping");
    ASSERT_EQ(claps.size(), 1u);
    ASSERT_EQ(snaps.size(), 1u);
    const double clapError = onsetIn(s, claps[0].first, claps[0].second) - 1.0;
    const double snapError = onsetIn(s, snaps[0].first, snaps[0].second) - 3.0;
    std::printf("onset error: clap %+.3f s, snap %+.3f s\n", clapError, snapError);
    EXPECT_LE(std::abs(clapError), 0.015);
    EXPECT_LE(std::abs(snapError), 0.015);
}

TEST(SoundClassifier, AsingleClickIsAClickNotTyping) {
    TempFolder dir;
    std::vector<float> s = room(3.0);
    mix(s, effect(dir, "key"), 1.5);
    const auto ws = SoundClassifier::classify(s);
    dump(ws);
    bool clicked = false;
    for (const auto& w : ws) {
        clicked |= conf(w, "click") >= kThreshold;
        EXPECT_LT(conf(w, "typing"), kThreshold);
        EXPECT_LT(conf(w, "clapping"), kThreshold);
    }
    EXPECT_TRUE(clicked);
}

// Speech has sharp consonants (t, k, p) and noisy ones (s, sh); none may pass for a clap, a snap,
// a click or typing.
class CleanSpeech : public ::testing::TestWithParam<const char*> {};

TEST_P(CleanSpeech, HasNoPercussiveLabels) {
    TempFolder dir;
    const auto spoken = test::speak(dir,
                                    "Check this out. I tapped the desk, then picked up the cup. "
                                    "Sixty seven kids kept skipping past the shop, chatting about their test.",
                                    GetParam());
    const auto ws = SoundClassifier::classify(spoken.samples);
    dump(ws);
    for (const auto& w : ws) {
        SCOPED_TRACE(testing::Message() << "window " << w.start);
        for (const char* label :
             {"clapping", "finger_snapping", "typing", "typing_computer_keyboard", "click", "laughter", "belly_laugh"})
            EXPECT_LT(conf(w, label), kThreshold) << label;
    }
}

INSTANTIATE_TEST_SUITE_P(Voices, CleanSpeech, ::testing::Values("slt", "rms"));

// Laughter: flite laughing, and generated trains of breathy voiced bursts ("ha" = a puff of
// noise, then a buzz at a voice's pitch), at a laugh's pace.
std::vector<float> bursts(double rate, double pitch, int count, double jitter) {
    std::vector<float> s(std::size_t(0.5 * kRate), 0.0f);
    unsigned seed = 3;
    double t = 0.5;
    for (int b = 0; b < count; ++b) {
        seed = seed * 1103515245u + 12345u;
        const double wobble = jitter * (double((seed >> 16) & 0x7fff) / 16384.0 - 1.0);
        const auto at = std::size_t(t * kRate);
        const auto len = std::size_t(0.55 / rate * kRate);
        if (s.size() < at + len) s.resize(at + len, 0.0f);
        for (std::size_t i = 0; i < len; ++i) {
            const double x = double(i) / kRate;
            seed = seed * 1103515245u + 12345u;
            const double noise = double((seed >> 16) & 0x7fff) / 16384.0 - 1.0;
            const double breath = x < 0.03 ? 0.08 * noise : 0.02 * noise;
            double voice = 0;
            for (int h = 1; h <= 12; ++h) voice += std::sin(2 * M_PI * pitch * h * x) / h;
            const double env = x < 0.03 ? 0.0 : std::sin(M_PI * (x - 0.03) / (double(len) / kRate - 0.03));
            s[at + i] += float(0.2 * env * voice + breath);
        }
        t += (1.0 + wobble) / rate;
    }
    s.resize(s.size() + std::size_t(0.5 * kRate), 0.0f);
    return s;
}

TEST(SoundClassifier, RhythmicVoicedBurstsAreLaughter) {
    TempFolder dir;
    struct Case {
        std::string name;
        std::vector<float> samples;
        bool belly;
    };
    std::vector<Case> cases;
    // flite's slt runs its "ha"s together with dips of 3 dB, too shallow to tell the bursts apart;
    // rms parts them as a laugh does.
    for (const char* text : {"ha ha ha ha ha ha", "he he he he he he"}) {
        cases.push_back({std::string("rms ") + text, test::speak(dir, text, "rms").samples, false});
    }
    cases.push_back({"bursts 5 Hz, 220 Hz", bursts(5.0, 220, 8, 0.08), false});
    cases.push_back({"bursts 6.5 Hz, 300 Hz", bursts(6.5, 300, 10, 0.1), false});
    cases.push_back({"bursts 3.5 Hz, 110 Hz", bursts(3.5, 110, 6, 0.05), true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ws = SoundClassifier::classify(c.samples);
        dump(ws);
        double laughter = 0, belly = 0;
        for (const auto& w : ws) {
            laughter = std::max(laughter, conf(w, "laughter"));
            belly = std::max(belly, conf(w, "belly_laugh"));
            for (const char* label : {"clapping", "finger_snapping", "typing"})
                EXPECT_LT(conf(w, label), kThreshold) << label;
        }
        EXPECT_GE(laughter, kThreshold);
        if (c.belly) {
            EXPECT_GE(belly, kThreshold);
        }
    }
}

TEST(SoundClassifier, WindowsCoverTheWholeRecording) {
    const auto labels = SoundClassifier::labels();
    EXPECT_EQ(labels.size(), 7u);
    EXPECT_TRUE(SoundClassifier::classify({}).empty());

    const auto shortOne = SoundClassifier::classify(room(0.4));
    ASSERT_EQ(shortOne.size(), 1u);
    EXPECT_DOUBLE_EQ(shortOne[0].end, 0.4);

    // 2.1 s: windows from 0 to 1.0 s, then one ending at the last sample.
    const auto ws = SoundClassifier::classify(room(2.1));
    ASSERT_EQ(ws.size(), 6u);
    EXPECT_DOUBLE_EQ(ws[4].start, 1.0);
    EXPECT_NEAR(ws[5].start, 1.1, 1e-9);
    EXPECT_NEAR(ws[5].end, 2.1, 1e-9);
    for (const auto& w : ws) {
        EXPECT_EQ(w.confidences.size(), labels.size());
        for (const auto& [label, c] : w.confidences) {
            EXPECT_GE(c, 0.0);
            EXPECT_LE(c, 1.0);
        }
        EXPECT_FALSE(w.confidence("speech"));
    }
}

TEST(SoundClassifier, RefusesAbsurdWindows) {
    const auto s = room(1.0);
    for (auto o :
         {SoundClassifier::Options{0.0, 0.75}, SoundClassifier::Options{-1.0, 0.5}, SoundClassifier::Options{1.0, 1.0},
          SoundClassifier::Options{1.0, -0.1}, SoundClassifier::Options{NAN, 0.5}}) {
        EXPECT_THROW(SoundClassifier::classify(s, o), SoundError);
    }
}

}  // namespace
}  // namespace tavo
