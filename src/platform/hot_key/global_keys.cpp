/*
 * Grabs key combinations on the root window of an X connection and turns the presses that arrive
 * into calls of onPress. grab() and release() run on the caller's thread and change the table of
 * grabs under the mutex; the watching thread looks presses up in that table and takes the keys
 * again when the keyboard mapping changes. The constructor connects and reads the lock modifiers
 * before it starts the thread. The destructor wakes the thread through a pipe and joins it before
 * closing what the thread uses.
 */
#include "platform/hot_key/global_keys.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

namespace tavo::hot_key {

namespace {

constexpr std::uint32_t kNumLock = 0xff7f, kScrollLock = 0xff14;
// Only these bits of a press are compared with a shortcut, so lock and mouse button bits make no
// difference.
constexpr std::uint16_t kShortcutMods = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

std::uint16_t xModifiers(unsigned m) {
    std::uint16_t x = 0;
    if (m & kShift) x |= XCB_MOD_MASK_SHIFT;
    if (m & kCtrl) x |= XCB_MOD_MASK_CONTROL;
    if (m & kAlt) x |= XCB_MOD_MASK_1;
    return x;
}

}  // namespace

struct GlobalKeys::Impl {
    struct Grab {
        Shortcut shortcut;
        std::vector<xcb_keycode_t> keys;  // keycodes held now
    };

    std::function<void(int)> onPress;
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    int wakeRead = -1, wakeWrite = -1;
    std::thread thread;

    std::mutex mutex;  // guards everything below
    std::map<int, Grab> grabs;
    int nextID = 1;
    std::vector<std::uint16_t> lockVariants{0};  // lock-modifier combinations to grab under

    // Keycodes whose unshifted symbol is the keysym (else any column that has it).
    std::vector<xcb_keycode_t> keycodesOf(std::uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(conn);
        const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            conn, xcb_get_keyboard_mapping(conn, static_cast<xcb_keycode_t>(first), static_cast<std::uint8_t>(count)),
            nullptr);
        std::vector<xcb_keycode_t> primary, any;
        // Without a reply the list is empty, which grabKeys() reports as a shortcut without a key.
        if (!reply) return primary;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int per = reply->keysyms_per_keycode;
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < per; ++c)
                if (syms[k * per + c] == keysym) {
                    (c == 0 ? primary : any).push_back(static_cast<xcb_keycode_t>(first + k));
                    // One match is enough: a keycode with the symbol in several columns is listed
                    // once.
                    break;
                }
        std::free(reply);
        return primary.empty() ? any : primary;
    }

    // The modifier bit that a lock key sets, or 0 when the keyboard has none.
    std::uint16_t lockMask(std::uint32_t keysym) {
        const std::vector<xcb_keycode_t> keys = keycodesOf(keysym);
        xcb_get_modifier_mapping_reply_t* reply =
            xcb_get_modifier_mapping_reply(conn, xcb_get_modifier_mapping(conn), nullptr);
        if (!reply) return 0;
        const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
        const int per = reply->keycodes_per_modifier;
        std::uint16_t mask = 0;
        // The map has eight rows of `per` keycodes, for Shift, Lock, Control and Mod1 to Mod5,
        // with 0 in unused places. A key found in row 4 gives 1 << 4 = 0x10, which is Mod2.
        for (int m = 0; m < 8 && !mask; ++m)
            for (int i = 0; i < per; ++i)
                if (map[m * per + i] && std::find(keys.begin(), keys.end(), map[m * per + i]) != keys.end()) {
                    mask = static_cast<std::uint16_t>(1u << m);
                    break;
                }
        std::free(reply);
        return mask;
    }

    // X matches the modifiers of a grab exactly, so each combination of lock bits needs a grab of
    // its own. With Caps Lock on 0x02, Num Lock on 0x10 and no Scroll Lock bit, the list grows
    // from {0} to {0, 0x02} and then to {0, 0x02, 0x10, 0x12}.
    void readLocks() {
        std::set<std::uint16_t> masks;
        // A lock that shares its bit with Shift, Control or Alt is left out: grabbing under it
        // would also take the key pressed with that modifier.
        for (std::uint16_t m : {std::uint16_t{XCB_MOD_MASK_LOCK}, lockMask(kNumLock), lockMask(kScrollLock)})
            if (m && !(m & kShortcutMods)) masks.insert(m);
        lockVariants = {0};
        for (std::uint16_t m : masks) {
            const std::size_t n = lockVariants.size();
            for (std::size_t i = 0; i < n; ++i) lockVariants.push_back(static_cast<std::uint16_t>(lockVariants[i] | m));
        }
    }

    void ungrab(const Grab& g) {
        const std::uint16_t mods = xModifiers(g.shortcut.modifiers);
        for (xcb_keycode_t key : g.keys)
            for (std::uint16_t v : lockVariants) xcb_ungrab_key(conn, key, root, static_cast<std::uint16_t>(mods | v));
        // xcb only queues the requests; without the flush the keys could stay grabbed until
        // something else is sent.
        xcb_flush(conn);
    }

    // Grabs every key of the shortcut under every lock variant; on a refusal gives back what it
    // took and reports it.
    void grabKeys(Grab& g) {
        g.keys = keycodesOf(g.shortcut.keysym);
        if (g.keys.empty()) throw HotKeyError(g.shortcut.label + " has no key on this keyboard");
        const std::uint16_t mods = xModifiers(g.shortcut.modifiers);
        // The requests all go out before the first answer is awaited. Two keycodes under four lock
        // variants make eight of them.
        std::vector<xcb_void_cookie_t> cookies;
        for (xcb_keycode_t key : g.keys)
            for (std::uint16_t v : lockVariants)
                cookies.push_back(xcb_grab_key_checked(conn, 1, root, static_cast<std::uint16_t>(mods | v), key,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool refused = false;
        for (xcb_void_cookie_t c : cookies)
            if (xcb_generic_error_t* e = xcb_request_check(conn, c)) {
                refused = true;
                std::free(e);
            }
        if (refused) {
            // This needs g.keys still filled. Combinations that were refused do no harm here,
            // since X gives up only this client's own grabs.
            ungrab(g);
            g.keys.clear();
            throw HotKeyError(g.shortcut.label + " is used by another program");
        }
    }

    // Shortcuts keep their numbers. One that cannot be grabbed is left with an empty key list, so
    // it matches no press until a later mapping change gives it a key again.
    void regrabAll() {
        std::lock_guard lock(mutex);
        // This comes before readLocks(), because ungrab() goes by the current lock variants and
        // the grabs were made under the old ones.
        for (auto& [id, g] : grabs) ungrab(g);
        readLocks();
        for (auto& [id, g] : grabs) {
            try {
                grabKeys(g);
            } catch (const HotKeyError&) {
                // Another program took the key meanwhile: the shortcut stays without a key.
            }
        }
    }

    void run() {
        pollfd fds[2] = {{xcb_get_file_descriptor(conn), POLLIN, 0}, {wakeRead, POLLIN, 0}};
        for (;;) {
            // xcb may already have read events into its own queue, and the socket does not become
            // readable for those, so the queue is emptied before waiting.
            while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
                const std::uint8_t type = e->response_type & 0x7f;
                if (type == XCB_KEY_PRESS) {
                    const auto* press = reinterpret_cast<xcb_key_press_event_t*>(e);
                    const std::uint16_t mods = press->state & kShortcutMods;
                    // Numbers start at 1, so 0 can stand for no match.
                    int hit = 0;
                    {
                        std::lock_guard lock(mutex);
                        for (const auto& [id, g] : grabs)
                            if (xModifiers(g.shortcut.modifiers) == mods &&
                                std::find(g.keys.begin(), g.keys.end(), press->detail) != g.keys.end())
                                hit = id;
                    }
                    // The mutex is free again here, so onPress may itself call grab() or
                    // release(). It must not destroy the GlobalKeys, whose destructor joins this
                    // very thread.
                    if (hit && onPress) onPress(hit);
                } else if (type == XCB_MAPPING_NOTIFY) {
                    const auto* m = reinterpret_cast<xcb_mapping_notify_event_t*>(e);
                    if (m->request == XCB_MAPPING_KEYBOARD || m->request == XCB_MAPPING_MODIFIER) {
                        // Freed here because `continue` skips the free at the end of the loop.
                        std::free(e);
                        regrabAll();
                        continue;
                    }
                }
                std::free(e);
            }
            if (xcb_connection_has_error(conn)) return;
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
        }
    }
};

