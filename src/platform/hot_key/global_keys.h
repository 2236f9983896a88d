// System-wide keyboard shortcuts on the X server: keys grabbed on a connection of our own, so
// they reach us whichever window has the keyboard. A thread waits for the presses and reports
// each grabbed shortcut by its number.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tavo::hot_key {

class HotKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Modifier flags of a shortcut.
enum Modifier : unsigned { kShift = 1, kCtrl = 2, kAlt = 4 };

struct Shortcut {
    std::uint32_t keysym = 0;  // the key's X keysym ("9" is 0x39, Escape 0xff1b)
    unsigned modifiers = 0;    // Modifier flags
    std::string label;         // how the user reads it: "Ctrl+Shift+9"
};

inline constexpr std::uint32_t kKeysym9 = 0x39;
inline constexpr std::uint32_t kKeysymEscape = 0xff1b;

class GlobalKeys {
public:
    // Opens a connection to the X server of $DISPLAY. `onPress` runs on the connection's own
    // thread with the number of the shortcut pressed. Throws HotKeyError without a display.
    explicit GlobalKeys(std::function<void(int id)> onPress);
    ~GlobalKeys();
    GlobalKeys(const GlobalKeys&) = delete;
    GlobalKeys& operator=(const GlobalKeys&) = delete;

    // Grabs the shortcut whatever Caps Lock, Num Lock and Scroll Lock are, and returns its
    // number (1, 2, ...; never reused). Throws HotKeyError "<label> is used by another program"
    // when another client holds it, or "<label> has no key on this keyboard". When the keyboard
    // mapping changes, every shortcut is grabbed again on its new keys.
    int grab(const Shortcut& shortcut);
    // Gives the shortcut up; its presses are no longer reported. Unknown numbers are ignored.
    void release(int id);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavo::hot_key
