// FFmpeg plumbing shared by the media files; never included outside src/platform/media/.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <set>
#include <string>

#include "platform/media/media.h"

namespace tavo::media::detail {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using InputPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

// Keeps the libraries' own log lines off the engine's output.
void quietLibraries();

FramePtr makeFrame();
PacketPtr makePacket();

std::string errorText(int code);
[[noreturn]] void fail(const std::string& path, const std::string& what);
// "<path>: <what> (<FFmpeg's words for code>)"
[[noreturn]] void fail(const std::string& path, const std::string& what, int code);

// Opens a movie or audio file and reads its stream parameters.
InputPtr openInput(const std::string& path);
// Stream number of the index-th video (cover pictures skipped) or audio stream, or -1.
int findStream(const AVFormatContext* input, AVMediaType type, int index);
VideoTrack describeVideo(const AVFormatContext* input, const AVStream* stream);
AudioTrack describeAudio(const AVFormatContext* input, const AVStream* stream);

inline double seconds(std::int64_t ts, AVRational tb) { return static_cast<double>(ts) * av_q2d(tb); }

// Reads packets of one stream and decodes them, in presentation order.
class Decoder {
public:
    Decoder(const std::string& path, AVFormatContext* input, int stream, int threads);
    // Next decoded frame into `frame` (unreferenced first); false at the end of the stream.
    bool next(AVFrame* frame);
    // Moves to the key frame at or before `time` and empties the decoder.
    void seek(double time);
    // True when the key frame a seek to `time` would start from has already gone into the decoder
    // since the last seek: reading on then decodes no more than seeking would, give or take the
    // few pictures the decoder holds in hand. False when unsure (no index of key frames, nothing
    // read yet).
    bool passedKeyFor(double time) const;
    // Leaves out the in-loop deblocking filter from here on (pictures then differ from exact ones).
    void skipDeblocking();
    AVCodecContext* codec() const { return codec_.get(); }
    AVStream* stream() const { return stream_; }
    // Presentation time of a decoded frame in seconds.
    double timeOf(const AVFrame* frame) const;
    // Pictures that have come out of the decoder so far.
    std::int64_t decoded() const { return decoded_; }
    // From here on (until called with NaN) pictures that a later picture replaces on screen by
    // `time`, and that no other picture is predicted from, are left out unread: a reader moving to
    // `time` would only pass them over. Only H.264 in length-prefixed form is looked into; other
    // streams are decoded whole.
    void passOver(double time) { passOver_ = time; }
    // Pictures left out so far, and the latest start of one left out since the last seek (NaN:
    // none). Pictures after that time come out without gaps between them.
    std::int64_t skipped() const { return skipped_; }
    double skippedUpTo() const { return skippedUpTo_; }

private:
    std::string path_;
    AVFormatContext* input_;
    AVStream* stream_;
    CodecPtr codec_;
    PacketPtr packet_;
    bool flushed_ = false;  // the end of input has been sent to the decoder
    double reached_ = 0;    // end of the last packet read (or the seek target), seconds
    std::int64_t decoded_ = 0;
    std::int64_t lastKey_ = AV_NOPTS_VALUE;  // decode time of the last key packet sent since the seek
    double declaredEnd_;                     // where the file's sample tables say the stream ends; NaN if unsure
    int nalLength_ = 0;                      // bytes of each H.264 unit's length prefix; 0: not length-prefixed H.264
    double passOver_;                        // see passOver(); NaN: nothing is left out
    std::int64_t skipped_ = 0;
    double skippedUpTo_;
    // Presentation stamps of the latest packets sent since the last seek, the evidence that a
    // picture is replaced on screen before a time.
    std::set<std::int64_t> sent_;

    void checkComplete() const;
    // Whether the packet in packet_ is a picture the reader would only pass over.
    bool leaveOut();
};

}  // namespace tavo::media::detail
