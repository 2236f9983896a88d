// Sound from PulseAudio (also served by PipeWire's PulseAudio server): record streams of
// 32-bit float samples stamped on the monotonic clock, and the list of recording sources.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavo::audio_capture {

class AudioCaptureError : public std::runtime_error {
public:
    explicit AudioCaptureError(const std::string& message, bool noServer = false)
        : std::runtime_error(message), noServer_(noServer) {}
    // No sound server answered at all (none runs), as against a source it could not open.
    bool noServer() const { return noServer_; }

private:
    bool noServer_;
};

// One fragment of recorded sound: interleaved float samples in -1…1.
struct AudioBuffer {
    std::vector<float> samples;
    int channels = 1;
    int rate = 48000;
    double time = 0;  // monotonic seconds at which the first sample was captured

    int frames() const { return channels > 0 ? static_cast<int>(samples.size()) / channels : 0; }
    double duration() const { return rate > 0 ? double(frames()) / rate : 0; }
};

// A source the user can record from (a microphone, a line input); `id` is the server's name.
struct AudioDevice {
    std::string id;
    std::string name;
    bool bluetooth = false;  // reached over Bluetooth (a headset), whose link may carry only silence
    bool operator==(const AudioDevice&) const = default;
};

// The system's sound: the monitor of the default output.
inline constexpr const char* systemAudioSource = "@DEFAULT_MONITOR@";

struct StreamOptions {
    std::string source;  // server name of the source; empty: the default input
    int channels = 1;
    int rate = 48000;
    double fragment = 0.01;  // seconds per delivered buffer
    std::string name = "Tavo";
};

// A running record stream; stopping (or dropping it) ends delivery before it returns.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual void stop() = 0;
};

struct StreamHandlers {
    std::function<void(const AudioBuffer&)> onBuffer;   // on the stream's own thread
    std::function<void(const std::string&)> onFailure;  // once, when the stream dies; its thread
};

// Connects and starts recording on a thread of its own. Throws AudioCaptureError, naming the
// source, when the server or the source cannot be reached.
std::unique_ptr<AudioStream> openStream(const StreamOptions& options, StreamHandlers handlers);

// The recording sources without the monitors of outputs, the default first. Empty when no sound
// server answers.
std::vector<AudioDevice> inputDevices();

// Calls `onChange` (on a thread of its own) whenever the sound server gains or loses a recording
// source or changes its default input, until it is dropped. Bluetooth headsets and sources a
// server makes itself come and go without any device event of the system, and a USB
// microphone's source comes a moment after its device does. Without a server it waits for one.
class SourceWatch {
public:
    explicit SourceWatch(std::function<void()> onChange);
    ~SourceWatch();
    SourceWatch(const SourceWatch&) = delete;
    SourceWatch& operator=(const SourceWatch&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavo::audio_capture
