#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "platform/media/media_internal.h"

namespace tavo::media {

using namespace detail;

namespace {

struct SwrFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

// Decodes one audio stream and places the resampled sound on the file's timeline: output frame k
// is time k / rate. Each decoded frame is placed by its own time stamp, so a late start becomes
// leading silence and priming that the container marks with negative times is cut away.
class AudioPlacer {
public:
    AudioPlacer(const std::string& path, const AudioFormat& format, int track) : path_(path), format_(format) {
        if (format.sampleRate <= 0 || format.sampleRate > 768000)
            fail(path, "unusable sample rate " + std::to_string(format.sampleRate));
        if (format.channels <= 0 || format.channels > 16)
            fail(path, "unusable channel count " + std::to_string(format.channels));
        input_ = openInput(path);
        int s = findStream(input_.get(), AVMEDIA_TYPE_AUDIO, track);
        if (s < 0) fail(path, track == 0 ? "no audio track" : "no audio track " + std::to_string(track));
        decoder_.emplace(path, input_.get(), s, 1);
        // A movie's timeline is its own; a plain audio file starts where its sound starts (an mp3
        // reports its encoder delay as a late start once the delay is removed).
        const AVStream* st = input_->streams[s];
        if (findStream(input_.get(), AVMEDIA_TYPE_VIDEO, 0) < 0 && st->start_time != AV_NOPTS_VALUE &&
            st->start_time > 0)
            origin_ = seconds(st->start_time, st->time_base);
        av_channel_layout_default(&outLayout_, format.channels);
        // The declared length (the stream's, else the file's), for reading to the end in one
        // allocation instead of growing a long take's sound by doubling.
        double length = st->duration != AV_NOPTS_VALUE && st->duration > 0 ? seconds(st->duration, st->time_base)
                        : input_->duration > 0 ? static_cast<double>(input_->duration) / AV_TIME_BASE
                                               : 0.0;
        if (std::isfinite(length) && length > 0 && length < 24 * 3600) expected_ = (length + 0.5) * format.sampleRate;
    }
    ~AudioPlacer() { av_channel_layout_uninit(&outLayout_); }

    // Fills out[0, frames) with the sound of [first, first + frames) in output frames; frames < 0
    // reads to the end of the track and grows `out` as needed.
    void run(int64_t first, int64_t frames, std::vector<float>& out) { run(first, frames, out, {}); }

    // Reads the whole track, handing `sink` the frames that are final: the sound is only held
    // while a frame placed by its own time stamp could still write over it.
    void stream(const AudioSink& sink) {
        std::vector<float> held;
        run(0, -1, held, sink);
        if (!held.empty()) sink(held);
    }

private:
    void run(int64_t first, int64_t frames, std::vector<float>& out, const AudioSink& sink) {
        const int ch = format_.channels;
        const bool open = frames < 0;
        if (!open) out.assign(static_cast<std::size_t>(frames) * ch, 0.0f);
        if (open && !sink) out.reserve(static_cast<std::size_t>(expected_) * ch);
        if (first > 0) {
            // Start a little early: the decoder needs a few packets to settle after a jump.
            double t = static_cast<double>(first) / format_.sampleRate + origin_ - 0.5;
            if (t > 0) decoder_->seek(t);
        }
        FramePtr frame = makeFrame();
        bool placed = false;
        int64_t cursor = 0;  // output frame where the resampler's next output sample goes
        std::vector<float> chunk;
        auto emit = [&](const uint8_t* const* data, int count) {
            int room = swr_get_out_samples(swr_.get(), count);
            if (room <= 0) return;
            chunk.resize(static_cast<std::size_t>(room) * ch);
            uint8_t* dst = reinterpret_cast<uint8_t*>(chunk.data());
            int got = swr_convert(swr_.get(), &dst, room, const_cast<const uint8_t**>(data), count);
            if (got < 0) fail(path_, "cannot convert the sound", got);
            put(chunk.data(), got, cursor - first - base_, out, open);
            cursor += got;
            if (sink) release(cursor - first - base_, out, sink);
        };
        while (decoder_->next(frame.get())) {
            configure(frame.get());
            double t = decoder_->timeOf(frame.get()) - origin_;
            int64_t at = std::llround(t * format_.sampleRate);
            if (!placed) {
                cursor = at;
                placed = true;
            } else {
                // Where this frame's first sample would land if the stream were continuous.
                int64_t expected = cursor + swr_get_delay(swr_.get(), format_.sampleRate);
                if (std::llabs(at - expected) > format_.sampleRate / 50) cursor += at - expected;
            }
            emit(frame->extended_data, frame->nb_samples);
            if (!open && cursor - first >= frames) return;
        }
        if (swr_) emit(nullptr, 0);
    }

