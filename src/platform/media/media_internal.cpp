#include "platform/media/media_internal.h"

#include "platform/files/file_checks.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <new>

namespace tavo::media::detail {

void quietLibraries() {
    // The libraries' own log lines would interleave with the engine's output; failures reach
    // callers as MediaError instead.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

FramePtr makeFrame() {
    FramePtr f(av_frame_alloc());
    if (!f) throw std::bad_alloc();
    return f;
}

PacketPtr makePacket() {
    PacketPtr p(av_packet_alloc());
    if (!p) throw std::bad_alloc();
    return p;
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void fail(const std::string& path, const std::string& what) { throw MediaError(path + ": " + what); }

void fail(const std::string& path, const std::string& what, int code) {
    const std::string reason = errorText(code);
    throw MediaError(path + ": " + what + " (" + reason + ")", reason);
}

InputPtr openInput(const std::string& path) {
    quietLibraries();
    // The libraries would wait forever on a FIFO and read a device without end.
    try {
        files::checkInputKind(path);
    } catch (const files::FileError& e) {
        throw MediaError(e.what());  // the message names the path
    }
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        if (rc == AVERROR(ENOENT)) fail(path, "no such file");
        if (rc == AVERROR_INVALIDDATA) fail(path, "not a movie or audio file, or damaged");
        fail(path, "cannot open", rc);
    }
    InputPtr input(raw);
    rc = avformat_find_stream_info(input.get(), nullptr);
    if (rc < 0) fail(path, "cannot read the stream parameters", rc);
    bool any = false;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVMediaType t = input->streams[i]->codecpar->codec_type;
        any = any || t == AVMEDIA_TYPE_VIDEO || t == AVMEDIA_TYPE_AUDIO;
    }
    if (!any) fail(path, "not a movie or audio file");
    return input;
}

int findStream(const AVFormatContext* input, AVMediaType type, int index) {
    int seen = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        if (s->codecpar->codec_type != type) continue;
        if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        if (seen++ == index) return static_cast<int>(i);
    }
    return -1;
}

namespace {

// FFmpeg keeps a tag with its first character in the lowest byte; callers read it the other way.
std::uint32_t fourCharacterCode(std::uint32_t tag) {
    return (tag & 0xFFu) << 24 | (tag & 0xFF00u) << 8 | (tag >> 8 & 0xFF00u) | tag >> 24;
}

double streamStart(const AVStream* s) {
    return s->start_time == AV_NOPTS_VALUE ? 0.0 : seconds(s->start_time, s->time_base);
}

double streamDuration(const AVFormatContext* input, const AVStream* s) {
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0) return seconds(s->duration, s->time_base);
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        return static_cast<double>(input->duration) / AV_TIME_BASE - streamStart(s);
    return 0;
}

}  // namespace

VideoTrack describeVideo(const AVFormatContext* input, const AVStream* s) {
    VideoTrack v;
    v.stream = s->index;
    v.codec = avcodec_get_name(s->codecpar->codec_id);
    v.codecTag = fourCharacterCode(s->codecpar->codec_tag);
    v.width = s->codecpar->width;
    v.height = s->codecpar->height;
    // The display matrix turns counter-clockwise; its inverse is the clockwise turn that shows
    // the picture upright.
    if (const uint8_t* m = av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
        double ccw = av_display_rotation_get(reinterpret_cast<const int32_t*>(m));
        if (std::isfinite(ccw)) {
            int cw = static_cast<int>(std::lround(-ccw / 90.0)) * 90;
            v.rotation = ((cw % 360) + 360) % 360;
        }
    }
    bool quarter = v.rotation == 90 || v.rotation == 270;
    v.displayWidth = quarter ? v.height : v.width;
    v.displayHeight = quarter ? v.width : v.height;
    AVRational rate = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        v.frameRate = av_q2d(rate);
        v.frameDuration = 1.0 / v.frameRate;
    }
    // Without a packet scan the finest rate the stream declares is the best estimate.
    AVRational finest = s->r_frame_rate.num > 0 ? s->r_frame_rate : rate;
    v.minFrameDuration = finest.num > 0 && finest.den > 0 ? 1.0 / av_q2d(finest) : v.frameDuration;
    v.start = streamStart(s);
    v.duration = streamDuration(input, s);
    v.bitRate = s->codecpar->bit_rate;
    v.frames = s->nb_frames;
    return v;
}

