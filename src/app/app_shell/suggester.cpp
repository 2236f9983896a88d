/*
 * Turns a slow look at the display into a frame without blocking the caller. request() hands its
 * inputs to a job on a one-thread pool; the job grabs a picture, masks the app's windows, gathers
 * salient boxes and computes the frame, then posts it back to the object's own thread. A missing
 * picture or a failed analysis still yields a frame, from the other inputs.
 */
#include "app/app_shell/suggester.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/saliency/saliency.h"
#include "platform/screen_capture/screen_capture.h"

namespace tavo::app {

Suggester::Grab Suggester::displayGrab(std::uint32_t displayId) {
    // The capture reports through callbacks, so the grab starts a stream, waits for one picture
    // and stops it. The locals below are shared with the handlers by reference and guarded by m.
    return [displayId](int width, int height) -> std::optional<Image> {
        std::mutex m;
        std::condition_variable arrived;
        std::optional<Image> got;
        bool over = false;
        try {
            screen_capture::CaptureHandlers handlers;
            handlers.onPicture = [&](screen_capture::Picture p) {
                std::lock_guard lock(m);
                if (over || got || !p.image) return;
                got = Image::copyOf(p.image->view());
                arrived.notify_all();
            };
            handlers.onStopped = [&](const std::string&) {
                std::lock_guard lock(m);
                over = true;
                arrived.notify_all();
            };
            const auto all = screen_capture::displays();
            screen_capture::Area area;
            for (const auto& d : all)
                if (d.id == displayId) area = {0, 0, d.width, d.height};
            if (area.width <= 0 && !all.empty()) area = {0, 0, all.front().width, all.front().height};
            auto stream = screen_capture::startCapture(displayId, area, width, height, handlers);
            stream->showCursor(false);
            {
                std::unique_lock lock(m);
                // Ends on a picture, on a stop or after two seconds; the condition is checked
                // before sleeping, so a picture that came first is not missed.
                arrived.wait_for(lock, std::chrono::seconds(2), [&] { return got.has_value() || over; });
                over = true;
            }
            // The lock is released by now, so a handler waiting for m can finish while the stream
            // stops.
            stream->stop();
        } catch (const std::exception&) {
            return std::nullopt;
        }
        return got;
    };
}

Suggester::Suggester(Grab grab, QObject* parent) : QObject(parent), grab_(std::move(grab)) {
    pool_.setMaxThreadCount(1);
}

// Jobs use this object and grab_, so they must end before the members go; a display grab still
// waiting can hold this up.
Suggester::~Suggester() { pool_.waitForDone(); }

void Suggester::mask(Image& picture, const std::vector<Rect>& own, double W, double H) {
    // The loops below step four bytes per pixel, hence bgra8 alone; !(W > 0) also catches NaN.
    if (!(W > 0) || !(H > 0) || picture.format() != PixelFormat::bgra8 || own.empty()) return;
    // The picture's mean colour: a flat patch of it draws the eye far less than black would.
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* p = picture.row(y);
        for (int x = 0; x < picture.width(); ++x, p += 4)
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
    }
    const double n = double(picture.width()) * picture.height();
    std::uint8_t mean[3];
    for (int c = 0; c < 3; ++c) mean[c] = static_cast<std::uint8_t>(std::lround(sum[c] / n));
    const double sx = picture.width() / W, sy = picture.height() / H;
    for (const Rect& r : own) {
        // Rounds outwards so partly covered pixels are painted: at sx = 0.5 a window from x = 101
        // to 301 gives 50.5 and 150.5, so pixels 50 to 150. The clamp keeps windows that reach off
        // the display inside the picture.
        const int x0 = std::clamp(static_cast<int>(std::floor(r.minX() * sx)), 0, picture.width());
        const int x1 = std::clamp(static_cast<int>(std::ceil(r.maxX() * sx)), 0, picture.width());
        const int y0 = std::clamp(static_cast<int>(std::floor(r.minY() * sy)), 0, picture.height());
        const int y1 = std::clamp(static_cast<int>(std::ceil(r.maxY() * sy)), 0, picture.height());
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* p = picture.row(y) + 4 * x0;
            for (int x = x0; x < x1; ++x, p += 4) {
                p[0] = mean[0];
                p[1] = mean[1];
                p[2] = mean[2];
                p[3] = 255;
            }
        }
    }
}

void Suggester::request(FrameSuggestion::Inputs base, std::vector<Rect> own, std::function<void(Rect)> apply) {
    const std::uint64_t mine = ++generation_;
    pool_.start([this, mine, base = std::move(base), own = std::move(own), apply = std::move(apply)]() mutable {
        const int w = static_cast<int>(base.W * FrameSuggestion::kShotScale);
        const int h = static_cast<int>(base.H * FrameSuggestion::kShotScale);
        std::optional<Image> picture;
        if (grab_ && w > 0 && h > 0) picture = grab_(w, h);
        if (picture) {
            mask(*picture, own, base.W, base.H);
            std::vector<FrameSuggestion::Salient> found;
            try {
                for (const SalientObject& o : Saliency::analyse(picture->view()).objects) {
                    // The analysis gives fractions of the picture: x = 0.25 on a display 1920 wide
                    // becomes 480.
                    const Rect box{o.box.x * base.W, o.box.y * base.H, o.box.w * base.W, o.box.h * base.H};
                    // What is left of our own windows (the rim of the patch) is never the action.
                    const bool onOurs = std::any_of(own.begin(), own.end(), [&](const Rect& r) {
                        // Judged by the centre, so an object that merely overlaps a window's edge
                        // stays.
                        return box.midX() >= r.minX() && box.midX() <= r.maxX() && box.midY() >= r.minY() &&
                               box.midY() <= r.maxY();
                    });
                    if (!onOurs) found.push_back({box, o.confidence});
                }
            } catch (const std::exception&) {
                // A failed analysis leaves the default centre.
            }
            base.salient = std::move(found);
        }
        const Rect frame = FrameSuggestion::frame(base);
        QMetaObject::invokeMethod(
            this,
            [this, mine, frame, apply] {
                // Runs on the thread that also raises generation_, so no lock is needed. If
                // request 2 was made while 1 ran, 1 finds generation_ at 2 and is dropped.
                if (mine == generation_ && apply) apply(frame);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace tavo::app
