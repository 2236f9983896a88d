/*
 * Draws fixed scenes with the compositor, either to time it or to save pictures for inspection.
 * Both entry points load their sample pictures from files named in the environment, build a scene
 * for each combination of layout and style, and hand it to Compositor::compose. bench() repeats
 * each scene and prints the time per frame, while run() composes each once and writes it as a PNG.
 * The result is an exit status: a missing sample or a failed write is reported there and in the
 * output instead of being thrown.
 */
#include "app/checks/render_check.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <QBuffer>
#include <QImage>

#include "platform/faces/faces.h"
#include "platform/files/replace_file.h"
#include "platform/log/log.h"
#include "platform/text/format.h"

namespace tavo::app::RenderCheck {

namespace {

struct Combination {
    Layout layout;
    FrameStyle style;
    bool cameraOn = true;
};

// The "-cam" suffix keeps apart combinations that differ only in the camera, such as the first two
// that run() draws.
std::string fileName(const Combination& c) {
    return std::string(rawValue(c.layout)) + "-" + std::string(rawValue(c.style)) + (c.cameraOn ? "-cam" : "") + ".png";
}

Prefs prefsFor(const Combination& c) {
    Prefs p;
    p.layout = c.layout;
    p.style = c.style;
    p.cameraOn = c.cameraOn;
    return p;
}

// Width over height of the screen slot. A layout without one gets 0.5625, the shape of the
// 1080x1920 frame, so callers can always divide by the result.
double screenAspect(const Slots& slots) {
    if (slots.screen && slots.screen->height > 0) return slots.screen->width / slots.screen->height;
    return 0.5625;
}

// A sample picture as premultiplied BGRA rows; nothing when the variable is unset or the file
// can't be read as a picture.
std::optional<Image> loadSample(const char* variable, std::string& path) {
    const char* value = std::getenv(variable);
    if (!value) return std::nullopt;
    // Set before the file is read, so the caller can name the file that failed.
    path = value;
    QImage picture(QString::fromStdString(path));
    if (picture.isNull()) return std::nullopt;
    // On a little-endian machine this format lies in memory as B, G, R, A, which is what bgra8
    // needs. Rows are copied one at a time because the two pictures may pad theirs differently.
    picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Image out(picture.width(), picture.height(), PixelFormat::bgra8);
    for (int y = 0; y < out.height(); ++y)
        std::memcpy(out.row(y), picture.constScanLine(y), static_cast<std::size_t>(out.width()) * 4);
    return out;
}

// Encodes the frame as PNG and replaces the file with it; throws on failure.
void writePNG(const Image& frame, int width, int height, const std::filesystem::path& to) {
    // The QImage only borrows the frame's pixels, so the frame has to outlive it. Converting to
    // RGBA8888 makes a copy and undoes the premultiplication.
    const QImage view(frame.data(), width, height, static_cast<qsizetype>(frame.stride()),
                      QImage::Format_ARGB32_Premultiplied);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The PNG is built in memory first, so a failed encoding leaves an existing file as it was.
    if (!view.convertToFormat(QImage::Format_RGBA8888).save(&buffer, "PNG"))
        throw std::runtime_error("can't encode the picture");
    files::replaceFile(to, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace

// A fixed view 500 points wide, with its height following the slot: at 0.5625 it is about 889
// points high.
Rect benchCam(const Slots& slots) {
    const double a = screenAspect(slots);
    return {800, 300, 500, 500 / a};
}

Rect canvasRenderCam(const Slots& slots, double displayWidth, double displayHeight) {
    const double a = screenAspect(slots);
    const double w0 = slots.screen ? slots.screen->width : canvasWidth;
    // The height at which 14-point text of the display shows at 11.5 points on the phone.
    const double h = w0 * 14 * 0.37222222222222223 / 11.5 / a;
    // Every layout's view starts where the whole canvas's does: centred, a shorter one (the
    // floating card's) began halfway down the sample's window title and cut it in half.
    const double full = canvasHeight * 14 * 0.37222222222222223 / 11.5;
    // The view is centred across at 55% of the display's width, but its top comes from `full` and
    // not from its own height, so before clamping it is the same for all layouts.
    const Rect cam{0.55 * displayWidth - a * h / 2, 0.45 * displayHeight - full / 2, a * h, h};
    return cam.clamped({0, 0, displayWidth, displayHeight});
}

// Prints wall time per frame for four scenes, each at full and half scale. Both samples are
// required, since every scene is given a screen and a camera picture.
int bench() {
    std::string screenPath, cameraPath;
    const auto screen = loadSample("TAVO_SAMPLE_SCREEN", screenPath);
    const auto camera = loadSample("TAVO_SAMPLE_CAMERA", cameraPath);
    if (!screen || !camera) {
        Log::line("Tavo", "the benchmark needs TAVO_SAMPLE_SCREEN and TAVO_SAMPLE_CAMERA pictures");
        return inputMissing;
    }
    Compositor compositor;
    const ImageView screenView = screen->view(), cameraView = camera->view();
    // The sample counts as two pixels per point, so a picture 2880x1800 stands for a display of
    // 1440x900 points.
    const Rect source{0, 0, screen->width() / 2.0, screen->height() / 2.0};

    // A reference measured in the same run: copying one full frame.
    {
        Image a(1080, 1920, PixelFormat::bgra8), b(1080, 1920, PixelFormat::bgra8);
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 60; ++i) std::memcpy(b.data(), a.data(), static_cast<std::size_t>(a.stride()) * 1920);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 60;
        Log::line("reference", text::format("copying one 1080x1920 frame takes %.2f ms (one thread)", ms));
    }

    const Combination combinations[] = {{Layout::screen, FrameStyle::bleed},
                                        {Layout::screen, FrameStyle::floating},
                                        {Layout::split, FrameStyle::floating},
                                        {Layout::me, FrameStyle::bleed}};
    Image full(1080, 1920, PixelFormat::bgra8);
    for (const Combination& c : combinations) {
        const Slots slots = Geometry::slots(prefsFor(c));
        const FrameScene scene{slots, benchCam(slots), source, {0.2, 0.1, 0.5, 0.8}, true};
        for (const double scale : {1.0, 0.5}) {
            std::shared_ptr<Image> preview;
            Image* into = &full;
            if (scale != 1.0) {
                // The half-scale target comes from the compositor itself; when it has none to
                // give, that scale is skipped and no line is printed for it.
                preview = compositor.previewBuffer(scale);
                if (!preview) continue;
                into = preview.get();
            }
            // Five frames go untimed, so that work done only on first use does not count in the
            // average over the sixty that follow.
            for (int i = 0; i < 5; ++i) compositor.compose(scene, &screenView, &cameraView, scale, *into);
            const auto t0 = std::chrono::steady_clock::now();
            const std::clock_t cpu0 = std::clock();
            for (int i = 0; i < 60; ++i) compositor.compose(scene, &screenView, &cameraView, scale, *into);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 60;
            // Processor time of all threads, for reading the wall time on a busy machine.
            const double cpuMs = 1000.0 * double(std::clock() - cpu0) / CLOCKS_PER_SEC / 60;
            Log::raw(text::format("  processor time %.2f ms/frame over %d threads\n", cpuMs, compositor.threads()));
            std::printf("%s %s scale %.1f %.2f ms/frame\n", std::string(rawValue(c.layout)).c_str(),
                        std::string(rawValue(c.style)).c_str(), scale, ms);
            std::fflush(stdout);
        }
    }
    return ok;
}

// Writes one PNG per combination into the folder. Only a missing screen sample ends it early;
// after other failures it draws what it can and returns the failure at the end.
int run(const std::filesystem::path& folder) {
    std::error_code ignored;
    // An error here is not reported on its own: if the folder is missing, each picture fails to
    // write and sets the status below.
    std::filesystem::create_directories(folder, ignored);
    std::string screenPath, cameraPath;
    const auto screen = loadSample("TAVO_SAMPLE_SCREEN", screenPath);
    if (!screen) {
        std::printf("no TAVO_SAMPLE_SCREEN\n");
        return inputMissing;
    }
    int status = ok;
    const auto camera = loadSample("TAVO_SAMPLE_CAMERA", cameraPath);
    // Leaving the camera variable unset is a valid way to run and keeps the status ok. A variable
    // that names an unreadable file changes the status, though the pictures are still drawn.
    if (!camera && std::getenv("TAVO_SAMPLE_CAMERA")) {
        Log::line("Tavo", "can't read the camera sample " + cameraPath + "; drawing without a camera");
        status = inputMissing;
    }
    std::optional<Rect> face;
    if (camera) {
        try {
            FaceDetector detector;
            FaceOptions options;
            options.origin = Origin::bottomLeft;
            const auto faces = detector.detect(camera->view(), options);
            // Only the first face found is used, to place the camera crop. With no face, or when
            // detection throws, `face` stays empty and the status is unchanged.
            if (!faces.empty()) face = Rect{faces[0].box.x, faces[0].box.y, faces[0].box.w, faces[0].box.h};
        } catch (const std::exception& e) {
            Log::line("Tavo", std::string("face detection failed: ") + e.what());
        }
        if (face)
            std::printf("face: (%g, %g, %g, %g)\n", face->x, face->y, face->width, face->height);
        else
            std::printf("face: none\n");
    }

    Compositor compositor;
    const double displayWidth = screen->width() / 2.0, displayHeight = screen->height() / 2.0;
    const ImageView screenView = screen->view();
    std::optional<ImageView> cameraView;
    if (camera) cameraView = camera->view();
    const Combination combinations[] = {
        {Layout::screen, FrameStyle::bleed, false},   {Layout::screen, FrameStyle::bleed, true},
        {Layout::screen, FrameStyle::floating, true}, {Layout::split, FrameStyle::bleed, true},
        {Layout::split, FrameStyle::floating, true},  {Layout::me, FrameStyle::bleed, true}};
    Image frame(1080, 1920, PixelFormat::bgra8);
    for (const Combination& c : combinations) {
        const Slots slots = Geometry::slots(prefsFor(c));
        FrameScene scene{slots,
                         canvasRenderCam(slots, displayWidth, displayHeight),
                         {0, 0, displayWidth, displayHeight},
                         {0, 0, 1, 1},
                         true};
        // Replaces the whole-picture crop set above with one made for this layout's slots, the
        // camera's size and the face, if any.
        if (camera) scene.crop = Geometry::cameraCrop(slots, camera->width(), camera->height(), face);
        // A null camera tells compose() to draw without one, either because the combination has it
        // off or because no sample was loaded.
        const ImageView* cam = (camera && c.cameraOn) ? &*cameraView : nullptr;
        compositor.compose(scene, &screenView, cam, 1.0, frame);
        const std::string name = fileName(c);
        try {
            writePNG(frame, 1080, 1920, folder / name);
            std::printf("wrote %s\n", name.c_str());
        } catch (const std::exception& e) {
            Log::line("Tavo", "can't write " + (folder / name).string() + ": " + e.what());
            // The loop goes on to the remaining pictures. This status replaces an earlier
            // inputMissing, so a failed write is what the caller sees when both happened.
            status = writeFailed;
        }
        std::fflush(stdout);
    }
    return status;
}

}  // namespace tavo::app::RenderCheck
