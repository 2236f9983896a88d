// Offline speech recognition with word times, behind an interface so that a stronger engine can
// replace the default one without touching the take analysis.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace tavo {

class SpeechError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One piece of recognised text with the stretch of audio it came from. `start`/`end` are seconds
// from the first sample; a run without times carries text the recogniser could not place.
struct SpeechRun {
    struct Range {
        double start = 0;
        double end = 0;
    };
    std::string text;
    std::optional<Range> range;
    std::optional<double> confidence;  // in [0, 1]; absent when the recogniser gives none
};

// One recognised stretch of speech (an utterance between pauses), its runs in text order.
struct SpeechResult {
    std::vector<SpeechRun> runs;
};

class SpeechRecognizer {
public:
    static constexpr int sampleRate = 16000;

    virtual ~SpeechRecognizer() = default;

    // Recognises mono samples at `sampleRate` per second. `vocabulary` holds words and names the
    // speaker is likely to use; the recogniser favours those it can, and ignores the others.
    // Results come in time order. Silence gives no results. Once `stop` is requested the
    // recogniser returns early with what it has (the caller is abandoning the work). Once
    // `freeProcessor` is ready (a value or an error), a processor the caller kept busy is free and
    // the recogniser may put it to work on what is left; the results are the same either way.
    // Throws SpeechError.
    virtual std::vector<SpeechResult> recognize(std::span<const float> samples,
                                                const std::vector<std::string>& vocabulary, std::stop_token stop = {},
                                                std::shared_future<void> freeProcessor = {}) = 0;
};

struct PocketSphinxOptions {
    // Folder holding the acoustic model folder "en-us", "en-us.lm.bin" and "cmudict-en-us.dict".
    std::string modelDir = "/usr/share/pocketsphinx/model/en-us";
    // Decoders working on separate utterances at once. Each holds its own copy of the models
    // (about 60 MB); the recogniser keeps them for its next call with the same vocabulary. One
    // more joins them when a call's free processor comes, if utterances are still waiting.
    int threads = 1;
    // Decoder arguments in PocketSphinx's own form ("-beam", "1e-60", …) that replace the
    // defaults chosen here; the speech benchmark measures alternatives through them.
    std::vector<std::string> settings;
};

// The default recogniser: CMU PocketSphinx with Debian's US English models. US English only;
// text comes without punctuation, one run per word, in lower case but for the pronoun "I" and its
// contractions. Throws SpeechError naming the
// package to install when the model files are missing.
std::unique_ptr<SpeechRecognizer> makePocketSphinxRecognizer(const PocketSphinxOptions& options = {});

}  // namespace tavo
