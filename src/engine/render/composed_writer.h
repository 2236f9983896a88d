// The reel's clean movie: every frame drawn by the look from the take, encoded as H.264 with the
// mastered voice as AAC. The movie is built under a temporary name beside the destination and
// takes its place only when complete, so a failure or a stop leaves any earlier file as it was.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "engine/render/look.h"
#include "engine/render/movie_writing.h"
#include "platform/media/media.h"

namespace tavo::Renderer::Writer {

// Settings of the clean movie at `fps`: 1080 × 1920, 12 Mb/s (16 Mb/s above 40 fps), a key frame
// at least every nearest(2 × fps) frames; the sound as every movie of the reel has it.
media::WriterSettings composedSettings(double fps);

struct Options {
    int workers = 0;                          // drawing threads; 0: one per processor, at most 8
    const std::atomic<bool>* stop = nullptr;  // a stop fails the write with "stopped"
    // The sound is one channel, written as the same sound on both: a voice made stereo is held
    // at half the size through the drawing.
    bool monoSound = false;
};

// Writes the movie of the look's timeline over the take at `take` to `to`. `audio` is stereo
// 48 kHz interleaved (mono with monoSound); shorter sound leaves the end silent, longer sound is
// cut at the reel's end.
// Fails with Failure ("missing frame", "stopped") or the media layer's MediaError.
void write(const std::string& take, const Look& look, const std::vector<float>& audio, const std::string& to,
           const Options& options = {});

}  // namespace tavo::Renderer::Writer
