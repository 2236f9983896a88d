/*
 * Supplies the colours, motion curves, time text, fonts and glass fill that views draw with. The
 * spring's settle time sets the length of its easing curve, so the curve and its duration must be
 * used together. Ticking text has one layout routine that both drawing and measuring go through,
 * and the rolling change places its characters by that same measure, so a text does not shift when
 * the roll ends.
 */
#include "app/theme/theme.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <limits>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include "app/theme/motion.h"
#include "platform/text/format.h"

namespace tavo::app::Theme {
namespace {
QColor srgb(double r, double g, double b, double a = 1) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}
}  // namespace

const QColor& red() {
    static const QColor c = srgb(1.0, 0.27, 0.23);
    return c;
}
const QColor& green() {
    static const QColor c = srgb(0.52, 0.88, 0.62);
    return c;
}
const QColor& secondary() {
    static const QColor c = srgb(1, 1, 1, 0.58);
    return c;
}
const QColor& tertiary() {
    static const QColor c = srgb(1, 1, 1, 0.36);
    return c;
}

// Closed-form step response of a damped oscillator. Below damping 1 it swings at the slower rate
// wd; at exactly 1 wd would be 0 and the division by it would fail, so that case takes the other
// form. Zero, negative or NaN time gives 0.
double Spring::value(double t) const {
    if (!(t > 0)) return 0;
    const double w0 = 2 * M_PI / response;
    const double z = damping;
    if (z < 1) {
        const double wd = w0 * std::sqrt(1 - z * z);
        return 1 - std::exp(-z * w0 * t) * (std::cos(wd * t) + z * w0 / wd * std::sin(wd * t));
    }
    // Critically damped or over: the critical form is close enough for a movement.
    return 1 - std::exp(-w0 * t) * (1 + w0 * t);
}

double Spring::settleDuration() const {
    // Walk back from a generous end until the motion leaves the 0.001 band.
    const double step = 1.0 / 240;
    // Time just after the last sample outside the band. Sampling the whole ten seconds matters
    // because an underdamped spring crosses its end value and leaves the band again.
    double last = 0;
    for (double t = 0; t < 10; t += step)
        if (std::abs(1 - value(t)) > 0.001) last = t + step;
    return last;
}

const Spring& spring() {
    static const Spring s{};
    return s;
}

int springMilliseconds() {
    static const int ms = static_cast<int>(std::ceil(spring().settleDuration() * 1000));
    return ms;
}

namespace {
// QEasingCurve takes a plain function pointer, which can hold no state, so this reads the shared
// spring. Progress 1 maps to the settle time, where the value is within 0.001 of 1 but not exactly
// 1.
qreal springProgress(qreal progress) { return spring().value(progress * springMilliseconds() / 1000.0); }
}  // namespace

QEasingCurve springCurve() {
    QEasingCurve c;
    c.setCustomType(springProgress);
    return c;
}

QEasingCurve easeInOut() {
    QEasingCurve c(QEasingCurve::BezierSpline);
    // The curve starts at (0, 0) implicitly; the last point is its end.
    c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return c;
}

int untilNextSecond(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return 1000;
    // At 3.25 seconds, 750 ms remain and the result is 752; at exactly 4 it is 1002, a full
    // second.
    return std::clamp(static_cast<int>(std::ceil((std::floor(seconds) + 1 - seconds) * 1000)) + 2, 2, 1002);
}

std::string time(double seconds) {
    // Past what a 64-bit count holds the text would be meaningless; such a duration is cut.
    constexpr double most = 9.2e18;
    // Clamped before the cast, since converting a double outside the integer's range is undefined.
    const std::int64_t total =
        std::isfinite(seconds) && seconds > 0 ? static_cast<std::int64_t>(std::min(seconds, most)) : 0;
    const std::int64_t minutes = total / 60;
    return text::format("%" PRId64 ":%02d", minutes, static_cast<int>(total - 60 * minutes));
}

