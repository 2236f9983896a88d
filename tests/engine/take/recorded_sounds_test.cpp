// Recorded claps, finger snaps and typing mixed into speech at the levels a take has them (speech
// at -20 LUFS, hits peaking between 0 and -12 dBFS), through an AAC round trip, found by the take
// analysis's sound step where they are, and speech alone giving none of them.
//
// The classifier's thresholds were set on the "Gimme A Hand" claps and snaps, the layered Millo
// claps and the typewriter over flite's slt voice; the Black Pearl and dry Millo claps, the rms
// voice and the LibriVox readers were kept out of that and only ever used here.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "../../platform/recorded_sounds.h"
#include "engine/take/sound_events.h"
#include "support/files.h"

namespace tavo {
namespace {

using K = TakeEvent::Kind;
namespace Sounds = TakeAnalyzer::Sounds;

const std::vector<std::string> kSentences = {
    "So this is the part where it all comes together.",      "I spent about two weeks getting the details right.",
    "Take a look at how the colours change when I move it.", "That took me far longer than I expected.",
    "Now watch what happens when I press this button.",      "Pretty neat, right?",
    "Let me show you one more thing before we finish.",
};

// Sentences of one speaker at 48 kHz: flite voices, or the LibriVox readers.
std::vector<std::vector<float>> sentences(const test::TempFolder& dir, const std::string& voice) {
    std::vector<std::vector<float>> out;
    if (voice == "librivox") {
        for (const auto& clip : test::librivox()) out.push_back(test::readAt(dir, clip.file));
        return out;
    }
    for (const auto& text : kSentences) {
        const std::string wav = dir.file("sentence.wav");
        test::runTool({"flite", "-voice", voice, "-t", text, "-o", wav});
        out.push_back(test::readAt(dir, wav));
    }
    return out;
}

struct Hit {
    K kind;
    double time;
    std::string name;
};

// Speech with one pause of 1.3 s after every sentence; each hit goes into its own pause, 0.45 s
// after the speech stops. The speech is brought to -20 LUFS before the hits join it.
struct Mix {
    std::vector<float> samples;  // 16 kHz, after the AAC round trip
    std::vector<Hit> hits;
};

struct Placed {
    K kind;
    std::string name;
    std::vector<float> sound;  // 48 kHz, at its level
};

Mix mixInto(const test::TempFolder& dir, const std::vector<std::vector<float>>& speech, const std::vector<Placed>& hits,
            std::size_t pauses) {
    std::vector<float> bed;
    std::vector<double> pauseStarts;
    for (std::size_t i = 0; i < pauses; ++i) {
        const auto& s = speech[i % speech.size()];
        bed.insert(bed.end(), s.begin(), s.end());
        pauseStarts.push_back(double(bed.size()) / test::kMixRate);
        bed.insert(bed.end(), std::size_t(1.3 * test::kMixRate), 0.0f);
    }
    test::scaleToLoudness(dir, bed, -20.0);
    // A quiet room under everything: noise 66 dB below full scale.
    unsigned seed = 5;
    for (float& v : bed) {
        seed = seed * 1103515245u + 12345u;
        v += 5e-4f * (float((seed >> 16) & 0x7fff) / 16384.0f - 1.0f);
    }
    Mix mix;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const double at = pauseStarts[i % pauseStarts.size()] + 0.45;
        test::mixAt(bed, hits[i].sound, at);
        mix.hits.push_back({hits[i].kind, at + test::attack(hits[i].sound), hits[i].name});
    }
    mix.samples = test::throughAac(dir, bed);
    return mix;
}

std::vector<TakeEvent> analyse(const std::vector<float>& samples) {
    return Sounds::events(TakeAnalyzer::Audio{samples});
}

void print(const std::vector<TakeEvent>& events) {
    for (const auto& e : events)
        std::printf("  %s %.3f%s strength %.2f\n", name(e.kind), e.time,
                    e.end ? (" to " + std::to_string(*e.end)).c_str() : "", e.strength);
}

// Every hit found as its kind within 50 ms; no event of a percussive kind or typing anywhere else.
void expectFound(const std::vector<TakeEvent>& events, const std::vector<Hit>& hits) {
    std::vector<bool> used(events.size(), false);
    for (const Hit& h : hits) {
        bool found = false;
        for (std::size_t i = 0; i < events.size() && !found; ++i) {
            if (events[i].kind == h.kind && std::abs(events[i].time - h.time) <= 0.05) found = used[i] = true;
        }
        EXPECT_TRUE(found) << name(h.kind) << " " << h.name << " at " << h.time;
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& e = events[i];
        if (used[i] || (e.kind != K::clap && e.kind != K::snap && e.kind != K::typing && e.kind != K::click)) continue;
        // A click on a hit that was found as its own kind too is the same sound, not a false one.
        bool onHit = false;
        for (const Hit& h : hits) onHit |= std::abs(e.time - h.time) <= 0.05;
        EXPECT_TRUE(onHit && e.kind == K::click) << "unexpected " << name(e.kind) << " at " << e.time;
    }
}

std::string fixture(const std::string& kind, const std::string& name) {
    return (test::soundFixtures() / kind / (name + ".wav")).string();
}

struct HitCase {
    const char* voice;
    K kind;
    const char* folder;
    std::vector<const char*> names;
    std::vector<double> peaks;  // dBFS
};

class RecordedHits : public ::testing::TestWithParam<HitCase> {};

TEST_P(RecordedHits, AreFoundInSpeechAtEveryLevel) {
    const HitCase& c = GetParam();
    test::TempFolder dir;
    std::vector<Placed> placed;
    for (const char* n : c.names) {
        const auto sound = test::readAt(dir, fixture(c.folder, n));
        for (double peak : c.peaks) {
            auto s = sound;
            test::scaleToPeak(s, peak);
            placed.push_back({c.kind, std::string(n) + "@" + std::to_string(int(peak)), std::move(s)});
        }
    }
    const Mix mix = mixInto(dir, sentences(dir, c.voice), placed, placed.size());
    const auto events = analyse(mix.samples);
    print(events);
    expectFound(events, mix.hits);
}

const std::vector<const char*> kStrengths = {"gimme-Soft", "gimme-Med", "gimme-Hard", "gimme-Hardest"};

INSTANTIATE_TEST_SUITE_P(
    Kits, RecordedHits,
    ::testing::Values(HitCase{"slt", K::clap, "clap", kStrengths, {0, -6, -12}},
                      HitCase{"slt", K::snap, "snap", kStrengths, {0, -6, -12}},
                      HitCase{"rms",
                              K::clap,
                              "clap",
                              {"millo-layered-02", "millo-layered-03", "millo-layered-04", "gimme-Med"},
                              {-3, -12}},
                      // Held out of every threshold: other recordings, other speakers.
                      HitCase{"librivox", K::clap, "clap", {"black-pearl", "millo-dry"}, {0, -6, -12}},
                      HitCase{"librivox", K::snap, "snap", kStrengths, {-3, -12}},
                      HitCase{"rms", K::clap, "clap", {"black-pearl", "millo-dry", "gimme-Soft"}, {-3, -9}}));

// A typewriter's strokes at a typist's uneven pace (7 to 11 a second), some while the speaker talks.
TEST(RecordedTyping, BurstsAreTypingAndNotClaps) {
    test::TempFolder dir;
    const auto stroke = test::readAt(dir, fixture("typing", "typewriter"));
    const double lead = test::attack(stroke);
    const std::vector<double> gaps = {0.11, 0.14, 0.09, 0.13, 0.12, 0.1, 0.15, 0.09, 0.12, 0.14, 0.1, 0.13};
    const auto speech = sentences(dir, "rms");
    std::vector<float> bed;
    std::vector<double> pauses;
    for (std::size_t i = 0; i < 4; ++i) {
        bed.insert(bed.end(), speech[i].begin(), speech[i].end());
        pauses.push_back(double(bed.size()) / test::kMixRate);
        bed.insert(bed.end(), std::size_t(2.0 * test::kMixRate), 0.0f);
    }
    test::scaleToLoudness(dir, bed, -20.0);
    // Bursts of 12 strokes start 0.6 s into a pause, at -10, -14 and -18 dBFS; each runs into the
    // next sentence.
    std::vector<std::pair<double, double>> bursts;
    std::size_t k = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        double t = pauses[i] + 0.6, last = t;
        for (int n = 0; n < 12; ++n) {
            auto s = stroke;
            test::scaleToPeak(s, -10.0 - 4.0 * double(i) - double(n % 3));
            test::mixAt(bed, s, t);
            last = t;
            t += gaps[k++ % gaps.size()];
        }
        bursts.emplace_back(pauses[i] + 0.6 + lead, last + lead);
    }
    const auto events = analyse(test::throughAac(dir, bed));
    print(events);
    std::vector<TakeEvent> typing;
    for (const auto& e : events) {
        EXPECT_TRUE(e.kind == K::typing || e.kind == K::laugh) << "unexpected " << name(e.kind) << " at " << e.time;
        if (e.kind == K::typing) typing.push_back(e);
    }
    ASSERT_EQ(typing.size(), bursts.size());
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        EXPECT_LE(typing[i].time, bursts[i].first + 0.25);
        EXPECT_GE(*typing[i].end, bursts[i].second - 0.25);
        EXPECT_GE(typing[i].time, bursts[i].first - 1.0);
    }
}

