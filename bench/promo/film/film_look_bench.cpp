// Milliseconds per frame of the Film look alone (no decoding, no encoding), over the talk with a
// caption and a notification card, against a reference measured in the same run: one plain copy
// of a 1080 × 1920 canvas. Goal: at most 6 ms per frame on two threads; run under
// `taskset -c 0,1`.
// usage: tavo-film-look-bench [--frames DIR] [--talk-only]
//   DIR: also write PNGs at the film's key moments; --talk-only: time the talk frames alone (for
//   a profiler).

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "../look_bench_scene.h"
#include "engine/promo/film/film_look.h"
#include "platform/drawing/chrome_kit.h"
#include "platform/image/picture_file.h"
#include "platform/image/raster.h"

using namespace tavo;
using bench::script;
using bench::videoFrame;

int main(int argc, char** argv) {
    std::string frames;
    bool talkOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = argv[++i];
        else if (std::strcmp(argv[i], "--talk-only") == 0)
            talkOnly = true;
    }
    Brand brand{"Tavo",          "Talk once. Post everywhere.",
                "Get Tavo free", "Free for Linux. No account needed.",
                "tavo",          "3a7bd5",
                "0b2a66",        std::nullopt,
                std::nullopt,    std::nullopt,
                std::nullopt};
    PromoCopy copy;
    copy.headline = {"Your take, cut for you", "in one click"};
    copy.windowTitle = "Tavo — my-first-take";
    const Image video = videoFrame();
    const ImageView view = video.view();

    const auto t0 = std::chrono::steady_clock::now();
    Promo::Film film(script(), copy, brand, {0, 23, 36});
    const double made = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Image out;
    if (!frames.empty()) {
        std::filesystem::create_directories(frames);
        struct Shot {
            const char* name;
            double t;
        };
        for (const Shot& s : {Shot{"title", 1.0}, Shot{"opening", 1.95}, Shot{"talk-caption", 3.3},
                              Shot{"note-in", 4.15}, Shot{"note", 5.0}, Shot{"payoff", 12.6}, Shot{"dock", 13.8},
                              Shot{"into-dock", 14.5}, Shot{"end-early", 15.4}, Shot{"end", 17.0}}) {
            film.frame(s.t, &view, out);
            writePNG(out.view(), std::filesystem::path(frames) / (std::string(s.name) + ".png"));
        }
    }
    Image ref(1080, 1920, PixelFormat::bgra8);
    const int n = 120;
    // Times over a span of film time; the first pass warms the caches (every text drawn once).
    // On a shared machine the processor time (both threads together) shows the work when the
    // clock time also holds the waits for a turn.
    double processor = 0;
    const auto perFrame = [&](double from, double to, const ImageView* clip) {
        for (int i = 0; i < n; ++i) film.frame(from + i * ((to - from) / n), clip, out);
        const std::clock_t used = std::clock();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) film.frame(from + i * ((to - from) / n), clip, out);
        processor = 1000.0 * static_cast<double>(std::clock() - used) / CLOCKS_PER_SEC / n;
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / n;
    };
    const double look = perFrame(2.4, 13.4, &view);
    const double lookProcessor = processor;
    if (talkOnly) {
        std::printf("film look: %.2f ms per talk frame (%.2f ms of processor time)\n", look, lookProcessor);
        return 0;
    }
    const double noClip = perFrame(2.4, 13.4, nullptr);
    const double title = perFrame(0, 2.3, &view);
    const double close = perFrame(13.5, 16, &view);
    auto a = std::chrono::steady_clock::now();
    a = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) raster::copy(video.view(), ref);
    const double copyMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count() / n;
    std::printf("film look: scene made in %.0f ms\n", made * 1000);
    std::printf("film look: %.2f ms per talk frame (goal 6), %.1f x one canvas copy (%.2f ms)\n", look, look / copyMs,
                copyMs);
    std::printf("film look: %.2f ms of processor time per talk frame, both threads together\n", lookProcessor);
    std::printf("film look: %.2f ms per talk frame without a clip frame to scale\n", noClip);
    std::printf("film look: %.2f ms per title-card and opening frame, %.2f ms per closing frame\n", title, close);
    return 0;
}
