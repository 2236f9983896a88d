// The status island: a small black pill at the top centre of the screen while a take is counted
// down, recorded and saved, with a status dot, the status text and the microphone level; under
// it, while the pointer rests on the island during a recording, the Start over, Pause and Stop
// buttons; under those, when there is a script, the teleprompter.
//
// Only the island's content takes the pointer: the panel's input region follows the pill, the
// buttons and the prompter as they come and go, and clicks on the transparent rest reach the
// windows below.
//
// The prompter is placed by hand: it slides down from the top edge as it fades in, and sits under
// the buttons while they show. The pill and its buttons are drawn.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include "app/overlays/overlay_panel.h"
#include "app/studio_chrome/prompter.h"
#include "app/studio_chrome/studio_actions.h"
#include "app/theme/motion.h"

class QGraphicsOpacityEffect;

namespace tavo::app {

namespace Island {
inline constexpr double panelWidth = 640, panelHeight = 320;
inline constexpr double spacing = 8;
// A take longer than this asks for a second click on Start over before it is dropped...
inline constexpr double confirmAfter = 5;
// ...which must come within this many seconds of the first.
inline constexpr double confirmWindow = 3;

// "Saving" while finishing, "Rolling in " and the digit during the countdown, else the
// recorded time as m:ss.
std::string status(const Studio& studio, Date at);
// Heights of the five level bars for a level (a fraction of full scale): each 14 × weight ×
// the level (at least 0.2, and 0.2 whenever inactive or not a number), never below 3.
std::array<double, 5> barHeights(double level, bool active);

// Where the island's parts lie in its 640 × 320 panel. The top strip beside a camera housing is
// 0 on screens without one (every screen X11 reports), which gives the 196 × 30 pill.
struct Layout {
    QRectF pill;      // the black pill
    QRectF pillHit;   // the pill with the padding above it: its click area
    QRectF controls;  // the row of three buttons (empty when hidden)
    std::array<QRectF, 3> buttons{};
    QRectF prompter;  // the teleprompter card (empty when hidden)
    static Layout of(double cutoutWidth, double barHeight, double controlsShown, bool prompterShown);
};

// Where the island's 640 × 320 panel stands on a screen (global coordinates) so that what it
// may draw (the pill, the buttons under it and, with a script, the prompter) stays off the
// capture frame: at the top centre, else centred in the room beside the frame, else at the top
// centre all the same. A grab cannot see beneath the island, so over the frame it would be
// recorded as a black hole.
QRect placement(const QRect& screen, const QRect& frame, bool prompter);
}  // namespace Island

class IslandView : public QWidget {
    Q_OBJECT
public:
    IslandView(StudioActions& actions, double cutoutWidth, double barHeight, QWidget* parent = nullptr);

    bool hover() const { return hover_; }
    // What the pointer over the content does: moves over a point in the view, or leaves it.
    void pointerAt(QPointF p);
    void pointerLeft();
    // A click at a point in the view, as the left button does.
    void click(QPointF p);

    bool controlsShown() const;
    bool prompterShown() const;
    Island::Layout layout() const;
    // The parts that take the pointer, in the view's pixels.
    std::vector<QRect> contentRegion() const;
    // The parts drawn now, in the view's pixels: the panel's shape, so that capture clears only
    // these and none of the empty rest.
    std::vector<QRect> drawnRegion() const;
    // What it may draw without a change of phase (the buttons come with the pointer): the
    // place the frame keeps off.
    std::vector<QRect> reachRegion() const;
    // Start over is waiting for its second click.
    bool confirmingRestart() const;
    PrompterView* prompter() const { return prompter_; }
    // The running hover movement of the buttons (null when none runs).
    QVariantAnimation* controlsMotion() const { return controlsMotion_; }
    double controlsProgress() const { return controlsProgress_; }
    // The prompter's coming and going: 0 gone, 1 in place.
    QVariantAnimation* prompterMotion() const { return prompterMotion_; }
    double prompterProgress() const { return prompterProgress_; }
    // Reads the status text now, as its 0.25 s tick does; a new text rolls in.
    void refreshStatus();
    const Motion::RollingText& status() const { return status_; }

    void paint(QPainter& painter, Date at) const;
    // Clock for the text, the pause state and the Start over window; the system clock by default.
    std::function<Date()> clock;

Q_SIGNALS:
    // The content's outline changed (buttons or prompter came or went).
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHover(bool hover);
    void followStudio();
    void animateControls();
    // The level bars: painted again when what they draw changes, at the meter's pace.
    std::array<int, 5> drawnBars(double level) const;
    void showBars();
    void drawPill(QPainter& p, const Island::Layout& l, Date at) const;
    void drawControls(QPainter& p, const Island::Layout& l) const;

    StudioActions& actions_;
    Studio& studio_;
    double cutoutWidth_;  // a camera cutout at the top of the screen, which the pill wraps; 0 for none
    double barHeight_;
    bool hover_ = false;
    double controlsProgress_ = 0;
    QPointer<QVariantAnimation> controlsMotion_;
    double prompterProgress_ = 0;
    bool prompterWanted_ = false;
    QPointer<QVariantAnimation> prompterMotion_;
    QGraphicsOpacityEffect* prompterFade_ = nullptr;
    std::optional<Date> confirmUntil_;
    QTimer statusTimer_;
    Motion::RollingText status_;
    double shownLevel_ = 0;
    QPointer<QVariantAnimation> levelMotion_;
    mutable std::array<int, 5> barsShown_{};  // the bars last drawn (drawnBars)
    mutable QElapsedTimer barsPainted_;       // since then
    QTimer barsLater_;                        // a change put off by the meter's rate
    PrompterView* prompter_;
    std::vector<QRect> lastRegion_, lastDrawn_;
};

class IslandWindow {
public:
    // Its panel stands in `panels`.
    explicit IslandWindow(PanelStack& panels) : panels_(panels) {}
    ~IslandWindow();
    IslandWindow(const IslandWindow&) = delete;
    IslandWindow& operator=(const IslandWindow&) = delete;

    // Puts a new island at the top of the screen area, off the capture frame (Island::placement),
    // and fades it in.
    void show(const QRect& screen, StudioActions& actions, const QRect& frame = {});
    // Fades the island out and orders it out; nothing when it is not shown.
    void hide();

    OverlayPanel* panel() const { return panel_; }
    IslandView* view() const { return view_; }

private:
    void applyRegion();
    PanelStack& panels_;
    QPointer<OverlayPanel> panel_;
    QPointer<IslandView> view_;
};

}  // namespace tavo::app
