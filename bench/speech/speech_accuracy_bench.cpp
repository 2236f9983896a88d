// Word accuracy and speed of the speech recogniser on real read speech (the LibriVox clips of
// pocketsphinx-testdata, made into the fixtures folder by scripts/make-sound-samples) and on
// flite's slt and rms voices, for the recogniser's own settings and for alternatives.
// usage: tavo-bench-speech-accuracy ["-arg value …" …]   (each argument one set of decoder
//        settings to measure besides the chosen ones; none: a built-in list of candidates)
//        With TAVO_BENCH_SHOW set, each clip's words and what was heard are printed too.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/media/media.h"
#include "platform/speech/speech_recognizer.h"
#include "support/word_alignment.h"

namespace {

namespace fs = std::filesystem;

struct Clip {
    std::string set;
    std::vector<float> samples;
    std::vector<std::string> words;
};

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
        w = tavo::test::bare(w);
        if (!w.empty()) out.push_back(w);
    }
    return out;
}

std::vector<Clip> librivox(const fs::path& dir) {
    std::ifstream in(dir / "transcription");
    if (!in) throw std::runtime_error("no LibriVox clips in " + dir.string() + " (run scripts/make-sound-samples)");
    std::vector<Clip> out;
    std::string line;
    const std::regex pattern("<s> (.*) </s> \\((.*)\\)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_search(line, m, pattern)) continue;
        out.push_back({"librivox", tavo::media::readAudio((dir / (m[2].str() + ".wav")).string(), {16000, 1}),
                       wordsOf(m[1].str())});
    }
    return out;
}

const char* kSentences[] = {
    "Today I want to show you how I edit a short video in under a minute.",
    "First I record the take in one go, without stopping, even when I make a mistake.",
    "Then the tool listens to the whole thing and finds the lines that tell the story.",
    "The weather was warm and the market was busy.",
    "She bought fresh bread and a bag of apples.",
    "Later we walked along the river and talked about the new house.",
    "First I film the whole take in one go, without stopping.",
    "Then the tool finds the lines that tell the story.",
    "The music comes in on the beat and the final film is ready to share.",
    "Last week I made five of these in one afternoon.",
    "For dinner he cooked a risotto with turmeric and hummus.",
};

Clip speak(const std::string& set, const std::string& voice, const std::string& text, const fs::path& tmp) {
    const fs::path wav = tmp / "flite.wav";
    const std::string cmd = "flite -voice " + voice + " -t \"" + text + "\" -o " + wav.string();
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("flite failed");
    return {set, tavo::media::readAudio(wav.string(), {16000, 1}), wordsOf(text)};
}

// Each sentence on its own, then all of them read as one passage: a take is continuous speech,
// cut into utterances at its pauses, and settings that help single sentences can hurt there.
std::vector<Clip> flite(const std::string& voice, const fs::path& tmp) {
    std::vector<Clip> out;
    std::string passage;
    for (const char* text : kSentences) {
        out.push_back(speak("flite-" + voice, voice, text, tmp));
        passage += std::string(passage.empty() ? "" : " ") + text;
    }
    out.push_back(speak("flite-" + voice + "-passage", voice, passage, tmp));
    return out;
}

