// What the tray menu shows and what the studio's single keys do, as plain tables of the studio's
// phase: the menu's items are updated from them in place, the key filter asks them per key.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/model/studio.h"

namespace tavo::app::StudioCommands {

// What a command does to the studio. `backToFraming` clears the take under review and returns to
// framing (the take file stays).
enum class Action {
    none,
    open,  // open the studio, or bring the monitor forward when it is open
    beginCountdown,
    cancelCountdown,
    stopRecording,
    backToFraming,
    close,
    togglePause,
    toggleCompact,
    showTakes,
    openLatestReel,
    quit,
};

// The record action of the tray menu and the start/stop hot key, by phase.
Action recordAction(Phase phase);

struct MenuItem {
    Action action = Action::none;  // none: a divider
    std::string text;
    bool enabled = true;
    std::string shortcut;  // in Qt's portable form, e.g. "Ctrl+Q"
    bool shown = true;
    bool operator==(const MenuItem&) const = default;
};

struct MenuState {
    Phase phase = Phase::idle;
    std::optional<std::filesystem::path> reviewedTake;    // the take under review, if any
    std::optional<std::filesystem::path> latestReelTake;  // the reel queue's latest take with a job
};

// The menu top to bottom; hidden items are left out, not disabled. "Show Tavo" is there only
// while the studio is closed: once open it is on screen already.
std::vector<MenuItem> menu(const MenuState& state);
// Every line the menu can hold, in the same order for every state, the hidden ones marked so:
// line i is always the same command, which lets a menu that is open be updated in place.
std::vector<MenuItem> lines(const MenuState& state);
// The tray icon's symbol: the record circle while recording, else the portrait frame (both drawn
// by the symbol catalogue: a name it lacks would leave the tray an empty tile).
std::string iconName(Phase phase);

enum class Key { space, escape, p, w, m, q, other };
struct KeyResult {
    Action action = Action::none;
    bool consumed = false;
    bool operator==(const KeyResult&) const = default;
};
// A key pressed while one of the studio's windows is active. Ctrl is the only modifier looked
// at, and only for W, M and Q. Typing into a text field is never a command, but Ctrl+Q quits
// from anywhere, as in every program.
KeyResult key(Key k, bool ctrl, Phase phase, bool textFieldFocused);

}  // namespace tavo::app::StudioCommands
