/*
 * Runs a take's life from the start/stop shortcut to review and quitting. The constructor builds
 * the recording controller with hooks that lead back to the session, the hot keys and the reel
 * queue, so the controller reaches them only through those functions. The shortcut, the menu and
 * the review entry points then read the studio's phase and either call the controller or change
 * the phase and take themselves. Sound takes its own path, straight to the sink in the shared
 * recorder slot.
 */
#include "app/studio_session/take_life.h"

#include <vector>

#include <QCoreApplication>

#include "app/reel/reel_maker.h"
#include "app/takes/take_files.h"

namespace tavo::app {

// The studio, recorder, reel queue and keys are held by reference and must outlive this object;
// the session declares the queue and the keys before it for that reason.
TakeLife::TakeLife(Studio& studio, Locked<std::shared_ptr<TakeSink>>& recorder, ReelMaker& reels, HotKeys& keys,
                   Hooks hooks, QObject* parent)
    : QObject(parent), studio_(studio), recorder_(recorder), reels_(reels), keys_(keys), hooks_(std::move(hooks)) {
    // Starts from the system's hooks, so whatever is not replaced below, such as the clock, keeps
    // its system version.
    RecordingController::Hooks h = RecordingController::systemHooks();
    // Not the studio's micAccess, which turns false while the microphone sends only digital
    // silence: such a microphone is still recorded, as its sound may come back during the take
    // (a mute switch let go).
    h.micAuthorized = hooks_.micOpen;
    h.soundServer = hooks_.soundServer;
    h.showIsland = hooks_.showIsland;
    h.hideIsland = hooks_.hideIsland;
    h.countdownEnding = hooks_.countdownEnding;
    h.bringMonitorForward = hooks_.bringMonitorForward;
    // The key exists as long as someone holds the returned pointer; although typed void, it still
    // destroys a HotKey.
    h.grabEscape = [this](std::function<void()> onPress) -> std::shared_ptr<void> {
        return std::make_shared<HotKey>(keys_, HotKey::escape(), std::move(onPress));
    };
    // Every take goes to the reel queue, which says so in the review (and its log) when there
    // is no engine to make its reel.
    ReelMaker* queue = &reels_;
    h.makeReel = [queue](const Take& take, const std::string& theme) { queue->make(take, theme); };
    h.noReel = [queue](const Take& take, const std::string& why) { queue->refuse(take, why); };
    h.discardReel = [queue](const Take& take) { queue->discard(take); };
    h.reelPause = [queue] { queue->pause(); };
    h.reelResume = [queue] { queue->resume(); };
    controller_ = std::make_unique<RecordingController>(studio_, recorder_, h, this);
}

void TakeLife::hear(const audio_capture::AudioBuffer& buffer, bool system) {
    // The local pointer keeps the sink alive through the append; with no sink set, the sound is
    // dropped.
    if (auto sink = recorder_.get()) sink->appendAudio(buffer, buffer.time, system);
}

void TakeLife::firstOpening() {
    startStop_ = std::make_unique<HotKey>(keys_, HotKey::startStop(), [this] { recordAction(); });
    if (startStop_->error()) controller_->flash(*startStop_->error());

    std::vector<Take> recovered;
    for (const Takes::Recovered& r : Takes::recover(Takes::folder())) recovered.push_back(Take{r.take, r.length});
    controller_->recovered(recovered);
}

void TakeLife::recordAction() {
    using StudioCommands::Action;
    switch (StudioCommands::recordAction(studio_.phase())) {
    case Action::open:
        hooks_.open();
        break;
    case Action::beginCountdown:
        controller_->beginCountdown();
        break;
    case Action::cancelCountdown:
        controller_->cancelCountdown();
        break;
    case Action::stopRecording:
        controller_->stopRecording();
        break;
    // The take is cleared first, so whatever reacts to the framing phase finds none.
    case Action::backToFraming:
        studio_.setTake(std::nullopt);
        studio_.setPhase(Phase::framing);
        break;
    default:  // finishing: the take is being saved
        break;
    }
}

void TakeLife::review(const Take& take) {
    hooks_.open();
    // Read after opening, which can move the phase from idle to framing; during a countdown or
    // recording the request is dropped.
    const Phase phase = studio_.phase();
    if (phase != Phase::framing && phase != Phase::review) return;
    studio_.setTake(take);
    if (phase != Phase::review) studio_.setPhase(Phase::review);
}

StudioCommands::MenuState TakeLife::menuState() const {
    StudioCommands::MenuState state;
    state.phase = studio_.phase();
    if (studio_.take()) state.reviewedTake = studio_.take()->url;
    if (ReelMaker::isAvailable()) {
        const ReelMaker& maker = reels_;
        // A latest reel counts only while its job is still listed, since openLatestReel() takes
        // the take from that job.
        if (maker.latest() && maker.jobs().count(*maker.latest())) state.latestReelTake = maker.latest();
    }
    return state;
}

void TakeLife::openLatestReel() {
    const auto latest = menuState().latestReelTake;
    if (!latest) return;
    const auto& jobs = reels_.jobs();
    if (const auto job = jobs.find(*latest); job != jobs.end()) review(job->second.take);
}

void TakeLife::quit() {
    // Repeated requests are ignored, so the controller is asked to finish only once.
    if (quitting_) return;
    quitting_ = true;
    controller_->finishBeforeQuit([] { QCoreApplication::quit(); });
}

}  // namespace tavo::app
