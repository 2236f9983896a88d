/*
 * Decodes single JPEG pictures with libavcodec, which can shrink them while decoding, and converts
 * the planar YUV result to BGRA with libyuv. A decoder is bound to one reduction when it is built;
 * the set of decoders picks the one that fits each call and builds it on first use. Context, frame
 * and packet are reused from picture to picture, so one decoder serves one call at a time.
 */
#include "platform/camera/mjpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}
#include <libyuv.h>

#include <string>

#include "platform/camera/camera.h"

namespace tavo::camera {

struct MjpegDecoder::Impl {
    ~Impl() {
        if (packet) av_packet_free(&packet);
        if (frame) av_frame_free(&frame);
        if (context) avcodec_free_context(&context);
    }
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
};

namespace {

// How many times a picture is halved to be reduced by `reduction`, at most three (by 8): the
// JPEG decoder's own "low resolution" steps.
int halvings(int reduction) {
    // Reduction 4 passes 1 and 2 and stops at k = 2. Reduction 3 also gives 2, which the
    // MjpegDecoder constructor refuses because 1 << 2 is not 3; 16 stops at 3 and is refused
    // likewise.
    int k = 0;
    while (k < 3 && (1 << k) < reduction) ++k;
    return k;
}

}  // namespace

MjpegDecoder::MjpegDecoder(int reduction) : impl_(std::make_unique<Impl>()) {
    const int lowres = halvings(reduction);
    if ((1 << lowres) != reduction) throw CameraError("no MJPEG decoding reduced by " + std::to_string(reduction));
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec) throw CameraError("no MJPEG decoder");
    Impl& m = *impl_;
    m.context = avcodec_alloc_context3(codec);
    m.frame = av_frame_alloc();
    m.packet = av_packet_alloc();
    // The context takes lowres only before avcodec_open2, which is why changing the reduction
    // needs another decoder.
    if (m.context) m.context->lowres = lowres;
    if (!m.context || !m.frame || !m.packet || avcodec_open2(m.context, codec, nullptr) < 0)
        throw CameraError("can't start the MJPEG decoder");
}

MjpegDecoder::~MjpegDecoder() = default;

bool MjpegDecoder::decode(const std::uint8_t* data, std::size_t size, Image& out) {
    Impl& m = *impl_;
    // The packet borrows the caller's bytes for this call; const is cast away because AVPacket
    // holds a plain pointer.
    m.packet->data = const_cast<std::uint8_t*>(data);
    m.packet->size = int(size);
    if (avcodec_send_packet(m.context, m.packet) < 0) return false;
    if (avcodec_receive_frame(m.context, m.frame) < 0) return false;
    // The frame's size is already the reduced one, so the output is made anew only when the
    // picture size changes.
    const int w = m.frame->width, h = m.frame->height;
    if (out.width() != w || out.height() != h) out = Image(w, h, PixelFormat::bgra8);
    const auto* f = m.frame;
    int r = -1;
    // JPEG samples use the full 0 to 255 range, so both names of each layout go to libyuv's
    // full-range J functions. A layout not listed leaves r at -1 and the picture counts as broken.
    switch (f->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV420P:
        r = libyuv::J420ToARGB(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2],
                               out.data(), int(out.stride()), w, h);
        break;
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV422P:
        r = libyuv::J422ToARGB(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2],
                               out.data(), int(out.stride()), w, h);
        break;
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUV444P:
        r = libyuv::J444ToARGB(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2],
                               out.data(), int(out.stride()), w, h);
        break;
    default:
        break;
    }
    av_frame_unref(m.frame);
    return r == 0;
}

bool MjpegDecoders::decode(const std::uint8_t* data, std::size_t size, int reduction, Image& out) {
    // Rounding down first means the constructor meets only 1, 2, 4 or 8 and k stays within 0 to 3:
    // a wish for 6 becomes 4 and uses slot 2, and 0 becomes 1 and uses slot 0.
    reduction = CameraStream::knownReduction(reduction);
    const auto k = static_cast<std::size_t>(halvings(reduction));
    if (!byReduction_[k]) byReduction_[k] = std::make_unique<MjpegDecoder>(reduction);
    return byReduction_[k]->decode(data, size, out);
}

}  // namespace tavo::camera
