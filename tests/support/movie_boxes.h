// The top-level boxes of an MPEG-4 file, for tests that check where a writer put the index.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tavo::test {

// Names of the top-level boxes of an MPEG-4 file, in file order.
inline std::vector<std::string> topBoxes(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<std::string> names;
    uint64_t size = std::filesystem::file_size(path), at = 0;
    while (at + 8 <= size) {
        unsigned char h[16];
        f.seekg(static_cast<std::streamoff>(at));
        f.read(reinterpret_cast<char*>(h), 8);
        uint64_t len = (uint64_t{h[0]} << 24) | (uint64_t{h[1]} << 16) | (uint64_t{h[2]} << 8) | h[3];
        names.emplace_back(reinterpret_cast<char*>(h + 4), 4);
        if (len == 1) {
            f.read(reinterpret_cast<char*>(h + 8), 8);
            len = 0;
            for (int i = 8; i < 16; ++i) len = (len << 8) | h[i];
        }
        if (len < 8) break;
        at += len;
    }
    return names;
}

}  // namespace tavo::test
