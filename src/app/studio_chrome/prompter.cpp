/*
 * Scrolls a script through a black card as a function of time. No scroll position is stored: each
 * paint takes a date from the clock, turns the studio's phase, recorded time and speed plus the
 * nudge into an offset, and draws the kept text layout shifted up by it. The timer therefore only
 * asks for repaints, and a missed tick costs smoothness but not position. Studio signals and the
 * view's own show, hide and enter events decide again whether it runs.
 */
#include "app/studio_chrome/prompter.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "app/theme/symbols.h"
#include "app/theme/theme.h"

namespace tavo::app {

double Prompter::offset(Phase phase, double elapsed, double speed, double nudge) {
    // At speed 40, 2.8 recorded seconds give (2.8 − 0.8) × 40 = 80 points; at 0.5 seconds the max
    // holds the text at 0 instead of starting it too low.
    double r = phase == Phase::recording ? std::max(0.0, elapsed - lead) * speed : 0.0;
    if (!std::isfinite(r)) r = 0;
    return r + nudge;
}

PrompterView::PrompterView(Studio& studio, QWidget* parent) : QWidget(parent), studio_(studio) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The buttons end at 24 + 480 + 30 = 534, 6 points past the card, and a widget only as wide as
    // the card would clip them.
    setFixedSize(int(Prompter::cardWidth + 6), int(Prompter::cardHeight));
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, [this] {
        update();
        // The timer also checks itself on each tick, so it stops even when the text came to rest
        // without a signal.
        refreshTimer();
    });
    // Anything that can start or stop the text re-checks the timer and redraws once.
    for (auto signal :
         {&Studio::phaseChanged, &Studio::pausedAtChanged, &Studio::prefsChanged, &Studio::recordStartChanged}) {
        connect(&studio_, signal, this, [this] {
            refreshTimer();
            update();
        });
    }
    // paintEvent calls this without checking it, so it must hold a callable before the first
    // paint, and so must any replacement.
    clock = [] { return std::chrono::system_clock::now(); };
    refreshTimer();
}

// Defined here because the header only forward-declares QTextLayout, and the unique_ptr needs the
// complete type to delete it.
PrompterView::~PrompterView() = default;

// Already true during the 0.8 seconds of lead, while the offset is still 0, so the timer is
// running when the text sets off.
bool PrompterView::moving() const {
    return studio_.phase() == Phase::recording && !studio_.isPaused() && studio_.prefs().prompterSpeed > 0 &&
           !studio_.prefs().script.empty();
}

void PrompterView::refreshTimer() {
    const bool want = moving() && isVisible();
    // Starting a QTimer that already runs would restart its interval, so repeated calls must leave
    // it alone.
    if (want && !timer_.isActive()) timer_.start();
    if (!want && timer_.isActive()) timer_.stop();
}

void PrompterView::setHover(bool hover) {
    if (hover == hover_) return;
    hover_ = hover;
    update();
}

void PrompterView::setNudge(double nudge) {
    nudge_ = nudge;
    update();
}

double PrompterView::offsetAt(Date at) const {
    return Prompter::offset(studio_.phase(), studio_.elapsed(at), studio_.prefs().prompterSpeed, nudge_);
}

QRectF PrompterView::upButton() {
    // The stack sits at the window's trailing edge and reaches 30 points past its own frame.
    const double x = Prompter::padX + Prompter::windowWidth + 30 - Prompter::buttonSide;
    const double stack = 2 * Prompter::buttonSide + Prompter::buttonGap;
    // The two buttons and their gap make 22 + 22 + 6 = 50, so the upper one starts at 70 − 25 = 45
    // and the lower one at 73.
    const double y = Prompter::cardHeight / 2 - stack / 2;
    return {x, y, Prompter::buttonSide, Prompter::buttonSide};
}

QRectF PrompterView::downButton() { return upButton().translated(0, Prompter::buttonSide + Prompter::buttonGap); }

