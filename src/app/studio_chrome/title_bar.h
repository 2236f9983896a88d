// The monitor's own title bar: a dark capsule with three window lights (close the studio, tuck
// the phone away or show it again, size the frame for reading), a grip in the middle and the face
// menu at the right when reels can be made; dragging it moves the monitor window. The lights are
// also the compact bar's (two of them there).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "app/studio_chrome/studio_actions.h"

namespace tavo::app {

// Moves the window of a widget while its bar is dragged: the overlay panels are not managed by
// a window manager, so the move is made here.
class WindowDrag {
public:
    void press(QWidget* w, QPointF global);
    void move(QPointF global);
    void release() { window_.clear(); }

private:
    QPointer<QWidget> window_;
    QPointF start_;
    QPoint origin_;
};

struct Light {
    enum Kind { close, compact, size } kind = close;
    QColor color;
    std::string glyph;
    bool enabled = false;
    std::string help;
    QRectF frame;  // the 12-point circle in the row's coordinates
};

class WindowLights : public QWidget {
    Q_OBJECT
public:
    // `trayRuns`: a tray icon can bring the studio back, so the close light's help names it.
    WindowLights(StudioActions& actions, bool trayRuns, QWidget* parent = nullptr);

    static const QColor& red();
    static const QColor& yellow();
    static const QColor& green();

    std::vector<Light> lights() const;
    bool hover() const { return hover_; }
    void setHover(bool hover);
    // The light whose 18-point hit circle holds the point.
    std::optional<Light> lightAt(QPointF p) const;
    void press(QPointF p);
    void paint(QPainter& painter) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    StudioActions& actions_;
    bool trayRuns_;
    bool hover_ = false;
};

namespace FaceMenu {
std::string title(FaceLook look);
std::string explanation(FaceLook look);
// The capsule's help text for the preferences.
std::string help(const Prefs& prefs);
// How the capsule looks for a look and the pointer: side padding and the fill's and the
// foreground's opacity (the title shows for every look but off). A change of look glides
// between two of these while the titles cross-fade.
struct Capsule {
    double padding = 5;
    double fill = 0;
    double foreground = 0.5;
};
Capsule capsule(FaceLook look, bool hover);
Capsule mix(const Capsule& from, const Capsule& to, double progress);
}  // namespace FaceMenu

// The face menu's capsule; a click opens the menu of looks.
class FaceMenuButton : public QWidget {
    Q_OBJECT
public:
    explicit FaceMenuButton(Studio& studio, QWidget* parent = nullptr);
    bool enabledByPrefs() const;
    FaceLook look() const;
    void setHover(bool hover);
    // Sets the face preference, as picking an item of the menu does.
    void pick(FaceLook look);
    // The menu of looks in the studio's dark look, under its title, the current look checked;
    // an item picks its look.
    std::unique_ptr<QMenu> makeMenu();
    void paint(QPainter& painter) const;
    QSize sizeHint() const override;
    // The glide to a new look (ease-out, 0.18 s); null when none runs.
    QVariantAnimation* lookMotion() const { return lookMotion_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh();
    double widthFor(FaceLook look) const;
    Studio& studio_;
    bool hover_ = false;
    FaceLook shown_;  // the look the capsule is going to
    FaceLook from_;   // the look it comes from
    double progress_ = 1;
    QPointer<QVariantAnimation> lookMotion_;
};

class TitleBar : public QWidget {
    Q_OBJECT
public:
    // `reelsAvailable`: the reel engine can run, so the face menu is shown.
    TitleBar(StudioActions& actions, bool trayRuns, bool reelsAvailable, QWidget* parent = nullptr);
    WindowLights* lights() const { return lights_; }
    FaceMenuButton* faceMenu() const { return face_; }
    bool hover() const { return hover_; }
    void setHover(bool hover);
    // The grip's width (36, 44 while hovered), moving with an ease-out over 0.18 s.
    double gripWidth() const { return grip_; }
    QVariantAnimation* gripMotion() const { return gripMotion_; }
    void paint(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    WindowLights* lights_;
    FaceMenuButton* face_ = nullptr;
    bool hover_ = false;
    double grip_ = 36;
    QPointer<QVariantAnimation> gripMotion_;
    WindowDrag drag_;
};

}  // namespace tavo::app
