// Word accuracy and speed of the speech recogniser on real speech (the LibriVox clips and the
// spoken commands of pocketsphinx-testdata, made into the fixtures folder by
// scripts/make-sound-samples) and on flite's voices, for the recogniser's own settings and for
// alternatives. Each set is reported on its own, then the words of all sets together.
// usage: tavo-bench-speech-accuracy ["-arg value …" …]   (each argument one set of decoder
//        settings to measure besides the chosen ones; none: a built-in list of candidates)
//        With TAVO_BENCH_SHOW set, each clip's words and what was heard are printed too.
#include <algorithm>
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

// Recordings with a "transcription" file beside them: "<s> words </s> (file name without .wav)".
std::vector<Clip> transcribed(const std::string& set, const fs::path& dir) {
    std::ifstream in(dir / "transcription");
    if (!in) throw std::runtime_error("no recordings in " + dir.string() + " (run scripts/make-sound-samples)");
    std::vector<Clip> out;
    std::string line;
    const std::regex pattern("<s> (.*) </s> \\((.*)\\)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_search(line, m, pattern)) continue;
        out.push_back(
            {set, tavo::media::readAudio((dir / (m[2].str() + ".wav")).string(), {16000, 1}), wordsOf(m[1].str())});
    }
    return out;
}

const char* kSentences[] = {
    "Today I want to show you how I edit a short video in under a minute.",
    "First I record the take in one go, without stopping, even when I make a mistake.",
    "Then the tool listens to the whole thing and finds the lines that tell the story.",
    "The weather was warm and the market was busy.",
    "She bought fresh bread and a bag of oranges.",
    "Later we walked along the river and talked about the new house.",
    "First I film the whole take in one go, without stopping.",
    "Then the tool finds the lines that tell the story.",
    "The music comes in on the beat and the final film is ready to share.",
    "Last week I made five of these in one afternoon.",
    "For dinner he cooked a risotto with turmeric and hummus.",
};

// More of what people say to camera, on many topics, in plain words; written before any was
// decoded, and read four at a time as a passage, as a take runs on.
const char* kMoreSentences[] = {
    "Hi everyone, welcome back to the channel.",
    "Today we are making a quick lunch with things you already have at home.",
    "You only need two eggs, some rice and a little bit of cheese.",
    "Put the pan on a medium heat and wait until it is hot.",
    "This is my garden at the end of the summer.",
    "The tomatoes did really well this year, but the beans were a disaster.",
    "I water everything early in the morning before it gets too hot.",
    "Next spring I want to plant more flowers along the fence.",
    "So I have been using this phone for about three weeks now.",
    "The battery easily lasts a full day, even with the screen turned up.",
    "The camera is good in daylight, but at night the pictures get a bit soft.",
    "If you want my honest opinion, it is worth the money.",
    "Let me tell you about the worst trip I have ever taken.",
    "Our train was two hours late, and then it was cancelled.",
    "We ended up sleeping in a small hotel next to the station.",
    "In the end it was one of the best weekends we have had.",
    "Here is a simple way to save a little money every month.",
    "Write down everything you spend for one week, even the coffee.",
    "Most people are surprised by how much goes on small things.",
    "Then pick one thing to cut and put that money aside.",
    "This is my dog Max, and he is not happy about the rain.",
    "He will go for a walk in the snow, but not when it is wet.",
    "We are going to try a new trick today.",
    "Sit, stay, and wait for it, good boy.",
    "Studying for exams does not have to take all night.",
    "Work for twenty five minutes, then take a short break.",
    "Put your phone in another room so you are not tempted.",
    "And try to explain each topic out loud, as if you were teaching a friend.",
    "This morning I went for a run by the lake.",
    "It was cold, but the sun came out after the first mile.",
    "I am training for my first race at the end of next month.",
    "My goal is just to finish without walking.",
    "A lot of you asked how I set up my desk, so here it is.",
    "The lamp is from a second hand shop and cost almost nothing.",
    "I keep only the things I use every day within reach.",
    "Everything else goes in the drawer so the space stays calm.",
    "Thank you so much for watching this video.",
    "If it helped you, please share it with a friend.",
    "Leave a comment and tell me what you want to see next.",
    "See you next week, and take care.",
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
    const std::size_t more = std::size(kMoreSentences);
    for (std::size_t i = 0; i < more; i += 4) {
        std::string four;
        for (std::size_t j = i; j < std::min(more, i + 4); ++j)
            four += std::string(four.empty() ? "" : " ") + kMoreSentences[j];
        out.push_back(speak("flite-" + voice + "-more", voice, four, tmp));
    }
    return out;
}

void measure(const std::string& label, const std::vector<std::string>& settings, const std::vector<Clip>& clips) {
    auto recognizer = tavo::makePocketSphinxRecognizer({.threads = 1, .settings = settings});
    struct Sum {
        std::string set;
        double errors = 0, words = 0, audio = 0, took = 0;
    };
    std::vector<Sum> sums;
    Sum all{"all"};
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
        auto at = std::find_if(sums.begin(), sums.end(), [&](const Sum& sum) { return sum.set == c.set; });
        if (at == sums.end()) at = sums.insert(sums.end(), Sum{c.set});
        for (Sum* sum : {&*at, &all}) {
            sum->errors += (1 - a.accuracy) * double(c.words.size());
            sum->words += double(c.words.size());
            sum->audio += double(s.size()) / 16000.0;
            sum->took += took;
        }
    }
    sums.push_back(all);
    std::printf("%s\n", label.c_str());
    for (const Sum& s : sums)
        std::printf("  %-22s %5.1f %% of %4.0f words (CPU %.3f of the audio)\n", s.set.c_str(),
                    100 * (1 - s.errors / s.words), s.words, s.took / s.audio);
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
    const fs::path dir = fs::path(fixtures ? fixtures : FIXTURES_PATH) / "sounds";
    std::string tmpl = (fs::temp_directory_path() / "tavo-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    std::vector<Clip> clips;
    try {
        clips = transcribed("librivox", dir / "librivox");
        const auto commands = transcribed("commands", dir / "commands");
        clips.insert(clips.end(), commands.begin(), commands.end());
        // awb (a Scottish man) and kal16 (an American man) are never goals: a check that a change
        // helps voices it was not chosen on.
        for (const char* voice : {"slt", "rms", "awb", "kal16"}) {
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
        candidates = {"-lw 6.5 -fwdflatlw 8.5 -bestpathlw 9.5",
                      "-lw 5.0 -fwdflatlw 7.5 -bestpathlw 7.5",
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
            std::printf("%s\n  %s\n", c.c_str(), e.what());
            status = 1;
        }
    }
    return status;
}
