// The studio's shared look: its few colours, the one spring movement of panels and cards, the
// minutes-and-seconds format of every timer, and the interface fonts. Every view of the studio
// reads these, so the recording red or a timer reads the same everywhere.
#pragma once

#include <string>

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QString>

namespace tavo::app::Theme {

// sRGB colours, made once on first use.
const QColor& red();        // recording marks (1.0, 0.27, 0.23)
const QColor& green();      // lit level bars (0.52, 0.88, 0.62)
const QColor& secondary();  // secondary text: white at 0.58
const QColor& tertiary();   // faint text: white at 0.36

// A critically-near spring: `response` is the period of the undamped motion in seconds and
// `damping` the fraction of critical damping; it starts at rest.
struct Spring {
    double response = 0.38;
    double damping = 0.84;
    double blend = 0;
    // Progress from 0 toward 1 after `t` seconds (it may pass 1 a little before settling).
    double value(double t) const;
    // Seconds until the motion stays within 0.001 of its end.
    double settleDuration() const;
};
const Spring& spring();
// The spring as an easing curve over its settle duration (use that duration with it).
QEasingCurve springCurve();
int springMilliseconds();

// The ease-in-ease-out curve of fades: the cubic Bézier with control points (0.42, 0) and
// (0.58, 1).
QEasingCurve easeInOut();

// "m:ss" from seconds: the fraction is dropped, minutes have no upper limit ("75:00"). Negative
// and non-finite durations read "0:00".
std::string time(double seconds);
// Milliseconds until a running count of seconds reaches its next whole second (a couple more,
// so a clock read then shows it): every view of a take's time changes its text together.
int untilNextSecond(double seconds);

// The interface face (Inter) `pixels` high on the device (one of our points is one pixel,
// whatever dots-per-inch the display reports) and a CSS weight (100 thin, 400 regular, 500
// medium, 600 semibold). Without a device the primary screen's resolution is assumed.
QFont uiFont(double pixels, int weight = 400, const QPaintDevice* device = nullptr);

// Text with numbers that change while it shows (timers, sizes): Inter's digits have different
// widths, so each digit is centred in a cell as wide as the widest digit and the text around it
// stays put as the number ticks. Draws with the painter's font and pen from the baseline origin
// and returns the advance; tickingWidth measures without drawing.
double drawTicking(QPainter& painter, QPointF baselineOrigin, const QString& text);
double tickingWidth(const QFont& font, const QString& text, const QPaintDevice* device = nullptr);
// The same text on its way from `from` to `to` at `progress` of a numeric-text change: the
// characters that stay are drawn in place, the others roll (the old ones leave, the new ones come
// in; see Motion::roll). From progress 1 on it is drawTicking of `to`. Returns `to`'s advance.
double drawRolling(QPainter& painter, QPointF baselineOrigin, const QString& from, const QString& to, double progress,
                   bool countsDown = false);

// The studio's glass: X11 blurs nothing behind a window, so a flat translucent fill of black at
// `opacity` with a thin light edge stands in for it, in the shape given. Glass that lies on the
// desktop itself (a window's own backing, a menu) first lays the material under that fill: a
// blurred material hides the text of the windows behind it, a flat fill only dims it, and the
// studio's faint captions and hints stay readable over a bright desktop only when the desktop
// shows through at no more than a fifth of its light. Glass on glass (a control on a card) has
// the card's material under it already.
enum class Behind { glass, desktop };
inline constexpr double materialOpacity = 0.75;
void glass(QPainter& painter, const QPainterPath& shape, double opacity = 0.38, Behind behind = Behind::glass);

}  // namespace tavo::app::Theme
