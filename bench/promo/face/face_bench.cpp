// Milliseconds of the face pass per 1080 x 1920 frame, against a plain linear-light pass over the
// same frame measured in the same run; with --out it also writes before/after PNGs at three
// strengths for judging by eye.
// usage: tavo-face-bench [MOVIE-OR-PICTURE] [--talk SECONDS] [--at SECONDS] [--out DIR] [--threads N]
//                        [--camera X,Y,W,H]   (the camera's part of the picture, unit, top-left origin)
// The goal is at most 15 ms per frame on two cores: run it under `taskset -c 0,1`.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/promo/face/face_masks.h"
#include "engine/promo/face/face_pass.h"
#include "engine/promo/face/finish_kernels.h"
#include "platform/image/picture_file.h"
#include "platform/image/raster.h"
#include "platform/media/media.h"
#include "platform/segmentation/segmentation.h"

using namespace tavo;
using Clock = std::chrono::steady_clock;

namespace {

// Copies the frame row by row because its rows lie `stride` bytes apart, which may be more than
// the four bytes per pixel that are kept. The result has its own pixels and does not depend on the
// frame afterwards.
Image toImage(const media::Frame& f) {
    Image img(f.width, f.height, PixelFormat::bgra8);
    for (int y = 0; y < f.height; ++y)
        std::memcpy(img.row(y), f.pixels.data() + static_cast<std::size_t>(y) * f.stride,
                    static_cast<std::size_t>(f.width) * 4);
    return img;
}

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

}  // namespace

