// Reads the 16-bit PCM WAV files that the test generators write.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavo::test {

// Loads a whole WAV file into memory, walks its chunks and hands back the rate, the channel count
// and the samples as interleaved floats, or throws a runtime_error naming the path.
struct Wav {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
};

inline Wav readWav(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto u32 = [&](std::size_t at) {
        uint32_t v;
        // Copied rather than cast, as the offset may be unaligned; the bytes are taken in the
        // host's order, so this needs a little-endian machine.
        std::memcpy(&v, &bytes[at], 4);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        uint16_t v;
        std::memcpy(&v, &bytes[at], 2);
        return v;
    };
    // A file that can't be opened yields no bytes and ends here too.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(&bytes[8], "WAVE", 4))
        throw std::runtime_error("not a WAV file: " + path);
    Wav w;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = u32(at + 4);
        if (!std::memcmp(&bytes[at], "fmt ", 4)) {
            if (u16(at + 8) != 1 || u16(at + 22) != 16) throw std::runtime_error("not 16-bit PCM: " + path);
            w.channels = u16(at + 10);
            w.rate = static_cast<int>(u32(at + 12));
        } else if (!std::memcmp(&bytes[at], "data", 4)) {
            // A size larger than the file is cut to the bytes present, and an odd last byte is
            // dropped.
            std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
            w.samples.resize(n);
            // The cast restores the sign: 0x8000 becomes -32768, then -1.0.
            for (std::size_t i = 0; i < n; ++i) w.samples[i] = static_cast<int16_t>(u16(at + 8 + 2 * i)) / 32768.f;
        }
        // Chunks are padded to even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    if (w.channels == 0 || w.samples.empty()) throw std::runtime_error("no audio in " + path);
    return w;
}

}  // namespace tavo::test
