/*
 * Copies a movie's first video track, without re-encoding, into a new file beside an AAC track
 * encoded from the given samples. The samples are queued whole before the header is written; after
 * that the decode time of each video packet decides how far the sound is encoded, which keeps the
 * two interleaved. The output takes its final name only in the commit at the end.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/media/muxing.h"

namespace tavo::media {

using namespace detail;

void remux(const std::string& movie, const std::vector<float>& samples, const std::string& output,
           const AudioSettings& settings) {
    constexpr double kAudioLead = 0.5;  // seconds of sound written ahead of the picture
    InputPtr input = openInput(movie);
    int index = findStream(input.get(), AVMEDIA_TYPE_VIDEO, 0);
    if (index < 0) fail(movie, "no video track");
    for (unsigned i = 0; i < input->nb_streams; ++i)
        input->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVStream* in = input->streams[index];

    OutputFile file(output);
    AVStream* out = file.addStream();
    int rc = avcodec_parameters_copy(out->codecpar, in->codecpar);
    if (rc < 0) fail(output, "cannot set up the video track", rc);
    // Cleared so that the muxer picks a tag that suits the output container.
    out->codecpar->codec_tag = 0;
    out->time_base = in->time_base;
    out->avg_frame_rate = in->avg_frame_rate;
    // The rotation and other stream-wide facts travel with the packets.
    for (int i = 0; i < in->nb_side_data; ++i) {
        const AVPacketSideData& sd = in->side_data[i];
        uint8_t* copy = av_stream_new_side_data(out, sd.type, sd.size);
        if (!copy) throw std::bad_alloc();
        std::memcpy(copy, sd.data, sd.size);
    }
    AacTrack audio(file, settings.channels, settings.bitRate);
    // The samples are interleaved, so 96000 of them in 2 channels are 48000 frames, one second;
    // settings.channels must not be 0.
    audio.add(samples.data(), samples.size() / static_cast<std::size_t>(settings.channels));
    file.begin();

    // MPEG-4 sample tables give the track's exact length: a file whose packets stop short of it
    // lost data, and a copy of it must fail rather than come out silently shorter.
    double declaredEnd = NAN;
    double reached = 0;
    if (std::string(input->iformat->name).starts_with("mov") && in->duration != AV_NOPTS_VALUE) {
        reached = in->start_time != AV_NOPTS_VALUE ? seconds(in->start_time, in->time_base) : 0;
        declaredEnd = reached + seconds(in->duration, in->time_base);
    }

    PacketPtr packet = makePacket();
    for (;;) {
        rc = av_read_frame(input.get(), packet.get());
        if (rc == AVERROR_EOF) {
            // Allows 0.1 s of slack: with a declared end of 10 s, reaching 9.95 s passes and 9.8 s
            // fails. A NAN end turns the check off.
            if (std::isfinite(declaredEnd) && reached + 0.1 < declaredEnd) fail(movie, "damaged or cut short");
            break;
        }
        if (rc < 0) fail(movie, "damaged or cut short", rc);
        if (packet->flags & AV_PKT_FLAG_CORRUPT) {
            av_packet_unref(packet.get());
            fail(movie, "damaged or cut short");
        }
        if (packet->stream_index != index) {
            av_packet_unref(packet.get());
            continue;
        }
        if (packet->pts != AV_NOPTS_VALUE)
            reached = std::max(reached, seconds(packet->pts + std::max<int64_t>(packet->duration, 0), in->time_base));
        int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        // A packet at 2 s lets the sound run to (2 + 0.5) * 48000 = frame 120000. One without
        // timestamps leaves the sound where it is.
        if (ts != AV_NOPTS_VALUE)
            audio.encodeUntil(std::llround((seconds(ts, in->time_base) + kAudioLead) * AacTrack::kRate), false);
        // Converted only now because writing the header may change the output stream's time base.
        av_packet_rescale_ts(packet.get(), in->time_base, out->time_base);
        packet->stream_index = out->index;
        packet->pos = -1;
        file.write(packet.get());
    }
    // Drains the sound still queued, even where it outlasts the picture; it has to come before
    // commit() writes the trailer.
    audio.encodeUntil(std::numeric_limits<int64_t>::max(), true);
    file.commit();
}

}  // namespace tavo::media
