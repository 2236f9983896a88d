// What the studio records from: the display of its screen, and the camera and microphone the
// preferences choose among the devices listed. Follows devices plugged in and out, the
// preferences' switches and a sound server that starts late; a device that fails or goes away
// is tried again, and a Bluetooth microphone that sends only silence gives way to the next.
// What the studio shows of them (the lists, the names, the microphone's level, the camera card)
// goes into the model. Interface thread only; the sources' own threads reach it by queued calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <QObject>

#include "app/capture/camera_source.h"
#include "app/capture/screen_source.h"
#include "app/model/studio.h"

class QScreen;

namespace tavo::app {

class StudioInputs : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<QScreen*()> screen;               // the studio's screen, whose display is captured
        std::function<void(const std::string&)> flash;  // a one-line message in the studio
    };
    // `cameraBackend`: the camera and microphone devices (tests hand in stand-ins).
    StudioInputs(Studio& studio, CameraSource::Backend cameraBackend, Hooks hooks, QObject* parent = nullptr);

    ScreenSource& screen() { return screen_; }
    CameraSource& camera() { return camera_; }
    // The capture display (its id among screen_capture::displays()) of the studio's screen; read
    // by the frame suggestion's worker.
    std::uint32_t captureDisplay() const { return captureId_.load(); }

    // Captures the studio's screen, unless that display is already being captured.
    void startCapture();
    // The cameras and microphones that can be chosen, into the model.
    void refreshDevices();
    // Opens the camera and microphone the preferences ask for (when listed; else the first,
    // the system's default) and names them in the model.
    void configure();
    // The preferences changed: the system's sound is switched, and the devices opened anew when
    // the camera or microphone asked for changed.
    void followPrefs();
    // The cards' Try Again for the camera: lists the devices anew and opens the chosen camera
    // (and microphone) again if it is not open; only while the studio is open.
    void retry();
    // The cards' Try Again: access on X11 is whether the devices open, so while the studio is
    // open capture is started (unless it runs) and the devices are tried again; while closed,
    // only whether a display can be captured is said.
    void retryAccess();
    // The deck's blocked microphone: one that sends only silence is usually muted or turned down
    // where sound is set, which is opened; otherwise the microphone is opened anew.
    void resolveMicAccess();
    // Each of the studio's ticks: a silent Bluetooth microphone set aside, and the microphone's
    // level and usability and the camera's state into the model.
    void tick();
    // Tells the studio whether a sound server runs, asking for the microphone again while none does.
    void watchSoundServer();
    // Stops screen, camera and microphone capture (the studio closed to the tray).
    void stop();

    // A microphone is wanted and its stream is open, silent or not.
    bool micOpen() { return camera_.micOpen(); }
    // Whether a sound server answers the microphone and the system's sound.
    bool soundServer() { return !camera_.noSoundServer.get() && !screen_.noSoundServer.get(); }

private:
    // A silent microphone that gives way (InputRules::setsAside) is set aside for the next, with
    // a word to the user.
    void replaceSilentMic();
    // The microphone's level and silence, as the camera source last heard them, into the model.
    void showMicrophone();
    // Whether the camera the layout needs is open, and else why not, into the model.
    void showCamera();

    Studio& studio_;
    Hooks hooks_;
    std::atomic<std::uint32_t> captureId_{0};
    bool capturing_ = false;
    ScreenSource screen_;
    CameraSource camera_;
    Prefs inputsFor_;                      // the preferences the inputs were last configured for
    std::optional<DeviceInfo> activeMic_;  // the microphone chosen last, if any
    std::set<std::string> mutedMics_;      // set aside for silence until a device comes or goes
};

}  // namespace tavo::app
