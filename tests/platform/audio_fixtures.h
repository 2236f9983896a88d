// Generated test sound: speech from flite, sounds from sox, read back as 16 kHz mono floats.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_process.h"

namespace tavo::test {

constexpr int kFixtureRate = 16000;

// The runner takes a program path; tools are looked up on PATH here.
inline std::string toolPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string d;
    while (std::getline(dirs, d, ':')) {
        const auto p = std::filesystem::path(d) / name;
        if (!d.empty() && std::filesystem::exists(p)) return p.string();
    }
    return name;
}

inline std::string runTool(std::vector<std::string> argv) {
    argv[0] = toolPath(argv[0]);
    ProcessResult r = runProcess(argv);
    if (r.status != 0) {
        std::string cmd;
        for (const auto& a : argv) cmd += a + " ";
        throw std::runtime_error("tool failed: " + cmd + "\n" + r.err);
    }
    return r.out;
}

// Any audio file sox reads, as 16 kHz mono floats.
inline std::vector<float> readSamples(const TempFolder& dir, const std::string& path) {
    const std::string raw = dir.file("read.f32");
    runTool({"sox", path, "-t", "f32", "-r", "16000", "-c", "1", raw});
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> out;
    float v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) out.push_back(v);
    return out;
}

// Speech synthesised by flite, with the time each word starts as flite placed it.
struct Spoken {
    std::vector<float> samples;
    std::vector<std::string> words;  // lower case, no punctuation
    std::vector<double> starts;      // seconds from the first sample
};

// flite reports the end time of every phone it synthesised (-psdur); a word's start is the end
// of the phone before its first phone. Each word's phone count comes from synthesising it alone.
inline Spoken speak(const TempFolder& dir, const std::string& text, const std::string& voice = "slt") {
    Spoken s;
    const std::string wav = dir.file("speech.wav");
    auto phones = [&](const std::string& t) {
        std::istringstream out(runTool({"flite", "-voice", voice, "-psdur", "-t", t, "-o", wav}));
        std::vector<std::pair<std::string, double>> list;
        std::string item;
        while (out >> item) {
            const auto colon = item.find(':');
            if (colon == std::string::npos) continue;
            list.emplace_back(item.substr(0, colon), std::stod(item.substr(colon + 1)));
        }
        return list;
    };
    std::istringstream words(text);
    std::string w;
    std::vector<std::size_t> counts;
    while (words >> w) {
        std::string clean;
        for (char c : w) {
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') clean += char(std::tolower(c));
        }
        if (clean.empty()) continue;
        std::size_t n = 0;
        for (const auto& p : phones(clean)) n += p.first != "pau";
        s.words.push_back(clean);
        counts.push_back(n);
    }
    const auto all = phones(text);  // last: the file of the whole text stays in `wav`
    std::size_t k = 0;
    double previousEnd = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        while (k < all.size() && all[k].first == "pau") previousEnd = all[k++].second;
        if (k >= all.size()) throw std::runtime_error("flite phones do not match the words");
        s.starts.push_back(previousEnd);
        for (std::size_t j = 0; j < counts[i] && k < all.size(); ++j) previousEnd = all[k++].second;
    }
    while (k < all.size() && all[k].first == "pau") ++k;
    if (k != all.size()) throw std::runtime_error("flite phones do not match the words");
    s.samples = readSamples(dir, wav);
    return s;
}

}  // namespace tavo::test
