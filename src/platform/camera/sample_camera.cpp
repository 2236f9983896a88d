/*
 * Plays a still picture, a movie of JPEG pictures or another movie as if it were a camera, one
 * picture each thirtieth of a second. The constructor chooses and opens the source, so a file that
 * can't be used throws there, before the thread starts. The thread then fetches a picture, sleeps
 * until its deadline and hands it to onPicture; an error while fetching goes to onFailure and ends
 * the loop. Other threads reach the running camera through two atomics, the wanted reduction and
 * the quit flag, while the sources and the picture ring belong to the camera's thread.
 */
#include "platform/camera/sample_camera.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "platform/camera/mjpeg.h"
#include "platform/clock/monotonic_clock.h"
#include "platform/image/picture_file.h"
#include "platform/media/media.h"
#include "platform/process/process.h"

namespace tavo::camera {

namespace {

// A movie of JPEG pictures read packet by packet and decoded as a camera's MJPEG pictures are,
// whole or reduced: a stand-in that costs what such a camera costs.
class JpegMovie {
public:
    explicit JpegMovie(const std::string& path) : path_(path) {
        if (avformat_open_input(&input_, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(input_, nullptr) < 0) {
            // A constructor that throws never runs the destructor, so what was opened must be
            // released by hand. When opening itself failed, input_ is null and release() passes
            // over it.
            release();
            throw CameraError("can't use the sample camera: can't read " + path);
        }
        stream_ = av_find_best_stream(input_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        packet_ = av_packet_alloc();
        if (stream_ < 0 || !packet_) {
            release();
            throw CameraError("can't use the sample camera: " + path + " has no pictures");
        }
        width_ = input_->streams[stream_]->codecpar->width;
        height_ = input_->streams[stream_]->codecpar->height;
    }
    ~JpegMovie() { release(); }
    JpegMovie(const JpegMovie&) = delete;
    JpegMovie& operator=(const JpegMovie&) = delete;

    // A file that can't be probed answers false instead of throwing; the camera then takes it for
    // an ordinary movie, and openMovie() probes it again and reports the error.
    static bool holdsJpeg(const std::string& path) {
        try {
            const auto info = media::probe(path);
            return !info.video.empty() && info.video[0].codec == "mjpeg";
        } catch (const media::MediaError&) {
            return false;
        }
    }

    // The next picture, from the first again after the last, into `out`, reduced as asked.
    void next(int reduction, Image& out) {
        for (int tries = 0;; ++tries) {
            // The packet of the previous call is still held here, because the decoder read its
            // bytes; it is let go before av_read_frame fills it again.
            av_packet_unref(packet_);
            const int rc = av_read_frame(input_, packet_);
            if (rc == AVERROR_EOF && tries < 2) {
                if (av_seek_frame(input_, stream_, 0, AVSEEK_FLAG_BACKWARD) < 0)
                    throw CameraError("the sample camera's movie can't start again");
                continue;
            }
            if (rc < 0) throw CameraError("the sample camera's movie has no pictures");
            // Packets of other streams, such as sound, are passed over.
            if (packet_->stream_index == stream_) break;
        }
        if (!decoders_.decode(packet_->data, std::size_t(packet_->size), reduction, out))
            throw CameraError("the sample camera's movie has a broken picture: " + path_);
    }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    void release() {
        if (packet_) av_packet_free(&packet_);
        if (input_) avformat_close_input(&input_);
    }

    std::string path_;
    AVFormatContext* input_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    int width_ = 0, height_ = 0;
    MjpegDecoders decoders_;
};

constexpr double interval = 1.0 / 30;
constexpr int maxSide = 8192;

// One decoding thread, as a camera's driver hands over one picture at a time: the decoder's
// pool of threads, woken 30 times a second, cost more than the decoding.
media::ReadOptions movieOptions() {
    media::ReadOptions o;
    o.threads = 1;
    return o;
}

// Goes by the file's extension alone, in upper or lower case, and not by its contents. The
// unsigned char parameter matters because tolower is undefined for negative values, which bytes
// outside ASCII can have as plain char.
bool isPicture(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

class SampleCamera final : public CameraStream {
public:
    SampleCamera(const std::string& path, CameraHandlers handlers) : path_(path), handlers_(std::move(handlers)) {
        if (isPicture(path)) {
            try {
                still_ = std::make_shared<const Image>(readPicture(path, maxSide));
            } catch (const std::exception& e) {
                throw CameraError(std::string("can't use the sample camera: ") + e.what());
            }
        } else if (JpegMovie::holdsJpeg(path)) {
            jpeg_ = std::make_unique<JpegMovie>(path);
        } else {
            openMovie();
        }
        // Started last, since run() uses the source and the handlers at once.
        thread_ = std::thread([this] {
            process::nameThisThread("sample camera");
            run();
        });
    }
    ~SampleCamera() override { stop(); }
    // May be called again, as the destructor does, because a joined thread is no longer joinable.
    // It waits for the fetch, sleep or handler in progress, so it must not be called from a
    // handler, where the thread would join itself.
    void stop() override {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Only stores the wish; the camera's thread reads it when it fetches its next picture. A wish
    // for 3 is stored as 2.
    void reduce(int reduction) override { reduction_ = knownReduction(reduction); }

private:
    void openMovie() {
        try {
            const auto info = media::probe(path_);
            if (info.video.empty()) throw CameraError("can't use the sample camera: " + path_ + " has no pictures");
            movie_ = std::make_unique<media::VideoReader>(path_, movieOptions());
        } catch (const media::MediaError& e) {
            throw CameraError(std::string("can't use the sample camera: ") + e.what());
        }
    }

    // The picture and its reduction; a still picture is handed on whole at no cost.
    std::pair<std::shared_ptr<const Image>, int> nextPicture() {
        if (still_) return {still_, 1};
        // Read once, so the size decoded and the reduction reported agree even when reduce() is
        // called meanwhile.
        const int reduction = reduction_;
        if (jpeg_) {
            std::shared_ptr<Image> image =
                freePicture(reduced(jpeg_->width(), reduction), reduced(jpeg_->height(), reduction));
            jpeg_->next(reduction, *image);
            return {image, reduction};
        }
        // Decoded into the same bytes each time and handed out in pictures no one holds any
        // more, as a real camera's driver buffers are: a fresh zeroed picture and decode buffer
        // for each of 30 pictures a second cost the stand-in more than decoding them.
        sizeMovie(reduction);
        if (!movie_->next(frame_)) {
            movie_ = std::make_unique<media::VideoReader>(path_, movieOptions());  // loop
            // The new reader starts at its own size. Without this reset sizeMovie() would take the
            // reduction as already set and return early.
            movieReduction_ = 1;
            sizeMovie(reduction);
            if (!movie_->next(frame_)) throw CameraError("the sample camera's movie has no pictures");
        }
        std::shared_ptr<Image> image = freePicture(frame_.width, frame_.height);
        // Copied row by row because the frame's stride and the picture's may differ; only the 4
        // bytes of each visible pixel are taken.
        for (int y = 0; y < frame_.height; ++y)
            std::memcpy(image->row(y), frame_.pixels.data() + std::size_t(y) * std::size_t(frame_.stride),
                        std::size_t(frame_.width) * 4);
        return {image, movieReduction_};
    }

    void sizeMovie(int reduction) {
        if (reduction == movieReduction_) return;
        // Back to the movie's own size first, since the next line divides what width() and
        // height() then report. Going from 2 to 4 at 1920 wide must give 480, not a quarter of
        // 960.
        movie_->resize(0, 0);
        if (reduction > 1) movie_->resize(reduced(movie_->width(), reduction), reduced(movie_->height(), reduction));
        movieReduction_ = reduction;
    }

    std::shared_ptr<Image> freePicture(int w, int h) {
        for (auto& p : ring_)
            if (p.use_count() == 1) {
                if (p->width() != w || p->height() != h) *p = Image::uninitialised(w, h, PixelFormat::bgra8);
                return p;
            }
        auto fresh = std::make_shared<Image>(Image::uninitialised(w, h, PixelFormat::bgra8));
        // When all six are still held by receivers, the extra picture stays outside the ring and
        // is freed by its last holder; a slow receiver costs memory but never blocks the camera.
        if (ring_.size() < ringSize) ring_.push_back(fresh);
        return fresh;
    }

    void run() {
        double deadline = clock::monotonicNow();
        while (!quit_) {
            std::pair<std::shared_ptr<const Image>, int> picture;
            try {
                picture = nextPicture();
            } catch (const std::exception& e) {
                if (handlers_.onFailure) handlers_.onFailure(std::string("the sample camera stopped: ") + e.what());
                return;
            }
            // The picture is ready before the sleep, so decoding time doesn't shift the moment of
            // delivery. The quit flag is looked at again afterwards, as stop() may have come
            // during the sleep.
            clock::sleepUntil(deadline);
            if (quit_) return;
            if (handlers_.onPicture)
                handlers_.onPicture(CameraPicture{picture.first, clock::monotonicNow(), picture.second});
            deadline += interval;
            const double now = clock::monotonicNow();
            // Slots already missed are dropped rather than delivered in a burst, and the rhythm is
            // kept. With the deadline at 10.033 and the clock at 10.110 the lag is 2.3 intervals,
            // so three are added and the next picture is due at 10.133.
            if (deadline < now) deadline += std::ceil((now - deadline) / interval) * interval;
        }
    }

    std::string path_;
    CameraHandlers handlers_;
    std::shared_ptr<const Image> still_;
    std::unique_ptr<JpegMovie> jpeg_;
    std::unique_ptr<media::VideoReader> movie_;
    media::Frame frame_;
    std::atomic<int> reduction_{1};
    int movieReduction_ = 1;  // the reduction the movie's pictures come at (the camera's thread)
    static constexpr std::size_t ringSize = 6;
    std::vector<std::shared_ptr<Image>> ring_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<CameraStream> openSampleCamera(const std::string& path, CameraHandlers handlers) {
    return std::make_unique<SampleCamera>(path, std::move(handlers));
}

}  // namespace tavo::camera
