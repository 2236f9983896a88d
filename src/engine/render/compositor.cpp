#include "engine/render/compositor.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/render/render_failure.h"
#include "platform/pixels/pixels.h"

namespace tavo::Renderer {

namespace {

struct Slot {
    enum class State { free, reading, read, drawing, drawn };
    State state = State::free;
    std::int64_t index = -1;
    std::vector<std::uint8_t> pixels;  // the take picture, kept at its size once read
    int width = 0, height = 0, stride = 0;
    Image out;
};

}  // namespace

void Compositor::run(const Look& look, std::int64_t frames, const Source& source, const Sink& sink,
                     const Options& options) {
    if (frames <= 0) return;
    // One drawing thread per processor the process may use: each holds a workspace and keeps two
    // pictures in the ring, so threads beyond them only cost memory.
    const int workers = options.workers > 0 ? options.workers : std::clamp(pixels::usableCores(), 1, 8);
    const std::size_t ring = static_cast<std::size_t>(2 * workers + 2);
    std::vector<Slot> slots(ring);
    for (Slot& s : slots) s.out = Image(Look::kWidth, Look::kHeight, PixelFormat::bgra8);

    std::mutex mutex;
    std::condition_variable changed;
    std::exception_ptr error;
    bool abort = false;
    std::int64_t nextToDraw = 0;
    auto slotOf = [&](std::int64_t i) -> Slot& { return slots[static_cast<std::size_t>(i) % ring]; };
    auto fail = [&](std::exception_ptr e) {
        std::lock_guard lock(mutex);
        if (!error) error = e;
        abort = true;
        changed.notify_all();
    };

    std::thread reader([&] {
        try {
            for (std::int64_t i = 0; i < frames; ++i) {
                Slot& s = slotOf(i);
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return abort || s.state == Slot::State::free; });
                    if (abort) return;
                    s.state = Slot::State::reading;
                }
                if (options.stop && options.stop->load()) throw Failure("stopped");
                const media::Frame* f = source(i);
                if (!f || f->format != media::PixelFormat::BGRA || f->width <= 0 || f->height <= 0 ||
                    f->pixels.size() < static_cast<std::size_t>(f->stride) * static_cast<std::size_t>(f->height))
                    throw Failure("missing frame");
                s.pixels.resize(f->pixels.size());
                std::memcpy(s.pixels.data(), f->pixels.data(), f->pixels.size());
                s.width = f->width, s.height = f->height, s.stride = f->stride;
                std::lock_guard lock(mutex);
                s.index = i;
                s.state = Slot::State::read;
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
                        changed.wait(lock, [&] {
                            return abort || nextToDraw >= frames ||
                                   (slotOf(nextToDraw).state == Slot::State::read &&
                                    slotOf(nextToDraw).index == nextToDraw);
                        });
                        if (abort || nextToDraw >= frames) return;
                        j = nextToDraw++;
                        slotOf(j).state = Slot::State::drawing;
                    }
                    Slot& s = slotOf(j);
                    const ImageView view{s.width, s.height, s.stride, PixelFormat::bgra8, s.pixels.data()};
                    look.frame(look.timeline().frameTime(j), view, false, ws, s.out);
                    std::lock_guard lock(mutex);
                    s.state = Slot::State::drawn;
                    changed.notify_all();
                }
            } catch (...) {
                fail(std::current_exception());
            }
        });

    try {
        for (std::int64_t i = 0; i < frames; ++i) {
            Slot& s = slotOf(i);
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return abort || (s.state == Slot::State::drawn && s.index == i); });
                if (abort) break;
            }
            sink(i, s.out);
            std::lock_guard lock(mutex);
            s.state = Slot::State::free;
            changed.notify_all();
        }
    } catch (...) {
        fail(std::current_exception());
    }
    {
        std::lock_guard lock(mutex);
        abort = true;
        changed.notify_all();
    }
    reader.join();
    for (std::thread& t : drawers) t.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace tavo::Renderer
