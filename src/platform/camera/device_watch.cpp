/*
 * Turns udev's add and remove events for video4linux and sound devices into calls of one callback.
 * The constructor sets up a netlink monitor and then starts a thread that polls it. The destructor
 * raises a flag, joins that thread and only then releases the monitor and the context, which the
 * thread uses until it ends. When the monitor can't be had or enabled, no thread is started and
 * the callback is never called.
 */
#include <atomic>
#include <cstring>
#include <thread>

#include <libudev.h>
#include <poll.h>

#include "platform/camera/camera.h"

namespace tavo::camera {

struct DeviceWatch::Impl {
    std::function<void()> onChange;
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    std::atomic<bool> quit{false};
    std::thread thread;

    void run() {
        pollfd fd{udev_monitor_get_fd(monitor), POLLIN, 0};
        while (!quit) {
            // A short wait, so that dropping the watch never waits long.
            if (poll(&fd, 1, 200) <= 0) continue;
            udev_device* device = udev_monitor_receive_device(monitor);
            if (!device) continue;
            const char* action = udev_device_get_action(device);
            const bool change = action && (!std::strcmp(action, "add") || !std::strcmp(action, "remove"));
            udev_device_unref(device);
            // Runs on the watch's own thread, so the watch must not be dropped from inside
            // onChange: the destructor would then join the thread it runs on.
            if (change && onChange) onChange();
        }
    }
};

DeviceWatch::DeviceWatch(std::function<void()> onChange) : impl_(std::make_unique<Impl>()) {
    impl_->onChange = std::move(onChange);
    impl_->context = udev_new();
    if (impl_->context) impl_->monitor = udev_monitor_new_from_netlink(impl_->context, "udev");
    // Without udev (some containers) nothing is watched: devices are then found when listed.
    if (!impl_->monitor) return;
    // The filters go in before receiving is enabled, so events of other subsystems are kept out
    // from the first one on.
    udev_monitor_filter_add_match_subsystem_devtype(impl_->monitor, "video4linux", nullptr);
    udev_monitor_filter_add_match_subsystem_devtype(impl_->monitor, "sound", nullptr);
    if (udev_monitor_enable_receiving(impl_->monitor) < 0) return;
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

DeviceWatch::~DeviceWatch() {
    impl_->quit = true;
    if (impl_->thread.joinable()) impl_->thread.join();
    if (impl_->monitor) udev_monitor_unref(impl_->monitor);
    if (impl_->context) udev_unref(impl_->context);
}

}  // namespace tavo::camera
