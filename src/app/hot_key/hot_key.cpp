/*
 * Ties each grabbed shortcut to the lifetime of a HotKey object. Constructing one gets the shared
 * connection, grabs the shortcut and files the handler under the number the grab returned. A press
 * carries that number to the interface thread, where the handler is looked up and run. Destruction
 * releases the grab, then erases the handler.
 */
#include "app/hot_key/hot_key.h"

#include <QMetaObject>

namespace tavo::app {

HotKeys::~HotKeys() = default;

hot_key::GlobalKeys* HotKeys::keys(std::string& why) {
    if (!tried_) {
        tried_ = true;
        try {
            keys_ = std::make_unique<hot_key::GlobalKeys>([this](int id) { pressed(id); });
        } catch (const hot_key::HotKeyError& e) {
            failure_ = e.what();
        }
    }
    why = failure_;
    return keys_.get();
}

void HotKeys::pressed(int id) {
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            auto it = handlers_.find(id);
            if (it != handlers_.end()) {
                auto handler = it->second;  // the handler may drop its own key
                handler();
            }
        },
        Qt::QueuedConnection);
}

HotKey::HotKey(HotKeys& keys, const hot_key::Shortcut& shortcut, std::function<void()> handler) : keys_(keys) {
    std::string why;
    hot_key::GlobalKeys* k = keys_.keys(why);
    if (!k) {
        error_ = why;
        return;
    }
    try {
        id_ = k->grab(shortcut);
        // A press arriving before this line is not lost: its lookup is queued, so it runs after
        // this constructor has returned.
        keys_.handlers_[id_] = std::move(handler);
    } catch (const hot_key::HotKeyError& e) {
        error_ = e.what();
    }
}

HotKey::~HotKey() {
    if (!id_) return;
    std::string why;
    if (hot_key::GlobalKeys* k = keys_.keys(why)) k->release(id_);
    keys_.handlers_.erase(id_);
}

}  // namespace tavo::app
