// The floating surface of every studio overlay: a frameless, always-on-top window that the
// window manager does not manage, with a translucent background, no focus, and a fade of its
// own. The dim layer and the frame of the viewfinder, the monitor and the status island are
// each one panel, stacked by level (higher in front).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QRect>
#include <QVariantAnimation>
#include <QWidget>

namespace tavo::app {

// Stacking levels of the studio's panels, back to front.
namespace PanelLevel {
inline constexpr int dim = 25;
inline constexpr int frame = 26;
inline constexpr int monitor = 27;
inline constexpr int island = 28;
}  // namespace PanelLevel

class OverlayPanel;

// The panels of one studio, stacked by level: each panel is listed here for as long as it lives.
// Outlives its panels. Interface thread only.
class PanelStack {
public:
    PanelStack() = default;
    PanelStack(const PanelStack&) = delete;
    PanelStack& operator=(const PanelStack&) = delete;

    // Raises every visible panel in level order, lowest first.
    void restack() const;

private:
    friend class OverlayPanel;
    std::vector<OverlayPanel*> panels_;  // in the order they were made
};

class OverlayPanel : public QWidget {
    Q_OBJECT
public:
    // How the panel takes the pointer: not at all (every click reaches the window below), or
    // within its input region (the whole panel unless one is set).
    enum class Input { none, region };

    // A configured panel, not yet shown, at the given stacking level of `stack`.
    OverlayPanel(PanelStack& stack, int level, Input input = Input::region);
    ~OverlayPanel() override;

    int level() const { return level_; }

    // Animates the window opacity to `to` (0 to 1) over `duration` seconds on the ease-in-ease-out
    // curve and then runs `then`. A newer fade stops this one and drops its `then`: a hide whose
    // fade would end after a newer show never orders the panel out. A duration of 0 or less sets
    // the opacity at once and runs `then` before returning.
    void fade(double to, double duration, std::function<void()> then = {});
    // The running fade, for stepping it in tests; null when none runs.
    QVariantAnimation* runningFade() const { return fade_; }
    // Increases with every fade; a completion runs only if its number is still the latest.
    std::uint64_t fadeGeneration() const { return generation_; }

    // Shows the panel without activating anything and restacks every visible panel of its stack
    // by level. Called on show and on a phase change only, never on a timer: a screen locker or
    // another system surface raised later must stay in front.
    void orderFront();
    // Hides the panel (its opacity is left as it is).
    void orderOut();

    // The part of the panel that takes clicks, in the panel's own pixels; nothing means the
    // whole panel, an empty list none of it. Applied on X11 through the input shape (Qt's
    // offscreen platform only keeps it, for tests).
    void setInputRegion(const std::optional<std::vector<QRect>>& region);
    const std::optional<std::vector<QRect>>& inputRegion() const { return inputRegion_; }
    // The part of the panel that shows at all; nothing means the whole panel. Used where no
    // compositing manager blends translucent pixels (they would show as solid black).
    void setVisibleShape(const std::optional<std::vector<QRect>>& shape);
    const std::optional<std::vector<QRect>>& visibleShape() const { return visibleShape_; }

    // A place and visible shape of the panel.
    struct Placement {
        QRect geometry;
        std::optional<std::vector<QRect>> shape;
        bool operator==(const Placement&) const = default;
    };
    // Moves or resizes the panel and sets its visible shape together. The server applies a
    // move and a shape one at a time, and a compositing manager may paint the panel between
    // them, new place with old shape, and keep showing that while screen capture sees only the
    // finished state. So the panel passes through placements that never show a pixel that
    // neither the old nor the new one shows.
    void place(const QRect& geometry, const std::optional<std::vector<QRect>>& shape);
    // The placements `place` passes through from one to another, the last being `to`.
    static std::vector<Placement> steps(const Placement& from, const Placement& to);

    // Whether translucent panels blend with what lies beneath: true off X11 (Qt's offscreen
    // platform included), else whether a compositing manager runs.
    static bool translucencyBlends();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyShapes();
    PanelStack& stack_;
    int level_;
    std::uint64_t generation_ = 0;
    QPointer<QVariantAnimation> fade_;
    std::optional<std::vector<QRect>> inputRegion_;
    std::optional<std::vector<QRect>> visibleShape_;
};

// The one panel that may take the keyboard, so the text fields it holds receive typing.
class KeyPanel : public OverlayPanel {
    Q_OBJECT
public:
    KeyPanel(PanelStack& stack, int level);
    // Gives the panel the keyboard focus.
    void makeKey();
};

}  // namespace tavo::app
