/*
 * Runs one display's capture stream, plus an optional system-sound stream, and publishes the
 * newest picture through `latest`. start() opens a stream, whose callbacks then feed picture() and
 * died() on capture threads, while request() changes the captured area as the render loop asks. A
 * background thread in retryLoop() reopens a picture or sound stream that has died, for as long as
 * `wanted_` is set. These threads meet under `mutex_`, and `generation_` tells them apart: it
 * moves on at each start and stop, so a late callback from an earlier stream sees a different
 * number and is ignored.
 */
#include "app/capture/screen_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/clock/monotonic_clock.h"
#include "platform/log/log.h"
#include "platform/text/format.h"

namespace tavo::app {

namespace {

std::string describe(const Rect& r) { return text::format("(%g, %g, %g, %g)", r.x, r.y, r.width, r.height); }

// Rounds halves away from zero.
int whole(double v) { return int(std::lround(v)); }

// Both pictures must have the same stride, so one memcmp can cover all the rows. It takes in any
// padding at the row ends too, so a difference there counts as a changed screen. Pictures without
// data are never the same unless they are one object.
bool sameScreenPixels(const Image& a, const Image& b) {
    if (&a == &b) return true;
    if (a.width() != b.width() || a.height() != b.height() || a.format() != b.format() || a.stride() != b.stride())
        return false;
    const auto bytes = static_cast<std::size_t>(a.stride()) * static_cast<std::size_t>(a.height());
    return a.data() && b.data() && std::memcmp(a.data(), b.data(), bytes) == 0;
}

}  // namespace

ScreenSource::Backend ScreenSource::systemBackend() {
    Backend b;
    b.startCapture = [](std::uint32_t id, const screen_capture::Area& area, int w, int h,
                        screen_capture::CaptureHandlers handlers) {
        return screen_capture::startCapture(id, area, w, h, std::move(handlers));
    };
    b.displays = [] { return screen_capture::displays(); };
    b.openAudio = [](const audio_capture::StreamOptions& o, audio_capture::StreamHandlers h) {
        return audio_capture::openStream(o, std::move(h));
    };
    return b;
}

// The retry thread runs from construction on, but finds nothing to do until start() sets
// `wanted_`.
ScreenSource::ScreenSource(Backend backend) : backend_(std::move(backend)) {
    retry_ = std::thread([this] { retryLoop(); });
}

// The retry thread is joined before stop(): were it still running, it could install a new stream
// after stop() had taken the old one away. `quitting_` is set under the lock, so the thread can't
// miss it between its check and its wait.
ScreenSource::~ScreenSource() {
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    retryWake_.notify_all();
    retry_.join();
    stop();
}

Rect ScreenSource::displayBounds() const {
    std::lock_guard lock(mutex_);
    return display_;
}

double ScreenSource::nativeScale() const {
    std::lock_guard lock(mutex_);
    return nativeScale_;
}

// A dead stream stays in `stream_` until the retry thread collects it, so having a stream is not
// enough to be running.
bool ScreenSource::running() const {
    std::lock_guard lock(mutex_);
    return stream_ && !dead_;
}

void ScreenSource::start(std::uint32_t displayId, bool systemAudio) {
    stop();
    {
        std::lock_guard lock(mutex_);
        displayId_ = displayId;
        systemAudio_ = systemAudio;
        wanted_ = true;
        dead_ = false;
    }
    try {
        startStream();
    } catch (const std::exception& e) {
        {
            // A failed start must not be picked up by the retry thread, which would otherwise
            // start a capture the caller was told had failed.
            std::lock_guard lock(mutex_);
            wanted_ = false;
        }
        throw ScreenSourceError(e.what());
    }
    // A sound failure does not fail start(): startAudio() catches it and the retry thread tries
    // again.
    if (systemAudio) startAudio();
}

// Opens a stream for `displayId_` and installs it, for both start() and the retry thread. The
// backend is called without the lock, so a stop() or another start may come in between; the
// generation taken beforehand shows whether it did.
void ScreenSource::startStream() {
    std::uint32_t id;
    {
        std::lock_guard lock(mutex_);
        id = displayId_;
    }
    const auto all = backend_.displays();
    if (all.empty()) throw ScreenSourceError("No display to capture");
    // When the wanted display is not listed, the first one is captured instead. `displayId_` keeps
    // the wanted id, so a later restart finds that display if it is back.
    screen_capture::Display d = all.front();
    for (const auto& candidate : all)
        if (candidate.id == id) d = candidate;
    const Rect whole{0, 0, d.width, d.height};
    const int w = app::whole(d.width), h = app::whole(d.height);
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = ++generation_;
        display_ = whole;
        nativeScale_ = d.scale > 0 ? d.scale : 1;
        currentKey_ = sizeKey(w, h);
        // The areas of the previous stream go, leaving the whole display as the one known size.
        // This comes before startCapture so that the first picture already finds its area.
        areas_ = {{currentKey_, whole}};
        pending_ = false;
    }
    requested.set(Requested{whole, false});
    screen_capture::CaptureHandlers handlers;
    handlers.onPicture = [this, generation](screen_capture::Picture p) { picture(std::move(p), generation); };
    handlers.onStopped = [this, generation](const std::string& why) { died(why, generation); };
    if (onClick) handlers.onClick = onClick;
    handlers.onlyChanges = onlyChanges;
    {
        std::lock_guard lock(mutex_);
        handlers.ownWindows = ownWindows_;
    }
    std::shared_ptr<screen_capture::ScreenStream> stream =
        backend_.startCapture(d.id, screen_capture::Area{0, 0, d.width, d.height}, w, h, std::move(handlers));
    bool installed = false;
    {
        std::lock_guard lock(mutex_);
        // If the generation has moved on, this stream belongs to a start that is no longer wanted:
        // it is not installed, and is stopped below, outside the lock.
        if (generation == generation_) {
            stream->setOwnWindows(ownWindows_);  // in case they changed while it started
            if (grabsOn_) stream->alignGrabs(grabsOn_->first, grabsOn_->second);
            stream_ = stream;
            dead_ = false;
            installed = true;
        }
    }
    if (!installed) stream->stop();
}

