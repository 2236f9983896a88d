// The compact bar: what the monitor shrinks to when the phone is tucked away: the window lights,
// a one-line status, a button that shows the phone again and a small record button that moves the
// studio on by phase like the global shortcut.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include "app/studio_chrome/title_bar.h"
#include "app/theme/motion.h"
#include "app/theme/theme.h"

namespace tavo::app {

class MiniRecordButton : public QWidget {
    Q_OBJECT
public:
    explicit MiniRecordButton(StudioActions& actions, QWidget* parent = nullptr);

    // The disc shrinks into the stop square and back on this spring.
    static Theme::Spring morphSpring() { return {0.34, 0.7, 0}; }
    // The red shape's side and corner radius at a morph between the disc (0) and the square (1).
    static std::pair<double, double> shape(double morph);
    double morph() const { return morph_; }
    QVariantAnimation* morphMotion() const { return motion_; }
    std::string help() const;
    void press();
    void paint(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void animate();
    StudioActions& actions_;
    double morph_ = 0;
    QPointer<QVariantAnimation> motion_;
};

namespace CompactBar {
// "Rolling in " and the digit, "Saving", the time or "Paused" while recording, else "Ready".
std::string status(const Studio& studio, Date at);
}  // namespace CompactBar

class CompactBarView : public QWidget {
    Q_OBJECT
public:
    CompactBarView(StudioActions& actions, bool trayRuns, QWidget* parent = nullptr);
    WindowLights* lights() const { return lights_; }
    MiniRecordButton* record() const { return record_; }
    QRectF phoneButton() const;
    void paint(QPainter& painter, Date at) const;
    std::function<Date()> clock;
    // Reads the status text now, as its 0.5 s tick does; a new text rolls in.
    void refreshStatus();
    const Motion::RollingText& status() const { return status_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    StudioActions& actions_;
    WindowLights* lights_;
    MiniRecordButton* record_;
    QTimer timer_;
    Motion::RollingText status_;
    WindowDrag drag_;
};

}  // namespace tavo::app
