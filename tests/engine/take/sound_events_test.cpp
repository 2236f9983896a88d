/*
 * Checks how classifier windows and sound levels become sound events, first with hand-made values
 * and then with generated sound. The table tests pass windows through Sounds::hits, which
 * Sounds::events joins per kind and, for percussive kinds, moves onto the onset in the levels. The
 * Generated fixture mixes short noises into a quiet room at known times and runs the real
 * analysis, in memory, from a temporary file or through an encoded movie. The found times are then
 * compared with the times used for mixing.
 */
#include "engine/take/sound_events.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "../../platform/audio_fixtures.h"
#include "platform/media/media.h"
#include "support/files.h"

namespace tavo {
namespace {

namespace Sounds = TakeAnalyzer::Sounds;
using K = TakeEvent::Kind;
using Window = SoundClassifier::Window;

// Each window made here is one second long, so windows whose starts differ by up to a second
// overlap or touch.
Window window(double start, std::vector<std::pair<std::string, double>> confidences) {
    return Window{start, start + 1.0, std::move(confidences)};
}

std::vector<TakeEvent> ofKind(const std::vector<TakeEvent>& events, K kind) {
    std::vector<TakeEvent> out;
    for (const auto& e : events)
        if (e.kind == kind) out.push_back(e);
    return out;
}

TEST(SoundEvents, LabelsMapToKinds) {
    const std::vector<std::pair<std::string, K>> expected = {
        {"clapping", K::clap},     {"finger_snapping", K::snap}, {"laughter", K::laugh},
        {"belly_laugh", K::laugh}, {"typing", K::typing},        {"typing_computer_keyboard", K::typing},
        {"click", K::click}};
    // Compares the order of the pairs as well as their content.
    EXPECT_EQ(Sounds::kinds(), expected);
    // The classifier's labels are exactly the ones read.
    for (const auto& label : SoundClassifier::labels()) {
        // A label that the classifier lists but that has no kind in the table fails here.
        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const auto& e) { return e.first == label; }));
    }
}

