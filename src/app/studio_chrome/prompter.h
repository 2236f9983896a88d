// The teleprompter: a black card under the status island in which the script scrolls upward at
// the chosen speed once a take has run for a moment, fading out at the top and the bottom of its
// window. While the pointer rests on the card, two small buttons push the text back or ahead.
//
// The script is laid out once per text and kept; a frame timer runs only while the text moves
// (recording, not paused, a speed above 0), so a still prompter costs no redraws.
#pragma once

#include <functional>
#include <memory>

#include <QTimer>
#include <QWidget>

#include "app/model/studio.h"

class QTextLayout;

namespace tavo::app {

namespace Prompter {
inline constexpr double windowWidth = 480, windowHeight = 124;
inline constexpr double cardWidth = 528, cardHeight = 140;
inline constexpr double padX = 24, padY = 8;
inline constexpr double firstLine = 30;  // the first line's distance below the window's top at offset 0
inline constexpr double lead = 0.8;      // recorded seconds before the text starts moving
inline constexpr double step = 30;       // one nudge, in points
inline constexpr double buttonSide = 22, buttonGap = 6;

// How far the text has moved up: (recorded seconds − 0.8, never below 0) × speed while
// recording, nothing in any other phase, plus the nudge. A result that is not a number counts
// as 0 before the nudge is added.
double offset(Phase phase, double elapsed, double speed, double nudge);
}  // namespace Prompter

class PrompterView : public QWidget {
    Q_OBJECT
public:
    explicit PrompterView(Studio& studio, QWidget* parent = nullptr);
    ~PrompterView() override;

    double nudge() const { return nudge_; }
    bool hover() const { return hover_; }
    void setHover(bool hover);
    void nudgeBack() { setNudge(nudge_ - Prompter::step); }
    void nudgeAhead() { setNudge(nudge_ + Prompter::step); }

    // The offset of the text at a date, from the studio's phase, recorded time and speed.
    double offsetAt(Date at) const;
    // The chevron buttons, in the view's coordinates (shown only while hovered).
    static QRectF upButton();
    static QRectF downButton();
    // Whether the text moves now, and so whether the frame timer runs.
    bool moving() const;
    bool ticking() const { return timer_.isActive(); }
    // How many times the script has been laid out (once per distinct text and font).
    int layouts() const { return layouts_; }

    // Draws the card at the view's origin for a date.
    void paint(QPainter& painter, Date at) const;
    // Clock used for drawing; the system clock unless a test sets one.
    std::function<Date()> clock;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setNudge(double nudge);
    void refreshTimer();
    const QTextLayout& layout() const;

    Studio& studio_;
    double nudge_ = 0;
    bool hover_ = false;
    QTimer timer_;
    mutable std::unique_ptr<QTextLayout> layout_;
    mutable QString laidOut_;
    mutable double laidOutDpi_ = 0;
    mutable int layouts_ = 0;
};

}  // namespace tavo::app
