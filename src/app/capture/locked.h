// A value shared between the capture, render, writer and interface threads: every read copies it
// under the lock and every write replaces it under the lock. The lock is never held while
// calling out, so it cannot take part in a deadlock.
#pragma once

#include <mutex>
#include <utility>

namespace tavo::app {

template <class Value>
class Locked {
public:
    Locked() = default;
    explicit Locked(Value initial) : value_(std::move(initial)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    Value get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(Value v) {
        [[maybe_unused]] Value old;
        {
            std::lock_guard lock(mutex_);
            old = std::exchange(value_, std::move(v));
        }
        // `old` is released here, outside the lock: dropping the last hold of a picture may free it.
    }

private:
    mutable std::mutex mutex_;
    Value value_{};
};

}  // namespace tavo::app
