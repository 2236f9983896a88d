#include "app/studio_session/input_rules.h"

#include <cmath>

#include "app/capture/camera_source.h"
#include "app/model/geometry.h"

namespace tavo::app::InputRules {

std::optional<DeviceInfo> camera(const Prefs& prefs, const std::vector<DeviceInfo>& cameras) {
    return prefs.cameraOn ? CameraSource::choose(cameras, prefs.cameraID) : std::nullopt;
}

Microphone microphone(const Prefs& prefs, const std::vector<DeviceInfo>& mics, const std::set<std::string>& setAside) {
    if (!prefs.micOn) return {};
    std::vector<DeviceInfo> left;
    for (const DeviceInfo& d : mics)
        if (!setAside.contains(d.id)) left.push_back(d);
    Microphone out;
    out.device = CameraSource::choose(left, prefs.micID);
    const std::optional<DeviceInfo>& mic = out.device;
    // A chosen microphone that is not listed gives way to the system's default input; with none
    // listed (no sound server yet) the chosen one is still asked for, to open once a server runs.
    out.source = mic && mic->id != prefs.micID ? "" : prefs.micID.value_or("");
    // With one set aside, the default input may be that one: the replacement is named.
    if (mic && !setAside.empty()) out.source = mic->id;
    return out;
}

bool changesDevices(const Prefs& was, const Prefs& now) {
    return now.cameraOn != was.cameraOn || now.micOn != was.micOn || now.micID != was.micID ||
           now.cameraID != was.cameraID;
}

bool setsAside(const std::optional<DeviceInfo>& mic, Phase phase, const Prefs& prefs, bool silent) {
    return phase != Phase::idle && prefs.micOn && mic && mic->bluetooth && silent;
}

bool meterMoves(float shown, float heard) { return std::abs(heard - shown) > kLevelStep; }

bool micUsable(const Prefs& prefs, bool silent) { return !prefs.micOn || !silent; }

bool cameraNeeded(const Prefs& prefs) { return prefs.cameraOn && Geometry::slots(prefs).camera.has_value(); }

CameraTrouble cameraTrouble(CameraTrouble reported) {
    // Wanted but none listed to open: nothing failed, there is just no camera.
    return reported == CameraTrouble::none ? CameraTrouble::missing : reported;
}

}  // namespace tavo::app::InputRules
