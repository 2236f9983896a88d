// Speed of the reel's whole picture path (decode, look, encode) on the sample take under a busy
// edit, and its time against a bare `ffmpeg -i take -c:v libx264 -preset veryfast` transcode of
// the same frames, both held to two CPUs. Median of three runs each. Goal: ratio ≤ 1.3. Then
// each stage alone (TAVO_BENCH_NO_STAGES leaves that out): decoding, drawing by kind of frame,
// and converting and encoding the finished frames, whose share is the floor of the whole path.
// usage: tavo-bench-render-picture [TAKE.mp4 [RUNS [plain]]]   (default: the generated sample take, 3 runs;
// "plain" renders the take without moves or captions)
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/composed_writer.h"
#include "engine/render/picture_source.h"
#include "platform/media/media.h"
#include "support/two_cores.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

using bench::holdToTwoCores;

// Runs argv from PATH without a shell (the child keeps our two CPUs); returns the exit status.
int spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

tavo::Move move(tavo::Move::Kind kind, double start, double end, double from, double to,
                std::optional<tavo::Rect> focus = {}) {
    tavo::Move m;
    m.kind = kind, m.start = start, m.end = end, m.from = from, m.to = to, m.focus = focus;
    return m;
}

tavo::Caption caption(std::string text, tavo::Caption::Style style, double start, double end,
                      std::vector<std::string> em = {}) {
    tavo::Caption c;
    c.text = std::move(text), c.style = style, c.start = start, c.end = end, c.emphasis = std::move(em);
    return c;
}

// A busy reel over the whole take: a move or a caption on screen nearly all the time.
tavo::Edit busyEdit(double duration) {
    using K = tavo::Move::Kind;
    using S = tavo::Caption::Style;
    tavo::Edit e;
    e.duration = duration;
    e.fps = 30;
    e.picture = {{{0.0, duration}, 0.0, 1}};
    for (double t = 0; t + 4 <= duration; t += 4) {
        e.moves.push_back(move(K::punch, t, t + 0.5, 1, 1.2));
        e.moves.push_back(move(K::push, t + 0.5, t + 2, 1, 1.25, tavo::Rect{0.3, 0.3, 0.4, 0.3}));
        e.moves.push_back(move(K::shake, t + 2, t + 2.4, 1, 0));
        e.moves.push_back(move(K::dim, t + 2.4, t + 3.2, 1, 1));
        e.moves.push_back(move(K::flash, t + 3.2, t + 3.5, 0, 1));
        e.moves.push_back(move(K::zoomTo, t + 3.5, t + 4, 1, 1, tavo::Rect{0.5, 0.1, 0.4, 0.3}));
        e.captions.push_back(caption("The one thing nobody tells you", S::hook, t, t + 1.5, {"nobody"}));
        e.captions.push_back(caption("it used to take me hours every week", S::line, t + 1.5, t + 2.4));
        e.captions.push_back(caption("NOW", S::title, t + 2.4, t + 3.2));
        e.captions.push_back(caption("record", S::word, t + 3.2, t + 4, {"record"}));
    }
    return e;
}

