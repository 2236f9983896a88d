// Which camera and microphone the studio uses, when one gives way to another, and what the
// studio shows of them, as plain functions of the preferences, the devices listed and what the
// sources report, so each case can be checked without a device.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/model/studio.h"

namespace tavo::app::InputRules {

// The level meter moves only by more than this: the views watching it are not woken at every
// tick by changes too small to see.
inline constexpr float kLevelStep = 0.03f;

// The camera the settings ask for while it is listed, else the first; none while it is off.
std::optional<DeviceInfo> camera(const Prefs& prefs, const std::vector<DeviceInfo>& cameras);

struct Microphone {
    // The one named in the model: the settings' choice while it is listed and not set aside,
    // else the first such; none while the microphone is off.
    std::optional<DeviceInfo> device;
    // What the microphone source is asked to open (a source's server name; empty: the system's
    // default input); none while the microphone is off.
    std::optional<std::string> source;
};
Microphone microphone(const Prefs& prefs, const std::vector<DeviceInfo>& mics, const std::set<std::string>& setAside);

// Whether the preferences ask for other devices than those configured for `was`.
bool changesDevices(const Prefs& was, const Prefs& now);

// Whether the microphone in use gives way to the next for its digital silence: a Bluetooth one
// (a headset whose link carries no sound from it) does, while the studio is open with the
// microphone on. A built-in or USB one is left alone: its silence is most likely a mute the user
// chose.
bool setsAside(const std::optional<DeviceInfo>& mic, Phase phase, const Prefs& prefs, bool silent);

// Whether the meter showing `shown` moves to the level `heard`.
bool meterMoves(float shown, float heard);
// No desktop here asks the user to allow the microphone: one that is on counts as allowed, and
// shows as unusable while it sends nothing but digital silence (a muted or dead device). Without
// a sound server it sends nothing at all and is not called silent; the deck says that instead.
bool micUsable(const Prefs& prefs, bool silent);

// Whether the layout shows the camera (while it is on).
bool cameraNeeded(const Prefs& prefs);
// What the camera card says of a needed camera that is not open: why the source says it failed,
// or, when it tried none (none listed to open), that there is no camera.
CameraTrouble cameraTrouble(CameraTrouble reported);

}  // namespace tavo::app::InputRules
