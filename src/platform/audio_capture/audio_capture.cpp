/*
 * Records sound through PulseAudio's blocking simple API and, over separate asynchronous
 * connections, lists the recording sources and watches them for changes. openStream builds a
 * PulseStream, whose constructor connects and then starts a thread that reads one fragment at a
 * time, stamps it and hands it to the caller's handler. inputDevices runs a main loop of its own
 * on the calling thread until two answers are in or two seconds have passed. SourceWatch keeps a
 * thread that subscribes to server events and reconnects after a connection ends. Both threads are
 * ended by a quit flag and a join, which must come before what they use is freed.
 */
#include "platform/audio_capture/audio_capture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <pulse/simple.h>
#include <pulse/subscribe.h>

#include "platform/clock/monotonic_clock.h"

namespace tavo::audio_capture {

namespace {

std::string sourceName(const StreamOptions& o) {
    return o.source.empty() ? std::string("the default input") : o.source;
}

class PulseStream final : public AudioStream {
public:
    PulseStream(const StreamOptions& options, StreamHandlers handlers)
        : options_(options), handlers_(std::move(handlers)) {
        // Written as a negation so that a fragment that is not a number is refused too, since any
        // comparison with NaN is false. The checks come before the narrowing casts below, which
        // would turn a negative channel count into a large one.
        if (options.channels < 1 || options.channels > 8 || options.rate < 8000 || !(options.fragment > 0))
            throw AudioCaptureError("can't record " + sourceName(options) + ": unusable sound format");
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = std::uint32_t(options.rate);
        spec.channels = std::uint8_t(options.channels);
        // At 48000 Hz a fragment of 0.01 s gives 480 frames; a fragment so short that it rounds to
        // none still reads one.
        frames_ = std::max(1, int(std::lround(options.fragment * options.rate)));
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        // The server counts in bytes: 480 frames of one channel at 4 bytes each make 1920. Without
        // a fragment size the server would choose its own, and sound could arrive in larger, later
        // lumps. The attributes set to -1 are left to the server.
        attr.fragsize = std::uint32_t(frames_ * options.channels * sizeof(float));
        attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
        int error = 0;
        pa_ = pa_simple_new(nullptr, options.name.c_str(), PA_STREAM_RECORD,
                            options.source.empty() ? nullptr : options.source.c_str(), "record", &spec, nullptr, &attr,
                            &error);
        // Only a refused connection or an invalid server address is marked as having no server;
        // other errors, such as an unknown source, leave the mark false.
        if (!pa_)
            throw AudioCaptureError("can't record " + sourceName(options) + ": " + pa_strerror(error),
                                    error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_INVALIDSERVER);
        // Started last, because run() uses the connection and the frame count from its first step.
        thread_ = std::thread([this] { run(); });
    }
    ~PulseStream() override {
        // The thread may be inside a read on this connection, so it has to be joined before the
        // connection is freed.
        stop();
        if (pa_) pa_simple_free(pa_);
    }
    // Waits for the read in progress, normally about one fragment, and for a handler that is still
    // running. A second call finds nothing to join and returns. It must not be called from a
    // handler, since the stream's thread can't join itself.
    void stop() override {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        AudioBuffer buffer;
        buffer.channels = options_.channels;
        buffer.rate = options_.rate;
        while (!quit_) {
            // The same buffer is filled again on each round, so a handler that wants the samples
            // after it returns has to copy them.
            buffer.samples.resize(std::size_t(frames_) * std::size_t(options_.channels));
            int error = 0;
            if (pa_simple_read(pa_, buffer.samples.data(), buffer.samples.size() * sizeof(float), &error) < 0) {
                // Stays silent once stopping was asked for, so the owner hears no failure it
                // caused itself. After a failure the thread ends but remains joinable, and stop()
                // still collects it.
                if (!quit_ && handlers_.onFailure)
                    handlers_.onFailure("recording from " + sourceName(options_) + " stopped: " + pa_strerror(error));
                return;
            }
            const double now = clock::monotonicNow();
            // The latency is what still waits between the microphone and us: the buffer's last
            // sample was captured that long ago, its first one a buffer's length earlier.
            const pa_usec_t latency = pa_simple_get_latency(pa_, &error);
            // The library reports a failed latency query as -1, which is taken as no lag. With now
            // at 100.000 s, a latency of 5000 µs and a 0.01 s buffer, the first sample is stamped
            // 99.985 s.
            const double lag = latency == pa_usec_t(-1) ? 0 : double(latency) * 1e-6;
            buffer.time = now - lag - buffer.duration();
            if (handlers_.onBuffer) handlers_.onBuffer(buffer);
        }
    }

