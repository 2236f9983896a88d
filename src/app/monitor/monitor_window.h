// Owns the monitor's panel: builds it on first show around the content it is given, places it
// beside the capture frame or where the user left it, hides it, brings it forward without taking
// the keyboard, and switches its frame between the full phone and the compact bar.
#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>

#include "app/model/geometry.h"
#include "app/model/studio.h"
#include "app/overlays/overlay_panel.h"

namespace tavo::app {

class MonitorWindow : public QObject {
    Q_OBJECT
public:
    static constexpr double showFade = 0.45, hideFade = 0.2, switchOut = 0.12, switchIn = 0.22;

    // `content` makes the panel's root view (the monitor view) on first show; the panel's frame
    // is set only here, never by the content's size. The panel stands in `panels`.
    MonitorWindow(PanelStack& panels, Studio& studio, std::function<QWidget*(QWidget* panel)> content,
                  QObject* parent = nullptr);
    ~MonitorWindow() override;

    // Shows the panel on a screen whose visible frame and the capture frame are given in global
    // points. A screen lower than the full panel opens it compact (and sets the studio's flag).
    void show(const Rect& visible, const Rect& capture);
    void hide();
    // Switches between the full phone and the compact bar on the screen of the visible frame.
    void setCompact(bool compact, const Rect& visible);
    // Orders the panel in front of the other studio panels without taking the keyboard, so
    // typing meant for the recorded app stays there.
    void bringForward();

    KeyPanel* panel() const { return panel_; }
    const std::optional<Rect>& placed() const { return placed_; }

private:
    void build();
    Rect frame() const;
    void setFrame(const Rect& r);

    PanelStack& panels_;
    Studio& studio_;
    std::function<QWidget*(QWidget*)> content_;
    QPointer<KeyPanel> panel_;
    std::optional<Rect> placed_;
};

}  // namespace tavo::app