QFont uiFont(double pixels, int weight, const QPaintDevice* device) {
    double dpi = 96;
    if (device)
        dpi = device->logicalDpiY();
    else if (const QScreen* s = QGuiApplication::primaryScreen())
        dpi = s->logicalDotsPerInchY();
    if (!(dpi > 0)) dpi = 96;
    QFont f(QStringLiteral("Inter"));
    // Undoes the scaling by resolution that point sizes get: 16 pixels at 96 dpi is 12 points,
    // which comes out as 16 pixels again.
    f.setPointSizeF(pixels * 72.0 / dpi);
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

namespace {
// Lays the text out in runs, digits one per cell; `draw` gets each run and its x offset.
template <class Draw>
double layTicking(const QFontMetricsF& m, const QString& text, Draw draw) {
    // The cell is the widest of the ten digits in this font, so x advances equally whichever digit
    // shows.
    double cell = 0;
    for (char d = '0'; d <= '9'; ++d) cell = std::max(cell, m.horizontalAdvance(QChar(d)));
    double x = 0;
    qsizetype start = 0;
    auto flush = [&](qsizetype end) {
        if (end <= start) return;
        const QString run = text.mid(start, end - start);
        draw(run, x);
        x += m.horizontalAdvance(run);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Digits of other scripts also pass isDigit; they stay in the surrounding run, since the
        // cell was measured for 0 to 9 only.
        if (!text[i].isDigit() || text[i].unicode() > '9') continue;
        flush(i);
        const QString digit(text[i]);
        // A digit 6 wide in a cell of 10 starts 2 further right.
        draw(digit, x + (cell - m.horizontalAdvance(digit)) / 2);
        x += cell;
        start = i + 1;
    }
    flush(text.size());
    return x;
}
}  // namespace

double drawTicking(QPainter& painter, QPointF origin, const QString& text) {
    const QFontMetricsF m(painter.font(), painter.device());
    return layTicking(m, text, [&](const QString& run, double x) { painter.drawText(origin + QPointF(x, 0), run); });
}

double tickingWidth(const QFont& font, const QString& text, const QPaintDevice* device) {
    const QFontMetricsF m = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
    // Same layout with a callback that draws nothing, so the width matches what drawTicking
    // returns for the same font and device.
    return layTicking(m, text, [](const QString&, double) {});
}

double drawRolling(QPainter& painter, QPointF origin, const QString& from, const QString& to, double progress,
                   bool countsDown) {
    if (progress >= 1 || from == to) return drawTicking(painter, origin, to);
    const QFontMetricsF m(painter.font(), painter.device());
    const Motion::Roll r = Motion::roll(from, to);
    const double opacity = painter.opacity();
    // One pass over one text; `stays` needs an entry for each of its characters.
    auto lay = [&](const QString& text, const std::vector<bool>& stays, Motion::Glyph moving, bool drawStaying) {
        // Each character where it sits in the whole text, digits in their cells.
        double cell = 0;
        for (char d = '0'; d <= '9'; ++d) cell = std::max(cell, m.horizontalAdvance(QChar(d)));
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool stay = stays[std::size_t(i)];
            // Staying characters occur in both texts. Only the pass over `to` draws them, so a
            // translucent one is not laid down twice.
            if (stay && !drawStaying) continue;
            const QString c(text[i]);
            const bool digit = text[i] >= QChar('0') && text[i] <= QChar('9');
            // The width of everything before the character, cells included, is its left edge.
            double x = tickingWidth(painter.font(), text.left(i), painter.device());
            if (digit) x += (cell - m.horizontalAdvance(c)) / 2;
            const Motion::Glyph g = stay ? Motion::Glyph{} : moving;
            painter.setOpacity(opacity * g.opacity);
            // The roll's offset counts in line heights, so it scales with the font.
            painter.drawText(origin + QPointF(x, g.offset * m.height()), c);
        }
    };
    lay(from, r.fromStays, Motion::leaving(progress, countsDown), false);
    lay(to, r.toStays, Motion::entering(progress, countsDown), true);
    painter.setOpacity(opacity);
    return tickingWidth(painter.font(), to, painter.device());
}

// On the desktop, the material lets 0.25 through and the default fill 0.62 of that, about 0.155 in
// all, before the thin white wash.
void glass(QPainter& painter, const QPainterPath& shape, double opacity, Behind behind) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (behind == Behind::desktop) painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, float(materialOpacity)));
    painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, float(opacity)));
    painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.05f));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.18f), 0.75));
    painter.setBrush(Qt::NoBrush);
    // The edge lies just inside the shape, as a rim of light on its border.
    const QRectF b = shape.boundingRect();
    if (b.width() > 1.5 && b.height() > 1.5) {
        QTransform t;
        t.translate(b.center().x(), b.center().y());
        // Shrinks the outline about its centre by half the 0.75 pen on each side, so the stroke's
        // outer edge meets the shape's bounds: a width of 100 becomes 99.25. Shapes of 1.5 or less
        // in either direction get no rim.
        t.scale((b.width() - 0.75) / b.width(), (b.height() - 0.75) / b.height());
        t.translate(-b.center().x(), -b.center().y());
        painter.drawPath(t.map(shape));
    }
    painter.restore();
}

}  // namespace tavo::app::Theme