AudioTrack describeAudio(const AVFormatContext* input, const AVStream* s) {
    AudioTrack a;
    a.stream = s->index;
    a.codec = avcodec_get_name(s->codecpar->codec_id);
    a.codecTag = fourCharacterCode(s->codecpar->codec_tag);
    if (const char* name = avcodec_profile_name(s->codecpar->codec_id, s->codecpar->profile)) a.profile = name;
    a.sampleRate = s->codecpar->sample_rate;
    a.channels = s->codecpar->ch_layout.nb_channels;
    a.start = streamStart(s);
    a.duration = streamDuration(input, s);
    a.bitRate = s->codecpar->bit_rate;
    return a;
}

Decoder::Decoder(const std::string& path, AVFormatContext* input, int stream, int threads)
    : path_(path), input_(input), stream_(input->streams[stream]), packet_(makePacket()) {
    const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
    if (!codec) fail(path, std::string("no decoder for ") + avcodec_get_name(stream_->codecpar->codec_id));
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_) throw std::bad_alloc();
    int rc = avcodec_parameters_to_context(codec_.get(), stream_->codecpar);
    if (rc < 0) fail(path, "cannot set up the decoder", rc);
    codec_->pkt_timebase = stream_->time_base;
    codec_->thread_count = threads;
    if (threads != 1) codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    rc = avcodec_open2(codec_.get(), codec, nullptr);
    if (rc < 0) fail(path, "cannot open the decoder", rc);
    // MPEG-4 sample tables give exact track lengths, so stopping short of one means lost data.
    // Other formats (mp3 without a table of contents, say) only estimate theirs. A fragmented
    // movie declares only what its fragments hold, and their packets carry no lengths: the last
    // picture of one cut short by a crash seems to end early when it merely lasted long.
    declaredEnd_ = NAN;
    bool tables = std::string(input->iformat->name).starts_with("mov") && stream_->duration != AV_NOPTS_VALUE;
    if (tables) {
        try {
            tables = scanFragments(path).fragments == 0;
        } catch (const MediaError&) {
        }
    }
    if (tables) {
        double start = stream_->start_time != AV_NOPTS_VALUE ? seconds(stream_->start_time, stream_->time_base) : 0;
        declaredEnd_ = start + seconds(stream_->duration, stream_->time_base);
        reached_ = start;
    }
    // Only this stream's packets are wanted; the demuxer can skip the rest.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        input->streams[i]->discard = static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    // An MPEG-4 file's H.264 carries its units length-prefixed; the configuration record (which
    // starts with its version, 1) says how many bytes each length takes.
    const AVCodecParameters* par = stream_->codecpar;
    if (par->codec_id == AV_CODEC_ID_H264 && par->extradata_size >= 7 && par->extradata[0] == 1)
        nalLength_ = (par->extradata[4] & 3) + 1;
    passOver_ = NAN;
    skippedUpTo_ = NAN;
}

namespace {

// Whether a length-prefixed H.264 access unit holds slices only of a picture that no other picture
// is predicted from (reference indicator 0 on every slice) and nothing else the decoder keeps
// (parameter sets). Anything it cannot read through counts as needed.
bool unreferenced(const std::uint8_t* data, int size, int lengthBytes) {
    bool slices = false;
    for (int at = 0; at < size;) {
        if (size - at <= lengthBytes) return false;
        std::uint32_t n = 0;
        for (int k = 0; k < lengthBytes; ++k) n = (n << 8) | data[at + k];
        at += lengthBytes;
        if (n == 0 || n > static_cast<std::uint32_t>(size - at)) return false;
        const std::uint8_t header = data[at];
        switch (header & 0x1f) {
        case 1:  // a slice
        case 2:  // a slice's data partitions
        case 3:
        case 4:
            if (header & 0x60) return false;
            slices = true;
            break;
        case 6:   // supplemental information
        case 9:   // access unit delimiter
        case 12:  // filler
            break;
        default:
            return false;
        }
        at += static_cast<int>(n);
    }
    return slices;
}

}  // namespace