// Opens the system sound, replacing any stream held. Called from start(), setSystemAudio() and,
// after a failure, the retry thread; it reports failures rather than throwing them.
void ScreenSource::startAudio() {
    audio_capture::StreamOptions options;
    options.source = audio_capture::systemAudioSource;
    options.channels = 2;
    options.rate = 48000;
    options.name = "Tavo system sound";
    audio_capture::StreamHandlers handlers;
    handlers.onBuffer = [this](const audio_capture::AudioBuffer& b) {
        if (onSystemAudio) onSystemAudio(b);
    };
    handlers.onFailure = [this](const std::string& why) {
        {
            std::lock_guard lock(mutex_);
            audioDead_ = true;
        }
        if (onProblem) onProblem(why);
        // Wakes the retry thread at once instead of letting it sleep out its interval.
        retryWake_.notify_all();
    };
    std::shared_ptr<audio_capture::AudioStream> stream;
    try {
        stream = backend_.openAudio(options, std::move(handlers));
    } catch (const std::exception& e) {
        const auto* sound = dynamic_cast<const audio_capture::AudioCaptureError*>(&e);
        const bool noServer = sound && sound->noServer();
        bool tell;
        {
            std::lock_guard lock(mutex_);
            audioDead_ = true;
            // Tried again every interval: only a new reason is told (and logged).
            tell = audioProblem_ != e.what();
            audioProblem_ = e.what();
        }
        noSoundServer.set(noServer);
        if (!tell) return;
        if (noServer)
            Log::line("Tavo", e.what());
        else if (onProblem)
            onProblem(e.what());
        return;
    }
    noSoundServer.set(false);
    std::shared_ptr<audio_capture::AudioStream> old;
    {
        std::lock_guard lock(mutex_);
        // The sound may have been switched off while the stream was opening. The new stream is
        // then the one to stop; otherwise it takes the place of the old one, which is stopped
        // instead.
        if (!wanted_ || !systemAudio_) {
            old = stream;
        } else {
            old = std::exchange(audio_, stream);
            audioDead_ = false;
            audioProblem_.clear();
        }
    }
    if (old) old->stop();
}

// Callers clear `wanted_` or `systemAudio_` first. With both still set, the retry thread would see
// no stream and open the sound again.
void ScreenSource::stopAudio() {
    std::shared_ptr<audio_capture::AudioStream> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(audio_, nullptr);
        audioDead_ = false;
    }
    if (old) old->stop();
}

