#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}
#include <libyuv.h>

#include "platform/media/media_internal.h"
#include "platform/processors/processors.h"

namespace tavo::media {

using namespace detail;

namespace {

constexpr double kEpsilon = 1e-6;  // seconds; absorbs rounding of frame times

struct SwsFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

const libyuv::YuvConstants* matrixFor(const AVFrame* f, bool full) {
    switch (f->colorspace) {
    case AVCOL_SPC_BT709:
        return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return full ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
    default:
        break;
    }
    // Untagged: the usual convention is BT.709 for HD pictures and BT.601 below.
    bool hd = std::min(f->width, f->height) >= 720;
    if (hd) return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
}

// Turns decoded pictures into Frames: to 4:2:0 when the source is something else, scaled with
// libyuv, converted to BGRA or full-range gray, and turned upright.
class Converter {
public:
    explicit Converter(std::string path) : path_(std::move(path)) {
        for (int v = 0; v < 256; ++v)
            expand_[v] = static_cast<uint8_t>(std::clamp((v - 16) * 255.0 / 219.0 + 0.5, 0.0, 255.0));
    }

    // w and h are the delivered (upright when rotation != 0) size.
    void convert(const AVFrame* src, int rotation, int w, int h, PixelFormat format, Frame& out) {
        const AVFrame* f = toI420(src);
        bool full = src->color_range == AVCOL_RANGE_JPEG || src->format == AV_PIX_FMT_YUVJ420P;
        bool quarter = rotation == 90 || rotation == 270;
        int sw = quarter ? h : w, sh = quarter ? w : h;  // size before turning

        const uint8_t *y = f->data[0], *u = f->data[1], *v = f->data[2];
        int ys = f->linesize[0], us = f->linesize[1], vs = f->linesize[2];
        if (sw != f->width || sh != f->height) {
            int cw = (sw + 1) / 2, chh = (sh + 1) / 2;
            scaled_.resize(static_cast<std::size_t>(sw) * sh + 2 * static_cast<std::size_t>(cw) * chh);
            uint8_t* sy = scaled_.data();
            uint8_t* su = sy + static_cast<std::size_t>(sw) * sh;
            uint8_t* sv = su + static_cast<std::size_t>(cw) * chh;
            if (format == PixelFormat::Gray)
                libyuv::ScalePlane(y, ys, f->width, f->height, sy, sw, sw, sh, libyuv::kFilterBox);
            else
                libyuv::I420Scale(y, ys, u, us, v, vs, f->width, f->height, sy, sw, su, cw, sv, cw, sw, sh,
                                  libyuv::kFilterBox);
            y = sy, u = su, v = sv, ys = sw, us = vs = cw;
        }

        int bpp = format == PixelFormat::BGRA ? 4 : 1;
        out.width = w;
        out.height = h;
        out.stride = w * bpp;
        out.format = format;
        out.pixels.resize(static_cast<std::size_t>(out.stride) * h);
        uint8_t* dst = out.pixels.data();
        int dstStride = out.stride;
        if (rotation != 0) {
            turned_.resize(static_cast<std::size_t>(sw) * sh * bpp);
            dst = turned_.data();
            dstStride = sw * bpp;
        }
        if (format == PixelFormat::BGRA) {
            // libyuv's "ARGB" is B, G, R, A in memory: the BGRA byte order.
            libyuv::I420ToARGBMatrix(y, ys, u, us, v, vs, dst, dstStride, matrixFor(src, full), sw, sh);
        } else {
            for (int r = 0; r < sh; ++r) {
                const uint8_t* s = y + static_cast<std::ptrdiff_t>(r) * ys;
                uint8_t* d = dst + static_cast<std::ptrdiff_t>(r) * dstStride;
                if (full)
                    std::memcpy(d, s, static_cast<std::size_t>(sw));
                else
                    for (int c = 0; c < sw; ++c) d[c] = expand_[s[c]];
            }
        }
        if (rotation != 0) {
            auto mode = rotation == 90 ? libyuv::kRotate90 : rotation == 180 ? libyuv::kRotate180 : libyuv::kRotate270;
            if (format == PixelFormat::BGRA)
                libyuv::ARGBRotate(dst, dstStride, out.pixels.data(), out.stride, sw, sh, mode);
            else
                libyuv::RotatePlane(dst, dstStride, out.pixels.data(), out.stride, sw, sh, mode);
        }
    }

private:
    const AVFrame* toI420(const AVFrame* src) {
        if (src->format == AV_PIX_FMT_YUV420P || src->format == AV_PIX_FMT_YUVJ420P) return src;
        if (!tmp_ || tmp_->width != src->width || tmp_->height != src->height) {
            tmp_ = makeFrame();
            tmp_->width = src->width;
            tmp_->height = src->height;
            tmp_->format = AV_PIX_FMT_YUV420P;
            int rc = av_frame_get_buffer(tmp_.get(), 0);
            if (rc < 0) fail(path_, "cannot convert the picture", rc);
        }
        sws_.reset(sws_getCachedContext(sws_.release(), src->width, src->height,
                                        static_cast<AVPixelFormat>(src->format), src->width, src->height,
                                        AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!sws_)
            fail(path_, std::string("cannot convert pictures of format ") +
                            av_get_pix_fmt_name(static_cast<AVPixelFormat>(src->format)));
        sws_scale(sws_.get(), src->data, src->linesize, 0, src->height, tmp_->data, tmp_->linesize);
        tmp_->colorspace = src->colorspace;
        tmp_->color_range = src->color_range;
        return tmp_.get();
    }

    std::string path_;
    std::array<uint8_t, 256> expand_{};
    std::vector<uint8_t> scaled_, turned_;
    FramePtr tmp_;
    std::unique_ptr<SwsContext, SwsFreer> sws_;
};

// The processors this process may use, not the machine's: each decoding thread holds pictures of
// its own, and threads beyond the usable processors only cost memory.
int hardwareThreads() { return processors::usable(); }

// Lets the decoder leave out the pictures a reader moving to `time` would only pass over, for as
// long as it lives.
class PassingOver {
public:
    PassingOver(Decoder& decoder, double time) : decoder_(decoder) { decoder_.passOver(time); }
    ~PassingOver() { decoder_.passOver(NAN); }
    PassingOver(const PassingOver&) = delete;
    PassingOver& operator=(const PassingOver&) = delete;

private:
    Decoder& decoder_;
};

// One opened video stream with its decoder; shared by the reader and the grabber.
struct Source {
    Source(const std::string& p, int index, int threads) : path(p), input(openInput(p)), converter(p) {
        int s = findStream(input.get(), AVMEDIA_TYPE_VIDEO, index);
        if (s < 0) fail(p, index == 0 ? "no video track" : "no video track " + std::to_string(index));
        track = describeVideo(input.get(), input->streams[s]);
        if (track.width <= 0 || track.height <= 0) fail(p, "the video track has no picture size");
        decoder.emplace(p, input.get(), s, threads);
    }