bool Decoder::leaveOut() {
    const AVPacket* p = packet_.get();
    if (p->pts == AV_NOPTS_VALUE) return false;
    // A picture is replaced on screen by the time when a later one starts by then. A picture no
    // other is predicted from comes after those it lies between in decoding order, so the later
    // one has been sent already.
    if (!std::isnan(passOver_) && nalLength_ > 0) {
        const auto later = sent_.upper_bound(p->pts);
        if (later != sent_.end() && seconds(*later, stream_->time_base) <= passOver_ + 1e-6 &&
            unreferenced(p->data, p->size, nalLength_)) {
            ++skipped_;
            const double t = seconds(p->pts, stream_->time_base);
            skippedUpTo_ = std::isnan(skippedUpTo_) ? t : std::max(skippedUpTo_, t);
            return true;
        }
    }
    // Only pictures sent count as evidence; reordering spans a few pictures, so the latest 64 do.
    sent_.insert(p->pts);
    if (sent_.size() > 64) sent_.erase(sent_.begin());
    return false;
}

void Decoder::skipDeblocking() { codec_->skip_loop_filter = AVDISCARD_ALL; }

bool Decoder::next(AVFrame* frame) {
    av_frame_unref(frame);
    for (;;) {
        int rc = avcodec_receive_frame(codec_.get(), frame);
        if (rc >= 0) {
            ++decoded_;
            return true;
        }
        if (rc == AVERROR_EOF) return false;
        if (rc != AVERROR(EAGAIN)) fail(path_, "cannot decode", rc);
        if (flushed_) return false;
        rc = av_read_frame(input_, packet_.get());
        if (rc == AVERROR_EOF) {
            checkComplete();
            flushed_ = true;
            avcodec_send_packet(codec_.get(), nullptr);
            continue;
        }
        if (rc < 0) fail(path_, "damaged or cut short", rc);
        if (packet_->flags & AV_PKT_FLAG_CORRUPT) {
            av_packet_unref(packet_.get());
            fail(path_, "damaged or cut short");
        }
        if (packet_->stream_index == stream_->index) {
            if ((packet_->flags & AV_PKT_FLAG_KEY) && packet_->dts != AV_NOPTS_VALUE) lastKey_ = packet_->dts;
            int64_t ts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
            if (ts != AV_NOPTS_VALUE)
                reached_ =
                    std::max(reached_, seconds(ts + std::max<int64_t>(packet_->duration, 0), stream_->time_base));
            if (leaveOut()) {
                av_packet_unref(packet_.get());
                continue;
            }
            rc = avcodec_send_packet(codec_.get(), packet_.get());
            // A packet the decoder refuses as invalid is skipped; anything else is fatal.
            if (rc < 0 && rc != AVERROR_INVALIDDATA && rc != AVERROR(EAGAIN)) {
                av_packet_unref(packet_.get());
                fail(path_, "cannot decode", rc);
            }
        }
        av_packet_unref(packet_.get());
    }
}

void Decoder::seek(double time) {
    int64_t ts = static_cast<int64_t>(std::floor(time / av_q2d(stream_->time_base)));
    int rc = av_seek_frame(input_, stream_->index, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) rc = av_seek_frame(input_, stream_->index, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    if (rc < 0) fail(path_, "cannot seek", rc);
    avcodec_flush_buffers(codec_.get());
    flushed_ = false;
    reached_ = time;
    lastKey_ = AV_NOPTS_VALUE;
    sent_.clear();
    skippedUpTo_ = NAN;
}

bool Decoder::passedKeyFor(double time) const {
    if (lastKey_ == AV_NOPTS_VALUE) return false;
    // The same search as the demuxer's seek: the index holds the key frames by decode time.
    int64_t ts = static_cast<int64_t>(std::floor(time / av_q2d(stream_->time_base)));
    int i = av_index_search_timestamp(stream_, ts, AVSEEK_FLAG_BACKWARD);
    if (i < 0) return false;
    const AVIndexEntry* key = avformat_index_get_entry(stream_, i);
    return key && key->timestamp <= lastKey_;
}

void Decoder::checkComplete() const {
    if (std::isfinite(declaredEnd_) && reached_ + 0.1 < declaredEnd_) fail(path_, "damaged or cut short");
}

double Decoder::timeOf(const AVFrame* frame) const {
    int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    return ts == AV_NOPTS_VALUE ? 0.0 : seconds(ts, stream_->time_base);
}

}  // namespace tavo::media::detail
