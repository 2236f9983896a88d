// The app's outer controls: a tray icon whose menu follows the studio's state, or, while no tray
// host runs, a small normal window with the same commands. The commands themselves are carried
// out by the caller.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QIcon>
#include <QObject>
#include <QSize>
#include <QTimer>

#include "app/app_shell/studio_commands.h"

class QAbstractButton;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace tavo::app {

// The tray's menu. Its items are made once, one per line of StudioCommands::lines, and from then
// on only changed in place (text, enabled, shown): the state changes at every event of a reel
// being made, and a menu emptied and refilled while open closes, or loses the item under the
// pointer between the press and the release. A click performs the line's command of that moment.
class TrayMenu : public QObject {
    Q_OBJECT
public:
    explicit TrayMenu(std::function<void(StudioCommands::Action)> perform, QObject* parent = nullptr);
    ~TrayMenu() override;

    QMenu& menu() const { return *menu_; }
    // Brings the items to these lines; whether anything changed (the menu's size may have).
    bool update(const std::vector<StudioCommands::MenuItem>& lines);

private:
    std::function<void(StudioCommands::Action)> perform_;
    std::unique_ptr<QMenu> menu_;
    std::vector<StudioCommands::MenuItem> lines_;
    std::vector<QAction*> actions_;  // owned by the menu
};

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

    // Redraws the icon and updates the menu's or the window's items in place (the phase, the take
    // or the reels changed).
    void refresh();
    // The tray icon and the room its menu opens into (global coordinates); empty without an icon.
    QRect area() const;
    // Whether the window stands in for a missing tray.
    bool usesWindow() const { return window_ != nullptr; }
    QWidget* window() const { return window_.get(); }

private:
    void showIcon();
    void updateMenu();
    void updateWindow();

    State state_;
    Perform perform_;
    std::unique_ptr<TrayMenu> menu_;
    std::optional<Phase> iconPhase_;         // the phase the icon shows
    mutable std::optional<QSize> menuSize_;  // the menu's size hint since its items last changed
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<QWidget> window_;
    std::vector<QAbstractButton*> buttons_;              // the window's, one per line (none for a divider)
    std::vector<StudioCommands::MenuItem> windowLines_;  // what the buttons show
    QTimer trayWatch_;                                   // while the window stands in: whether a tray host has come
};

}  // namespace tavo::app
