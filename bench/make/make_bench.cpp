// The whole music-reel road (`tavocut make`) on the sample take and song, on two cores (the
// process and its children are held to two CPUs when the machine has more) as on the smallest
// machine the engine must serve, with a cold song cache as on a first run. Prints the seconds,
// the ratio to the take's duration and the stage times of each run; the median
// of the runs (1 unless a count is given).
// usage: tavo-bench-make [RUNS [TAKE SONG]]
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/media.h"
#include "platform/process/process.h"
#include "support/two_cores.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::holdToTwoCores;

std::string line(const std::string& text, const std::string& start) {
    const auto at = text.find("\n" + start);
    if (at == std::string::npos) return "";
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const std::string take = argc > 3 ? argv[2] : SAMPLE_TAKE_PATH;
    const std::string song = argc > 3 ? argv[3] : SAMPLE_SONG_PATH;
    const int cores = holdToTwoCores();
    try {
        const double duration = tavo::media::probe(take, true).duration;
        const auto scratch = std::filesystem::temp_directory_path() / "tavo-bench-make";
        std::vector<double> seconds;
        for (int run = 0; run < runs; ++run) {
            std::filesystem::remove_all(scratch);
            std::filesystem::create_directories(scratch / "cache");
            // A cold song cache, as on the first run on a song.
            setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
            tavo::process::Options o;
            o.executable = TAVOCUT_PATH;
            o.arguments = {"make", take, song, "--out", (scratch / "out").string()};
            const auto t0 = Clock::now();
            const auto r = tavo::process::run(o);
            seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            if (r.exitStatus != 0)
                throw std::runtime_error("tavocut make failed with status " + std::to_string(r.exitStatus));
            std::printf("run %d: %.1f s  (%s)\n", run + 1, seconds.back(), line(r.output, "time: ").c_str());
        }
        std::filesystem::remove_all(scratch);
        std::sort(seconds.begin(), seconds.end());
        const double median = seconds[seconds.size() / 2];
        std::printf("make on %d cores: %.1f s take and song in %.1f s, %.2f times the take's duration\n", cores,
                    duration, median, median / duration);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavo-bench-make: %s\n", e.what());
        return 1;
    }
    return 0;
}
