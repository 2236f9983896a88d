#include "app/monitor/take_player.h"

#include <algorithm>
#include <cmath>

#include <QMetaObject>
#include <QPointer>

#include "platform/log/log.h"
#include "platform/media/media.h"
#include "platform/sound_output/sound_output.h"

namespace tavo::app {

namespace LoopSamples {

std::int64_t loopStart(std::int64_t loop, double length, int rate) {
    return std::llround(double(loop) * length * double(rate));
}

std::vector<Piece> pieces(std::int64_t from, std::int64_t frames, double length, int rate) {
    std::vector<Piece> out;
    if (frames <= 0 || !(length > 0) || rate <= 0) return out;
    from = std::max<std::int64_t>(from, 0);
    std::int64_t loop = std::int64_t(std::floor(double(from) / (length * double(rate))));
    // The rounded seams may sit a sample either side of the division's answer.
    while (loop > 0 && loopStart(loop, length, rate) > from) --loop;
    while (loopStart(loop + 1, length, rate) <= from) ++loop;
    while (frames > 0) {
        const std::int64_t start = loopStart(loop, length, rate), end = loopStart(loop + 1, length, rate);
        const std::int64_t n = std::min(frames, end - from);
        if (n > 0) {
            out.push_back({from - start, n});
            from += n;
            frames -= n;
        }
        ++loop;
    }
    return out;
}

}  // namespace LoopSamples

TakePlayer::TakePlayer(QObject* parent) : QObject(parent) {}

TakePlayer::~TakePlayer() { halt(); }

void TakePlayer::halt() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    stopping_ = true;
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    quit_ = false;
    stopping_ = false;
    ++generation_;
}

void TakePlayer::play(const std::filesystem::path& movie) {
    if (url_ == movie) return;
    halt();
    url_ = movie;
    if (!paused_) thread_ = std::thread([this, movie] { run(movie); });
}

void TakePlayer::stop() {
    halt();
    url_.reset();
    picture_ = QImage();
    Q_EMIT pictureChanged();
}

void TakePlayer::setShownSize(int width, int height) {
    shownSize_ = std::uint64_t(std::max(width, 0)) << 32 | std::uint32_t(std::max(height, 0));
}

void TakePlayer::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    if (paused) {
        halt();
    } else if (url_ && !thread_.joinable()) {
        const std::filesystem::path movie = *url_;
        thread_ = std::thread([this, movie] { run(movie); });
    }
}

void TakePlayer::run(std::filesystem::path movie) {
    const std::uint64_t generation = generation_.load();
    std::thread sound;
    // However the picture ends, the sound ends with it.
    struct JoinSound {
        std::thread& sound;
        std::atomic<bool>& stopping;
        ~JoinSound() {
            stopping = true;
            if (sound.joinable()) sound.join();
        }
    } joinSound{sound, stopping_};
    try {
        // Every packet is read for the track's true length: the seams of picture and sound both
        // fall at it. A movie whose packets cannot all be read still plays on its header's length.
        media::MovieInfo info;
        try {
            info = media::probe(movie.string(), true);
        } catch (const media::MediaError&) {
            info = media::probe(movie.string());
        }
        if (info.video.empty()) return;
        const auto& track = info.video.front();
        int w = track.width, h = track.height;
        if (track.rotation == 90 || track.rotation == 270) std::swap(w, h);
        // The size the phone shows, or at most the largest it could; frames are scaled there
        // as they are converted, and a change of it reaches the next frame.
        auto sizeFor = [&](std::uint64_t shown) {
            int sw = int(shown >> 32), sh = int(shown & 0xffffffffu);
            if (sw <= 0 || sh <= 0) sw = maxWidth, sh = maxHeight;
            const double fit = std::min({1.0, double(sw) / std::max(w, 1), double(sh) / std::max(h, 1)});
            return std::pair{std::max(2, int(std::lround(w * fit)) & ~1), std::max(2, int(std::lround(h * fit)) & ~1)};
        };
        std::uint64_t shown = shownSize_.load();
        const auto [width, height] = sizeFor(shown);
        media::ReadOptions options;
        options.width = width;
        options.height = height;
        // Shown at half its size or less, a picture keeps nothing of the deblocking filter's
        // work that the eye could find, and leaving it out saves a good share of the decoding.
        const auto exactAt = [&](int sw, int sh) { return 2 * sw > w || 2 * sh > h; };
        options.exact = exactAt(width, height);
        // The decoder keeps a movie's pace with two threads; more would each hold pictures and
        // wake for nothing.
        options.threads = 2;
        media::VideoReader reader(movie.string(), options);
        const Loop loop{track.start, track.duration > 0 ? track.duration : 0};

        const auto start =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(lead));
        if (!info.audio.empty() && loop.length > 0) {
            const int channels = std::clamp(info.audio.front().channels, 1, 2);
            sound = std::thread([this, movie, channels, loop, start] { playSound(movie, channels, loop, start); });
        }
        double loopStart = 0;  // seconds of the running loop's start after `start`
        for (int n = 0;; ++n) {
            media::Frame frame;
            double end = loopStart;
            bool any = false;
            const double first = reader.nextTime().value_or(0);
            for (;;) {
                // A frame whose successor is already due would be replaced before anyone saw
                // it (a busy machine, a late wake): passed over without being scaled or shown.
                const double now = std::chrono::duration<double>(Clock::now() - start).count() - loopStart + first;
                if (const auto next = reader.nextTime(); next && *next < now && reader.passTo(now) > 0) any = true;
                if (const std::uint64_t s = shownSize_.load(); s != shown) {
                    shown = s;
                    const auto [sw, sh] = sizeFor(s);
                    if (exactAt(sw, sh) != options.exact) {
                        // The filter is chosen when the decoder opens: opened again, on from
                        // the frame that was next.
                        const double at = reader.nextTime().value_or(first);
                        options.exact = exactAt(sw, sh);
                        options.width = sw;
                        options.height = sh;
                        reader = media::VideoReader(movie.string(), options);
                        reader.seek(at);
                    } else {
                        reader.resize(sw, sh);
                    }
                }
                if (!reader.next(frame)) break;
                any = true;
                const double at = loopStart + frame.time - first;
                end = std::max(end, at + (frame.duration > 0 ? frame.duration : 1.0 / 30));
                {
                    std::unique_lock lock(mutex_);
                    const auto due =
                        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at));
                    if (wake_.wait_until(lock, due, [this] { return quit_; })) return;
                }
                // The frame's own pixels become the picture's; the next frame is decoded into new ones.
                auto* pixels = new std::vector<std::uint8_t>(std::move(frame.pixels));
                // Opaque pictures: drawn as plain copies.
                QImage picture(
                    pixels->data(), frame.width, frame.height, frame.stride, QImage::Format_RGB32,
                    [](void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, pixels);
                const double time = frame.time - first;
                QMetaObject::invokeMethod(
                    this,
                    [this, picture = std::move(picture), n, time, generation] {
                        if (generation != generation_.load()) return;  // a frame of a stopped movie
                        picture_ = picture;
                        Q_EMIT pictureChanged();
                        if (onShown) onShown(n, time);
                    },
                    Qt::QueuedConnection);
            }
            if (!any) return;
            // The next loop starts where the track ends, where the sound's loop starts too; a
            // track of unknown length loops where its last frame ends.
            loopStart = loop.length > 0 ? double(n + 1) * loop.length : end;
            reader.seek(0);
        }
    } catch (const std::exception&) {
        // A movie that cannot be read shows nothing.
    }
}

