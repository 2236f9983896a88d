#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "../audio_fixtures.h"
#include "../recorded_sounds.h"
#include "platform/speech/speech_recognizer.h"
#include "support/files.h"
#include "support/word_alignment.h"

namespace tavo {
namespace {

using test::TempFolder;

struct Scored {
    double accuracy = 0;         // (N - substitutions - deletions - insertions) / N
    double worstStartError = 0;  // over words recognised correctly
    double meanStartError = 0;
    std::size_t matched = 0;
};

std::vector<SpeechRun> allRuns(const std::vector<SpeechResult>& results) {
    std::vector<SpeechRun> runs;
    for (const auto& r : results) runs.insert(runs.end(), r.runs.begin(), r.runs.end());
    return runs;
}

// Word accuracy by edit distance, and the start errors of the words that align as equal.
Scored score(const test::Spoken& truth, const std::vector<SpeechRun>& got, double offset) {
    std::vector<test::HeardWord> heard;
    for (const SpeechRun& r : got) heard.push_back({r.text, r.range ? std::optional(r.range->start) : std::nullopt});
    std::vector<double> starts = truth.starts;
    for (double& t : starts) t += offset;
    const test::Alignment a = test::align(heard, truth.words, starts);
    Scored s;
    s.accuracy = a.accuracy;
    s.matched = a.starts.size();
    double sum = 0;
    for (double e : a.starts) s.worstStartError = std::max(s.worstStartError, e), sum += e;
    s.meanStartError = s.matched ? sum / double(s.matched) : 0;
    return s;
}

const char* kText =
    "The weather was warm and the market was busy. "
    "She bought fresh bread and a bag of oranges. "
    "Later we walked along the river and talked about the new house.";

struct Voice {
    const char* name;
    double accuracy;  // the least word accuracy accepted
};

// The acoustic model hears flite's male voice (rms) far better than its female one (slt). These three
// sentences read as one passage are a small sample (30 words: one word moves the figure by 3
// points) and each floor is one word under what it measures: with the language weights of the
// recogniser slt gets 66.7 % (it got 83 % with heavier weights, which scored 0.4 points lower on
// 725 words of slt speech in the accuracy bench) and rms 100 %.
class Recognition : public ::testing::TestWithParam<Voice> {};

// Speech placed after a stretch of silence, so the times must be on the whole recording's timeline.
TEST_P(Recognition, RecognisesSynthesisedSpeechWithWordTimes) {
    TempFolder dir;
    const test::Spoken spoken = test::speak(dir, kText, GetParam().name);
    const double offset = 1.5;
    std::vector<float> samples(std::size_t(offset * test::kFixtureRate), 0.0f);
    samples.insert(samples.end(), spoken.samples.begin(), spoken.samples.end());

    auto recognizer = makePocketSphinxRecognizer();
    const auto results = recognizer->recognize(samples, {});
    const auto runs = allRuns(results);
    std::string heard;
    for (const auto& r : runs) heard += r.text + " ";
    const Scored s = score(spoken, runs, offset);
    std::printf("voice %s: accuracy %.3f, start error mean %.3f s worst %.3f s over %zu words\n  %s\n", GetParam().name,
                s.accuracy, s.meanStartError, s.worstStartError, s.matched, heard.c_str());

    EXPECT_GE(s.accuracy, GetParam().accuracy) << heard;
    EXPECT_LE(s.worstStartError, 0.15);
    for (const auto& r : runs) {
        ASSERT_TRUE(r.range);
        EXPECT_LT(r.range->start, r.range->end);
        ASSERT_TRUE(r.confidence);
        EXPECT_GE(*r.confidence, 0.0);
        EXPECT_LE(*r.confidence, 1.0);
        EXPECT_EQ(r.text.find_first_of("<>[]()"), std::string::npos) << r.text;
    }
    for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_LE(runs[i - 1].range->start, runs[i].range->start);
}

INSTANTIATE_TEST_SUITE_P(Voices, Recognition, ::testing::Values(Voice{"slt", 0.63}, Voice{"rms", 0.95}));

// Real read speech: the five LibriVox clips of pocketsphinx-testdata (one reader, 1800s prose),
// each with half a second of silence around it as an utterance of a take has. The recogniser
// reaches 81.7 % here ("mister" counting as the dictionary's "mr"); the floor guards that figure.
TEST(Recognition, RecognisesRealReadSpeech) {
    auto recognizer = makePocketSphinxRecognizer();
    double errors = 0, said = 0;
    for (const auto& clip : test::librivox()) {
        std::vector<float> samples(8000, 0.0f);
        const auto voice = media::readAudio(clip.file, {16000, 1});
        samples.insert(samples.end(), voice.begin(), voice.end());
        samples.insert(samples.end(), 8000, 0.0f);
        std::vector<test::HeardWord> heard;
        std::string text;
        for (const auto& run : allRuns(recognizer->recognize(samples, {}))) {
            heard.push_back({run.text, std::nullopt});
            text += run.text + " ";
        }
        std::vector<std::string> words;
        std::istringstream in(clip.text);
        for (std::string w; in >> w;) words.push_back(w);
        const auto a = test::align(heard, words, std::vector<double>(words.size(), 0.0));
        errors += (1 - a.accuracy) * double(words.size());
        said += double(words.size());
        std::printf("  said:  %s\n  heard: %s\n", clip.text.c_str(), text.c_str());
    }
    ASSERT_GT(said, 50);
    std::printf("LibriVox word accuracy %.1f %% over %.0f words\n", 100 * (1 - errors / said), said);
    EXPECT_GE(1 - errors / said, 0.80);
}

std::string heardText(const std::vector<SpeechResult>& results) {
    std::string s;
    for (const auto& run : allRuns(results)) s += (s.empty() ? "" : " ") + run.text;
    return s;
}

// The dictionary spells "I" in lower case; every caption reads the recogniser's text as it comes,
// so the pronoun and its contractions must come capitalised, and no other word may.
TEST(Recognition, WritesThePronounICapitalised) {
    TempFolder dir;
    const test::Spoken spoken =
        test::speak(dir, "I think I'm ready now. I'll show you what I've built, and it is bigger than I said.", "rms");
    auto recognizer = makePocketSphinxRecognizer();
    const auto results = recognizer->recognize(spoken.samples, {});
    const auto runs = allRuns(results);
    const std::string heard = heardText(results);
    int pronouns = 0;
    for (const auto& run : runs) {
        const std::string lower = [&] {
            std::string l = run.text;
            for (char& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
            return l;
        }();
        const bool pronoun = lower == "i" || lower.starts_with("i'");
        pronouns += pronoun;
        EXPECT_EQ(run.text, pronoun ? "I" + lower.substr(1) : lower) << heard;
    }
    EXPECT_GE(pronouns, 4) << heard;
}

// "risotto", "turmeric" and "hummus" have pronunciations in the dictionary but are missing from
// the language model, so only the vocabulary makes them recognisable.
TEST(Vocabulary, DictionaryWordsMissingFromTheLanguageModelBecomeRecognisable) {
    TempFolder dir;
    const test::Spoken spoken = test::speak(dir, "For dinner he cooked a risotto with turmeric and hummus.", "rms");
    auto recognizer = makePocketSphinxRecognizer();
    const std::string plain = heardText(recognizer->recognize(spoken.samples, {}));
    const std::string hinted =
        heardText(recognizer->recognize(spoken.samples, {"Risotto", "turmeric hummus", "Zyxwvutz"}));
    // The recogniser keeps its decoders between calls: those of the hinted call must not serve a
    // call without the hints.
    const std::string plainAgain = heardText(recognizer->recognize(spoken.samples, {}));
    std::printf("plain:  %s\nhinted: %s\n", plain.c_str(), hinted.c_str());
    for (const char* word : {"risotto", "turmeric", "hummus"}) {
        EXPECT_EQ(plain.find(word), std::string::npos) << word;
        EXPECT_NE(hinted.find(word), std::string::npos) << word;
    }
    EXPECT_EQ(plainAgain, plain);
}

std::size_t count(const std::string& text, const std::string& word) {
    std::istringstream in(text);
    std::size_t n = 0;
    for (std::string w; in >> w;) n += w == word;
    return n;
}

// Words the language model has but finds rarer than a sound-alike ("tool" heard as "troll", "beat"
// as "beach", "film" as "fill") are recognised once they are hinted.
TEST(Vocabulary, HintsRaiseWordsTheLanguageModelAlreadyHas) {
    TempFolder dir;
    const test::Spoken spoken = test::speak(dir,
                                            "Then the tool listens to the whole thing and finds the lines that tell "
                                            "the story. The music comes in on the beat and the final film is ready to "
                                            "share. First I film the whole take in one go, without stopping.",
                                            "rms");
    auto recognizer = makePocketSphinxRecognizer();
    const std::string plain = heardText(recognizer->recognize(spoken.samples, {}));
    const std::string hinted = heardText(recognizer->recognize(spoken.samples, {"tool", "Film", "beat"}));
    std::printf("plain:  %s\nhinted: %s\n", plain.c_str(), hinted.c_str());
    std::size_t missedPlain = 0;
    for (const std::string word : {"tool", "film", "beat"}) {
        const auto said = static_cast<std::size_t>(std::count(spoken.words.begin(), spoken.words.end(), word));
        missedPlain += said - std::min(said, count(plain, word));
        EXPECT_EQ(count(hinted, word), said) << word;
    }
    EXPECT_GT(missedPlain, 0u) << "the speech no longer shows what the hints mend";
}

// Hints must not put their words into speech that does not hold them.
TEST(Vocabulary, HintsDoNotIntrudeOnOtherSpeech) {
    TempFolder dir;
    const test::Spoken spoken = test::speak(dir, kText, "rms");
    auto recognizer = makePocketSphinxRecognizer();
    const auto runs = allRuns(recognizer->recognize(spoken.samples, {"risotto", "turmeric", "hummus", "weather"}));
    const Scored s = score(spoken, runs, 0.0);
    std::printf("with hints: accuracy %.3f\n", s.accuracy);
    EXPECT_GE(s.accuracy, 0.85);
    for (const auto& r : runs) {
        EXPECT_NE(r.text, "risotto");
        EXPECT_NE(r.text, "turmeric");
        EXPECT_NE(r.text, "hummus");
    }
}

// Two decoders sharing the utterances must give what one gives, in time order; so must the
// decoders a recogniser kept from its previous call.
TEST(Recognizer, ThreadsAndKeptDecodersGiveTheSameResults) {
    TempFolder dir;
    test::Spoken spoken = test::speak(dir, kText, "rms");
    auto one = makePocketSphinxRecognizer();
    auto two = makePocketSphinxRecognizer({.threads = 2});
    const auto a = allRuns(one->recognize(spoken.samples, {}));
    for (const auto& b : {allRuns(two->recognize(spoken.samples, {})), allRuns(two->recognize(spoken.samples, {}))}) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].text, b[i].text);
            EXPECT_DOUBLE_EQ(a[i].range->start, b[i].range->start);
        }
    }
}

