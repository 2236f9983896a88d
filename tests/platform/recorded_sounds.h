// Recorded sounds and speech for tests (made by scripts/make-sound-samples into the fixtures
// folder), mixed at set levels and sent through an AAC round trip as a take's sound is.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "platform/media/media.h"
#include "support/files.h"

namespace tavo::test {

constexpr int kMixRate = 48000;

inline std::filesystem::path soundFixtures() {
    const char* dir = std::getenv("TAVO_FIXTURES");
    return std::filesystem::path(dir ? dir : TAVO_BINARY_DIR "/fixtures") / "sounds";
}

// Any audio file sox reads, as mono floats at `rate`.
inline std::vector<float> readAt(const TempFolder& dir, const std::string& path, int rate = kMixRate) {
    const std::string raw = dir.file("read48.f32");
    runTool({"sox", path, "-t", "f32", "-r", std::to_string(rate), "-c", "1", raw});
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> out;
    float v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) out.push_back(v);
    return out;
}

inline void writeWav(const TempFolder& dir, const std::vector<float>& samples, const std::string& wav,
                     int rate = kMixRate) {
    const std::string raw = dir.file("write.f32");
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    }
    runTool({"sox", "-t", "f32", "-r", std::to_string(rate), "-c", "1", raw, "-b", "16", wav});
}

// EBU R128 integrated loudness (LUFS) as ffmpeg's ebur128 filter measures it.
inline double integratedLoudness(const TempFolder& dir, const std::vector<float>& samples) {
    const std::string wav = dir.file("measure.wav");
    writeWav(dir, samples, wav);
    const ProcessResult r =
        runProcess({toolPath("ffmpeg"), "-nostdin", "-nostats", "-i", wav, "-af", "ebur128", "-f", "null", "-"});
    std::smatch m;
    const std::string& err = r.err;
    std::string::const_iterator from = err.begin();
    double last = -70;
    const std::regex pattern("I:\\s+(-?[0-9.]+) LUFS");
    while (std::regex_search(from, err.end(), m, pattern)) {
        last = std::stod(m[1]);
        from = m.suffix().first;
    }
    return last;
}

inline void scaleToLoudness(const TempFolder& dir, std::vector<float>& samples, double lufs) {
    const double gain = std::pow(10.0, (lufs - integratedLoudness(dir, samples)) / 20.0);
    for (float& v : samples) v = float(v * gain);
}

inline void scaleToPeak(std::vector<float>& samples, double dbfs) {
    float peak = 0;
    for (float v : samples) peak = std::max(peak, std::abs(v));
    if (peak <= 0) return;
    const float gain = float(std::pow(10.0, dbfs / 20.0) / peak);
    for (float& v : samples) v *= gain;
}

// Where a recorded hit starts: its first sample within 20 dB of its peak (seconds).
inline double attack(const std::vector<float>& samples, int rate = kMixRate) {
    float peak = 0;
    for (float v : samples) peak = std::max(peak, std::abs(v));
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) >= 0.1f * peak) return double(i) / rate;
    return 0;
}

inline void mixAt(std::vector<float>& into, const std::vector<float>& sound, double at, int rate = kMixRate) {
    const auto b = std::size_t(std::max(0.0, at) * rate);
    if (into.size() < b + sound.size()) into.resize(b + sound.size(), 0.0f);
    for (std::size_t i = 0; i < sound.size(); ++i) into[b + i] += sound[i];
}

// The mix recorded as a take records it (AAC at 128 kb/s in an MP4), read back at 16 kHz mono.
inline std::vector<float> throughAac(const TempFolder& dir, std::vector<float> samples) {
    for (float& v : samples) v = std::clamp(v, -1.0f, 1.0f);
    const std::string wav = dir.file("mix.wav"), m4a = dir.file("mix.m4a");
    writeWav(dir, samples, wav);
    runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "128k", m4a});
    return media::readAudio(m4a, media::AudioFormat{16000, 1});
}

// The LibriVox clips' file names and transcripts, in file order.
struct ReadSpeech {
    std::string file;
    std::string text;
};
inline std::vector<ReadSpeech> librivox() {
    const auto dir = soundFixtures() / "librivox";
    std::ifstream in(dir / "transcription");
    std::vector<ReadSpeech> out;
    std::string line;
    const std::regex pattern("<s> (.*) </s> \\((.*)\\)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, pattern)) out.push_back({(dir / (m[2].str() + ".wav")).string(), m[1].str()});
    }
    return out;
}

}  // namespace tavo::test
