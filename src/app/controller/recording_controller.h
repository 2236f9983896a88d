// The recording controller: moves the studio through its phases (framing, countdown, recording,
// finishing, review) and owns the take from the countdown to its hand-off. The panels, the reel
// queue and the file manager belong to other parts of the app; the controller reaches them
// through the hooks it is given. Interface thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include "app/capture/locked.h"
#include "app/model/studio.h"
#include "app/recorder/recorder.h"
#include "app/render_loop/render_loop.h"

namespace tavo::app {

class RecordingController : public QObject {
    Q_OBJECT
public:
    static constexpr int kCountdownStepMs = 800;  // 3, 2, 1, then recording 2.4 s after the start
    // The frame's marks go this long before a take starts (when it follows the pointer), so a
    // compositing manager has stopped painting them by the take's first picture.
    static constexpr int kCountdownEndingMs = 60;
    static constexpr int kToastMs = 2400;
    static constexpr double kShortestTake = 0.7;  // seconds; shorter takes are discarded
    static constexpr double kShortestReel = 8.0;  // seconds of a take that goes to the reel engine
    static constexpr const char* kNoSoundServer = "No sound server is running: this take has no sound";
    static constexpr const char* kNoMicrophone = "Recording without sound: Tavo can't use the microphone";
    static constexpr const char* kTooShortForReel = "Takes under 8 s get no reel";
    static constexpr const char* kNoMicForReel = "Recorded without the microphone: no reel";

    struct Hooks {
        std::function<double()> hostNow;  // monotonic seconds, the clock of every stamp
        // A reserved name for a new take that starts recording at the given time
        // (Takes::nextURL); throws when none can be made.
        std::function<std::filesystem::path(std::chrono::system_clock::time_point)> nextTakeURL;
        // A writer for the take (a Recorder); throws RecorderError when it cannot be opened.
        std::function<std::shared_ptr<TakeWriter>(const std::filesystem::path&, int fps, bool mic, bool system)>
            makeWriter;
        // Rewrites a take with two sound tracks into one (AudioFlattener::flatten); runs off the
        // interface thread; its failures are ignored.
        std::function<void(const std::filesystem::path&)> flatten;
        std::function<void(const std::filesystem::path&)> moveToTrash;
        // The microphone can be recorded: access granted and its stream open. A microphone that
        // is merely quiet can.
        std::function<bool()> micAuthorized;
        // Whether a sound server answers; without one a take has no sound at all.
        std::function<bool()> soundServer;
        // Whether this computer keeps up with recording at 60 frames a second.
        std::function<bool()> keepsUpAt60;
        // Registers Escape for the length of a countdown; dropping the handle releases it.
        std::function<std::shared_ptr<void>(std::function<void()>)> grabEscape;
        std::function<void()> showIsland, hideIsland, bringMonitorForward;
        // The countdown ends in kCountdownEndingMs (less when the steps are shorter).
        std::function<void()> countdownEnding;
        std::function<void()> reelPause, reelResume;
        std::function<void(const Take&, const std::string& theme)> makeReel;
        // A take that gets no reel, with the reason the review shows.
        std::function<void(const Take&, const std::string& why)> noReel;
        std::function<void(const Take&)> discardReel;
        int countdownStepMs = kCountdownStepMs;  // tests step faster
    };
    // The hooks of the real app: Takes, Recorder, AudioFlattener, the monotonic clock; the global
    // Escape key (its X connection is the studio's), the panels and the reel queue do nothing
    // until they are set.
    static Hooks systemHooks();

    RecordingController(Studio& studio, Locked<std::shared_ptr<TakeSink>>& recorderSlot, Hooks hooks = systemHooks(),
                        QObject* parent = nullptr);
    ~RecordingController() override;

    void beginCountdown();
    void cancelCountdown();
    void stopRecording();
    void togglePause();
    void restartTake();
    void retake();
    // Shows a one-line message for 2.4 s (unless another replaces it).
    void flash(const std::string& text);
    // Shows a message that stays until the user dismisses it, under any shown before.
    void notify(const std::string& text);
    // The takes a crash left unfinished, now mended (Takes::recover): said until dismissed, their
    // two sound tracks mixed into one off the interface thread, then offered to the reel queue
    // like any take.
    void recovered(const std::vector<Take>& takes);
    // Ends the studio's work: a running take is stopped and kept, a countdown cancelled; the
    // phase becomes idle and no take is shown.
    void close();
    // Before the app quits: a running take is stopped, and `then` runs once every take is
    // written and flattened ("Saving your take…" shows meanwhile); at once when none is.
    void finishBeforeQuit(std::function<void()> then);
    // A take is being finished (written, copied, flattened).
    bool saving() const { return stopTasks_ > 0; }

private:
    // What a take is recorded with, decided when its writer is opened.
    struct WriterChoice {
        int fps = 0;
        bool mic = false, system = false, slowed = false;  // slowed: 60 fps asked, 30 given
        bool operator==(const WriterChoice&) const = default;
    };
    WriterChoice writerChoice() const;
    // Opens the take's writer off the interface thread while the last digit shows, so the take
    // starts when the countdown ends rather than some 30 ms after.
    void prepareWriter();
    // The wall-clock time of a host-clock time (either side of now).
    std::chrono::system_clock::time_point wallTime(double hostTime) const;
    // A writer opened for a countdown that ended without a take: cancelled once it is open,
    // which leaves no reserved file.
    void discardPrepared();
    void startRecording(double at);
    void stopped(std::shared_ptr<TakeWriter> writer, TakeOutcome outcome);
    void writerFailed(const std::shared_ptr<TakeWriter>& writer);
    // Hands a kept take to the reel queue, or says why it gets no reel.
    void offerReel(const Take& take, bool hasMic);
    // Once nothing is being saved: the "Saving your take…" line goes and the waiting quit runs.
    void whenSaved();
    void call(const std::function<void()>& f) {
        if (f) f();
    }

    Studio& studio_;
    Locked<std::shared_ptr<TakeSink>>& slot_;
    Hooks hooks_;
    std::shared_ptr<TakeWriter> writer_;  // the running take, while recording
    QTimer countdown_;
    int countdownLeft_ = 0;
    double countdownStart_ = 0;      // host time
    std::uint64_t savingToast_ = 0;  // the "saving" toast's showing, while quitting waits for a take
    std::shared_ptr<void> escKey_;
    std::future<std::shared_ptr<TakeWriter>> prepared_;
    WriterChoice preparedFor_;
    int stopTasks_ = 0;
    std::vector<std::function<void()>> afterSaving_;
    // Finishing takes, mixing recovered ones and giving back unused writers: each job hands its
    // result to the interface thread by a queued call. The pool's threads are reused and end when
    // idle, so a long session of takes leaves none behind; the destructor waits for running jobs.
    QThreadPool workers_;
};

}  // namespace tavo::app
