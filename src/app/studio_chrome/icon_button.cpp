/*
 * Shows one symbol in a round button, runs a callback on a left click inside the circle, and
 * crossfades to a new symbol when setSymbol() changes it.
 */
#include "app/studio_chrome/icon_button.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/theme/symbols.h"

namespace tavo::app {

IconButton::IconButton(std::string symbol, std::function<void()> action, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), action_(std::move(action)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(int(side), int(side));
}

bool IconButton::hits(QPointF p) { return QLineF(p, QPointF(side / 2, side / 2)).length() <= side / 2; }

// Setting the same symbol again returns early, so repeated calls do not restart the fade. A
// running motion is stopped first, since two would both write progress_.
void IconButton::setSymbol(const std::string& symbol) {
    if (symbol == symbol_) return;
    previous_ = symbol_;
    symbol_ = symbol;
    ++replacements_;
    if (motion_) motion_->stop();
    auto* motion = new QVariantAnimation(this);
    motion->setStartValue(0.0);
    motion->setEndValue(1.0);
    motion->setDuration(220);
    motion->setEasingCurve(QEasingCurve::OutCubic);
    connect(motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        update();
    });
    progress_ = 0;
    motion_ = motion;
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

void IconButton::paint(QPainter& p) const {
    const QPointF c(side / 2, side / 2);
    // The old symbol shrinks to half size as it fades while the new one grows from half. At
    // progress 0.4 the old is drawn at 10.8 with opacity 0.6, the new at 9.45 with 0.4.
    if (progress_ < 1 && !previous_.empty())
        Symbols::draw(p, previous_, 13.5 * (1 - 0.5 * progress_), c, Qt::white, 1 - progress_, 500);
    Symbols::draw(p, symbol_, 13.5 * (0.5 + 0.5 * progress_), c, Qt::white, progress_, 500);
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
}

void IconButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && hits(event->position()) && action_) action_();
}

}  // namespace tavo::app
