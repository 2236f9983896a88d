/*
 * Paints the buttons, captions and tabs of three short-video apps over a picture, placed by fixed
 * coordinates on a canvas 1080 wide and 1920 high. PlatformMock::paint turns the wanted width into
 * one scale, wraps the drawing in a soft shadow and picks the function for the platform; that
 * function places its parts through Canvas, which applies the scale. PlatformMockView shows the
 * result as a widget that lets the mouse through, and paints by way of a cache.
 */
#include "app/studio_chrome/platform_mock.h"

#include <cstdint>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "app/theme/shadow.h"
#include "app/theme/symbols.h"
#include "app/theme/theme.h"

namespace tavo::app {
namespace {

QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

// Draws in canvas pixels: every length given to it is scaled by `k`.
struct Canvas {
    QPainter& p;
    double k;

    // Fonts are made and measured for the device being painted on, so text sizes and the boxes
    // computed from them agree.
    QFont font(double px, int weight) const { return Theme::uiFont(px * k, weight, p.device()); }
    QSizeF textSize(const QString& text, const QFont& f) const {
        const QFontMetricsF m(f, p.device());
        return {m.horizontalAdvance(text), m.height()};
    }
    // Draws text with its box's top-left corner at (x, y) in view points.
    void textAt(const QString& text, const QFont& f, double x, double y, const QColor& c) const {
        const QFontMetricsF m(f, p.device());
        p.setFont(f);
        p.setPen(c);
        p.drawText(QPointF(x, y + m.ascent()), text);
    }

    // Darkens the lower part so that white captions stay readable: nothing at 1400, about 17 %
    // black at 1660 and 35 % at the bottom edge.
    void scrim() const {
        QLinearGradient g(0, 1400 * k, 0, 1920 * k);
        g.setColorAt(0, Qt::transparent);
        g.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.35f));
        p.fillRect(QRectF(0, 1400 * k, 1080 * k, 520 * k), g);
    }
    // A symbol, and under it a count when there is one, as one stack centred at (x, y).
    void sideButton(const char* symbol, double size, const QString& count, double x, double y) const {
        const double sym = size * k;
        const QFont f = font(25, 600);
        const double textH = count.isEmpty() ? 0 : textSize(count, f).height();
        const double gap = count.isEmpty() ? 0 : 9 * k;
        // Only the whole stack is centred on y, so a count pushes the symbol up. At scale 1, a
        // symbol of 58 with a text 30 high makes 58 + 9 + 30 = 97; at y = 1240 the top is 1191.5
        // and the symbol's centre 1220.5. Without a count the symbol itself is centred.
        const double top = y * k - (sym + gap + textH) / 2;
        Symbols::draw(p, symbol, sym, QPointF(x * k, top + sym / 2), Qt::white, 1, 400);
        if (!count.isEmpty()) {
            const double w = textSize(count, f).width();
            textAt(count, f, x * k - w / 2, top + sym + gap, Qt::white);
        }
    }
    // One line beginning at x = L, centred on y; never wrapped or cut.
    void textRow(const QString& text, double px, int weight, double opacity, double left, double y) const {
        const QFont f = font(px, weight);
        textAt(text, f, left * k, y * k - textSize(text, f).height() / 2, white(opacity));
    }
    void avatar(double d, double x, double y, double ringOpacity) const {
        const QRectF r((x - d / 2) * k, (y - d / 2) * k, d * k, d * k);
        p.setPen(Qt::NoPen);
        p.setBrush(white(0.28));
        p.drawEllipse(r);
        if (ringOpacity > 0) {
            const double w = 3 * k;
            p.setPen(QPen(white(ringOpacity), w));
            p.setBrush(Qt::NoBrush);
            // A pen straddles its path, so the circle is drawn in by half the pen's width to keep
            // the ring inside the diameter `d`.
            p.drawEllipse(r.adjusted(w / 2, w / 2, -w / 2, -w / 2));
        }
    }
    // A name and a button after it, 18 px apart, as a row starting at x = left, centred on y.
    // Returns where the button lies.
    QRectF userRow(const QString& name, double namePx, const QString& button, double padX, double padY, double left,
                   double y) const {
        const QFont nf = font(namePx, 600), bf = font(26, 600);
        const QSizeF ns = textSize(name, nf), bs = textSize(button, bf);
        // Only the name is drawn here. The caller paints the button's shape first and its label on
        // top, and must use the same 26-pixel font of weight 600 and the same padding, or the
        // label will not fit the box measured here.
        const QRectF b(left * k + ns.width() + 18 * k, y * k - (bs.height() + 2 * padY * k) / 2,
                       bs.width() + 2 * padX * k, bs.height() + 2 * padY * k);
        textAt(name, nf, left * k, y * k - ns.height() / 2, Qt::white);
        return b;
    }
};

