// The settings menu behind the deck's "more" button, described as a list of entries built from
// what it reads (the preferences, the devices, the screens, whether reels and the story writer
// are there), so its order, texts and conditions can be checked without opening a menu; build()
// turns the list into a Qt menu whose choices write the preferences.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QMenu>

#include "app/model/studio.h"

namespace tavo::app::SettingsMenu {

struct Choice {
    std::string title;
    bool checked = false;
    std::function<void(Prefs&)> apply;  // the preference write; empty for commands
    std::function<void()> command;
};

struct Entry {
    enum class Kind { command, picker, toggle, submenu, divider } kind = Kind::command;
    std::string title;
    bool enabled = true;
    bool checked = false;  // toggles
    std::string help;
    std::string shortcut;
    std::vector<Choice> choices;        // pickers and submenus
    std::function<void(Prefs&)> apply;  // toggles
    std::function<void()> command;      // commands
};

struct Input {
    Prefs prefs;
    std::vector<DeviceInfo> cameras, mics;
    std::string activeCamera;
    std::optional<std::string> updateVersion;
    std::vector<std::string> screens;
    bool reelsAvailable = false;
    bool claudeInstalled = false;
    bool soundSettings = false;  // a program for the system's sound settings is installed
};

struct Commands {
    std::function<void()> openUpdate, openSoundSettings, showScript, showTakes, showReels, close, quit;
    std::function<void(std::size_t screen)> moveTo;
};

std::vector<Entry> entries(const Input& in, const Commands& commands = {});

// A Qt menu of the entries in the studio's dark look; a choice writes the studio's preferences
// with its one field changed.
QMenu* build(const std::vector<Entry>& entries, Studio& studio, QWidget* parent);

// Brings a menu build() made up to date with a newer list of the same entries: each picker's
// choices and check marks, so a camera or microphone plugged in or out while the menu is open
// shows (or goes) at once.
void refresh(QMenu& menu, const std::vector<Entry>& entries, Studio& studio);

}  // namespace tavo::app::SettingsMenu
