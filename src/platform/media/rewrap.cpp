#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/media/muxing.h"

namespace tavo::media {

using namespace detail;

void rewrap(const std::string& movie, const std::string& output) {
    InputPtr input = openInput(movie);
    OutputFile file(output);
    // Input stream number -> output stream, and the input's end as its sample tables declare it.
    struct Route {
        AVStream* out = nullptr;
        double declaredEnd = NAN;
        double reached = 0;
        // The packet before, held until the next one tells how long it lasts: packets read from
        // fragments may carry no duration, and the copy's sample tables need one for each.
        PacketPtr held;
        int64_t step = 0;  // the last known gap between two packets (input time base)
        int64_t firstDts = AV_NOPTS_VALUE;
    };
    std::map<int, Route> routes;
    // A plain MPEG-4 file declares each track's length in its sample tables, and packets that
    // stop short of it mean lost data. A fragmented one declares only what its fragments hold.
    bool mp4 = std::string(input->iformat->name).starts_with("mov");
    if (mp4) {
        try {
            mp4 = scanFragments(movie).fragments == 0;
        } catch (const MediaError&) {
        }
    }
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* in = input->streams[i];
        const AVMediaType type = in->codecpar->codec_type;
        const bool picture = type == AVMEDIA_TYPE_VIDEO && !(in->disposition & AV_DISPOSITION_ATTACHED_PIC);
        if (!picture && type != AVMEDIA_TYPE_AUDIO) {
            in->discard = AVDISCARD_ALL;
            continue;
        }
        Route r;
        r.out = file.addStream();
        int rc = avcodec_parameters_copy(r.out->codecpar, in->codecpar);
        if (rc < 0) fail(output, "cannot set up a track", rc);
        r.out->codecpar->codec_tag = 0;
        r.out->time_base = in->time_base;
        r.out->avg_frame_rate = in->avg_frame_rate;
        for (int k = 0; k < in->nb_side_data; ++k) {
            const AVPacketSideData& sd = in->side_data[k];
            uint8_t* copy = av_stream_new_side_data(r.out, sd.type, sd.size);
            if (!copy) throw std::bad_alloc();
            std::memcpy(copy, sd.data, sd.size);
        }
        if (mp4 && in->duration != AV_NOPTS_VALUE) {
            r.reached = in->start_time != AV_NOPTS_VALUE ? seconds(in->start_time, in->time_base) : 0;
            r.declaredEnd = r.reached + seconds(in->duration, in->time_base);
        }
        routes[static_cast<int>(i)] = std::move(r);
    }
    if (routes.empty()) fail(movie, "no video or audio track");
    file.begin();
    auto send = [&file](Route& r, AVStream* in) {
        av_packet_rescale_ts(r.held.get(), in->time_base, r.out->time_base);
        r.held->stream_index = r.out->index;
        r.held->pos = -1;
        file.write(r.held.get());  // leaves it empty
    };

    PacketPtr packet = makePacket();
    for (;;) {
        int rc = av_read_frame(input.get(), packet.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) fail(movie, "damaged or cut short", rc);
        if (packet->flags & AV_PKT_FLAG_CORRUPT) {
            av_packet_unref(packet.get());
            fail(movie, "damaged or cut short");
        }
        auto it = routes.find(packet->stream_index);
        if (it == routes.end()) {
            av_packet_unref(packet.get());
            continue;
        }
        Route& r = it->second;
        AVStream* in = input->streams[packet->stream_index];
        if (r.firstDts == AV_NOPTS_VALUE) r.firstDts = packet->dts;
        if (packet->pts != AV_NOPTS_VALUE)
            r.reached =
                std::max(r.reached, seconds(packet->pts + std::max<int64_t>(packet->duration, 0), in->time_base));
        if (r.held) {
            if (r.held->dts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE && packet->dts > r.held->dts)
                r.step = packet->dts - r.held->dts;
            if (r.held->duration <= 0) r.held->duration = r.step;
            send(r, in);
        } else {
            r.held = makePacket();
        }
        av_packet_move_ref(r.held.get(), packet.get());
    }
    for (auto& [index, r] : routes) {
        if (r.held && r.held->data) {
            // The last one lasts to where the track's samples end: a picture that stays on until
            // the stop lasts longer than the gap before it.
            AVStream* in = input->streams[index];
            if (r.held->duration <= 0 && in->duration > 0 && r.firstDts != AV_NOPTS_VALUE &&
                r.held->dts != AV_NOPTS_VALUE)
                r.held->duration = r.firstDts + in->duration - r.held->dts;
            if (r.held->duration <= 0) r.held->duration = r.step;
            send(r, in);
        }
        if (std::isfinite(r.declaredEnd) && r.reached + 0.1 < r.declaredEnd) fail(movie, "damaged or cut short");
    }
    file.commit();
}

namespace {

// Top-level boxes of an MPEG-4 file: each starts with a 32-bit size (1: a 64-bit size follows,
// 0: the box runs to the end of the file) and a four-character type.
struct Box {
    std::string type;
    std::uint64_t start = 0, end = 0;
};

}  // namespace

FragmentScan scanFragments(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path, "cannot open", AVERROR(errno));
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) fail(path, "cannot read its size: " + ec.message());

    FragmentScan scan;
    bool header = false;
    std::uint64_t at = 0;
    std::uint64_t pendingMoof = 0;  // end of a fragment header still waiting for its data
    while (at + 8 <= size) {
        unsigned char h[16];
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(h), 8)) break;
        std::uint64_t len =
            (std::uint64_t{h[0]} << 24) | (std::uint64_t{h[1]} << 16) | (std::uint64_t{h[2]} << 8) | h[3];
        std::uint64_t headerLen = 8;
        if (len == 1) {
            if (at + 16 > size || !in.read(reinterpret_cast<char*>(h + 8), 8)) break;
            len = 0;
            for (int k = 8; k < 16; ++k) len = (len << 8) | h[k];
            headerLen = 16;
        } else if (len == 0) {
            len = size - at;
        }
        if (len < headerLen || at + len > size) break;  // cut off inside this box
        Box box{std::string(reinterpret_cast<char*>(h + 4), 4), at, at + len};
        at = box.end;
        if (box.type == "moov") {
            header = true;
            scan.keep = box.end;
        } else if (box.type == "moof") {
            pendingMoof = box.end;
        } else if (box.type == "mdat") {
            if (pendingMoof) {
                ++scan.fragments;
                scan.keep = box.end;
                pendingMoof = 0;
            }
        } else if (header && !pendingMoof) {
            scan.keep = box.end;  // a complete index or padding box after the fragments
        } else if (!header) {
            scan.keep = box.end;  // the file type box ahead of the movie header
        }
    }
    if (!header) fail(path, "no complete movie header: nothing of it can be played");
    return scan;
}

FragmentScan trimFragments(const std::string& path) {
    FragmentScan scan = scanFragments(path);
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) != scan.keep && !ec) std::filesystem::resize_file(path, scan.keep, ec);
    if (ec) fail(path, "cannot cut off the damaged end: " + ec.message());
    return scan;
}

}  // namespace tavo::media
