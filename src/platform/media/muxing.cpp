/*
 * Writes an MP4 movie through libavformat and feeds it an AAC sound track. A plain movie is built
 * under a temporary name beside the destination and renamed there on commit, while a fragmented
 * one is written straight to the destination. Tracks are added first, then the header is begun,
 * packets are written, and commit finishes the file; an output destroyed before that is discarded.
 * Sound is queued as interleaved floats, cut into encoder frames, and its packets go either to the
 * file or into the caller's list.
 */
#include "platform/media/muxing.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/files/file_modes.h"
#include "platform/tempfile/temporary_file.h"

namespace tavo::media::detail {

OutputFile::OutputFile(const std::string& destination, bool fragmented)
    : destination_(destination), fragmented_(fragmented) {
    quietLibraries();
    if (destination.empty() || destination.back() == '/') fail(destination, "not a file name");
    if (fragmented) {
        // Written where it stays: not listed with the stop signals' clean-up, which would remove
        // exactly what this mode is there to keep.
        temp_ = destination;
        int rc = avformat_alloc_output_context2(&context_, nullptr, "mp4", temp_.c_str());
        if (rc < 0 || !context_) fail(destination, "cannot set up the movie", rc);
        rc = avio_open(&context_->pb, temp_.c_str(), AVIO_FLAG_WRITE);
        // A destructor does not run for an object whose constructor fails, so the context is
        // released by hand before reporting.
        if (rc < 0) {
            avformat_free_context(context_);
            context_ = nullptr;
            fail(destination, "cannot write", rc);
        }
        return;
    }
    // The private, unique name is listed with the stop signals' clean-up; the libraries then
    // reopen it for writing.
    std::string pattern = TemporaryFile::besidePattern(destination);
    int fd = TemporaryFile::createListed(pattern);
    // errno is read before any other call can overwrite it.
    if (fd < 0) fail(destination, std::string("cannot create a file beside it: ") + std::strerror(errno));
    close(fd);
    temp_ = pattern;
    int rc = avformat_alloc_output_context2(&context_, nullptr, "mp4", temp_.c_str());
    if (rc < 0 || !context_) {
        TemporaryFile::removeListed(temp_);
        fail(destination, "cannot set up the movie", rc);
    }
    rc = avio_open(&context_->pb, temp_.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
        avformat_free_context(context_);
        context_ = nullptr;
        TemporaryFile::removeListed(temp_);
        fail(destination, "cannot write", rc);
    }
}

OutputFile::~OutputFile() { discard(); }

// Streams must exist before begin() writes the header. The context owns the returned stream, so
// the pointer is good only until the context is freed.
AVStream* OutputFile::addStream() {
    AVStream* s = avformat_new_stream(context_, nullptr);
    if (!s) throw std::bad_alloc();
    return s;
}

void OutputFile::begin() {
    AVDictionary* options = nullptr;
    if (fragmented_) {
        // A fragment at every key frame and at least every 2 s; each packet's bytes go to the
        // system at once, so a finished fragment is on disk even if the process dies next; the
        // interleaving waits at most 1 s for a quiet track, so pictures are not held back in
        // memory while a sound source delivers nothing. The movie header waits for the first
        // fragment, when the tracks' start delays (B-frame reordering, encoder priming) are known
        // and go into its edit lists: picture and sound stay aligned.
        av_dict_set(&options, "movflags", "+frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
        av_dict_set(&options, "frag_duration", "2000000", 0);
        av_dict_set(&options, "flush_packets", "1", 0);
        av_dict_set(&options, "max_interleave_delta", "1000000", 0);
    } else {
        av_dict_set(&options, "movflags", "+faststart", 0);
    }
    int rc = avformat_write_header(context_, &options);
    // The muxer leaves unused entries in the dictionary, so it is freed before the result is
    // checked, on success and failure alike.
    av_dict_free(&options);
    if (rc < 0) fail(destination_, "cannot start the movie", rc);
    begun_ = true;
}

// libavformat takes over the packet's reference and leaves the packet blank, which lets
// AacTrack::send reuse the same one for its next packet.
void OutputFile::write(AVPacket* packet) {
    int rc = av_interleaved_write_frame(context_, packet);
    if (rc < 0) fail(destination_, "cannot write", rc);
}

// The trailer comes first because it writes out packets still queued for interleaving and, with
// faststart, moves the index to the front. Closing then reports late write errors before the
// rename. done_ is set only at the end, so after a failure discard() still cleans up.
void OutputFile::commit() {
    int rc = av_write_trailer(context_);
    if (rc < 0) fail(destination_, "cannot finish the movie", rc);
    rc = avio_closep(&context_->pb);
    if (rc < 0) fail(destination_, "cannot finish the movie", rc);
    if (fragmented_) {
        avformat_free_context(context_);
        context_ = nullptr;
        done_ = true;
        return;
    }
    // A replaced movie keeps its permissions, as a replaced document does.
    chmod(temp_.c_str(), files::replacingMode(destination_));
    // Runs after the close and the permission change, so the destination name goes straight to a
    // complete file with its final mode.
    if (const int code = TemporaryFile::renameListed(temp_, destination_); code != 0)
        fail(destination_, std::string("cannot move the finished movie into place: ") + std::strerror(code));
    avformat_free_context(context_);
    context_ = nullptr;
    done_ = true;
}

// Does nothing after a commit or an earlier discard. A fragmented file stays on disk with whatever
// it received; a plain one loses its temporary file. pb is null if commit() had already closed it,
// hence the check.
void OutputFile::discard() {
    if (done_) return;
    done_ = true;
    if (context_) {
        if (context_->pb) avio_closep(&context_->pb);
        avformat_free_context(context_);
        context_ = nullptr;
    }
    if (!fragmented_) TemporaryFile::removeListed(temp_);
}

void OutputFile::remove() {
    // Saved first because discard() sets done_. After a plain commit temp_ no longer names this
    // movie, so it is not unlinked; in fragmented mode temp_ is the destination and goes even
    // after a commit.
    const bool wasDone = done_;
    discard();
    if (fragmented_ || !wasDone) ::unlink(temp_.c_str());
}

AacTrack::AacTrack(OutputFile& file, int channels, std::int64_t bitRate)
    : file_(file), frame_(makeFrame()), packet_(makePacket()), channels_(channels) {
    const std::string& path = file.destination();
    if (channels < 1 || channels > 8) fail(path, "unusable audio channel count " + std::to_string(channels));
    if (bitRate <= 0) fail(path, "unusable audio bit rate");
    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (!aac) fail(path, "no AAC encoder");
    codec_.reset(avcodec_alloc_context3(aac));
    if (!codec_) throw std::bad_alloc();
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = kRate;
    av_channel_layout_default(&codec_->ch_layout, channels);
    codec_->bit_rate = bitRate;
    codec_->profile = FF_PROFILE_AAC_LOW;
    codec_->time_base = {1, kRate};
    // Has to be set before the encoder opens: MP4 keeps the codec configuration in the track
    // header, and the parameters copied below carry it there.
    if (file.context()->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(codec_.get(), aac, nullptr);
    if (rc < 0) fail(path, "cannot open the AAC encoder", rc);
    stream_ = file.addStream();
    stream_->time_base = {1, kRate};
    rc = avcodec_parameters_from_context(stream_->codecpar, codec_.get());
    if (rc < 0) fail(path, "cannot set up the audio track", rc);
}

void AacTrack::add(const float* samples, std::size_t frames) {
    // Drops consumed frames only once they exceed half the queue, so fewer frames are moved than
    // are dropped. With 2 channels, 4800 floats and offset_ 1500, 3000 > 2400 holds: 3000 floats
    // go and 900 frames stay.
    if (offset_ > 0 && offset_ * 2 > pending_.size() / channels_) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset_ * channels_));
        offset_ = 0;
    }
    pending_.insert(pending_.end(), samples, samples + frames * channels_);
    appended_ += static_cast<std::int64_t>(frames);
}

