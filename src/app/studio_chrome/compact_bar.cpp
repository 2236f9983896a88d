/*
 * Draws the small bar that stands in for the phone and turns clicks on it into studio actions. The
 * record button listens to the studio's phase and springs its red shape towards disc or square,
 * while a press moves the studio on according to that same phase. The bar's status text is
 * refreshed by a timer and at once by studio signals, both through refreshStatus(). Lights and
 * record button are child widgets placed by a layout, but the phone button is only painted, so its
 * position is computed by hand and tested in the mouse handler.
 */
#include "app/studio_chrome/compact_bar.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/theme/symbols.h"

namespace tavo::app {

// Blends side and radius in a straight line: 0 gives 24 and 12, a full disc, 0.5 gives 18.5 and 8,
// and 1 gives 13 and 4. The morph is not clamped here, so a value past 1 shrinks both further.
std::pair<double, double> MiniRecordButton::shape(double morph) {
    return {24 + (13 - 24) * morph, 12 + (4 - 12) * morph};
}

MiniRecordButton::MiniRecordButton(StudioActions& actions, QWidget* parent) : QWidget(parent), actions_(actions) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(32, 32);
    // A button created during a recording starts as the square, without a motion.
    morph_ = actions_.studio().phase() == Phase::recording ? 1 : 0;
    setToolTip(QString::fromStdString(help()));
    connect(&actions_.studio(), &Studio::phaseChanged, this, [this] {
        setToolTip(QString::fromStdString(help()));
        animate();
    });
}

std::string MiniRecordButton::help() const {
    return actions_.studio().phase() == Phase::recording ? "Stop  Ctrl+Shift+9" : "Record  Ctrl+Shift+9";
}

// Runs on every phase change, but only entering or leaving recording changes the target. A motion
// cut short leaves morph_ where it was, and the next one starts from there, so the shape does not
// jump.
void MiniRecordButton::animate() {
    const double target = actions_.studio().phase() == Phase::recording ? 1 : 0;
    if (motion_) motion_->stop();
    // The repaint is still needed, as the finishing phase dims the button without moving the
    // shape.
    if (morph_ == target) {
        update();
        return;
    }
    const double from = morph_;
    const Theme::Spring spring = morphSpring();
    auto* motion = new QVariantAnimation(this);
    motion->setStartValue(0.0);
    motion->setEndValue(1.0);
    motion->setDuration(int(std::ceil(spring.settleDuration() * 1000)));
    connect(motion, &QVariantAnimation::valueChanged, this, [this, from, target, spring, motion](const QVariant& v) {
        // The animation runs evenly from 0 to 1 over the settle time, so this turns its value back
        // into seconds for the spring: 0.25 of 800 ms is 0.2 s.
        const double t = v.toDouble() * motion->duration() / 1000.0;
        morph_ = from + (target - from) * spring.value(t);
        update();
    });
    connect(motion, &QVariantAnimation::finished, this, [this, target] {
        // Ends on the exact target, which the equality test at the start of animate() relies on.
        morph_ = target;
        update();
    });
    motion_ = motion;
    // The motion deletes itself when it stops; motion_ is a QPointer and turns null then, so the
    // next animate() does not touch a dead object.
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

void MiniRecordButton::press() {
    Studio& s = actions_.studio();
    switch (s.phase()) {
    case Phase::idle:
        actions_.open();
        break;
    case Phase::framing:
        actions_.beginCountdown();
        break;
    case Phase::countdown:
        actions_.cancelCountdown();
        break;
    case Phase::recording:
        actions_.stopRecording();
        break;
    // A take that is being saved can be neither stopped nor left, so the press does nothing.
    case Phase::finishing:
        break;
    case Phase::review:
        // Back to framing; the take's file and its reel stay as they are.
        s.setTake(std::nullopt);
        // Set after the take is cleared, so that whatever reacts to the new phase no longer finds
        // the old take.
        s.setPhase(Phase::framing);
        break;
    }
}

void MiniRecordButton::paint(QPainter& p) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.92f), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    // The 2-wide pen straddles this outline, so the ring reaches exactly to the edges of the
    // 32-point widget.
    p.drawEllipse(QRectF(1, 1, 30, 30));
    const auto [side, radius] = shape(morph_);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::red());
    // The radius is kept from going below zero in case the spring carries the morph far past 1.
    p.drawRoundedRect(QRectF(16 - side / 2, 16 - side / 2, side, side), std::max(0.0, radius), std::max(0.0, radius));
    p.restore();
}

void MiniRecordButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (actions_.studio().phase() == Phase::finishing) p.setOpacity(0.5);
    paint(p);
}

void MiniRecordButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && QLineF(event->position(), QPointF(16, 16)).length() <= 16) press();
}

// Pausing is not a phase of its own, so it is looked up inside recording. The time is passed in,
// which lets the caller's clock decide what is shown.
std::string CompactBar::status(const Studio& studio, Date at) {
    switch (studio.phase()) {
    case Phase::countdown:
        return "Rolling in " + std::to_string(studio.countdown());
    case Phase::finishing:
        return "Saving";
    case Phase::recording:
        return studio.isPaused() ? "Paused" : Theme::time(studio.elapsed(at));
    default:
        return "Ready";
    }
}

// The bar is 230 × 48 inside 10 points of padding: a 250 × 68 frame.
CompactBarView::CompactBarView(StudioActions& actions, bool trayRuns, QWidget* parent)
    : QWidget(parent), actions_(actions) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(250, 68);
    clock = [] { return std::chrono::system_clock::now(); };
    // The lights at the bar's left end, the record button at its right; the status and the
    // phone button between them are drawn (paint).
    auto* row = new QHBoxLayout(this);
    // phoneButton() repeats the right margin and the record button's width in its own sum, so they
    // have to change together.
    row->setContentsMargins(10 + 14, 0, 10 + 8, 0);
    lights_ = new WindowLights(actions, trayRuns, this);
    row->addWidget(lights_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    record_ = new MiniRecordButton(actions, this);
    row->addWidget(record_, 0, Qt::AlignVCenter);
    row->activate();  // in place before the bar is first shown: where its buttons are is asked early
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, &CompactBarView::refreshStatus);
    timer_.start();
    // A new phase, digit or pause rolls the text at once rather than at the next tick.
    for (auto signal : {&Studio::phaseChanged, &Studio::countdownChanged, &Studio::pausedAtChanged})
        connect(&actions_.studio(), signal, this, [this] {
            // The text's colour depends on the phase too, hence the repaint besides the new text.
            refreshStatus();
            update();
        });
}

void CompactBarView::refreshStatus() {
    status_.show(this, QString::fromStdString(CompactBar::status(actions_.studio(), clock())));
}

// Counted from the right edge: padding 10, inset 8, record button 32, gap 12, own width 32, which
// puts it at x 156 to 188, centred on the bar's middle line at y 34.
QRectF CompactBarView::phoneButton() const { return {250 - 10 - 8 - 32 - 12 - 32, 34 - 16, 32, 32}; }

void CompactBarView::paint(QPainter& p, Date at) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(10, 10, 230, 48), 24, 24);
    Theme::glass(p, capsule, 0.38, Theme::Behind::desktop);
    const Studio& s = actions_.studio();
    const QString text = QString::fromStdString(CompactBar::status(s, at));
    const QFont f = Theme::uiFont(12.5, 600, p.device());
    const QFontMetricsF m(f, p.device());
    const double x = 10 + 14 + lights_->width() + 12;
    // What is left between the lights and the phone button, with 12 free on both sides. It can
    // turn negative with wide lights, so the clip below stops at 0.
    const double room = phoneButton().left() - 12 - x;
    p.setFont(f);
    p.setPen(s.phase() == Phase::recording ? QColor(Qt::white) : Theme::secondary());
    // The inner save confines the clip to the text; without the restore the phone button would be
    // cut off.
    p.save();
    p.setClipRect(QRectF(x, 10, std::max(0.0, room), 48));
    // The baseline that centres the text on y 34: an ascent of 12 and a descent of 4 give 38, so
    // the text spans 26 to 42.
    status_.draw(p, QPointF(x, 34 + (m.ascent() - m.descent()) / 2), text);
    p.restore();
    // The show-the-phone button: a glass circle with the phone symbol.
    QPainterPath circle;
    circle.addEllipse(phoneButton());
    Theme::glass(p, circle, 0.2);
    Symbols::draw(p, "phone", 13, phoneButton().center(), Qt::white, 1, 500);
    p.restore();
}

void CompactBarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, clock());
}

// The phone button is tested first, as a circle, and returns before a drag can begin; a left press
// that reaches the bar elsewhere starts moving the window.
void CompactBarView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QRectF b = phoneButton();
    if (QLineF(event->position(), b.center()).length() <= b.width() / 2) {
        actions_.setCompact(false);
        return;
    }
    drag_.press(this, event->globalPosition());
}

void CompactBarView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) drag_.move(event->globalPosition());
}

void CompactBarView::mouseReleaseEvent(QMouseEvent*) { drag_.release(); }

void CompactBarView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) actions_.setCompact(false);
}

}  // namespace tavo::app
