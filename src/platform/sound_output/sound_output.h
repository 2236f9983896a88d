// Sound to PulseAudio (also served by PipeWire's PulseAudio server): a playback stream of 32-bit
// float samples fed from one thread, which knows how long a sample written now takes to be heard,
// so a caller can keep sound in step with a picture.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace tavo::sound_output {

class SoundOutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OutputOptions {
    std::string sink;  // server name of the output; empty: the default output
    int channels = 2;
    int rate = 48000;
    double buffer = 0.1;  // seconds the server holds ahead of the speaker
    std::string name = "Tavo";
};

// One playback stream. Every call comes from one thread at a time; dropping the stream silences
// it at once (what is still queued is not played).
class OutputStream {
public:
    // Connects; throws SoundOutputError, naming the output, when the server or the output cannot
    // be reached or the format is unusable.
    explicit OutputStream(const OutputOptions& options);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    int channels() const;
    int rate() const;
    // Queues `frames` frames of interleaved samples after those written before, waiting while the
    // server's buffer is full (never much longer than the frames last). Playing starts once the
    // buffer is full. Throws SoundOutputError when the stream has died.
    void write(const float* samples, std::size_t frames);
    // Seconds from now until the next frame written is heard: what is queued and the output's own
    // delay.
    double delay();
    // Drops what is queued, so the output falls silent at once.
    void flush();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavo::sound_output