    double timeOf(const AVFrame* f) const { return decoder->timeOf(f); }

    double durationOf(const AVFrame* f) const {
        if (f->pkt_duration > 0) return seconds(f->pkt_duration, decoder->stream()->time_base);
        return track.frameDuration;
    }

    // Decodes from a key frame before `time` so that the frame on screen at `time` is among the
    // frames decoded next. Key frames are found by decode time, which can lie before a frame's
    // presentation; when the first frame out of the decoder is already past `time`, the seek goes
    // further back. `firstFrame` tells whether that first frame is the track's very first.
    void seekBefore(double time, std::deque<FramePtr>& into, bool& firstFrame) {
        into.clear();
        double target = time;
        for (double back = 0.5;; back *= 2) {
            firstFrame = target <= track.start;
            if (firstFrame) {
                decoder->seek(std::min(target, track.start));
            } else {
                decoder->seek(target);
            }
            FramePtr f = makeFrame();
            if (!decoder->next(f.get())) return;
            double t0 = timeOf(f.get());
            into.push_back(std::move(f));
            if (t0 <= time + kEpsilon || firstFrame) return;
            into.clear();
            target = time - back;
        }
    }

    std::string path;
    InputPtr input;
    VideoTrack track;
    std::optional<Decoder> decoder;
    Converter converter;
};

}  // namespace

// ---- VideoReader ---------------------------------------------------------------------------

struct VideoReader::Impl {
    Impl(const std::string& path, const ReadOptions& o) : options(o), source(path, o.track, std::max(0, o.threads)) {
        const VideoTrack& t = source.track;
        rotation = o.upright ? t.rotation : 0;
        bool quarter = rotation == 90 || rotation == 270;
        naturalWidth = quarter ? t.height : t.width;
        naturalHeight = quarter ? t.width : t.height;
        resize(o.width, o.height);
        if (!o.exact) source.decoder->skipDeblocking();
    }
    void resize(int w, int h) {
        if (w < 0 || h < 0 || w > 16384 || h > 16384)
            fail(source.path, "unusable frame size " + std::to_string(w) + "x" + std::to_string(h));
        width = w > 0 ? w : naturalWidth;
        height = h > 0 ? h : naturalHeight;
    }

