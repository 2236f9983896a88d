// What the reel's two movie writers share: the movie settings, the feeding of pictures and sound
// into the media layer's writer, and the remux that gives a finished movie a new sound track.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/media/media.h"

namespace tavo::Renderer::Writer {

// The sound of every movie: AAC-LC, 48 kHz, stereo, 128 kb/s.
inline const media::AudioSettings audioSettings{2, 128'000};

// Settings of a movie of `width` × `height` pictures at `fps` with one track of audioSettings.
media::WriterSettings settings(int width, int height, double fps);

// Stereo 48 kHz samples in pieces of at most 4096 frames, in order; an odd last value is dropped.
class SoundSource {
public:
    static constexpr std::size_t kPiece = 4096;

    struct Piece {
        const float* samples = nullptr;  // interleaved stereo
        std::size_t frames = 0;
        double time = 0;  // seconds: the first frame's position / 48000
    };

    explicit SoundSource(std::span<const float> stereo) : samples_(stereo) {}
    // The next piece, or one of 0 frames when all are used up.
    Piece next();

private:
    std::span<const float> samples_;
    std::size_t position_ = 0;  // frames handed out
};

// One picture for the movie: BGRA rows of the settings' size.
struct Picture {
    const std::uint8_t* bgra = nullptr;
    int stride = 0;
};

// Writes a movie: picture k (k from 0 while `picture(k)` gives one) at time k / fps, and the
// stereo sound from time 0. The movie lasts as long as its longer track. Any failure, of the
// writer or thrown by `picture`, removes the unfinished file, leaves what was at `path` before in
// place and is passed on.
void write(const std::string& path, const media::WriterSettings& settings,
           const std::function<std::optional<Picture>(std::int64_t)>& picture, std::span<const float> stereo);

// Copies the video of `movie` unchanged into a new movie at `output` with an AAC track made of
// the stereo samples. Throws Failure "no video in <movie's file name>" for a movie without
// video; media::MediaError when it cannot be read (also half-way) or written. `output` is
// replaced only when the new movie is complete.
void remux(const std::string& movie, std::span<const float> stereo, const std::string& output);

}  // namespace tavo::Renderer::Writer
