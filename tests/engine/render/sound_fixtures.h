// Sound files made by the render tests: plain 32-bit float WAV, read back without any change.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tavo::Renderer::testing {

inline void writeWav(const std::string& path, const std::vector<float>& samples, int channels, int rate = 48000) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = static_cast<std::uint32_t>(samples.size() * 4);
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(3);  // IEEE float
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * channels * 4));
    u16(static_cast<std::uint16_t>(channels * 4));
    u16(32);
    f.write("data", 4);
    u32(bytes);
    f.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// `seconds` of a sine at `hz` with peak `amplitude`, mono.
inline std::vector<float> sine(double seconds, double hz, double amplitude) {
    std::vector<float> s(static_cast<std::size_t>(std::llround(seconds * 48000)));
    for (std::size_t k = 0; k < s.size(); ++k)
        s[k] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(k) / 48000));
    return s;
}

}  // namespace tavo::Renderer::testing
