#include "app/theme/motion.h"

#include <algorithm>
#include <cmath>

namespace tavo::app::Motion {

double bezier(double x1, double y1, double x2, double y2, double t) {
    if (!(t > 0)) return 0;
    if (t >= 1) return 1;
    // x(s) rises from 0 to 1 for control points inside the unit square: halve s until it is found.
    auto coordinate = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 60; ++i) {
        s = (lo + hi) / 2;
        if (coordinate(x1, x2, s) < t) lo = s;
        else hi = s;
    }
    return coordinate(y1, y2, (lo + hi) / 2);
}

double easeInOut(double t) { return bezier(0.42, 0, 0.58, 1, t); }
double easeOut(double t) { return bezier(0, 0, 0.58, 1, t); }

double Timing::at(double elapsed) const {
    if (!(elapsed > 0)) return 0;
    switch (curve) {
    case Curve::spring:
        return elapsed >= duration ? 1 : spring.value(elapsed);
    case Curve::easeOut:
        return easeOut(duration > 0 ? elapsed / duration : 1);
    case Curve::easeInOut:
        break;
    }
    return easeInOut(duration > 0 ? elapsed / duration : 1);
}

namespace {
Timing springTiming(const Theme::Spring& s) { return {Timing::Curve::spring, s.settleDuration(), s}; }
}  // namespace

Timing phaseChange() { return {Timing::Curve::easeInOut, 0.25, {}}; }
Timing toast() { return {Timing::Curve::easeOut, 0.2, {}}; }
Timing shared() { return springTiming(Theme::spring()); }
Timing digit() { return springTiming({0.5, 0.85, 0}); }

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
    Look l = fade(p, in);
    l.dy = in ? -(1 - p) * distance : p * distance;
    return l;
}

namespace {
double mix(double a, double b, double p) { return a + (b - a) * p; }
std::optional<Rect> mix(const std::optional<Rect>& a, const std::optional<Rect>& b, double p) {
    if (!a || !b) return b;
    return Rect{mix(a->x, b->x, p), mix(a->y, b->y, p), mix(a->width, b->width, p), mix(a->height, b->height, p)};
}
}  // namespace

Slots between(const Slots& from, const Slots& to, double p) {
    Slots s = to;
    s.screen = mix(from.screen, to.screen, p);
    s.camera = mix(from.camera, to.camera, p);
    s.radius = std::max(0.0, mix(from.radius, to.radius, p));
    s.faceFraction = mix(from.faceFraction, to.faceFraction, p);
    return s;
}

Tween::Tween(QObject* owner, Timing timing, std::function<void(double)> onStep, double value)
    : timing_(timing), onStep_(std::move(onStep)), animation_(new QVariantAnimation(owner)), from_(value), to_(value),
      value_(value) {
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(std::max(1, int(std::ceil(timing_.duration * 1000))));
    QObject::connect(animation_, &QVariantAnimation::valueChanged, owner, [this](const QVariant& v) {
        const double elapsed = v.toDouble() * timing_.duration;
        value_ = from_ + (to_ - from_) * timing_.at(elapsed);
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
    if (target == to_ && (running() || value_ == target)) return;
    if (!animation_) return;
    animation_->stop();
    from_ = value_;
    to_ = target;
    animation_->start();
}

void Tween::set(double value) {
    if (animation_) animation_->stop();
    from_ = to_ = value_ = value;
    if (onStep_) onStep_(value_);
}

}  // namespace tavo::app::Motion
