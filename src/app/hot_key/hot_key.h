// System-wide keyboard shortcuts: Ctrl+Shift+9 starts and stops takes from any application,
// Escape cancels a countdown. Each HotKey is alive for as long as its object, on the X connection
// of the HotKeys it is made with. A handler runs on the interface thread, in a later turn of its
// event loop than the press; a shortcut dropped in between calls nothing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "platform/hot_key/global_keys.h"

namespace tavo::app {

// The X connection of a studio's shortcuts, opened with the first key that asks for it and
// closed (its key thread joined) when this goes, and the handler of each live key. Outlives
// every HotKey made with it. Interface thread only.
class HotKeys : public QObject {
    Q_OBJECT
public:
    HotKeys() = default;
    ~HotKeys() override;

private:
    friend class HotKey;
    // The connection; nothing when the display cannot be reached, and `why` says why (the
    // reason of the first try, kept for every key that asks).
    hot_key::GlobalKeys* keys(std::string& why);
    // From the key thread: the press is handed to the interface thread and looked up there, so
    // a key dropped meanwhile is not called.
    void pressed(int id);

    std::map<int, std::function<void()>> handlers_;  // of every live key, by number
    bool tried_ = false;                             // the connection was asked for
    std::string failure_;                            // why it could not be had
    std::unique_ptr<hot_key::GlobalKeys> keys_;      // last: its thread ends before the rest goes
};

class HotKey {
public:
    // Registers the shortcut on `keys`; a shortcut that cannot be had (no display, another
    // program holds it) leaves the object without one, and error() says why.
    HotKey(HotKeys& keys, const hot_key::Shortcut& shortcut, std::function<void()> handler);
    ~HotKey();
    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;

    // This key's number, unique among the keys of its HotKeys (0 when registration failed).
    int id() const { return id_; }
    // Why the shortcut does not work ("Ctrl+Shift+9 is used by another program"), if it does not.
    const std::optional<std::string>& error() const { return error_; }

    static hot_key::Shortcut startStop() {
        return {hot_key::kKeysym9, hot_key::kCtrl | hot_key::kShift, "Ctrl+Shift+9"};
    }
    static hot_key::Shortcut escape() { return {hot_key::kKeysymEscape, 0, "Escape"}; }

private:
    HotKeys& keys_;
    int id_ = 0;
    std::optional<std::string> error_;
};

}  // namespace tavo::app
