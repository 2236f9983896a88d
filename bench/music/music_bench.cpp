// Prints how long the music analysis takes per minute of song, on a generated 3-minute song.
#include "platform/music/music_analyzer.h"
#include "platform/music/wav_file.h"
#include "support/run_process.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

int main() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tavo-bench-music-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto wav = (dir / "song.wav").string(), truth = (dir / "song.json").string();
    auto made = tavo::test::runProcess({SAMPLE_SONG_PATH, wav, truth, "--bpm", "128", "--seconds", "180"});
    if (made.status != 0) {
        std::fprintf(stderr, "music bench: cannot make the song: %s", made.err.c_str());
        return 1;
    }
    const auto song = tavo::test::readWav(wav);
    fs::remove_all(dir);
    const double minutes = static_cast<double>(song.samples.size()) / song.channels / song.rate / 60;
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        auto t0 = std::chrono::steady_clock::now();
        auto result = tavo::MusicAnalyzer::analyze(song.samples, song.rate, song.channels);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        if (!result.rhythm) std::fprintf(stderr, "music bench: no rhythm found\n");
    }
    std::printf("music analysis: %.2f s per minute of song (%.1f min, %d Hz, %d channels; best of 3)\n",
                best / minutes, minutes, song.rate, song.channels);
    return 0;
}