void AacTrack::addSilence(std::size_t frames) {
    pending_.resize(pending_.size() + frames * channels_, 0.0f);
    appended_ += static_cast<std::int64_t>(frames);
}

// A null frame drains the encoder. One frame may yield no packet or several, so the loop reads
// until the encoder wants more input or reports its end.
void AacTrack::send(const AVFrame* frame, std::vector<PacketPtr>* keep) {
    int rc = avcodec_send_frame(codec_.get(), frame);
    if (rc < 0) fail(file_.destination(), "cannot encode the sound", rc);
    for (;;) {
        rc = avcodec_receive_packet(codec_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) fail(file_.destination(), "cannot encode the sound", rc);
        // The muxer may change the stream's time base when it writes the header, so encoding
        // belongs after begin().
        av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        if (keep) {
            keep->push_back(makePacket());
            av_packet_move_ref(keep->back().get(), packet_.get());
        } else {
            file_.write(packet_.get());
        }
    }
}

void AacTrack::encodeUntil(std::int64_t until, bool last) { encode(until, last, nullptr); }

// Never passes the last flag, so a partial frame stays queued and the encoder stays open. The kept
// packets already carry their stream index and time base.
void AacTrack::encodeInto(std::int64_t until, std::vector<PacketPtr>& packets) { encode(until, false, &packets); }

void AacTrack::encode(std::int64_t until, bool last, std::vector<PacketPtr>* keep) {
    if (flushed_) return;
    const std::int64_t size = codec_->frame_size > 0 ? codec_->frame_size : 1024;
    // Keeps the copy below inside the queue, which holds appended_ - encoded_ frames from offset_
    // on.
    until = std::min(until, appended_);
    while (encoded_ < until) {
        std::int64_t n = std::min(size, until - encoded_);
        // Only the final frame may be short. With until 3000 and size 1024, two frames go out and
        // 952 samples wait; with last set, those 952 are sent too.
        if (n < size && !last) break;
        // The encoder may still hold the previous buffer, so each pass drops its reference and
        // allocates anew; this also clears the fields, which are then set again.
        av_frame_unref(frame_.get());
        frame_->nb_samples = static_cast<int>(n);
        frame_->format = AV_SAMPLE_FMT_FLTP;
        frame_->sample_rate = kRate;
        av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
        int rc = av_frame_get_buffer(frame_.get(), 0);
        if (rc < 0) fail(file_.destination(), "cannot encode the sound", rc);
        const float* src = pending_.data() + offset_ * channels_;
        for (int c = 0; c < channels_; ++c) {
            float* dst = reinterpret_cast<float*>(frame_->extended_data[c]);
            // Interleaved to planar: in stereo, channel 1 at k = 2 comes from src[5].
            for (std::int64_t k = 0; k < n; ++k) dst[k] = src[k * channels_ + c];
        }
        // Timestamps count samples per channel, matching the 1/kRate time base: 0, 1024, 2048 with
        // 1024-sample frames.
        frame_->pts = encoded_;
        offset_ += static_cast<std::size_t>(n);
        encoded_ += n;
        send(frame_.get(), keep);
    }
    if (last) {
        send(nullptr, keep);
        // A drained encoder accepts no more frames, so later calls return at the top.
        flushed_ = true;
    }
}

}  // namespace tavo::media::detail
