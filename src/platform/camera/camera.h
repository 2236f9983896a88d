// Cameras: V4L2 devices (MJPEG preferred at 1920 x 1080 and at least 24 pictures per second, else
// YUYV) read by a poll thread and turned into BGRA pictures; a sample camera that plays a picture
// or a looped movie at 30 pictures per second (a movie of JPEG pictures is decoded as an MJPEG
// camera's pictures are); and a watch for cameras being plugged in or out.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/image/image.h"

namespace tavo::camera {

class CameraError : public std::runtime_error {
public:
    // Why a camera cannot be had, for the words the user is given: another program holds it,
    // the user may not open it, it is not there; anything else is `other`.
    enum class Kind { other, busy, notAllowed, missing };
    explicit CameraError(const std::string& message, Kind kind = Kind::other)
        : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct CameraDevice {
    std::string id;    // the device node ("/dev/video0"), or "sample:" + the file for the sample camera
    std::string name;  // what the device calls itself
    bool operator==(const CameraDevice&) const = default;
};

// Capture devices that deliver video, in device-node order.
std::vector<CameraDevice> cameras();

// The sample camera named by TAVO_SAMPLE_CAMERA, when that variable is set and not empty.
std::optional<CameraDevice> sampleCamera();

struct CameraPicture {
    std::shared_ptr<const Image> image;  // opaque premultiplied BGRA, upright, unmirrored
    double time = 0;                     // monotonic seconds of capture
    // The camera's own width and height over this (rounded up): 1, 2, 4 or 8 (CameraStream::reduce).
    int reduction = 1;
};

struct CameraHandlers {
    std::function<void(CameraPicture)> onPicture;  // the camera's thread
    // Once, when the device stops delivering (unplugged, failed); the camera's thread.
    std::function<void(const std::string&)> onFailure;
};

class CameraStream {
public:
    virtual ~CameraStream() = default;
    // Ends delivery; no handler is called after it returns.
    virtual void stop() = 0;
    // Pictures from the next one on at the camera's width and height over `reduction` (1, 2, 4
    // or 8; rounded up), 1 being its own size. A picture shown small needs no more: one reduced
    // by 4 costs a sixteenth of the converting and copying, and decoding a JPEG picture reduced
    // costs less too. A camera that has nothing to save by it (a still picture, raw YUYV) keeps
    // its size. Any thread.
    virtual void reduce(int reduction) { (void)reduction; }
    // The reduction a camera delivers when asked for `reduction`: the largest of 1, 2, 4 and 8
    // not above it.
    static constexpr int knownReduction(int reduction) {
        int known = 1;
        while (known < 8 && 2 * known <= reduction) known *= 2;
        return known;
    }
    // The width or height of a picture of `own` pixels reduced.
    static constexpr int reduced(int own, int reduction) { return (own + reduction - 1) / reduction; }
};

// Opens and starts a camera (a V4L2 node or a "sample:" device). Throws CameraError with a
// one-line message naming the device and its kind: busy, not allowed (the video group), gone, or no
// usable format; a sample file that cannot be read.
std::unique_ptr<CameraStream> openCamera(const CameraDevice& device, CameraHandlers handlers);

// Calls `onChange` (on a thread of its own) whenever a video or sound device is added or
// removed, until it is dropped.
class DeviceWatch {
public:
    explicit DeviceWatch(std::function<void()> onChange);
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavo::camera
