// The whole promo road (`tavocut promo`) on the sample take, on two cores (the process and its
// children are held to two CPUs when the machine has more) as on the smallest machine the engine
// must serve, with the story chosen by rule. Prints each run's seconds and stage times, then the
// median total and its ratio to the finished film's duration, and the render stage alone against
// the same duration. With a face region each run also makes the film with the face finish
// (`--face natural --camera`), and both kinds are reported.
// Goals: at most 1.3 times the film's duration, 2 with the face finish.
// usage: tavo-bench-promo [RUNS [TAKE [X,Y,W,H]]]
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "support/two_cores.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::holdToTwoCores;

std::string line(const std::string& text, const std::string& start) {
    const auto at = text.find(start);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

// The seconds after `label` in the summary's time line ("render 22.4s").
double lapOf(const std::string& times, const std::string& label) {
    const auto at = times.find(label + " ");
    return at == std::string::npos ? 0 : std::atof(times.c_str() + at + label.size() + 1);
}

// The runs of one kind of film: their seconds and render stage seconds, and the film's length.
struct Runs {
    std::vector<double> seconds, renders;
    double film = 0;

    void report(const char* what, int cores, double goal) {
        if (film <= 0) throw std::runtime_error("the run reported no film duration");
        std::sort(seconds.begin(), seconds.end());
        std::sort(renders.begin(), renders.end());
        const double median = seconds[seconds.size() / 2], render = renders[renders.size() / 2];
        std::printf(
            "promo%s on %d cores: %.1f s film in %.1f s, %.2f times the film's duration (goal <= %.1f; render %.1f s, "
            "%.2f times)\n",
            what, cores, film, median, median / film, goal, render, render / film);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const std::string take = argc > 2 ? argv[2] : SAMPLE_TAKE_PATH;
    const std::string camera = argc > 3 ? argv[3] : "";
    const int cores = holdToTwoCores();
    try {
        const auto scratch = std::filesystem::temp_directory_path() / "tavo-bench-promo";
        Runs plain, finished;
        // With a camera region each run makes the film without the finish and then with it, so
        // that both meet the same load on the machine.
        auto one = [&](int run, bool face, Runs& into) {
            std::filesystem::remove_all(scratch);
            tavo::process::Options o;
            o.executable = TAVOCUT_PATH;
            o.arguments = {"promo", take, "--out", (scratch / "promo.mp4").string(), "--brain", "device"};
            if (face) o.arguments.insert(o.arguments.end(), {"--face", "natural", "--camera", camera});
            const auto t0 = Clock::now();
            const auto r = tavo::process::run(o);
            into.seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            if (r.exitStatus != 0)
                throw std::runtime_error("tavocut promo failed with status " + std::to_string(r.exitStatus));
            // "reel 16.1 s (talk 9.6 s) · score 105 BPM"
            const std::string reel = line(r.output, "reel ");
            into.film = std::atof(reel.c_str() + 5);
            const std::string times = line(r.output, "time: ");
            into.renders.push_back(lapOf(times, "render"));
            std::printf("run %d%s: %.1f s  (%s)\n", run + 1, face ? " with the face finish" : "", into.seconds.back(),
                        times.c_str());
        };
        for (int run = 0; run < runs; ++run) {
            one(run, false, plain);
            if (!camera.empty()) one(run, true, finished);
        }
        std::filesystem::remove_all(scratch);
        plain.report("", cores, 1.3);
        if (!camera.empty()) finished.report(" with the face finish", cores, 2.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavo-bench-promo: %s\n", e.what());
        return 1;
    }
    return 0;
}
