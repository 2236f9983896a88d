// Loops a finished take (or reel) in the phone: frames are decoded on a thread of their own and
// shown at their times, one loop straight after the other, so the seam costs no more than a
// frame. The picture is handed to the interface thread; the phone draws it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <QImage>
#include <QObject>

namespace tavo::app {

class TakePlayer : public QObject {
    Q_OBJECT
public:
    // Frames are decoded no larger than this (the phone's screen at twice its points).
    static constexpr int maxWidth = 576, maxHeight = 1024;

    explicit TakePlayer(QObject* parent = nullptr);
    ~TakePlayer() override;

    // Starts looping the movie; the same movie again changes nothing. A movie that cannot be
    // opened shows nothing and is not reported.
    void play(const std::filesystem::path& movie);
    // Stops and drops the picture.
    void stop();
    const std::optional<std::filesystem::path>& url() const { return url_; }
    // The frame on screen now (null before the first one).
    const QImage& picture() const { return picture_; }

    // Told on the interface thread each time a frame is shown: the loop it belongs to and its
    // time in the movie (for checks of the loop's timing).
    std::function<void(int loop, double time)> onShown;

Q_SIGNALS:
    void pictureChanged();

private:
    void run(std::filesystem::path movie);
    void halt();

    std::optional<std::filesystem::path> url_;
    QImage picture_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::atomic<std::uint64_t> generation_{0};
};

}  // namespace tavo::app
