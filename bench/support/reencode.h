// The reference the render benchmarks hold `render` against: ffmpeg re-encoding a movie at the
// settings of our own movie writer, so the ratio shows what the render adds to the encoder's cost.
#pragma once

#include <string>
#include <vector>

namespace bench {

// ffmpeg's arguments to re-encode `in` (picture only) into `out`: libx264 High, veryfast,
// 12 Mb/s with the writer's VBV cap, a two-second GOP at 30 fps, two threads and, as the writer,
// no look-ahead thread of the encoder's own (the look-ahead runs on the thread that feeds it).
inline std::vector<std::string> reencodeAtWriterSettings(const std::string& in, const std::string& out) {
    return {"ffmpeg",   "-nostdin", "-y",         "-i",   in,         "-an", "-c:v",         "libx264",
            "-preset",  "veryfast", "-profile:v", "high", "-b:v",     "12M", "-maxrate",     "18M",
            "-bufsize", "24M",      "-g",         "60",   "-threads", "2",   "-x264-params", "sync-lookahead=0",
            out};
}

// The same with the encoder's own look-ahead thread, as ffmpeg sets it by default: some 30 MB
// more, and a little more of two cores kept busy.
inline std::vector<std::string> reencodeWithLookaheadThread(const std::string& in, const std::string& out) {
    std::vector<std::string> a = reencodeAtWriterSettings(in, out);
    a.erase(a.end() - 3, a.end() - 1);
    return a;
}

}  // namespace bench