    ReadOptions options;
    Source source;
    int rotation = 0;
    int naturalWidth = 0, naturalHeight = 0;  // upright
    int width = 0, height = 0;
    std::deque<FramePtr> pending;  // decoded, not yet delivered
    // Whether a seek to `time` can read on instead: the frame on screen then is still to come and
    // the key frame a seek would go back to has been decoded already. A jump of an edit forward
    // within one group of pictures then costs only the pictures in between.
    // Decodes until `count` frames are waiting; false when the track ends before.
    bool fill(std::size_t count) {
        while (pending.size() < count) {
            FramePtr f = makeFrame();
            if (!source.decoder->next(f.get())) return false;
            pending.push_back(std::move(f));
        }
        return true;
    }
    bool readOnTo(double time) {
        if (!source.decoder->passedKeyFor(time)) return false;
        if (pending.empty()) {
            FramePtr f = makeFrame();
            if (!source.decoder->next(f.get())) return false;
            pending.push_back(std::move(f));
        }
        return source.timeOf(pending.front().get()) <= time + kEpsilon;
    }
};

VideoReader::VideoReader(const std::string& path, const ReadOptions& options)
    : impl_(std::make_unique<Impl>(path, options)) {}
VideoReader::~VideoReader() = default;
VideoReader::VideoReader(VideoReader&&) noexcept = default;
VideoReader& VideoReader::operator=(VideoReader&&) noexcept = default;

const VideoTrack& VideoReader::track() const { return impl_->source.track; }

std::int64_t VideoReader::decoded() const { return impl_->source.decoder->decoded(); }

void VideoReader::resize(int width, int height) { impl_->resize(width, height); }
int VideoReader::width() const { return impl_->width; }
int VideoReader::height() const { return impl_->height; }

bool VideoReader::next(Frame& frame) { return next(frame, -std::numeric_limits<double>::infinity()); }

bool VideoReader::next(Frame& frame, double from) {
    Impl& m = *impl_;
    FramePtr f;
    for (;;) {
        if (!m.pending.empty()) {
            f = std::move(m.pending.front());
            m.pending.pop_front();
        } else {
            if (!f) f = makeFrame();
            if (!m.source.decoder->next(f.get())) return false;
        }
        if (!(m.source.timeOf(f.get()) < from)) break;
    }
    frame.time = m.source.timeOf(f.get());
    frame.duration = m.source.durationOf(f.get());
    m.source.converter.convert(f.get(), m.rotation, m.width, m.height, m.options.format, frame);
    return true;
}

std::optional<double> VideoReader::nextTime() {
    Impl& m = *impl_;
    if (!m.fill(1)) return std::nullopt;
    return m.source.timeOf(m.pending.front().get());
}

int VideoReader::passTo(double time) {
    Impl& m = *impl_;
    Decoder& d = *m.source.decoder;
    const std::int64_t skipped = d.skipped();
    int passed = 0;
    {
        PassingOver over(d, time);
        for (; m.fill(2) && m.source.timeOf(m.pending[1].get()) <= time + kEpsilon; ++passed) m.pending.pop_front();
    }
    return passed + static_cast<int>(d.skipped() - skipped);
}

void VideoReader::seek(double time) {
    Impl& m = *impl_;
    if (!std::isfinite(time)) fail(m.source.path, "cannot seek to a time that is not finite");
    PassingOver over(*m.source.decoder, time);
    if (!m.readOnTo(time)) {
        bool first = false;
        m.source.seekBefore(time, m.pending, first);
    }
    // Drop frames until the one after the wanted one shows up. They are dropped as they come: the
    // key frame can be seconds before the wanted time, and every picture kept until then would
    // stay in the decoder's pool for the rest of the reading.
    auto trim = [&] {
        while (m.pending.size() > 2 ||
               (m.pending.size() == 2 && m.source.timeOf(m.pending[1].get()) <= time + kEpsilon))
            m.pending.pop_front();
    };
    trim();
    while (m.pending.empty() || m.source.timeOf(m.pending.back().get()) <= time + kEpsilon) {
        FramePtr f = makeFrame();
        if (!m.source.decoder->next(f.get())) break;
        m.pending.push_back(std::move(f));
        trim();
    }
}

// ---- FrameGrabber --------------------------------------------------------------------------

namespace {
constexpr std::size_t kKeptDecodedFrames = 8;  // decoded frames kept for repeated and nearby grabs
constexpr double kDecodeAheadLimit = 1.0;      // seconds worth decoding forward instead of seeking
}  // namespace

struct FrameGrabber::Impl {
    Impl(const std::string& path, int track, int threads)
        : source(path, track, threads > 0 ? threads : std::min(4, hardwareThreads())) {}

