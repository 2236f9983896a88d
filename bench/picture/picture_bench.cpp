// Time of the picture scan of a take against the take's length, and what it found.
// usage: tavo-picture-bench [MOVIE] [--series]   (default: the sample take)
// The whole take analysis has to stay within 0.3 x the take's length on two cores, with the
// picture scan on one of them beside the transcription: run it under `taskset -c 0` to see the
// scan's share.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/take/picture_scan.h"
#include "platform/media/media.h"

using namespace tavo;

int main(int argc, char** argv) {
    std::string path = TAVO_BINARY_DIR "/fixtures/sample-take.mp4";
    bool series = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--series") == 0)
            series = true;
        else
            path = argv[i];
    }
    try {
        const media::MovieInfo info = media::probe(path);
        if (info.video.empty()) {
            std::fprintf(stderr, "tavo-picture-bench: %s has no video track\n", path.c_str());
            return 1;
        }
        const auto count = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(info.duration * 10)));
        const auto t0 = std::chrono::steady_clock::now();
        const auto scan = TakeAnalyzer::Picture::scan(path, info.video[0], info.video[0].frameRate, count);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("picture scan: %s, %.2f s of %dx%d at %.2f fps\n", path.c_str(), info.duration,
                    info.video[0].displayWidth, info.video[0].displayHeight, info.video[0].frameRate);
        std::printf("picture scan: %.2f s, %.3f x the take's length\n", took, took / info.duration);
        for (const TakeEvent& e : scan.events) {
            std::printf("  %-8s %6.2f", name(e.kind), e.time);
            if (e.end)
                std::printf(" - %6.2f", *e.end);
            else
                std::printf("         ");
            std::printf("  strength %.3f", e.strength);
            if (e.region)
                std::printf("  region %.3f %.3f %.3f %.3f", e.region->x, e.region->y, e.region->w, e.region->h);
            std::printf("\n");
        }
        if (series)
            for (std::size_t k = 0; k < scan.screen.size(); ++k) {
                std::printf("  %5.1f screen %.4f face %.3f", k / 10.0, scan.screen[k], scan.face[k]);
                if (const auto& f = scan.focus[k]) std::printf("  focus %.3f %.3f %.3f %.3f", f->x, f->y, f->w, f->h);
                std::printf("\n");
            }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavo-picture-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
