// Draws the reel's frames with the look: one thread reads the take's pictures in reel order,
// several draw them, and the caller receives the finished frames in order. The work in flight is
// bounded by two rings of reused pictures, one take picture and one canvas more than there are
// drawing threads, so memory stays flat however long the reel; every frame depends only on its
// time and its take picture, so the result is the same whatever the number of drawing threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/render/look.h"
#include "platform/image/image.h"
#include "platform/media/media.h"

namespace tavo::Renderer {

class Compositor {
public:
    struct Options {
        int workers = 0;                          // drawing threads; 0: one per processor, at most 8
        const std::atomic<bool>* stop = nullptr;  // when it becomes true, run fails with "stopped"
    };

    // Frame i's take picture (BGRA), or nullptr when none exists; called from one thread at a
    // time, in increasing order of i. The picture is drawn straight from the source's frame, which
    // stays unchanged until the drawing lets go of it.
    using Source = std::function<std::shared_ptr<const media::Frame>(std::int64_t)>;
    // Finished frame i (1080 × 1920 BGRA); called on the caller's thread for 0, 1, 2, … in turn.
    using Sink = std::function<void(std::int64_t, const Image&)>;

    // Draws frames [0, frames) at reel times i / fps of the look's timeline. A missing take
    // picture fails with Failure "missing frame"; an error of the source, a drawing thread or the
    // sink stops everything and is thrown again here.
    static void run(const Look& look, std::int64_t frames, const Source& source, const Sink& sink,
                    const Options& options);
};

}  // namespace tavo::Renderer
