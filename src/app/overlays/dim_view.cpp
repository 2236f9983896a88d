#include "app/overlays/dim_view.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "app/theme/theme.h"

namespace tavo::app {

DimView::DimView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(450);
    animation_->setEasingCurve(Theme::easeInOut());
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        opacity_ = v.toDouble();
        QWidget::update();
    });
}

void DimView::update(const std::optional<QRectF>& hole, double amount) {
    if (!laidOut_ || hole != hole_ || laidOutSize_ != size()) {
        hole_ = hole;
        layoutPanes();
    }
    if (!std::isfinite(amount)) amount = 0;
    amount = std::clamp(amount, 0.0, 1.0);
    if (amount != amount_) {
        amount_ = amount;
        animation_->stop();
        animation_->setStartValue(opacity_);
        animation_->setEndValue(amount);
        animation_->start();
    }
}

void DimView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The panes reach past the view's edges: a new size needs them again.
    if (laidOut_ && laidOutSize_ != size()) layoutPanes();
}

void DimView::layoutPanes() {
    laidOut_ = true;
    laidOutSize_ = size();
    const QRectF b = QRectF(rect()).adjusted(-4, -4, 4, 4);
    // Without a hole, a zero-size one at the centre: the upper and lower panes meet there.
    const QRectF h = hole_ ? hole_->normalized() : QRectF(b.center(), QSizeF(0, 0));
    panes_ = {
        QRectF(b.left(), b.top(), b.width(), h.top() - b.top()),           // above
        QRectF(b.left(), h.bottom(), b.width(), b.bottom() - h.bottom()),  // below
        QRectF(b.left(), h.top(), h.left() - b.left(), h.height()),        // left
        QRectF(h.right(), h.top(), b.right() - h.right(), h.height()),     // right
    };
    QWidget::update();
}

void DimView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter);
}

void DimView::paint(QPainter& painter) const {
    if (!(opacity_ > 0)) return;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    const QColor dark = QColor::fromRgbF(0, 0, 0, float(opacity_));
    for (const QRectF& pane : panes_) {
        // A pane of no or negative size (a hole reaching past the view) covers nothing.
        if (pane.width() > 0 && pane.height() > 0) painter.fillRect(pane, dark);
    }
    painter.restore();
}

}  // namespace tavo::app