// A decoder that joins once the caller's processor is free takes some of the utterances still
// waiting; the results must not change, nor may a processor that never comes hold the call up.
TEST(Recognizer, ADecoderJoiningLaterGivesTheSameResults) {
    TempFolder dir;
    // Sentences apart, twice over: several utterances, and speech still waiting for a decoder when
    // the first has taken its first.
    std::vector<float> samples;
    for (int round = 0; round < 2; ++round) {
        for (const char* sentence :
             {"The weather was warm and the market was busy.", "She bought fresh bread and a bag of oranges.",
              "Later we walked along the river and talked about the new house."}) {
            const test::Spoken spoken = test::speak(dir, sentence, "rms");
            samples.insert(samples.end(), spoken.samples.begin(), spoken.samples.end());
            samples.resize(samples.size() + SpeechRecognizer::sampleRate, 0.0f);
        }
    }
    // One recogniser throughout: it keeps a decoder from call to call, so the joining decoder's
    // set-up is the only one each call waits for.
    auto recognizer = makePocketSphinxRecognizer();
    const auto a = allRuns(recognizer->recognize(samples, {}));
    ASSERT_GT(a.size(), 40u);

    std::promise<void> later;
    std::thread freeing([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        later.set_value();
    });
    std::promise<void> never;
    const std::pair<const char*, std::shared_future<void>> cases[] = {
        {"free while decoding", later.get_future().share()},
        {"never free", never.get_future().share()},
    };
    for (const auto& [name, free] : cases) {
        SCOPED_TRACE(name);
        const auto b = allRuns(recognizer->recognize(samples, {}, {}, free));
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].text, b[i].text);
            EXPECT_DOUBLE_EQ(a[i].range->start, b[i].range->start);
        }
    }
    freeing.join();
}

TEST(Recognizer, SilenceAndNothingGiveNoResults) {
    auto recognizer = makePocketSphinxRecognizer();
    EXPECT_TRUE(recognizer->recognize({}, {}).empty());
    const std::vector<float> silence(3 * SpeechRecognizer::sampleRate, 0.0f);
    EXPECT_TRUE(recognizer->recognize(silence, {"hello"}).empty());
}

TEST(Recognizer, MissingModelNamesThePackage) {
    TempFolder dir;
    try {
        makePocketSphinxRecognizer({.modelDir = dir.file("nowhere")});
        FAIL() << "no error";
    } catch (const SpeechError& e) {
        EXPECT_NE(std::string(e.what()).find("pocketsphinx-en-us"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace tavo
