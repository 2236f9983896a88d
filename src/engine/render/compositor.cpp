/*
 * Draws the frames of a reel on several threads while keeping their order at both ends. One reader
 * thread fetches take pictures, the drawing threads turn them into canvases, and the calling
 * thread hands these to the sink. Frames pass through two rings of slots whose states are guarded
 * by one mutex and announced through one condition variable; the slow work happens outside the
 * lock. The first exception from any side stops all of them and is thrown again once the threads
 * have been joined.
 */
#include "engine/render/compositor.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/render/render_failure.h"
#include "platform/pixels/pixels.h"

namespace tavo::Renderer {

namespace {

// A take picture on its way to a drawing thread: the source's own frame, held until drawn.
struct Input {
    enum class State { free, reading, read, drawing };
    State state = State::free;
    std::int64_t index = -1;
    std::shared_ptr<const media::Frame> frame;
};

// A finished frame on its way to the sink.
struct Output {
    enum class State { free, drawing, drawn };
    State state = State::free;
    std::int64_t index = -1;
    Image out;
};

}  // namespace

// Calls the source on the reader thread and the sink on the calling thread, both in rising frame
// order. All drawing threads use `look` at the same time, each with a workspace of its own.
void Compositor::run(const Look& look, std::int64_t frames, const Source& source, const Sink& sink,
                     const Options& options) {
    if (frames <= 0) return;
    // One drawing thread per processor the process may use: each holds a workspace, a take picture
    // and a canvas, so threads beyond them only cost memory.
    const int workers = options.workers > 0 ? options.workers : std::clamp(pixels::usableCores(), 1, 8);
    // Take pictures and canvases go round separate rings, each one larger than the drawing
    // threads: one picture is read while every thread draws, one frame is handed on while every
    // thread draws. A take picture is let go once drawn, not once its frame has been handed on.
    const std::size_t ring = static_cast<std::size_t>(workers + 1);
    std::vector<Input> inputs(ring);
    std::vector<Output> outputs(ring);
    // The canvases are made once and reused, so the sink must be done with an image when it
    // returns.
    for (Output& o : outputs) o.out = Image(Look::kWidth, Look::kHeight, PixelFormat::bgra8);

    std::mutex mutex;
    std::condition_variable changed;
    std::exception_ptr error;
    bool abort = false;
    std::int64_t nextToDraw = 0;
    // With 4 workers the ring has 5 slots, and frames 2, 7 and 12 share slot 2; the index stored
    // in a slot tells them apart.
    auto inputOf = [&](std::int64_t i) -> Input& { return inputs[static_cast<std::size_t>(i) % ring]; };
    auto outputOf = [&](std::int64_t i) -> Output& { return outputs[static_cast<std::size_t>(i) % ring]; };
    // Keeps the first error, as later ones are often mere consequences. It locks the mutex, so it
    // must not be called with the lock held; in the catch blocks unwinding has already let it go.
    auto fail = [&](std::exception_ptr e) {
        std::lock_guard lock(mutex);
        if (!error) error = e;
        abort = true;
        changed.notify_all();
    };

    std::thread reader([&] {
        try {
            for (std::int64_t i = 0; i < frames; ++i) {
                Input& s = inputOf(i);
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return abort || s.state == Input::State::free; });
                    if (abort) return;
                    s.state = Input::State::reading;
                }
                // A stop is noticed before each read and travels as an error like any other; once
                // the last picture has been read it has no effect here.
                if (options.stop && options.stop->load()) throw Failure("stopped");
                std::shared_ptr<const media::Frame> f = source(i);
                // The drawing reads the pixels through a bare view, so a buffer shorter than
                // stride × height must be refused here.
                if (!f || f->format != media::PixelFormat::BGRA || f->width <= 0 || f->height <= 0 ||
                    f->pixels.size() < static_cast<std::size_t>(f->stride) * static_cast<std::size_t>(f->height))
                    throw Failure("missing frame");
                std::lock_guard lock(mutex);
                s.frame = std::move(f);
                s.index = i;
                s.state = Input::State::read;
                changed.notify_all();
            }
        } catch (...) {
            fail(std::current_exception());
        }
    });

    std::vector<std::thread> drawers;
    for (int w = 0; w < workers; ++w)
        drawers.emplace_back([&] {
            try {
                Look::Workspace ws;
                for (;;) {
                    std::int64_t j = 0;
                    {
                        std::unique_lock lock(mutex);
                        // Frames are claimed strictly in order, and only when both the picture and
                        // the canvas are ready. The end test comes first because there is no slot
                        // to wait for past the last frame.
                        changed.wait(lock, [&] {
                            return abort || nextToDraw >= frames ||
                                   (inputOf(nextToDraw).state == Input::State::read &&
                                    inputOf(nextToDraw).index == nextToDraw &&
                                    outputOf(nextToDraw).state == Output::State::free);
                        });
                        if (abort || nextToDraw >= frames) return;
                        // Claiming under the lock gives each frame to one thread; the drawing
                        // states then keep both slots from others while the lock is released.
                        j = nextToDraw++;
                        inputOf(j).state = Input::State::drawing;
                        outputOf(j).state = Output::State::drawing;
                    }
                    Input& in = inputOf(j);
                    Output& o = outputOf(j);
                    const media::Frame& f = *in.frame;
                    const ImageView view{f.width, f.height, f.stride, PixelFormat::bgra8, f.pixels.data()};
                    look.frame(look.timeline().frameTime(j), view, false, ws, o.out);
                    std::lock_guard lock(mutex);
                    in.frame.reset();
                    // Frees the input slot before the sink has seen the frame, so the reader can
                    // go on while finished canvases wait.
                    in.state = Input::State::free;
                    o.index = j;
                    o.state = Output::State::drawn;
                    changed.notify_all();
                }
            } catch (...) {
                fail(std::current_exception());
            }
        });

    try {
        for (std::int64_t i = 0; i < frames; ++i) {
            Output& o = outputOf(i);
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return abort || (o.state == Output::State::drawn && o.index == i); });
                if (abort) break;
            }
            // Runs without the lock; the slot stays `drawn` until afterwards, so no thread draws
            // over the image meanwhile.
            sink(i, o.out);
            std::lock_guard lock(mutex);
            o.state = Output::State::free;
            changed.notify_all();
        }
    } catch (...) {
        fail(std::current_exception());
    }
    {
        std::lock_guard lock(mutex);
        // Wakes whatever still waits, so that the joins cannot hang after a failure. After a
        // normal end all frames have been handed on and this changes nothing.
        abort = true;
        changed.notify_all();
    }
    reader.join();
    for (std::thread& t : drawers) t.join();
    // Read without the lock, since no other thread is left.
    if (error) std::rethrow_exception(error);
}

}  // namespace tavo::Renderer