GlobalKeys::GlobalKeys(std::function<void(int id)> onPress) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.onPress = std::move(onPress);
    int screen = 0;
    m.conn = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(m.conn)) {
        // xcb_connect returns an object even when it fails, and that has to be released too.
        xcb_disconnect(m.conn);
        throw HotKeyError("no X display for global shortcuts");
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m.conn));
    // The display name chooses the screen: ":0.1" moves one step on from the first.
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    m.root = it.data->root;
    m.readLocks();
    int fds[2];
    if (pipe(fds) != 0) {
        xcb_disconnect(m.conn);
        throw HotKeyError("cannot watch the keyboard");
    }
    m.wakeRead = fds[0];
    m.wakeWrite = fds[1];
    m.thread = std::thread([&m] { m.run(); });
}

GlobalKeys::~GlobalKeys() {
    Impl& m = *impl_;
    const char stop = 1;
    if (write(m.wakeWrite, &stop, 1) < 0) {
    }
    if (m.thread.joinable()) m.thread.join();
    close(m.wakeRead);
    close(m.wakeWrite);
    xcb_disconnect(m.conn);
}

int GlobalKeys::grab(const Shortcut& shortcut) {
    Impl& m = *impl_;
    std::lock_guard lock(m.mutex);
    Impl::Grab g{shortcut, {}};
    // A refusal throws before a number is taken, so only shortcuts that were grabbed use one up.
    m.grabKeys(g);
    const int id = m.nextID++;
    m.grabs.emplace(id, std::move(g));
    return id;
}

void GlobalKeys::release(int id) {
    Impl& m = *impl_;
    std::lock_guard lock(m.mutex);
    auto it = m.grabs.find(id);
    if (it == m.grabs.end()) return;
    m.ungrab(it->second);
    m.grabs.erase(it);
}

}  // namespace tavo::hot_key