void reels(const Canvas& c) {
    QPainter& p = c.p;
    const double k = c.k;
    c.scrim();
    c.textRow(QStringLiteral("Reels"), 46, 700, 1, 46, 120);
    c.sideButton("camera-outline", 48, {}, 1015, 120);
    c.sideButton("heart-outline", 58, QStringLiteral("24.1K"), 1000, 1240);
    c.sideButton("speech-bubble", 54, QStringLiteral("312"), 1000, 1400);
    c.sideButton("paper-plane", 54, QStringLiteral("1,208"), 1000, 1555);
    c.sideButton("ellipsis", 44, {}, 1000, 1690);
    p.setPen(QPen(Qt::white, 4 * k));
    p.setBrush(Qt::NoBrush);
    // The 2 added on each side is half the pen: the path runs from 973 to 1027 and the outline
    // from 971 to 1029, centred on 1000 like the buttons above it.
    p.drawRoundedRect(QRectF(971 * k + 2 * k, 1771 * k + 2 * k, 54 * k, 54 * k), 8 * k, 8 * k);
    c.avatar(72, 88, 1650, 0.9);
    const QRectF follow = c.userRow(QStringLiteral("yourname"), 31, QStringLiteral("Follow"), 18, 7, 142, 1650);
    const double w = 2.5 * k;
    p.setPen(QPen(white(0.7), w));
    p.setBrush(Qt::NoBrush);
    // The outline is drawn in by half its pen, and the corner radius is cut by as much, so the
    // outer edge keeps the measured box and a radius of 12.
    p.drawRoundedRect(follow.adjusted(w / 2, w / 2, -w / 2, -w / 2), 12 * k - w / 2, 12 * k - w / 2);
    c.textAt(QStringLiteral("Follow"), c.font(26, 600), follow.x() + 18 * k, follow.y() + 7 * k, Qt::white);
    c.textRow(QStringLiteral("Your caption, the first line or two…"), 29, 400, 1, 50, 1745);
    c.textRow(QStringLiteral("♫  yourname · Original audio"), 25, 500, 0.85, 50, 1815);
}

void tiktok(const Canvas& c) {
    QPainter& p = c.p;
    const double k = c.k;
    c.scrim();
    {
        const QFont ff = c.font(33, 600), yf = c.font(34, 700);
        const QSizeF fs = c.textSize(QStringLiteral("Following"), ff), ys = c.textSize(QStringLiteral("For You"), yf);
        // The chosen tab is its text, a gap of 8 and a bar 5 high, centred as one block. Its text
        // therefore sits 6.5 higher than it would alone, while the other tab's text is centred by
        // itself.
        const double tabH = ys.height() + 8 * k + 5 * k;
        const double total = fs.width() + 34 * k + ys.width();
        // Both tabs and the 34 between them are centred together on 540, the middle of the canvas,
        // whatever widths the font gives them.
        const double x0 = 540 * k - total / 2, cy = 140 * k;
        c.textAt(QStringLiteral("Following"), ff, x0, cy - fs.height() / 2, white(0.65));
        const double tx = x0 + fs.width() + 34 * k;
        c.textAt(QStringLiteral("For You"), yf, tx, cy - tabH / 2, Qt::white);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // The bar is 50 wide and centred under its word, so it does not follow the word's length.
        p.drawRoundedRect(QRectF(tx + ys.width() / 2 - 25 * k, cy - tabH / 2 + ys.height() + 8 * k, 50 * k, 5 * k),
                          2.5 * k, 2.5 * k);
    }
    c.sideButton("search", 44, {}, 1015, 130);
    c.avatar(92, 1000, 1060, 1.0);
    c.sideButton("heart", 66, QStringLiteral("48.2K"), 1000, 1215);
    c.sideButton("typing-bubble", 60, QStringLiteral("902"), 1000, 1375);
    c.sideButton("bookmark", 56, QStringLiteral("5,114"), 1000, 1530);
    c.sideButton("share-arrow", 58, QStringLiteral("Share"), 1000, 1685);
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.35));
    p.drawEllipse(QPointF(1000 * k, 1830 * k), 35 * k, 35 * k);
    c.textRow(QStringLiteral("yourname"), 32, 700, 1, 40, 1690);
    c.textRow(QStringLiteral("Your caption, with a few #hashtags…"), 29, 400, 1, 40, 1755);
    c.textRow(QStringLiteral("♫  original sound – yourname"), 26, 500, 0.85, 40, 1825);
}