void ScreenSource::stop() {
    std::shared_ptr<screen_capture::ScreenStream> stream;
    {
        std::lock_guard lock(mutex_);
        wanted_ = false;
        // From here on picture() turns away whatever the old stream still delivers. Since
        // picture() publishes under this same lock, clearing `latest` further down can't be undone
        // by a late picture.
        ++generation_;
        stream = std::exchange(stream_, nullptr);
        dead_ = false;
    }
    if (stream) stream->stop();
    stopAudio();
    latest.set(std::nullopt);
    // A change still in flight may never be answered once its stream is gone, and would leave
    // request() refusing every later call.
    pending_ = false;
}

// Called on a capture thread for each grab. It holds the lock to the end, including while
// publishing, so that stop() and setOwnWindows() can rely on no older picture appearing after they
// clear `latest`.
void ScreenSource::picture(screen_capture::Picture p, std::uint64_t generation) {
    if (!p.image) return;
    ScreenFrame frame;
    std::lock_guard lock(mutex_);
    {
        // During a restart `dead_` stays set until startStream() installs the stream, so pictures
        // arriving before that are dropped as well.
        if (generation != generation_ || dead_) return;
        if (p.time < ownSince_) {
            // Grabbed before our windows joined, or while one just hidden may still show: a
            // still screen would otherwise give the next picture only after a second, and a
            // take starting now waits for one.
            if (stream_) stream_->grabAgain();
            return;
        }
        // The picture's own size names the area it shows, so pictures of an earlier
        // configuration still in flight keep their area.
        const auto area = areas_.find(sizeKey(p.image->width(), p.image->height()));
        if (area == areas_.end()) return;
        const std::optional<ScreenFrame> held = latest.get();
        // With a picture held from 10.0 s, one from 10.4 s is kept as new without comparing, while
        // one from 10.5 s is compared. If the pixels match, the held buffer and number stay and
        // just the time moves on, so the next wait is measured from this grab. The area must match
        // too, since equal pixels from another place are a different view.
        if (held && held->buffer && held->rect == area->second && p.time - held->time >= compareAfter &&
            sameScreenPixels(*held->buffer, *p.image))
            frame = ScreenFrame{held->buffer, held->rect, held->sequence, p.time};
        else
            frame = ScreenFrame{std::move(p.image), area->second, ++sequence_, p.time};
        if (Log::debug()) {
            const double now = p.time;
            if (countSince_ == 0) countSince_ = now;
            ++count_;
            if (now - countSince_ >= 2.0) {
                // The size is read from `frame`, because `p.image` may have been moved into it
                // above.
                Log::line("Tavo capture", text::format("%g fps %dx%d", count_ / (now - countSince_),
                                                       frame.buffer->width(), frame.buffer->height()));
                count_ = 0;
                countSince_ = now;
            }
        }
    }
    latest.set(std::move(frame));
}

// Marks the capture dead and leaves the stream itself to the retry thread, which stops it from
// outside its own callback. `dead_` also makes a second report from the same stream do nothing.
void ScreenSource::died(const std::string& why, std::uint64_t generation) {
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || dead_) return;
        dead_ = true;
    }
    // The last picture would show a frozen screen as if it were live: it goes.
    latest.set(std::nullopt);
    Log::line("Tavo", "screen stream stopped: " + why);
    if (onProblem) onProblem(stoppedMessage);
}

void ScreenSource::retryLoop() {
    std::unique_lock lock(mutex_);
    while (!quitting_) {
        // A wake-up before the interval is over does no harm: the conditions below are checked
        // again, and at worst an attempt comes early.
        retryWake_.wait_for(lock, std::chrono::duration<double>(backend_.retryInterval));
        if (quitting_) return;
        // A dead capture is tried again at every interval until it runs or the source stops.
        if (wanted_ && dead_) {
            // startStream(), startAudio() and the inner guards take `mutex_` themselves, and it is
            // not recursive, so it has to be free here.
            lock.unlock();
            std::shared_ptr<screen_capture::ScreenStream> deadStream;
            {
                std::lock_guard l(mutex_);
                deadStream = std::exchange(stream_, nullptr);
            }
            if (deadStream) deadStream->stop();
            try {
                startStream();
                Log::line("Tavo", "screen capture started again");
            } catch (const std::exception& e) {
                Log::debugLine("Tavo", std::string("screen capture still stopped: ") + e.what());
                std::lock_guard l(mutex_);
                // startStream may have moved on a generation without a stream; still dead.
                dead_ = true;
            }
            lock.lock();
        }
        if (wanted_ && systemAudio_ && (audioDead_ || !audio_)) {
            lock.unlock();
            startAudio();
            lock.lock();
        }
    }
}