    StreamOptions options_;
    StreamHandlers handlers_;
    pa_simple* pa_ = nullptr;
    int frames_ = 480;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

// What the two queries of inputDevices gather. Their callbacks get its address, so it must outlive
// the main loop that calls them.
struct SourceList {
    std::vector<AudioDevice> devices;
    std::string defaultSource;
    // Answers still due: one for the server's info, one for the end of the source list. Anything
    // above zero at the end means the list is not complete.
    int waiting = 2;
};

}  // namespace

std::unique_ptr<AudioStream> openStream(const StreamOptions& options, StreamHandlers handlers) {
    return std::make_unique<PulseStream>(options, std::move(handlers));
}

std::vector<AudioDevice> inputDevices() {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return {};
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Tavo");
    SourceList list;
    // Bounds the whole exchange, connecting included, so a server that hangs holds the caller for
    // about two seconds.
    const double deadline = clock::monotonicNow() + 2.0;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        bool asked = false;
        while (clock::monotonicNow() < deadline && list.waiting > 0) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) break;
            // Queries can only be sent on a ready connection, and this loop passes here many times
            // while it stays ready, hence the flag.
            if (state == PA_CONTEXT_READY && !asked) {
                asked = true;
                pa_operation_unref(pa_context_get_server_info(
                    context,
                    [](pa_context*, const pa_server_info* info, void* data) {
                        auto* l = static_cast<SourceList*>(data);
                        if (info && info->default_source_name) l->defaultSource = info->default_source_name;
                        // Counted even when the info is null, which is how a failed query answers;
                        // otherwise the loop would wait for the deadline.
                        --l->waiting;
                    },
                    &list));
                pa_operation_unref(pa_context_get_source_info_list(
                    context,
                    [](pa_context*, const pa_source_info* info, int eol, void* data) {
                        auto* l = static_cast<SourceList*>(data);
                        // The callback runs once per source and then once more with a nonzero eol,
                        // whether the list ended or failed. That last call carries no source.
                        if (eol) {
                            --l->waiting;
                            return;
                        }
                        // Monitors of outputs are the system's sound, never a microphone.
                        if (info && info->monitor_of_sink == PA_INVALID_INDEX) {
                            const char* bus =
                                info->proplist ? pa_proplist_gets(info->proplist, PA_PROP_DEVICE_BUS) : nullptr;
                            l->devices.push_back({info->name ? info->name : "",
                                                  info->description ? info->description : "",
                                                  bus && std::string_view(bus) == "bluetooth"});
                        }
                    },
                    &list));
            }
            // Neither call blocks, so the deadline is checked again soon; the short sleep keeps
            // the wait from spinning on a processor.
            pa_mainloop_iterate(loop, 0, nullptr);
            if (list.waiting > 0)
                pa_mainloop_iterate(loop, 0, nullptr), clock::sleepUntil(clock::monotonicNow() + 0.002);
        }
        pa_context_disconnect(context);
    }
    if (context) pa_context_unref(context);
    pa_mainloop_free(loop);
    // A timeout or a lost connection may leave a partial list behind, which is dropped rather than
    // passed off as whole.
    if (list.waiting > 0) return {};
    // Moves the default source to the front and keeps the server's order among the rest. When the
    // default is a monitor, it isn't in the list and nothing moves.
    std::stable_partition(list.devices.begin(), list.devices.end(),
                          [&](const AudioDevice& d) { return d.id == list.defaultSource; });
    return list.devices;
}

