// Fast checks of the decoders a vocabulary sets up; under the sanitizers they also show that the
// language models mixed for a vocabulary are freed exactly once.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/speech/speech_recognizer.h"

namespace tavo {
namespace {

// Two seconds of a voiced-like sound (a buzz whose pitch and loudness wander) between pauses: the
// decoder must set up and run, whatever words it makes of it.
std::vector<float> buzz() {
    std::vector<float> s(4 * SpeechRecognizer::sampleRate, 0.0f);
    for (std::size_t i = SpeechRecognizer::sampleRate; i < 3u * SpeechRecognizer::sampleRate; ++i) {
        const double t = double(i) / SpeechRecognizer::sampleRate;
        const double pitch = 120.0 + 30.0 * std::sin(2 * M_PI * 1.3 * t);
        const double level = 0.2 * (0.6 + 0.4 * std::sin(2 * M_PI * 3.0 * t));
        double v = 0;
        for (int h = 1; h <= 8; ++h) v += std::sin(2 * M_PI * pitch * h * t) / h;
        s[i] = float(level * v);
    }
    return s;
}

std::vector<std::string> texts(const std::vector<SpeechResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results)
        for (const auto& run : r.runs) out.push_back(run.text);
    return out;
}

TEST(RecognizerVocabulary, DecodersForEachVocabularyComeAndGo) {
    const std::vector<float> sound = buzz();
    auto recognizer = makePocketSphinxRecognizer({.threads = 2});
    // Words the language model has, one it lacks, and one the dictionary cannot pronounce.
    const std::vector<std::string> hints = {"tool", "Film beat", "hummus", "Zyxwvutz"};
    const auto plain = texts(recognizer->recognize(sound, {}));
    const auto hinted = texts(recognizer->recognize(sound, hints));
    EXPECT_EQ(texts(recognizer->recognize(sound, hints)), hinted);  // the kept decoders
    EXPECT_EQ(texts(recognizer->recognize(sound, {})), plain);
    // Only unpronounceable words: the decoder stays as it is without a vocabulary.
    EXPECT_EQ(texts(recognizer->recognize(sound, {"Zyxwvutz", "  "})), plain);
}

}  // namespace
}  // namespace tavo
