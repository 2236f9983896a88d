// Small generated clips for the media tests: every picture carries its frame number as a
// barcode of white boxes, and the sound holds one short click at a known time.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/media/media.h"
#include "support/run_process.h"

namespace tavo::media::testing {

inline constexpr int kBits = 7;  // frame numbers up to 127
inline constexpr int kClipW = 160, kClipH = 96;
inline constexpr double kFps = 30;
inline constexpr double kClick = 1.0;  // seconds

// Runs a Debian tool by name (the process runner wants a path).
inline test::ProcessResult tool(std::vector<std::string> argv) {
    argv[0] = "/usr/bin/" + argv[0];
    return test::runProcess(argv);
}

inline void run(const std::vector<std::string>& argv) {
    auto r = tool(argv);
    ASSERT_EQ(r.status, 0) << argv[0] << " failed: " << r.err;
}

inline std::string ffprobeJson(const std::string& path, const std::vector<std::string>& what) {
    std::vector<std::string> argv{"ffprobe", "-v", "error", "-of", "json"};
    argv.insert(argv.end(), what.begin(), what.end());
    argv.push_back(path);
    auto r = tool(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Box k of the barcode: where it is drawn (and read back) in a kClipW x kClipH picture.
inline int boxX(int k) { return 8 + k * 20; }
inline constexpr int kBoxY = 24, kBoxW = 14, kBoxH = 48;

// ffmpeg filter that draws the frame number over a black picture of the clip's size.
inline std::string barcodeFilter(double seconds) {
    std::string f =
        "color=black:s=" + std::to_string(kClipW) + "x" + std::to_string(kClipH) + ":r=30:d=" + std::to_string(seconds);
    for (int k = 0; k < kBits; ++k)
        f += ",drawbox=x=" + std::to_string(boxX(k)) + ":y=" + std::to_string(kBoxY) + ":w=" + std::to_string(kBoxW) +
             ":h=" + std::to_string(kBoxH) + ":color=white:t=fill:enable='bitand(n," + std::to_string(1 << k) + ")'";
    return f;
}

// A 2 ms click at `at` seconds in otherwise silent sound.
inline std::string clickSource(double seconds, double at = kClick) {
    return "aevalsrc=exprs='0.8*between(t," + std::to_string(at) + "," + std::to_string(at + 0.002) +
           ")':s=48000:d=" + std::to_string(seconds);
}

// The frame number a picture of the clip's size shows; -1 when a box is neither black nor white.
inline int readBarcode(const Frame& f) {
    int n = 0;
    for (int k = 0; k < kBits; ++k) {
        int x = (boxX(k) + kBoxW / 2) * f.width / kClipW, y = (kBoxY + kBoxH / 2) * f.height / kClipH;
        const uint8_t* p = f.pixels.data() + static_cast<std::size_t>(y) * f.stride +
                           static_cast<std::size_t>(x) * (f.format == PixelFormat::BGRA ? 4 : 1);
        int v = p[f.format == PixelFormat::BGRA ? 1 : 0];
        if (v > 200)
            n |= 1 << k;
        else if (v > 55)
            return -1;
    }
    return n;
}

// Time of the first sample louder than half the loudest one, in seconds.
inline double onset(const std::vector<float>& samples, int rate, int channels) {
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::abs(s));
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > peak / 2) return static_cast<double>(i / channels) / rate;
    return -1;
}

// Gives the (only) video track of an MPEG-4 file a display matrix that turns it a quarter
// clockwise, by rewriting the matrix in its track header in place.
inline void turnQuarterClockwise(const std::string& path) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto at = bytes.find("tkhd");
    ASSERT_NE(at, std::string::npos);
    std::size_t matrix = at + (bytes[at + 4] == 1 ? 56 : 44);
    const uint32_t m[9] = {0, 0x00010000u, 0, 0xFFFF0000u, 0, 0, 0, 0, 0x40000000u};
    f.seekp(static_cast<std::streamoff>(matrix));
    for (uint32_t v : m) {
        char be[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                      static_cast<char>(v)};
        f.write(be, 4);
    }
}

// A fresh folder for one test suite, removed at the end.
}  // namespace tavo::media::testing
