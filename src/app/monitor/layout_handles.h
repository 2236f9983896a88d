// The transparent layer over the phone's live picture that arranges the composition: drag the
// camera bubble of the screen layout, resize it with the wheel or a pinch, drag the divider of the
// split layout, double-click the camera card to swap the cards, and drag anywhere else to move the
// monitor window. It changes only the studio's preferences; the picture follows them. It shows and
// takes the pointer only while framing.
#pragma once

#include <optional>

#include <QTimer>
#include <QWidget>

#include "app/model/studio.h"
#include "app/monitor/handle_rules.h"
#include "app/studio_chrome/title_bar.h"
#include "app/theme/motion.h"

namespace tavo::app {

class LayoutHandles : public QWidget {
    Q_OBJECT
public:
    // Each wheel click (120 eighths of a degree) scales the bubble by this much.
    static constexpr double wheelStep = 1.06;
    // A wheel gesture ends after this long without a wheel click.
    static constexpr int wheelPauseMs = 300;

    explicit LayoutHandles(Studio& studio, QWidget* parent = nullptr);

    bool hoverBubble() const { return hoverBubble_; }
    bool hoverDivider() const { return hoverDivider_; }
    // A gesture is running on the bubble (move or resize) or the divider.
    bool bubbleActive() const { return bubbleStart_.has_value() || sizeStart_.has_value(); }
    bool dividerActive() const { return ratioStart_.has_value(); }
    // Draws the layer as it stands (the outline and grip when shown), for pictures.
    void paint(QPainter& painter) const;
    // While the cards slide to their new places after a swap, on the shared spring: where they
    // stand now, for whoever composes the picture. Absent when nothing moves.
    std::optional<Slots> cardsInMotion() const;

Q_SIGNALS:
    // Each step of the cards' slide, and once more when it ends.
    void cardsMoved();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void followPhase();
    void hoverAt(QPointF pos);
    void pinch(double magnification);
    void endPinch();
    void endGesture();
    void write(const Prefs& prefs);

    Studio& studio_;
    // The gesture of the running press: what it grabbed, where, and the preferences then.
    std::optional<HandleRules::Target> pressed_;
    QPointF pressAt_;
    bool moved_ = false;
    Prefs pressPrefs_;
    std::optional<HandleRules::Point> bubbleStart_;
    std::optional<double> sizeStart_;
    double wheelMagnification_ = 1;
    std::optional<double> ratioStart_;
    bool hoverBubble_ = false;
    bool hoverDivider_ = false;
    WindowDrag windowDrag_;
    QTimer wheelEnd_;
    Slots swapFrom_;
    Motion::Tween swap_;
};

}  // namespace tavo::app