// Where the time goes, each stage alone on one drawing thread: decoding the take, drawing every
// frame (split by what the frame shows), and encoding the finished frames (read back from the
// rendered movie, whose own decoding is timed apart and taken off).
void stages(const std::string& take, const std::string& rendered, const tavo::Renderer::Look& look,
            const std::string& dir, double reference) {
    using namespace tavo;
    const Renderer::Timeline& timeline = look.timeline();
    auto t0 = Clock::now();
    {
        Renderer::PictureSource pictures(take, timeline);
        for (std::int64_t i = 0; i < pictures.frames(); ++i) pictures.frame(i);
    }
    const double decode = since(t0);

    enum Kind { rest, camera, dim, flash, kinds };
    const char* names[kinds] = {"at rest", "camera moving", "dimmed", "flashed"};
    double drawn[kinds] = {}, count[kinds] = {};
    {
        Renderer::PictureSource pictures(take, timeline);
        Renderer::Look::Workspace ws;
        Image out(Renderer::Look::kWidth, Renderer::Look::kHeight, PixelFormat::bgra8);
        for (std::int64_t i = 0; i < pictures.frames(); ++i) {
            const media::Frame* f = pictures.frame(i);
            const double t = timeline.frameTime(i);
            const Kind k = look.level(Move::Kind::dim, t) > 0                   ? dim
                           : look.level(Move::Kind::flash, t) > 0               ? flash
                           : look.camera(t, timeline.shot(t), false).scale != 1 ? camera
                                                                                : rest;
            const auto d0 = Clock::now();
            look.frame(t, {f->width, f->height, f->stride, PixelFormat::bgra8, f->pixels.data()}, false, ws, out);
            drawn[k] += since(d0);
            count[k] += 1;
        }
    }

    t0 = Clock::now();
    {
        media::VideoReader reader(rendered);
        media::Frame f;
        while (reader.next(f)) {
        }
    }
    const double readBack = since(t0);
    t0 = Clock::now();
    {
        media::VideoReader reader(rendered);
        media::MovieWriter writer(dir + "/encoded.mp4", Renderer::Writer::composedSettings(timeline.fps));
        media::Frame f;
        while (reader.next(f)) writer.appendVideo(f.pixels.data(), f.stride, f.time);
        writer.finish(timeline.duration);
    }
    const double encode = since(t0) - readBack;

    double look_ = 0;
    for (double d : drawn) look_ += d;
    std::printf("stages (one drawing thread), seconds and share of the ffmpeg transcode:\n");
    std::printf("  decode take to BGRA   %6.2f s  %.2f\n", decode, decode / reference);
    std::printf("  look, all frames      %6.2f s  %.2f\n", look_, look_ / reference);
    for (int k = 0; k < kinds; ++k)
        if (count[k] > 0)
            std::printf("    %-15s %4.0f frames %6.2f s, %5.1f ms each\n", names[k], count[k], drawn[k],
                        1000 * drawn[k] / count[k]);
    std::printf("  convert + encode      %6.2f s  %.2f  (the encoder's own floor for these frames)\n", encode,
                encode / reference);
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::string take = argc > 1 ? argv[1] : SAMPLE_TAKE_PATH;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int cores = holdToTwoCores();
    std::string dir = (fs::temp_directory_path() / "tavo-render-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    try {
        const tavo::media::MovieInfo info = tavo::media::probe(take, true);
        if (info.video.empty()) throw std::runtime_error("the take has no picture");
        const double duration = std::floor(info.duration * 30) / 30;
        tavo::Edit edit = busyEdit(duration);
        if (argc > 3 && std::string(argv[3]) == "plain") edit.moves.clear(), edit.captions.clear();
        const tavo::Renderer::Timeline timeline(edit, info.duration, info.video[0].minFrameDuration);
        // A person cut-out over the middle of the canvas, so the dims lift someone.
        tavo::Renderer::Cutout cut;
        cut.mask = tavo::Image(1080, 1920, tavo::PixelFormat::gray8);
        for (int y = 0; y < 1920; ++y)
            for (int x = 0; x < 1080; ++x)
                cut.mask.row(y)[x] = std::hypot((x - 540) / 260.0, (y - 1100) / 420.0) < 1 ? 255 : 0;
        cut.headTop = 680.0 / 1920;
        std::map<int, tavo::Renderer::Cutout> cutouts;
        cutouts.emplace(0, std::move(cut));
        const tavo::Renderer::Look look(edit, timeline, {tavo::Renderer::UnitPoint{0.5, 0.45}}, std::move(cutouts));
        const std::vector<float> sound(static_cast<std::size_t>(duration * 48000) * 2, 0.0f);
        const double frames = static_cast<double>(timeline.frames());

        std::vector<double> ours, reference;
        for (int run = 0; run < runs; ++run) {
            auto t0 = Clock::now();
            tavo::Renderer::Writer::write(take, look, sound, dir + "/ours.mp4", {cores, nullptr});
            ours.push_back(since(t0));
            if (std::getenv("TAVO_BENCH_KEEP"))
                fs::copy_file(dir + "/ours.mp4", std::getenv("TAVO_BENCH_KEEP"), fs::copy_options::overwrite_existing);
            t0 = Clock::now();
            if (spawn({"ffmpeg", "-v", "error", "-y", "-i", take, "-frames:v", std::to_string(timeline.frames()),
                       "-c:v", "libx264", "-preset", "veryfast", dir + "/ffmpeg.mp4"}) != 0)
                throw std::runtime_error("ffmpeg failed");
            reference.push_back(since(t0));
        }
        std::printf("render picture path on %d cores: %.0f frames of 1080x1920 in %.2f s, %.1f frames/s\n", cores,
                    frames, median(ours), frames / median(ours));
        std::printf("ffmpeg veryfast transcode of the same frames: %.2f s, %.1f frames/s\n", median(reference),
                    frames / median(reference));
        std::printf("ratio to ffmpeg: %.2f (goal <= 1.3)\n", median(ours) / median(reference));
        if (!std::getenv("TAVO_BENCH_NO_STAGES")) stages(take, dir + "/ours.mp4", look, dir, median(reference));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavo-bench-render-picture: %s\n", e.what());
        fs::remove_all(dir);
        return 1;
    }
    fs::remove_all(dir);
    return 0;
}