    Source source;
    std::deque<FramePtr> kept;   // consecutive decoded frames in presentation order
    bool keptFromFirst = false;  // kept.front() is the track's first frame
    bool atEnd = false;          // the frame after kept.back() does not exist
    bool started = false;

    double time(std::size_t i) const { return source.timeOf(kept[i].get()); }

    bool decodeOne() {
        FramePtr f = makeFrame();
        if (!source.decoder->next(f.get())) {
            atEnd = true;
            return false;
        }
        kept.push_back(std::move(f));
        if (kept.size() > kKeptDecodedFrames) {
            kept.pop_front();
            keptFromFirst = false;
        }
        return true;
    }

    // Index of the frame on screen at t among the kept frames, or -1 when they cannot tell.
    int holding(double t) const {
        if (kept.empty()) return -1;
        if (t < time(0) - kEpsilon) return keptFromFirst ? 0 : -1;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            bool nextPast = i + 1 < kept.size() ? time(i + 1) > t + kEpsilon : atEnd;
            if (time(i) <= t + kEpsilon && nextPast) return static_cast<int>(i);
        }
        return -1;
    }

    int locate(double t) {
        int i = holding(t);
        if (i >= 0) return i;
        bool ahead = started && !kept.empty() && !atEnd && t > time(kept.size() - 1) &&
                     (t - time(kept.size() - 1) < kDecodeAheadLimit || source.decoder->passedKeyFor(t));
        {
            PassingOver over(*source.decoder, t);
            if (!ahead) {
                atEnd = false;
                source.seekBefore(t, kept, keptFromFirst);
                started = true;
                if (kept.empty()) atEnd = true;
            }
            while (holding(t) < 0 && decodeOne()) {
            }
        }
        // The kept frames must follow each other for holding() to judge other times: those
        // before a picture left out go. The frame on screen at t began after every one of them.
        const double gap = source.decoder->skippedUpTo();
        while (!std::isnan(gap) && !kept.empty() && time(0) < gap) {
            kept.pop_front();
            keptFromFirst = false;
        }
        return holding(t);
    }
};

FrameGrabber::FrameGrabber(const std::string& path, int track, int threads)
    : impl_(std::make_unique<Impl>(path, track, threads)) {}
FrameGrabber::~FrameGrabber() = default;
FrameGrabber::FrameGrabber(FrameGrabber&&) noexcept = default;
FrameGrabber& FrameGrabber::operator=(FrameGrabber&&) noexcept = default;

const VideoTrack& FrameGrabber::track() const { return impl_->source.track; }

Frame FrameGrabber::grab(double t, const GrabOptions& o) {
    Frame out;
    grab(t, o, out);
    return out;
}

void FrameGrabber::grab(double t, const GrabOptions& o, Frame& out) {
    Impl& m = *impl_;
    const std::string& path = m.source.path;
    if (!std::isfinite(t)) fail(path, "cannot grab a frame at a time that is not finite");
    if (o.maxWidth < 0 || o.maxHeight < 0) fail(path, "unusable maximum frame size");
    int i = m.locate(t);
    // A video track always has a frame to show unless its data is missing.
    if (i < 0) fail(path, "damaged or cut short: no frame at " + std::to_string(t) + " s");
    // The next frame is needed to judge the tolerance after; decode it when it is not kept yet.
    if (o.toleranceAfter > 0 && static_cast<std::size_t>(i) + 1 == m.kept.size() && !m.atEnd) {
        const AVFrame* front = m.kept.front().get();
        if (m.decodeOne() && m.kept.front().get() != front) --i;  // the oldest kept frame went
    }
    double h = m.time(static_cast<std::size_t>(i));
    std::size_t pick = static_cast<std::size_t>(i);
    if (h < t - o.toleranceBefore - kEpsilon && static_cast<std::size_t>(i) + 1 < m.kept.size() &&
        m.time(pick + 1) <= t + o.toleranceAfter + kEpsilon)
        pick = pick + 1;

    const VideoTrack& tr = m.source.track;
    double s = 1.0;
    if (o.maxWidth > 0) s = std::min(s, static_cast<double>(o.maxWidth) / tr.displayWidth);
    if (o.maxHeight > 0) s = std::min(s, static_cast<double>(o.maxHeight) / tr.displayHeight);
    int w = std::max(1, static_cast<int>(std::lround(tr.displayWidth * s)));
    int hgt = std::max(1, static_cast<int>(std::lround(tr.displayHeight * s)));
    const AVFrame* f = m.kept[pick].get();
    out.time = m.source.timeOf(f);
    out.duration = pick + 1 < m.kept.size() ? m.time(pick + 1) - out.time : m.source.durationOf(f);
    m.source.converter.convert(f, tr.rotation, w, hgt, o.format, out);
}

}  // namespace tavo::media