// Runs in three parts: an analysis of the talk, the optional before/after pictures, then the
// timings on one 1080 x 1920 frame. Decoding and PNG writing stay outside the per-frame timings,
// while the analysis time includes grabbing its frames. The timings that need a face are left out
// when the first sample has none; the others still run and are printed.
int main(int argc, char** argv) {
    std::string path = TAVO_BINARY_DIR "/fixtures/sample-take.mp4";
    std::string out;
    double talk = 1.0, at = 0.5;
    int threads = 2;
    std::optional<UnitRect> camera;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--talk") && i + 1 < argc)
            talk = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--at") && i + 1 < argc)
            at = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--camera") && i + 1 < argc) {
            UnitRect r;
            // All four numbers have to parse, separated by commas; anything after the fourth is
            // ignored. `camera` is set only once they have, so without the option the look gets an
            // empty region.
            if (std::sscanf(argv[++i], "%lf,%lf,%lf,%lf", &r.x, &r.y, &r.w, &r.h) != 4) {
                std::fprintf(stderr, "tavo-face-bench: --camera wants X,Y,W,H\n");
                return 1;
            }
            camera = r;
        } else
            path = argv[i];
    }
    try {
        // Set ahead of the analysis and of every timing, so that all figures of a run belong to
        // the same thread setting.
        Promo::setFinishThreads(threads);
        media::FrameGrabber grabber(path);
        // A track without a usable rate counts as 30 fps. The rate must stay above zero because
        // frame times further down are computed by dividing by it.
        const double fps = grabber.track().frameRate > 0 ? grabber.track().frameRate : 30;
        // Holds the asked time to at most 0.05 s before the end of the track: in a 10 s take a
        // request for 12 s grabs 9.95 s. A track shorter than 0.05 s gives time 0, never a
        // negative one. The grabber is captured by reference and has to outlive this function
        // object.
        auto frames = [&](double t) -> std::shared_ptr<const Image> {
            return std::make_shared<const Image>(
                toImage(grabber.grab(std::min(t, std::max(grabber.track().duration - 0.05, 0.0)))));
        };
        const Image still = *frames(at);
        std::printf("face bench: %s, %dx%d, analysing %.2f s at %.2f fps\n", path.c_str(), still.width(),
                    still.height(), talk, fps);

        const auto t0 = Clock::now();
        auto options = *Promo::FaceOptions::look("natural", camera);
        Promo::FacePass pass = Promo::FacePass::analyse(frames, talk, fps, {}, options);
        const auto t1 = Clock::now();
        int found = 0;
        // Each sample is an optional face, so a filled one adds 1 and an empty one 0.
        for (const auto& f : pass.faces()) found += f.has_value();
        std::printf("analysis: %.0f ms for %zu samples, %d with a face\n", ms(t0, t1), pass.faces().size(), found);

        if (!out.empty()) {
            std::filesystem::create_directories(out);
            const std::string stem = std::filesystem::path(path).stem().string();
            writePNG(still.view(), out + "/" + stem + "-before.png");
            // `options` keeps the last strength, 1.0, for the timings that follow when pictures
            // are written.
            for (const double strength : {0.5, 0.75, 1.0}) {
                options.strength = strength;
                // Builds on the samples of the analysis above instead of analysing again, so the
                // three pictures differ in strength alone.
                Promo::FacePass p =
                    Promo::FacePass::fromSamples(pass.faces(), pass.lights(), pass.shots(), fps, options, nullptr);
                // The picture was grabbed at `at`, but only `talk` seconds were analysed, so a
                // later time is held to the end of the talk.
                const Image done = p.apply(still.view(), std::min(at, talk));
                char name[64];
                std::snprintf(name, sizeof name, "-after-%.2f.png", strength);
                writePNG(done.view(), out + "/" + stem + name);
            }
            std::printf("wrote %s/%s-before.png and -after-{0.50,0.75,1.00}.png\n", out.c_str(), stem.c_str());
        }

        // Timing on a 1080 x 1920 frame.
        Image frame = still;
        if (still.width() != 1080 || still.height() != 1920) {
            frame = Image(1080, 1920, PixelFormat::bgra8);
            // The larger ratio makes the picture cover the whole canvas, and the negative offset
            // crops what sticks out equally on both sides. A 1920 x 1080 frame gets max(0.5625,
            // 1.778) = 1.778, becomes about 3413 wide and is shifted by about -1167, with no
            // vertical offset.
            const double s = std::max(1080.0 / still.width(), 1920.0 / still.height());
            raster::resample(still.view(), frame, {s, (1080 - still.width() * s) / 2, (1920 - still.height() * s) / 2},
                             raster::Edge::clamp);
        }
        // Analysed anew because the faces found above are measured in pixels of the original size.
        // Every requested time gets the same picture, so a short span is enough.
        Promo::FacePass timed = Promo::FacePass::analyse([&](double) { return std::make_shared<const Image>(frame); },
                                                         0.3, fps, {}, options);
        const int rounds = 20;
        Image sink;
        timed.apply(frame.view(), 0);  // warm up: tables, masks
        const auto a0 = Clock::now();
        for (int i = 0; i < rounds; ++i) sink = timed.apply(frame.view(), 0);  // the mask reused
        const auto a1 = Clock::now();
        // The time goes through nine frame steps and starts over: at 30 fps it runs from 0 to 8/30
        // = 0.267 s, inside the 0.3 s analysed.
        for (int i = 0; i < rounds; ++i)
            sink = timed.apply(frame.view(), (i % 9) / fps);  // segmenting every other frame
        const auto a2 = Clock::now();
        Image ref = frame;
        for (int i = 0; i < rounds; ++i) {
            // The exposure pass changes `ref` in place, so each round starts from a new copy;
            // otherwise the effect would pile up. The copy is part of the reference time.
            ref = frame;
            raster::saturateExpose(ref, 1.05, 0.1);
        }
        const auto a3 = Clock::now();

        // A face that moves a little on every frame, as in a real clip: the face masks are made
        // again for every frame and the person is segmented on every other one.
        std::vector<std::optional<Promo::FaceShape>> moving;
        // One shot number per moved face, all 0, so the whole walk counts as a single shot without
        // a cut.
        std::vector<int> oneShot;
        if (timed.faces().front()) {
            const Promo::FaceShape& f = *timed.faces().front();
            // Only the face shape moves, by up to 13.3 and 5.7 pixels in the last of the 20
            // rounds; the picture beneath it stays the same.
            for (int i = 0; i < rounds; ++i) moving.push_back(f.moved(0.7 * i, 0.3 * i));
            oneShot.assign(moving.size(), 0);
        }
        const auto m0 = Clock::now();
        if (!moving.empty()) {
            Promo::FacePass walk = Promo::FacePass::fromSamples(moving, timed.lights(), oneShot, fps, options, nullptr);
            for (int i = 0; i < rounds; ++i) sink = walk.apply(frame.view(), i / fps);
        }
        const auto m1 = Clock::now();

        const double finishMs = ms(a0, a1) / rounds, passMs = ms(a1, a2) / rounds, refMs = ms(a2, a3) / rounds;
        std::printf(
            "face pass on %d thread(s), 1080x1920: %.2f ms/frame with a kept mask, %.2f ms/frame segmenting every "
            "other frame (goal <= 15)\n",
            threads, finishMs, passMs);
        if (!moving.empty())
            std::printf(
                "a face moving on every frame (masks made each frame, segmentation every other): %.2f ms/frame\n",
                ms(m0, m1) / rounds);

        // The stages of one frame apart, each averaged over the rounds, as wall time and as the
        // processor time of all threads (which other work on the machine does not inflate).
        if (timed.faces().front()) {
            const Promo::FaceShape& face = *timed.faces().front();
            const std::optional<Promo::FaceLight>& light = timed.lights().front();
            // Runs the body once per round and prints averages. What the last round leaves in the
            // captured variables feeds the stages after it, so their order matters.
            auto stage = [&](const char* name, const std::function<void(int)>& body) {
                const auto w0 = Clock::now();
                const std::clock_t c0 = std::clock();
                for (int i = 0; i < rounds; ++i) body(i);
                const double cpu = double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC / rounds;
                std::printf("  %-34s %8.2f ms  (processor %.2f ms)\n", name, ms(w0, Clock::now()) / rounds, cpu);
            };
            std::printf("stages of one frame:\n");
            PriorPersonSegmenter segmenter;
            SegmentationRequest request;
            const Promo::Rect b = face.bounds();
            // Turns the face's pixel box into unit coordinates and flips it vertically: a box with
            // maxY 480 in 1920 rows gets y = 1 - 0.25 = 0.75.
            request.faces = std::vector<UnitRect>{
                {b.x / frame.width(), 1 - b.maxY() / frame.height(), b.w / frame.width(), b.h / frame.height()}};
            std::optional<Image> seg;
            stage("person segmentation", [&](int) { seg = segmenter.segment(frame.view(), request); });
            Promo::PersonMask mask;
            // Puts a first mask in place untimed, so that the timed rounds blend into an existing
            // mask.
            if (seg) mask = mask.averaged(seg->view(), 0);
            stage("person mask blend", [&](int i) { mask = mask.averaged(seg ? seg->view() : ImageView{}, i / fps); });
            Promo::MatteFit matte;
            // Points into the bytes of `mask` without owning them, so `mask` must not be changed
            // or replaced while the stages below use this view.
            const ImageView maskView{int(mask.width), int(mask.height), mask.width, PixelFormat::gray8,
                                     mask.bytes.data()};
            if (seg) stage("person matte fit", [&](int) { Promo::fitPersonMatte(maskView, frame.view(), matte); });
            // The same in the face pass's two steps: the half-size lumas (which the finish reads
            // too), then the fit from them.
            Promo::Plane half;
            stage("  half-size lumas", [&](int) { Promo::halfLumas(frame.view(), half); });
            if (seg)
                stage("  fit from the lumas",
                      [&](int) { Promo::fitPersonMatte(maskView, half, frame.width(), frame.height(), matte); });
            const Promo::Shade shade = Promo::shadeOf(face, light);
            // The masks are built and dropped in each round, for a face shifted half a pixel
            // further each time.
            stage("face masks", [&](int i) { Promo::Masks m(face.moved(0.5 * i, 0), shade.side); });
            Promo::Finish finish;
            finish.look.shape = options.shape;
            // This frame and the two below differ only in the matte: the fit applied by rows, a
            // full-size plane, or none. Comparing their times gives the cost of each way. They
            // hold pointers to `matte` and `fullMatte`, which have to stay alive.
            const Promo::FinishFrame ff{face, timed.presence().front(), light, nullptr, seg ? &matte : nullptr};
            sink = finish.apply(frame.view(), ff, options.strength);  // masks made once
            stage("finish, masks kept, matte by rows",
                  [&](int) { sink = finish.apply(frame.view(), ff, options.strength); });
            Promo::Plane fullMatte;
            if (seg)
                stage("person matte, full size", [&](int) { Promo::personMatte(maskView, frame.view(), fullMatte); });
            const Promo::FinishFrame ffFull{face, timed.presence().front(), light, seg ? &fullMatte : nullptr};
            stage("finish, masks kept, full matte",
                  [&](int) { sink = finish.apply(frame.view(), ffFull, options.strength); });
            const Promo::FinishFrame bare{face, timed.presence().front(), light, nullptr};
            stage("finish, masks kept, no matte",
                  [&](int) { sink = finish.apply(frame.view(), bare, options.strength); });
            // Repeats the reference inside the table, so that it too is shown with its processor
            // time.
            stage("reference", [&](int) {
                ref = frame;
                raster::saturateExpose(ref, 1.05, 0.1);
            });
        }
        // The ratio takes the pass that segments every other frame, not the cheaper one with a
        // kept mask.
        std::printf("reference (copy + linear-light saturation/exposure): %.2f ms/frame; ratio %.2f\n", refMs,
                    passMs / refMs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavo-face-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
