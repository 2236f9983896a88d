#include "app/controller/recording_controller.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include <QMetaObject>

#include "app/recorder/audio_flattener.h"
#include "app/takes/take_files.h"
#include "platform/clock/monotonic_clock.h"
#include "platform/log/log.h"
#include "platform/processors/processors.h"

namespace tavo::app {

namespace fs = std::filesystem;

RecordingController::Hooks RecordingController::systemHooks() {
    Hooks h;
    h.hostNow = [] { return clock::monotonicNow(); };
    h.nextTakeURL = [](std::chrono::system_clock::time_point start) { return Takes::nextURL(start); };
    h.makeWriter = [](const fs::path& url, int fps, bool mic, bool system) -> std::shared_ptr<TakeWriter> {
        return std::make_shared<Recorder>(url, fps, mic, system);
    };
    h.flatten = [](const fs::path& take) { AudioFlattener::flatten(take); };
    // A failed move leaves the take where it was: nothing is ever deleted outright.
    h.moveToTrash = [](const fs::path& take) { Takes::moveToTrash(take); };
    // x264 needs about 12.7 ms of two cores for each 1080 x 1920 picture; beside capture and
    // composing, 60 a second needs at least six that Tavo may use (taskset or a container's
    // quota leave it fewer than the machine has).
    h.keepsUpAt60 = [] { return processors::usable() >= 6; };
    return h;
}

RecordingController::RecordingController(Studio& studio, Locked<std::shared_ptr<TakeSink>>& recorderSlot, Hooks hooks,
                                         QObject* parent)
    : QObject(parent), studio_(studio), slot_(recorderSlot), hooks_(std::move(hooks)) {
    // A job never waits for another's turn: a take's finishing must not queue behind a long mix.
    workers_.setMaxThreadCount(std::numeric_limits<int>::max());
    // Each step is timed from the countdown's start, so a busy interface thread delays a digit
    // but never the ones after it.
    countdown_.setTimerType(Qt::PreciseTimer);
    countdown_.setSingleShot(true);
    connect(&countdown_, &QTimer::timeout, this, [this] {
        const double step = hooks_.countdownStepMs / 1000.0;
        const double end = countdownStart_ + 3 * step;
        const auto at = [this](double time) {
            countdown_.start(std::max(0, static_cast<int>(std::lround((time - hooks_.hostNow()) * 1000))));
        };
        if (countdownLeft_ > 1) {
            studio_.setCountdown(--countdownLeft_);
            if (countdownLeft_ > 1) {
                at(countdownStart_ + (4 - countdownLeft_) * step);
            } else {
                prepareWriter();
                at(end - std::min(kCountdownEndingMs, hooks_.countdownStepMs / 2) / 1000.0);
            }
        } else if (countdownLeft_ == 1) {
            countdownLeft_ = 0;
            call(hooks_.countdownEnding);
            at(end);
        } else {
            startRecording(end);
        }
    });
}

RecordingController::~RecordingController() {
    discardPrepared();
    workers_.waitForDone();
}

void RecordingController::beginCountdown() {
    if (studio_.phase() != Phase::framing) return;
    if (studio_.prefs().layout != Layout::me && !studio_.screenAccess()) {
        call(hooks_.bringMonitorForward);
        return;
    }
    // Only a microphone that cannot be recorded, or that sends nothing but digital silence (the
    // studio's tick says so), is warned of: a quiet one records the voice that comes once the
    // countdown ends.
    const Prefs& prefs = studio_.prefs();
    const bool micUsable = hooks_.micAuthorized && hooks_.micAuthorized() && studio_.micAccess();
    const bool server = !hooks_.soundServer || hooks_.soundServer();
    if (!server && (prefs.micOn || prefs.systemAudio))
        flash(kNoSoundServer);
    else if (prefs.micOn && !micUsable)
        flash(kNoMicrophone);
    studio_.setPhase(Phase::countdown);
    studio_.setCountdown(3);
    call(hooks_.reelPause);
    call(hooks_.showIsland);
    escKey_.reset();
    if (hooks_.grabEscape) escKey_ = hooks_.grabEscape([this] { cancelCountdown(); });
    countdownLeft_ = 3;
    countdownStart_ = hooks_.hostNow();
    countdown_.start(hooks_.countdownStepMs);
}

void RecordingController::cancelCountdown() {
    countdown_.stop();
    discardPrepared();
    escKey_.reset();
    if (studio_.phase() != Phase::countdown) return;
    studio_.setPhase(Phase::framing);
    call(hooks_.hideIsland);
    call(hooks_.reelResume);
}

RecordingController::WriterChoice RecordingController::writerChoice() const {
    const Prefs& prefs = studio_.prefs();
    WriterChoice c;
    c.mic = prefs.micOn && hooks_.micAuthorized && hooks_.micAuthorized();
    c.system = prefs.systemAudio;
    c.fps = prefs.fps;
    if (c.fps >= 60 && hooks_.keepsUpAt60 && !hooks_.keepsUpAt60()) {
        c.fps = 30;
        c.slowed = true;
    }
    return c;
}

void RecordingController::prepareWriter() {
    discardPrepared();
    if (!hooks_.makeWriter || !hooks_.nextTakeURL) return;
    preparedFor_ = writerChoice();
    // Opened while the last digit shows, but named for when the take starts: as the countdown
    // ends.
    const auto start = wallTime(countdownStart_ + 3 * hooks_.countdownStepMs / 1000.0);
    prepared_ = std::async(std::launch::async, [make = hooks_.makeWriter, next = hooks_.nextTakeURL, c = preparedFor_,
                                                start] { return make(next(start), c.fps, c.mic, c.system); });
}

std::chrono::system_clock::time_point RecordingController::wallTime(double hostTime) const {
    const auto since = std::chrono::duration<double>(hostTime - hooks_.hostNow());
    return std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(since);
}

void RecordingController::discardPrepared() {
    if (!prepared_.valid()) return;
    workers_.start([prepared = std::make_shared<std::future<std::shared_ptr<TakeWriter>>>(std::move(prepared_))] {
        try {
            if (auto writer = prepared->get()) writer->cancel();
        } catch (const std::exception&) {
            // Never opened: nothing to give back.
        }
    });
}

void RecordingController::startRecording(double at) {
    escKey_.reset();
    if (studio_.phase() != Phase::countdown) {
        discardPrepared();
        return;
    }
    const WriterChoice choice = writerChoice();
    if (choice.slowed) flash("Recording at 30 fps: this computer can't keep up with 60");
    std::shared_ptr<TakeWriter> writer;
    try {
        // The one opened during the countdown, unless the switches changed since.
        if (prepared_.valid() && preparedFor_ == choice)
            writer = prepared_.get();
        else {
            discardPrepared();
            writer = hooks_.makeWriter(hooks_.nextTakeURL(wallTime(std::min(at, hooks_.hostNow()))), choice.fps,
                                       choice.mic, choice.system);
        }
    } catch (const std::exception& e) {
        Log::line("Tavo", std::string("writer failed to start: ") + e.what());
    }
    if (writer) {
        studio_.setRecordingHasMic(writer->hasMic());
        std::weak_ptr<TakeWriter> weak = writer;
        writer->onFailure = [this, weak](const std::string&) {
            // From the writer's thread: stop the take on the interface thread, at once.
            QMetaObject::invokeMethod(
                this,
                [this, weak] {
                    if (auto w = weak.lock()) writerFailed(w);
                },
                Qt::QueuedConnection);
        };
        // The take begins when the countdown ended, however long opening the writer took.
        if (writer->begin(std::min(at, hooks_.hostNow()))) {
            writer_ = writer;
            slot_.set(writer);
            studio_.setRecordStart(std::chrono::system_clock::now());
            studio_.setPausedAt(std::nullopt);
            studio_.setPausedTotal(0);
            studio_.setPhase(Phase::recording);
            return;
        }
        writer->cancel();  // leaves no reserved file behind
    }
    studio_.setPhase(Phase::framing);
    call(hooks_.hideIsland);
    call(hooks_.reelResume);
    flash("Couldn't start recording");
}

void RecordingController::writerFailed(const std::shared_ptr<TakeWriter>& writer) {
    if (writer == writer_ && studio_.phase() == Phase::recording) stopRecording();
}

void RecordingController::stopRecording() {
    if (studio_.phase() != Phase::recording || !writer_) return;
    std::shared_ptr<TakeWriter> writer = std::move(writer_);
    slot_.set(nullptr);
    studio_.setPhase(Phase::finishing);
    ++stopTasks_;
    // Writing the last pictures, copying the movie into place and mixing its sound take seconds:
    // off the interface thread, with the result handed back to it.
    const double stopAt = hooks_.hostNow();
    workers_.start([this, writer, stopAt] {
        TakeOutcome outcome = writer->finish(stopAt);
        // What a full disk left is a take like any other: one sound track for the reel engine
        // (where the disk has room for the mix).
        std::error_code ec;
        if (outcome.length >= kShortestTake && writer->hasMic() && writer->hasSystem() && hooks_.flatten &&
            fs::exists(writer->url(), ec)) {
            try {
                hooks_.flatten(writer->url());
            } catch (const std::exception& e) {
                // The take keeps its two sound tracks (a full disk has no room for the mix).
                Log::line("Tavo", writer->url().string() + " keeps its two sound tracks: " + e.what());
            }
        }
        QMetaObject::invokeMethod(
            this, [this, writer, outcome] { stopped(writer, outcome); }, Qt::QueuedConnection);
    });
}

void RecordingController::stopped(std::shared_ptr<TakeWriter> writer, TakeOutcome outcome) {
    --stopTasks_;
    call(hooks_.hideIsland);
    call(hooks_.reelResume);
    auto saved = [this] { whenSaved(); };
    std::error_code ec;
    const bool kept = fs::exists(writer->url(), ec);
    if (!outcome.failure.empty()) {
        // Never passed off as too short, never reviewed: the truth, until the user has read it,
        // and the file, which goes to the reel queue like any take.
        std::string reason = outcome.failure;
        if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
        if (studio_.phase() == Phase::finishing) studio_.setPhase(Phase::framing);
        notify("Recording stopped: " + reason +
               (kept ? ". What was recorded is in Takes." : ". Nothing could be kept."));
        if (kept && outcome.length >= kShortestTake) offerReel(Take{writer->url(), outcome.length}, writer->hasMic());
        saved();
        return;
    }
    if (studio_.phase() != Phase::finishing) {
        // The studio was closed meanwhile: the take stays in the takes folder.
        saved();
        return;
    }
    if (outcome.length < kShortestTake) {
        if (kept && hooks_.moveToTrash) hooks_.moveToTrash(writer->url());
        studio_.setPhase(Phase::framing);
        flash("Too short, discarded");
        saved();
        return;
    }
    const Take take{writer->url(), outcome.length};
    studio_.setTake(take);
    studio_.setPhase(Phase::review);
    call(hooks_.bringMonitorForward);
    offerReel(take, writer->hasMic());
    saved();
}

void RecordingController::offerReel(const Take& take, bool hasMic) {
    const Prefs& prefs = studio_.prefs();
    if (!prefs.reels.value_or(true)) return;  // the user turned reels off
    if (!hasMic) {
        if (hooks_.noReel) hooks_.noReel(take, kNoMicForReel);
    } else if (take.duration < kShortestReel) {
        if (hooks_.noReel) hooks_.noReel(take, kTooShortForReel);
    } else if (hooks_.makeReel) {
        hooks_.makeReel(take, prefs.brief.value_or(""));
    }
}

void RecordingController::recovered(const std::vector<Take>& takes) {
    if (takes.empty()) return;
    for (const Take& take : takes) notify("Recovered an unfinished take: " + take.url.filename().string());
    ++stopTasks_;
    // One after another: each mix holds a take's whole sound in memory.
    workers_.start([this, takes] {
        for (const Take& take : takes) {
            if (!hooks_.flatten) break;
            try {
                hooks_.flatten(take.url);
            } catch (const std::exception& e) {
                Log::line("Tavo", take.url.string() + " keeps its two sound tracks: " + e.what());
            }
        }
        QMetaObject::invokeMethod(
            this,
            [this, takes] {
                --stopTasks_;
                // Whether they have the microphone is not known here: the engine says so if not.
                for (const Take& take : takes) offerReel(take, true);
                whenSaved();
            },
            Qt::QueuedConnection);
    });
}

void RecordingController::whenSaved() {
    if (stopTasks_ > 0) return;
    studio_.clearToast(std::exchange(savingToast_, 0));
    auto then = std::move(afterSaving_);
    afterSaving_.clear();
    for (auto& f : then) f();
}

void RecordingController::notify(const std::string& text) { studio_.addNotice(text); }

void RecordingController::togglePause() {
    if (studio_.phase() != Phase::recording || !writer_) return;
    const double t = hooks_.hostNow();
    const auto now = std::chrono::system_clock::now();
    if (studio_.pausedAt()) {
        studio_.setPausedTotal(studio_.pausedTotal() +
                               std::chrono::duration<double>(now - *studio_.pausedAt()).count());
        studio_.setPausedAt(std::nullopt);
        writer_->resume(t);
    } else {
        studio_.setPausedAt(now);
        writer_->pause(t);
    }
}

void RecordingController::restartTake() {
    if (studio_.phase() != Phase::recording || !writer_) return;
    slot_.set(nullptr);
    writer_->cancel();
    writer_.reset();
    studio_.setPhase(Phase::framing);
    beginCountdown();
    if (studio_.phase() != Phase::countdown) {
        call(hooks_.hideIsland);
        call(hooks_.reelResume);
    }
}

void RecordingController::retake() {
    if (const auto take = studio_.take()) {
        if (hooks_.discardReel) hooks_.discardReel(*take);
        if (hooks_.moveToTrash) hooks_.moveToTrash(take->url);
    }
    studio_.setTake(std::nullopt);
    studio_.setPhase(Phase::framing);
}

void RecordingController::flash(const std::string& text) {
    studio_.setToast(text);
    QTimer::singleShot(kToastMs, this, [this, shown = studio_.toastId()] { studio_.clearToast(shown); });
}

void RecordingController::close() {
    if (studio_.phase() == Phase::idle) return;
    if (studio_.phase() == Phase::recording) stopRecording();
    cancelCountdown();
    studio_.setPhase(Phase::idle);
    studio_.setTake(std::nullopt);
    call(hooks_.hideIsland);
}

void RecordingController::finishBeforeQuit(std::function<void()> then) {
    if (studio_.phase() == Phase::recording) stopRecording();
    if (stopTasks_ == 0) {
        if (then) then();
        return;
    }
    studio_.setToast("Saving your take…");
    savingToast_ = studio_.toastId();
    if (then) afterSaving_.push_back(std::move(then));
}

}  // namespace tavo::app
