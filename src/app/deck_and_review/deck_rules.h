// What the control deck under the phone shows, as plain functions of the phase, the preferences
// and the access flags, so each case can be checked without drawing.
#pragma once

#include <string>

#include <QColor>

#include "app/model/prefs.h"
#include "app/model/studio.h"

namespace tavo::app::DeckRules {

// The brief row shows while framing, when the engine can make reels and making them is not
// switched off; the deck's spacing tightens while it shows.
bool showsBrief(Phase phase, const Prefs& prefs, bool reelsAvailable);
double spacing(bool briefShown);

struct Toggle {
    std::string symbol;
    bool on = false;
    std::string label;
    std::string help;
    double level = 0;  // the fill of the level ring; no ring at 0.02 or less
    QColor tint = Qt::white;
    bool enabled = true;
    // What a click does.
    enum class Click { nothing, flipCameraOn, flipMicOn, resolveMicAccess, flipFollow } click = Click::nothing;
};
Toggle camera(const Prefs& prefs);
// The access-missing state is a different control from the other two (it is swapped, not
// animated): `missingAccess` tells them apart.
// Without a sound server the microphone shows a warning that nothing can be pressed away, and
// says why on hover.
Toggle microphone(const Prefs& prefs, bool micAccess, const std::string& micName, double micLevel,
                  bool soundServer = true);
bool missingAccess(const Toggle& mic);
Toggle follow(const Prefs& prefs);
// The opacity a toggle is drawn at: faint when it cannot be pressed, unless it warns (a tint of
// its own), since a warning that looks switched off goes unseen.
double strength(const Toggle& t);
// The ring's fraction of a full turn, or nothing to draw.
double ringFraction(double level);
// The ring as drawn: its arc in whole steps of a turn, about a pixel of arc each on the 40-point
// toggle; 0 for no ring. Levels that give the same step look the same on screen, and the ring
// is painted again only when its step changes (Motion::meterPaint).
constexpr int kRingSteps = 120;
int ringStep(double level);

std::string hint(Phase phase, Layout layout);

struct RecordLook {
    double side = 52;
    double radius = 27;
    std::string caption;
    std::string help;
    enum class Click { nothing, beginCountdown, cancelCountdown, stopRecording } click = Click::nothing;
};
RecordLook record(Phase phase);

}  // namespace tavo::app::DeckRules