    // Hands on what lies more than a hold-back before `upTo` (in frames of `out`).
    void release(int64_t upTo, std::vector<float>& out, const AudioSink& sink) {
        const int ch = format_.channels;
        const int64_t keep = format_.sampleRate;  // far more than the drift a frame is let off with
        const int64_t done = std::min<int64_t>(upTo - keep, static_cast<int64_t>(out.size() / ch));
        if (done < keep) return;  // hand on in pieces of a second or more
        sink(std::span<const float>(out.data(), static_cast<std::size_t>(done) * ch));
        out.erase(out.begin(), out.begin() + done * ch);
        base_ += done;
    }

    void configure(const AVFrame* f) {
        if (swr_ && f->sample_rate == inRate_ && f->format == inFormat_ &&
            av_channel_layout_compare(&f->ch_layout, &inLayout_) == 0)
            return;
        av_channel_layout_uninit(&inLayout_);
        av_channel_layout_copy(&inLayout_, &f->ch_layout);
        inRate_ = f->sample_rate;
        inFormat_ = f->format;
        AVChannelLayout layout{};
        if (inLayout_.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&layout, inLayout_.nb_channels);
        else
            av_channel_layout_copy(&layout, &inLayout_);
        SwrContext* raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &outLayout_, AV_SAMPLE_FMT_FLT, format_.sampleRate, &layout,
                                     static_cast<AVSampleFormat>(inFormat_), inRate_, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (rc < 0 || !raw) fail(path_, "cannot convert the sound", rc);
        swr_.reset(raw);
        rc = swr_init(raw);
        if (rc < 0) fail(path_, "cannot convert the sound", rc);
    }

    void put(const float* src, int count, int64_t at, std::vector<float>& out, bool open) {
        const int ch = format_.channels;
        int64_t lo = std::max<int64_t>(at, 0);
        int64_t hi = at + count;
        if (open) {
            if (hi > static_cast<int64_t>(out.size() / ch)) out.resize(static_cast<std::size_t>(hi) * ch, 0.0f);
        } else {
            hi = std::min<int64_t>(hi, static_cast<int64_t>(out.size() / ch));
        }
        if (hi <= lo) return;
        std::memcpy(out.data() + lo * ch, src + (lo - at) * ch, static_cast<std::size_t>(hi - lo) * ch * sizeof(float));
    }

    std::string path_;
    AudioFormat format_;
    InputPtr input_;
    std::optional<Decoder> decoder_;
    std::unique_ptr<SwrContext, SwrFreer> swr_;
    AVChannelLayout outLayout_{};
    AVChannelLayout inLayout_{};
    int inRate_ = 0;
    int inFormat_ = -1;
    double origin_ = 0;    // file time of time 0
    double expected_ = 0;  // output frames the whole track is expected to give; 0 if unknown
    int64_t base_ = 0;     // output frames already handed on by stream()
};

}  // namespace

std::vector<float> readAudio(const std::string& path, const AudioFormat& format, int track) {
    AudioPlacer placer(path, format, track);
    std::vector<float> out;
    placer.run(0, -1, out);
    return out;
}

void streamAudio(const std::string& path, const AudioFormat& format, const AudioSink& sink, int track) {
    AudioPlacer placer(path, format, track);
    placer.stream(sink);
}

std::vector<float> readAudio(const std::string& path, const AudioFormat& format, double start, double end, int track) {
    if (!std::isfinite(start) || !std::isfinite(end)) fail(path, "the time range to read is not finite");
    AudioPlacer placer(path, format, track);
    std::vector<float> out;
    int64_t frames = std::max<int64_t>(0, std::llround((end - start) * format.sampleRate));
    placer.run(std::llround(start * format.sampleRate), frames, out);
    return out;
}

}  // namespace tavo::media
