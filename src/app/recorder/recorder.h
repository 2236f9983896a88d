// One take: the composed 1080 x 1920 pictures of the render loop and, when switched on, the
// microphone and the system audio, written into one movie. Producers on other threads hand in
// pictures and sound stamped with the host clock (seconds of the monotonic clock); the recorder
// turns host time into movie time, cuts the paused stretches out and drops what does not fit,
// so producers never wait.
//
// While recording, the movie is written fragment by fragment under "<name>.recording.mp4" beside
// the take's name, so a crash loses at most the last two seconds. Finishing copies it into a
// plain movie under the take's name and removes the recording file. A writer that fails mid-take
// (a full disk) stops at once and keeps what reached the disk.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/render_loop/render_loop.h"
#include "platform/audio_capture/audio_capture.h"
#include "platform/files/file_lock.h"
#include "platform/image/image.h"

namespace tavo::media {
class MovieWriter;
}

namespace tavo::app {

class RecorderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What finishing a take left on disk.
struct TakeOutcome {
    double length = 0;      // seconds of the kept take without pauses; 0 when nothing was kept
    bool complete = false;  // written to its end and moved into place as a plain movie
    // Why the take is not complete (the system's own words, "No space left on device"); empty
    // when it is.
    std::string failure;
};

// What the recording controller needs of a take's writer (the recorder below; tests script it).
class TakeWriter : public TakeSink {
public:
    virtual const std::filesystem::path& url() const = 0;
    virtual bool hasMic() const = 0;
    virtual bool hasSystem() const = 0;
    // Told from the writer's thread, once, when writing fails mid-take.
    std::function<void(const std::string& reason)> onFailure;
    virtual bool begin(double hostTime) = 0;
    virtual void pause(double hostTime) = 0;
    virtual void resume(double hostTime) = 0;
    // Waits until the take is on disk; call it off the interface thread. With the host time of
    // the stop, the take lasts until then (the last picture stays on until the stop even when
    // nothing changed after it); else until the last picture's frame ends.
    virtual TakeOutcome finish(std::optional<double> stopHostTime = std::nullopt) = 0;
    virtual void cancel() = 0;
};

class Recorder : public TakeWriter {
public:
    static constexpr int kWidth = 1080, kHeight = 1920;
    static constexpr int kRate = 48000;
    static constexpr int kEncoderThreads = 4;         // at most
    static constexpr int kEncoderLookahead = 5;       // pictures
    static constexpr int kEncoderStartPictures = 20;  // converted pictures that may wait for the encoder

    using Outcome = TakeOutcome;

    // Opens the writer on the take's recording file (which Takes::reserve created) and holds the
    // file's claim for as long as the recorder lives. Throws RecorderError with the writer's
    // reason when it cannot.
    Recorder(std::filesystem::path url, int fps, bool mic, bool system);
    // A recorder dropped without finish() or cancel() stops its writer and leaves the recording
    // file as a crash would.
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    const std::filesystem::path& url() const override { return url_; }
    bool hasMic() const override { return hasMic_; }
    bool hasSystem() const override { return hasSystem_; }
    int fps() const { return fps_; }

    // onFailure is called once from the worker when the writer fails mid-take, with the reason;
    // the caller should stop the take at once. Set it before begin().

    // Starts the movie's timeline at the host time. False (with the reason written to standard
    // error) when the writer cannot start.
    bool begin(double hostTime) override;

    // Return at once; the work runs on the recorder's own thread in the order of the calls.
    // A picture (kWidth x kHeight BGRA) showing what was taken at the host time; held until written.
    void appendVideo(std::shared_ptr<Image> picture, double hostTime) override;
    // Interleaved 48 kHz samples whose first frame was captured at the host time.
    void appendAudio(const float* samples, std::size_t frames, int channels, double hostTime, bool system);
    void appendAudio(const audio_capture::AudioBuffer& buffer, double hostTime, bool system) override;
    // A picture to compose the next frame into, from a small pool of the writer's own; null when
    // every one is still waiting to be written (the frame is then not recorded).
    std::shared_ptr<Image> videoBuffer() override;
    void pause(double hostTime) override;
    void resume(double hostTime) override;
    // Frames begin at the take's start and every frame after it; a pause cut out moves them on
    // by its length.
    std::optional<double> frameOrigin() const override;
    int frameRate() const override { return fps_; }

    // Closes the take and waits until it is on disk (call it off the interface thread).
    Outcome finish(std::optional<double> stopHostTime = std::nullopt) override;
    // Stops writing and deletes the take's files.
    void cancel() override;

private:
    struct Job;
    void post(std::unique_ptr<Job> job);
    void run();
    void handle(Job& job);
    void writeVideo(Job& job);
    void writeAudio(Job& job);
    Outcome close(std::optional<double> stopHostTime);
    // The take is given up: its writer stopped and its file gone.
    void discard();
    Outcome keepPartial(const std::string& reason);
    void failed(const std::string& reason);

    std::filesystem::path url_, recording_;
    int fps_;
    bool hasMic_, hasSystem_;
    // Outlives the writer (members end in reverse order): the file stays claimed while written.
    std::optional<files::FileLock> claim_;
    std::unique_ptr<media::MovieWriter> writer_;

    // The worker's own state.
    enum class State { created, writing, failed, closed };
    State state_ = State::created;
    double start_ = 0;
    double offset_ = 0;
    std::optional<double> pausedAt_;
    std::optional<double> lastVideo_;
    std::int64_t written_ = 0, leftOut_ = 0;  // pictures, for the debug log
    std::shared_ptr<const Image> lastPicture_;
    std::string failure_;

    std::atomic<double> frameOrigin_{0};  // start_ + offset_, for the render loop
    std::atomic<bool> begun_{false};

    std::mutex mutex_;
    std::vector<std::shared_ptr<Image>> pool_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Job>> jobs_;
    int queuedPictures_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace tavo::app