// Ten minutes of speech alone (four flite voices at three speeds and the LibriVox readers, through
// AAC) give no clap, snap, click, typing or laughter, wherever the recording starts.
TEST(RecordedSpeech, TenMinutesHaveNoSoundEvents) {
    test::TempFolder dir;
    const std::string text =
        "Okay, so today I want to show you something that took me quite a while to figure out. "
        "Take a look at this. Pretty cool, right? Because it keeps track of every cut, "
        "the timing stays tight, and the captions pop up exactly when I say the words. "
        "Check the top corner: that's the preview. Tap it, pick a clip, and it plays back at once. "
        "Kids can do it, parents can do it, and it costs nothing to try. "
        "Six quick tips: keep it short, speak clearly, cut the pauses, put the point first, "
        "add a hook, and post it at the time your people are watching. "
        "Stop, think, and then start again if it doesn't feel right. "
        "That is pretty much it. Thanks for watching, and I'll see you in the next one.";
    double seconds = 0;
    std::size_t percussive = 0;
    for (const char* voice : {"slt", "rms", "awb", "kal16"}) {
        for (const char* stretch : {"0.9", "1.15", "1.4"}) {
            const std::string wav = dir.file("speech.wav");
            test::runTool({"flite", "-voice", voice, "--setf", std::string("duration_stretch=") + stretch, "-t", text,
                           "-o", wav});
            auto samples = test::readAt(dir, wav);
            test::scaleToLoudness(dir, samples, -20.0);
            const auto heard = test::throughAac(dir, samples);
            seconds += double(heard.size()) / 16000.0;
            // Judged again from 12 samples on: where a syllable's peak falls against the analysis
            // frames varies from one recording to the next, and a verdict that turns on it is luck.
            for (const std::size_t from : {std::size_t(0), std::size_t(12)}) {
                for (const auto& e : analyse({heard.begin() + long(from), heard.end()})) {
                    ++percussive;
                    ADD_FAILURE() << voice << " x" << stretch << " from sample " << from << ": " << name(e.kind)
                                  << " at " << e.time;
                }
            }
        }
    }
    std::vector<float> read;
    for (int round = 0; round < 2; ++round) {
        for (const auto& clip : test::librivox()) {
            const auto s = test::readAt(dir, clip.file);
            read.insert(read.end(), s.begin(), s.end());
            read.insert(read.end(), std::size_t(0.4 * test::kMixRate), 0.0f);
        }
    }
    test::scaleToLoudness(dir, read, -20.0);
    const auto heard = test::throughAac(dir, read);
    seconds += double(heard.size()) / 16000.0;
    for (const auto& e : analyse(heard)) {
        ++percussive;
        ADD_FAILURE() << "librivox: " << name(e.kind) << " at " << e.time;
    }
    std::printf("clean speech: %.0f s, %zu clap/snap/click/typing/laugh events\n", seconds, percussive);
    EXPECT_GE(seconds, 600.0);
}

}  // namespace
}  // namespace tavo
