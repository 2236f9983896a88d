#include "app/monitor/take_player.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QMetaObject>
#include <QPointer>

#include "platform/media/media.h"

namespace tavo::app {

TakePlayer::TakePlayer(QObject* parent) : QObject(parent) {}

TakePlayer::~TakePlayer() { halt(); }

void TakePlayer::halt() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    quit_ = false;
    ++generation_;
}

void TakePlayer::play(const std::filesystem::path& movie) {
    if (url_ == movie) return;
    halt();
    url_ = movie;
    thread_ = std::thread([this, movie] { run(movie); });
}

void TakePlayer::stop() {
    halt();
    url_.reset();
    picture_ = QImage();
    Q_EMIT pictureChanged();
}

void TakePlayer::run(std::filesystem::path movie) {
    using Clock = std::chrono::steady_clock;
    const std::uint64_t generation = generation_.load();
    try {
        const media::MovieInfo info = media::probe(movie.string());
        if (info.video.empty()) return;
        const auto& track = info.video.front();
        int w = track.width, h = track.height;
        if (track.rotation == 90 || track.rotation == 270) std::swap(w, h);
        const double fit = std::min({1.0, double(maxWidth) / std::max(w, 1), double(maxHeight) / std::max(h, 1)});
        media::ReadOptions options;
        options.width = std::max(2, int(std::lround(w * fit)) & ~1);
        options.height = std::max(2, int(std::lround(h * fit)) & ~1);
        media::VideoReader reader(movie.string(), options);

        const auto start = Clock::now();
        double loopStart = 0;  // seconds of the running loop's start after `start`
        for (int loop = 0;; ++loop) {
            media::Frame frame;
            double end = loopStart;
            bool any = false;
            double first = 0;
            while (reader.next(frame)) {
                if (!any) first = frame.time;
                any = true;
                const double at = loopStart + frame.time - first;
                end = std::max(end, at + (frame.duration > 0 ? frame.duration : 1.0 / 30));
                {
                    std::unique_lock lock(mutex_);
                    const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at));
                    if (wake_.wait_until(lock, due, [this] { return quit_; })) return;
                }
                QImage image(frame.pixels.data(), frame.width, frame.height, frame.stride, QImage::Format_ARGB32);
                QImage copy = image.copy();
                const double time = frame.time - first;
                QMetaObject::invokeMethod(
                    this,
                    [this, copy = std::move(copy), loop, time, generation] {
                        if (generation != generation_.load()) return;  // a frame of a stopped movie
                        picture_ = copy;
                        Q_EMIT pictureChanged();
                        if (onShown) onShown(loop, time);
                    },
                    Qt::QueuedConnection);
            }
            if (!any) return;
            // The next loop starts where this one's last frame ends.
            loopStart = end;
            reader.seek(0);
        }
    } catch (const std::exception&) {
        // A movie that cannot be read shows nothing.
    }
}

}  // namespace tavo::app