void shorts(const Canvas& c) {
    QPainter& p = c.p;
    const double k = c.k;
    c.scrim();
    c.sideButton("search", 46, {}, 900, 125);
    c.sideButton("ellipsis", 42, {}, 1015, 125);
    c.sideButton("thumbs-up", 56, QStringLiteral("31K"), 1000, 1080);
    c.sideButton("thumbs-down", 56, QStringLiteral("Dislike"), 1000, 1240);
    c.sideButton("text-bubble", 54, QStringLiteral("480"), 1000, 1400);
    c.sideButton("share-arrow", 54, QStringLiteral("Share"), 1000, 1560);
    c.sideButton("remix", 50, QStringLiteral("Remix"), 1000, 1715);
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.35));
    // 968 + 32 = 1000, so the square shares its centre line with the column of buttons above.
    p.drawRoundedRect(QRectF(968 * k, 1818 * k, 64 * k, 64 * k), 10 * k, 10 * k);
    c.avatar(60, 76, 1700, 0);
    const QRectF sub = c.userRow(QStringLiteral("@yourname"), 30, QStringLiteral("Subscribe"), 20, 9, 122, 1700);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The filled shape has to come before the label, which would otherwise be covered. A radius of
    // half the height makes the ends round.
    p.drawRoundedRect(sub, sub.height() / 2, sub.height() / 2);
    c.textAt(QStringLiteral("Subscribe"), c.font(26, 600), sub.x() + 20 * k, sub.y() + 9 * k, Qt::black);
    c.textRow(QStringLiteral("Your title goes here"), 30, 400, 1, 44, 1790);
}

}  // namespace

void PlatformMock::paint(QPainter& painter, Platform platform, double width) {
    // Written as a negated test so that a NaN width is turned away along with zero and negative
    // ones.
    if (platform == Platform::none || !(width > 0)) return;
    const double k = width / 1080;
    // A width of 270 gives a scale of 0.25 and a height of 480. The 4 added on each side leaves
    // room for the shadow's blur and offset beyond the canvas.
    const QRectF area(-4, -4, width + 8, 1920 * k + 8);
    // The drawing must use the painter handed to the lambda, not the outer one, or it would bypass
    // the shadow.
    drawWithShadow(painter, area, QColor::fromRgbF(0, 0, 0, 0.45f), 1.5, QPointF(0, 0.5), [&](QPainter& p) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const Canvas c{p, k};
        switch (platform) {
        case Platform::reels:
            reels(c);
            break;
        case Platform::tiktok:
            tiktok(c);
            break;
        case Platform::shorts:
            shorts(c);
            break;
        case Platform::none:
            break;
        }
        p.restore();
    });
}

PlatformMockView::PlatformMockView(QWidget* parent) : QWidget(parent) {
    // The mock lies over other content, so clicks have to pass through to what is beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void PlatformMockView::setPlatform(Platform platform) {
    if (platform == platform_) return;
    platform_ = platform;
    update();
}

void PlatformMockView::setOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void PlatformMockView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double w = width();
    // The picture depends on the size, the pixel ratio and the platform, which are all handed to
    // the cache. The opacity goes in separately and the drawing lambda does not use it, so a fade
    // does not alter the picture itself.
    cache_.paint(
        p, size(), devicePixelRatioF(), static_cast<std::uint64_t>(platform_),
        [this, w](QPainter& q) { PlatformMock::paint(q, platform_, w); }, opacity_);
}

}  // namespace tavo::app
