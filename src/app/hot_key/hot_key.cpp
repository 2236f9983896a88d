#include "app/hot_key/hot_key.h"

#include <map>
#include <memory>

#include <QCoreApplication>
#include <QMetaObject>

namespace tavo::app {

namespace {

// Interface thread only: the handler of every live key by number.
std::map<int, std::function<void()>>& handlers() {
    static std::map<int, std::function<void()>> table;
    return table;
}

// The one X connection of the process's shortcuts, opened with the first key; nothing when the
// display cannot be reached (the reason is kept for every key that asks).
hotkey::GlobalKeys* keys(std::string& why) {
    static std::string failure;
    static std::unique_ptr<hotkey::GlobalKeys> shared = [] {
        try {
            return std::make_unique<hotkey::GlobalKeys>([](int id) {
                // From the keys' thread to the interface thread; looked up there, so a key
                // dropped meanwhile is not called.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [id] {
                        auto it = handlers().find(id);
                        if (it != handlers().end()) {
                            auto handler = it->second;  // the handler may drop its own key
                            handler();
                        }
                    },
                    Qt::QueuedConnection);
            });
        } catch (const hotkey::HotKeyError& e) {
            failure = e.what();
            return std::unique_ptr<hotkey::GlobalKeys>();
        }
    }();
    why = failure;
    return shared.get();
}

}  // namespace

HotKey::HotKey(const hotkey::Shortcut& shortcut, std::function<void()> handler) {
    std::string why;
    hotkey::GlobalKeys* k = keys(why);
    if (!k) {
        error_ = why;
        return;
    }
    try {
        id_ = k->grab(shortcut);
        handlers()[id_] = std::move(handler);
    } catch (const hotkey::HotKeyError& e) {
        error_ = e.what();
    }
}

HotKey::~HotKey() {
    if (!id_) return;
    std::string why;
    if (hotkey::GlobalKeys* k = keys(why)) k->release(id_);
    handlers().erase(id_);
}

}  // namespace tavo::app
