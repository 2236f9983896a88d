#include "engine/take/transcript.h"

#include <algorithm>
#include <memory>

#include "platform/media/media.h"
#include "platform/pixels/pixels.h"
#include "platform/text/unicode_text.h"

namespace tavo::TakeAnalyzer::Transcript {
namespace {

std::vector<std::string> pieces(const std::string& text) { return text::splitWhiteSpace(text); }

bool allPunctuation(const std::string& text) {
    const std::u32string scalars = text::scalars(text);
    return !scalars.empty() && std::all_of(scalars.begin(), scalars.end(), text::isPunctuation);
}

// User-perceived characters (grapheme clusters).
std::size_t characters(const std::string& text) { return text::graphemeCount(text); }

}  // namespace

std::vector<Word> words(const SpeechResult& result) {
    std::vector<Word> out;
    for (const SpeechRun& run : result.runs) {
        const std::vector<std::string> parts = pieces(run.text);
        if (parts.empty()) continue;
        if (!run.range) {
            std::string joined;
            for (const auto& p : parts) joined += (joined.empty() ? "" : " ") + p;
            if (out.empty()) continue;
            if (allPunctuation(joined)) {
                out.back().text += joined;
            } else {
                const double at = out.back().end;
                out.push_back(Word{joined, at, at, 0.0});
            }
            continue;
        }
        // One confidence covers the whole run, white space included, so its character-weighted
        // mean is that value (1 when the recogniser gave none).
        const double confidence = run.confidence.value_or(1.0);
        std::vector<std::size_t> counts;
        std::size_t total = 0;
        for (const auto& p : parts) total += counts.emplace_back(characters(p));
        const double t0 = run.range->start, span = run.range->end - run.range->start;
        double t = t0;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const double end = t + span * double(counts[i]) / double(total);
            out.push_back(Word{parts[i], t, end, confidence});
            t = end;
        }
    }
    return out;
}

namespace {

std::vector<Word> recognise(std::span<const float> samples, const std::vector<std::string>& vocabulary,
                            SpeechRecognizer& recognizer, std::stop_token stop,
                            std::shared_future<void> freeProcessor = {}) {
    std::vector<Word> out;
    for (const SpeechResult& result : recognizer.recognize(samples, vocabulary, stop, std::move(freeProcessor))) {
        std::vector<Word> some = words(result);
        out.insert(out.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    }
    std::stable_sort(out.begin(), out.end(), [](const Word& a, const Word& b) { return a.start < b.start; });
    return out;
}

// The take analysis runs the recognition beside the picture scan. Where more than two processors
// are free, utterances are decoded on two threads so that the recognition is not the longest
// part; on two, a second decoder only competes with the scan for them, and its set-up (reading
// the models again, about a second of work and 90 MB) is lost: one decoder and the scan share
// the pair and the take is read sooner, and a second decoder joins once the scan is done. Which
// decoder reads an utterance does not change its words.
std::unique_ptr<SpeechRecognizer> standardRecognizer() {
    return makePocketSphinxRecognizer({.threads = pixels::usableCores() > 2 ? 2 : 1});
}

}  // namespace

std::vector<Word> words(const std::filesystem::path& file, const std::vector<std::string>& vocabulary,
                        SpeechRecognizer& recognizer) {
    const std::vector<float> samples =
        media::readAudio(file.string(), media::AudioFormat{SpeechRecognizer::sampleRate, 1});
    return recognise(samples, vocabulary, recognizer, {});
}

std::vector<Word> words(const Audio& audio, const std::vector<std::string>& vocabulary, std::stop_token stop,
                        std::shared_future<void> freeProcessor) {
    static_assert(Audio::sampleRate == SpeechRecognizer::sampleRate, "the take's sound feeds the recogniser as it is");
    // On one processor the scan's end frees none: the decoder already has it all.
    if (pixels::usableCores() < 2) freeProcessor = {};
    return recognise(audio.samples, vocabulary, *standardRecognizer(), stop, std::move(freeProcessor));
}

std::vector<Word> words(const std::filesystem::path& file, const std::vector<std::string>& vocabulary) {
    return words(file, vocabulary, *standardRecognizer());
}

}  // namespace tavo::TakeAnalyzer::Transcript
