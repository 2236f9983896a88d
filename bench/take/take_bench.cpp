// Take analysis time of the sample take as a fraction of its duration, and the real-time factor
// of the transcription inside it, on two cores (the process is held to two CPUs when it has more)
// as on the smallest machine the engine must serve. Median of three runs.
// usage: tavo-bench-take [TAKE.mp4]   (default: the build tree's generated sample take)
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/take/take_analyzer.h"
#include "engine/take/transcript.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int holdToTwoCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    cpu_set_t two;
    CPU_ZERO(&two);
    int n = 0;
    for (int c = 0; c < CPU_SETSIZE && n < 2; ++c) {
        if (CPU_ISSET(c, &allowed)) CPU_SET(c, &two), ++n;
    }
    return sched_setaffinity(0, sizeof two, &two) == 0 ? n : CPU_COUNT(&allowed);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string take = argc > 1 ? argv[1] : SAMPLE_TAKE_PATH;
    const int cores = holdToTwoCores();
    try {
        std::vector<double> whole, words;
        double duration = 0, audioSeconds = 0;
        for (int run = 0; run < 3; ++run) {
            const auto t0 = Clock::now();
            const tavo::TakeMap map = tavo::TakeAnalyzer::analyze(take, {});
            whole.push_back(since(t0));
            duration = map.duration;

            const auto audio = tavo::TakeAnalyzer::Audio::read(take);
            if (!audio) throw std::runtime_error("the take has no sound");
            audioSeconds = double(audio->samples.size()) / tavo::TakeAnalyzer::Audio::sampleRate;
            const auto t1 = Clock::now();
            tavo::TakeAnalyzer::Transcript::words(*audio, {});
            words.push_back(since(t1));
        }
        std::printf("take analysis on %d cores: %.1f s take in %.2f s, %.3f of its duration (goal 0.3)\n", cores,
                    duration, median(whole), median(whole) / duration);
        std::printf("transcription: %.1f s of sound in %.2f s, real-time factor %.3f\n", audioSeconds,
                    median(words), median(words) / audioSeconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavo-bench-take: %s\n", e.what());
        return 1;
    }
    return 0;
}
