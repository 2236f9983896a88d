#include "engine/render/composed_writer.h"

#include <algorithm>
#include <cmath>

#include "engine/render/compositor.h"
#include "engine/render/picture_source.h"
#include "engine/render/render_failure.h"

namespace tavo::Renderer::Writer {

namespace {
constexpr int kRate = 48000;
constexpr int kChannels = 2;

// A take larger than it needs to be to cover the canvas is read at the size that just covers it:
// the reader averages each picture down once, and the look then samples a picture no larger
// than the canvas instead of skipping over most of a large one. Smaller takes are read as they
// are and enlarged by the look alone, so no picture is interpolated twice.
//
// The take is decoded on the reading thread alone: the drawing and the encoder keep every core
// busy, so decoding threads would gain no time, and each holds pictures of its own (some 14 MB
// at 1080 x 1920 on two cores). The pictures are the same however many threads decode them.
media::ReadOptions coverSize(const std::string& take) {
    media::ReadOptions options;
    options.threads = 1;
    const media::MovieInfo info = media::probe(take);
    if (info.video.empty()) return options;
    const media::VideoTrack& v = info.video.front();
    const int w = v.displayWidth > 0 ? v.displayWidth : v.width, h = v.displayHeight > 0 ? v.displayHeight : v.height;
    if (w <= 0 || h <= 0) return options;
    const double k = std::max(double(Look::kWidth) / w, double(Look::kHeight) / h);
    if (k >= 1) return options;
    options.width = std::max(Look::kWidth, static_cast<int>(std::lround(w * k)));
    options.height = std::max(Look::kHeight, static_cast<int>(std::lround(h * k)));
    return options;
}

}  // namespace

media::WriterSettings composedSettings(double fps) {
    media::WriterSettings s = settings(Look::kWidth, Look::kHeight, fps);
    s.video.bitRate = fps > 40.0 ? 16'000'000 : 12'000'000;
    s.video.keyFrameInterval = static_cast<int>(std::max(1.0, nearest(2 * fps)));
    return s;
}

void write(const std::string& take, const Look& look, const std::vector<float>& audio, const std::string& to,
           const Options& options) {
    const Timeline& timeline = look.timeline();
    PictureSource pictures(take, timeline, coverSize(take));
    media::MovieWriter writer(to, composedSettings(timeline.fps));
    const std::int64_t frames = pictures.frames();
    const std::size_t soundFrames = audio.size() / (options.monoSound ? 1 : kChannels);
    const std::size_t reelFrames = static_cast<std::size_t>(std::llround(timeline.duration * kRate));
    std::size_t sent = 0;        // sound frames appended so far
    std::vector<float> doubled;  // a piece of mono sound made stereo
    // The sound follows the pictures, up to the end of each frame, so the two stay interleaved.
    auto sendSound = [&](std::size_t upTo) {
        upTo = std::min(upTo, reelFrames);
        if (upTo <= sent) return;
        const std::size_t have = std::min(upTo, soundFrames);
        while (options.monoSound && have > sent) {
            const std::size_t n = std::min<std::size_t>(have - sent, kRate);
            doubled.resize(n * kChannels);
            for (std::size_t k = 0; k < n; ++k) doubled[2 * k] = doubled[2 * k + 1] = audio[sent + k];
            writer.appendAudio(0, doubled.data(), n);
            sent += n;
        }
        if (have > sent) {
            writer.appendAudio(0, audio.data() + sent * kChannels, have - sent);
            sent = have;
        }
        if (upTo > sent) {  // past the end of the sound: silence
            static const std::vector<float> quiet(static_cast<std::size_t>(kRate) * kChannels, 0.0f);
            while (sent < upTo) {
                const std::size_t n = std::min<std::size_t>(upTo - sent, kRate);
                writer.appendAudio(0, quiet.data(), n);
                sent += n;
            }
        }
    };
    Compositor::run(
        look, frames, [&](std::int64_t i) { return pictures.share(i); },
        [&](std::int64_t i, const Image& picture) {
            writer.appendVideo(picture.data(), static_cast<int>(picture.stride()), timeline.frameTime(i));
            sendSound(static_cast<std::size_t>(std::llround(timeline.frameTime(i + 1) * kRate)));
        },
        {options.workers, options.stop});
    if (options.stop && options.stop->load()) throw Failure("stopped");
    sendSound(reelFrames);
    writer.finish(timeline.duration);
}

}  // namespace tavo::Renderer::Writer
