#include "app/studio_session/studio_session.h"

#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>

#include "app/model/geometry.h"
#include "app/shell/home_frame.h"
#include "app/takes/take_files.h"
#include "platform/camera/camera.h"

namespace tavo::app {

namespace {
bool debug() { return std::getenv("TAVO_DEBUG") != nullptr; }
}  // namespace

StudioSession::StudioSession(Studio& studio, QObject* parent) : QObject(parent), studio_(studio) {
    loop_ = std::make_unique<RenderLoop>(compositor_, screen_, camera_);
    // The sources' sound goes to the take being written, if any; never waits.
    RenderLoop* loop = loop_.get();
    camera_.onMic = [loop](const audio_capture::AudioBuffer& b) {
        if (auto sink = loop->recorder.get()) sink->appendAudio(b, b.time, false);
    };
    screen_.onSystemAudio = [loop](const audio_capture::AudioBuffer& b) {
        if (auto sink = loop->recorder.get()) sink->appendAudio(b, b.time, true);
    };
    auto tell = [this](const std::string& message) {
        QMetaObject::invokeMethod(this, [this, message] { engine_->flash(message); }, Qt::QueuedConnection);
    };
    camera_.onProblem = tell;
    screen_.onProblem = tell;

    Engine::Hooks hooks = Engine::systemHooks();
    hooks.micAuthorized = [this] { return studio_.micAccess(); };
    hooks.micSilent = [this] { return camera_.silent.get(); };
    hooks.makeReel = [](const Take& take, const std::string&) {
        if (debug()) std::fprintf(stderr, "Tavo: take ready for a reel: %s\n", take.url.c_str());
    };
    engine_ = std::make_unique<Engine>(studio_, loop_->recorder, hooks, this);

    connect(&studio_, &Studio::toastChanged, this, [this] {
        if (studio_.toast() && !studio_.toast()->empty()) std::fprintf(stderr, "Tavo: %s\n", studio_.toast()->c_str());
    });
    connect(&studio_, &Studio::phaseChanged, this, [this] {
        if (debug()) std::fprintf(stderr, "Tavo: phase %d at %.3f\n", static_cast<int>(studio_.phase()),
                                  Engine::systemHooks().hostNow());
    });
    connect(&studio_, &Studio::takeChanged, this, [this] {
        if (debug() && studio_.take())
            std::fprintf(stderr, "Tavo: take %s, %.3f s\n", studio_.take()->url.c_str(), studio_.take()->duration);
    });
    ticks_.setTimerType(Qt::PreciseTimer);
    ticks_.setInterval(16);
    connect(&ticks_, &QTimer::timeout, this, [this] { publishInputs(); });
}

StudioSession::~StudioSession() {
    ticks_.stop();
    loop_->stop();
    camera_.stop();
    screen_.stop();
}

void StudioSession::open() {
    // Opening an open studio (a second launch, the tray's Show) changes nothing; re-opening a
    // closed one only returns to framing, since capture and the render loop keep running.
    if (studio_.phase() != Phase::idle) return;
    if (opened_) {
        studio_.setPhase(Phase::framing);
        publishInputs();
        return;
    }
    opened_ = true;
    startStop_ = std::make_unique<HotKey>(HotKey::startStop(), [this] { recordAction(); });
    if (startStop_->error()) engine_->flash(*startStop_->error());

    for (const Takes::Recovered& r : Takes::recover(Takes::folder()))
        engine_->flash("Recovered an unfinished take: " + r.take.filename().string());

    const Prefs& prefs = studio_.prefs();
    try {
        const auto displays = screen_capture::displays();
        if (displays.empty()) throw ScreenSourceError("no display to capture");
        screen_.start(displays.front().id, prefs.systemAudio);
        studio_.setScreenAccess(true);
    } catch (const std::exception& e) {
        studio_.setScreenAccess(false);
        std::fprintf(stderr, "Tavo: capture failed: %s\n", e.what());
    }
    std::optional<camera::CameraDevice> cam = camera::sampleCamera();
    if (!cam) {
        const auto all = camera::cameras();
        if (!all.empty()) cam = all.front();
    }
    camera_.configure(prefs.cameraOn ? cam : std::nullopt,
                      prefs.micOn ? std::optional<std::string>(prefs.micID.value_or("")) : std::nullopt);
    studio_.setPhase(Phase::framing);
    publishInputs();
    loop_->start();
    ticks_.start();
}

void StudioSession::publishInputs() {
    const Prefs& prefs = studio_.prefs();
    RenderInputs in;
    const Rect display = screen_.displayBounds();
    in.displaySize = display;
    // The stored home frame, or a first one at the size where screen text reads well on a phone.
    const Rect home = HomeFrame::restore(prefs.home, Geometry::slots(prefs), display.width, display.height);
    in.home = Rect{display.x + home.x, display.y + home.y, home.width, home.height};
    const Phase phase = studio_.phase();
    in.recording = phase == Phase::recording;
    in.live = phase == Phase::countdown || phase == Phase::recording;
    in.writing = in.recording && !studio_.isPaused();
    in.follow = prefs.follow;
    in.clickZoom = prefs.clickZoom;
    in.slots = Geometry::slots(prefs);
    if (in.slots.screen && in.slots.screen->height > 0) in.aspect = in.slots.screen->width / in.slots.screen->height;
    in.mirror = prefs.mirror;
    in.fps = prefs.fps;
    loop_->inputs.set(in);
}

void StudioSession::recordAction() {
    switch (studio_.phase()) {
    case Phase::idle:
        open();
        break;
    case Phase::framing:
        engine_->beginCountdown();
        break;
    case Phase::countdown:
        engine_->cancelCountdown();
        break;
    case Phase::recording:
        engine_->stopRecording();
        break;
    case Phase::finishing:
        break;
    case Phase::review:
        studio_.setTake(std::nullopt);
        studio_.setPhase(Phase::framing);
        break;
    }
}

void StudioSession::quit() {
    if (quitting_) return;
    quitting_ = true;
    engine_->finishBeforeQuit([] { QCoreApplication::quit(); });
}

}  // namespace tavo::app
