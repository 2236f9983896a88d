/*
 * Finds Video4Linux capture devices and delivers their pictures as BGRA images on a thread per
 * open camera. openCamera passes ids that start with "sample:" to the sample camera and opens
 * others as a V4l2Camera. Its constructor settles a format, maps and queues the driver's buffers
 * and starts streaming, in that order, before the thread begins. The thread then waits for a
 * filled buffer, converts it into an image from a small pool, gives the buffer back to the driver
 * and calls the handler. Stopping joins the thread before the buffers are unmapped and the device
 * closed.
 */
#include "platform/camera/camera.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <libyuv.h>

#include "platform/camera/mjpeg.h"
#include "platform/camera/sample_camera.h"
#include "platform/clock/monotonic_clock.h"
#include "platform/process/process.h"

namespace tavo::camera {

namespace {

// A signal can interrupt an ioctl before it has done anything; it is then repeated, so callers
// only see errors that mean something.
int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do r = ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

std::string cardName(int fd, const std::string& node) {
    v4l2_capability cap{};
    // The name is only for display, so a failed query falls back to the device's path.
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) return node;
    return reinterpret_cast<const char*>(cap.card);
}

bool capturesVideo(int fd) {
    v4l2_capability cap{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) return false;
    // One device may have several nodes, for instance one for pictures and one for metadata. The
    // general capabilities cover them all, while device_caps, when the driver fills it in, tells
    // what this node does.
    const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

// The error for a device that cannot be opened, naming it.
CameraError openFailure(const std::string& name, int error) {
    // Takes an errno value and sorts it into the kinds a caller can tell apart. The default case
    // gives no kind and carries the system's own text instead.
    switch (error) {
    case EBUSY:
        return CameraError("The camera " + name + " is busy: another program is using it", CameraError::Kind::busy);
    case EACCES:
    case EPERM:
        return CameraError("Tavo may not use the camera " + name + ": add your user to the video group",
                           CameraError::Kind::notAllowed);
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return CameraError("The camera " + name + " is not connected", CameraError::Kind::missing);
    default:
        return CameraError("Can't open the camera " + name + ": " + std::strerror(error));
    }
}

class V4l2Camera final : public CameraStream {
public:
    V4l2Camera(const CameraDevice& device, CameraHandlers handlers) : device_(device), handlers_(std::move(handlers)) {
        name_ = device.name.empty() ? device.id : device.name;
        // Non-blocking, so that taking a picture when none is ready returns EAGAIN instead of
        // holding the thread.
        fd_ = ::open(device.id.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw openFailure(name_, errno);
        try {
            if (!capturesVideo(fd_)) throw CameraError("The camera " + name_ + " does not deliver video");
            chooseFormat();
            mapBuffers();
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (xioctl(fd_, VIDIOC_STREAMON, &type) < 0) throw openFailure(name_, errno);
        } catch (...) {
            // The destructor doesn't run for an object whose constructor threw, so whatever was
            // opened and mapped up to here is released by hand.
            release();
            throw;
        }
        thread_ = std::thread([this] {
            process::nameThisThread("camera");
            run();
        });
    }
    ~V4l2Camera() override {
        // run() reads the mapped buffers and the descriptor, so it must have ended before
        // release() takes them away.
        stop();
        release();
    }
    void stop() override {
        // The thread looks at this flag at least every 100 ms while it waits for pictures. It must
        // not be called from a handler, which runs on the thread being joined.
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Can be called from another thread while the stream runs: the capture thread reads the value
    // anew for each MJPEG picture.
    void reduce(int reduction) override { reduction_ = knownReduction(reduction); }

private:
    // A driver stamp further back than this is not believed (seconds).
    static constexpr double maxAge = 0.5;

    struct Mapped {
        void* start = MAP_FAILED;
        std::size_t length = 0;
    };

    // Asks the driver for one pixel format at 1080p and keeps what it grants, which may be another
    // size. Returns false when the format is refused, and throws when the device is busy, since no
    // other format would help then. The stored format, size and rate change only on success.
    bool trySet(std::uint32_t fourcc) {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = 1920;
        fmt.fmt.pix.height = 1080;
        fmt.fmt.pix.pixelformat = fourcc;
        fmt.fmt.pix.field = V4L2_FIELD_ANY;
        if (xioctl(fd_, VIDIOC_S_FMT, &fmt) < 0) {
            if (errno == EBUSY) throw openFailure(name_, EBUSY);
            return false;
        }
        // A driver may accept the request yet substitute a format it prefers, which the decoder
        // chosen in run() could not read.
        if (fmt.fmt.pix.pixelformat != fourcc) return false;
        format_ = fourcc;
        width_ = int(fmt.fmt.pix.width), height_ = int(fmt.fmt.pix.height);
        // YUYV takes two bytes per pixel, so a driver that reports no line length gets 2560 for a
        // width of 1280.
        stride_ = int(fmt.fmt.pix.bytesperline ? fmt.fmt.pix.bytesperline : fmt.fmt.pix.width * 2);
        // Ask for 30 pictures per second; the driver answers with what it will do.
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe = {1, 30};
        xioctl(fd_, VIDIOC_S_PARM, &parm);
        const auto& t = parm.parm.capture.timeperframe;
        // The interval is in seconds per picture, so its inverse is the rate: 1/30 gives 30. A
        // zero numerator would divide by zero and counts as 30.
        fps_ = t.numerator ? double(t.denominator) / t.numerator : 30;
        return true;
    }

    void chooseFormat() {
        // MJPEG carries 1080p at full rate over USB 2; raw YUYV usually cannot.
        if (trySet(V4L2_PIX_FMT_MJPEG) && width_ >= 1280 && fps_ >= 24) return;
        if (trySet(V4L2_PIX_FMT_YUYV)) return;
        if (trySet(V4L2_PIX_FMT_MJPEG)) return;
        throw CameraError("The camera " + name_ + " offers neither MJPEG nor YUYV pictures");
    }

    void mapBuffers() {
        v4l2_requestbuffers req{};
        req.count = 4;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        // The driver may grant another number than the four asked for, and the count it writes
        // back is the one used. With a single buffer it would have nothing to fill while a picture
        // is being decoded.
        if (xioctl(fd_, VIDIOC_REQBUFS, &req) < 0 || req.count < 2) throw openFailure(name_, errno ? errno : ENOMEM);
        for (std::uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (xioctl(fd_, VIDIOC_QUERYBUF, &buf) < 0) throw openFailure(name_, errno);
            Mapped m;
            m.length = buf.length;
            m.start = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
            if (m.start == MAP_FAILED) throw openFailure(name_, errno);
            // Stored before it is queued, so release() unmaps it even if queueing fails. The
            // position in the vector equals the driver's buffer index, which run() relies on to
            // find the data.
            buffers_.push_back(m);
            if (xioctl(fd_, VIDIOC_QBUF, &buf) < 0) throw openFailure(name_, errno);
        }
    }

    // Works on a half-built camera as well, and a second call does nothing. Streaming is turned
    // off first, so the driver no longer fills the buffers when they are unmapped.
    void release() {
        if (fd_ >= 0) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd_, VIDIOC_STREAMOFF, &type);
        }
        for (auto& m : buffers_)
            if (m.start != MAP_FAILED) munmap(m.start, m.length);
        buffers_.clear();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Returns an image nobody else holds. A use count of 1 means that only the ring still refers
    // to it, so a picture a handler has kept is not overwritten. When all six are in use, the new
    // image stays outside the ring and is freed with its last user.
    std::shared_ptr<Image> freeBuffer(int w, int h) {
        for (auto& b : ring_)
            if (b.use_count() == 1) {
                if (b->width() != w || b->height() != h) *b = Image(w, h, PixelFormat::bgra8);
                return b;
            }
        auto fresh = std::make_shared<Image>(w, h, PixelFormat::bgra8);
        if (ring_.size() < 6) ring_.push_back(fresh);
        return fresh;
    }

    void run() {
        const bool mjpeg = format_ == V4L2_PIX_FMT_MJPEG;
        MjpegDecoders decoders;
        pollfd p{fd_, POLLIN, 0};
        while (!quit_) {
            // The timeout of 100 ms is there for quit_, which would otherwise go unseen while a
            // camera delivers nothing.
            const int ready = poll(&p, 1, 100);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return fail("was unplugged");
            if (ready == 0) continue;
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            if (xioctl(fd_, VIDIOC_DQBUF, &buf) < 0) {
                if (errno == EAGAIN) continue;
                return fail(errno == ENODEV ? "was unplugged" : std::string("stopped: ") + std::strerror(errno));
            }
            const double now = clock::monotonicNow();
            // The driver stamps each picture when it was taken (start or end of its exposure) on
            // the monotonic clock; decoding and queueing come after that. A stamp of another clock,
            // or none, falls back to the moment the picture reached us.
            double taken = now;
            if ((buf.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC) {
                const double stamped = double(buf.timestamp.tv_sec) + double(buf.timestamp.tv_usec) * 1e-6;
                // With now at 200.0 s, a stamp of 199.97 is used, while 199.4 is too old and 200.1
                // lies in the future; both of those leave the time of arrival.
                if (stamped > now - maxAge && stamped <= now) taken = stamped;
            }
            const auto* data = static_cast<const std::uint8_t*>(buffers_[buf.index].start);
            bool ok = false;
            int reduction = 1;
            std::shared_ptr<Image> out;
            if (!(buf.flags & V4L2_BUF_FLAG_ERROR)) {
                if (mjpeg) {
                    // Read once, so the size of the image, the decoding and the value reported
                    // with the picture agree even if reduce() is called in between.
                    reduction = reduction_;
                    out = freeBuffer(reduced(width_, reduction), reduced(height_, reduction));
                    ok = decoders.decode(data, buf.bytesused, reduction, *out);
                } else {
                    out = freeBuffer(width_, height_);
                    // The library names ARGB by its 32-bit word, which lies in memory as B, G, R,
                    // A on a little-endian machine, matching bgra8. Zero means success.
                    ok = libyuv::YUY2ToARGB(data, stride_, out->data(), int(out->stride()), width_, height_) == 0;
                }
            }
            // Only after decoding, since the driver may overwrite the mapped memory as soon as it
            // has the buffer back. It is done for broken pictures too, or the driver would run out
            // of buffers. The handler comes afterwards, so a slow one doesn't keep a buffer from
            // the driver.
            if (xioctl(fd_, VIDIOC_QBUF, &buf) < 0) return fail("stopped: " + std::string(std::strerror(errno)));
            // A broken picture (a USB hiccup) is skipped; the next one follows within a frame.
            if (ok && handlers_.onPicture) handlers_.onPicture(CameraPicture{out, taken, reduction});
        }
    }

    void fail(const std::string& what) {
        // Says nothing once stopping was asked for. Callers in run() return right after it, so a
        // stream reports at most one failure.
        if (!quit_ && handlers_.onFailure) handlers_.onFailure("The camera " + name_ + " " + what);
    }

    CameraDevice device_;
    std::string name_;
    CameraHandlers handlers_;
    int fd_ = -1;
    std::uint32_t format_ = 0;
    int width_ = 0, height_ = 0, stride_ = 0;
    double fps_ = 30;
    std::vector<Mapped> buffers_;
    // Images handed out again and again by freeBuffer(); only the capture thread touches the list
    // itself.
    std::vector<std::shared_ptr<Image>> ring_;
    std::atomic<bool> quit_{false};
    std::atomic<int> reduction_{1};  // only MJPEG pictures are reduced: raw YUYV costs little to convert
    std::thread thread_;
};

}  // namespace

std::vector<CameraDevice> cameras() {
    std::vector<std::pair<int, CameraDevice>> found;
    std::error_code ec;
    // With the error code given, an unreadable directory yields no entries instead of an
    // exception, and so an empty list.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("video")) continue;
        char* end = nullptr;
        const long number = std::strtol(name.c_str() + 5, &end, 10);
        // Wants digits and nothing else after "video": "video0" passes, "video" and "video1a"
        // don't.
        if (end == name.c_str() + 5 || *end) continue;
        const std::string node = entry.path().string();
        const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // A camera we may not open is still listed, so choosing it says why it can't be used.
            if (errno == EACCES || errno == EBUSY) found.push_back({int(number), {node, node}});
            continue;
        }
        if (capturesVideo(fd)) found.push_back({int(number), {node, cardName(fd, node)}});
        ::close(fd);
    }
    // Directories are read in no particular order. Sorting by number rather than by name puts
    // video2 before video10.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CameraDevice> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

std::optional<CameraDevice> sampleCamera() {
    const char* path = std::getenv("TAVO_SAMPLE_CAMERA");
    // An empty variable counts as unset. Otherwise the path travels inside the id, and
    // openCamera() cuts the seven characters of "sample:" off again.
    if (!path || !*path) return std::nullopt;
    return CameraDevice{std::string("sample:") + path, "Sample camera"};
}

std::unique_ptr<CameraStream> openCamera(const CameraDevice& device, CameraHandlers handlers) {
    if (device.id.starts_with("sample:")) return openSampleCamera(device.id.substr(7), std::move(handlers));
    return std::make_unique<V4l2Camera>(device, std::move(handlers));
}

}  // namespace tavo::camera
