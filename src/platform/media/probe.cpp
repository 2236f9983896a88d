/*
 * Describes a movie from its container headers and, when asked to be precise, from the timestamps
 * of its packets as well. The packet loop gathers an end time per stream and the frame times of
 * video streams; the last loop turns these into start, length, frame count and shortest gap.
 * Precision costs a read through the whole file, and damage met on the way fails the call instead
 * of giving partial figures.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "platform/media/media_internal.h"

namespace tavo::media {

using namespace detail;

MovieInfo probe(const std::string& path, bool precise) {
    InputPtr input = openInput(path);
    MovieInfo info;
    info.path = path;
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        info.duration = static_cast<double>(input->duration) / AV_TIME_BASE;
    info.bitRate = input->bit_rate;
    std::map<int, std::size_t> videoOf;  // stream number -> index into info.video
    for (int i = 0;; ++i) {
        int s = findStream(input.get(), AVMEDIA_TYPE_VIDEO, i);
        if (s < 0) break;
        videoOf[s] = info.video.size();
        info.video.push_back(describeVideo(input.get(), input->streams[s]));
    }
    for (int i = 0;; ++i) {
        int s = findStream(input.get(), AVMEDIA_TYPE_AUDIO, i);
        if (s < 0) break;
        info.audio.push_back(describeAudio(input.get(), input->streams[s]));
    }
    if (!precise) return info;

    // Every packet's span, without decoding: the true end of each track, and the frame times from
    // which the shortest frame duration follows.
    const bool exactTables = std::string(input->iformat->name).starts_with("mov");
    std::map<int, std::vector<int64_t>> times;
    std::map<int, double> ends;
    PacketPtr packet = makePacket();
    for (;;) {
        int rc = av_read_frame(input.get(), packet.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) fail(path, "damaged or cut short", rc);
        // Taken before the unref below, which resets the packet's flags.
        bool corrupt = packet->flags & AV_PKT_FLAG_CORRUPT;
        const AVStream* s = input->streams[packet->stream_index];
        // A packet with neither timestamp adds to no end time and is left out of the frame count.
        int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (pts != AV_NOPTS_VALUE) {
            double end = seconds(pts + std::max<int64_t>(packet->duration, 0), s->time_base);
            double& e = ends[s->index];
            e = std::max(e, end);
            if (videoOf.count(s->index)) times[s->index].push_back(pts);
        }
        av_packet_unref(packet.get());
        if (corrupt) fail(path, "damaged or cut short");
    }
    double longest = 0;
    for (auto& [stream, end] : ends) longest = std::max(longest, end);
    // The container's own duration stays only when no packet carried a timestamp.
    if (!ends.empty()) info.duration = longest;
    for (auto& [stream, ts] : times) {
        VideoTrack& v = info.video[videoOf[stream]];
        // Packets arrive in decode order, so with B-frames the times need not ascend; first, last
        // and neighbouring frames can be told only once sorted.
        std::sort(ts.begin(), ts.end());
        const AVStream* st = input->streams[stream];
        AVRational tb = st->time_base;
        // Packets may come without durations; the last frame then lasts as the track header says
        // (MPEG-4 sample tables are exact), or one nominal frame.
        if (!ts.empty()) {
            double last = seconds(ts.back(), tb);
            double end = last + v.frameDuration;
            if (exactTables && st->duration != AV_NOPTS_VALUE)
                end = std::max(last, (st->start_time != AV_NOPTS_VALUE ? seconds(st->start_time, tb) : 0) +
                                         seconds(st->duration, tb));
            ends[stream] = std::max(ends[stream], end);
            longest = std::max(longest, ends[stream]);
            info.duration = longest;
        }
        int64_t shortest = std::numeric_limits<int64_t>::max();
        // Equal times are skipped so that a duplicate cannot make the gap zero: 0, 1000, 1000,
        // 3000 gives 1000. With fewer than two distinct times, minFrameDuration keeps the value it
        // had.
        for (std::size_t k = 1; k < ts.size(); ++k)
            if (ts[k] > ts[k - 1]) shortest = std::min(shortest, ts[k] - ts[k - 1]);
        if (shortest != std::numeric_limits<int64_t>::max()) v.minFrameDuration = seconds(shortest, tb);
        v.frames = static_cast<int64_t>(ts.size());
        if (!ts.empty()) {
            v.start = seconds(ts.front(), tb);
            // Measured from the track's own first frame: a start of 0.5 s and an end of 10.5 s
            // give 10 s.
            v.duration = ends[stream] - v.start;
        }
    }
    return info;
}

}  // namespace tavo::media
