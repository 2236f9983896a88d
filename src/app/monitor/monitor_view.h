// The monitor panel's root view: the compact bar while the studio is compact, else a column of
// the title bar, the phone and a glass card holding the controls (the control deck while framing
// and recording, the review bar after a take) with the studio's toast under them; the studio's
// notice, with its Dismiss button, shows as a banner over the top of the phone's screen. Entering review, or a notice arriving, while
// compact brings the full monitor back, so neither a finished take nor a notice is hidden.
//
// The column and the notice's text over its button are layouts. Placed by hand: the card's
// contents, because the controls slide and fade as they swap and the toast follows them at each
// step, and the notice itself, which lies over the phone rather than in the column.
#pragma once

#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QLabel>
#include <QRegion>
#include <QWidget>

#include "app/monitor/phone_view.h"
#include "app/studio_chrome/studio_actions.h"
#include "app/theme/motion.h"

namespace tavo::app {

class CompactBarView;
class TitleBar;

class MonitorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int fullWidth = 360, fullHeight = 860, compactWidth = 250, compactHeight = 68;
    static constexpr int cardWidth = 316;

    // The controls the card holds are made by whoever wires the studio: `deck` for framing and
    // recording, `reviewBar` for a finished take; either may be empty (the card then shows
    // nothing there).
    struct Controls {
        std::function<QWidget*(QWidget* parent)> deck;
        std::function<QWidget*(QWidget* parent, const Take& take)> reviewBar;
    };

    MonitorView(StudioActions& actions, Controls controls, bool trayRuns, bool reelsAvailable,
                QWidget* parent = nullptr);

    PhoneView* phone() const { return phone_; }
    TitleBar* titleBar() const { return title_; }
    CompactBarView* compactBar() const { return compact_; }
    // The widget the card shows now (deck or review bar), null when none.
    QWidget* controls() const { return controls_; }
    QLabel* toast() const { return toast_; }
    // The notice's text and the button that dismisses it; shown while the studio has a notice.
    QLabel* notice() const { return noticeText_; }
    QAbstractButton* dismissNotice() const { return noticeDismiss_; }
    // What the view draws, in its own pixels: the title bar's capsule, the phone's body and the
    // glass card, or the compact bar's capsule. Where translucent pixels are not blended (no
    // compositing manager) the panel shows only this, not a black box around it.
    QRegion drawnRegion() const;

Q_SIGNALS:
    // Its parts moved or changed size (form, controls, toast).
    void arranged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The controls' height may change while they show (the deck's brief row, the review bar's
    // states): the card follows it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void placeControls();
    void arrange();
    // The notice over the top of the phone's screen, wherever the phone is now.
    void placeNotice();
    // The transitions of the card's contents: the controls swap with a fade and a move of a few
    // points down on the shared spring; the toast fades.
    void swapControls(QWidget* leaving);
    void stepControls(double progress);
    void followToast();
    void followNotice();

    StudioActions& actions_;
    Studio& studio_;
    Controls make_;
    QWidget* full_;
    TitleBar* title_;
    PhoneView* phone_;
    QWidget* card_;
    QWidget* controls_ = nullptr;
    bool showingReview_ = false;
    QLabel* toast_;
    QWidget* leaving_ = nullptr;
    std::unique_ptr<Motion::Tween> controlsSwap_;
    std::unique_ptr<Motion::Tween> toastFade_;
    QString toastText_;
    QWidget* notice_ = nullptr;
    QLabel* noticeText_;
    QAbstractButton* noticeDismiss_;
    CompactBarView* compact_;
    Phase lastPhase_;
};

}  // namespace tavo::app
