// A quick checksum of bytes, for naming cache files and telling a kept copy from a damaged one;
// not for anything an attacker chooses.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavo::files {

// 64-bit FNV-1a of the bytes of a text.
std::uint64_t fnv1a(std::string_view bytes);

}  // namespace tavo::files