TEST(SoundEvents, ConfidentDetectionsAreJoinedPerKind) {
    // Levels without any rise have no onset, so percussive events keep the start of their window
    // as their time.
    const std::vector<float> flat(1000, -80.0f);
    struct Case {
        const char* name;
        std::vector<Window> windows;
        std::vector<TakeEvent> events;
    };
    // An event covers its joined windows and takes the highest confidence among them: laughter at
    // 1.0 to 2.0 s with 0.75 and at 1.5 to 2.5 s with 0.8 gives one event from 1.0 to 2.5 s with
    // 0.8. The fields of an event are kind, time, end, strength and region.
    const std::vector<Case> cases = {
        {"two typing labels in one window give one event",
         {window(2.0, {{"typing", 0.9}, {"typing_computer_keyboard", 0.8}})},
         {{K::typing, 2.0, 3.0, 0.9, std::nullopt}}},
        {"two kinds of laughter join",
         {window(1.0, {{"laughter", 0.75}}), window(1.5, {{"belly_laugh", 0.8}})},
         {{K::laugh, 1.0, 2.5, 0.8, std::nullopt}}},
        {"a gap starts a new event",
         {window(1.0, {{"laughter", 0.9}}), window(3.0, {{"laughter", 0.9}})},
         {{K::laugh, 1.0, 2.0, 0.9, std::nullopt}, {K::laugh, 3.0, 4.0, 0.9, std::nullopt}}},
        {"touching windows join",
         {window(1.0, {{"typing", 0.7}}), window(2.0, {{"typing", 0.7}})},
         {{K::typing, 1.0, 3.0, 0.7, std::nullopt}}},
        {"0.69 is not confident, 0.7 is",
         {window(1.0, {{"clapping", 0.69}}), window(4.0, {{"clapping", 0.7}})},
         {{K::clap, 4.0, std::nullopt, 0.7, std::nullopt}}},
        {"other labels never count", {window(1.0, {{"speech", 1.0}, {"music", 1.0}})}, {}},
        {"percussive kinds have no end",
         {window(5.0, {{"click", 0.95}}), window(6.5, {{"finger_snapping", 0.8}})},
         {{K::click, 5.0, std::nullopt, 0.95, std::nullopt}, {K::snap, 6.5, std::nullopt, 0.8, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto events = Sounds::events(Sounds::hits(c.windows), flat);
        // The cases list their events by time, so sorting keeps the comparison free of the order
        // in which the kinds come back.
        std::stable_sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.time < b.time; });
        EXPECT_EQ(events, c.events);
    }
}

TEST(SoundEvents, PercussiveEventsSitOnTheOnset) {
    // Clapping in the windows 5.0-6.0 s and 5.25-6.25 s; the sound starts at 5.73 s.
    std::vector<float> levels(800, -70.0f);
    // One level stands for 10 ms, so index 573 is 5.73 s. That lies in both windows, well after
    // either of them starts.
    for (std::size_t i = 573; i < 590; ++i) levels[i] = -12.0f;
    const auto events =
        Sounds::events(Sounds::hits({window(5.0, {{"clapping", 0.8}}), window(5.25, {{"clapping", 0.9}})}), levels);
    // The two windows overlap and give one clap, with the higher of the two confidences.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(events[0].time, 5.73, 1e-9);
    EXPECT_FALSE(events[0].end);
    EXPECT_DOUBLE_EQ(events[0].strength, 0.9);
}

// Sounds made by sox, placed at known times in a quiet room.
class Generated : public ::testing::Test {
protected:
    // The sox and ffmpeg commands below spell this rate out as 16000. If the two differed, mix()
    // would put the sounds at wrong times.
    static constexpr int kRate = TakeAnalyzer::Audio::sampleRate;

    // Makes one short burst of filtered noise that fades out over its whole length, and returns
    // its samples. The option -R keeps the noise of sox the same from run to run.
    std::vector<float> effect(const std::string& kind) {
        const std::string wav = dir_.file(kind + ".wav");
        std::vector<std::string> argv = {"sox", "-R", "-n", "-r", "16000", "-c", "1", "-b", "16", wav, "synth"};
        if (kind == "clap")
            argv.insert(argv.end(),
                        {"0.06", "whitenoise", "sinc", "300-5000", "fade", "l", "0", "0.06", "0.06", "vol", "0.8"});
        // Shorter and higher than the clap: 12 ms between 2500 and 7500 Hz, against 60 ms between
        // 300 and 5000 Hz.
        if (kind == "snap")
            argv.insert(argv.end(),
                        {"0.012", "whitenoise", "sinc", "2500-7500", "fade", "l", "0", "0.012", "0.012", "vol", "0.6"});
        // The shortest and quietest of the three, 4 ms at volume 0.3.
        if (kind == "key")
            argv.insert(argv.end(),
                        {"0.004", "whitenoise", "sinc", "800-7000", "fade", "l", "0", "0.004", "0.004", "vol", "0.3"});
        test::runTool(argv);
        return test::readSamples(dir_, wav);
    }
    static std::vector<float> room(double seconds) {
        std::vector<float> s(std::size_t(seconds * kRate));
        // A fixed seed gives the same noise in each run. The unsigned arithmetic wraps on
        // overflow, which is well defined.
        unsigned seed = 11;
        for (float& v : s) {
            seed = seed * 1103515245u + 12345u;
            // The 15 bits taken from the seed are scaled to between -1 and 1 and then to a peak of
            // 0.0003, about -70 dB below full scale.
            v = 3e-4f * (float((seed >> 16) & 0x7fff) / 16384.0f - 1.0f);
        }
        return s;
    }
    // Adds the sound to what is there already, from sample at * kRate on; 3.0 s is sample 48000.
    // Whatever would run past the end is cut off.
    static void mix(std::vector<float>& into, const std::vector<float>& sound, double at) {
        const auto b = std::size_t(at * kRate);
        for (std::size_t i = 0; i < sound.size() && b + i < into.size(); ++i) into[b + i] += sound[i];
    }
    // The take's sound as the analysis sees it, in memory; and through a temporary file, which
    // must give the same.
    static std::vector<TakeEvent> analyse(const std::vector<float>& samples) {
        TakeAnalyzer::Audio audio{samples};
        const auto file = audio.writeTemporary();
        auto inMemory = Sounds::events(audio);
        EXPECT_EQ(inMemory, Sounds::events(file->path(), audio));
        return inMemory;
    }
    // The same sound recorded in a movie with AAC sound, as takes are.
    std::vector<TakeEvent> analyseMovie(const std::vector<float>& samples) {
        const std::string raw = dir_.file("sound.f32"), movie = dir_.file("take.mp4");
        {
            // The inner block closes the file, so all samples are written out before ffmpeg reads
            // it.
            std::ofstream out(raw, std::ios::binary);
            out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
        }
        const double seconds = double(samples.size()) / kRate;
        // The gray picture is as long as the sound, so -shortest has no reason to cut the sound
        // early. The sound is stored at 48000 Hz, so reading the movie also has to bring it back
        // to the analysis rate.
        test::runTool({"ffmpeg",  "-nostdin", "-loglevel",
                       "error",   "-y",       "-f",
                       "lavfi",   "-i",       "color=c=gray:s=64x64:r=10:d=" + std::to_string(seconds),
                       "-f",      "f32le",    "-ar",
                       "16000",   "-ac",      "1",
                       "-i",      raw,        "-c:v",
                       "libx264", "-c:a",     "aac",
                       "-ar",     "48000",    "-shortest",
                       movie});
        const auto audio = TakeAnalyzer::Audio::read(movie);
        // Throws because the fatal assertions of GoogleTest work only in functions that return
        // void.
        if (!audio) throw std::runtime_error("the movie has no sound");
        return Sounds::events(*audio);
    }

    test::TempFolder dir_;
};

TEST_F(Generated, ClapsSnapsAndTypingAreFoundWhereTheyAre) {
    std::vector<float> s = room(9.0);
    const std::vector<double> claps = {1.0, 7.2}, snaps = {3.0};
    for (double t : claps) mix(s, effect("clap"), t);
    for (double t : snaps) mix(s, effect("snap"), t);
    const auto key = effect("key");
    // Uneven pauses of 0.08 to 0.19 s between the keys. All eleven have to end up in one typing
    // event.
    const std::vector<double> keys = {5.0, 5.11, 5.27, 5.35, 5.5, 5.62, 5.81, 5.9, 6.05, 6.17, 6.3};
    for (double t : keys) mix(s, key, t);

    for (const bool throughMovie : {false, true}) {
        SCOPED_TRACE(throughMovie ? "through an AAC movie" : "straight");
        const auto events = throughMovie ? analyseMovie(s) : analyse(s);
        for (const auto& e : events)
            std::printf("  %s %.3f%s strength %.2f\n", name(e.kind), e.time,
                        e.end ? (" to " + std::to_string(*e.end)).c_str() : "", e.strength);
        const auto foundClaps = ofKind(events, K::clap), foundSnaps = ofKind(events, K::snap);
        // The counts are asserted first because the loops below index the found events by the
        // position of the expected ones.
        ASSERT_EQ(foundClaps.size(), claps.size());
        ASSERT_EQ(foundSnaps.size(), snaps.size());
        for (std::size_t i = 0; i < claps.size(); ++i) EXPECT_NEAR(foundClaps[i].time, claps[i], 0.05);
        for (std::size_t i = 0; i < snaps.size(); ++i) EXPECT_NEAR(foundSnaps[i].time, snaps[i], 0.05);
        const auto typing = ofKind(events, K::typing);
        ASSERT_EQ(typing.size(), 1u);
        EXPECT_LE(typing[0].time, 5.0);
        // The end is present because typing is a kind with a duration. The event has to cover the
        // last key at 6.3 s.
        EXPECT_GE(*typing[0].end, 6.3);
        EXPECT_GT(typing[0].time, 3.05);  // no typing made of the snap
        EXPECT_TRUE(ofKind(events, K::laugh).empty());
    }
}

TEST_F(Generated, CleanSpeechHasNoClapSnapOrTyping) {
    for (const char* voice : {"slt", "rms"}) {
        SCOPED_TRACE(voice);
        // The text is full of hard consonants such as t, k, p and ch, whose short bursts resemble
        // claps, snaps and keys.
        const auto spoken = test::speak(dir_,
                                        "Check this out. I tapped the desk, then picked up the cup. "
                                        "Sixty seven kids kept skipping past the shop, chatting about their test.",
                                        voice);
        const auto events = analyse(spoken.samples);
        for (K kind : {K::clap, K::snap, K::typing}) EXPECT_TRUE(ofKind(events, kind).empty()) << name(kind);
    }
}

// The room has faint noise rather than zeros, so this also shows that the background used in the
// other tests adds no events of its own.
TEST_F(Generated, SilenceHasNoEvents) { EXPECT_TRUE(analyse(room(3.0)).empty()); }

TEST_F(Generated, UnreadableFileIsAnError) {
    // The audio itself is valid, so the error can only come from the path that does not exist.
    TakeAnalyzer::Audio audio{room(1.0)};
    EXPECT_THROW(Sounds::events(dir_.file("missing.caf"), audio), media::MediaError);
}

}  // namespace
}  // namespace tavo
