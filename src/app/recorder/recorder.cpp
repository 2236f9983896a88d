#include "app/recorder/recorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <system_error>

#include "app/takes/take_files.h"
#include "platform/log/log.h"
#include "platform/media/media.h"
#include "platform/pixels/pixels.h"

namespace tavo::app {

namespace fs = std::filesystem;

struct Recorder::Job {
    enum class Kind { video, audio, pause, resume, finish, cancel } kind;
    double hostTime = 0;
    std::shared_ptr<const Image> picture;
    std::vector<float> samples;
    int channels = 0;
    bool system = false;
    std::optional<double> stop;
    std::promise<Outcome> done;
};

namespace {

// Movie time steps are 1/60000 s: two pictures closer than that would share a time.
constexpr double kTick = 1.0 / 60000;
// Share of a frame by which a picture time may fall short of a frame's start and still be in it.
constexpr double kGridSlack = 1e-3;
// Pictures waiting for the writer beyond this are dropped: the encoder is behind.
constexpr int kMaxQueuedPictures = 2;
// The loop composes one while up to kMaxQueuedPictures wait and one is being converted (the last
// one written is kept for the take's end: while the writer is behind, the loop finds none free).
constexpr int kPoolSize = kMaxQueuedPictures + 2;

std::string reasonOf(const media::MediaError& e) { return e.reason().empty() ? e.what() : e.reason(); }

}  // namespace

Recorder::Recorder(fs::path url, int fps, bool mic, bool system)
    : url_(std::move(url)), recording_(Takes::recordingPath(url_)), fps_(fps), hasMic_(mic), hasSystem_(system) {
    // Taken over first, so that a recorder that cannot start still lets go of the claim.
    claim_ = Takes::handOver(url_);
    if (fps_ < 1 || fps_ > 240) throw RecorderError("unusable frame rate " + std::to_string(fps_));
    media::WriterSettings settings;
    settings.video.width = kWidth;
    settings.video.height = kHeight;
    settings.video.frameRate = fps_;
    settings.video.bitRate = fps_ < 60 ? 12'000'000 : 18'000'000;
    settings.video.keyFrameInterval = 2 * fps_;
    // Four encoder threads keep up with 60 frames a second with room to spare; the encoder's
    // own choice on a machine of many cores holds hundreds of megabytes of pictures in flight.
    settings.video.threads = std::clamp(pixels::usableCores(), 1, kEncoderThreads);
    // Half the preset's look-ahead: at 18 Mbit/s a screen and a face lose nothing seen, and the
    // encoder holds some 35 MB less while recording.
    settings.video.lookahead = kEncoderLookahead;
    // x264 takes some 20 to 70 ms for each of its first ten pictures on two busy cores, where a
    // usual one takes a few, and as batch work (below) it waits for the take's other threads:
    // with room for ten converted pictures it was still that many behind some 0.4 s into the
    // take, the recorder's thread waited for room, and the render loop found no picture to
    // compose into for a few frames. Room for twenty (some 3 MB each, about 30 MB more while
    // recording) keeps the take's first second from losing frames while the encoder starts.
    settings.video.queued = kEncoderStartPictures;
    // The encoder's threads, as many as the usable cores, woke and took the processors from the
    // render loop, its row workers and the screen grabs, for tens of milliseconds as the encoder
    // started: frames went without a picture. As batch work they wait for those to sleep, and
    // catch up in the pictures that may wait. (Ten steps of nice lower instead starved the
    // encoder beside other programs' work: a take on busy processors lost a picture in eight.)
    settings.video.batch = true;
    if (hasMic_) settings.audio.push_back({1, 128'000});
    if (hasSystem_) settings.audio.push_back({2, 160'000});
    settings.fragmented = true;
    try {
        writer_ = std::make_unique<media::MovieWriter>(recording_.string(), settings);
    } catch (const media::MediaError& e) {
        throw RecorderError(e.what());
    }
    if (!claim_) claim_ = files::FileLock::tryClaim(recording_);  // a file not reserved here
    // The pictures to compose into are made now, while the countdown runs, not on the render
    // loop's thread as the take begins.
    for (int k = 0; k < kPoolSize; ++k) pool_.push_back(std::make_shared<Image>(kWidth, kHeight, PixelFormat::bgra8));
}

Recorder::~Recorder() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

bool Recorder::begin(double hostTime) {
    if (state_ != State::created || !writer_) {
        Log::line("Tavo", "writer failed to start: the take was already started");
        return false;
    }
    start_ = hostTime;
    frameOrigin_ = hostTime;
    begun_ = true;
    state_ = State::writing;
    worker_ = std::thread([this] { run(); });
    return true;
}

std::shared_ptr<Image> Recorder::videoBuffer() {
    std::lock_guard lock(mutex_);
    for (const auto& p : pool_)
        if (p.use_count() == 1) return p;  // nobody but the pool holds it
    return nullptr;
}

void Recorder::appendAudio(const audio_capture::AudioBuffer& buffer, double hostTime, bool system) {
    if (buffer.rate != kRate) return;  // the capture streams are opened at 48 kHz
    appendAudio(buffer.samples.data(), static_cast<std::size_t>(buffer.frames()), buffer.channels, hostTime, system);
}

void Recorder::appendVideo(std::shared_ptr<Image> picture, double hostTime) {
    if (!picture) return;
    auto job = std::make_unique<Job>();
    job->kind = Job::Kind::video;
    job->hostTime = hostTime;
    job->picture = std::move(picture);
    {
        std::lock_guard lock(mutex_);
        if (!worker_.joinable() || stopping_ || queuedPictures_ >= kMaxQueuedPictures) return;
        ++queuedPictures_;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void Recorder::appendAudio(const float* samples, std::size_t frames, int channels, double hostTime, bool system) {
    if (!samples || frames == 0 || channels < 1) return;
    auto job = std::make_unique<Job>();
    job->kind = Job::Kind::audio;
    job->hostTime = hostTime;
    job->samples.assign(samples, samples + frames * static_cast<std::size_t>(channels));
    job->channels = channels;
    job->system = system;
    post(std::move(job));
}

void Recorder::pause(double hostTime) {
    auto job = std::make_unique<Job>();
    job->kind = Job::Kind::pause;
    job->hostTime = hostTime;
    post(std::move(job));
}

void Recorder::resume(double hostTime) {
    auto job = std::make_unique<Job>();
    job->kind = Job::Kind::resume;
    job->hostTime = hostTime;
    post(std::move(job));
}

std::optional<double> Recorder::frameOrigin() const {
    if (!begun_) return std::nullopt;
    return frameOrigin_.load();
}

void Recorder::post(std::unique_ptr<Job> job) {
    {
        std::lock_guard lock(mutex_);
        // Nothing is queued before the take begins or once it is closing.
        if (!worker_.joinable() || stopping_) return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

Recorder::Outcome Recorder::finish(std::optional<double> stopHostTime) {
    auto job = std::make_unique<Job>();
    job->kind = Job::Kind::finish;
    job->stop = stopHostTime;
    std::future<Outcome> result = job->done.get_future();
    {
        std::unique_lock lock(mutex_);
        if (!worker_.joinable()) {
            lock.unlock();
            handle(*job);  // never begun: nothing else runs
            return result.get();
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return result.get();
}

void Recorder::cancel() {
    auto job = std::make_unique<Job>();
    job->kind = Job::Kind::cancel;
    {
        std::unique_lock lock(mutex_);
        if (!worker_.joinable()) {
            lock.unlock();
            handle(*job);
            return;
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void Recorder::run() {
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping with nothing left
            job = std::move(jobs_.front());
            jobs_.pop_front();
            if (job->kind == Job::Kind::video) --queuedPictures_;
        }
        handle(*job);
    }
}

void Recorder::handle(Job& job) {
    switch (job.kind) {
    case Job::Kind::video:
        writeVideo(job);
        break;
    case Job::Kind::audio:
        writeAudio(job);
        break;
    case Job::Kind::pause:
        if (!pausedAt_) pausedAt_ = job.hostTime;
        break;
    case Job::Kind::resume:
        if (pausedAt_) offset_ += job.hostTime - *pausedAt_;
        pausedAt_.reset();
        frameOrigin_ = start_ + offset_;
        break;
    case Job::Kind::finish:
        job.done.set_value(close(job.stop));
        break;
    case Job::Kind::cancel:
        discard();
        break;
    }
}

void Recorder::writeVideo(Job& job) {
    if (pausedAt_ || state_ != State::writing) return;
    const Image& p = *job.picture;
    if (p.width() != kWidth || p.height() != kHeight || p.format() != PixelFormat::bgra8) return;
    // Pictures sit on the frame grid of the take's rate: the render loop sends none while nothing
    // changes, and a movie whose times keep to the grid still says its rate. A picture goes into
    // the frame that is on screen at the moment it was taken, so it is seen beside the sound of
    // that moment; the nearest frame would show it up to half a frame after that sound. Times a
    // hair short of a frame's start belong to that frame.
    const double t = start_ + std::floor((job.hostTime - offset_ - start_) * fps_ + kGridSlack) / fps_;
    if (lastVideo_ && t <= *lastVideo_ + kTick) return void(++leftOut_);
    if (t < start_) return;
    try {
        // The first picture also stands for the moment the take began: composing it may take a
        // little while, and the movie should not open on nothing.
        if (!lastVideo_ && t - start_ > kTick) writer_->appendVideo(p.data(), static_cast<int>(p.stride()), 0.0);
        writer_->appendVideo(p.data(), static_cast<int>(p.stride()), t - start_);
    } catch (const media::MediaError& e) {
        failed(reasonOf(e));
        return;
    }
    lastVideo_ = t;
    ++written_;
    lastPicture_ = job.picture;
}

void Recorder::writeAudio(Job& job) {
    const bool wanted = job.system ? hasSystem_ : hasMic_;
    if (!wanted || pausedAt_ || state_ != State::writing) return;
    if (job.hostTime < start_) return;  // captured before the take began
    const int track = job.system && hasMic_ ? 1 : 0;
    const int channels = job.system ? 2 : 1;
    const std::size_t frames = job.samples.size() / static_cast<std::size_t>(job.channels);
    std::vector<float> converted;
    const float* samples = job.samples.data();
    if (job.channels != channels) {
        // Mono to both sides; more channels to mono by their mean, or to stereo by the first two.
        converted.resize(frames * static_cast<std::size_t>(channels));
        for (std::size_t k = 0; k < frames; ++k) {
            const float* in = samples + k * static_cast<std::size_t>(job.channels);
            if (channels == 1) {
                float sum = 0;
                for (int c = 0; c < job.channels; ++c) sum += in[c];
                converted[k] = sum / static_cast<float>(job.channels);
            } else {
                converted[2 * k] = in[0];
                converted[2 * k + 1] = job.channels > 1 ? in[1] : in[0];
            }
        }
        samples = converted.data();
    }
    try {
        writer_->appendAudio(track, samples, frames, job.hostTime - offset_ - start_);
    } catch (const media::MediaError& e) {
        failed(reasonOf(e));
    }
}

void Recorder::failed(const std::string& reason) {
    if (state_ != State::writing) return;
    state_ = State::failed;
    failure_ = reason;
    if (onFailure) onFailure(reason);
}

void Recorder::discard() {
    if (writer_) {
        try {
            writer_->cancel();
        } catch (const std::exception&) {
        }
        writer_.reset();
    }
    std::error_code ec;
    fs::remove(recording_, ec);
    state_ = State::closed;
}

Recorder::Outcome Recorder::close(std::optional<double> stopHostTime) {
    if (state_ == State::failed) return keepPartial(failure_);
    if (state_ != State::writing || !lastVideo_) {
        // Never started, already closed, or not one picture: nothing worth keeping.
        discard();
        return {};
    }
    double length = *lastVideo_ - start_ + 1.0 / fps_;
    if (stopHostTime) {
        // The last picture stays on until the stop (the render loop sends none while nothing
        // changes); it is written once more a frame before the end, so no reader takes the long
        // last frame for a movie cut short. Stopped while paused, the take ends where the pause
        // began.
        const double end = (pausedAt_ ? std::min(*stopHostTime, *pausedAt_) : *stopHostTime) - offset_ - start_;
        const double again = std::floor(end * fps_ + 1e-6) / fps_ - 1.0 / fps_;
        if (again > *lastVideo_ - start_ + 1.0 / fps_ && lastPicture_) {
            try {
                writer_->appendVideo(lastPicture_->data(), static_cast<int>(lastPicture_->stride()), again);
                lastVideo_ = again + start_;
            } catch (const media::MediaError& e) {
                failure_ = reasonOf(e);
                state_ = State::failed;
                return keepPartial(failure_);
            }
        }
        length = std::max(length, end);
    }
    lastPicture_.reset();
    try {
        writer_->finish(length);
    } catch (const media::MediaError& e) {
        failure_ = reasonOf(e);
        state_ = State::failed;
        return keepPartial(failure_);
    }
    writer_.reset();
    state_ = State::closed;
    // For measuring the take's frame rate (scripts/app-resources frames).
    Log::debugLine(
        "Tavo", "take pictures: " + std::to_string(written_) + " written, " + std::to_string(leftOut_) + " left out");
    Outcome out{length, true, {}};
    try {
        media::rewrap(recording_.string(), url_.string());
        std::error_code ec;
        fs::remove(recording_, ec);
    } catch (const media::MediaError& e) {
        // The fragmented movie is complete and plays: it becomes the take as it is.
        out.complete = false;
        out.failure = reasonOf(e);
        std::error_code ec;
        if (!fs::exists(url_, ec)) fs::rename(recording_, url_, ec);
    }
    return out;
}

Recorder::Outcome Recorder::keepPartial(const std::string& reason) {
    writer_.reset();  // stops the encoder; the recording file stays as it reached the disk
    state_ = State::closed;
    Outcome out{0, false, reason};
    std::error_code ec;
    try {
        media::FragmentScan scan = media::trimFragments(recording_.string());
        if (scan.fragments == 0) {
            fs::remove(recording_, ec);
            return out;
        }
    } catch (const media::MediaError&) {
        fs::remove(recording_, ec);
        return out;
    }
    try {
        media::rewrap(recording_.string(), url_.string());
        fs::remove(recording_, ec);
    } catch (const media::MediaError&) {
        // No room for a copy: what was recorded stays as it is, under the take's name.
        if (!fs::exists(url_, ec)) fs::rename(recording_, url_, ec);
        if (ec) return out;
    }
    try {
        media::MovieInfo info = media::probe(url_.string(), true);
        out.length = info.video.empty() ? info.duration : info.video.front().duration;
    } catch (const media::MediaError&) {
        out.length = 0;
    }
    return out;
}

}  // namespace tavo::app