struct SourceWatch::Impl {
    std::function<void()> onChange;
    std::mutex mutex;
    std::condition_variable wake;
    pa_mainloop* loop = nullptr;  // the running one, under `mutex`, to be woken on quitting
    bool quit = false;
    std::thread thread;

    bool quitting() {
        std::lock_guard lock(mutex);
        return quit;
    }

    // Runs inside pa_mainloop_iterate on the watch's thread, so onChange is called there without
    // the mutex held. While onChange runs, no further event is handled and dropping the watch has
    // to wait.
    static void heard(pa_context*, pa_subscription_event_type_t event, std::uint32_t, void* data) {
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // A source's own changes (volume, state) are many and change nothing of the list.
        const bool listChanged = facility == PA_SUBSCRIPTION_EVENT_SOURCE && type != PA_SUBSCRIPTION_EVENT_CHANGE;
        const bool defaultChanged = facility == PA_SUBSCRIPTION_EVENT_SERVER;
        auto* self = static_cast<Impl*>(data);
        if ((listChanged || defaultChanged) && self->onChange) self->onChange();
    }

    // One connection, until it ends or the watch is dropped.
    void watchOnce() {
        pa_mainloop* l = pa_mainloop_new();
        if (!l) return;
        pa_context* context = pa_context_new(pa_mainloop_get_api(l), "Tavo");
        {
            // From here on the destructor can wake the loop. If it set quit just before, it found
            // no loop to wake, but the test of quitting() below comes before the first blocking
            // iteration.
            std::lock_guard lock(mutex);
            loop = l;
        }
        if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            pa_context_set_subscribe_callback(context, &Impl::heard, this);
            bool subscribed = false;
            while (!quitting()) {
                const pa_context_state_t state = pa_context_get_state(context);
                if (!PA_CONTEXT_IS_GOOD(state)) break;
                if (state == PA_CONTEXT_READY && !subscribed) {
                    subscribed = true;
                    pa_operation* o = pa_context_subscribe(
                        context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
                        nullptr, nullptr);
                    if (o) pa_operation_unref(o);
                }
                // Blocks until something happens on the connection or the destructor wakes the
                // loop, after which quitting() is tested again.
                if (pa_mainloop_iterate(l, 1, nullptr) < 0) break;
            }
            pa_context_disconnect(context);
        }
        {
            // Withdrawn under the mutex before the loop is freed, so the destructor can't wake a
            // loop that no longer exists.
            std::lock_guard lock(mutex);
            loop = nullptr;
        }
        if (context) pa_context_unref(context);
        pa_mainloop_free(l);
    }

    void run() {
        while (!quitting()) {
            watchOnce();
            // No server, or it went away: try again now and then.
            std::unique_lock lock(mutex);
            // The predicate is tested before waiting as well, so a quit set while watchOnce() was
            // finishing ends the pause at once.
            wake.wait_for(lock, std::chrono::seconds(2), [this] { return quit; });
        }
    }
};

SourceWatch::SourceWatch(std::function<void()> onChange) : impl_(std::make_unique<Impl>()) {
    impl_->onChange = std::move(onChange);
    // The handler is stored before the thread starts, so reading it needs no lock. The bare
    // pointer stays valid because the destructor joins the thread before impl_ goes.
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

SourceWatch::~SourceWatch() {
    {
        // The flag and the wakeup share one lock, since the thread may otherwise free the loop
        // between the test and the call. The lock is released before the join because the thread
        // needs the mutex to finish.
        std::lock_guard lock(impl_->mutex);
        impl_->quit = true;
        if (impl_->loop) pa_mainloop_wakeup(impl_->loop);
    }
    impl_->wake.notify_all();
    impl_->thread.join();
}

}  // namespace tavo::audio_capture
