#include "app/deck_and_review/deck_rules.h"

#include <algorithm>
#include <cmath>

namespace tavo::app::DeckRules {

namespace {
const QColor warningOrange = QColor::fromRgbF(1.0f, 0.584f, 0.0f);
}  // namespace

bool showsBrief(Phase phase, const Prefs& prefs, bool reelsAvailable) {
    return reelsAvailable && prefs.reels.value_or(true) && phase == Phase::framing;
}

double spacing(bool briefShown) { return briefShown ? 12 : 16; }

Toggle camera(const Prefs& prefs) {
    Toggle t;
    t.label = "Camera";
    if (prefs.layout != Layout::screen) {
        t.symbol = "video-camera";
        t.on = true;
        t.help = "The camera is part of this layout";
        return t;
    }
    t.symbol = prefs.cameraOn ? "video-camera" : "video-camera-off";
    t.on = prefs.cameraOn;
    t.help = "Camera bubble";
    t.click = Toggle::Click::flipCameraOn;
    return t;
}

Toggle microphone(const Prefs& prefs, bool micAccess, const std::string& micName, double micLevel, bool soundServer) {
    Toggle t;
    t.label = "Mic";
    if (prefs.micOn && !soundServer) {
        // Nothing a click could mend: the toggle comes back on once a server starts. A warning,
        // not a switch turned off: in the warning orange, its caption as bright as a live one.
        t.symbol = "microphone-off";
        t.on = true;
        t.tint = warningOrange;
        t.label = "No sound";
        t.help = "No sound server is running: takes have no sound. The microphone comes back when one starts.";
        t.enabled = false;
        return t;
    }
    if (!prefs.micOn) {
        t.symbol = "microphone-off";
        t.help = "Microphone off";
        t.click = Toggle::Click::flipMicOn;
        return t;
    }
    t.on = true;
    if (!micAccess) {
        t.symbol = "microphone-blocked";
        t.help = "Tavo can't hear you yet. Click to allow the microphone.";
        t.tint = warningOrange;
        t.click = Toggle::Click::resolveMicAccess;
        return t;
    }
    t.symbol = "microphone";
    t.help = "Microphone on: " + micName;
    t.level = micLevel;
    t.click = Toggle::Click::flipMicOn;
    return t;
}

bool missingAccess(const Toggle& mic) { return mic.click == Toggle::Click::resolveMicAccess; }

Toggle follow(const Prefs& prefs) {
    Toggle t;
    // Off shows a struck-out arrow and a dimmed caption that says so, as the camera and the
    // microphone do: a dimmed arrow alone looked the same as on.
    t.symbol = prefs.follow ? "pointer-moving" : "pointer-off";
    t.on = prefs.follow;
    t.label = prefs.follow ? "Follow" : "Follow off";
    t.help = prefs.follow ? "Follow: the frame glides after your cursor while recording"
                          : "Follow is off: the frame stays put";
    t.enabled = prefs.layout != Layout::me;
    t.click = t.enabled ? Toggle::Click::flipFollow : Toggle::Click::nothing;
    return t;
}

double strength(const Toggle& t) { return t.enabled || t.tint != QColor(Qt::white) ? 1.0 : 0.45; }

double ringFraction(double level) { return level > 0.02 ? std::min(level, 1.0) : 0; }

int ringStep(double level) {
    const double f = ringFraction(level);
    if (f <= 0) return 0;
    // A ring that shows at all is at least one step long.
    return std::clamp(static_cast<int>(std::lround(f * kRingSteps)), 1, kRingSteps);
}

std::string hint(Phase phase, Layout layout) {
    switch (phase) {
    case Phase::framing:
        return layout == Layout::me ? "Space or Ctrl+Shift+9 to record"
                                    : "Drag the frame's edge \xC2\xB7 Ctrl+Shift+9 to record";
    case Phase::countdown:
        return "Esc to cancel";
    case Phase::recording:
        return "Ctrl+Shift+9 to stop \xC2\xB7 P to pause";
    default:
        return "";
    }
}

RecordLook record(Phase phase) {
    switch (phase) {
    case Phase::recording:
        return {26, 7, "Stop", "Stop  Ctrl+Shift+9", RecordLook::Click::stopRecording};
    case Phase::countdown:
        return {44, 27, "Cancel", "Record  Ctrl+Shift+9", RecordLook::Click::cancelCountdown};
    case Phase::framing:
        return {52, 27, "Record", "Record  Ctrl+Shift+9", RecordLook::Click::beginCountdown};
    default:
        return {52, 27, "Record", "Record  Ctrl+Shift+9", RecordLook::Click::nothing};
    }
}

}  // namespace tavo::app::DeckRules
