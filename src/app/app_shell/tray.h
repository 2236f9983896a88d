// The app's outer controls: a tray icon whose menu is rebuilt from the studio's state each time it
// opens, or, while no tray host runs, a small normal window with the same commands. The commands
// themselves are carried out by the caller.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QIcon>
#include <QObject>
#include <QSize>
#include <QTimer>

#include "app/app_shell/studio_commands.h"

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace tavo::app {

class Tray : public QObject {
    Q_OBJECT
public:
    using Perform = std::function<void(StudioCommands::Action)>;
    using State = std::function<StudioCommands::MenuState()>;

    // Shows the tray icon, or the window when the desktop has no tray.
    Tray(State state, Perform perform, QObject* parent = nullptr);
    ~Tray() override;

    // The tray icon for the phase, at the usual tray sizes.
    static QIcon icon(Phase phase);

    // Redraws the icon and refills an open menu or the window (the phase changed).
    void refresh();
    // The tray icon and the room its menu opens into (global coordinates); empty without an icon.
    QRect area() const;
    // Whether the window stands in for a missing tray.
    bool usesWindow() const { return window_ != nullptr; }
    QWidget* window() const { return window_.get(); }

private:
    void showIcon();
    void fill(QMenu& menu);
    void fillWindow();

    State state_;
    Perform perform_;
    std::unique_ptr<QMenu> menu_;
    mutable std::optional<QSize> menuSize_;  // the menu's size hint since it was last filled
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<QWidget> window_;
    QTimer trayWatch_;  // while the window stands in: whether a tray host has come
};

}  // namespace tavo::app
