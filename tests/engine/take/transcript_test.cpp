/*
 * Checks how recognised speech becomes timed words, from hand-made runs up to real recognition.
 * Table cases pin how a run's time is split over its text and what becomes of runs without times.
 * A scripted recogniser then shows what the file route hands over and how several results are
 * merged. The last test synthesises speech, recognises it, tightens the word times and scores them
 * against the synthesiser's own.
 */
#include "engine/take/transcript.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "../../platform/audio_fixtures.h"
#include "engine/take/take_audio.h"
#include "support/files.h"
#include "support/word_alignment.h"

namespace tavo {
namespace {

namespace Transcript = TakeAnalyzer::Transcript;

// Left without a confidence, a timed run gives words with 1.0, while words from an untimed run get
// 0.
SpeechRun timed(const char* text, double start, double end, std::optional<double> confidence = std::nullopt) {
    return SpeechRun{text, SpeechRun::Range{start, end}, confidence};
}
SpeechRun untimed(const char* text) { return SpeechRun{text, std::nullopt, std::nullopt}; }

TEST(Transcript, RunsBecomeWords) {
    struct Case {
        const char* name;
        std::vector<SpeechRun> runs;
        std::vector<Word> words;
    };
    // A run's time is divided by its characters without the spaces: "hello world" has 10 in 1 s,
    // so "hello" takes 0.5 s and ends at 1.5. In the accented case three graphemes share 0.3 s;
    // counting code points would make four and end the first word at 0.225. Untimed punctuation
    // joins the word before it and leaves its times alone, while other untimed text becomes one
    // word of zero length with inner spaces collapsed.
    const std::vector<Case> cases = {
        {"time is shared by characters",
         {timed("hello world", 1.0, 2.0, 0.8)},
         {{"hello", 1.0, 1.5, 0.8}, {"world", 1.5, 2.0, 0.8}}},
        {"the apostrophe counts", {timed("I can't", 0.0, 0.6)}, {{"I", 0.0, 0.1, 1.0}, {"can't", 0.1, 0.6, 1.0}}},
        {"characters are graphemes",
         {timed("ae\u0301 b", 0.0, 0.3, 0.5)},
         {{"ae\u0301", 0.0, 0.2, 0.5}, {"b", 0.2, 0.3, 0.5}}},
        {"untimed punctuation ends the word before",
         {timed("done", 1.0, 1.4), untimed(" . ")},
         {{"done.", 1.0, 1.4, 1.0}}},
        {"an untimed dash is punctuation too",
         {timed("so", 1.0, 1.2), untimed("\u2014")},
         {{"so\u2014", 1.0, 1.2, 1.0}}},
        {"untimed words sit at the previous end",
         {timed("yes", 4.0, 4.2, 0.9), untimed("uh  huh")},
         {{"yes", 4.0, 4.2, 0.9}, {"uh huh", 4.2, 4.2, 0.0}}},
        {"an untimed run before any word is dropped",
         {untimed("hm"), untimed("."), timed("ok", 1, 2)},
         {{"ok", 1, 2, 1}}},
        {"white space adds nothing", {timed(" \t", 0, 1), untimed(" "), timed("a", 1, 2)}, {{"a", 1, 2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto words = Transcript::words(SpeechResult{c.runs});
        // Fatal, because the loop below indexes both lists with the same i.
        ASSERT_EQ(words.size(), c.words.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i].text, c.words[i].text);
            EXPECT_NEAR(words[i].start, c.words[i].start, 1e-9);
            EXPECT_NEAR(words[i].end, c.words[i].end, 1e-9);
            EXPECT_DOUBLE_EQ(words[i].confidence, c.words[i].confidence);
        }
    }
}

// A recogniser that answers with fixed results, as a stronger engine with utterances out of order
// could.
class Scripted : public SpeechRecognizer {
public:
    std::vector<SpeechResult> results;
    std::vector<std::string> vocabulary;
    std::size_t heard = 0;
    std::vector<SpeechResult> recognize(std::span<const float> samples, const std::vector<std::string>& v,
                                        std::stop_token, std::shared_future<void>) override {
        // Recorded so that a test can check what reached the recogniser; the stop token and the
        // future play no part in the answer.
        heard = samples.size();
        vocabulary = v;
        return results;
    }
};

TEST(Transcript, WordsOfAllResultsAreSortedByStart) {
    test::TempFolder dir;
    TakeAnalyzer::Audio audio;
    audio.samples.assign(16000, 0.0f);
    const auto file = audio.writeTemporary();
    Scripted r;
    // The starts arrive as 2, 1, 2 over two results, so sorting within a result would not be
    // enough. "later" and "same" tie at 2, which makes the outcome depend on a stable order.
    r.results = {SpeechResult{{timed("later", 2, 3)}}, SpeechResult{{timed("first", 1, 2), timed("same", 2, 2.5)}}};
    const auto words = Transcript::words(file->path(), {"Tavo"}, r);
    EXPECT_EQ(r.heard, 16000u);
    EXPECT_EQ(r.vocabulary, std::vector<std::string>{"Tavo"});
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].text, "first");
    EXPECT_EQ(words[1].text, "later");  // equal starts keep the recognised order
    EXPECT_EQ(words[2].text, "same");
}

TEST(Transcript, MissingModelNamesThePackage) {
    try {
        // Returning normally reaches FAIL, and an exception of another type gets past the catch
        // and fails the test as well.
        makePocketSphinxRecognizer({.modelDir = "/nonexistent/model"});
        FAIL() << "no error";
    } catch (const SpeechError& e) {
        EXPECT_NE(std::string(e.what()).find("pocketsphinx-en-us"), std::string::npos) << e.what();
    }
}

// flite speech of a known text through the temporary file, the recogniser and the tightening,
// scored against flite's own word times.
TEST(Transcript, RecognisesSyntheticSpeech) {
    test::TempFolder dir;
    // The acoustic model hears flite's male voice far better than its female one, which is held to
    // a lower bar: one word under what it measures (23 of 33 words, 69.7 %; 78 % and more with the
    // heavier language weights the recogniser had before, which lost 3 words on 725 words of slt
    // speech in the accuracy bench), so that a fall below today's level is still caught.
    const struct {
        const char* voice;
        // The lowest share of words that passes. For slt, 22 of 33 (66.7 %) is enough and 21 (63.6
        // %) is not.
        double accuracy;
        const char* text;
    } samples[] = {
        {"slt", 0.66,
         "Today I want to show you how I edit a short video. First I film the whole take in one go, without stopping. "
         "Then the tool finds the lines that tell the story."},
        {"rms", 0.85,
         "The music comes in on the beat and the final film is ready to share. "
         "Last week I made five of these in one afternoon."},
    };
    for (const auto& s : samples) {
        SCOPED_TRACE(s.voice);
        const auto spoken = test::speak(dir, s.text, s.voice);
        // The samples are taken over without conversion, which works because the fixture reads
        // them back as 16 kHz mono, the form Audio expects.
        TakeAnalyzer::Audio audio{spoken.samples};
        const auto words = audio.tighten(Transcript::words(audio, {}));
        std::vector<test::HeardWord> recognised;
        for (const Word& w : words) recognised.push_back({w.text, w.start});
        const auto a = test::align(recognised, spoken.words, spoken.starts);
        double worst = 0, sum = 0;
        // `worst` starts at 0, so with no start errors to look at the 0.15 s bound holds and the
        // accuracy check has to catch the failure.
        for (double e : a.starts) worst = std::max(worst, e), sum += e;
        std::vector<double> errors = a.starts;
        std::sort(errors.begin(), errors.end());
        // The index is rounded down and stays below the size: 25 errors give index 22, the 23rd
        // smallest.
        const double p90 = errors.empty() ? 0 : errors[errors.size() * 9 / 10];
        std::printf(
            "%s: word accuracy %.1f %% (%zu said, %zu heard); start error mean %.3f s, 90th %.3f s, worst %.3f s\n",
            s.voice, 100 * a.accuracy, spoken.words.size(), words.size(),
            a.starts.empty() ? 0.0 : sum / double(a.starts.size()), p90, worst);
        std::string heard;
        for (const auto& w : words) heard += w.text + " ";
        EXPECT_GE(a.accuracy, s.accuracy) << heard;
        EXPECT_LE(worst, 0.15);
        // Checked after tightening, which can move a start and so could upset the order. Equal
        // starts pass.
        for (std::size_t i = 1; i < words.size(); ++i) EXPECT_LE(words[i - 1].start, words[i].start);
    }
}

}  // namespace
}  // namespace tavo
