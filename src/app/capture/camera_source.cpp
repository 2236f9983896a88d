#include "app/capture/camera_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/clock/monotonic_clock.h"
#include "platform/faces/faces.h"
#include "platform/log/log.h"
#include "platform/process/process.h"
#include "platform/text/format.h"

namespace tavo::app {

namespace {

bool samePixels(const Image& a, const Image& b) {
    if (&a == &b) return true;  // a held picture is never written over
    if (a.width() != b.width() || a.height() != b.height() || a.format() != b.format() || a.stride() != b.stride())
        return false;
    if (!a.data() || !b.data()) return false;
    // A changing picture whose top stays the same (a still room behind the speaker, a movie
    // standing in for the camera) would be read through its still rows on every picture: a few
    // rows across the picture are compared first, and they tell most changed pictures apart.
    const auto stride = static_cast<std::size_t>(a.stride());
    constexpr int probes = 8;
    for (int i = 0; i < probes; ++i) {
        const auto y = static_cast<std::size_t>((2 * i + 1) * a.height() / (2 * probes));
        if (std::memcmp(a.data() + y * stride, b.data() + y * stride, stride) != 0) return false;
    }
    return std::memcmp(a.data(), b.data(), stride * static_cast<std::size_t>(a.height())) == 0;
}

// What the camera card says for a camera that would not open. One that opens but cannot be used
// (no format of its own the app reads, a sample file that cannot be read) is no camera to have.
CameraTrouble troubleOf(const std::exception& e) {
    const auto* error = dynamic_cast<const camera::CameraError*>(&e);
    switch (error ? error->kind() : camera::CameraError::Kind::other) {
    case camera::CameraError::Kind::busy:
        return CameraTrouble::busy;
    case camera::CameraError::Kind::notAllowed:
        return CameraTrouble::denied;
    case camera::CameraError::Kind::missing:
    case camera::CameraError::Kind::other:
        break;
    }
    return CameraTrouble::missing;
}

}  // namespace

FaceSearch FaceTracker::next(int width, int height) const {
    FaceSearch search;
    search.minFace = smallestFace;
    if (!last_ || width < 1 || height < 1) return search;
    // The face's size as a fraction of the picture's short side.
    const double size = std::max(last_->width * width, last_->height * height) / std::min(width, height);
    search.minFace = std::clamp(size * regionShrink, smallestFace, 1.0);
    if (sinceWhole_ + 1 >= wholeEvery) return search;
    const double mx = last_->width * regionMargin, my = last_->height * regionMargin;
    search.region = Rect{last_->x - mx, last_->y - my, last_->width + 2 * mx, last_->height + 2 * my};
    return search;
}

std::optional<Rect> FaceTracker::operator()(const Image& picture) {
    const FaceSearch search = next(picture.width(), picture.height());
    std::vector<Rect> faces;
    try {
        faces = detect_(picture, search);
    } catch (const std::exception&) {
        faces.clear();  // a failed detection keeps the last face where the render loop is concerned
    }
    sinceWhole_ = search.region ? sinceWhole_ + 1 : 0;
    const Rect* best = nullptr;
    for (const Rect& f : faces)
        if (!best || f.width * f.height > best->width * best->height) best = &f;
    last_ = best ? std::optional<Rect>(*best) : std::nullopt;
    return last_;
}

CameraSource::Backend CameraSource::systemBackend() {
    Backend b;
    b.openCamera = [](const camera::CameraDevice& d, camera::CameraHandlers h) {
        return camera::openCamera(d, std::move(h));
    };
    b.openMic = [](const audio_capture::StreamOptions& o, audio_capture::StreamHandlers h) {
        return audio_capture::openStream(o, std::move(h));
    };
    b.makeFaceFinder = [] {
        auto detector = std::make_shared<FaceDetector>();
        auto tracker = std::make_shared<FaceTracker>([detector](const Image& picture, const FaceSearch& search) {
            FaceOptions options;
            options.origin = Origin::bottomLeft;
            options.minFace = search.minFace;
            if (search.region)
                options.region =
                    UnitRect{search.region->x, search.region->y, search.region->width, search.region->height};
            std::vector<Rect> boxes;
            for (const Face& f : detector->detect(picture.view(), options))
                boxes.push_back(Rect{f.box.x, f.box.y, f.box.w, f.box.h});
            return boxes;
        });
        return std::function<std::optional<Rect>(const Image&)>(
            [tracker](const Image& picture) { return (*tracker)(picture); });
    };
    // Cameras come as system devices; microphones as the sound server's sources, which a
    // Bluetooth headset becomes without any system device event.
    b.watchDevices = [](std::function<void()> onChange) -> std::shared_ptr<void> {
        struct Watches {
            explicit Watches(const std::function<void()>& f) : cameras(f), mics(f) {}
            camera::DeviceWatch cameras;
            audio_capture::SourceWatch mics;
        };
        return std::make_shared<Watches>(onChange);
    };
    b.now = [] { return clock::monotonicNow(); };
    return b;
}

CameraSource::CameraSource(Backend backend) : backend_(std::move(backend)) {
    vision_ = std::thread([this] {
        process::nameThisThread("face search");
        visionLoop();
    });
    if (backend_.watchDevices)
        watch_ = backend_.watchDevices([this] {
            retryMissing();
            if (onDevicesChanged) onDevicesChanged();
        });
}

CameraSource::~CameraSource() {
    watch_.reset();  // no more retries from the watch's thread
    stop();
    {
        std::lock_guard lock(visionMutex_);
        visionQuit_ = true;
    }
    visionWake_.notify_all();
    vision_.join();
}

double CameraSource::decibels(const audio_capture::AudioBuffer& buffer) {
    double sum = 0;
    for (float s : buffer.samples) sum += double(s) * double(s);
    if (buffer.samples.empty() || sum == 0) return -std::numeric_limits<double>::infinity();
    return 10 * std::log10(sum / double(buffer.samples.size()));
}

float CameraSource::levelFor(double db) {
    if (std::isnan(db)) return 0;
    return float(std::clamp((db + 50) / 50, 0.0, 1.0));
}

std::vector<DeviceInfo> CameraSource::cameras() {
    std::vector<DeviceInfo> out;
    // The sample camera stands in for every real one, so runs with it are alike on every machine.
    if (const auto sample = camera::sampleCamera()) return {{sample->id, sample->name}};
    for (const auto& d : camera::cameras()) out.push_back({d.id, d.name});
    return out;
}

std::vector<DeviceInfo> CameraSource::mics() {
    std::vector<DeviceInfo> out;
    for (const auto& d : audio_capture::inputDevices()) out.push_back({d.id, d.name, d.bluetooth});
    return out;
}

std::vector<DeviceInfo> CameraSource::listedMics() const {
    if (!backend_.listMics) return mics();
    std::vector<DeviceInfo> out;
    for (const auto& d : backend_.listMics()) out.push_back({d.id, d.name, d.bluetooth});
    return out;
}

std::optional<DeviceInfo> CameraSource::choose(const std::vector<DeviceInfo>& devices,
                                               const std::optional<std::string>& preferred) {
    if (devices.empty()) return std::nullopt;
    if (preferred)
        for (const DeviceInfo& d : devices)
            if (d.id == *preferred) return d;
    return devices.front();
}

void CameraSource::configure(std::optional<camera::CameraDevice> cam, std::optional<std::string> mic) {
    std::unique_ptr<camera::CameraStream> oldCamera;
    std::unique_ptr<audio_capture::AudioStream> oldMic;
    {
        std::lock_guard lock(mutex_);
        if (cam != cameraWanted_ || !camera_) {
            cameraWanted_ = cam;
            ++cameraGeneration_;
            oldCamera = std::move(camera_);
        }
        if (mic != micWanted_ || !mic_) {
            micWanted_ = mic;
            ++micGeneration_;
            oldMic = std::move(mic_);
        }
    }
    if (oldCamera) oldCamera->stop();
    if (oldMic) oldMic->stop();
    if (!cam) {
        latest.set(std::nullopt);
        face.set(std::nullopt);
        forgetExamined();
        cameraTrouble.set(CameraTrouble::none);
    }
    {
        // A new microphone starts without a silence verdict; no microphone thread runs now
        // unless the one in use was kept.
        std::lock_guard lock(mutex_);
        zeroRun_ = 0;
    }
    silent.set(false);
    openCamera();
    openMic();
}

void CameraSource::stop() {
    std::unique_ptr<camera::CameraStream> oldCamera;
    std::unique_ptr<audio_capture::AudioStream> oldMic;
    {
        std::lock_guard lock(mutex_);
        cameraWanted_.reset();
        micWanted_.reset();
        ++cameraGeneration_;
        ++micGeneration_;
        oldCamera = std::move(camera_);
        oldMic = std::move(mic_);
    }
    if (oldCamera) oldCamera->stop();
    if (oldMic) oldMic->stop();
    latest.set(std::nullopt);
    face.set(std::nullopt);
    forgetExamined();
    cameraTrouble.set(CameraTrouble::none);
}

void CameraSource::reduce(int reduction) {
    std::lock_guard lock(mutex_);
    if (reduction == reduction_) return;
    reduction_ = reduction;
    if (camera_) camera_->reduce(reduction);
}

void CameraSource::retryMissing() {
    openCamera();
    openMic();
}

void CameraSource::openCamera() {
    camera::CameraDevice device;
    std::uint64_t generation;
    std::unique_ptr<camera::CameraStream> dead;
    {
        std::lock_guard lock(mutex_);
        if (!cameraWanted_ || (camera_ && !cameraLost_)) return;
        dead = std::move(camera_);
        device = *cameraWanted_;
        generation = cameraGeneration_;
    }
    if (dead) dead->stop();
    camera::CameraHandlers handlers;
    handlers.onPicture = [this, generation](camera::CameraPicture p) { picture(std::move(p), generation); };
    handlers.onFailure = [this, generation](const std::string& why) { lost(true, why, generation); };
    std::unique_ptr<camera::CameraStream> stream;
    try {
        stream = backend_.openCamera(device, std::move(handlers));
    } catch (const std::exception& e) {
        cameraTrouble.set(troubleOf(e));
        bool tell;
        {
            std::lock_guard lock(mutex_);
            tell = cameraProblem_ != e.what();
            cameraProblem_ = e.what();
        }
        if (tell && onProblem) onProblem(e.what());
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (generation == cameraGeneration_ && !camera_) {
            if (reduction_ != 1) stream->reduce(reduction_);
            camera_ = std::move(stream);
            cameraLost_ = false;
            cameraProblem_.clear();
            cameraTrouble.set(CameraTrouble::none);
        }
    }
    if (stream) stream->stop();
}

void CameraSource::openMic() {
    std::string source;
    std::uint64_t generation;
    std::unique_ptr<audio_capture::AudioStream> dead;
    {
        std::lock_guard lock(mutex_);
        if (!micWanted_ || (mic_ && !micLost_)) return;
        dead = std::move(mic_);
        source = *micWanted_;
        generation = micGeneration_;
    }
    if (dead) dead->stop();
    audio_capture::StreamOptions options;
    options.source = source;
    options.channels = 1;
    options.rate = 48000;
    options.name = "Tavo microphone";
    audio_capture::StreamHandlers handlers;
    handlers.onBuffer = [this, generation](const audio_capture::AudioBuffer& b) { micBuffer(b, generation); };
    handlers.onFailure = [this, generation](const std::string& why) { lost(false, why, generation); };
    std::unique_ptr<audio_capture::AudioStream> stream;
    try {
        stream = backend_.openMic(options, std::move(handlers));
        noSoundServer.set(false);
    } catch (const audio_capture::AudioCaptureError& e) {
        if (!e.noServer()) {
            tellMicProblem(e.what());
            return;
        }
        // Said in the user's words when a take starts; here only logged, once.
        if (!noSoundServer.get()) Log::line("Tavo", e.what());
        noSoundServer.set(true);
        return;
    } catch (const std::exception& e) {
        tellMicProblem(e.what());
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (generation == micGeneration_ && !mic_) {
            mic_ = std::move(stream);
            micLost_ = false;
            micProblem_.clear();
        }
    }
    if (stream) stream->stop();
}

void CameraSource::tellMicProblem(const std::string& why) {
    bool tell;
    {
        std::lock_guard lock(mutex_);
        tell = micProblem_ != why;
        micProblem_ = why;
    }
    if (tell && onProblem) onProblem(why);
}

bool CameraSource::cameraOpen() {
    std::lock_guard lock(mutex_);
    return cameraWanted_ && camera_ && !cameraLost_;
}

bool CameraSource::micOpen() {
    std::lock_guard lock(mutex_);
    return micWanted_ && mic_ && !micLost_;
}

void CameraSource::lost(bool isCamera, const std::string& why, std::uint64_t generation) {
    {
        // The dead stream is dropped by the next attempt, never on its own thread.
        std::lock_guard lock(mutex_);
        if (isCamera) {
            if (generation != cameraGeneration_) return;
            cameraLost_ = true;
            cameraProblem_ = why;
            // A camera that stops delivering was unplugged or failed: it is not there to use.
            cameraTrouble.set(CameraTrouble::missing);
        } else {
            if (generation != micGeneration_) return;
            micLost_ = true;
            micProblem_ = why;
        }
    }
    if (isCamera) {
        latest.set(std::nullopt);
        face.set(std::nullopt);
    }
    Log::line("Tavo", why);
    if (onProblem) onProblem(why);
}

void CameraSource::picture(camera::CameraPicture p, std::uint64_t generation) {
    if (!p.image) return;
    {
        std::lock_guard lock(mutex_);
        if (generation != cameraGeneration_) return;
    }
    // A picture with the same pixels as the one held is the same picture taken again (a camera
    // looking at a still scene in the dark, a still camera): it keeps its number, so nothing made
    // of it is made again, and only its time moves on. A changing camera picture is told apart
    // within a few of its rows, so the comparison costs next to nothing there.
    if (const std::optional<CameraFrame> held = latest.get();
        held && held->buffer && samePixels(*held->buffer, *p.image))
        latest.set(CameraFrame{p.image = held->buffer, held->sequence, p.time, held->reduction});
    else
        latest.set(CameraFrame{p.image, ++sequence_, p.time, p.reduction});
    if (++frameCount_ % faceEvery != 0) return;
    {
        std::lock_guard lock(visionMutex_);
        if (visionBusy_) return;  // one detection at a time; the camera never waits for it
        if (p.image == examined_) {
            // The very picture looked at last (a still sample camera hands the same one on at its
            // rate; a held picture is never written over): what was found there is still so,
            // and looking again would cost a detection's time for nothing.
            if (examinedFace_) face.set(FaceSighting{*examinedFace_, backend_.now ? backend_.now() : p.time});
            return;
        }
        visionBusy_ = true;
        visionPicture_ = std::move(p.image);
    }
    visionWake_.notify_all();
}

void CameraSource::forgetExamined() {
    std::lock_guard lock(visionMutex_);
    examined_.reset();
    examinedFace_.reset();
}

void CameraSource::visionLoop() {
    std::function<std::optional<Rect>(const Image&)> finder;
    std::unique_lock lock(visionMutex_);
    while (true) {
        visionWake_.wait(lock, [&] { return visionQuit_ || visionPicture_; });
        if (visionQuit_) return;
        std::shared_ptr<const Image> picture = std::move(visionPicture_);
        visionPicture_.reset();
        lock.unlock();
        if (!finder && backend_.makeFaceFinder) finder = backend_.makeFaceFinder();
        const std::optional<Rect> box = finder ? finder(*picture) : std::nullopt;
        // Without a face the last one stays; the render loop stops trusting it when it is old.
        if (box) face.set(FaceSighting{*box, backend_.now ? backend_.now() : clock::monotonicNow()});
        lock.lock();
        examined_ = std::move(picture);
        examinedFace_ = box;
        visionBusy_ = false;
    }
}

void CameraSource::micBuffer(const audio_capture::AudioBuffer& b, std::uint64_t generation) {
    int run;
    {
        std::lock_guard lock(mutex_);
        if (generation != micGeneration_) return;
        const double db = decibels(b);
        level.set(levelFor(db));
        zeroRun_ = db < silentBelow ? zeroRun_ + 1 : 0;
        run = zeroRun_;
        if (Log::debug() && ++micCount_ % 50 == 1)
            Log::line("Tavo mic", text::format("buffer #%llu %d Hz %d ch, %d samples, pts %.3f level %.1f",
                                               static_cast<unsigned long long>(micCount_), b.rate, b.channels,
                                               b.frames(), b.time, std::isfinite(db) ? db : -999.0));
    }
    silent.set(run > silentRun);
    if (onMic) onMic(b);
}

}  // namespace tavo::app
