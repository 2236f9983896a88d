/*
 * Turns elapsed time into progress and progress into what a view shows. Curve::at maps seconds to
 * progress by a Bézier, a spring or a straight line, and plain functions turn that progress into
 * offsets, opacities and in-between rectangles. run() and Tween feed the curves from a
 * QVariantAnimation that only supplies linear time, so the easing is applied once, in the curve. A
 * spring's progress may pass 1, so opacities and radii are clamped here while positions are left
 * to follow it.
 */
#include "app/theme/motion.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tavo::app::Motion {

double bezier(double x, double x1, double y1, double x2, double y2) {
    // Written as a negation so that NaN lands here too and gives 0.
    if (!(x > 0)) return 0;
    if (x >= 1) return 1;
    auto coord = [](double t, double a, double b) {
        const double u = 1 - t;
        // The term of the start point (0, 0) is zero and left out; the end point (1, 1) adds the
        // bare t * t * t.
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    // x grows with the parameter for control points inside 0…1, so halving finds it.
    double lo = 0, hi = 1;
    // 48 halvings narrow the parameter to about 4e-15. For ease-in-out at x = 0.5 it comes out as
    // 0.5, and y is 0.375 + 0.125 = 0.5.
    for (int i = 0; i < 48; ++i) {
        const double mid = (lo + hi) / 2;
        (coord(mid, x1, x2) < x ? lo : hi) = mid;
    }
    return coord((lo + hi) / 2, y1, y2);
}

double easeOut(double x) { return bezier(x, 0, 0, 0.58, 1); }
double easeInOut(double x) { return bezier(x, 0.42, 0, 0.58, 1); }

double Curve::at(double t) const {
    if (!(t > 0)) return 0;
    // A spring has only nearly settled at its measured end, so from there on the value is set to
    // exactly 1.
    if (kind == Kind::spring) return t >= seconds ? 1 : spring.value(t);
    // A curve without a length is over as soon as time passes 0, which also keeps the division
    // below from dividing by zero.
    if (!(seconds > 0) || t >= seconds) return 1;
    const double x = t / seconds;
    switch (kind) {
    case Kind::easeOut:
        return Motion::easeOut(x);
    case Kind::easeInOut:
        return Motion::easeInOut(x);
    case Kind::linear:
    case Kind::spring:
        break;
    }
    return x;
}

// Rounded up so the animation does not end before the curve does: 0.4123 s gives 413 ms. The
// minimum of 1 keeps a zero-length curve a real animation.
int Curve::milliseconds() const { return std::max(1, int(std::ceil(seconds * 1000))); }

namespace {
// Springs settle by a search over time, so each is measured once.
const Curve& defaultSpring() {
    static const Curve c = Curve::of({0.5, 1.0, 0});
    return c;
}
}  // namespace

Curve faceLook() { return Curve::easeOut(0.18); }
Curve grip() { return Curve::easeOut(0.18); }
Curve countUp() { return defaultSpring(); }
Curve crossFade() { return defaultSpring(); }
Curve hint() { return Curve::easeOut(0.2); }
Curve levelRing() { return Curve::linear(0.08); }

// With kMeterRate at 30 the interval is about 0.033 s: a change 0.010 s after the last paint waits
// 0.023 s. An unchanged meter gets a wait of 0, so nothing asks again.
MeterPaint meterPaint(bool changed, double sinceLastPaint) {
    if (!changed) return {};
    const double interval = 1 / kMeterRate;
    if (!(sinceLastPaint < interval)) return {true, 0};
    return {false, interval - sinceLastPaint};
}
Curve recordMorph() {
    static const Curve c = Curve::of({0.34, 0.7, 0});
    return c;
}
Curve studio() {
    static const Curve c = Curve::of(Theme::spring());
    return c;
}
Curve reelProgress() { return Curve::easeOut(0.6); }
Curve phaseChange() { return Curve::easeInOut(0.25); }
Curve toast() { return Curve::easeOut(0.2); }
Curve digit() {
    static const Curve c = Curve::of({0.5, 0.85, 0});
    return c;
}

Roll roll(const QString& from, const QString& to) {
    // All marks start as false, so whatever lies past the break below rolls. "10:59" to "11:59"
    // rolls only the second digit; "9 MB" to "10 MB" differs at once and in length, so everything
    // rolls.
    Roll r{std::vector<bool>(std::size_t(from.size()), false), std::vector<bool>(std::size_t(to.size()), false)};
    const qsizetype n = std::min(from.size(), to.size());
    auto digit = [](QChar c) { return c >= QChar('0') && c <= QChar('9'); };
    for (qsizetype i = 0; i < n; ++i) {
        if (from[i] == to[i]) {
            r.fromStays[std::size_t(i)] = r.toStays[std::size_t(i)] = true;
            continue;
        }
        // A different digit takes the same cell; anything else moves what follows, and texts
        // of different lengths are not laid over each other past their common beginning.
        if (from.size() != to.size() || !digit(from[i]) || !digit(to[i])) break;
    }
    return r;
}

Glyph entering(double p, bool countsDown) {
    const double q = std::clamp(p, 0.0, 1.0);
    // The offset takes the raw p, so a spring at 1.02 carries the character 0.012 lines past its
    // place while its opacity stays 1.
    return {(countsDown ? -1 : 1) * (1 - p) * 0.6, q};
}

Glyph leaving(double p, bool countsDown) {
    const double q = std::clamp(p, 0.0, 1.0);
    // The old character keeps 0.6 lines from the new one throughout: counting up at p = 0.5 they
    // stand at -0.3 and 0.3.
    return {(countsDown ? 1 : -1) * p * 0.6, 1 - q};
}

// The animation is returned unstarted: the caller starts it and picks its deletion policy. Curve
// and step are captured by value because they must outlast this call.
QVariantAnimation* run(QObject* owner, const Curve& curve, std::function<void(double)> step) {
    auto* a = new QVariantAnimation(owner);
    a->setStartValue(0.0);
    a->setEndValue(double(curve.milliseconds()));
    a->setDuration(curve.milliseconds());
    QObject::connect(a, &QVariantAnimation::valueChanged, owner,
                     [curve, step](const QVariant& v) { step(curve.at(v.toDouble() / 1000)); });
    QObject::connect(a, &QVariantAnimation::finished, owner, [step] { step(1); });
    return a;
}

void RollingText::show(QWidget* owner, const QString& text) {
    // The same text told again leaves a running roll alone.
    if (told_ && text == to_) return;
    // Stopped first, or the old animation would go on writing progress_ beside the new one.
    if (motion_) motion_->stop();
    from_ = told_ ? to_ : text;
    to_ = text;
    progress_ = told_ ? 0 : 1;
    told_ = true;
    if (progress_ >= 1) return;
    QPointer<QWidget> view = owner;
    // The step captures `this`, so the RollingText must live as long as `owner`, which holds the
    // animation.
    motion_ = run(owner, countUp(), [this, view](double p) {
        progress_ = p;
        if (view) view->update();
    });
    motion_->start(QAbstractAnimation::DeleteWhenStopped);
}

void RollingText::set(QWidget* owner, const QString& text) {
    if (motion_) motion_->stop();
    from_ = to_ = text;
    progress_ = 1;
    told_ = true;
    if (owner) owner->update();
}

double RollingText::draw(QPainter& painter, QPointF origin, const QString& text) const {
    if (text != to_ || progress_ >= 1) return Theme::drawTicking(painter, origin, text);
    return Theme::drawRolling(painter, origin, from_, to_, progress_);
}

Look fade(double p, bool in) {
    const double o = std::clamp(p, 0.0, 1.0);
    return {in ? o : 1 - o, 0};
}

Look fadeAndMove(double p, bool in, double distance) {
    Look l = fade(p, in);
    l.dy = in ? (1 - p) * distance : p * distance;
    return l;
}

Look countingDown(double p, bool in, double distance) {
    // Doubling p splits the fade in two: at 0.25 the old digit is at 0.5 and the new one at 0; at
    // 0.75 it is the reverse.
    Look l = fade(in ? 2 * p - 1 : 2 * p, in);
    l.dy = in ? -(1 - p) * distance : p * distance;
    return l;
}

namespace {
std::optional<Rect> mix(const std::optional<Rect>& a, const std::optional<Rect>& b, double p) {
    // With a side missing there is nothing to mix, so a card only in the target stands there from
    // the first step, and one only in the start is gone at once.
    if (!a || !b) return b;
    return Rect{Motion::mix(a->x, b->x, p), Motion::mix(a->y, b->y, p), Motion::mix(a->width, b->width, p),
                Motion::mix(a->height, b->height, p)};
}
}  // namespace

Slots between(const Slots& from, const Slots& to, double p) {
    Slots s = to;
    s.screen = mix(from.screen, to.screen, p);
    s.camera = mix(from.camera, to.camera, p);
    // A spring past its end could turn the radius negative: from 10 to 0 at p = 1.05 gives -0.5.
    s.radius = std::max(0.0, Motion::mix(from.radius, to.radius, p));
    s.faceFraction = Motion::mix(from.faceFraction, to.faceFraction, p);
    return s;
}

Tween::Tween(QObject* owner, Curve curve, std::function<void(double)> onStep, double value)
    : curve_(curve),
      onStep_(std::move(onStep)),
      animation_(new QVariantAnimation(owner)),
      from_(value),
      to_(value),
      value_(value) {
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(curve_.milliseconds());
    QObject::connect(animation_, &QVariantAnimation::valueChanged, owner, [this](const QVariant& v) {
        // The animation runs 0 to 1, scaled here to the curve's seconds. Going from 2 to 10 at
        // progress 0.5 gives 6.
        value_ = from_ + (to_ - from_) * curve_.at(v.toDouble() * curve_.seconds);
        if (onStep_) onStep_(value_);
    });
    QObject::connect(animation_, &QVariantAnimation::finished, owner, [this] {
        value_ = to_;
        if (onStep_) onStep_(value_);
    });
}

Tween::~Tween() {
    // The animation belongs to the owner, which outlives this member: it must not step a tween
    // that is gone.
    if (!animation_) return;
    animation_->disconnect();
    delete animation_.data();
}

void Tween::moveTo(double target) {
    // A repeated target must not restart a running move: called on every update, it would begin
    // the curve again each time and hardly advance.
    if (target == to_ && (running() || value_ == target)) return;
    if (!animation_) return;
    // stop() does not emit finished, so value_ stays where it was, say 0.4, and the new move takes
    // its full duration from there.
    animation_->stop();
    from_ = value_;
    to_ = target;
    animation_->start();
}

void Tween::set(double value) {
    if (animation_) animation_->stop();
    // All three are set together, so a later moveTo to this same value does nothing.
    from_ = to_ = value_ = value;
    if (onStep_) onStep_(value_);
}

}  // namespace tavo::app::Motion
