// Take analysis time as a fraction of the take's duration, with the seconds of each stage and the
// peak memory, on two cores (the process is held to two CPUs when it has more) as on the smallest
// machine the engine must serve. The takes are the build tree's generated sample take repeated to
// 24 s, where the decoders' set-up weighs most, and to 5 minutes (stream copies, so the picture
// and sound are the sample's).
// Each take is analysed in a child process of its own so that its peak memory is its own.
// usage: tavo-bench-take [TAKE.mp4 …]   (default: the two repeated sample takes)
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/take/take_analyzer.h"
#include "support/two_cores.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::holdToTwoCores;

// The analysis of one take, in this process: prints one line with the figures.
int analyseOne(const std::string& take) {
    std::mutex lock;
    std::map<std::string, std::string> stages;
    const auto t0 = Clock::now();
    const tavo::TakeMap map = tavo::TakeAnalyzer::analyze(take, {}, [&](const std::string& line) {
        std::lock_guard g(lock);
        stages[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
    });
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    // The CPU time spread over the two cores is what the wall time would be on an idle machine
    // with both cores busy throughout; on a loaded machine it is the steadier figure.
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const double cpu =
        double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    std::printf(
        "%6.1f s take in %6.2f s: wall %.3f of its duration (goal 0.20), CPU over two cores %.3f; stages: audio "
        "%s, picture %s, words %s, sounds %s; %zu words\n",
        map.duration, took, took / map.duration, cpu / (2 * map.duration), stages["audio"].c_str(),
        stages["picture"].c_str(), stages["words"].c_str(), stages["sounds"].c_str(), map.words.size());
    std::fflush(stdout);
    return 0;
}

std::string repeated(const fs::path& dir, const std::string& sample, int seconds) {
    const fs::path out = dir / ("take-" + std::to_string(seconds) + "s.mp4");
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -stream_loop -1 -i '" + sample + "' -t " +
                            std::to_string(seconds) + " -c copy '" + out.string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg could not repeat the sample take");
    return out.string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--one") {
        try {
            return analyseOne(argv[2]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tavo-bench-take: %s\n", e.what());
            return 1;
        }
    }
    const int cores = holdToTwoCores();
    std::string tmpl = (fs::temp_directory_path() / "tavo-bench-take-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 1;
    int status = 0;
    try {
        std::vector<std::string> takes;
        for (int i = 1; i < argc; ++i) takes.push_back(argv[i]);
        if (takes.empty()) takes = {repeated(tmpl, SAMPLE_TAKE_PATH, 24), repeated(tmpl, SAMPLE_TAKE_PATH, 300)};
        std::printf("take analysis on %d cores\n", cores);
        std::fflush(stdout);
        for (const std::string& take : takes) {
            const pid_t child = fork();
            if (child == 0) {
                execl("/proc/self/exe", argv[0], "--one", take.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            int st = 0;
            rusage use{};
            if (child < 0 || wait4(child, &st, 0, &use) != child || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
                status = 1;
                continue;
            }
            std::printf("        peak memory %.0f MB, %.1f s of CPU\n", double(use.ru_maxrss) / 1024.0,
                        double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                            double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavo-bench-take: %s\n", e.what());
        status = 1;
    }
    fs::remove_all(tmpl);
    return status;
}
