// One system-wide keyboard shortcut, alive for as long as its object: Ctrl+Shift+9 starts and
// stops takes from any application, Escape cancels a countdown. The handler runs on the
// interface thread, in a later turn of its event loop than the press; a shortcut dropped in
// between calls nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/hot_key/global_keys.h"

namespace tavo::app {

class HotKey {
public:
    // Registers the shortcut; a shortcut that cannot be had (no display, another program holds
    // it) leaves the object without one, and error() says why.
    HotKey(const hotkey::Shortcut& shortcut, std::function<void()> handler);
    ~HotKey();
    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;

    // This key's number, unique within the process (0 when registration failed).
    int id() const { return id_; }
    // Why the shortcut does not work ("Ctrl+Shift+9 is used by another program"), if it does not.
    const std::optional<std::string>& error() const { return error_; }

    static hotkey::Shortcut startStop() { return {hotkey::kKeysym9, hotkey::kCtrl | hotkey::kShift, "Ctrl+Shift+9"}; }
    static hotkey::Shortcut escape() { return {hotkey::kKeysymEscape, 0, "Escape"}; }

private:
    int id_ = 0;
    std::optional<std::string> error_;
};

}  // namespace tavo::app