const QTextLayout& PrompterView::layout() const {
    const QString text = QString::fromStdString(studio_.prefs().script);
    const double dpi = logicalDpiY();
    // layout_ is tested first because an empty script equals the initial laidOut_ before anything
    // has been laid out.
    if (layout_ && laidOut_ == text && laidOutDpi_ == dpi) return *layout_;
    ++layouts_;
    laidOut_ = text;
    laidOutDpi_ = dpi;
    QString shown = text;
    // QTextLayout treats its text as one paragraph and breaks only at a line separator. The swap
    // is made on a copy, so laidOut_ still compares equal to the raw script.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout_ = std::make_unique<QTextLayout>(shown, Theme::uiFont(21, 500, this));
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    layout_->beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout_->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(Prompter::windowWidth);
        line.setPosition(QPointF(0, y));
        y += line.height() + 7;
    }
    layout_->endLayout();
    return *layout_;
}

void PrompterView::paint(QPainter& p, Date at) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(0, 0, Prompter::cardWidth, Prompter::cardHeight), 22, 22);
    p.fillPath(card, Qt::black);

    // The window is drawn on its own picture so its fade masks only the text.
    const double ratio = p.device() ? std::max(1.0, p.device()->devicePixelRatioF()) : 1.0;
    // Sized in device pixels, 960 × 248 at ratio 2, while the ratio set below lets the drawing
    // stay in points.
    QImage window(int(std::ceil(Prompter::windowWidth * ratio)), int(std::ceil(Prompter::windowHeight * ratio)),
                  QImage::Format_ARGB32_Premultiplied);
    window.setDevicePixelRatio(ratio);
    window.fill(Qt::transparent);
    {
        QPainter w(&window);
        w.setRenderHint(QPainter::Antialiasing);
        w.setRenderHint(QPainter::TextAntialiasing);
        w.setPen(Qt::white);
        const QTextLayout& text = layout();
        const double shift = Prompter::firstLine - offsetAt(at);
        const QRectF bounds = text.boundingRect();
        // Only a text that reaches into the window is drawn.
        if (shift + bounds.bottom() > 0 && shift < Prompter::windowHeight) text.draw(&w, QPointF(0, shift));
        // DestinationIn keeps what is already drawn and scales it by the gradient's alpha, so the
        // text must come first. It shows in full from about 27 to 89 points of the 124, so the
        // first line at 30 starts unfaded.
        w.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, 0, Prompter::windowHeight);
        fade.setColorAt(0, Qt::transparent);
        fade.setColorAt(0.22, Qt::white);
        fade.setColorAt(0.72, Qt::white);
        fade.setColorAt(1, Qt::transparent);
        w.fillRect(QRectF(0, 0, Prompter::windowWidth, Prompter::windowHeight), fade);
    }
    p.drawImage(QPointF(Prompter::padX, Prompter::padY), window);

    if (hover_) {
        for (const auto& [rect, symbol] :
             {std::pair{upButton(), "chevron-up"}, std::pair{downButton(), "chevron-down"}}) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgbF(1, 1, 1, 0.12f));
            p.drawEllipse(rect);
            Symbols::draw(p, symbol, 10, rect.center(), Qt::white, 0.8, 700);
        }
    }
    p.restore();
}

void PrompterView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, clock());
}

void PrompterView::enterEvent(QEnterEvent*) {
    setHover(true);
    refreshTimer();
}

void PrompterView::showEvent(QShowEvent*) {
    // Every appearance starts again from no nudge and no hover.
    nudge_ = 0;
    hover_ = false;
    refreshTimer();
}

void PrompterView::hideEvent(QHideEvent*) { refreshTimer(); }

void PrompterView::leaveEvent(QEvent*) { setHover(false); }

void PrompterView::mousePressEvent(QMouseEvent* event) {
    // The buttons are drawn only while hovered, so a press without hover must not nudge the text.
    if (event->button() != Qt::LeftButton || !hover_) return;
    const QPointF at = event->position();
    auto inCircle = [&](const QRectF& r) { return QLineF(at, r.center()).length() <= r.width() / 2; };
    if (inCircle(upButton()))
        nudgeBack();
    else if (inCircle(downButton()))
        nudgeAhead();
}

}  // namespace tavo::app
