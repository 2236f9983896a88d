// The home frame as the viewfinder works it: the state of a drag, a zoom and a glide over the
// rules of HomeFrame, stored in the preferences as fractions of the screen. Interface thread.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QTimer>

#include "app/app_shell/home_frame.h"
#include "app/app_shell/suggester.h"
#include "app/overlays/frame_controls.h"

namespace tavo::app {

class StudioFrame : public FrameControls {
    Q_OBJECT
public:
    struct Hooks {
        std::function<Rect()> display;                    // the studio's display, root coordinates
        std::function<std::optional<Rect>()> liveCrop;    // the render loop's crop while recording
        std::function<std::vector<Rect>()> otherWindows;  // snap targets, display coordinates
        std::function<std::vector<Rect>()> ownWindows;    // ours, display coordinates
        std::function<std::optional<QPointF>()> cursor;   // the pointer, display coordinates (may be off it)
        std::function<void()> tap;                        // a short feedback on entering a snap
        std::function<void()> pulse;                      // the brackets pulse while a suggestion is found
        std::function<void()> close;
    };
    StudioFrame(Studio& studio, Hooks hooks, Suggester::Grab grab, QObject* parent = nullptr);

    Studio& studio() override { return studio_; }
    QRectF home() const override;
    QRectF live() const override;
    bool dragging() const override { return dragging_; }
    void setDragging(bool dragging) override { dragging_ = dragging; }
    double idealHeight() const override;
    void suggest() override;
    void close() override;
    void zoomFrame() override;
    void beginDrag() override;
    void drag(const QRectF& wanted) override;
    void resize(QPointF anchor, QPointF toward) override;
    void scale(double factor) override;
    void saveHome() override;

    // Sets the frame from the preferences (or a first one) for the display.
    void restoreHome();
    // One display-link tick: keeps the layout's aspect and moves a glide on by `dt` seconds.
    void tick(double dt);
    Rect homeRect() const { return home_; }
    const std::optional<Rect>& glide() const { return glide_; }

private:
    double W() const;
    double H() const;
    double aspect() const;

    Studio& studio_;
    Hooks hooks_;
    Suggester suggester_;
    Rect home_;
    std::optional<Rect> glide_, unzoomed_;
    HomeFrame::SnapEdges edges_;
    bool snapped_ = false;
    bool dragging_ = false;
    QTimer saveSoon_;
};

}  // namespace tavo::app
