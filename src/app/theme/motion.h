// The timing of the studio's transitions: each is a curve from 0 to 1 over time, kept as plain
// functions so the value at any moment can be checked without running an animation; how a view
// looks part-way through coming in or going out; and small drivers that feed a curve's progress
// to a view on the interface thread's clock.
#pragma once

#include <functional>
#include <vector>

#include <QPainter>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include "app/model/geometry.h"
#include "app/theme/theme.h"

namespace tavo::app::Motion {

// A cubic Bézier timing curve from (0, 0) to (1, 1) with the control points (x1, y1) and
// (x2, y2): the progress at the fraction `x` of the duration (clamped to 0…1).
double bezier(double x, double x1, double y1, double x2, double y2);
double easeOut(double x);    // control points (0, 0) and (0.58, 1)
double easeInOut(double x);  // control points (0.42, 0) and (0.58, 1)

struct Curve {
    enum class Kind { linear, easeOut, easeInOut, spring } kind = Kind::linear;
    double seconds = 0;      // the length; for a spring, until it has settled
    Theme::Spring spring{};  // only for Kind::spring
    // Progress after `t` seconds: 0 before the start, 1 from the end on. A spring may pass 1 a
    // little on the way.
    double at(double t) const;
    int milliseconds() const;

    static Curve linear(double seconds) { return {Kind::linear, seconds, {}}; }
    static Curve easeOut(double seconds) { return {Kind::easeOut, seconds, {}}; }
    static Curve easeInOut(double seconds) { return {Kind::easeInOut, seconds, {}}; }
    static Curve of(const Theme::Spring& spring) { return {Kind::spring, spring.settleDuration(), spring}; }
};

// The studio's transitions.
Curve faceLook();      // the face menu's capsule taking a new look: ease-out, 0.18 s
Curve grip();          // the title bar's grip under the pointer: ease-out, 0.18 s
Curve countUp();       // a number in a status text rolling to its next value: the default spring
Curve crossFade();     // a text or symbol giving way to another: the default spring
Curve hint();          // the deck's keyboard hint changing: ease-out, 0.2 s
Curve levelRing();     // the microphone ring following the level: linear, 0.08 s
Curve recordMorph();   // the record button between disc and stop square: spring 0.34 s, 0.7
Curve studio();        // the studio's shared spring (0.38 s, 0.84): the review bar's changes
Curve reelProgress();  // the reel's progress bar growing: ease-out, 0.6 s
Curve phaseChange();   // the phone screen's contents when the phase changes: ease-in-out, 0.25 s
Curve toast();         // the toast line coming and going: ease-out, 0.2 s
Curve digit();         // the countdown digit: spring of response 0.5 s, damping 0.85

inline double mix(double from, double to, double progress) { return from + (to - from) * progress; }

// Whether a level meter (the deck's ring, the island's bars) is painted again now. A speaking
// microphone moves the level on nearly every tick, and each repaint costs far more than the
// meter is worth: a meter is painted only when what it draws changed, and at most kMeterRate
// times a second. A change put off that long is painted after `wait` seconds.
constexpr double kMeterRate = 30;
struct MeterPaint {
    bool now = false;
    double wait = 0;  // > 0: ask again after this long
    bool operator==(const MeterPaint&) const = default;
};
MeterPaint meterPaint(bool changed, double sinceLastPaint);

// A numeric-text change: which characters of the old and the new text stay where they are and
// which roll (the old ones leave, the new ones take their place). Characters at the same place
// that are equal stay, as long as everything before them stays or is a digit (digits are all
// one width, so what follows does not move); texts of different lengths keep only their common
// beginning.
struct Roll {
    std::vector<bool> fromStays, toStays;
};
Roll roll(const QString& from, const QString& to);

// Where a rolling character is at a progress: its offset in line heights (down is positive) and
// its opacity. Counting up, the new character rises from below while the old one leaves upward;
// counting down the other way round.
struct Glyph {
    double offset = 0;
    double opacity = 1;
};
Glyph entering(double progress, bool countsDown = false);
Glyph leaving(double progress, bool countsDown = false);

// Runs a curve: `step` gets its progress at each frame, 1 (or the spring's end) last. The
// animation runs from 0 to the curve's length in milliseconds and belongs to `owner`; setting
// its current time shows that moment, which is how the tests take pictures mid-way.
QVariantAnimation* run(QObject* owner, const Curve& curve, std::function<void(double)> step);

// A status text whose numbers roll as it changes (the count-up numeric transition). The view
// tells it each new text as it learns of it; drawing shows the roll while the text drawn is the
// newest one told, and the plain text otherwise.
class RollingText {
public:
    // A text other than the last one told starts a roll from that one; `owner` repaints at each
    // step. The first text told just shows.
    void show(QWidget* owner, const QString& text);
    // Shows a text at once, without a roll (a running one stops): for a text that must agree
    // with another view of the same number at every moment.
    void set(QWidget* owner, const QString& text);
    double draw(QPainter& painter, QPointF baselineOrigin, const QString& text) const;
    QVariantAnimation* motion() const { return motion_; }
    double progress() const { return progress_; }
    // The last text told.
    const QString& text() const { return to_; }

private:
    QString from_, to_;
    bool told_ = false;
    double progress_ = 1;
    QPointer<QVariantAnimation> motion_;
};

// How a view looks: its opacity and how far it is moved from its place, in points.
struct Look {
    double opacity = 1;
    double dy = 0;
    bool operator==(const Look&) const = default;
};
// A view coming in (`in`) or going out at progress p of its transition. Opacity stays in 0…1
// when a spring passes its end; the move follows the spring.
Look fade(double p, bool in);
// Fades while moving `distance` points down: it comes in from below its place and goes out
// downward.
Look fadeAndMove(double p, bool in, double distance = 6);
// A digit of a number counting down: the new one drops in from `distance` above, the old one
// drops out below. The old one is gone by half way, when the new one starts to show: two digits
// at once read as neither.
Look countingDown(double p, bool in, double distance);

// The picture's cards part-way (p) from one arrangement to another: every edge and the corner
// radius in between; what only one side has (a card, the circle, the backdrop) is the target's.
Slots between(const Slots& from, const Slots& to, double p);

// Drives a value toward a target along a curve, on the interface thread: each step calls
// `onStep` with the value; a new target starts from wherever the value is.
class Tween {
public:
    Tween(QObject* owner, Curve curve, std::function<void(double)> onStep, double value = 0);
    ~Tween();
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;
    double value() const { return value_; }
    double target() const { return to_; }
    bool running() const { return animation_ && animation_->state() == QAbstractAnimation::Running; }
    void moveTo(double target);
    // Jumps to the target at once.
    void set(double value);

private:
    Curve curve_;
    std::function<void(double)> onStep_;
    QPointer<QVariantAnimation> animation_;
    double from_ = 0, to_ = 0, value_ = 0;
};

}  // namespace tavo::app::Motion