void measure(const std::string& label, const std::vector<std::string>& settings, const std::vector<Clip>& clips) {
    auto recognizer = tavo::makePocketSphinxRecognizer({.threads = 1, .settings = settings});
    struct Sum {
        std::string set;
        double errors = 0, words = 0, audio = 0, took = 0;
    };
    std::vector<Sum> sums;
    // The recogniser keeps its decoders between calls: one call first, so that the times below are
    // the decoding's and not the models' loading.
    if (!clips.empty()) recognizer->recognize(clips.front().samples, {});
    for (const Clip& c : clips) {
        // Half a second of silence either side, as the take analysis's utterances have.
        std::vector<float> s(8000, 0.0f);
        s.insert(s.end(), c.samples.begin(), c.samples.end());
        s.insert(s.end(), 8000, 0.0f);
        // CPU time of the process (one decoder, on this thread): on a loaded machine the wall time
        // says more about the other work than about the settings.
        const std::clock_t t0 = std::clock();
        const auto results = recognizer->recognize(s, {});
        const double took = double(std::clock() - t0) / CLOCKS_PER_SEC;
        std::vector<tavo::test::HeardWord> heard;
        for (const auto& r : results)
            for (const auto& run : r.runs) heard.push_back({run.text, std::nullopt});
        const auto a = tavo::test::align(heard, c.words, std::vector<double>(c.words.size(), 0.0));
        if (std::getenv("TAVO_BENCH_SHOW")) {
            std::string said, got;
            for (const auto& w : c.words) said += " " + w;
            for (const auto& h : heard) got += " " + h.text;
            std::printf("  %s said:%s\n  %*s heard:%s\n", c.set.c_str(), said.c_str(), int(c.set.size()), "",
                        got.c_str());
        }
        if (sums.empty() || sums.back().set != c.set) sums.push_back({c.set});
        sums.back().errors += (1 - a.accuracy) * double(c.words.size());
        sums.back().words += double(c.words.size());
        sums.back().audio += double(s.size()) / 16000.0;
        sums.back().took += took;
    }
    std::printf("%-44s", label.c_str());
    for (const Sum& s : sums)
        std::printf("  %s %5.1f %% (CPU %.3f of the audio)", s.set.c_str(), 100 * (1 - s.errors / s.words),
                    s.took / s.audio);
    std::printf("\n");
    std::fflush(stdout);
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const char* fixtures = std::getenv("TAVO_FIXTURES");
    const fs::path dir = fs::path(fixtures ? fixtures : FIXTURES_PATH) / "sounds" / "librivox";
    std::string tmpl = (fs::temp_directory_path() / "tavo-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    std::vector<Clip> clips;
    try {
        clips = librivox(dir);
        // awb (a Scottish man) is never a goal: a check that a change helps voices it was not chosen on.
        for (const char* voice : {"slt", "rms", "awb"}) {
            auto some = flite(voice, tmpl);
            clips.insert(clips.end(), some.begin(), some.end());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavo-bench-speech-accuracy: %s\n", e.what());
        fs::remove_all(tmpl);
        return 1;
    }
    fs::remove_all(tmpl);

    std::vector<std::string> candidates;
    for (int i = 1; i < argc; ++i) candidates.push_back(argv[i]);
    if (candidates.empty()) {
        candidates = {"-lw 5.5 -fwdflatlw 7.5 -bestpathlw 7.5",
                      "-lw 6.0 -fwdflatlw 8.0 -bestpathlw 8.5",
                      "-wip 0.2",
                      "-wip 0.9",
                      "-beam 1e-60 -wbeam 1e-50 -pbeam 1e-60",
                      "-beam 1e-40 -wbeam 1e-30 -pbeam 1e-40",
                      "-maxhmmpf 10000 -maxwpf -1",
                      "-topn 2",
                      "-ds 2",
                      "-fwdflat no",
                      "-bestpathlw 7.5",
                      "-warp_type inverse_linear -warp_params 0.90",
                      "-warp_type inverse_linear -warp_params 1.10",
                      "-uw 0.7",
                      "-silprob 0.1",
                      "-fillprob 1e-4",
                      "-pip 0.5",
                      "-nwpen 0.5",
                      "-fwdflatbeam 1e-80 -fwdflatwbeam 1e-40",
                      "-lpbeam 1e-60 -lponlybeam 1e-40",
                      "-fwdflatefwid 8 -fwdflatsfwin 40"};
    }
    int status = 0;
    candidates.insert(candidates.begin(), "");
    for (const std::string& c : candidates) {
        try {
            measure(c.empty() ? "chosen settings" : c, split(c), clips);
        } catch (const std::exception& e) {
            std::printf("%-44s  %s\n", c.c_str(), e.what());
            status = 1;
        }
    }
    return status;
}
