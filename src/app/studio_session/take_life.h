// A take's life in the studio, around the recording controller that runs it: the microphone's
// and the system's sound go to the take being written; the controller learns whether the
// microphone and a sound server can be had, and hands every take to the reel queue; the
// start/stop shortcut acts by the phase; the takes a crash left are recovered on the first
// opening; a take (the newest reel's among them) is shown in review; and a quit waits for the
// take being saved. Interface thread only, but for hear().
#pragma once

#include <functional>
#include <memory>

#include <QObject>

#include "app/app_shell/studio_commands.h"
#include "app/capture/locked.h"
#include "app/controller/recording_controller.h"
#include "app/hot_key/hot_key.h"
#include "app/model/studio.h"
#include "app/render_loop/render_loop.h"
#include "platform/audio_capture/audio_capture.h"

namespace tavo::app {

class ReelMaker;

class TakeLife : public QObject {
    Q_OBJECT
public:
    // What a take asks of the rest of the studio.
    struct Hooks {
        std::function<void()> open;  // opens the studio from idle, or brings it forward
        // Whether a take can record the microphone and any sound at all.
        std::function<bool()> micOpen, soundServer;
        std::function<void()> showIsland, hideIsland, countdownEnding, bringMonitorForward;
    };
    // `recorder`: where the take being written is held (the render loop's); `keys`: the
    // connection of the start/stop and Escape shortcuts, which outlives this.
    TakeLife(Studio& studio, Locked<std::shared_ptr<TakeSink>>& recorder, ReelMaker& reels, HotKeys& keys, Hooks hooks,
             QObject* parent = nullptr);

    RecordingController& controller() { return *controller_; }

    // A buffer of the microphone's sound (or of the system's) for the take being written, if
    // any. Called on the sources' threads; never waits.
    void hear(const audio_capture::AudioBuffer& buffer, bool system);
    // Once a launch, as the studio first opens: the start/stop shortcut (said when it cannot be
    // had), and the takes a crash left behind, mended and said.
    void firstOpening();
    // The start/stop shortcut's action for the phase: count down, cancel, stop, or leave review.
    void recordAction();
    // Opens the studio (or brings it forward) and shows the take in review, from framing or
    // from another review; in any other phase the take is left alone.
    void review(const Take& take);
    // What the tray menu shows now: the phase, the take under review, and the take of the
    // newest finished reel when the reel queue still holds its job.
    StudioCommands::MenuState menuState() const;
    // The tray's "Open Latest Reel": the newest reel's take in review, where its film plays.
    void openLatestReel();
    // Ends the app once a running take is stopped, written and flattened.
    void quit();

private:
    Studio& studio_;
    Locked<std::shared_ptr<TakeSink>>& recorder_;
    ReelMaker& reels_;
    HotKeys& keys_;
    Hooks hooks_;
    std::unique_ptr<RecordingController> controller_;
    std::unique_ptr<HotKey> startStop_;
    bool quitting_ = false;
};

}  // namespace tavo::app
