#include "app/studio_session/studio_inputs.h"

#include <exception>
#include <vector>

#include <QMetaObject>
#include <QScreen>

#include "app/app_shell/screen_choice.h"
#include "app/deck_and_review/sound_settings.h"
#include "app/studio_session/input_rules.h"
#include "platform/camera/camera.h"
#include "platform/log/log.h"

namespace tavo::app {

namespace {
Rect screenRect(const QScreen& s) {
    const QRect r = s.geometry();
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}
}  // namespace

StudioInputs::StudioInputs(Studio& studio, CameraSource::Backend cameraBackend, Hooks hooks, QObject* parent)
    : QObject(parent), studio_(studio), hooks_(std::move(hooks)), camera_(std::move(cameraBackend)) {
    auto tell = [this](const std::string& message) {
        QMetaObject::invokeMethod(
            this, [this, message] { hooks_.flash(message); }, Qt::QueuedConnection);
    };
    camera_.onProblem = tell;
    camera_.onDevicesChanged = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // A headset that reconnected may send sound again.
                mutedMics_.clear();
                refreshDevices();
                if (studio_.phase() != Phase::idle) configure();
            },
            Qt::QueuedConnection);
    };
    screen_.onProblem = tell;
    // A still screen is grabbed once a second, not 60 times: the render loop composes only what
    // changed, and while recording it shows the last picture on.
    screen_.onlyChanges = true;
}

void StudioInputs::startCapture() {
    try {
        const auto displays = screen_capture::displays();
        if (displays.empty()) throw ScreenSourceError("no display to capture");
        std::vector<Rect> rects;
        std::vector<std::string> names;
        for (const auto& d : displays) {
            rects.push_back({d.x, d.y, d.width, d.height});
            names.push_back(d.name);
        }
        QScreen* s = hooks_.screen();
        const auto i =
            s ? ScreenChoice::captureDisplay(screenRect(*s), s->name().toStdString(), rects, names) : std::nullopt;
        const screen_capture::Display& d = displays[i.value_or(0)];
        if (capturing_ && screen_.running() && d.id == captureId_.load()) return;
        captureId_ = d.id;
        screen_.start(d.id, studio_.prefs().systemAudio);
        capturing_ = true;
        studio_.setScreenAccess(true);
    } catch (const std::exception& e) {
        capturing_ = false;
        studio_.setScreenAccess(false);
        Log::line("Tavo", std::string("capture failed: ") + e.what());
    }
}

void StudioInputs::refreshDevices() {
    studio_.setCameras(CameraSource::cameras());
    studio_.setMics(camera_.listedMics());
}

void StudioInputs::configure() {
    const Prefs& prefs = studio_.prefs();
    inputsFor_ = prefs;
    const auto cam = InputRules::camera(prefs, studio_.cameras());
    const InputRules::Microphone mic = InputRules::microphone(prefs, studio_.mics(), mutedMics_);
    activeMic_ = mic.device;
    studio_.setActiveCamera(cam ? cam->id : "");
    studio_.setMicName(mic.device ? mic.device->name : "");
    camera_.configure(cam ? std::optional(camera::CameraDevice{cam->id, cam->name}) : std::nullopt, mic.source);
}

void StudioInputs::followPrefs() {
    const Prefs& now = studio_.prefs();
    if (now.systemAudio != inputsFor_.systemAudio) {
        inputsFor_.systemAudio = now.systemAudio;
        screen_.setSystemAudio(now.systemAudio);
    }
    if (InputRules::changesDevices(inputsFor_, now)) configure();
}

void StudioInputs::retry() {
    if (studio_.phase() == Phase::idle) return;
    refreshDevices();
    const auto cam = InputRules::camera(studio_.prefs(), studio_.cameras());
    // The same camera is only tried again: configuring anew would also forget the microphone's
    // silence verdict.
    if ((cam ? cam->id : "") != studio_.activeCamera())
        configure();
    else
        camera_.retryMissing();
    showCamera();
}

void StudioInputs::retryAccess() {
    // Access on X11 is whether the devices open: trying again is opening the studio's inputs anew
    // (a capture that runs is left as it is).
    if (studio_.phase() == Phase::idle) {
        studio_.setScreenAccess(!screen_capture::displays().empty());
        return;
    }
    startCapture();
    retry();
}

void StudioInputs::resolveMicAccess() {
    // The microphone opens or it does not: asking again is opening it anew.
    // A microphone that sends only silence is usually muted or turned down where sound is set:
    // that is opened; otherwise the microphone is asked for again.
    if (camera_.silent.get())
        if (const std::optional<SoundSettings::Tool> tool = SoundSettings::find()) {
            SoundSettings::open(*tool);
            return;
        }
    configure();
}

void StudioInputs::tick() {
    replaceSilentMic();
    showMicrophone();
    showCamera();
}

void StudioInputs::watchSoundServer() {
    // Without a server the microphone is asked for again now and then: a server started later
    // (a desktop session's own, a user's `pulseaudio --start`) gives the take its sound back.
    if (camera_.noSoundServer.get()) camera_.retryMissing();
    studio_.setSoundServer(!camera_.noSoundServer.get());
}

void StudioInputs::stop() {
    screen_.stop();
    capturing_ = false;
    camera_.stop();
}

void StudioInputs::replaceSilentMic() {
    if (!InputRules::setsAside(activeMic_, studio_.phase(), studio_.prefs(), camera_.silent.get())) return;
    const DeviceInfo silent = *activeMic_;
    Log::line("Tavo", silent.name + " sends only silence; setting it aside until a device reconnects");
    mutedMics_.insert(silent.id);
    configure();
    if (activeMic_) hooks_.flash(silent.name + " isn't sending sound. Using " + activeMic_->name);
}

void StudioInputs::showMicrophone() {
    const float level = camera_.level.get();
    if (InputRules::meterMoves(studio_.micLevel(), level)) studio_.setMicLevel(level);
    const bool usable = InputRules::micUsable(studio_.prefs(), camera_.silent.get());
    if (usable != studio_.micAccess()) studio_.setMicAccess(usable);
}

void StudioInputs::showCamera() {
    // Closed, the camera is stopped on purpose: what the card said last stays for the next opening.
    if (studio_.phase() == Phase::idle) return;
    const bool open = !InputRules::cameraNeeded(studio_.prefs()) || camera_.cameraOpen();
    const CameraTrouble trouble = open ? CameraTrouble::none : InputRules::cameraTrouble(camera_.cameraTrouble.get());
    // The kind first, so the card made when access turns false already has its words.
    studio_.setCameraTrouble(trouble);
    studio_.setCameraAccess(open);
}

}  // namespace tavo::app
