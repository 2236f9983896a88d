// The cards that cover the phone's screen: the welcome card on first use and the permission
// cards when capture cannot see the screen or the camera cannot be opened, with what to do and a
// Try Again button that probes both again. Relaunch restarts the app where that is still needed.
#pragma once

#include <functional>
#include <string>

#include <QStringList>
#include <QWidget>

#include "app/studio_chrome/studio_actions.h"
#include "app/theme/paint_cache.h"

namespace tavo::app {

struct CardText {
    std::string title;
    std::string detail;
    std::string symbol;
    bool operator==(const CardText&) const = default;
};

namespace Cards {
enum class Shown { none, welcome, screen, camera };
// The welcome card until it is dismissed, then the screen card (a layout with a screen that
// capture cannot see), then the camera card; never in review.
Shown choose(bool welcomed, Layout layout, bool screenAccess, bool cameraAccess, Phase phase);
CardText screen();
CardText camera(CameraTrouble trouble);
// The welcome card's three steps: symbol, title, explanation.
struct Step {
    std::string symbol, title, text;
};
const std::vector<Step>& steps();
}  // namespace Cards

class PermissionCard : public QWidget {
    Q_OBJECT
public:
    PermissionCard(StudioActions& actions, CardText text, QWidget* parent = nullptr);
    const CardText& text() const { return text_; }
    // The Try Again button in the view's coordinates for the current size.
    QRectF tryAgainButton() const;
    void paint(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    double stackHeight(QPainter* measure, double width) const;
    StudioActions& actions_;
    CardText text_;
};

class WelcomeCard : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeCard(Studio& studio, QWidget* parent = nullptr);
    QRectF startButton() const;
    void paint(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Lays the card out for the current size; with a painter it also draws it.
    QRectF layoutAndDraw(QPainter* painter) const;
    Studio& studio_;
    PaintCache cache_;  // the card lies over the live picture and looks the same while it changes
};

namespace Relaunch {
enum class Result { started, refused, failed };
struct Hooks {
    // Starts a detached process; false when it could not be started.
    std::function<bool(const QString& program, const QStringList& arguments)> spawn;
    // Ends this instance.
    std::function<void()> quit;
};
// The hooks of the running app: a detached start of this program and a quit of the application.
Hooks systemHooks();
// Starts a new instance that waits for this one to exit, then quits this one. Nothing happens
// during a take (refused), and when the new process cannot be started this one stays (failed).
Result now(Phase phase, const Hooks& hooks = systemHooks());
// In a new instance started by now(), given its command-line arguments: waits (at most
// `timeoutSeconds`) until the instance that started it has exited, so the hot key and the devices
// are free before this one takes them. Returns at once when the arguments name no other process.
void awaitPredecessor(const QStringList& arguments, double timeoutSeconds = 10);
// The argument that carries the old instance's process id to the new one.
inline constexpr const char* afterArgument = "--after-pid";
}  // namespace Relaunch

}  // namespace tavo::app
