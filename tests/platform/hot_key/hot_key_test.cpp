// Runs beside a private X server (scripts/with-display-and-sound); presses keys with xdotool.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/hot_key/global_keys.h"
#include "support/run_process.h"

namespace tavo::hot_key {
namespace {

using namespace std::chrono_literals;

const Shortcut kCtrlShift9{kKeysym9, kCtrl | kShift, "Ctrl+Shift+9"};

// Presses collected from the keys' thread.
class Presses {
public:
    std::function<void(int)> sink() {
        return [this](int id) {
            std::lock_guard lock(mutex_);
            ids_.push_back(id);
            changed_.notify_all();
        };
    }
    // The ids pressed so far, after waiting up to `wait` for at least `count` of them.
    std::vector<int> after(std::size_t count, std::chrono::milliseconds wait = 5000ms) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait, [&] { return ids_.size() >= count; });
        return ids_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> ids_;
};

void press(const std::string& keys) {
    auto r = test::runProcess({"/usr/bin/xdotool", "key", keys});
    ASSERT_EQ(r.status, 0) << r.err;
}

TEST(GlobalKeys, ShortcutReachesItsOwnerUnderEveryLockAndOnlyWhileGrabbed) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    Presses presses;
    GlobalKeys keys(presses.sink());
    const int nine = keys.grab(kCtrlShift9);
    const int escape = keys.grab({kKeysymEscape, 0, "Escape"});
    EXPECT_EQ(nine, 1);
    EXPECT_EQ(escape, 2);

    press("ctrl+shift+9");
    EXPECT_EQ(presses.after(1), std::vector<int>{nine});
    press("Escape");
    EXPECT_EQ(presses.after(2), (std::vector<int>{nine, escape}));
    // Other keys and other modifiers are not the shortcut.
    press("ctrl+9");
    press("ctrl+shift+8");
    EXPECT_EQ(presses.after(3, 300ms).size(), 2u);
    // Caps Lock and Num Lock on: still the shortcut.
    press("Caps_Lock");
    press("Num_Lock");
    press("ctrl+shift+9");
    press("Caps_Lock");
    press("Num_Lock");
    EXPECT_EQ(presses.after(3), (std::vector<int>{nine, escape, nine}));

    keys.release(escape);
    press("Escape");
    EXPECT_EQ(presses.after(4, 300ms).size(), 3u);
    // A new shortcut gets a new number.
    EXPECT_EQ(keys.grab({kKeysymEscape, 0, "Escape"}), 3);
}

TEST(GlobalKeys, AShortcutHeldByAnotherProgramIsNamed) {
    Presses mine, theirs;
    GlobalKeys other(theirs.sink());
    other.grab(kCtrlShift9);
    GlobalKeys keys(mine.sink());
    try {
        keys.grab(kCtrlShift9);
        FAIL() << "the grab was not refused";
    } catch (const HotKeyError& e) {
        EXPECT_STREQ(e.what(), "Ctrl+Shift+9 is used by another program");
    }
    // The refused grab took nothing: the holder still gets the key, and another shortcut works.
    press("ctrl+shift+9");
    EXPECT_EQ(theirs.after(1).size(), 1u);
    const int esc = keys.grab({kKeysymEscape, 0, "Escape"});
    press("Escape");
    EXPECT_EQ(mine.after(1), std::vector<int>{esc});
}

// Moves the keysym "9" to another key code, as a keyboard layout change would.
void moveNine(xcb_connection_t* c, xcb_keycode_t from, xcb_keycode_t to, int per) {
    std::vector<xcb_keysym_t> none(static_cast<std::size_t>(per), 0), nine(static_cast<std::size_t>(per), 0);
    nine[0] = kKeysym9;
    nine[1] = 0x28;  // parenleft
    xcb_change_keyboard_mapping(c, 1, from, static_cast<std::uint8_t>(per), none.data());
    xcb_change_keyboard_mapping(c, 1, to, static_cast<std::uint8_t>(per), nine.data());
    xcb_flush(c);
}

TEST(GlobalKeys, ShortcutFollowsAKeyboardMappingChange) {
    Presses presses;
    GlobalKeys keys(presses.sink());
    const int nine = keys.grab(kCtrlShift9);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int first = setup->min_keycode, count = setup->max_keycode - first + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, static_cast<xcb_keycode_t>(first), static_cast<std::uint8_t>(count)), nullptr);
    ASSERT_NE(reply, nullptr);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    int from = 0, to = 0;
    for (int k = count - 1; k >= 0; --k) {
        bool empty = true;
        for (int i = 0; i < per; ++i) empty = empty && syms[k * per + i] == 0;
        if (syms[k * per] == kKeysym9) from = first + k;
        if (empty && !to) to = first + k;
    }
    std::free(reply);
    ASSERT_TRUE(from && to);

    moveNine(c, static_cast<xcb_keycode_t>(from), static_cast<xcb_keycode_t>(to), per);
    std::this_thread::sleep_for(300ms);  // the keys' thread regrabs on the mapping notice
    press("ctrl+shift+9");
    EXPECT_EQ(presses.after(1), std::vector<int>{nine});
    moveNine(c, static_cast<xcb_keycode_t>(to), static_cast<xcb_keycode_t>(from), per);
    xcb_disconnect(c);
}

TEST(GlobalKeys, NoDisplayIsAClearError) {
    const std::string display = std::getenv("DISPLAY");
    setenv("DISPLAY", ":9999", 1);
    EXPECT_THROW(GlobalKeys([](int) {}), HotKeyError);
    setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
}  // namespace tavo::hot_key
