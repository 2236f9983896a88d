// Loops a finished take (or reel) in the phone, with its sound: frames are decoded on a thread of
// their own and shown at their times, one loop straight after the other, so the seam costs no more
// than a frame. The sound is played on a second thread against the same clock and loops at the
// same seams. The picture is handed to the interface thread; the phone draws it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QImage>
#include <QObject>

namespace tavo::app {

// Where the looping sound's samples come from. Loop n starts at sample loopStart(n) of the
// player's timeline, rounded from n loop lengths, so seams never drift however many loops play.
namespace LoopSamples {

std::int64_t loopStart(std::int64_t loop, double length, int rate);

// A run of player samples that lies inside one loop: `offset` is its first sample counted from
// the loop's start (the movie's first frame).
struct Piece {
    std::int64_t offset = 0;
    std::int64_t frames = 0;
    bool operator==(const Piece&) const = default;
};
// The pieces that make up `frames` samples from player sample `from` (0 or later), split at seams.
std::vector<Piece> pieces(std::int64_t from, std::int64_t frames, double length, int rate);

}  // namespace LoopSamples

class TakePlayer : public QObject {
    Q_OBJECT
public:
    // Frames are decoded no larger than this (the phone's screen at twice its points), and at
    // the size they are shown once the phone has said it (setShownSize).
    static constexpr int maxWidth = 576, maxHeight = 1024;

    // Seconds the sound may stray from the picture before it is pulled back (by skipping or by
    // a pause): a drift of the sound card's clock against the system's.
    static constexpr double soundTolerance = 0.03;
    // The first frame is shown this long after the movie is opened, so the sound is ready with it.
    static constexpr double lead = 0.12;

    explicit TakePlayer(QObject* parent = nullptr);
    ~TakePlayer() override;

    // Starts looping the movie; the same movie again changes nothing. A movie that cannot be
    // opened shows nothing and is not reported.
    void play(const std::filesystem::path& movie);
    // Stops the picture and silences the sound at once, and drops the picture.
    void stop();
    // The pixels the picture fills on screen: frames are scaled to it as they are decoded, so
    // nothing larger is made, kept or drawn. 0 x 0: no more than maxWidth x maxHeight.
    void setShownSize(int width, int height);
    // Paused, nothing is decoded or heard and the picture stays; playing again starts the loop
    // from its beginning. While nobody can see the phone, its loop costs nothing.
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    const std::optional<std::filesystem::path>& url() const { return url_; }
    // The frame on screen now (null before the first one).
    const QImage& picture() const { return picture_; }

    // Told on the interface thread each time a frame is shown: the loop it belongs to and its
    // time in the movie (for checks of the loop's timing).
    std::function<void(int loop, double time)> onShown;
    // Seconds of sound skipped or held back since the player was made, to keep the sound with
    // the picture (for the same checks: each such move shifts the sound against the loop).
    double soundMoved() const { return static_cast<double>(soundMovedMicros_.load()) / 1e6; }

Q_SIGNALS:
    void pictureChanged();

private:
    using Clock = std::chrono::steady_clock;
    struct Loop {
        double first = 0;   // movie time of the first frame
        double length = 0;  // seconds from one loop's start to the next; 0 when unknown
    };
    void run(std::filesystem::path movie);
    void playSound(const std::filesystem::path& movie, int channels, Loop loop, Clock::time_point origin);
    void halt();

    std::optional<std::filesystem::path> url_;
    QImage picture_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<std::uint64_t> shownSize_{0};  // width << 32 | height
    std::atomic<std::int64_t> soundMovedMicros_{0};
    bool paused_ = false;
};

}  // namespace tavo::app
