// How the studio's views move: the curves and durations of their changes, and how a view looks
// part-way through coming in or going out. Pure timing functions, so the same progress gives the
// same picture on every run; `Tween` drives one of them on the interface thread's clock.
#pragma once

#include <functional>

#include <QPointer>
#include <QVariantAnimation>

#include "app/model/geometry.h"
#include "app/theme/theme.h"

namespace tavo::app::Motion {

// The cubic Bézier timing curve through (0, 0), (x1, y1), (x2, y2), (1, 1): the value at time
// fraction t in [0, 1].
double bezier(double x1, double y1, double x2, double y2, double t);
double easeInOut(double t);  // (0.42, 0) (0.58, 1)
double easeOut(double t);    // (0, 0) (0.58, 1)

// A change over time: how far it has come (0 at its start, 1 when done; a spring may pass 1 on
// its way) `elapsed` seconds after it began.
struct Timing {
    enum class Curve { easeInOut, easeOut, spring };
    Curve curve = Curve::easeInOut;
    double duration = 0.25;  // seconds; a spring's is the time it takes to settle
    Theme::Spring spring;
    double at(double elapsed) const;
};
Timing phaseChange();  // the phone screen's contents when the phase changes: ease-in-out, 0.25 s
Timing toast();        // the toast line coming and going: ease-out, 0.2 s
Timing shared();       // the studio's spring (cards, pill, the monitor's column)
Timing digit();        // the countdown digit: spring of response 0.5 s, damping 0.85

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
// drops out below.
Look countingDown(double p, bool in, double distance);

// The picture's cards part-way (p) from one arrangement to another: every edge and the corner
// radius in between; what only one side has (a card, the circle, the backdrop) is the target's.
Slots between(const Slots& from, const Slots& to, double p);

// Drives a value toward a target along a timing, on the interface thread: each step calls
// `onStep` with the value; a new target starts from wherever the value is.
class Tween {
public:
    Tween(QObject* owner, Timing timing, std::function<void(double)> onStep, double value = 0);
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
    Timing timing_;
    std::function<void(double)> onStep_;
    QPointer<QVariantAnimation> animation_;
    double from_ = 0, to_ = 0, value_ = 0;
};

}  // namespace tavo::app::Motion
