#include "platform/camera/sample_camera.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock/monotonic_clock.h"
#include "platform/image/picture_file.h"
#include "platform/media/media.h"

namespace tavo::camera {

namespace {

constexpr double interval = 1.0 / 30;
constexpr int maxSide = 8192;

// One decoding thread, as a camera's driver hands over one picture at a time: the decoder's
// pool of threads, woken 30 times a second, cost more than the decoding.
media::ReadOptions movieOptions() {
    media::ReadOptions o;
    o.threads = 1;
    return o;
}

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
        } else {
            openMovie();
        }
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "sample camera");
            run();
        });
    }
    ~SampleCamera() override { stop(); }
    void stop() override {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }
    void halve(bool halved) override { halved_ = halved; }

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

    // The picture and whether it is halved; a still picture is handed on whole at no cost.
    std::pair<std::shared_ptr<const Image>, bool> nextPicture() {
        if (still_) return {still_, false};
        // Decoded into the same bytes each time and handed out in pictures no one holds any
        // more, as a real camera's driver buffers are: a fresh zeroed picture and decode buffer
        // for each of 30 pictures a second cost the stand-in more than decoding them.
        const bool halved = halved_;
        sizeMovie(halved);
        if (!movie_->next(frame_)) {
            movie_ = std::make_unique<media::VideoReader>(path_, movieOptions());  // loop
            halvedMovie_ = false;
            sizeMovie(halved);
            if (!movie_->next(frame_)) throw CameraError("the sample camera's movie has no pictures");
        }
        std::shared_ptr<Image> image = freePicture(frame_.width, frame_.height);
        for (int y = 0; y < frame_.height; ++y)
            std::memcpy(image->row(y), frame_.pixels.data() + std::size_t(y) * std::size_t(frame_.stride),
                        std::size_t(frame_.width) * 4);
        return {image, halvedMovie_};
    }

    void sizeMovie(bool halved) {
        if (halved == halvedMovie_) return;
        movie_->resize(0, 0);
        if (halved) movie_->resize((movie_->width() + 1) / 2, (movie_->height() + 1) / 2);
        halvedMovie_ = halved;
    }

    std::shared_ptr<Image> freePicture(int w, int h) {
        for (auto& p : ring_)
            if (p.use_count() == 1) {
                if (p->width() != w || p->height() != h) *p = Image::uninitialised(w, h, PixelFormat::bgra8);
                return p;
            }
        auto fresh = std::make_shared<Image>(Image::uninitialised(w, h, PixelFormat::bgra8));
        if (ring_.size() < ringSize) ring_.push_back(fresh);
        return fresh;
    }

    void run() {
        double deadline = clock::monotonicNow();
        while (!quit_) {
            std::pair<std::shared_ptr<const Image>, bool> picture;
            try {
                picture = nextPicture();
            } catch (const std::exception& e) {
                if (handlers_.onFailure) handlers_.onFailure(std::string("the sample camera stopped: ") + e.what());
                return;
            }
            clock::sleepUntil(deadline);
            if (quit_) return;
            if (handlers_.onPicture)
                handlers_.onPicture(CameraPicture{picture.first, clock::monotonicNow(), picture.second});
            deadline += interval;
            const double now = clock::monotonicNow();
            if (deadline < now) deadline += std::ceil((now - deadline) / interval) * interval;
        }
    }

    std::string path_;
    CameraHandlers handlers_;
    std::shared_ptr<const Image> still_;
    std::unique_ptr<media::VideoReader> movie_;
    media::Frame frame_;
    std::atomic<bool> halved_{false};
    bool halvedMovie_ = false;  // the movie's pictures come halved (the camera's thread)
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
