// Darkens the whole display except a rectangular hole over the capture frame. Four black panes
// (above, below, left and right of the hole) reach 4 points past the view's edges; the darkness
// is the view's own opacity over them, animated when it changes while the panes jump at once.
#pragma once

#include <array>
#include <optional>

#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

namespace tavo::app {

class DimView : public QWidget {
    Q_OBJECT
public:
    explicit DimView(QWidget* parent = nullptr);

    // The hole in the view's coordinates (nothing: dark all over) and the darkness 0…1. Panes are
    // laid out on the first call and then only when the hole or the view's size changed; the darkness animates over
    // 0.45 s only when it changed.
    void update(const std::optional<QRectF>& hole, double amount);

    // Above, below, left, right.
    const std::array<QRectF, 4>& panes() const { return panes_; }
    const std::optional<QRectF>& hole() const { return hole_; }
    // The darkness aimed at (−1 before the first update).
    double amount() const { return amount_; }
    // The darkness shown now (it follows `amount` over the animation).
    double opacity() const { return opacity_; }
    QVariantAnimation* runningAnimation() const { return animation_; }

    void paint(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutPanes();
    std::array<QRectF, 4> panes_{};
    std::optional<QRectF> hole_;
    bool laidOut_ = false;
    QSize laidOutSize_;
    double amount_ = -1;
    double opacity_ = 0;
    QVariantAnimation* animation_ = nullptr;
};

}  // namespace tavo::app
