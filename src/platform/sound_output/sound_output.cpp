/*
 * Plays interleaved float samples through PulseAudio's blocking simple API. The constructor checks
 * the format, turns the buffer length into bytes and connects, throwing on failure, so the other
 * methods use the connection without testing it. A failed connection or write becomes an exception
 * naming the output, while a failed latency query or flush goes unreported.
 */
#include "platform/sound_output/sound_output.h"

#include <cmath>
#include <cstdint>

#include <pulse/error.h>
#include <pulse/simple.h>

namespace tavo::sound_output {

namespace {
std::string outputName(const OutputOptions& o) { return o.sink.empty() ? std::string("the default output") : o.sink; }
}  // namespace

struct OutputStream::Impl {
    OutputOptions options;
    pa_simple* pa = nullptr;
};

OutputStream::OutputStream(const OutputOptions& options) : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    // Written as !(buffer > 0) so that NaN is refused too. These limits also keep the byte count
    // below within 32 bits: 10 s at 384000 Hz with 8 channels is 122880000 bytes.
    if (options.channels < 1 || options.channels > 8 || options.rate < 8000 || options.rate > 384000 ||
        !(options.buffer > 0) || options.buffer > 10)
        throw SoundOutputError("can't play to " + outputName(options) + ": unusable sound format");
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = std::uint32_t(options.rate);
    spec.channels = std::uint8_t(options.channels);
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    // Rounded to whole frames before scaling to bytes: 0.1 s at 48000 Hz is 4800 frames, or 38400
    // bytes in stereo.
    attr.tlength = std::uint32_t(std::lround(options.buffer * options.rate)) * std::uint32_t(options.channels) *
                   std::uint32_t(sizeof(float));
    // Playing starts when the buffer is full and the server asks for more in small steps, so a
    // write never waits much longer than its own frames last.
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    // Matters only to recording streams.
    attr.fragsize = std::uint32_t(-1);
    int error = 0;
    impl_->pa =
        pa_simple_new(nullptr, options.name.c_str(), PA_STREAM_PLAYBACK,
                      options.sink.empty() ? nullptr : options.sink.c_str(), "playback", &spec, nullptr, &attr, &error);
    if (!impl_->pa) throw SoundOutputError("can't play to " + outputName(options) + ": " + pa_strerror(error));
}

OutputStream::~OutputStream() {
    if (!impl_->pa) return;
    // Queued sound is dropped, not drained: a stopped player falls silent at once.
    int error = 0;
    pa_simple_flush(impl_->pa, &error);
    pa_simple_free(impl_->pa);
}

int OutputStream::channels() const { return impl_->options.channels; }
int OutputStream::rate() const { return impl_->options.rate; }

void OutputStream::write(const float* samples, std::size_t frames) {
    if (frames == 0) return;
    int error = 0;
    // PulseAudio counts bytes, not frames: 480 stereo frames are 3840 bytes.
    if (pa_simple_write(impl_->pa, samples, frames * std::size_t(impl_->options.channels) * sizeof(float), &error) < 0)
        throw SoundOutputError("playing to " + outputName(impl_->options) + " stopped: " + pa_strerror(error));
}

double OutputStream::delay() {
    int error = 0;
    const pa_usec_t latency = pa_simple_get_latency(impl_->pa, &error);
    // The library reports failure as the largest unsigned value, which would otherwise read as an
    // enormous delay; valid values are microseconds.
    return latency == pa_usec_t(-1) ? 0 : double(latency) * 1e-6;
}

void OutputStream::flush() {
    int error = 0;
    pa_simple_flush(impl_->pa, &error);
}

}  // namespace tavo::sound_output