void TakePlayer::playSound(const std::filesystem::path& movie, int channels, Loop loop, Clock::time_point origin) {
    try {
        // A generous queue rides out a busy machine. It costs no lag, as the sound is written
        // that far ahead of the picture's clock, and stopping drops it.
        sound_output::OutputOptions options;
        options.channels = channels;
        options.buffer = 0.25;
        sound_output::OutputStream out(options);
        const int rate = out.rate();
        const media::AudioFormat format{rate, channels};
        const std::int64_t chunk = rate / 100;
        const std::size_t width = std::size_t(channels);

        // The sound is read a second at a time, each block at a whole second from the loop's start.
        std::vector<float> block;
        std::int64_t blockIndex = -1;
        auto copyOut = [&](std::int64_t offset, std::int64_t frames, float* to) {
            while (frames > 0) {
                const std::int64_t index = offset / rate;
                if (index != blockIndex) {
                    const std::int64_t from = index * rate;
                    block = media::readAudio(movie.string(), format, loop.first + double(from) / rate,
                                             loop.first + double(from + rate) / rate);
                    block.resize(std::size_t(rate) * width, 0.0f);
                    blockIndex = index;
                }
                const std::int64_t at = offset - index * rate, n = std::min(frames, rate - at);
                std::copy_n(block.data() + std::size_t(at) * width, std::size_t(n) * width, to);
                to += std::size_t(n) * width;
                offset += n;
                frames -= n;
            }
        };

        std::vector<float> samples(std::size_t(chunk) * width), silence(samples.size(), 0.0f);
        std::int64_t next = 0;  // the player's sample to write next; sample 0 belongs with `origin`
        bool aligned = false;
        // Once aligned, the sound is judged on the mean of its recent readings: one reading of the
        // server's delay may be off by a few hundredths on a busy machine, and pulling the sound
        // after each would break it up.
        std::vector<double> recent;
        constexpr std::size_t readings = 32;
        while (!stopping_) {
            // Where on the player's timeline the next written sample will be heard.
            const double heard = std::chrono::duration<double>(Clock::now() - origin).count() + out.delay();
            double gap = double(next) / rate - heard;
            if (aligned) {
                recent.push_back(gap);
                if (recent.size() > readings) recent.erase(recent.begin());
                gap = 0;
                if (recent.size() == readings) {
                    for (double g : recent) gap += g;
                    gap /= double(readings);
                }
            }
            const double tolerance = aligned ? soundTolerance : 1.0 / rate;
            if (gap > tolerance) {
                // Early: silence until the picture catches up.
                // At the start a chunk at a time, measuring again after each; later the whole gap.
                const std::int64_t whole = std::max<std::int64_t>(1, std::llround(gap * rate));
                const std::int64_t n = aligned ? whole : std::min(whole, chunk);
                for (std::int64_t left = n; left > 0 && !stopping_; left -= chunk)
                    out.write(silence.data(), std::size_t(std::min(left, chunk)));
                recent.clear();
                if (!aligned) continue;
                soundMovedMicros_ += n * 1000000 / rate;
            } else if (gap < -tolerance) {
                // Late: skip ahead.
                const std::int64_t skipped = std::llround(-gap * rate);
                next += skipped;
                recent.clear();
                if (aligned) soundMovedMicros_ += skipped * 1000000 / rate;
            }
            aligned = true;
            float* to = samples.data();
            for (const auto& piece : LoopSamples::pieces(next, chunk, loop.length, rate)) {
                copyOut(piece.offset, piece.frames, to);
                to += std::size_t(piece.frames) * width;
            }
            out.write(samples.data(), std::size_t(chunk));
            next += chunk;
        }
    } catch (const std::exception& e) {
        // Without sound the take still plays: the picture is what the phone is for.
        Log::line("take player", std::string("no sound: ") + e.what());
    }
}

}  // namespace tavo::app
