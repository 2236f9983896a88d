// Real-time factor of the speech recogniser (decoding seconds per second of audio) on one and on
// two threads, as the take analysis runs it: one call over the whole take. The speech is made by
// flite, so the figure is reproducible; model loading is part of every call and is counted.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/speech/speech_recognizer.h"

namespace {

const char* kParagraph =
    "Today I want to show you how I edit a short video in under a minute. "
    "First I record the take in one go, without stopping, even when I make a mistake. "
    "Then the tool listens to the whole thing and finds the lines that tell the story. "
    "It cuts the pauses, keeps the best sentences and puts captions on the screen. "
    "The music comes in on the beat, and the final film is ready to share. "
    "Last week I made five of these in one afternoon, and every one of them looked good. "
    "If you want to try it, the link is in the description below.";

std::vector<float> synthesise(const std::filesystem::path& dir) {
    const auto wav = dir / "speech.wav", raw = dir / "speech.f32";
    const std::string cmd = "flite -voice rms -t \"" + std::string(kParagraph) + "\" -o " + wav.string() + " && sox " +
                            wav.string() + " -t f32 -r 16000 -c 1 " + raw.string();
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("flite or sox failed");
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> s;
    float v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) s.push_back(v);
    return s;
}

}  // namespace

int main() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavo-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    std::vector<float> speech;
    try {
        speech = synthesise(tmpl);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_speech: %s\n", e.what());
        std::filesystem::remove_all(tmpl);
        return 1;
    }
    std::filesystem::remove_all(tmpl);
    // Two copies with a pause between them: about a minute of speech.
    std::vector<float> samples = speech;
    samples.insert(samples.end(), 8000, 0.0f);
    samples.insert(samples.end(), speech.begin(), speech.end());
    const double seconds = double(samples.size()) / tavo::SpeechRecognizer::sampleRate;

    for (int threads : {1, 2}) {
        auto recognizer = tavo::makePocketSphinxRecognizer({.threads = threads});
        const auto t0 = std::chrono::steady_clock::now();
        const auto results = recognizer->recognize(samples, {});
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::size_t words = 0;
        for (const auto& r : results) words += r.runs.size();
        std::printf(
            "speech recognition, %d thread%s: %.1f s of audio in %.2f s, real-time factor %.3f "
            "(%zu utterances, %zu words)\n",
            threads, threads == 1 ? "" : "s", seconds, took, took / seconds, results.size(), words);
    }
    return 0;
}
