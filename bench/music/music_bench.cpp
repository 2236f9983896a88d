// The music analysis on 2 cores: its time per minute of song on a generated 3-minute song, and
// over the set of styled songs the beat tracker is judged on, with the mean beat F-measure there.
#include "platform/music/music_analyzer.h"
#include "platform/music/wav_file.h"
#include "support/run_process.h"
#include "support/styled_songs.h"

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generates songs by running the program at SAMPLE_SONG_PATH, analyses them in this process and
// prints speed and beat accuracy. One long song is analysed three times for speed, then each
// styled song once for speed and for its score against the beats in the generated JSON. All songs
// reuse the same two paths, so each must be read before the next is made. Generating and reading
// stay outside the timed spans.
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

int main() {
    // The process id keeps runs going on at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("tavo-bench-music-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto wav = (dir / "song.wav").string(), truth = (dir / "song.json").string();
    auto made = tavo::test::runProcess({SAMPLE_SONG_PATH, wav, truth, "--bpm", "128", "--seconds", "180"});
    if (made.status != 0) {
        std::fprintf(stderr, "music bench: cannot make the song: %s", made.err.c_str());
        return 1;
    }
    const auto song = tavo::test::readWav(wav);
    // The samples of all channels are counted together: 15,876,000 of them in stereo at 44,100 Hz
    // are 180 s, or 3 minutes.
    const double minutes = static_cast<double>(song.samples.size()) / song.channels / song.rate / 60;
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        auto t0 = Clock::now();
        auto result = tavo::MusicAnalyzer::analyze(song.samples, song.rate, song.channels);
        // Other load on the machine can only add time, so the fastest run is the closest to the
        // true cost.
        best = std::min(best, since(t0));
        if (!result.rhythm) std::fprintf(stderr, "music bench: no rhythm found\n");
    }
    std::printf("music analysis: %.2f s per minute of song (%.1f min, %d Hz, %d channels; best of 3; goal 1.00)\n",
                best / minutes, minutes, song.rate, song.channels);

    double setSeconds = 0, setMinutes = 0, fSum = 0, fWorst = 1;
    std::string worst;
    for (const auto& styled : tavo::test::styledSongs()) {
        auto argv = styled.arguments(wav, truth);
        argv.insert(argv.begin(), SAMPLE_SONG_PATH);
        made = tavo::test::runProcess(argv);
        if (made.status != 0) {
            std::fprintf(stderr, "music bench: cannot make %s: %s", styled.name().c_str(), made.err.c_str());
            return 1;
        }
        const auto s = tavo::test::readWav(wav);
        const auto t = nlohmann::json::parse(std::ifstream(truth));
        auto t0 = Clock::now();
        const auto result = tavo::MusicAnalyzer::analyze(s.samples, s.rate, s.channels);
        setSeconds += since(t0);
        setMinutes += static_cast<double>(s.samples.size()) / s.channels / s.rate / 60;
        // A song without a rhythm scores 0 and still counts in the mean, so a failed analysis
        // lowers it.
        const double f =
            result.rhythm ? tavo::test::fMeasure(result.rhythm->beats, t["beats"].get<std::vector<double>>(), 0.07) : 0;
        fSum += f;
        if (f < fWorst) fWorst = f, worst = styled.name();
    }
    fs::remove_all(dir);
    const auto count = static_cast<double>(tavo::test::styledSongs().size());
    // Each song weighs the same in the F-measure, but the speed is total seconds over total
    // minutes: 2 s for a 1-minute song and 2 s for a 4-minute one give 4 / 5 = 0.80, not the
    // average of 2 and 0.5.
    std::printf(
        "music beats: mean F-measure %.3f over %d styled songs (worst %.3f, %s; goal 0.95); "
        "%.2f s per minute of song there (goal 1.00)\n",
        fSum / count, static_cast<int>(count), fWorst, worst.c_str(), setSeconds / setMinutes);
    return 0;
}
