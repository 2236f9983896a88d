// `tavocut render` as a whole (frame preparation, drawing and encoding, the cover) on a 24 s take
// (the sample take repeated by stream copy) against ffmpeg re-encoding the clean movie that render
// wrote, at the writer's own settings (libx264 High, veryfast, 12 Mb/s capped at 18, the same
// key-frame interval, 2 threads, no look-ahead thread): the encoder's own cost for those frames.
// ffmpeg's default, with a look-ahead thread of the encoder's own, is timed beside it for
// comparison. All held to two CPUs, taking turns, in the same run; the median of each. Goal:
// ratio <= 1.25 against the writer's settings.
// usage: tavo-bench-render-whole [RUNS [EDIT.json TAKE.mp4]]
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/reencode.h"
#include "support/two_cores.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::holdToTwoCores;

// Runs argv (from PATH when it has no slash) quietly; its seconds.
double run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto t0 = Clock::now();
    const int started = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (started != 0) throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " " + args[1] + " failed");
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int cores = holdToTwoCores();
    std::string dir = (fs::temp_directory_path() / "tavo-bench-render-whole-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    const fs::path d(dir);
    setenv("XDG_CACHE_HOME", (d / "cache").c_str(), 1);
    int status = 0;
    try {
        std::string take, edit;
        if (argc > 3) {
            edit = argv[2], take = argv[3];
        } else {
            take = (d / "take.mp4").string();
            run({"ffmpeg", "-nostdin", "-y", "-stream_loop", "-1", "-i", SAMPLE_TAKE_PATH, "-t", "24", "-c", "copy",
                 take});
            run({TAVOCUT_PATH, "make", take, SAMPLE_SONG_PATH, "--out", (d / "made").string()});
            edit = (d / "made" / "edit.json").string();
        }
        std::vector<double> ours, encoder, threaded;
        const std::string clean = (d / "reel" / "reel.mp4").string(), again = (d / "ffmpeg.mp4").string();
        for (int r = 0; r < runs; ++r) {
            ours.push_back(run({TAVOCUT_PATH, "render", edit, take, "--out", (d / "reel").string()}));
            encoder.push_back(run(bench::reencodeAtWriterSettings(clean, again)));
            threaded.push_back(run(bench::reencodeWithLookaheadThread(clean, again)));
            std::printf("run %d: render %.2f s, ffmpeg re-encode %.2f s (with a look-ahead thread %.2f s)\n", r + 1,
                        ours.back(), encoder.back(), threaded.back());
            std::fflush(stdout);
        }
        std::printf(
            "render on %d cores: %.2f s; ffmpeg re-encoding its clean movie at the writer's settings: %.2f s; ratio "
            "%.2f (goal <= 1.25)\n",
            cores, median(ours), median(encoder), median(ours) / median(encoder));
        std::printf("  against ffmpeg with the encoder's own look-ahead thread (%.2f s): ratio %.2f\n",
                    median(threaded), median(ours) / median(threaded));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavo-bench-render-whole: %s\n", e.what());
        status = 1;
    }
    fs::remove_all(d);
    return status;
}
