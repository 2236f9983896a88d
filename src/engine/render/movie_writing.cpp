#include "engine/render/movie_writing.h"

#include <algorithm>
#include <filesystem>

#include "engine/render/render_failure.h"
#include "platform/pixels/pixels.h"

namespace tavo::Renderer::Writer {

namespace {
constexpr int kEncoderThreads = 4;  // at most, as the recorder: each one holds pictures of its own
}  // namespace

media::WriterSettings settings(int width, int height, double fps) {
    media::WriterSettings s;
    s.video.width = width;
    s.video.height = height;
    s.video.frameRate = fps;
    // One encoder thread per usable core (the encoder's own choice is half as many again, each
    // holding pictures of its own) and no look-ahead thread: some 55 MB less at 1080 x 1920 on
    // two cores, with the film's quality and size unchanged in measure.
    s.video.threads = std::clamp(pixels::usableCores(), 1, kEncoderThreads);
    s.video.lookaheadThread = false;
    s.audio = {audioSettings};
    return s;
}

SoundSource::Piece SoundSource::next() {
    const std::size_t frames = samples_.size() / 2;
    Piece p;
    p.time = static_cast<double>(position_) / 48000.0;
    if (position_ >= frames) return p;
    p.frames = std::min(frames - position_, kPiece);
    p.samples = samples_.data() + 2 * position_;
    position_ += p.frames;
    return p;
}

void write(const std::string& path, const media::WriterSettings& settings,
           const std::function<std::optional<Picture>(std::int64_t)>& picture, std::span<const float> stereo) {
    // A writer dropped unfinished removes its temporary file and leaves `path` as it was.
    media::MovieWriter writer(path, settings);
    // The writer keeps the sound and encodes it in step with the pictures, so it can be handed
    // over first, piece by piece.
    SoundSource sound(stereo);
    for (SoundSource::Piece p = sound.next(); p.frames > 0; p = sound.next())
        writer.appendAudio(0, p.samples, p.frames);
    const double fps = settings.video.frameRate;
    for (std::int64_t k = 0;; ++k) {
        std::optional<Picture> next = picture(k);
        if (!next) break;
        writer.appendVideo(next->bgra, next->stride, static_cast<double>(k) / fps);
    }
    writer.finish();
}

void remux(const std::string& movie, std::span<const float> stereo, const std::string& output) {
    const media::MovieInfo info = media::probe(movie);
    if (info.video.empty()) throw Failure("no video in " + std::filesystem::path(movie).filename().string());
    const std::vector<float> samples(stereo.begin(),
                                     stereo.begin() + static_cast<std::ptrdiff_t>(stereo.size() / 2 * 2));
    media::remux(movie, samples, output, audioSettings);
}

}  // namespace tavo::Renderer::Writer