// While the source is stopped this changes just the flag, which the next start() overwrites with
// its own argument.
void ScreenSource::setSystemAudio(bool on) {
    {
        std::lock_guard lock(mutex_);
        if (systemAudio_ == on) return;
        systemAudio_ = on;
        if (!wanted_) return;
    }
    if (on)
        startAudio();
    else
        stopAudio();
}

void ScreenSource::setOwnWindows(std::vector<std::uint64_t> windows, bool shownBefore, double settle) {
    std::shared_ptr<screen_capture::ScreenStream> stream;
    {
        std::lock_guard lock(mutex_);
        ownWindows_ = windows;
        stream = stream_;
    }
    if (stream) stream->setOwnWindows(std::move(windows));
    if (!shownBefore) return;
    // Under the lock that picture() keeps a picture under, so no older one slips in after.
    {
        std::lock_guard lock(mutex_);
        // With the clock at 100.0 and a settle of 0.2, picture() refuses grabs timed before 100.2
        // and asks for another each time, so a still screen does not leave `latest` empty for
        // long.
        ownSince_ = clock::monotonicNow() + std::max(0.0, settle);
        latest.set(std::nullopt);
    }
    if (stream) stream->grabAgain();
}

void ScreenSource::alignGrabs(double time, int perSecond) {
    std::lock_guard lock(mutex_);
    grabsOn_ = {time, perSecond};
    // Without a live stream the timing is just remembered, and startStream() applies it to the
    // next one.
    if (stream_ && !dead_) stream_->alignGrabs(time, perSecond);
}

// Turns the wanted area into a pixel size no picture of the configuration in force has, records
// which area that size stands for, and asks the stream for it. `pending_` is held from here until
// the stream answers, so each early return has to give it back.
void ScreenSource::request(const Rect& area, bool native) {
    if (pending_.exchange(true)) return;  // one change at a time; the caller asks again later
    std::shared_ptr<screen_capture::ScreenStream> stream;
    Rect r;
    int w = 0, h = 0, key = 0;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (!stream_ || dead_ || !(display_.width > 0)) {
            pending_ = false;
            return;
        }
        const double s = native ? nativeScale_ : 1;
        r = area.intersected(display_);
        w = whole(s * r.width);
        h = whole(s * r.height);
        if (w <= 0 || h <= 0) {
            pending_ = false;
            return;
        }
        // Two configurations in a row never share a size, so a picture's size names its area.
        if (sizeKey(w, h) == currentKey_) w = (w + 2 > int(s * display_.width)) ? w - 2 : w + 2;
        // The area is worked back from the whole pixels so that the two agree exactly: at scale 2,
        // 301.3 points round to 603 pixels and become 301.5. That can push an edge past the
        // display, so the origin is moved back inside.
        r.width = w / s;
        r.height = h / s;
        if (r.maxX() > display_.width) r.x = display_.width - r.width;
        if (r.maxY() > display_.height) r.y = display_.height - r.height;
        key = sizeKey(w, h);
        areas_[key] = r;
        // A thirteenth size clears the map down to the new area and the one in force, which
        // pictures may still be arriving with.
        if (areas_.size() > maxAreas) {
            const Rect inForce = areas_[currentKey_];
            areas_ = {{key, r}, {currentKey_, inForce}};
        }
        stream = stream_;
        generation = generation_;
    }
    // Called without the lock, because the callback takes it and would block if it ran before
    // configure() returned.
    stream->configure(screen_capture::Area{r.x, r.y, r.width, r.height}, w, h,
                      [this, r, w, h, key, native, generation](const std::string& error) {
                          if (!error.empty())
                              Log::line("Tavo", text::format("capture area %s %dx%d failed: %s", describe(r).c_str(), w,
                                                             h, error.c_str()));
                          else
                              Log::debugLine("Tavo", text::format("capture area %s %dx%d", describe(r).c_str(), w, h));
                          {
                              std::lock_guard lock(mutex_);
                              // After an error, or when the stream has been replaced meanwhile,
                              // the old size stays in force and `requested` keeps its last
                              // confirmed area.
                              if (error.empty() && generation == generation_) {
                                  currentKey_ = key;
                                  requested.set(Requested{r, native});
                              }
                          }
                          pending_ = false;
                      });
}

}  // namespace tavo::app
