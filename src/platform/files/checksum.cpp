/*
 * Xors each byte in before multiplying, wrapping modulo 2^64; order of bytes matters.
 */
#include "platform/files/checksum.h"

namespace tavo::files {

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace tavo::files
